#pragma once

#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace kalvo {

// Draws a one-line cell whose text fits from a kept layout of that text: a table or a log
// repainted several times a second shows mostly texts it has laid out before, and laying out
// text again is what such a repaint costs most. Anything else (an icon, a check box, a text
// that must be elided) is drawn as the style draws it.
class StaticTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Beyond this many texts the kept layouts start afresh.
    static constexpr int kMostKept = 1024;

    static bool Plain(const QStyleOptionViewItem& option);
    const QStaticText& Layout(const QString& text, const QFont& font) const;
    int Margin(const QStyleOptionViewItem& option) const;

    mutable QHash<QString, QStaticText> fKept;
    mutable QHash<QString, int> fRowHeights;
};

} // namespace kalvo
