#include "poller/metrics_server.h"

#include "metrics/exposition_stream.h"
#include "metrics/metrics_exposition.h"
#include "poller/http_library.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace kalvo::poll {

namespace {

constexpr const char* kIndex =
    "<!DOCTYPE html><html><head><title>kalvo-poll</title></head><body>"
    "<h1>kalvo-poll</h1><p><a href=\"/metrics\">Metrics</a></p></body></html>\n";

// A request arrives whole within this, from its connection's start or its previous reply.
constexpr std::chrono::seconds kRequestDeadline{5};
// A connection on which nothing moves for this long is closed, a reply's reader included.
constexpr unsigned kInactivitySeconds = 10;
// Far above a Prometheus or two, far below the descriptors the process may open; one client
// address may take half.
constexpr unsigned kConnectionLimit = 1000;
constexpr unsigned kConnectionsPerAddress = kConnectionLimit / 2;
// A request's line and headers (a scrape's are a few hundred bytes); more is refused.
constexpr std::size_t kRequestMemory = 16 * 1024;
// Probes under way at once; more are refused (503) rather than queued past their time-out.
constexpr std::size_t kProbeLimit = 64;
// What a probe leaves of Prometheus's scrape time-out for the reply to reach it.
constexpr std::chrono::milliseconds kProbeMargin{500};
constexpr std::chrono::milliseconds kShortestProbeReply{100};

constexpr const char* kPlainText = "text/plain; charset=utf-8";

// What an exposition is made and sent by at a time.
constexpr std::size_t kStretch = 16 * 1024;

MHD_Result Answer(void* server, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char*, std::size_t*, void** request) {
    return static_cast<MHD_Result>(
        static_cast<MetricsServer*>(server)->Answer(connection, url, method, request));
}

void Notify(void* deadlines, MHD_Connection* connection, void**,
            MHD_ConnectionNotificationCode code) {
    auto& watched = *static_cast<RequestDeadlines*>(deadlines);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info =
            HttpLibrary::Get().ConnectionInfo(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        watched.Opened(connection, info->connect_fd);
    } else {
        watched.Closed(connection);
    }
}

ssize_t ReadStream(void* stream, std::uint64_t, char* into, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t count = static_cast<ExpositionStream*>(stream)->Read(into, size);
    return count > 0 ? static_cast<ssize_t>(count) : MHD_CONTENT_READER_END_OF_STREAM;
}

void EndStream(void* stream) {
    delete static_cast<ExpositionStream*>(stream);
}

void Completed(void* server, MHD_Connection* connection, void** request,
               MHD_RequestTerminationCode) {
    static_cast<MetricsServer*>(server)->Completed(connection, request);
}

} // namespace

// A probe's reply, written by its thread and taken by the HTTP thread once resumed.
struct MetricsServer::PendingProbe {
    std::mutex Mutex;
    unsigned Status = MHD_HTTP_OK;
    std::string Body;
    std::string ContentType;
};

MetricsServer::MetricsServer(const std::string& address, int port, const MetricsBoard& board,
                             Probes probes)
    : fHttp(HttpLibrary::Get()), fBoard(board), fDeadlines(kRequestDeadline),
      fProbeReplyTimeout(probes.ReplyTimeout),
      fProbes(std::make_unique<ProbeRunner>(std::move(probes.PlanFor), kProbeLimit)) {
    ListenSocket listening(address, port);
    fPort = listening.Port();
    fLoopback = listening.Loopback();
    fDaemon = fHttp.StartDaemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
        &kalvo::poll::Answer, this, MHD_OPTION_LISTEN_SOCKET,
        static_cast<MHD_socket>(listening.Release()), MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT,
        kInactivitySeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestMemory,
        MHD_OPTION_NOTIFY_CONNECTION, &Notify, &fDeadlines, MHD_OPTION_NOTIFY_COMPLETED,
        &kalvo::poll::Completed, this, MHD_OPTION_END);
    if (fDaemon == nullptr) {
        throw std::runtime_error("cannot serve on " + address + ":" + std::to_string(fPort));
    }
}

// The probes under way are aborted first: each hands its connection back, answered, and a
// probe asked for meanwhile is refused.
MetricsServer::~MetricsServer() {
    fProbes->Close();
    fHttp.StopDaemon(fDaemon);
}

int MetricsServer::Answer(MHD_Connection* connection, const std::string& path,
                          const std::string& method, void** request) {
    fDeadlines.Answering(connection);
    if (method != "GET" && method != "HEAD") {
        return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD are answered.\n",
                     kPlainText, "GET, HEAD");
    }
    if (path == "/probe") {
        return AnswerProbe(connection, request);
    }
    if (path == "/metrics") {
        const char* accept = fHttp.LookupValue(connection, MHD_HEADER_KIND, "Accept");
        const auto format = MetricsExposition::Negotiate(accept != nullptr ? accept : "");
        return ReplyStreamed(connection, format);
    }
    if (path == "/-/healthy") {
        return Reply(connection, MHD_HTTP_OK, "kalvo-poll is healthy.\n", kPlainText);
    }
    if (path == "/") {
        return Reply(connection, MHD_HTTP_OK, kIndex, "text/html; charset=utf-8");
    }
    return Reply(connection, MHD_HTTP_NOT_FOUND, "Not found.\n", kPlainText);
}

