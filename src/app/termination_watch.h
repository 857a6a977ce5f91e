#pragma once

#include <QObject>

class QSocketNotifier;

namespace kalvo {

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the UI thread, so that the client ends as its
// window's close does (runs stopped, settings and temporary files handled) instead of dying
// where it stands. One at a time; the handlers are the default again once it is gone.
class TerminationWatch : public QObject {
    Q_OBJECT

public:
    explicit TerminationWatch(QObject* parent = nullptr);
    ~TerminationWatch() override;

signals:
    void terminated();

private:
    QSocketNotifier* fNotifier;
};

} // namespace kalvo
