/*
 * Paints the phasor diagram from a PolarScene onto a PolarCanvas, and builds the same values as
 * plain text. Paint draws layers in a fixed order, so later items cover earlier ones: background
 * rings and spokes, rotation emblem, angle scale, lag and lead arcs, scale bar, legend, value
 * table, arrows, frequency, info panel and hover label. The angle scale, value table, frequency,
 * info panel and hover label appear only when the scene is Large. Drawing reads the layout fields
 * that ComputeLayout fills in, and the only scene field it writes back is m_insideLabelShown.
 * ValuesText, ScaleToPrefix and TimestampText are static and need no canvas.
 */
#include "phasor/polar_diagram_painter.h"

#include "qt_common/locale_time.h"

#include <QDateTime>
#include <QLocale>
#include <QPalette>
#include <QPolygon>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kalvo {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kSmallestTextSize = 7;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
const QColor kGray(0x80, 0x80, 0x80);
const QColor kSilver(0xC0, 0xC0, 0xC0);
const QColor kBlack(0, 0, 0);
const QColor kGreen(0, 0x80, 0);
const QColor kRed(0xFF, 0, 0);
const QColor kBlue(0, 0, 0xFF);
// Indexed by phase 0 to 2, in step with kPhaseNames, so L1 is red, L2 green and L3 blue.
const std::array<QColor, 3> kPhaseColors = {kRed, kGreen, kBlue};
const std::array<QString, 3> kPhaseNames = {"L1", "L2", "L3"};

// A number with a fixed count of decimals, the locale's separator and no grouping, as the
// patterns "0", "0.0", "0.00" and "0.00000" give it. Values that are not finite are unknown.
QString Fixed(double value, int decimals) {
    // DrawTableValues looks for this exact word at the start of a cell, so a change here must be
    // matched there.
    if (!std::isfinite(value)) {
        return QStringLiteral("Unavailable");
    }
    // A default QLocale follows the application's default locale, so 230.456 with 2 decimals reads
    // "230.46" with a point separator and "230,46" with a comma one.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
}

// Uses the same rounding as PolarScene, so painted tips land on the pixels that HitTest compares
// against.
int Nearest(double value) {
    return PolarScene::Nearest(value);
}

} // namespace

// Only references are kept, so the scene, canvas and registers must outlive the painter; fPointer
// is the pointer position used by the hover label.
PolarDiagramPainter::PolarDiagramPainter(PolarScene& scene, PolarCanvas& canvas,
                                         const ModbusRegisters& registers, QPoint pointer)
    : fScene(scene), fCanvas(canvas), fRegisters(registers), fPointer(pointer) {}

// Every paint starts from the same text size, so that nothing depends on the paint before.
void PolarDiagramPainter::Paint() {
    fCanvas.SetFontSize(TextSize());
    DrawBackground();
    DrawRotationEmblem();
    if (fScene.Large()) {
        DrawAngleScale();
    }
    DrawLagLeadArcs();
    DrawScaleBar();
    DrawLegend();
    if (fScene.Large()) {
        DrawValueTable();
    }
    // Arrows come after the rings and the table so they sit on top, and currents come after
    // voltages so they cover voltages where the two cross.
    for (const TPolarArrow& voltage : fScene.m_arr_voltages) {
        DrawArrow(fScene.m_center, voltage, false);
    }
    for (const TPolarArrow& current : fScene.m_arr_currents) {
        DrawArrow(fScene.m_center, current, false);
    }
    if (fScene.Large()) {
        DrawFrequency();
        DrawInfoPanel();
    }
    // Drawn last so its box covers everything under the pointer.
    DrawHoverLabel();
}

