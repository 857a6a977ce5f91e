/*
 * Exercises the polar (phasor) diagram widget and its painter: layout geometry, scaling of voltage
 * and current arrows to their circles, angle and frequency rules, prefix and clock-stamp text,
 * painted pixels, hover labels, saving to BMP, font sizes, and feeding from the register image
 * through the main form. Before each test, init makes a fresh register image, a panel widget and a
 * TPolarDiagram created on it, and Init names and styles the three phases; cleanup drops the
 * panel. Pixel checks go through Paint, which shows and repaints the panel at a given size before
 * reading the diagram's image. Scene copies let layout be recomputed at other sizes without
 * touching the widget.
 */
#include "app/main_form.h"
#include "app/run_view.h"
#include "phasor/polar_diagram.h"
#include "phasor/polar_diagram_painter.h"
#include "qt_common/locale_time.h"

#include <QCursor>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

using namespace kalvo;

namespace {

// 2π/3 radians, that is 120 degrees, the spacing of the three phases; the register test compares a
// 120-degree L2 voltage angle against it.
constexpr double kThird = 2.0943951023931957;

// Counts the pixels in a rectangle of the image that pass `test`; text is antialiased, so
// its colour shows in the strong pixels only.
template <typename Test> int CountPixels(const QImage& image, const QRect& area, Test test) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Building a QColor from the QRgb leaves only the colour channels for `test` to judge.
            const QColor pixel(image.pixel(x, y));
            count += test(pixel.red(), pixel.green(), pixel.blue()) ? 1 : 0;
        }
    }
    return count;
}

// Strong red: a high red channel with both other channels low. Before any data is fed, the test
// expects the voltage label of the table in this colour.
bool Reddish(int r, int g, int b) {
    return r > 200 && g < 120 && b < 120;
}

// Dark grey to black: every channel is under 150, and green and blue are within 30 of red, so dark
// red or dark blue pixels are not counted.
bool Dark(int r, int g, int b) {
    return r < 150 && g < 150 && b < 150 && std::abs(r - g) < 30 && std::abs(r - b) < 30;
}

} // namespace

class PolarDiagramTest : public QObject {
    Q_OBJECT

private:
    // Register image the diagram reads from; init assigns it afresh, and the non-finite test fills
    // it.
    ModbusRegisters fRegisters;
    // Parent widget that Paint resizes and shows; the diagram is created as its child.
    std::unique_ptr<QWidget> fPanel;
    // Set by init. Nothing here deletes it; cleanup resets only the panel.
    TPolarDiagram* fDiagram = nullptr;

    // Names, descriptions and line styles for the three phases: voltages are solid with angles 0,
    // kThird and 2·kThird, and currents are dotted.
    void Init(TPolarDiagram& d) {
        d.SetVoltage(P_L1, "L1", "VL1", 0, 0, 1, Qt::SolidLine);
        d.SetVoltage(P_L2, "L2", "VL2", 0, kThird, 1, Qt::SolidLine);
        d.SetVoltage(P_L3, "L3", "VL3", 0, 2 * kThird, 1, Qt::SolidLine);
        d.SetCurrent(P_L1, "L1", "CL1", 0, 0, 1, Qt::DotLine);
        d.SetCurrent(P_L2, "L2", "CL2", 0, 0, 1, Qt::DotLine);
        d.SetCurrent(P_L3, "L3", "CL3", 0, 0, 1, Qt::DotLine);
    }
    // Voltages near 230 with L2 the largest at 231, and currents of 8 to 12 with small angles
    // relative to their voltages. Frequency, power and all six data-available flags are also set.
    void Feed(TPolarDiagram& d) {
        d.SetVoltage(P_L1, 230, 0);
        d.SetVoltage(P_L2, 231, kThird);
        d.SetVoltage(P_L3, 229, 2 * kThird);
        d.SetCurrent(P_L1, 10, 0.4);
        d.SetCurrent(P_L2, 8, -0.3);
        d.SetCurrent(P_L3, 12, 0.6);
        d.SetFrequency(49.98);
        d.SetInstantPower(5.4);
        d.SetAvailableData(true, true, true, true, true, true);
    }
    // Returns a reference to the diagram's own image, so a caller that keeps a picture across a
    // later paint copies it into a QImage value. A failed expose only warns, so the checks still
    // run and show the real mismatch.
    const QImage& Paint(QSize size = QSize(930, 500)) {
        fPanel->resize(size);
        fPanel->show();
        if (!QTest::qWaitForWindowExposed(fPanel.get())) {
            qWarning("panel not exposed");
        }
        // repaint paints at once instead of scheduling, so the image read next comes from this
        // size.
        fDiagram->repaint();
        return fDiagram->Image();
    }

private slots:
    void init() {
        // Registers, panel and diagram are new for each test, so fed values, back colour or hover
        // state cannot carry over.
        fRegisters = ModbusRegisters();
        fPanel = std::make_unique<QWidget>();
        fDiagram = new TPolarDiagram(fPanel.get(), fRegisters);
        Init(*fDiagram);
    }
    void cleanup() { fPanel.reset(); }

