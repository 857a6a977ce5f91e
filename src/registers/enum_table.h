#pragma once

#include <cstddef>

namespace kalvo {

// Whether a table that is indexed by an enumeration holds, at each index, the entry of that
// enumerator: tables of texts and facts read by `table[static_cast<std::size_t>(value)]`
// assert it when compiling.
template <typename Table, typename Entry, typename Enum>
constexpr bool InEnumOrder(const Table& table, Enum Entry::*field) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (static_cast<std::size_t>(table[i].*field) != i) {
            return false;
        }
    }
    return true;
}

} // namespace kalvo
