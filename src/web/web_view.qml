import QtWebEngine

// The module's pages. A page with an HTTP error status is shown, not failed.
WebEngineView {
    // How long a page nobody sees keeps its state before it is released (PageRelease).
    property int releaseAfterMs: 60000

    onLoadingChanged: function (info) {
        if (info.status === WebEngineView.LoadFailedStatus
                && info.errorDomain !== WebEngineView.HttpStatusCodeDomain) {
            loadFailures.failed(info.url.toString(), info.errorString)
        }
    }
}