    void layoutFollowsTheSmallerSide() {
        PolarScene scene;
        // For 930×500 the smaller side, 500, sets the geometry: the centre is (250, 250), and the
        // square diagram runs from the 41-pixel border to 500 − 41 = 459. The current circle is
        // smaller than the voltage circle.
        scene.ComputeLayout(QSize(930, 500));
        QCOMPARE(scene.m_border, 41);
        QCOMPARE(scene.m_diag_rect.Left, 41);
        QCOMPARE(scene.m_diag_rect.Right, 459);
        QCOMPARE(scene.m_diag_rect.Bottom, 459);
        QCOMPARE(scene.m_max_volt_radius, 209);
        QCOMPARE(scene.m_max_curr_radius, 167);
        QCOMPARE(scene.m_center, QPoint(250, 250));
        // 400×260 counts as Large with a 109-pixel voltage radius. 240×600 does not count as
        // Large, and its voltage radius is 100.
        scene.ComputeLayout(QSize(400, 260));
        QVERIFY(scene.Large());
        QCOMPARE(scene.m_max_volt_radius, 109);
        scene.ComputeLayout(QSize(240, 600));
        QVERIFY(!scene.Large());
        QCOMPARE(scene.m_max_volt_radius, 100);
    }

    void largestMagnitudesReachTheirCircles() {
        Feed(*fDiagram);
        PolarScene scene = fDiagram->Scene();
        scene.ComputeLayout(QSize(930, 500));
        // The largest voltage, L2 at 231, gets the full 209 pixels, and the others scale against
        // it: 209 × 230 / 231 ≈ 208.1 is expected as 208, and 209 × 229 / 231 ≈ 207.2 as 207. L3's
        // 12 A is the largest current and takes the whole 167.
        QCOMPARE(scene.m_arr_voltages[1].ScaleModule, 209);
        QCOMPARE(scene.m_arr_voltages[0].ScaleModule, 208);
        QCOMPARE(scene.m_arr_voltages[2].ScaleModule, 207);
        QCOMPARE(scene.m_arr_currents[2].ScaleModule, 167);

        // With all currents cleared and only one negative module, the maximum stays 0 and that
        // arrow gets length 0.
        scene.m_arr_currents = {};
        scene.m_arr_currents[0].Module = -2;
        scene.ComputeLayout(QSize(930, 500));
        QCOMPARE(scene.m_max_current, 0.0);
        QCOMPARE(scene.m_arr_currents[0].ScaleModule, 0);
        // Once a current of 4 sets the maximum, the negative one scales to 167 × −2 / 4 = −83.5,
        // which is expected as −84.
        scene.m_arr_currents[1].Module = 4;
        scene.ComputeLayout(QSize(930, 500));
        QCOMPARE(scene.m_arr_currents[0].ScaleModule, -84);
    }

    void currentAngleFollowsItsVoltage() {
        // The current is set before its voltage, yet its absolute angle is the voltage's 2.0 plus
        // the difference 0.5, so the current angle tracks whichever voltage angle is present.
        fDiagram->SetCurrent(P_L2, 5, 0.5);
        fDiagram->SetVoltage(P_L2, 230, 2.0);
        const TPolarArrow current = fDiagram->GetArrow(PO_Current, P_L2);
        QCOMPARE(current.Angle, 2.5);
        QCOMPARE(current.DiffAngle, 0.5);
        // Init does not pass the unit or the colour expected here for L3, so they come from the
        // diagram itself.
        const TPolarArrow l3 = fDiagram->GetArrow(PO_Current, P_L3);
        QCOMPARE(l3.Descr, "CL3");
        QCOMPARE(l3.MUnit, "A");
        QCOMPARE(l3.Style, Qt::DotLine);
        QCOMPARE(l3.Color, QColor(0, 0, 0xFF));
    }

