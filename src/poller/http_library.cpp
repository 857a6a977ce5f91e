/*
 * Loads libmicrohttpd at run time with dlopen and fills HttpLibrary's function pointers by symbol
 * name, so the program takes only the types from the header and does not link against the library.
 * Get builds one instance on its first call; a library or symbol that cannot be found throws with
 * a message naming it.
 */
#include "poller/http_library.h"

#include <dlfcn.h>
#include <stdexcept>
#include <string>

namespace kalvo::poll {

namespace {

// The library's soname; Debian 12 ships it as libmicrohttpd12, Debian 13 as
// libmicrohttpd12t64.
constexpr const char* kSoname = "libmicrohttpd.so.12";

std::string LastError() {
    // dlerror returns null when no error is pending, hence the fallback text.
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

// Function is deduced from the member passed, so each address is cast to the exact pointer type
// the header declares for that symbol.
template <typename Function> void Find(void* library, const char* symbol, Function& function) {
    void* address = dlsym(library, symbol);
    if (address == nullptr) {
        throw std::runtime_error("the HTTP library lacks " + std::string(symbol) + ": " +
                                 LastError());
    }
    function = reinterpret_cast<Function>(address);
}

} // namespace

const HttpLibrary& HttpLibrary::Get() {
    // A function-local static is built once, and its construction is thread-safe in C++; if the
    // constructor throws, the next Get tries again.
    static const HttpLibrary library;
    return library;
}

// Never unloaded: its threads are gone when the last server stops, its code may not be.
HttpLibrary::HttpLibrary() {
    // RTLD_NOW resolves every symbol at load, so a broken library fails here rather than at the
    // first request; RTLD_LOCAL keeps its symbols out of later lookups.
    void* library = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        throw std::runtime_error("the metrics endpoint needs " + std::string(kSoname) +
                                 " (package libmicrohttpd12): " + LastError());
    }
    Find(library, "MHD_start_daemon", StartDaemon);
    Find(library, "MHD_stop_daemon", StopDaemon);
    Find(library, "MHD_create_response_from_buffer", CreateResponse);
    Find(library, "MHD_create_response_from_callback", CreateStreamedResponse);
    Find(library, "MHD_add_response_header", AddHeader);
    Find(library, "MHD_queue_response", QueueResponse);
    Find(library, "MHD_destroy_response", DestroyResponse);
    Find(library, "MHD_lookup_connection_value", LookupValue);
    Find(library, "MHD_get_connection_info", ConnectionInfo);
    Find(library, "MHD_suspend_connection", Suspend);
    Find(library, "MHD_resume_connection", Resume);
}

} // namespace kalvo::poll
