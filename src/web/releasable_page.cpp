#include "web/releasable_page.h"

#include "app/web_plugin.h"

#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace kalvo {

namespace {

// The view's LifecycleState.
constexpr int kActive = 0;
constexpr int kFrozen = 1;
constexpr int kDiscarded = 2;

int StateOf(const QObject& page, const char* property) {
    return page.property(property).toInt();
}

} // namespace

ReleasablePage::ReleasablePage(QWidget* view, MakePage make)
    : QObject(view), fView(view), fMake(std::move(make)) {
    connect(&fTimer, &QTimer::timeout, this, &ReleasablePage::FollowRecommendation);
    view->installEventFilter(this);
    Page();
}

QObject* ReleasablePage::Page() {
    if (fPage == nullptr) {
        fPage = fMake(fView);
        fView->setProperty(WebPlugin::kPageProperty, QVariant::fromValue<QObject*>(fPage));
        if (fPage != nullptr && fReleasedAt.isValid()) {
            fPage->setProperty("url", fReleasedAt);
        }
    }
    return fPage;
}

bool ReleasablePage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        Shown(event->type() == QEvent::Show);
    }
    return QObject::eventFilter(watched, event);
}

// Only a page that is not visible may be frozen.
void ReleasablePage::Shown(bool shown) {
    if (shown) {
        fTimer.stop();
        QObject* page = Page();
        if (page != nullptr) {
            page->setProperty("visible", true);
            page->setProperty("lifecycleState", kActive);
        }
        return;
    }
    if (fPage != nullptr) {
        fPage->setProperty("visible", false);
        fTimer.start(fPage->property("releaseAfterMs").toInt());
    }
}

// The recommendation moves on while the page stays hidden (frozen first, discarded later):
// it is followed at each turn.
void ReleasablePage::FollowRecommendation() {
    const int recommended = StateOf(*fPage, "recommendedState");
    if (recommended == kDiscarded) {
        Release();
    } else if (recommended == kFrozen && StateOf(*fPage, "lifecycleState") == kActive) {
        fPage->setProperty("lifecycleState", kFrozen);
    }
}

// The page's window container goes, and the page's window and page with it.
void ReleasablePage::Release() {
    fTimer.stop();
    fReleasedAt = fPage->property("url").toUrl();
    fView->setProperty(WebPlugin::kPageProperty, QVariant::fromValue<QObject*>(nullptr));
    for (QWidget* container : fView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        delete container;
    }
    fPage = nullptr;
}

} // namespace kalvo
