/*
 * Turns SIGTERM, SIGINT and SIGHUP into the terminated signal. The handler writes a byte to one
 * end of a socket pair, and a notifier on the other end drains it and emits in the object's
 * thread. The ends are global because a handler reaches no object.
 */
#include "app/termination_watch.h"

#include <QSocketNotifier>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kalvo {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The handler's end and the notifier's: a signal handler may only write to a descriptor.
int gEnds[2] = {-1, -1};

void Handle(int) {
    const char byte = 1;
    // The ends are non-blocking, so a full buffer drops the byte rather than stalling the handler;
    // the result is ignored.
    [[maybe_unused]] const ssize_t written = ::write(gEnds[0], &byte, 1);
}

} // namespace

TerminationWatch::TerminationWatch(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gEnds) != 0) {
        throw std::runtime_error("cannot watch for termination signals");
    }
    fNotifier = new QSocketNotifier(gEnds[1], QSocketNotifier::Read, this);
    connect(fNotifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(gEnds[1], bytes, sizeof bytes) > 0) {
        }
        emit terminated();
    });
    struct sigaction action {};
    action.sa_handler = Handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) {
        sigaction(signal, &action, nullptr);
    }
}

TerminationWatch::~TerminationWatch() {
    // The default handlers return before the ends are closed, so no later signal writes to a
    // closed descriptor.
    for (const int signal : kSignals) {
        std::signal(signal, SIG_DFL);
    }
    delete fNotifier;
    ::close(gEnds[0]);
    ::close(gEnds[1]);
    gEnds[0] = gEnds[1] = -1;
}

} // namespace kalvo