void PolarDiagramPainter::DrawBackground() {
    fCanvas.SetBrush(fScene.m_backcolor);
    // Clears the whole viewport, so nothing from an earlier paint shows through.
    fCanvas.FillRect(fCanvas.Painter().viewport());
    struct Circle {
        int Radius;
        Qt::PenStyle Style;
        QColor Fill;
    };
    const double maxCurrent = fScene.m_max_current;
    // Each filled circle covers the ones drawn before it, so the rings go from the outer current
    // circle down to the quarter ring; a full scale of 40 A puts dotted rings at 30, 20 and 10 A.
    // When a full scale is 0, Pixels gives radius 0.
    const Circle circles[] = {
        {fScene.VoltageToPixels(fScene.m_max_voltage), Qt::SolidLine, fScene.m_voltage_backcolor},
        {fScene.CurrentToPixels(maxCurrent), Qt::SolidLine, fScene.m_current_backcolor},
        {fScene.CurrentToPixels(maxCurrent / 4 * 3), Qt::DotLine, fScene.m_current_backcolor},
        {fScene.CurrentToPixels(maxCurrent / 2), Qt::DotLine, fScene.m_current_backcolor},
        {fScene.CurrentToPixels(maxCurrent / 4), Qt::DotLine, fScene.m_current_backcolor},
    };
    const QPoint c = fScene.m_center;
    for (const Circle& circle : circles) {
        fCanvas.SetPen(kGray, 1, circle.Style);
        fCanvas.SetBrush(circle.Fill);
        fCanvas.Ellipse(c.x() - circle.Radius, c.y() - circle.Radius, c.x() + circle.Radius,
                        c.y() + circle.Radius);
    }
    // With zero on top, every spoke is turned a quarter turn so that the 0 spoke points up.
    const double offset = fScene.m_zero_on_top ? kPi / 2 : 0.0;
    // Spokes at 0, 2π/3 and 4π/3 are drawn 2 px wide, and the three between them 1 px wide.
    const std::pair<double, int> radials[] = {{0, 2},       {2 * kPi / 3, 2}, {4 * kPi / 3, 2},
                                              {kPi / 3, 1}, {kPi, 1},         {5 * kPi / 3, 1}};
    for (const auto& [angle, width] : radials) {
        fCanvas.SetPen(kSilver, width, Qt::SolidLine);
        fCanvas.Line(c, PolarScene::PointAt(c, fScene.m_max_volt_radius, angle + offset));
    }
    if (fScene.Large()) {
        DrawNormCaption();
    }
}

void PolarDiagramPainter::DrawNormCaption() {
    const QString caption = QStringLiteral("DIN 410");
    fCanvas.SetBrush(fScene.m_backcolor);
    fCanvas.SetFontColor(kGray);
    // The caption is placed left of the right edge by one border, and vertically centred a third
    // of a border below the diagram's bottom edge.
    fCanvas.Text(fScene.m_diag_rect.Right - fScene.m_border,
                 fScene.m_diag_rect.Bottom + fScene.m_border / 3 - fCanvas.TextHeight(caption) / 2,
                 caption);
}

void PolarDiagramPainter::DrawArrow(QPoint from, const TPolarArrow& arrow, bool raw) {
    // A zero-length arrow draws neither shaft nor head; ComputeLayout gives zero length to arrows
    // whose angle is not finite.
    if (arrow.ScaleModule == 0) {
        return;
    }
    fCanvas.SetBrush(fScene.m_backcolor);
    fCanvas.SetPen(arrow.Color, arrow.Thick, arrow.Style);
    const QPointF tip = fScene.Tip(from, arrow, raw);
    // The shaft ends at the rounded tip, while the head is placed at the unrounded one.
    fCanvas.Line(from, QPoint(Nearest(tip.x()), Nearest(tip.y())));
    // The head is filled in the pen's colour, so it matches the shaft.
    fCanvas.SetBrush(fCanvas.PenColor());
    // Head size grows with thickness and radius: thickness 1 on radius 250 gives 1*250/50 = 5, a
    // triangle of side 10.
    DrawHead(tip, raw ? arrow.Angle : fScene.ScreenAngle(arrow.Angle),
             arrow.Thick * fScene.m_max_volt_radius / 50);
}

