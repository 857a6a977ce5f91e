/*
 * Lays out a fixed-height bar by hand, with Fit placing every child: the log toggle at the left,
 * the run state after it, and a caption and clickable link label at the right. The full state
 * lives in the state label's tool tip and the full link in its accessible name, so the shown texts
 * can be elided without loss. A single-shot timer limits refits from state changes to one per 250
 * ms.
 */
#include "app/status_bar.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

namespace kalvo {

namespace {

// Narrower than this, a shortened link says nothing.
constexpr int kShortestLink = 120;
constexpr int kRepaintMs = 250;

} // namespace

StatusBar::StatusBar(QToolButton* logToggle, QWidget* parent)
    : QWidget(parent), fLogToggle(logToggle), fState(new QLabel(this)),
      fCaption(new QLabel("For FloatingPoint decoding visit : ", this)) {
    setObjectName("Panel4");
    setFixedHeight(kHeight);
    fLogToggle->setParent(this);
    fLogToggle->setGeometry(0, 0, kHeight, kHeight);
    fState->setObjectName("LabelRunStatus");
    fState->setAccessibleName("Run state");
    fCaption->setObjectName("LabelZorbel");
    fCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QString decoder = QStringLiteral("https://www.h-schmidt.net/FloatConverter/IEEE754.html");
    fLink = new QLabel(decoder, this);
    fLink->setObjectName("LabelZorbelLink");
    // The theme's link colour: a fixed blue is unreadable on a dark one.
    fLink->setForegroundRole(QPalette::Link);
    fLink->setCursor(Qt::PointingHandCursor);
    fLink->setAccessibleName(decoder);
    fLink->installEventFilter(this);
    for (QLabel* label : {fCaption, fLink}) {
        label->adjustSize();
        label->setFixedHeight(kHeight);
    }
    fRepaint.setSingleShot(true);
    fRepaint.setInterval(kRepaintMs);
    connect(&fRepaint, &QTimer::timeout, this, [this] {
        if (fPending) {
            fPending = false;
            Fit();
            fRepaint.start();
        }
    });
}

void StatusBar::ShowState(const QString& state) {
    // An unchanged state is skipped unless it is empty.
    if (state == fState->toolTip() && !state.isEmpty()) {
        return;
    }
    fState->setToolTip(state);
    fState->setAccessibleName(state.isEmpty() ? QString("Run state") : state);
    // While the timer runs, the change is only marked, and the timeout fits once for every change
    // made meanwhile.
    if (fRepaint.isActive()) {
        fPending = true;
        return;
    }
    Fit();
    fRepaint.start();
}

void StatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Fit();
}

bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fLink) {
        QFont linkFont = fLink->font();
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
            linkFont.setUnderline(event->type() == QEvent::Enter);
            fLink->setFont(linkFont);
            break;
        case QEvent::MouseButtonRelease:
            // The full link from the accessible name is emitted, not the possibly elided text
            // shown.
            emit linkActivated(fLink->accessibleName());
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void StatusBar::Fit() {
    const QString status = fState->toolTip();
    const QString link = fLink->accessibleName();
    const QFontMetrics metrics = fState->fontMetrics();
    const int caption = fCaption->sizeHint().width();
    // The link is measured again only when its text or the state font changes; a Width of -1
    // forces the elided text to be set below.
    if (link != fFitted.Text || fState->font() != fFitted.Font) {
        fFitted = {link, fState->font(), metrics.horizontalAdvance(link), -1};
    }
    const int linkWidth = fFitted.Advance + 4;
    const int start = fLogToggle->width() + 6;
    const int total = std::max(0, width() - start - 4);
    const int advance = status.isEmpty() ? 0 : metrics.horizontalAdvance(status);
    const int wanted = status.isEmpty() ? 0 : advance + 12;
    const int room = std::max(0, total - wanted);
    // With width 800, start 30, state advance 200, caption 180 and linkWidth 300: total 766,
    // wanted 212, room 554 ≥ 480, so both show at full width.
    const bool withCaption = room >= caption + linkWidth;
    const int shown = withCaption ? linkWidth : std::min(linkWidth, room);
    // The caption shows only when the whole link fits beside it, so a shortened link is never
    // captioned.
    const bool withLink = shown >= kShortestLink;
    fCaption->setVisible(withCaption);
    fLink->setVisible(withLink);
    if (shown != fFitted.Width) {
        fFitted.Width = shown;
        fLink->setText(metrics.elidedText(link, Qt::ElideMiddle, shown - 4));
    }
    fLink->setFixedWidth(withLink ? shown : 0);
    const int pair = (withCaption ? caption : 0) + (withLink ? shown : 0);
    // With no state the pair is centred; otherwise it ends 4 px from the right edge.
    const int left = status.isEmpty() ? (width() - pair) / 2 : width() - pair - 4;
    fCaption->setFixedWidth(caption);
    fCaption->move(left, 0);
    fLink->move(left + (withCaption ? caption : 0), 0);
    // In the example, left is 316 and statusRoom 278 ≥ 200, so the state is shown whole.
    const int statusRoom = std::max(0, left - start - 8);
    fState->setGeometry(start, 0, statusRoom, height());
    fState->setText(advance <= statusRoom ? status
                                          : metrics.elidedText(status, Qt::ElideRight, statusRoom));
}

} // namespace kalvo
