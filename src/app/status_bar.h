#pragma once

#include <QFont>
#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace kalvo {

// The window's bottom line: the log's toggle, the run's state and the float decoder's link.
// The link sits in the middle; while there is a state to show, it moves to the right and the
// state takes what is left, elided, its whole text in the tooltip. The state has the room it
// needs first; the link gives way: its caption goes, then the link is shortened, then it goes
// too.
class StatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 20;

    // `logToggle` is placed at its left end.
    explicit StatusBar(QToolButton* logToggle, QWidget* parent = nullptr);

    // Shows a change at once and then at most a few times a second: a Run changes its state at
    // every read, and fitting and drawing its text is a good part of what a read costs.
    void ShowState(const QString& state);

signals:
    void linkActivated(const QString& address);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fit();

    QToolButton* fLogToggle;
    QLabel* fState;
    QLabel* fCaption;
    QLabel* fLink;
    QTimer fRepaint;
    bool fPending = false;
    // The link as last measured and fitted: the state changes at every read, the link does
    // not, and measuring text is what fitting the bar costs.
    struct FittedLink {
        QString Text;
        QFont Font;
        int Advance = 0;
        int Width = -1;
    } fFitted;
};

} // namespace kalvo