    void frequencyAndBackgroundRules() {
        fDiagram->SetFrequency(49.98);
        QCOMPARE(fDiagram->Frequency(), 49.98);
        // A zero frequency reads back as −1.
        fDiagram->SetFrequency(0);
        QCOMPARE(fDiagram->Frequency(), -1.0);
        // ClearDiagram restores a white back colour but keeps arrow values set before it.
        fDiagram->SetBackcolor(Qt::yellow);
        fDiagram->SetVoltage(P_L1, 230, 0.1);
        fDiagram->ClearDiagram();
        QCOMPARE(fDiagram->Backcolor(), QColor(Qt::white));
        QCOMPARE(fDiagram->GetArrow(PO_Voltage, P_L1).Module, 230.0);
    }

    void scaleToPrefixAndTimestamp() {
        // Each row pairs an input with the expected scaled value and prefix: thousands become k
        // and millions become M, while 500 and a negative value are left unprefixed.
        const std::pair<double, QString> cases[][2] = {
            {{12500, ""}, {12.5, "k"}},
            {{500, ""}, {500, ""}},
            {{1.5e6, ""}, {1.5, "M"}},
            {{-3000, ""}, {-3000, ""}},
        };
        for (const auto& c : cases) {
            QCOMPARE(PolarDiagramPainter::ScaleToPrefix(c[0].first), c[1]);
        }
        ModbusRegisters image;
        image.Fill();
        // With the image as Fill leaves it, the stamp is the invalid-date text.
        QCOMPARE(PolarDiagramPainter::TimestampText(image), "Invalid date");
        const std::pair<Quantity, int> clock[] = {
            {Quantity::ClockHour, 14},   {Quantity::ClockMinute, 5}, {Quantity::ClockSecond, 9},
            {Quantity::ClockYear, 2013}, {Quantity::ClockMonth, 10}, {Quantity::ClockDay, 12}};
        // With a full date and time written, the stamp is the locale's short date followed by the
        // long time text.
        for (const auto& [quantity, value] : clock) {
            image.Put(quantity, value);
        }
        const QString stamp = PolarDiagramPainter::TimestampText(image);
        QVERIFY(stamp.startsWith(QLocale().toString(QDate(2013, 10, 12), QLocale::ShortFormat)));
        QVERIFY(stamp.endsWith(LongTimeText(QTime(14, 5, 9))));
        // A month of 0, or a year of 0xFFFF, makes the date invalid again.
        image.Put(Quantity::ClockMonth, 0);
        QCOMPARE(PolarDiagramPainter::TimestampText(image), "Invalid date");
        image.Put(Quantity::ClockMonth, 10);
        image.Put(Quantity::ClockYear, 0xFFFF);
        QCOMPARE(PolarDiagramPainter::TimestampText(image), "Invalid date");
    }

    void paintedPixelsShowCirclesArrowsAndTableColours() {
        // The copy keeps this pre-feed picture while later paints overwrite the diagram's image.
        const QImage before = Paint();
        // The "RMS Voltages" label of the value table, left of the table's black rule.
        const QRect voltageRow(459 + 4 * 41, 41 + 4, 60, 20);
        // With no data, the label is red and has no dark pixels. After Feed, the same area has no
        // red pixels and a dark label.
        QVERIFY(CountPixels(before, voltageRow, Reddish) > 10);
        QCOMPARE(CountPixels(before, voltageRow, Dark), 0);
        QCOMPARE(before.pixel(55, 40) & 0xFFFFFF, 0xFF0000u);

        Feed(*fDiagram);
        const QImage after = Paint();
        QCOMPARE(after.size(), QSize(930, 500));
        // After feeding, a point above and to the right of the centre has a set fill colour, and
        // the point 100 pixels straight above the centre is red.
        QCOMPARE(after.pixel(383, 117) & 0xFFFFFF, 0xF0FFF0u);
        QCOMPARE(after.pixel(250, 150) & 0xFFFFFF, 0xFF0000u);
        QCOMPARE(CountPixels(after, voltageRow, Reddish), 0);
        QVERIFY(CountPixels(after, voltageRow, Dark) > 10);
    }