// Asked first, the connection is suspended while the probe reads on a thread of its own;
// asked again once the probe has resumed it, the reply goes out. A probe that cannot start
// resumes it at once, refused.
int MetricsServer::AnswerProbe(MHD_Connection* connection, void** request) {
    if (auto* pending = static_cast<PendingProbe*>(*request); pending != nullptr) {
        std::lock_guard lock(pending->Mutex);
        return Reply(connection, pending->Status, pending->Body, pending->ContentType.c_str());
    }
    const char* where = fHttp.LookupValue(connection, MHD_GET_ARGUMENT_KIND, "target");
    const char* unit = fHttp.LookupValue(connection, MHD_GET_ARGUMENT_KIND, "address");
    PollTarget target;
    try {
        if (where == nullptr) {
            throw std::invalid_argument("say which module: /probe?target=HOST[:PORT][&address=N]");
        }
        target = PollTarget::Probed(where, unit);
    } catch (const std::invalid_argument& error) {
        return Reply(connection, MHD_HTTP_BAD_REQUEST, std::string(error.what()) + "\n",
                     kPlainText);
    }
    const char* accept = fHttp.LookupValue(connection, MHD_HEADER_KIND, "Accept");
    const auto format = MetricsExposition::Negotiate(accept != nullptr ? accept : "");
    auto* pending = new PendingProbe;
    pending->ContentType = MetricsExposition::ContentType(format);
    *request = pending;
    fHttp.Suspend(connection);
    const bool started = fProbes->TryStart(target, ProbeReplyTimeout(connection), format,
                                           [this, connection, pending](std::string metrics) {
                                               {
                                                   std::lock_guard lock(pending->Mutex);
                                                   pending->Body = std::move(metrics);
                                               }
                                               fHttp.Resume(connection);
                                           });
    if (!started) {
        {
            std::lock_guard lock(pending->Mutex);
            pending->Status = MHD_HTTP_SERVICE_UNAVAILABLE;
            pending->Body = "Too many probes at once.\n";
            pending->ContentType = kPlainText;
        }
        fHttp.Resume(connection);
    }
    return MHD_YES;
}

// A probe is a connection and two requests: each may take a third of what Prometheus waits,
// less a margin for the reply, and no more than the reply time-out given.
std::chrono::milliseconds MetricsServer::ProbeReplyTimeout(MHD_Connection* connection) const {
    const char* header =
        fHttp.LookupValue(connection, MHD_HEADER_KIND, "X-Prometheus-Scrape-Timeout-Seconds");
    double seconds = 0;
    if (header == nullptr || std::sscanf(header, "%lf", &seconds) != 1 || !(seconds > 0)) {
        return fProbeReplyTimeout;
    }
    const auto budget = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(std::min(seconds, 3600.0)) - kProbeMargin);
    return std::clamp(budget / 3, kShortestProbeReply, fProbeReplyTimeout);
}

void MetricsServer::Completed(MHD_Connection* connection, void** request) {
    delete static_cast<PendingProbe*>(*request);
    *request = nullptr;
    fDeadlines.Finished(connection);
}

// The exposition is made as the client takes it, from the modules as they stood when it was
// asked for: a scrape costs their snapshots and a stretch of text, and a slow reader holds up
// no one (the thread makes a stretch at a time, between other connections').
int MetricsServer::ReplyStreamed(MHD_Connection* connection,
                                 MetricsExposition::Format format) const {
    auto* stream = new ExpositionStream(fBoard.Snapshots(), format);
    MHD_Response* response =
        fHttp.CreateStreamedResponse(MHD_SIZE_UNKNOWN, kStretch, &ReadStream, stream, &EndStream);
    if (response == nullptr) {
        delete stream;
        return MHD_NO;
    }
    return Queue(connection, MHD_HTTP_OK, response,
                 std::string(MetricsExposition::ContentType(format)).c_str());
}

int MetricsServer::Reply(MHD_Connection* connection, unsigned status, const std::string& body,
                         const char* contentType, const char* allow) const {
    MHD_Response* response =
        fHttp.CreateResponse(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    return Queue(connection, status, response, contentType, allow);
}

int MetricsServer::Queue(MHD_Connection* connection, unsigned status, MHD_Response* response,
                         const char* contentType, const char* allow) const {
    fHttp.AddHeader(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    if (allow != nullptr) {
        fHttp.AddHeader(response, MHD_HTTP_HEADER_ALLOW, allow);
    }
    const MHD_Result queued = fHttp.QueueResponse(connection, status, response);
    fHttp.DestroyResponse(response);
    return queued;
}

} // namespace kalvo::poll
