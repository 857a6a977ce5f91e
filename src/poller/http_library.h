#pragma once

#include <microhttpd.h>

namespace kalvo::poll {

// Debian's libmicrohttpd, loaded when an endpoint is asked for and not before: a run without
// one starts without the library and the TLS code it brings. The header gives the types; the
// functions are looked up in the shared library once, the first time it is needed.
class HttpLibrary {
public:
    // The loaded library; throws, naming the package, when it is not installed.
    static const HttpLibrary& Get();

    decltype(&MHD_start_daemon) StartDaemon = nullptr;
    decltype(&MHD_stop_daemon) StopDaemon = nullptr;
    decltype(&MHD_create_response_from_buffer) CreateResponse = nullptr;
    decltype(&MHD_create_response_from_callback) CreateStreamedResponse = nullptr;
    decltype(&MHD_add_response_header) AddHeader = nullptr;
    decltype(&MHD_queue_response) QueueResponse = nullptr;
    decltype(&MHD_destroy_response) DestroyResponse = nullptr;
    decltype(&MHD_lookup_connection_value) LookupValue = nullptr;
    decltype(&MHD_get_connection_info) ConnectionInfo = nullptr;
    decltype(&MHD_suspend_connection) Suspend = nullptr;
    decltype(&MHD_resume_connection) Resume = nullptr;

private:
    HttpLibrary();
};

} // namespace kalvo::poll
