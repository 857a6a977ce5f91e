#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kalvo::poll {

// Gives each HTTP connection a deadline for sending a whole request: a client that trickles
// its request or sends nothing is cut off when it passes, so that it holds neither a
// connection slot nor memory for longer. A connection being answered has no deadline (its
// reply's pace is the server's inactivity time-out's to judge); one that finished a request
// gets a new deadline for the next.
//
// Each connection's socket is duplicated while it is known here: shutting down the
// duplicate ends the connection, and the socket cannot be closed and its number reused
// elsewhere in the process in between.
class RequestDeadlines {
public:
    explicit RequestDeadlines(std::chrono::milliseconds limit);
    ~RequestDeadlines();
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    void Opened(const void* connection, int socket);
    void Answering(const void* connection);
    void Finished(const void* connection);
    void Closed(const void* connection);

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        int Socket = -1;
        Clock::time_point Deadline;
        // Whether a request is awaited: false while one is answered, or once cut off.
        bool Due = true;
    };

    void Watch();
    // Cuts off those past their deadline; the earliest deadline still to come.
    Clock::time_point CutOffLate(Clock::time_point now);

    const std::chrono::milliseconds fLimit;
    std::mutex fMutex;
    std::condition_variable fChanged;
    std::map<const void*, Connection> fConnections;
    bool fStopping = false;
    std::thread fWatcher;
};

} // namespace kalvo::poll
