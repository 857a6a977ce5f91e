#pragma once

#include <string>

namespace kalvo::poll {

// A listening TCP socket on one address of this machine (IPv4 or IPv6, a host name taken as
// its first address that binds), closed with the object unless handed on.
class ListenSocket {
public:
    // Binds and listens at once; a port in use or an address not on this machine throws,
    // with the reason. Port 0 takes any free one.
    ListenSocket(const std::string& host, int port);
    ~ListenSocket();
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    int Port() const { return fPort; }
    // Whether only this machine can connect.
    bool Loopback() const { return fLoopback; }
    // The socket, now the caller's to close.
    int Release();

private:
    int fFd = -1;
    int fPort = 0;
    bool fLoopback = false;
};

} // namespace kalvo::poll
