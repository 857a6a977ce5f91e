#include "app/steady_tab_widget.h"

#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

using namespace kalvo;

namespace {

// Counts a widget's paints.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        Paints += event->type() == QEvent::Paint ? 1 : 0;
        return QObject::eventFilter(watched, event);
    }
    int Paints = 0;
};

} // namespace

class SteadyTabWidgetTest : public QObject {
    Q_OBJECT

private slots:
    // A label on the page takes a new text of the same size: it alone is repainted. A caption
    // that needs more room still widens the tab bar.
    void layoutsOnlyForAChangeOfSize() {
        QWidget window;
        auto* outer = new QVBoxLayout(&window);
        auto* tabs = new SteadyTabWidget;
        outer->addWidget(tabs);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* label = new QLabel("230.1 V");
        auto* beside = new QWidget;
        column->addWidget(label);
        column->addWidget(beside, 1);
        tabs->addTab(page, "Checks");
        window.resize(600, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        PaintCounter besidePaints(beside);
        PaintCounter labelPaints(label);
        label->setText("230.2 V");
        QTRY_VERIFY(labelPaints.Paints > 0);
        QTest::qWait(50);
        QCOMPARE(besidePaints.Paints, 0);

        tabs->tabBar()->setTabText(0, "Checks (2 failed) and a good deal more besides");
        QTRY_COMPARE(tabs->tabBar()->width(), tabs->tabBar()->sizeHint().width());
    }
};

QTEST_MAIN(SteadyTabWidgetTest)
#include "steady_tab_widget_test.moc"
