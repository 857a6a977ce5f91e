#pragma once

#include <optional>
#include <string_view>

namespace kalvo {

// How the meter is connected. Until it is declared, a supply live on one phase only may be a
// single-phase site or two phases lost.
enum class Wiring { Undeclared, FourWire, ThreeWire, SinglePhase };

// Whether the site generates (exports). Until it is declared, a phase that exports may be a
// reversed current transformer or generation.
enum class Generation { Undeclared, None, Expected };

// The keys and labels of the installation settings: the configuration file, kalvo-poll's
// options and targets file, the settings dialog and the report use them.
class Installation {
public:
    // "undeclared", "3p4w", "3p3w", "1p".
    static std::string_view Key(Wiring wiring);
    static std::string_view Label(Wiring wiring);
    static std::optional<Wiring> ParseWiring(std::string_view key);
    // "undeclared", "none", "expected"; "no" and "yes" are read as "none" and "expected".
    static std::string_view Key(Generation generation);
    static std::string_view Label(Generation generation);
    static std::optional<Generation> ParseGeneration(std::string_view key);
};

} // namespace kalvo
