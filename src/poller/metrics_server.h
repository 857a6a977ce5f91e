#pragma once

#include "metrics/metrics_board.h"
#include "metrics/metrics_exposition.h"
#include "poller/listen_socket.h"
#include "poller/probe_runner.h"
#include "poller/request_deadlines.h"

#include <chrono>
#include <memory>
#include <string>

struct MHD_Daemon;
struct MHD_Connection;
struct MHD_Response;

namespace kalvo::poll {

class HttpLibrary;

// Serves the board over HTTP for Prometheus: GET /metrics (the text format, or OpenMetrics
// when the Accept header asks for it), GET /probe?target=HOST[:PORT][&address=N] to read one
// module now (Prometheus's multi-target pattern), GET /-/healthy for a supervisor, a small
// index page at /, 404 for any other path and 405 for any other method (whose body is never
// read).
//
// One event-driven thread answers every connection, so that clients that send slowly, or
// not at all, keep no one else waiting; connections are bounded in number, per client
// address, in memory and in the time a request may take to arrive.
class MetricsServer {
public:
    // Binds at once (IPv4 or IPv6); a port in use, an address not on this machine or a
    // missing HTTP library throws, with the reason.
    struct Probes {
        ProbeRunner::PlanFor PlanFor;
        // Each request's, unless Prometheus's scrape time-out asks for less.
        std::chrono::milliseconds ReplyTimeout;
    };

    MetricsServer(const std::string& address, int port, const MetricsBoard& board, Probes probes);
    // Ends every connection at once, whatever its client is doing.
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    int Port() const { return fPort; }
    // Whether only this machine can reach it.
    bool Loopback() const { return fLoopback; }

    // The HTTP thread's handler of a request whose line and headers have arrived.
    int Answer(MHD_Connection* connection, const std::string& path, const std::string& method,
               void** request);
    // The HTTP thread's word that a request is done, answered or not.
    void Completed(MHD_Connection* connection, void** request);

private:
    struct PendingProbe;

    int AnswerProbe(MHD_Connection* connection, void** request);
    std::chrono::milliseconds ProbeReplyTimeout(MHD_Connection* connection) const;
    int ReplyStreamed(MHD_Connection* connection, MetricsExposition::Format format) const;
    int Reply(MHD_Connection* connection, unsigned status, const std::string& body,
              const char* contentType, const char* allow = nullptr) const;
    // Sends the response and gives it up.
    int Queue(MHD_Connection* connection, unsigned status, MHD_Response* response,
              const char* contentType, const char* allow = nullptr) const;

    const HttpLibrary& fHttp;
    const MetricsBoard& fBoard;
    RequestDeadlines fDeadlines;
    const std::chrono::milliseconds fProbeReplyTimeout;
    std::unique_ptr<ProbeRunner> fProbes;
    int fPort = 0;
    bool fLoopback = false;
    MHD_Daemon* fDaemon = nullptr;
};

} // namespace kalvo::poll
