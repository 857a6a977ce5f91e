/*
 * Keeps, for each serial number, the modules that read it, and for each module its current serial,
 * so that a repeated Add can move a module between serials. Shared builds a throwaway registry to
 * answer the question for a whole list at once.
 */
#include "registers/serial_registry.h"

#include <algorithm>

namespace kalvo {

std::vector<std::size_t> SerialRegistry::Add(std::size_t module, const std::string& serial) {
    // The same serial as before gives nothing new to report. With another serial, the module first
    // leaves the old serial's holders, so it is never listed under two.
    if (const auto before = fSerialOf.find(module); before != fSerialOf.end()) {
        if (before->second == serial) {
            return {};
        }
        std::erase(fHolders[before->second], module);
    }
    fSerialOf[module] = serial;
    if (serial.empty()) {
        return {};
    }
    std::vector<std::size_t>& holders = fHolders[serial];
    // Copied before the module joins, so the result names only the others.
    std::vector<std::size_t> others = holders;
    holders.push_back(module);
    return others;
}

std::vector<std::vector<std::size_t>>
SerialRegistry::Shared(const std::vector<std::string>& serials) {
    SerialRegistry registry;
    for (std::size_t m = 0; m < serials.size(); ++m) {
        registry.Add(m, serials[m]);
    }
    std::vector<std::vector<std::size_t>> shared(serials.size());
    for (std::size_t m = 0; m < serials.size(); ++m) {
        if (!serials[m].empty()) {
            shared[m] = registry.fHolders[serials[m]];
            std::erase(shared[m], m);
        }
    }
    return shared;
}

std::string SerialRegistry::Listed(const std::vector<std::string>& names, std::size_t shown) {
    std::string text;
    for (std::size_t k = 0; k < std::min(shown, names.size()); ++k) {
        text += (text.empty() ? "" : ", ") + names[k];
    }
    if (names.size() > shown) {
        text += " and " + std::to_string(names.size() - shown) + " more";
    }
    return text;
}

} // namespace kalvo
