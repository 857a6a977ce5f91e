/*
 * Resolves a host and port into candidate addresses, binds and listens on the first candidate that
 * succeeds, and records the port actually bound and whether that address is loopback. The
 * anonymous helpers do the per-address work, while the constructor walks getaddrinfo's list and
 * throws with either the resolver's reason or the last bind's. The descriptor is closed by the
 * destructor unless Release has handed it out first.
 */
#include "poller/listen_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kalvo::poll {

namespace {

// Connections the kernel may queue before they are accepted; the kernel may cap this lower.
constexpr int kBacklog = 256;

bool IsLoopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    // Either ::1, or an IPv4-mapped ::ffff:127.x.x.x address, whose IPv4 part starts at byte 12.
    return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

int PortOf(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET
                     ? reinterpret_cast<const sockaddr_in&>(address).sin_port
                     : reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

// A bound, listening socket for one resolved address, or -1 with errno set.
int Bind(const addrinfo& candidate) {
    const int fd = socket(candidate.ai_family, candidate.ai_socktype | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    // Lets the port be bound again while earlier connections on it linger in TIME_WAIT; the result
    // of setsockopt is not checked.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, candidate.ai_addr, candidate.ai_addrlen) == 0 && listen(fd, kBacklog) == 0) {
        return fd;
    }
    // close may change errno, so the bind or listen error is saved and restored for the caller's
    // message.
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

} // namespace

ListenSocket::ListenSocket(const std::string& host, int port) {
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int failure = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        failure != 0) {
        throw std::runtime_error("cannot listen on " + where + ": " + gai_strerror(failure));
    }
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> results(found, freeaddrinfo);
    // The loop stops at the first candidate that binds, and if every candidate fails, errno holds
    // the last one's error.
    for (const addrinfo* candidate = found; candidate != nullptr && fFd < 0;
         candidate = candidate->ai_next) {
        fFd = Bind(*candidate);
    }
    if (fFd < 0) {
        throw std::runtime_error("cannot listen on " + where + ": " + std::strerror(errno));
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // With port 0 the kernel picks the port, so the real one is read back from the socket.
    getsockname(fFd, reinterpret_cast<sockaddr*>(&bound), &length);
    fPort = PortOf(bound);
    fLoopback = IsLoopback(bound);
}

ListenSocket::~ListenSocket() {
    if (fFd >= 0) {
        close(fFd);
    }
}

int ListenSocket::Release() {
    const int fd = fFd;
    fFd = -1;
    return fd;
}

} // namespace kalvo::poll
