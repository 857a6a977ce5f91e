#include "app/log_list.h"

#include <QScrollBar>
#include <QTest>

using namespace kalvo;

namespace {

QStringList Lines(const LogList& log) {
    QStringList lines;
    for (int i = 0; i < log.count(); ++i) {
        lines << log.Line(i);
    }
    return lines;
}

// What the view shows of a row, through its model.
QString Shown(const LogList& log, int row) {
    return log.model()->index(row, 0).data().toString();
}

// Counts the list's layouts of all its lines, and the lines it places.
class CountingLayouts : public LogList {
public:
    void doItemsLayout() override {
        ++Layouts;
        LogList::doItemsLayout();
    }
    QRect visualRect(const QModelIndex& index) const override {
        ++Placed;
        return LogList::visualRect(index);
    }
    int Layouts = 0;
    mutable int Placed = 0;
};

} // namespace

class LogListTest : public QObject {
    Q_OBJECT

private slots:
    // At its cap the log holds the newest lines in the order they came, at once; the view
    // follows the end once the repaint is due, unless the reader scrolled back.
    void keepsTheNewestLinesInOrderAndFollowsTheEnd() {
        LogList log;
        log.resize(300, 120);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        QStringList sent;
        for (int i = 0; i < 150; ++i) {
            sent << QString("line %1").arg(i);
            log.Append(sent.last());
        }
        QCOMPARE(Lines(log), sent.mid(150 - LogList::kMaxLines));
        log.ReplaceLast("line 149 repeated");
        QCOMPARE(Shown(log, LogList::kMaxLines - 1), "line 149 repeated");
        QCOMPARE(Shown(log, 0), sent[150 - LogList::kMaxLines]);
        QScrollBar& bar = *log.verticalScrollBar();
        QTRY_VERIFY(bar.maximum() > 0 && bar.value() == bar.maximum());

        bar.setValue(3);
        QTest::qWait(LogList::kRepaintMs * 2);
        log.Append("line 150");
        log.Append("line 151");
        QTest::qWait(LogList::kRepaintMs * 2);
        QCOMPARE(bar.value(), 3);
        QCOMPARE(log.Line(LogList::kMaxLines - 1), "line 151");

        // A selected line stays selected as the lines move up beneath it, until it goes.
        log.selectionModel()->select(log.model()->index(1, 0), QItemSelectionModel::Select);
        log.Append("line 152");
        QCOMPARE(log.selectionModel()->selectedIndexes().size(), 1);
        QCOMPARE(log.selectionModel()->selectedIndexes().front().row(), 0);
        log.Append("line 153");
        QVERIFY(log.selectionModel()->selectedIndexes().isEmpty());

        log.Clear();
        log.Append("after a clear");
        QCOMPARE(Lines(log), QStringList{"after a clear"});
    }

    // At its cap a new line moves the lines up in place: the list does not lay all of them
    // out again (the dearest step of a line when rows were removed and inserted), nor place
    // each of them to repaint them all.
    void aFullLogTakesLinesWithoutLayingItselfOut() {
        CountingLayouts log;
        log.resize(300, 120);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        for (int i = 0; i < LogList::kMaxLines; ++i) {
            log.Append(QString("line %1").arg(i));
        }
        QTest::qWait(LogList::kRepaintMs * 2);
        log.Layouts = 0;
        log.Placed = 0;
        for (int i = 0; i < 20; ++i) {
            log.Append(QString("more %1").arg(i));
            QTest::qWait(LogList::kRepaintMs / 4);
        }
        QTest::qWait(LogList::kRepaintMs * 2);
        QCOMPARE(log.Layouts, 0);
        QVERIFY2(log.Placed < 20 * 10, qPrintable(QString::number(log.Placed)));
        QCOMPARE(log.Line(LogList::kMaxLines - 1), "more 19");
    }
};

QTEST_MAIN(LogListTest)
#include "log_list_test.moc"
