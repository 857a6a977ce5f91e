#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace kalvo {

// Which modules read the same serial number: a module wired twice into a job or a fleet, or a
// target file that names one module under two addresses. An empty serial (not yet read)
// matches none.
class SerialRegistry {
public:
    // `module` read `serial` (again, or another than before): the other modules that hold it.
    std::vector<std::size_t> Add(std::size_t module, const std::string& serial);
    // For each of `serials`, the others' indices with the same one.
    static std::vector<std::vector<std::size_t>> Shared(const std::vector<std::string>& serials);
    // "a, b, c and 4 more": at most `shown` of the names.
    static std::string Listed(const std::vector<std::string>& names, std::size_t shown = 5);

private:
    std::map<std::string, std::vector<std::size_t>> fHolders;
    std::map<std::size_t, std::string> fSerialOf;
};

} // namespace kalvo
