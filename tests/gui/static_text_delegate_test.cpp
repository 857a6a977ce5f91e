#include "app/static_text_delegate.h"

#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace kalvo;

namespace {

// A table of the cells a register table shows: aligned either way, greyed, bold, too long for
// its column, and one selected.
QImage Picture(QAbstractItemDelegate* delegate) {
    QStandardItemModel model(4, 3);
    const QStringList texts = {"0x4E61BC00",
                               "12345678",
                               "Totalizzatore energia attiva A+",
                               "50.0720481872559",
                               "-8.88888888888888E-308",
                               "ΣLi potenza"};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            auto* item = new QStandardItem(texts[(row * 3 + column) % texts.size()]);
            item->setTextAlignment(column == 1 ? Qt::AlignRight | Qt::AlignVCenter
                                               : Qt::AlignLeft | Qt::AlignVCenter);
            if (row == 1) {
                item->setForeground(QColor(Qt::gray));
            }
            if (row == 2 && column == 0) {
                QFont bold;
                bold.setBold(true);
                item->setFont(bold);
            }
            model.setItem(row, column, item);
        }
    }
    QTableView view;
    view.setWordWrap(false);
    view.setItemDelegate(delegate);
    view.setModel(&model);
    view.setColumnWidth(0, 150);
    view.setColumnWidth(1, 130);
    view.setColumnWidth(2, 90);
    view.resize(420, 160);
    view.setCurrentIndex(model.index(3, 1));
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        return {};
    }
    return view.grab().toImage();
}

} // namespace

class StaticTextDelegateTest : public QObject {
    Q_OBJECT

private slots:
    // The kept layouts draw what the style draws: the same pixels, cell for cell, whatever
    // the alignment, colour, font or selection, and an elided text as the style elides it.
    void drawsWhatTheStyleDraws() {
        QStyledItemDelegate plain;
        StaticTextDelegate kept;
        const QImage expected = Picture(&plain);
        QVERIFY(!expected.isNull());
        QCOMPARE(Picture(&kept), expected);
        QCOMPARE(Picture(&kept), expected);
    }

    // A row is as high, and a text as wide, as the style measures it.
    void measuresWhatTheStyleMeasures() {
        QStandardItemModel model(1, 1);
        QTableView view;
        view.setWordWrap(false);
        view.setModel(&model);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        QStyledItemDelegate plain;
        StaticTextDelegate kept;
        for (const char* text : {"1", "06:03:59  Successfully read 124 registers"}) {
            model.setData(model.index(0, 0), QString(text));
            QCOMPARE(kept.sizeHint(option, model.index(0, 0)),
                     plain.sizeHint(option, model.index(0, 0)));
        }
    }
};

QTEST_MAIN(StaticTextDelegateTest)
#include "static_text_delegate_test.moc"