// An equilateral triangle of side 2h with its apex on the tip, pointing along `direction`.
void PolarDiagramPainter::DrawHead(QPointF tip, double direction, int size) {
    const double h = size;
    // In the local frame the apex is at the origin, and the base lies √3·h behind it at ±h to each
    // side.
    const double corners[3][2] = {{0, 0}, {-std::sqrt(3.0) * h, h}, {-std::sqrt(3.0) * h, -h}};
    const double c = std::cos(direction);
    const double s = std::sin(direction);
    QPolygon head;
    for (const auto& corner : corners) {
        // Rotates by `direction` with y mirrored, because screen y grows downward; direction 0
        // points right and π/2 points up, matching PointAt.
        const double x = corner[0] * c + corner[1] * s;
        const double y = -corner[0] * s + corner[1] * c;
        head << QPoint(Nearest(x + tip.x()), Nearest(y + tip.y()));
    }
    fCanvas.Polygon(head);
}

void PolarDiagramPainter::DrawRotationEmblem() {
    const int r = fScene.m_max_volt_radius;
    // A small three-arrow star in the top-left corner: with radius 210 the arrows are 30 px long
    // and start 15 px inside the border.
    const QPoint e(fScene.m_border + r / 14, fScene.m_border + r / 14);
    const int length = r / 7;
    for (std::size_t phase = 0; phase < 3; ++phase) {
        TPolarArrow arrow;
        arrow.ScaleModule = length;
        arrow.Thick = 1;
        arrow.Style = Qt::SolidLine;
        arrow.Color = kPhaseColors[phase];
        // Phases at 0, 120° and 240° pass through ScreenAngle in DrawArrow, so the star follows
        // the rotation direction and the zero-on-top setting.
        arrow.Angle = 2 * kPi / 3 * static_cast<double>(phase);
        DrawArrow(e, arrow, false);
        if (fScene.Large()) {
            // Phase names sit 1.3 arrow lengths out and are centred on that point.
            DrawLabel(e, Nearest(1.3 * length), fScene.ScreenAngle(arrow.Angle), arrow.Color,
                      kPhaseNames[phase], 2);
        }
    }
}

void PolarDiagramPainter::DrawAngleScale() {
    fCanvas.SetBrush(fScene.m_backcolor);
    // Resets the size here because the half-step labels below shrink it.
    fCanvas.SetFontSize(TextSize());
    for (int k = 0; k < 12; ++k) {
        DrawTick((30 * k) * kRadiansPerDegree);
    }
    // On radii above 200, ticks are added at the 15° points in a smaller font. With the smallest
    // TextSize of 8, the size is max(7, 6) = 7.
    if (fScene.m_max_volt_radius > 200) {
        fCanvas.SetFontSize(std::max(kSmallestTextSize, TextSize() - 2));
        for (int k = 0; k < 12; ++k) {
            DrawTick((30 * k + 15) * kRadiansPerDegree);
        }
    }
}

void PolarDiagramPainter::DrawTick(double angle) {
    const int r = fScene.m_max_volt_radius;
    // d is 5% of the radius: with radius 200, d = 10, the tick runs from about 196.7 to 206.7 px,
    // and the label is centred at 215 px.
    const double d = 0.05 * r;
    fCanvas.SetPen(kSilver, 1, Qt::SolidLine);
    fCanvas.SetFontColor(kBlack);
    // The label shows the model angle in whole degrees, while its position uses the screen angle,
    // so the numbers travel with the rotation settings.
    const QString text = QString::number(Nearest(angle * kDegreesPerRadian)) + QChar(0x00B0);
    const double t = fScene.ScreenAngle(angle);
    fCanvas.Line(PolarScene::PointAt(fScene.m_center, r - d / 3, t),
                 PolarScene::PointAt(fScene.m_center, r + 2 * d / 3, t));
    const QPoint anchor = PolarScene::PointAt(fScene.m_center, r + 1.5 * d, t);
    fCanvas.Text(anchor.x() - fCanvas.TextWidth(text) / 2,
                 anchor.y() - fCanvas.TextHeight(text) / 2, text);
}

