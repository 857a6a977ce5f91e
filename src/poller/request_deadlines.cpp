/*
 * Cuts off connections whose request runs past a limit: a watcher thread shuts down the socket of
 * any connection still Due when its deadline passes. Opened starts the clock, Answering stops it,
 * Finished restarts it for the next request, and Closed forgets the connection. A duplicate of
 * each socket is kept, so shutdown reaches the connection through a descriptor this class owns.
 */
#include "poller/request_deadlines.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kalvo::poll {

RequestDeadlines::RequestDeadlines(std::chrono::milliseconds limit)
    : fLimit(limit), fWatcher([this] { Watch(); }) {}

RequestDeadlines::~RequestDeadlines() {
    {
        std::lock_guard lock(fMutex);
        fStopping = true;
    }
    fChanged.notify_all();
    fWatcher.join();
    // The watcher has been joined, so the map is no longer read while the duplicates are closed.
    for (const auto& [connection, state] : fConnections) {
        close(state.Socket);
    }
}

void RequestDeadlines::Opened(const void* connection, int socket) {
    // The duplicate refers to the same socket; CLOEXEC keeps it out of child processes.
    const int duplicate = fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) {
        // Out of descriptors: the connection is refused rather than left without a deadline.
        shutdown(socket, SHUT_RDWR);
        return;
    }
    {
        std::lock_guard lock(fMutex);
        fConnections[connection] = {duplicate, Clock::now() + fLimit, true};
    }
    fChanged.notify_all();
}

void RequestDeadlines::Answering(const void* connection) {
    std::lock_guard lock(fMutex);
    if (const auto found = fConnections.find(connection); found != fConnections.end()) {
        found->second.Due = false;
    }
}

void RequestDeadlines::Finished(const void* connection) {
    std::lock_guard lock(fMutex);
    if (const auto found = fConnections.find(connection); found != fConnections.end()) {
        found->second.Due = true;
        found->second.Deadline = Clock::now() + fLimit;
    }
}

void RequestDeadlines::Closed(const void* connection) {
    std::lock_guard lock(fMutex);
    if (const auto found = fConnections.find(connection); found != fConnections.end()) {
        close(found->second.Socket);
        fConnections.erase(found);
    }
}

void RequestDeadlines::Watch() {
    std::unique_lock lock(fMutex);
    while (!fStopping) {
        // Sleeps until the earliest deadline, at most fLimit away, or until woken; each wake
        // rechecks every connection.
        fChanged.wait_until(lock, CutOffLate(Clock::now()));
    }
}

RequestDeadlines::Clock::time_point RequestDeadlines::CutOffLate(Clock::time_point now) {
    Clock::time_point next = now + fLimit;
    for (auto& [connection, state] : fConnections) {
        if (!state.Due) {
            continue;
        }
        // The socket is shut down once: Due is cleared, but the entry stays until Closed.
        if (state.Deadline <= now) {
            shutdown(state.Socket, SHUT_RDWR);
            state.Due = false;
        } else if (state.Deadline < next) {
            next = state.Deadline;
        }
    }
    return next;
}

} // namespace kalvo::poll
