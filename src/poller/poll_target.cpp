/*
 * Turns the ways a module is named (a TCP address, a serial device with addresses, a line of a
 * targets file, a probe's query) into PollTarget values, each carrying Given, the place it came
 * from, so a usage error can point there. ReadFile reads a file line by line: TakeInstallation
 * takes the wiring= and generation= words off, ParseModules reads the tcp or rtu form, and
 * ParseLine copies the installation onto every module of that line. CheckLines and CheckUnique
 * then look across the whole list. Every error is a std::invalid_argument.
 */
#include "poller/poll_target.h"

#include "modbus_serial/serial_port.h"
#include "registers/module_file_names.h"
#include "registers/utf8_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kalvo::poll {

namespace {

// What `parse` gives, or a usage error naming where the text was given.
template <typename Parse> auto Parsed(const std::string& what, Parse parse) {
    try {
        return parse();
    } catch (const std::invalid_argument& error) {
        throw std::invalid_argument(what + ": " + error.what());
    }
}

// Splits at every comma and keeps empty items: "1,,3" gives "1", "", "3", and "" gives one empty
// item. Nothing is trimmed.
std::vector<std::string> CommaSeparated(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t comma = text.find(','); comma != std::string::npos;
         comma = text.find(',', start)) {
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    items.push_back(text.substr(start));
    return items;
}

// The installation settings at the end of a line, taken off it.
struct Declared {
    std::optional<Wiring> SiteWiring;
    std::optional<Generation> SiteGeneration;
};

// These words are taken wherever they stand in the line; a later one of the same key replaces an
// earlier. The kept words are rejoined with single spaces. "wiring=1p" leaves "1p" after its 7
// characters.
Declared TakeInstallation(std::string& line, const std::string& at) {
    Declared declared;
    std::istringstream words(line);
    std::string kept;
    for (std::string word; words >> word;) {
        if (word.starts_with("wiring=")) {
            declared.SiteWiring = PollTarget::ParseWiring(word.substr(7), at + " wiring");
        } else if (word.starts_with("generation=")) {
            declared.SiteGeneration =
                PollTarget::ParseGeneration(word.substr(11), at + " generation");
        } else {
            kept += (kept.empty() ? "" : " ") + word;
        }
    }
    line = kept;
    return declared;
}

std::vector<PollTarget> ParseModules(const std::string& line, const std::string& at) {
    std::istringstream words(line);
    std::string kind;
    std::string where;
    words >> kind >> where;
    std::string rest;
    if (kind == "tcp" && !where.empty()) {
        std::string name;
        words >> name;
        if (!(words >> rest)) {
            PollTarget target = PollTarget::Tcp(where, at);
            target.Name = name;
            target.Given = at;
            return {target};
        }
    }
    std::string baud;
    std::string addresses;
    std::string names;
    // The rtu form needs device, baud and addresses, with names optional; a fifth word is refused.
    if (kind == "rtu" && (words >> baud >> addresses) && !(words >> names >> rest)) {
        std::vector<PollTarget> targets =
            PollTarget::Rtu(where, PollTarget::ParseBaud(baud, at), addresses, at);
        if (!names.empty()) {
            const std::vector<std::string> each = CommaSeparated(names);
            // Names are matched to addresses by position: "3,4" with "a,b" names 3 a and 4 b,
            // while "3,4" with "a" is refused.
            if (each.size() != targets.size()) {
                throw std::invalid_argument(at + ": a name for each address, or none; not '" +
                                            names + "'");
            }
            for (std::size_t i = 0; i < each.size(); ++i) {
                targets[i].Name = each[i];
            }
        }
        for (PollTarget& target : targets) {
            target.Given = at;
        }
        return targets;
    }
    throw std::invalid_argument(
        at +
        ": say tcp HOST[:PORT] [NAME] or rtu DEVICE BAUD ADDRESS[,ADDRESS...] "
        "[NAME[,NAME...]], not '" +
        line + "'");
}

// The line is taken by value because TakeInstallation rewrites it.
std::vector<PollTarget> ParseLine(std::string line, const std::string& at) {
    const Declared declared = TakeInstallation(line, at);
    std::vector<PollTarget> targets = ParseModules(line, at);
    for (PollTarget& target : targets) {
        target.SiteWiring = declared.SiteWiring;
        target.SiteGeneration = declared.SiteGeneration;
    }
    return targets;
}

} // namespace

Wiring PollTarget::ParseWiring(const std::string& text, const std::string& what) {
    // A nullopt from Installation means the text is none of the accepted words.
    if (const std::optional<Wiring> wiring = Installation::ParseWiring(text)) {
        return *wiring;
    }
    throw std::invalid_argument(what + " takes 3p4w, 3p3w, 1p or undeclared, not '" + text + "'");
}

Generation PollTarget::ParseGeneration(const std::string& text, const std::string& what) {
    if (const std::optional<Generation> generation = Installation::ParseGeneration(text)) {
        return *generation;
    }
    throw std::invalid_argument(what + " takes none, expected or undeclared, not '" + text + "'");
}

std::string PollTarget::FileName() const {
    // With no name, the stem comes from where the module is.
    return ModuleFileNames::Stem(Name.empty() ? Where() : Name);
}

std::string PollTarget::Line() const {
    std::error_code ignored;
    const std::filesystem::path path = SerialPort::DevicePath(Device);
    // Resolves symbolic links where the path exists, so a by-id link and the device it points to
    // give one line; on an error the result is empty and the device path is used as given.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ignored);
    return canonical.empty() ? path.string() : canonical.string();
}

