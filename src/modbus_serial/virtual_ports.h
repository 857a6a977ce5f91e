#pragma once

#include <string>
#include <vector>

namespace kalvo {

// The per-user folder where virtual serial ports are published as symbolic links to
// pseudo-terminals: $XDG_RUNTIME_DIR/kalvo-serial, or /tmp/kalvo-serial-<uid> without it.
std::string VirtualPortFolder();
// Makes that folder for this user alone (mode 0700), or checks the one there: a folder, not a
// link, owned by this user and writable by no one else. Raises std::runtime_error naming the
// folder and what is wrong: links in a folder another user controls could lead anywhere.
void PrepareVirtualPortFolder();
// Whether `folder` is a folder of this user's that no one else can write.
bool OwnedByUserAlone(const std::string& folder);
// The published ports whose links still lead to a character device, sorted by name, as
// absolute paths that a connection opens as they are; none from a folder not the user's
// alone.
std::vector<std::string> ListVirtualPorts();

} // namespace kalvo
