#pragma once

#include "trend/trend_columns.h"

#include <QRect>
#include <qcustomplot.h>
#include <vector>

namespace kalvo {

// A line of the trend that, where its history is denser than the pixel columns, is drawn as
// the band between each column's lowest and highest value, a vertical run of pixels per
// column: the stroke through each column's extremes cost far more where the signal swings
// within a column, and a filled polygon of the band far more again (its edges crowd every
// scan line). In band form the graph holds no line points: its ranges are the band's.
class TrendBandGraph : public QCPGraph {
public:
    TrendBandGraph(QCPAxis* keyAxis, QCPAxis* valueAxis);

    // Draws these extents as a band (values as on the value axis); none draws the graph's
    // data as a line.
    void SetBand(std::vector<TrendColumns::Extent> band);
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain,
                           const QCPRange& inKeyRange) const override;

protected:
    void draw(QCPPainter* painter) override;

private:
    // Fills the extents [begin, end), which hold no gap.
    void DrawStretch(QCPPainter* painter, std::size_t begin, std::size_t end);

    std::vector<TrendColumns::Extent> fBand;
    std::vector<QRect> fRuns; // kept between redraws for its storage
};

} // namespace kalvo
