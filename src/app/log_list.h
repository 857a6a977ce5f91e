#pragma once

#include <QListView>
#include <QTimer>

namespace kalvo {

class LogLines;

// The communication log: its newest lines, up to a cap. A Run adds lines many times a second;
// the list takes them at once (what it holds is always current) but repaints and follows the
// end at most a few times a second, and moves no current row: a repaint of the whole list and
// a scroll bar update, which asks the X server where the cursor is, per line made the log the
// window's dearest part while it polled.
class LogList : public QListView {
    Q_OBJECT
public:
    // The newest lines kept.
    static constexpr int kMaxLines = 101;
    // How long changes wait for their repaint.
    static constexpr int kRepaintMs = 250;

    explicit LogList(QWidget* parent = nullptr);

    void Append(const QString& line);
    // The newest line says something new of itself (a repeat counted on it).
    void ReplaceLast(const QString& line);
    // "TIME MESSAGE"; a message that says again what the last one said is counted on that
    // line, with when it began and `where` (so that a module that fails five times a second
    // does not push every older line out).
    void Say(const QString& time, const QString& message, const QString& where);
    void Clear();
    int count() const;
    QString Line(int row) const;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;

private:
    void BeginChange();
    void Repaint();
    bool AtEnd() const;
    // A selected line stays selected as the lines move up beneath it, until it goes.
    void FollowSelection();

    LogLines* fLines;
    QString fLastMessage;
    int fRepeats = 0;
    QString fRepeatSince;
    QTimer fRepaint;
    bool fFollowEnd = false;
};

} // namespace kalvo