void PolarDiagramPainter::DrawLagLeadArcs() {
    // Arcs lie at 1.2 times the voltage full scale, outside the voltage ring; with no voltage full
    // scale r is 0 and nothing is drawn.
    const int r = fScene.VoltageToPixels(1.2 * fScene.m_max_voltage);
    if (r == 0) {
        return;
    }
    constexpr double k55 = 0.9599310885968813;
    constexpr double k35 = 0.6108652381980153;
    constexpr double k46 = 0.8028514559173916;
    // The two arcs mirror each other about angle 0, and their angles are used as given rather than
    // through ScreenAngle. The positive side gets "Lagging" (R on small diagrams) and the negative
    // side "Leading" (A).
    DrawArcArrow(fScene.m_center, r, k55, k35);
    DrawArcArrow(fScene.m_center, r, -k55, -k35);
    const int labelRadius = Nearest(1.03 * r);
    DrawLabel(fScene.m_center, labelRadius, k46, kGray, fScene.Large() ? "Lagging" : "R", 0);
    DrawLabel(fScene.m_center, labelRadius, -k46, kGray, fScene.Large() ? "Leading" : "A", 0);
}

void PolarDiagramPainter::DrawArcArrow(QPoint from, int r, double start, double end) {
    fCanvas.SetPen(kGray, 1, Qt::SolidLine);
    fCanvas.SetBrush(fScene.m_backcolor);
    // The head sits at `start`.
    const QPoint head(from.x() + Nearest(r * std::cos(start)),
                      from.y() + Nearest(-r * std::sin(start)));
    const bool forward = end > start;
    const QRect box(QPoint(from.x() - r, from.y() - r), QPoint(from.x() + r, from.y() + r));
    // The canvas receives the two angles in ascending order, whichever way the arc runs.
    fCanvas.Arc(box, forward ? start : end, forward ? end : start);
    fCanvas.SetBrush(fCanvas.PenColor());
    // The head points along the tangent away from `end`: toward decreasing angle when the arc runs
    // forward, and toward increasing angle otherwise.
    DrawHead(QPointF(head), forward ? start - kPi / 2 : start + kPi / 2,
             fScene.m_max_volt_radius / 50);
}

void PolarDiagramPainter::DrawScaleBar() {
    fCanvas.SetPen(kGray, 1, Qt::SolidLine);
    fCanvas.SetBrush(fScene.m_backcolor);
    const int r = fScene.m_max_volt_radius;
    const int rc = fScene.m_max_curr_radius;
    // The bar stands 2.5 borders right of the diagram and rises one full radius from the centre
    // line.
    const int x = fScene.m_diag_rect.Right + Nearest(2.5 * fScene.m_border);
    const int y0 = fScene.m_center.y();
    // t is the half-width of a tick and is at least 1; radius 200 gives t = 5, so ticks are 10 px
    // wide.
    const int t = r / 50 + 1;
    fCanvas.Line(QPoint(x, y0), QPoint(x, y0 - r));
    // Wide ticks mark zero, the voltage full scale and the current full scale; narrow ticks mark
    // quarters of the current radius.
    const std::pair<int, int> ticks[] = {{y0, 2},
                                         {y0 - fScene.VoltageToPixels(fScene.m_max_voltage), 2},
                                         {y0 - rc, 2},
                                         {y0 - rc / 2, 1},
                                         {y0 - (3 * rc) / 4, 1},
                                         {y0 - rc / 4, 1}};
    for (const auto& [y, width] : ticks) {
        fCanvas.SetPen(kGray, width, Qt::SolidLine);
        fCanvas.Line(QPoint(x - t, y), QPoint(x + t, y));
    }
    if (fScene.Large()) {
        DrawScaleLabels(x, y0, t);
    }
}

// Grows with the diagram and never shrinks; readable on the smallest one.
int PolarDiagramPainter::TextSize() const {
    constexpr int kLargestTextSize = 13;
    // Radius 250 gives 150/30 + 6 = 11; 310 or more gives 13; anything up to 159 is held at the
    // minimum of 8.
    return std::clamp((fScene.m_max_volt_radius - 100) / 30 + 6, kSmallestTextSize + 1,
                      kLargestTextSize);
}

