#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>

class QWidget;

namespace kalvo {

// The page inside a view of the window's web tab. While the tab is hidden the page takes the
// state the engine recommends for it, once it has been hidden for the page's
// `releaseAfterMs`: frozen, and once the engine recommends discarding it, the page is
// released whole, its renderer ended and its memory given back. The page is made again, at
// the address it showed, when the tab is shown or the page is asked for.
//
// The page is released rather than discarded: Qt 6.4's engine dies when a page of a Qt Quick
// view is discarded.
class ReleasablePage : public QObject {
    Q_OBJECT
public:
    // Makes a page in `view`, the widget that shows it (a window container in its layout)
    // and the page's object (the view's `WebPlugin::kPageProperty`).
    using MakePage = std::function<QObject*(QWidget* view)>;

    ReleasablePage(QWidget* view, MakePage make);

    // The page, made again first if it was released; null when it cannot be made.
    QObject* Page();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Shown(bool shown);
    void FollowRecommendation();
    void Release();

    QWidget* fView;
    MakePage fMake;
    QPointer<QObject> fPage;
    QUrl fReleasedAt;
    QTimer fTimer;
};

} // namespace kalvo
