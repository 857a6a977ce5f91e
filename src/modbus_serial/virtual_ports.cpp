/*
 * Locates, creates and lists the per-user folder of virtual serial ports. Both preparing and
 * listing go through the same ownership test, so ports are listed only from a folder that this
 * user alone can write.
 */
#include "modbus_serial/virtual_ports.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kalvo {

std::string VirtualPortFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        return std::string(runtime) + "/kalvo-serial";
    }
    // Without a runtime folder, the uid in the name keeps users apart under the shared /tmp.
    return "/tmp/kalvo-serial-" + std::to_string(getuid());
}

bool OwnedByUserAlone(const std::string& folder) {
    // lstat, not stat, is used so that a symbolic link in the folder's place fails the directory
    // test instead of being followed.
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void PrepareVirtualPortFolder() {
    const std::string folder = VirtualPortFolder();
    // An existing folder (EEXIST) is accepted here and judged by the ownership test next; mode
    // 0700 applies only when the folder is made.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot make the folder " + folder + ": " + std::strerror(errno));
    }
    if (!OwnedByUserAlone(folder)) {
        throw std::runtime_error("the folder " + folder +
                                 " is not this user's alone (another owner, a link, or "
                                 "writable by others): remove it, or set XDG_RUNTIME_DIR");
    }
}

std::vector<std::string> ListVirtualPorts() {
    std::vector<std::string> ports;
    if (!OwnedByUserAlone(VirtualPortFolder())) {
        return ports;
    }
    std::error_code error;
    // The error_code overloads mean a missing or unreadable folder ends the loop with nothing
    // listed, rather than throwing.
    for (const auto& entry : std::filesystem::directory_iterator(VirtualPortFolder(), error)) {
        std::error_code statusError;
        // The entry must itself be a link, and its target, once followed, must be a character
        // device; dangling links and links to anything else are left out.
        if (entry.is_symlink(statusError) &&
            std::filesystem::is_character_file(entry.path(), statusError)) {
            ports.push_back(entry.path().string());
        }
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

} // namespace kalvo
