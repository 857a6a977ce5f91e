#pragma once

#include <QSize>
#include <QTabWidget>
#include <array>

namespace kalvo {

// A tab widget that lays itself out again only when what its layout depends on changed. The
// plain one answers every layout request by placing its tab bar and pages again and
// repainting itself whole, and a page asks at each change of a label's text, even when no size
// changes: a Run that set the Checks tab's detail repainted the whole page at every reading.
class SteadyTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit SteadyTabWidget(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    // The tab bar's, the corners' and the widget's own size hints.
    using Shape = std::array<QSize, 6>;
    Shape CurrentShape() const;

    Shape fLaidOutFor;
};

} // namespace kalvo
