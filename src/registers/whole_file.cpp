/*
 * Writes files so that a reader never sees a partial one. Each WriteFileWhole fills a sibling
 * named PATH.partPID and renames it over PATH only after the write and the close succeed;
 * otherwise it removes the sibling. CheckFolderTakesFiles probes a folder with a one-byte
 * temporary file, and UnusedFileName numbers a name until no entry of that name exists.
 */
#include "registers/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace kalvo {

namespace {

[[noreturn]] void Fail(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), "cannot write " + path);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // A write cut short by a signal is retried, a short write loops on the rest, and 0 or any
        // other error gives up.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

void WriteFileWhole(const std::string& path, std::string_view contents) {
    // The process id keeps two programs that write the same report from sharing one part file.
    const std::string part = path + ".part" + std::to_string(::getpid());
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(errno, path);
    }
    const bool written = WriteAll(fd, contents);
    // errno is saved before close can change it. A failed close reports its own errno, and only
    // when both write and close succeed does a failed rename supply the reason.
    int error = errno;
    const bool closed = ::close(fd) == 0;
    error = closed ? error : errno;
    if (!written || !closed || std::rename(part.c_str(), path.c_str()) != 0) {
        error = written && closed ? errno : error;
        ::unlink(part.c_str());
        Fail(error, path);
    }
}

void WriteFileWhole(const std::string& path, const std::function<void(std::ostream&)>& write) {
    const std::string part = path + ".part" + std::to_string(::getpid());
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    errno = 0;
    if (file) {
        write(file);
        file.close();
    }
    // errno was cleared before writing, so a stream failure that set no errno is reported as EIO.
    const int error = errno != 0 ? errno : EIO;
    if (!file || std::rename(part.c_str(), path.c_str()) != 0) {
        const int failure = file ? errno : error;
        ::unlink(part.c_str());
        Fail(failure, path);
    }
}

void CheckFolderTakesFiles(const std::string& folder) {
    std::string path = (std::filesystem::path(folder) / ".kalvo-write-testXXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot write into " + folder);
    }
    const bool written = WriteAll(fd, "\n");
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    if (!written) {
        throw std::system_error(error, std::generic_category(), "cannot write into " + folder);
    }
}

std::string UnusedFileName(const std::string& folder, const std::string& stem,
                           const std::string& extension) {
    std::string name = stem + extension;
    for (int k = 2;; ++k) {
        std::error_code error;
        if (!std::filesystem::exists(
                std::filesystem::symlink_status(std::filesystem::path(folder) / name, error))) {
            return name;
        }
        name = stem + " (" + std::to_string(k) + ")" + extension;
    }
}

} // namespace kalvo