void PolarDiagramPainter::DrawScaleLabels(int x, int y0, int t) {
    fCanvas.SetFontColor(kBlack);
    fCanvas.SetFontSize(TextSize());
    // Current labels go left of the bar at quarters of the current radius, with one decimal; a
    // full scale of 8 A reads 0.0, 2.0, 4.0, 6.0 and 8.0 A.
    for (int k = 0; k <= 4; ++k) {
        const QString text = Fixed(k * fScene.m_max_current / 4, 1) + " A";
        // Only the end labels are black; the inner labels are grey.
        fCanvas.SetFontColor(k == 0 || k == 4 ? kBlack : kGray);
        fCanvas.Text(x - t - 3 - fCanvas.TextWidth(text),
                     y0 - Nearest(fScene.m_max_curr_radius * k / 4.0) -
                         fCanvas.TextHeight("0") / 2 - 1,
                     text);
    }
    // Voltage labels go right of the bar at fifths of the voltage radius; 250 V reads 0, 50, 100,
    // 150, 200 and 250 V.
    for (int k = 0; k <= 5; ++k) {
        const QString text = Fixed(k * fScene.m_max_voltage / 5, 0) + " V";
        fCanvas.SetFontColor(k == 0 || k == 5 ? kBlack : kGray);
        fCanvas.Text(x + t + 3,
                     y0 - Nearest(fScene.m_max_volt_radius * k / 5.0) -
                         fCanvas.TextHeight(text) / 2 - 1,
                     text);
    }
}

void PolarDiagramPainter::DrawLegend() {
    fCanvas.SetPenColor(kGray);
    fCanvas.SetBrush(fScene.m_backcolor);
    const int r = fScene.m_max_volt_radius;
    // Rows are s = r/8 + 1 apart; the first row is 2s below the centre line.
    const int s = r / 8 + 1;
    QPoint p(fScene.m_diag_rect.Right + Nearest(1.5 * fScene.m_border),
             fScene.m_center.y() + 2 * s);
    const QString labels[] = {fScene.Large() ? "RMS Voltages" : "U",
                              fScene.Large() ? "RMS Currents" : "I"};
    const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DotLine};
    for (int i = 0; i < 2; ++i) {
        TPolarArrow arrow;
        // Sample arrows are a fifth of the radius long; below radius 5 this is 0 and DrawArrow
        // skips them.
        arrow.ScaleModule = r / 5;
        arrow.Color = kGray;
        arrow.Thick = 1;
        arrow.Style = styles[i];
        // Drawn raw, so the sample's Angle is used as a screen angle without rotation settings.
        DrawArrow(p, arrow, true);
        // Each label is left-aligned at 1.1 sample lengths along screen angle 0.
        DrawLabel(p, Nearest(1.1 * (r / 5)), 0, kGray, labels[i], 0);
        p.ry() += s;
    }
}

void PolarDiagramPainter::DrawValueTable() {
    // Every column is as wide as a sample value plus 10 px, and rows are two text heights apart.
    const int w = fCanvas.TextWidth("000.00 V") + 10;
    const int u = fCanvas.TextHeight("X");
    const int x0 = fScene.m_diag_rect.Right + 5 * fScene.m_border;
    const int y0 = fScene.m_diag_rect.Top;
    for (std::size_t j = 1; j <= 3; ++j) {
        fCanvas.SetBrush(fScene.m_backcolor);
        fCanvas.SetFontColor(fScene.m_arr_voltages[j - 1].Color);
        // Phase headers are centred in their columns and coloured like the matching voltage
        // arrows.
        DrawCellText(x0 + (w + 10) * static_cast<int>(j) + 10, y0, w, kPhaseNames[j - 1], 2);
    }
    const std::pair<QString, bool> rows[] = {{"RMS Voltages", fScene.m_hasVoltages},
                                             {"Angles", fScene.m_hasVoltagesPhases},
                                             {"RMS Currents", fScene.m_hasCurrents},
                                             {"Phi", fScene.m_hasCurrentsPhases},
                                             {"Power factor", fScene.m_hasCurrentsPhases}};
    for (int row = 0; row < 5; ++row) {
        // Row labels turn red when the scene lacks the data behind that row.
        fCanvas.SetFontColor(rows[row].second ? kBlack : kRed);
        DrawCellText(x0, y0 + 2 * (row + 1) * u, w, rows[row].first, 1);
    }
    DrawTableValues(x0, w, u, y0);
    fCanvas.SetPenColor(kBlack);
    // One line runs under the header row; the other runs down the left of the value columns to
    // 11u, past the last row, which is centred at 10u.
    fCanvas.Line(QPoint(x0 + w + 10, y0 + u), QPoint(x0 + 4 * (w + 10), y0 + u));
    fCanvas.Line(QPoint(x0 + w + 10, y0 + u), QPoint(x0 + w + 10, y0 + 11 * u));
}

