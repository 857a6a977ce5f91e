/*
 * Draws a phasor diagram widget into an off-screen image and keeps its accessible description in
 * step with it. Setters change the PolarScene and ask for a repaint. Each paintEvent recomputes
 * the scene's layout for the current size, has PolarDiagramPainter draw the scene and register
 * image into the bitmap through the canvas, overlays the stale mark when a read time is set, and
 * copies the bitmap to the screen in one call. A current's angle is kept relative to its phase's
 * voltage, so voltage updates re-derive the current arrows.
 */
#include "phasor/polar_diagram.h"

#include "phasor/polar_diagram_accessible.h"
#include "phasor/polar_diagram_painter.h"
#include "registers/phasor_set.h"

#include <QAccessible>
#include <QCursor>
#include <QFile>
#include <QPainter>
#include <QVBoxLayout>
#include <stdexcept>

namespace kalvo {

namespace {

// 96 dots per inch divided by 0.0254 metres per inch gives about 3779.5 dots per metre, stored as
// 3779.
constexpr double kDpiMetres = 96.0 / 0.0254;

QImage NewBitmap(QSize size) {
    // A widget not yet laid out may be 0 wide, so the image is kept at least 1 by 1 pixel.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // Point sizes as on a 96-dpi screen canvas.
    image.setDotsPerMeterX(static_cast<int>(kDpiMetres));
    image.setDotsPerMeterY(static_cast<int>(kDpiMetres));
    return image;
}

// A fresh arrow in the phase's colour; angles are the caller's.
TPolarArrow PhaseArrow(TPhaseType phase, const QString& name, const QString& descr, double module,
                       int thick, Qt::PenStyle style, const QString& unit) {
    TPolarArrow arrow;
    arrow.Name = name;
    arrow.Descr = descr;
    arrow.Module = module;
    arrow.Thick = thick;
    arrow.Style = style;
    // The colour comes from the per-phase table, indexed by the phase value.
    arrow.Color = QColor(static_cast<QRgb>(PhasorSet::kPhaseColours[phase]));
    arrow.MUnit = unit;
    return arrow;
}

} // namespace

TPolarDiagram::TPolarDiagram(QWidget* panel, const ModbusRegisters& registers)
    : QWidget(panel), fRegisters(registers) {
    setObjectName("PolarDiagram");
    PolarDiagramAccessible::Install();
    setAccessibleName("Phase diagram");
    // The layout belongs to panel and holds this widget with no margins, so the diagram fills the
    // panel and follows its size.
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
    // Every paint covers the whole widget with the bitmap, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse tracking delivers moves with no button held, which the hover label test needs.
    setMouseTracking(true);
    // The first bitmap is a square sized from the width; paintEvent remakes it at the widget's
    // size whenever the two differ.
    m_drawBitmap = NewBitmap(QSize(width(), width()));
    ClearDiagram();
}

void TPolarDiagram::ClearDiagram() {
    fScene.Clear();
    // The stale time is cleared too, so a cleared diagram is not said to be stale.
    fStaleSince.clear();
    AccessibleTextChanged();
}

void TPolarDiagram::SetVoltage(TPhaseType phase, const QString& name, const QString& descr,
                               double module, double angle, int thick, Qt::PenStyle style) {
    TPolarArrow arrow = PhaseArrow(phase, name, descr, module, thick, style, "V");
    arrow.Angle = angle;
    fScene.m_arr_voltages[static_cast<std::size_t>(phase)] = arrow;
    update();
}

void TPolarDiagram::SetVoltage(TPhaseType phase, double module, double angle) {
    // Only the values change here; the arrow's name, colour and style are kept.
    TPolarArrow& voltage = fScene.m_arr_voltages[static_cast<std::size_t>(phase)];
    voltage.Module = module;
    voltage.Angle = angle;
    const TPolarArrow& current = fScene.m_arr_currents[static_cast<std::size_t>(phase)];
    // Calling SetCurrent with the current's own values re-derives its absolute angle from the new
    // voltage angle: a voltage at 120 and a difference of -30 put the current at 90.
    SetCurrent(phase, current.Module, current.DiffAngle);
    update();
}

void TPolarDiagram::SetCurrent(TPhaseType phase, const QString& name, const QString& descr,
                               double module, double diffangle, int thick, Qt::PenStyle style) {
    // A fresh arrow replaces any earlier one; the shorter overload then sets its values and its
    // angle from the voltage.
    fScene.m_arr_currents[static_cast<std::size_t>(phase)] =
        PhaseArrow(phase, name, descr, module, thick, style, "A");
    SetCurrent(phase, module, diffangle);
}

void TPolarDiagram::SetCurrent(TPhaseType phase, double module, double diffangle) {
    TPolarArrow& current = fScene.m_arr_currents[static_cast<std::size_t>(phase)];
    current.Module = module;
    current.DiffAngle = diffangle;
    current.Angle = fScene.m_arr_voltages[static_cast<std::size_t>(phase)].Angle + diffangle;
    update();
}

void TPolarDiagram::SetAvailableData(bool hasVoltages, bool hasCurrents, bool hasFrequency,
                                     bool hasInstantPower, bool hasVoltagesPhases,
                                     bool hasCurrentsPhases) {
    fScene.m_hasVoltages = hasVoltages;
    fScene.m_hasCurrents = hasCurrents;
    fScene.m_hasFrequency = hasFrequency;
    fScene.m_hasInstantPower = hasInstantPower;
    fScene.m_hasVoltagesPhases = hasVoltagesPhases;
    fScene.m_hasCurrentsPhases = hasCurrentsPhases;
    fScene.m_read = true;
    AccessibleTextChanged();
}

// Screen readers and scripts read the values the picture shows.
QString TPolarDiagram::AccessibleText() const {
    const QString values = PolarDiagramPainter::ValuesText(fScene, fRegisters);
    // The stale line comes first, so a screen reader says it before the values.
    return fStaleSince.isEmpty() ? values : StaleText() + "\n" + values;
}

void TPolarDiagram::AccessibleTextChanged() {
    // Nothing is built or sent when no accessibility client is active.
    if (QAccessible::isActive()) {
        QAccessibleEvent event(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    }
}

QString TPolarDiagram::StaleText() const {
    return "Stale: read at " + fStaleSince + ", later reads failed";
}

void TPolarDiagram::SetStale(const QString& readAt) {
    // Repeated calls with the same time send no event and cause no repaint.
    if (readAt != fStaleSince) {
        fStaleSince = readAt;
        AccessibleTextChanged();
        update();
    }
}

// Stale values stay legible but washed out, under a line that says since when.
void TPolarDiagram::PaintStaleMark() {
    QPainter painter(&m_drawBitmap);
    QColor wash = fScene.m_backcolor;
    // An alpha of 150 out of 255 lays the background colour over the picture, leaving the drawing
    // faintly visible.
    wash.setAlpha(150);
    painter.fillRect(m_drawBitmap.rect(), wash);
    painter.setPen(palette().color(QPalette::WindowText));
    // A band one text line high at the top, inset 4 pixels at each side, is filled opaque so the
    // message reads clearly over the picture.
    const QRect line(4, 2, m_drawBitmap.width() - 8, fontMetrics().height() + 2);
    painter.fillRect(line, fScene.m_backcolor);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, StaleText());
}

void TPolarDiagram::SetFrequency(double hertz) {
    if (hertz > 0) {
        fScene.m_frequency = hertz;
        update();
    } else {
        fScene.m_frequency = -1.0;
    }
}

void TPolarDiagram::SetInstantPower(double kilowatts) {
    fScene.m_instantPower = kilowatts;
    update();
}

void TPolarDiagram::SetBackcolor(const QColor& color) {
    fScene.m_backcolor = color;
    update();
}

TPolarArrow TPolarDiagram::GetArrow(TPolarObjectType object, TPhaseType phase) const {
    return fScene.Arrow(object, phase);
}

// Painted afresh, without the pointer: a hover label is no part of the saved picture.
void TPolarDiagram::SaveToFile(const QString& filename) const {
    // This point lies far outside any diagram, so no hover label is hit.
    const QPoint kNoPointer(-100000, -100000);
    QImage image = NewBitmap(size());
    // The scene is copied because the method is const and the layout is computed for the save; the
    // widget's own scene and canvas stay untouched.
    PolarScene scene = fScene;
    scene.ComputeLayout(size());
    PolarCanvas canvas;
    canvas.Begin(image);
    PolarDiagramPainter(scene, canvas, fRegisters, kNoPointer).Paint();
    canvas.End();
    QFile file(filename);
    // Open and save failures both raise with the file's error text; the file is already truncated
    // once it has been opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    if (!image.save(&file, "BMP")) {
        throw std::runtime_error(file.errorString().toStdString());
    }
}