    void hoverNamesTheArrowUnderThePointer() {
        Feed(*fDiagram);
        Paint();
        // (250, 42) is one pixel inside the top of the 209-pixel voltage circle around (250, 250).
        // The later check moves only the global cursor and repaints, and the label goes, so
        // painting follows the cursor position.
        QCursor::setPos(fDiagram->mapToGlobal(QPoint(250, 42)));
        QTest::mouseMove(fDiagram, QPoint(250, 42));
        fDiagram->repaint();
        QVERIFY(fDiagram->Scene().m_insideLabelShown);
        QCursor::setPos(fDiagram->mapToGlobal(QPoint(900, 480)));
        fDiagram->repaint();
        QVERIFY(!fDiagram->Scene().m_insideLabelShown);
    }

    void nonFiniteValuesAreNotDrawn() {
        Feed(*fDiagram);
        // Infinite values are fed for a voltage magnitude, a current angle and the power,
        // alongside finite values.
        const double inf = std::numeric_limits<double>::infinity();
        fDiagram->SetVoltage(P_L3, -inf, 2 * kThird);
        fDiagram->SetCurrent(P_L1, 5, -inf);
        fDiagram->SetInstantPower(-inf);
        fRegisters.Fill();
        Paint();
        // Non-finite arrows get length 0 and do not become the maximum, so L2 still takes the full
        // 209.
        QCOMPARE(fDiagram->Scene().m_arr_voltages[2].ScaleModule, 0);
        QCOMPARE(fDiagram->Scene().m_arr_currents[0].ScaleModule, 0);
        QCOMPARE(fDiagram->Scene().m_arr_voltages[1].ScaleModule, 209);
        // A small size over a filled register image is painted with no check beyond the paint
        // finishing.
        Paint(QSize(200, 150));
    }

