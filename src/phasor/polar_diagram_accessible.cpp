/*
 * Exposes the phasor diagram to accessibility clients as a graphic item whose description text the
 * diagram builds on each request. Install registers the factory, and the factory wraps only
 * objects that cast to TPolarDiagram and returns null for every other object.
 */
#include "phasor/polar_diagram_accessible.h"

#include "phasor/polar_diagram.h"

namespace kalvo {

PolarDiagramAccessible::PolarDiagramAccessible(TPolarDiagram* diagram)
    : QAccessibleWidget(diagram, QAccessible::Graphic) {}

QString PolarDiagramAccessible::text(QAccessible::Text which) const {
    if (which == QAccessible::Description) {
        return static_cast<const TPolarDiagram*>(widget())->AccessibleText();
    }
    return QAccessibleWidget::text(which);
}

void PolarDiagramAccessible::Install() {
    // A function-local static runs the lambda once, so repeated Install calls register the factory
    // a single time.
    static const bool installed = [] {
        QAccessible::installFactory(&PolarDiagramAccessible::Factory);
        return true;
    }();
    (void)installed;
}

QAccessibleInterface* PolarDiagramAccessible::Factory(const QString&, QObject* object) {
    auto* diagram = qobject_cast<TPolarDiagram*>(object);
    return diagram != nullptr ? new PolarDiagramAccessible(diagram) : nullptr;
}

} // namespace kalvo
