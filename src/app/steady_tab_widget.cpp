#include "app/steady_tab_widget.h"

#include <QEvent>
#include <QTabBar>

namespace kalvo {

SteadyTabWidget::SteadyTabWidget(QWidget* parent) : QTabWidget(parent) {}

SteadyTabWidget::Shape SteadyTabWidget::CurrentShape() const {
    const auto hint = [](const QWidget* widget) {
        return widget != nullptr && widget->isVisible() ? widget->sizeHint() : QSize();
    };
    return {tabBar()->sizeHint(),
            tabBar()->minimumSizeHint(),
            hint(cornerWidget(Qt::TopLeftCorner)),
            hint(cornerWidget(Qt::TopRightCorner)),
            sizeHint(),
            minimumSizeHint()};
}

// A hidden tab widget lays itself out when it is shown; a request that changes nothing it
// depends on is answered without a layout (its tab bar lays out its own tabs).
bool SteadyTabWidget::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && isVisible()) {
        const Shape shape = CurrentShape();
        if (shape == fLaidOutFor) {
            return true;
        }
        fLaidOutFor = shape;
    }
    return QTabWidget::event(event);
}

} // namespace kalvo
