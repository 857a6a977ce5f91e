/*
 * Checks the folder where virtual serial ports are published. It is accepted when it is this
 * user's and not writable by group or others, and refused when it is writable by all, a link, or
 * another user's. XDG_RUNTIME_DIR points at a temporary folder during the test, and after a
 * refusal ListVirtualPorts must list nothing even with a link planted inside.
 */
#include "modbus_serial/virtual_ports.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kalvo {
namespace {

namespace fs = std::filesystem;

// The folder where the simulator publishes its port is this user's alone: made so, or refused
// when someone could have placed links in it; the client lists no port from such a folder.
TEST(VirtualPorts, TheFolderIsTheUsersAlone) {
    // The process id keeps runs going at the same time from sharing a folder.
    const fs::path runtime =
        fs::temp_directory_path() / ("kalvo-ports-" + std::to_string(getpid()));
    fs::create_directories(runtime);
    // The value is copied at once, since setenv may invalidate the pointer that getenv returned.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string before = saved != nullptr ? saved : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const fs::path folder = runtime / "kalvo-serial";
    const struct {
        const char* name;
        void (*make)(const fs::path&);
        bool taken;
    } cases[] = {
        {"none yet: made for this user alone", [](const fs::path&) {}, true},
        {"this user's, others may read",
         [](const fs::path& f) {
             fs::create_directory(f);
             chmod(f.c_str(), 0755);
         },
         true},
        {"writable by all",
         [](const fs::path& f) {
             fs::create_directory(f);
             chmod(f.c_str(), 0777);
         },
         false},
        {"a link to a folder",
         [](const fs::path& f) {
             fs::create_directory(f.string() + ".real");
             fs::create_directory_symlink(f.string() + ".real", f);
         },
         false},
        {"another user's",
         [](const fs::path& f) {
             fs::create_directory(f);
             // Only root can give the folder to another owner. Otherwise it stays this user's, so
             // the case expects it taken exactly when not running as root.
             if (getuid() == 0) {
                 [[maybe_unused]] const int given = chown(f.c_str(), 65534, 65534);
             }
         },
         getuid() != 0},
    };
    for (const auto& c : cases) {
        // This clears what the previous case left, including the link case's real folder.
        fs::remove_all(folder);
        fs::remove_all(folder.string() + ".real");
        c.make(folder);
        fs::create_directories(runtime / "elsewhere");
        if (c.taken) {
            EXPECT_NO_THROW(PrepareVirtualPortFolder()) << c.name;
            struct stat status {};
            ASSERT_EQ(lstat(folder.c_str(), &status), 0) << c.name;
            EXPECT_EQ(status.st_mode & 0022, 0U) << c.name;
            // Comparing the function pointers picks out the first case. Only a folder made by
            // PrepareVirtualPortFolder itself must be exactly 0700; an existing one need only lack
            // the 0022 write bits.
            if (c.make == cases[0].make) {
                EXPECT_EQ(status.st_mode & 0777, 0700U) << c.name;
            }
        } else {
            EXPECT_THROW(PrepareVirtualPortFolder(), std::runtime_error) << c.name;
            // In the link case the planted link lands, through the link, in the real folder.
            fs::create_symlink("/dev/null", folder / "planted");
            EXPECT_TRUE(ListVirtualPorts().empty()) << c.name;
        }
    }
    fs::remove_all(runtime);
    if (saved != nullptr) {
        setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

} // namespace
} // namespace kalvo