QPoint TPolarDiagram::Pointer() const {
    return mapFromGlobal(QCursor::pos());
}

void TPolarDiagram::paintEvent(QPaintEvent*) {
    // The bitmap is remade only on a resize, so ordinary repaints reuse the same image.
    if (m_drawBitmap.size() != size()) {
        m_drawBitmap = NewBitmap(size());
    }
    fScene.ComputeLayout(size());
    fCanvas.Begin(m_drawBitmap);
    PolarDiagramPainter(fScene, fCanvas, fRegisters, Pointer()).Paint();
    fCanvas.End();
    // The stale mark is drawn last, over the finished picture.
    if (!fStaleSince.isEmpty()) {
        PaintStaleMark();
    }
    // The whole image goes to the screen in one copy, so a half-drawn picture is never shown.
    QPainter(this).drawImage(QPoint(0, 0), m_drawBitmap);
}

void TPolarDiagram::mouseMoveEvent(QMouseEvent*) {
    fScene.ComputeLayout(size());
    // When the scene is not Large, moves cause no hit test and no repaint.
    if (!fScene.Large()) {
        return;
    }
    const bool hit = fScene.HitTest(Pointer()).has_value();
    // Repaints only when the pointer's hit state differs from what the last paint showed, not on
    // every move.
    if (hit != fScene.m_insideLabelShown) {
        update();
    }
}

} // namespace kalvo
