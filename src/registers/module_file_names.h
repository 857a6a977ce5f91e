#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kalvo {

// How a module's name becomes the name of its files (report, recording, JUnit file) in one
// folder, and which names may share a folder. Letters of any script are kept; what a file
// system or a copy to a USB stick would refuse or change is made '_': bytes that are not
// UTF-8, control characters, path separators and the characters FAT refuses, a leading dot
// (no hidden file, no "..") and a trailing dot or space. A long name is cut to kMaxBytes at a
// character's end, with a hash of the whole name, so that every file the name leads to
// ("NAME_20261210_140000.csv", "NAME.html.partPID") fits a file name's 255 bytes.
class ModuleFileNames {
public:
    static constexpr std::size_t kMaxBytes = 200;

    // The stem of the files of the module named `name`.
    static std::string Stem(std::string_view name);
    // `stem` as a file system that ignores case compares it (ASCII, Latin, Greek, Cyrillic).
    static std::string Folded(std::string_view stem);

    // Why a name may not have files in this folder.
    struct Clash {
        // The earlier module whose files they would be; empty for the job's own files.
        std::string Other;
    };
    // Takes `name`'s files for it, unless an earlier module's files or the job's own
    // ("summary", "summary-document") have that name, in any case.
    std::optional<Clash> Add(const std::string& name);
    // "modules A and B would write the same files", "a second module named A", or that the
    // job's summary has the name.
    static std::string ClashText(const std::string& name, const Clash& clash);

private:
    std::map<std::string, std::string> fTaken{{"summary", ""}, {"summary-document", ""}};
};

} // namespace kalvo
