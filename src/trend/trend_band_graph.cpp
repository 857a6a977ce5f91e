#include "trend/trend_band_graph.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kalvo {

TrendBandGraph::TrendBandGraph(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPGraph(keyAxis, valueAxis) {}

void TrendBandGraph::SetBand(std::vector<TrendColumns::Extent> band) {
    fBand = std::move(band);
}

QCPRange TrendBandGraph::getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const {
    if (fBand.empty()) {
        return QCPGraph::getKeyRange(foundRange, inSignDomain);
    }
    foundRange = true;
    return {fBand.front().Time, fBand.back().Time};
}

// The trend's axes are scaled over both signs: the sign domain does not narrow a band.
QCPRange TrendBandGraph::getValueRange(bool& foundRange, QCP::SignDomain inSignDomain,
                                       const QCPRange& inKeyRange) const {
    if (fBand.empty()) {
        return QCPGraph::getValueRange(foundRange, inSignDomain, inKeyRange);
    }
    double lowest = INFINITY;
    double highest = -INFINITY;
    for (const TrendColumns::Extent& extent : fBand) {
        if (!std::isnan(extent.Lowest) &&
            (inKeyRange.size() == 0 || inKeyRange.contains(extent.Time))) {
            lowest = std::min(lowest, extent.Lowest);
            highest = std::max(highest, extent.Highest);
        }
    }
    foundRange = lowest <= highest;
    return foundRange ? QCPRange(lowest, highest) : QCPRange();
}

void TrendBandGraph::draw(QCPPainter* painter) {
    if (fBand.empty() || keyAxis() == nullptr || valueAxis() == nullptr) {
        QCPGraph::draw(painter);
        return;
    }
    applyDefaultAntialiasingHint(painter);
    std::size_t begin = 0;
    for (std::size_t k = 0; k <= fBand.size(); ++k) {
        if (k == fBand.size() || std::isnan(fBand[k].Lowest)) {
            DrawStretch(painter, begin, k);
            begin = k + 1;
        }
    }
}

// A run of pixels per column from its lowest to its highest value, reaching to the previous
// column's nearer end so that a steep rise stays unbroken. The axes are linear: two points
// of each give its pixels.
void TrendBandGraph::DrawStretch(QCPPainter* painter, std::size_t begin, std::size_t end) {
    if (begin >= end) {
        return;
    }
    const double time0 = fBand[begin].Time;
    const double x0 = keyAxis()->coordToPixel(time0);
    const double timeSpan = keyAxis()->range().size();
    const double xPerSecond = (keyAxis()->coordToPixel(time0 + timeSpan) - x0) / timeSpan;
    const double value0 = valueAxis()->range().lower;
    const double y0 = valueAxis()->coordToPixel(value0);
    const double yPerUnit =
        (valueAxis()->coordToPixel(valueAxis()->range().upper) - y0) / valueAxis()->range().size();
    const QRect plot = keyAxis()->axisRect()->rect();
    const double left = plot.left() - 1;
    const double right = plot.right() + 2;
    const double upper = plot.top() - 1;
    const double lower = plot.bottom() + 1;
    fRuns.clear();
    for (std::size_t k = begin; k < end; ++k) {
        double lowest = fBand[k].Lowest;
        double highest = fBand[k].Highest;
        if (k > begin) {
            lowest = std::min(lowest, fBand[k - 1].Highest);
            highest = std::max(highest, fBand[k - 1].Lowest);
        }
        const double x = x0 + (fBand[k].Time - time0) * xPerSecond;
        if (x < left || x >= right) {
            continue;
        }
        const double top = std::clamp(y0 + (highest - value0) * yPerUnit, upper, lower);
        const double bottom = std::clamp(y0 + (lowest - value0) * yPerUnit, upper, lower);
        fRuns.emplace_back(static_cast<int>(std::floor(x)),
                           static_cast<int>(std::floor(std::min(top, bottom))), 1,
                           static_cast<int>(std::floor(std::abs(bottom - top))) + 1);
    }
    // Whole pixels of a plain colour, no pen, in one call: the raster engine fills each
    // rectangle straight into the image without setting up a fill per rectangle.
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(pen().color());
    painter->drawRects(fRuns.data(), static_cast<int>(fRuns.size()));
    painter->restore();
}

} // namespace kalvo