void PolarDiagramPainter::DrawTableValues(int x0, int w, int u, int y0) {
    const QString degree(QChar(0x00B0));
    for (std::size_t j = 1; j <= 3; ++j) {
        const TPolarArrow& voltage = fScene.m_arr_voltages[j - 1];
        const TPolarArrow& current = fScene.m_arr_currents[j - 1];
        // One column per phase, in the same five-row order as the row labels; the power factor is
        // the cosine of the phase difference, so 0.5236 rad reads 30.00° and 0.86603.
        const std::pair<QString, bool> cells[] = {
            {Fixed(voltage.Module, 2) + " " + voltage.MUnit, fScene.m_hasVoltages},
            {Fixed(voltage.Angle * kDegreesPerRadian, 2) + degree, fScene.m_hasVoltagesPhases},
            {Fixed(current.Module, 2) + " " + current.MUnit, fScene.m_hasCurrents},
            {Fixed(current.DiffAngle * kDegreesPerRadian, 2) + degree, fScene.m_hasCurrentsPhases},
            {Fixed(std::cos(current.DiffAngle), 5), fScene.m_hasCurrentsPhases}};
        const int x = x0 + (w + 10) * static_cast<int>(j);
        for (int row = 0; row < 5; ++row) {
            fCanvas.SetBrush(fScene.m_backcolor);
            // Before the first reading every cell is grey; after it, each cell is black when its
            // flag is set and red when not.
            fCanvas.SetFontColor(!fScene.m_read ? kGray : cells[row].second ? kBlack : kRed);
            QString text = fScene.m_read ? cells[row].first : QStringLiteral("\u2013");
            // A value that is not finite would read "Unavailable V" or "Unavailable°", so the unit
            // is dropped.
            if (text.startsWith(QStringLiteral("Unavailable"))) {
                text = QStringLiteral("Unavailable");
            }
            DrawCellText(x, y0 + 2 * (row + 1) * u, w, text, 1);
        }
    }
}

void PolarDiagramPainter::DrawFrequency() {
    fCanvas.SetPenColor(kGray);
    fCanvas.SetBrush(fScene.m_backcolor);
    const int x0 = fScene.m_border / 2;
    const int y0 = fScene.m_diag_rect.Bottom;
    const int w = fScene.m_max_volt_radius / 20;
    // The check uses -1, the value Clear sets. Paint calls this only on Large diagrams, so w is at
    // least 5.
    if (fScene.m_frequency == -1.0) {
        return;
    }
    // The reading turns red when the scene lacks a frequency reading.
    fCanvas.SetFontColor(fScene.m_hasFrequency ? kBlack : kRed);
    fCanvas.Text(x0 + (3 * w) / 2, y0 - fCanvas.TextHeight("a"),
                 Fixed(fScene.m_frequency, 1) + " Hz");
    fCanvas.SetPen(kGray, 1, Qt::SolidLine);
    QPoint from(x0, y0);
    // One sine period made of w+1 points 2 px apart with amplitude w/2; radius 200 gives 11 points
    // over 20 px, 5 px high.
    for (int k = 0; k <= w; ++k) {
        const QPoint to(x0 + 2 * k, y0 + Nearest(-std::sin(2 * kPi * k / w) * (w / 2)));
        fCanvas.Line(from, to);
        from = to;
    }
}

