#pragma once

#include "checks/acceptance.h"
#include "checks/check_result.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// The words of a check result, the same for every presenter: tables, files, the window.
class CheckWording {
public:
    static constexpr std::size_t kCells = 7;
    // Check, verdict, measured, expected, deviation, tolerance, finding.
    static std::array<std::string, kCells> Cells(const CheckResult& result);
    static const std::array<std::string_view, kCells>& Headers();

    // "230.1 / 229.8 / 231.0 V", "P 6.800 kW, Q 1.200 kvar".
    static std::string Amounts(const std::vector<Amount>& amounts);
    // The expected numbers with the check's rule beside them.
    static std::string Expected(const CheckResult& result);
    // Every finding, "; " between them.
    static std::string Findings(const CheckResult& result);
    // The readings a run's verdict came from: "14:02:11–14:02:14 (6 readings), 15:00:01 (1
    // reading)"; empty when every reading gave it.
    static std::string FailedIn(const CheckResult& result);
    // "V", "kWh", "°"; empty for a plain number.
    static std::string_view Symbol(Unit unit);
    // Why the overall verdict is what it is: "2 checks failed: Phase sequence, Clock",
    // "no check failed; 1 check warned: Current balance", "stopped after 12 of 60 s".
    static std::string Reason(const Acceptance& acceptance);
    // "stopped after 12 of 60 s".
    static std::string CutShort(const Acceptance::Cut& cut);
};

} // namespace kalvo
