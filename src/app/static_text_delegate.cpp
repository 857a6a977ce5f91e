/*
 * Paints plain one-line item text from cached QStaticText layouts and hands anything else to
 * QStyledItemDelegate. paint and sizeHint both filter with Plain and share Layout's cache, keyed
 * by font and text. sizeHint also keeps one measured row height per font key, so all rows in one
 * font get the same height.
 */
#include "app/static_text_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QtMath>

namespace kalvo {

bool StaticTextDelegate::Plain(const QStyleOptionViewItem& option) {
    // Icons, check boxes, wrapping and embedded newlines need the style's own layout.
    return !(option.features &
             (QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator |
              QStyleOptionViewItem::WrapText)) &&
           !option.text.contains('\n');
}

const QStaticText& StaticTextDelegate::Layout(const QString& text, const QFont& font) const {
    // Font key and text are joined with a NUL character, so the same text in two fonts gets two
    // layouts.
    const QString key = font.key() + QChar(0) + text;
    auto found = fKept.constFind(key);
    if (found != fKept.constEnd()) {
        return *found;
    }
    // The cache is emptied whole, not trimmed: the 1025th distinct text drops all 1024. The
    // returned reference points into the hash, so it holds only until the next insert.
    if (fKept.size() >= kMostKept) {
        fKept.clear();
    }
    QStaticText layout(text);
    layout.setTextFormat(Qt::PlainText);
    layout.setPerformanceHint(QStaticText::AggressiveCaching);
    layout.prepare(QTransform(), font);
    return *fKept.insert(key, layout);
}

// The room the style leaves either side of an item's text.
int StaticTextDelegate::Margin(const QStyleOptionViewItem& option) const {
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, option.widget) + 1;
}

void StaticTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QRect room = item.rect.adjusted(Margin(item), 0, -Margin(item), 0);
    // The fallbacks pass the original option, so the base class runs initStyleOption itself.
    if (!Plain(item)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QStaticText& text = Layout(item.text, item.font);
    // A text wider than the room would need eliding, which the cached path does not do.
    if (text.size().width() > room.width()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    // With its text cleared, the style draws only the background, selection and focus, and the
    // cached layout is drawn over them.
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    const QSize size = text.size().toSize();
    const QRect place = QStyle::alignedRect(item.direction, item.displayAlignment, size, room);
    QPalette::ColorGroup group = QPalette::Disabled;
    if (item.state & QStyle::State_Enabled) {
        group = item.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
    }
    const QPalette::ColorRole role =
        item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
    painter->save();
    painter->setFont(item.font);
    painter->setPen(item.palette.color(group, role));
    painter->drawStaticText(place.topLeft(), text);
    painter->restore();
}

// A row's height depends on the font alone: it is measured once per font.
QSize StaticTextDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (!Plain(item)) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    const QString fontKey = item.font.key();
    auto height = fRowHeights.constFind(fontKey);
    if (height == fRowHeights.constEnd()) {
        QStyleOptionViewItem probe = item;
        probe.text = "X";
        probe.features |= QStyleOptionViewItem::HasDisplay;
        // Probing with "X" and an invalid index measures one line of that font, whatever the cell
        // holds.
        const int measured = QStyledItemDelegate::sizeHint(probe, QModelIndex()).height();
        height = fRowHeights.insert(fontKey, measured);
    }
    const int width = qCeil(Layout(item.text, item.font).size().width()) + 2 * Margin(item);
    return {width, *height};
}

} // namespace kalvo
