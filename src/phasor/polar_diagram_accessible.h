#pragma once

#include <QAccessibleWidget>

namespace kalvo {

class TPolarDiagram;

// What a screen reader or script reads of the phasor diagram: its values as text, made when
// asked for rather than at every read.
class PolarDiagramAccessible : public QAccessibleWidget {
public:
    explicit PolarDiagramAccessible(TPolarDiagram* diagram);

    QString text(QAccessible::Text which) const override;
    // Makes the diagrams answer through this class (once per process).
    static void Install();

private:
    static QAccessibleInterface* Factory(const QString& className, QObject* object);
};

} // namespace kalvo