PollTarget PollTarget::Tcp(const std::string& text, const std::string& what) {
    PollTarget parsed;
    // Only the ModuleConnection part is assigned, so Name and the other PollTarget fields keep
    // their defaults.
    static_cast<ModuleConnection&>(parsed) =
        Parsed(what, [&] { return ModuleConnection::Tcp(text); });
    parsed.Given = what;
    return parsed;
}

PollTarget PollTarget::Probed(const std::string& where, const char* unit) {
    PollTarget target = Tcp(where, "target");
    if (unit != nullptr) {
        // Without a unit the target keeps the address the TCP parse gave it.
        target.Address = Parsed("address", [&] { return ModuleConnection::ParseUnit(unit); });
    }
    return target;
}

std::vector<PollTarget> PollTarget::Rtu(const std::string& device, std::int32_t baud,
                                        const std::string& addresses, const std::string& what) {
    std::vector<PollTarget> targets;
    // One module per address, all on the same device and speed; each item, an empty one included,
    // goes to ParseAddress.
    for (const std::string& text : CommaSeparated(addresses)) {
        PollTarget target;
        target.Device = device;
        target.Baud = baud;
        target.Address = Parsed(what, [&] { return ModuleConnection::ParseAddress(text); });
        target.Given = what;
        targets.push_back(std::move(target));
    }
    return targets;
}

std::int32_t PollTarget::ParseBaud(const std::string& text, const std::string& what) {
    return Parsed(what, [&] { return ModuleConnection::ParseBaud(text); });
}

// Only a regular file is read: a FIFO or a device would be waited on or read for ever.
std::vector<PollTarget> PollTarget::ReadFile(const std::string& path) {
    std::error_code error;
    // The error code keeps a missing path from throwing here; it then fails at the open below,
    // whose message comes from errno.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) {
        throw std::invalid_argument("the targets file " + path + " is a folder");
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw std::invalid_argument("the targets file " + path + " is not a regular file");
    }
    std::ifstream file(path);
    if (!file) {
        throw std::invalid_argument("cannot read the targets file " + path + ": " +
                                    std::strerror(errno));
    }
    std::vector<PollTarget> targets;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string at = path + " line " + std::to_string(number);
        // A UTF-8 byte order mark is taken off the first line only.
        if (number == 1 && line.starts_with("\xEF\xBB\xBF")) {
            line.erase(0, 3);
        }
        if (const std::size_t bad = Utf8ErrorAt(line); bad != std::string::npos) {
            // Utf8ErrorAt gives the 0-based offset of the first bad byte, shown 1-based.
            throw std::invalid_argument(at + " is not UTF-8 text (byte " + std::to_string(bad + 1) +
                                        "); save the file as UTF-8");
        }
        // Lines of only spaces, tabs or a CR, and lines whose first other character is #, are
        // skipped.
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        const std::vector<PollTarget> parsed = ParseLine(line, at);
        targets.insert(targets.end(), parsed.begin(), parsed.end());
    }
    return targets;
}

void PollTarget::CheckLines(const std::vector<PollTarget>& targets) {
    std::map<std::string, std::int32_t> speeds;
    // TCP targets are ignored. Ports are keyed by Line(), so two names of one port are compared,
    // and the first speed seen is the one later entries are held to.
    for (const PollTarget& target : targets) {
        if (!target.Serial()) {
            continue;
        }
        if (const auto [known, added] = speeds.emplace(target.Line(), target.Baud);
            !added && known->second != target.Baud) {
            throw std::invalid_argument(target.Device + " is given at two speeds, " +
                                        std::to_string(known->second) + " and " +
                                        std::to_string(target.Baud) + " baud");
        }
    }
}

// One module, one set of files: a second file of the same name would take rows of two
// modules, or one module's report would replace another's.
void PollTarget::CheckUnique(const std::vector<PollTarget>& targets) {
    std::map<std::string, const PollTarget*> modules;
    std::map<std::string, const PollTarget*> names;
    ModuleFileNames files;
    const auto once = [](std::map<std::string, const PollTarget*>& seen, const std::string& key,
                         const PollTarget& target, const std::string& what) {
        if (const auto [known, added] = seen.emplace(key, &target); !added) {
            throw std::invalid_argument(what + " (" + known->second->Given + " and " +
                                        target.Given + ")");
        }
    };
    // For each target in list order, three keys must be new: the module itself (port@address on a
    // serial line, e.g. "/dev/ttyUSB0@3", else where it is), its name, and its file stem. Each
    // error names both places it was given.
    for (const PollTarget& target : targets) {
        once(modules,
             target.Serial() ? target.Line() + '@' + std::to_string(target.Address)
                             : target.Where(),
             target, target.Where() + " is given twice");
        const std::string name = target.Name.empty() ? target.Where() : target.Name;
        once(names, name, target, "two modules are named " + name);
        if (const std::optional<ModuleFileNames::Clash> clash = files.Add(name)) {
            // When the clash names an earlier module, that module's Given is added to the message.
            const std::string other =
                clash->Other.empty() ? "" : names.at(clash->Other)->Given + " and ";
            throw std::invalid_argument(ModuleFileNames::ClashText(name, *clash) + " (" + other +
                                        target.Given + ")");
        }
    }
}

} // namespace kalvo::poll
