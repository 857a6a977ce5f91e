/*
 * Maps the two installation settings, wiring and generation, to the keys written in files and the
 * labels people read, and parses keys back into them. Each setting has a constexpr table whose row
 * position equals the enumerator's value, so lookup by value is a direct index. Parsing searches
 * the keys in order. Generation also accepts "no" and "yes" before its table is searched.
 */
#include "checks/installation.h"

#include "registers/enum_table.h"

#include <array>
#include <utility>

namespace kalvo {

namespace {

// One row of a table: the value, the key that settings are written and parsed with, and the label
// shown to a person.
template <typename Kind> struct Named {
    Kind Value;
    std::string_view Key;
    std::string_view Label;
};

constexpr std::array<Named<Wiring>, 4> kWirings = {{
    {Wiring::Undeclared, "undeclared", "Not declared"},
    {Wiring::FourWire, "3p4w", "Three-phase, four-wire"},
    {Wiring::ThreeWire, "3p3w", "Three-phase, three-wire (L2 the reference)"},
    {Wiring::SinglePhase, "1p", "Single-phase (on L1)"},
}};

constexpr std::array<Named<Generation>, 3> kGenerations = {{
    {Generation::Undeclared, "undeclared", "Not declared"},
    {Generation::None, "none", "None: the site only consumes"},
    {Generation::Expected, "expected", "Expected: the site may export"},
}};

// Of indexes a table by the enumerator's integer value, so the rows must stand in the enumerators'
// order; these assertions hold that order.
static_assert(InEnumOrder(kWirings, &Named<Wiring>::Value), "one entry per wiring, in order");
static_assert(InEnumOrder(kGenerations, &Named<Generation>::Value),
              "one entry per generation, in order");

template <typename Kind, std::size_t N>
const Named<Kind>& Of(const std::array<Named<Kind>, N>& table, Kind value) {
    // Direct index: Wiring::ThreeWire, value 2, reads row 2 and gives "3p3w".
    return table[static_cast<std::size_t>(value)];
}

template <typename Kind, std::size_t N>
std::optional<Kind> Parse(const std::array<Named<Kind>, N>& table, std::string_view key) {
    // Linear search with exact comparison: a key that differs in case or has spaces around it
    // gives none.
    for (const Named<Kind>& named : table) {
        if (named.Key == key) {
            return named.Value;
        }
    }
    return std::nullopt;
}

} // namespace

std::string_view Installation::Key(Wiring wiring) {
    return Of(kWirings, wiring).Key;
}

std::string_view Installation::Label(Wiring wiring) {
    return Of(kWirings, wiring).Label;
}

std::optional<Wiring> Installation::ParseWiring(std::string_view key) {
    return Parse(kWirings, key);
}

std::string_view Installation::Key(Generation generation) {
    return Of(kGenerations, generation).Key;
}

std::string_view Installation::Label(Generation generation) {
    return Of(kGenerations, generation).Label;
}

// "no" and "yes" as a person writes them in a job file.
std::optional<Generation> Installation::ParseGeneration(std::string_view key) {
    // Checked before the table, so "no" reads as None and "yes" as Expected; "none", "expected"
    // and "undeclared" fall through to the table.
    if (key == "no" || key == "yes") {
        return key == "no" ? Generation::None : Generation::Expected;
    }
    return Parse(kGenerations, key);
}

} // namespace kalvo
