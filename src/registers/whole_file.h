#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kalvo {

// Writes `contents` to `path` whole or not at all: into a new file beside it, renamed over
// `path` only once every byte is written, so a full disk leaves neither a cut file nor an
// empty one, and an older file of that name stays as it was. Raises std::system_error with
// "cannot write <path>" and the reason.
void WriteFileWhole(const std::string& path, std::string_view contents);
// The same for contents too large to hold at once: `write` puts them into the stream.
void WriteFileWhole(const std::string& path, const std::function<void(std::ostream&)>& write);

// Raises std::system_error "cannot write into <folder>" with the reason unless a file can be
// made in `folder` and take a byte (a read-only mount, no permission, a full disk); leaves
// nothing behind.
void CheckFolderTakesFiles(const std::string& folder);

// The first of "STEM.EXT", "STEM (2).EXT", "STEM (3).EXT"... that no file in `folder` has:
// a report written there replaces none.
std::string UnusedFileName(const std::string& folder, const std::string& stem,
                           const std::string& extension);

} // namespace kalvo