    // The saved picture is the diagram without the hover label the screen may show.
    void savesTheDiagramWithoutTransientDecorations() {
        Feed(*fDiagram);
        Paint(QSize(640, 400));
        // The folder and the BMP in it are removed when the test ends.
        QTemporaryDir folder;
        const QString path = folder.filePath("phasor.bmp");
        fDiagram->SaveToFile(path);
        const QImage plain = QImage(path, "BMP").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(plain.size(), QSize(640, 400));
        // While no hover label is shown, the saved file equals the screen image.
        QVERIFY(plain == fDiagram->Image().convertToFormat(QImage::Format_RGB32));

        // With the pointer here the label shows, so the screen image differs, yet the file saved
        // afterwards still equals the plain picture.
        const QPoint arrow(200, 45);
        QCursor::setPos(fDiagram->mapToGlobal(arrow));
        fDiagram->repaint();
        QVERIFY(fDiagram->Scene().m_insideLabelShown);
        QVERIFY(fDiagram->Image().convertToFormat(QImage::Format_RGB32) != plain);
        fDiagram->SaveToFile(path);
        QVERIFY(QImage(path, "BMP").convertToFormat(QImage::Format_RGB32) == plain);
        try {
            // Saving under a folder that does not exist must throw, with the system's error text
            // as the message.
            fDiagram->SaveToFile(folder.filePath("missing/phasor.bmp"));
            QFAIL("saved into a missing folder");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString(error.what()), "No such file or directory");
        }
    }

    // Text never shrinks as the diagram grows, and no paint depends on the one before it.
    void textSizesGrowWithTheDiagramAndStartAfresh() {
        Feed(*fDiagram);
        const QSize sizes[] = {QSize(400, 260), QSize(640, 400), QSize(930, 500), QSize(1096, 503),
                               QSize(1400, 900)};
        int previous = 0;
        for (const QSize& size : sizes) {
            // A scene copy is laid out and painted off screen into its own image and canvas, so
            // each size starts from nothing. The radius goes into the failure message.
            PolarScene scene = fDiagram->Scene();
            scene.ComputeLayout(size);
            QImage image(size, QImage::Format_RGB32);
            PolarCanvas canvas;
            canvas.Begin(image);
            // The pointer position is far outside the image.
            PolarDiagramPainter(scene, canvas, fRegisters, QPoint(-1000, -1000)).Paint();
            canvas.End();
            QVERIFY2(canvas.FontSize() >= 8, qPrintable(QString::number(scene.m_max_volt_radius)));
            QVERIFY(canvas.FontSize() >= previous);
            previous = canvas.FontSize();
        }
        // On screen, a hover label shown and then hidden must leave the next image identical to
        // the first.
        const QImage first = Paint();
        QCursor::setPos(fDiagram->mapToGlobal(QPoint(250, 42)));
        fDiagram->repaint();
        QVERIFY(fDiagram->Scene().m_insideLabelShown);
        QCursor::setPos(fDiagram->mapToGlobal(QPoint(900, 480)));
        fDiagram->repaint();
        QVERIFY(fDiagram->Image() == first);
    }

    void feedFromTheRegisterImage() {
        QTemporaryDir folder;
        // Main form with its settings file in the temporary folder and empty callbacks, used for
        // its register image, view and diagram.
        TmainForm form(MainFormEnvironment{folder.filePath("k.ini"), {}, {}, {}, {}, {}, {}});
        ModbusRegisters& image = form.Registers();
        image.Fill();
        // Float register values. Angles are in degrees and reach the diagram in radians, and
        // current angles are relative to their voltage.
        const std::pair<Quantity, float> values[] = {
            {Quantity::CurrentL1, 9.5f},        {Quantity::CurrentL2, 8.0f},
            {Quantity::CurrentL3, 11.0f},       {Quantity::VoltageL1, 230.0f},
            {Quantity::VoltageL2, 231.0f},      {Quantity::VoltageL3, 229.0f},
            {Quantity::CurrentAngleL1, 25.0f},  {Quantity::CurrentAngleL2, -18.0f},
            {Quantity::CurrentAngleL3, 38.0f},  {Quantity::VoltageAngleL2, 120.0f},
            {Quantity::VoltageAngleL3, 240.0f}, {Quantity::Frequency, 49.98f},
            {Quantity::ActivePowerTotal, 5.5f}};
        for (const auto& [quantity, value] : values) {
            image.Put(quantity, value);
        }
        // Block A holds the phase values, so refreshing it copies them into the diagram.
        form.View()->RefreshDisplay(RegisterBlock::A);
        const TPolarDiagram& d = *form.PolarDiagram();
        QCOMPARE(d.GetArrow(PO_Voltage, P_L2).Module, 231.0);
        QVERIFY(std::abs(d.GetArrow(PO_Voltage, P_L3).Angle - 2 * kThird) < 1e-6);
        QCOMPARE(d.GetArrow(PO_Current, P_L1).Module, 9.5);
        // −18° × π/180 is the L2 current's difference, which is added to L2's 120° voltage angle
        // to give the absolute angle.
        QVERIFY(std::abs(d.GetArrow(PO_Current, P_L2).DiffAngle + 18 * 0.017453292519943295) <
                1e-6);
        QVERIFY(std::abs(d.GetArrow(PO_Current, P_L2).Angle -
                         (kThird - 18 * 0.017453292519943295)) < 1e-6);
        // The frequency keeps the float's rounding, so it is compared with 49.98f widened to
        // double.
        QCOMPARE(d.Frequency(), static_cast<double>(49.98f));
        QCOMPARE(d.InstantPower(), 5.5);
        QVERIFY(d.Scene().m_hasCurrentsPhases);
        // All it shows, the clock and the factory number (0 and 1) too, comes with the phase
        // values: a read of the other block leaves it alone.
        const RegisterBlock phases = RegisterOf(Quantity::VoltageL1).Block;
        for (const auto& [quantity, value] : values) {
            QCOMPARE(RegisterOf(quantity).Block, phases);
        }
        for (const Quantity clock : {Quantity::ClockYear, Quantity::ClockSecond}) {
            QCOMPARE(RegisterOf(clock).Block, phases);
        }
        QVERIFY(SpanOf(phases).Contains(0) && SpanOf(phases).Contains(1));
        // A changed register shows only after block A is refreshed; refreshing B leaves the old
        // 231.
        image.Put(Quantity::VoltageL2, 240.0f);
        form.View()->RefreshDisplay(RegisterBlock::B);
        QCOMPARE(d.GetArrow(PO_Voltage, P_L2).Module, 231.0);
        form.View()->RefreshDisplay(RegisterBlock::A);
        QCOMPARE(d.GetArrow(PO_Voltage, P_L2).Module, 240.0);
    }
};

QTEST_MAIN(PolarDiagramTest)
#include "polar_diagram_test.moc"
