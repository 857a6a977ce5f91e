/*
 * Turns a control size and the arrows' magnitudes into diagram geometry. ComputeLayout sets the
 * border, rectangles, radii, centre and both full scales, then converts each arrow's magnitude to
 * a pixel length in ScaleModule. Tip and HitTest read those lengths, so ComputeLayout has to run
 * after magnitudes or the size change and before arrows are drawn or hit-tested. Pixels and
 * FullScale are the shared helpers.
 */
#include "phasor/polar_scene.h"

#include "registers/phasor_set.h"

#include <algorithm>
#include <cmath>

namespace kalvo {

namespace {

// Lengths beyond this many pixels only overflow integers; the drawing clips them anyway.
constexpr double kMaxPixels = 100000.0;

int Pixels(double value, double fullScale, int radius) {
    // A zero full scale or a magnitude that is not finite gives 0 px, so the arrow vanishes.
    if (fullScale == 0 || !std::isfinite(value)) {
        return 0;
    }
    // 115 V on a 230 V full scale with radius 200 gives 100 px.
    const double pixels = std::clamp(value / fullScale * radius, -kMaxPixels, kMaxPixels);
    return PolarScene::Nearest(pixels);
}

double FullScale(const PolarScene::Arrows& arrows) {
    return PhasorSet::FullScale({arrows[0].Module, arrows[1].Module, arrows[2].Module});
}

} // namespace

int PolarScene::Nearest(double value) {
    // std::nearbyint follows the current rounding mode, which by default rounds halves to even:
    // 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(value));
}

QPoint PolarScene::PointAt(QPoint from, double length, double t) {
    // The sine is negated because screen y grows downward, so positive angles turn
    // counter-clockwise on screen.
    return {from.x() + Nearest(length * std::cos(t)), from.y() + Nearest(-length * std::sin(t))};
}

void PolarScene::Clear() {
    m_backcolor = QColor(0xFF, 0xFF, 0xFF);
    m_voltage_backcolor = QColor(0xF0, 0xFF, 0xF0);
    m_current_backcolor = QColor(0xFF, 0xFF, 0xF0);
    m_frequency = -1.0;
    m_instantPower = 0.0;
    m_insideLabelShown = false;
    m_zero_on_top = true;
    m_hasVoltages = m_hasCurrents = m_hasFrequency = false;
    m_hasInstantPower = m_hasVoltagesPhases = m_hasCurrentsPhases = false;
    m_read = false;
}

void PolarScene::ComputeLayout(QSize size) {
    // The smaller side sets a square diagram area, and the legend rectangle takes the strip to its
    // right.
    const int m = std::min(size.width(), size.height());
    const int b = m / PhasorSet::kBorderDivisor;
    m_border = b;
    m_diag_rect = {b, b, m - b, m - b};
    m_legend_rect = {m, b, size.width() - b, m - b};
    m_max_volt_radius = (m_diag_rect.Right - m_diag_rect.Left) / 2;
    m_max_curr_radius = Nearest(PhasorSet::kCurrentRadiusShare * m_max_volt_radius);
    m_center = QPoint(m_max_volt_radius + b, m_max_volt_radius + b);
    // Full scales are set before the conversions below, which divide by them.
    m_max_current = FullScale(m_arr_currents);
    m_max_voltage = FullScale(m_arr_voltages);
    for (std::size_t phase = 0; phase < 3; ++phase) {
        TPolarArrow& voltage = m_arr_voltages[phase];
        TPolarArrow& current = m_arr_currents[phase];
        // An arrow whose angle is not finite gets length 0, so it is neither drawn nor hit.
        voltage.ScaleModule = std::isfinite(voltage.Angle) ? VoltageToPixels(voltage.Module) : 0;
        current.ScaleModule = std::isfinite(current.Angle) ? CurrentToPixels(current.Module) : 0;
    }
}

double PolarScene::ScreenAngle(double angle) const {
    return PhasorSet::ScreenAngle(angle, m_polar_direction == PD_Clockwise, m_zero_on_top);
}

int PolarScene::VoltageToPixels(double volts) const {
    return Pixels(volts, m_max_voltage, m_max_volt_radius);
}

int PolarScene::CurrentToPixels(double amps) const {
    return Pixels(amps, m_max_current, m_max_curr_radius);
}

QPointF PolarScene::Tip(QPoint from, const TPolarArrow& arrow, bool raw) const {
    if (arrow.ScaleModule == 0) {
        return QPointF(from);
    }
    const double t = raw ? arrow.Angle : ScreenAngle(arrow.Angle);
    return {from.x() + std::cos(t) * arrow.ScaleModule, from.y() - std::sin(t) * arrow.ScaleModule};
}

std::optional<PolarHit> PolarScene::HitTest(QPoint pointer) const {
    const double d = std::hypot(pointer.x() - m_center.x(), pointer.y() - m_center.y());
    // Radius 200 gives a 20 px tolerance, and only tips strictly closer than that count.
    const int tolerance = m_max_volt_radius / 10;
    std::optional<PolarHit> hit;
    auto test = [&](const Arrows& arrows, TPolarObjectType object) {
        for (int phase = P_L1; phase <= P_L3; ++phase) {
            const QPointF tip = Tip(m_center, arrows[static_cast<std::size_t>(phase)], false);
            const QPoint rounded(Nearest(tip.x()), Nearest(tip.y()));
            // Later matches overwrite earlier ones, which gives the precedence stated on HitTest.
            if (tolerance > std::hypot(rounded.x() - pointer.x(), rounded.y() - pointer.y())) {
                hit = PolarHit{object, static_cast<TPhaseType>(phase)};
            }
        }
    };
    // Currents are tested only while the pointer is inside the current circle, and voltages only
    // inside the voltage circle.
    if (m_max_curr_radius > d) {
        test(m_arr_currents, PO_Current);
    }
    if (m_max_volt_radius > d) {
        test(m_arr_voltages, PO_Voltage);
    }
    return hit;
}

const TPolarArrow& PolarScene::Arrow(TPolarObjectType object, TPhaseType phase) const {
    // Any object other than PO_Voltage selects the currents.
    const Arrows& arrows = object == PO_Voltage ? m_arr_voltages : m_arr_currents;
    return arrows[static_cast<std::size_t>(phase)];
}

} // namespace kalvo