void PolarDiagramPainter::DrawInfoPanel() {
    fCanvas.SetBrush(fScene.m_backcolor);
    const int u = fCanvas.TextHeight("a");
    const int x =
        fScene.m_diag_rect.Right + 5 * fScene.m_border + (3 * (fScene.m_max_volt_radius / 20)) / 2;
    // The panel starts below the value table's 11u rows, and each line sets the next one 1.5 text
    // heights lower.
    int y = fScene.m_diag_rect.Top + 12 * u + 10 + u / 2;
    auto line = [&](const QString& label, const QString& value, QColor colour = kGreen) {
        fCanvas.SetFontColor(kBlack);
        fCanvas.Text(x, y - u, label);
        fCanvas.SetFontColor(colour);
        fCanvas.Text(x + fCanvas.TextWidth(label), y - u, value);
        y += (3 * u) / 2;
    };
    // Green is a value read: before a reading there is none to show.
    if (!fScene.m_hasCurrentsPhases) {
        line("Power factor (Cos Phi): ", "no reading", kGray);
        return;
    }
    double powerFactor = 0;
    // The total power factor is the mean of the three phase cosines.
    for (const TPolarArrow& current : fScene.m_arr_currents) {
        powerFactor += std::cos(current.DiffAngle) / 3;
    }
    line("Power factor (Cos Phi): ", Fixed(powerFactor, 5));
    if (!fScene.m_hasInstantPower) {
        return;
    }
    // Scaled by 1000 and then given a prefix: 12.5 becomes 12500, which reads "12.50 kW x K".
    const auto [power, prefix] = ScaleToPrefix(fScene.m_instantPower * 1000);
    line("Active demand (secondary value): ",
         std::isfinite(power) ? Fixed(power, 2) + " " + prefix + "W x K" : Fixed(power, 2));
    line("Meter's factory number: ", QString::number(fRegisters.RegisterLongWord(0)));
    line("Timestamp: ", TimestampText(fRegisters));
}

// Builds the diagram's values as text: one line per phase, then the frequency when known, the mean
// power factor or "no reading", and the timestamp, joined by newlines. Unlike the table, the phase
// lines ignore m_read and the has-flags.
QString PolarDiagramPainter::ValuesText(const PolarScene& scene, const ModbusRegisters& registers) {
    const QString degree(QChar(0x00B0));
    QStringList lines;
    double powerFactor = 0;
    for (std::size_t j = 0; j < 3; ++j) {
        const TPolarArrow& voltage = scene.m_arr_voltages[j];
        const TPolarArrow& current = scene.m_arr_currents[j];
        // Summed for every phase, but shown only when phase angles for currents were read.
        powerFactor += std::cos(current.DiffAngle) / 3;
        lines << kPhaseNames[j] + ": voltage " + Fixed(voltage.Module, 2) + " " + voltage.MUnit +
                     " at " + Fixed(voltage.Angle * kDegreesPerRadian, 2) + degree + ", current " +
                     Fixed(current.Module, 2) + " " + current.MUnit + ", phi " +
                     Fixed(current.DiffAngle * kDegreesPerRadian, 2) + degree + ", power factor " +
                     Fixed(std::cos(current.DiffAngle), 5);
    }
    if (scene.m_frequency != -1.0) {
        lines << "Frequency: " + Fixed(scene.m_frequency, 1) + " Hz";
    }
    lines << "Power factor (Cos Phi): " +
                 (scene.m_hasCurrentsPhases ? Fixed(powerFactor, 5) : QString("no reading"));
    lines << "Timestamp: " + TimestampText(registers);
    return lines.join('\n');
}

std::pair<double, QString> PolarDiagramPainter::ScaleToPrefix(double value) {
    static const char* const kPrefixes[] = {"k", "M", "G", "T"};
    double p = value;
    QString prefix;
    for (const char* next : kPrefixes) {
        // The negated test also stops on NaN; values below 1000, including negatives, come back
        // with an empty prefix.
        if (!(p >= 1000)) {
            break;
        }
        // Divides at most four times: 2.5e6 gives 2.5 and "M", while 5e15 gives 5000 and "T".
        p /= 1000;
        prefix = next;
    }
    return {p, prefix};
}

