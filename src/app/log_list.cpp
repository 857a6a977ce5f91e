#include "app/log_list.h"

#include "app/log_lines.h"
#include "app/static_text_delegate.h"

#include <QAccessible>
#include <QScrollBar>

namespace kalvo {

LogList::LogList(QWidget* parent) : QListView(parent), fLines(new LogLines(kMaxLines, this)) {
    setModel(fLines);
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
    if (fLines->Append(line)) {
        FollowSelection();
    }
}

void LogList::ReplaceLast(const QString& line) {
    if (count() == 0) {
        Append(line);
        return;
    }
    BeginChange();
    fLines->ReplaceLast(line);
}

void LogList::Say(const QString& time, const QString& message, const QString& where) {
    if (message == fLastMessage && count() > 0) {
        ++fRepeats;
        ReplaceLast(
            time + " " + message +
            QString("  … repeated %1 times since %2 (%3)").arg(fRepeats).arg(fRepeatSince, where));
        return;
    }
    fLastMessage = message;
    fRepeats = 0;
    fRepeatSince = time;
    Append(time + " " + message);
}

void LogList::Clear() {
    BeginChange();
    fLines->Clear();
    fLastMessage.clear();
}

int LogList::count() const {
    return fLines->rowCount();
}

QString LogList::Line(int row) const {
    return fLines->Line(row);
}

// The list's own handling lays every line out again, for sizes that a line of text in a list
// of uniform rows cannot change; the view's repaints what changed, but places each changed line
// to find its rectangle, all of them when a full log moves its lines up: those repaint the
// whole list. A screen reader is still told which lines changed.
void LogList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                          const QList<int>& roles) {
    if (topLeft != bottomRight && !QAccessible::isActive()) {
        viewport()->update();
        return;
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void LogList::FollowSelection() {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty()) {
        return;
    }
    const int row = selected.front().row();
    if (row == 0) {
        selectionModel()->clearSelection();
        return;
    }
    selectionModel()->select(fLines->index(row - 1), QItemSelectionModel::ClearAndSelect);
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
