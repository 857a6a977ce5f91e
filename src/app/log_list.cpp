#include "app/log_list.h"

#include "app/static_text_delegate.h"

#include <QScrollBar>

namespace kalvo {

LogList::LogList(QWidget* parent) : QListWidget(parent) {
    // Every line is one line of text: the list need not measure them all again for each new one.
    setUniformItemSizes(true);
    setItemDelegate(new StaticTextDelegate(this));
    // Opaque, so that its scroll bar moving at each line repaints the list's frame, not the
    // panel around it with its title.
    setAutoFillBackground(true);
    fRepaint.setSingleShot(true);
    fRepaint.setInterval(kRepaintMs);
    connect(&fRepaint, &QTimer::timeout, this, [this] { Repaint(); });
}

void LogList::Append(const QString& line) {
    BeginChange();
    if (count() >= kMaxLines) {
        delete takeItem(0);
    }
    addItem(line);
}

void LogList::ReplaceLast(const QString& line) {
    if (count() == 0) {
        Append(line);
        return;
    }
    BeginChange();
    item(count() - 1)->setText(line);
}

void LogList::Clear() {
    BeginChange();
    clear();
}

// The viewport alone stops painting: turning updates off and on for the list itself would
// repaint its frame and, through it, the panels beneath.
void LogList::BeginChange() {
    if (fRepaint.isActive()) {
        return;
    }
    fFollowEnd = AtEnd();
    viewport()->setUpdatesEnabled(false);
    fRepaint.start();
}

void LogList::Repaint() {
    viewport()->setUpdatesEnabled(true);
    // One who scrolled back to read stays where they are.
    if (fFollowEnd) {
        scrollToBottom();
    }
}

bool LogList::AtEnd() const {
    return verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

} // namespace kalvo