QString PolarDiagramPainter::TimestampText(const ModbusRegisters& registers) {
    // An unavailable field (0xFFFF) makes no date, not the year 65535.
    std::array<int, 6> fields{};
    const Quantity clock[] = {Quantity::ClockYear, Quantity::ClockMonth,  Quantity::ClockDay,
                              Quantity::ClockHour, Quantity::ClockMinute, Quantity::ClockSecond};
    // Any clock quantity without a value ends the loop with "Invalid date".
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::optional<double> value = registers.Value(clock[k]);
        if (!value) {
            return QStringLiteral("Invalid date");
        }
        fields[k] = static_cast<int>(*value);
    }
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5]);
    // QDate and QTime reject out-of-range fields such as month 13 or hour 24.
    if (!date.isValid() || !time.isValid()) {
        return QStringLiteral("Invalid date");
    }
    const QString day = QLocale().toString(date, QLocale::ShortFormat);
    // Exactly midnight shows only the short locale date, and any other time adds the long time
    // text.
    return time == QTime(0, 0) ? day : day + " " + LongTimeText(time);
}

void PolarDiagramPainter::DrawHoverLabel() {
    // Cleared on every paint, so the flag reflects only the label drawn by this paint.
    fScene.m_insideLabelShown = false;
    if (!fScene.Large()) {
        return;
    }
    try {
        const std::optional<PolarHit> hit = fScene.HitTest(fPointer);
        if (!hit) {
            return;
        }
        const TPolarArrow& arrow = fScene.Arrow(hit->Object, hit->Phase);
        // Currents show their phase difference, and voltages their own angle.
        const double angle = hit->Object == PO_Current ? arrow.DiffAngle : arrow.Angle;
        const QString text = arrow.Name + " = " + Fixed(arrow.Module, 2) + " " + arrow.MUnit +
                             " (" + Fixed(angle * kDegreesPerRadian, 2) + QChar(0x00B0) + ")";
        // The box sits 15 px right of and 10 px below the pointer.
        DrawTooltipBox(fPointer.x() + 15, fPointer.y() + 10, text,
                       QPalette().color(QPalette::ToolTipBase), kGray, arrow.Color);
        fScene.m_insideLabelShown = true;
    } catch (const std::exception&) {
        fScene.m_insideLabelShown = false;
    }
}

void PolarDiagramPainter::DrawTooltipBox(int x, int y, const QString& text, const QColor& fill,
                                         const QColor& frame, const QColor& fontColor) {
    // Keeps the current pen colour and only resets width and style.
    fCanvas.SetPen(fCanvas.PenColor(), 1, Qt::SolidLine);
    fCanvas.SetBrush(fill);
    fCanvas.SetFontColor(fontColor);
    fCanvas.SetFontSize(TextSize());
    // The box is 4 px wider and 2 px taller than the text, and its corners are inclusive, hence
    // the -1.
    const QRect box(QPoint(x, y), QPoint(x + fCanvas.TextWidth(text) + 4 - 1,
                                         y + fCanvas.TextHeight(text) + 2 - 1));
    fCanvas.TextClipped(box, x + 1, y + 1, text);
    fCanvas.FrameRect(box, frame);
}

void PolarDiagramPainter::DrawLabel(QPoint from, int r, double t, const QColor& color,
                                    const QString& text, int align) {
    fCanvas.SetBrush(fScene.m_backcolor);
    fCanvas.SetFontColor(color);
    const QPoint anchor = PolarScene::PointAt(from, r, t);
    const int width = fCanvas.TextWidth(text);
    // Align 0 puts the text's left edge on the anchor, 1 its right edge, and any other value
    // centres it; the text is always centred vertically. `t` is used as a screen direction without
    // ScreenAngle.
    const int left = align == 0   ? anchor.x()
                     : align == 1 ? anchor.x() - width
                                  : anchor.x() - width / 2;
    fCanvas.Text(left, anchor.y() - fCanvas.TextHeight(text) / 2, text);
}

void PolarDiagramPainter::DrawCellText(int x, int y, int w, const QString& text, int align) {
    const int width = fCanvas.TextWidth(text);
    // Aligns within a cell of width w: 0 left, 1 right, any other value centred.
    const int left = align == 0 ? x : align == 1 ? x + w - width : x + w / 2 - width / 2;
    fCanvas.Text(left, y - fCanvas.TextHeight(text) / 2, text);
}

} // namespace kalvo
