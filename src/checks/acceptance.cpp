/*
 * Turns a run's check results into one outcome with its ground. Failed and warned checks are
 * collected in result order, then the rules are tried in a fixed order and the first that holds
 * decides. Text, Key and Parse map outcomes by their enumeration index.
 */
#include "checks/acceptance.h"

#include <array>

namespace kalvo {

namespace {

// Indexed by Outcome: their order must stay Accepted, NotAccepted, Incomplete.
constexpr std::array<std::string_view, 3> kTexts = {"Accepted", "Not accepted", "Incomplete"};
constexpr std::array<std::string_view, 3> kKeys = {"accepted", "not-accepted", "incomplete"};

std::vector<CheckId> With(const std::vector<CheckResult>& checks, Verdict verdict) {
    std::vector<CheckId> found;
    for (const CheckResult& check : checks) {
        if (check.Outcome == verdict) {
            found.push_back(check.Check);
        }
    }
    return found;
}

} // namespace

Acceptance Acceptance::Of(const std::vector<CheckResult>& checks, std::size_t readings,
                          std::optional<Cut> cut) {
    Acceptance a;
    a.fFailed = With(checks, Verdict::Failed);
    a.fWarned = With(checks, Verdict::Warning);
    a.fCut = cut;
    const auto conclude = [&a](Outcome outcome, Ground ground) {
        a.fOutcome = outcome;
        a.fGround = ground;
        return a;
    };
    // A failure is tried first, so it outweighs a cut or a run without readings; warnings alone
    // never stop Accepted.
    if (!a.fFailed.empty()) {
        return conclude(Outcome::NotAccepted, Ground::ChecksFailed);
    }
    if (checks.empty()) {
        return conclude(Outcome::Incomplete, Ground::NotJudged);
    }
    if (readings == 0) {
        return conclude(Outcome::Incomplete, Ground::NoReading);
    }
    if (cut) {
        return conclude(Outcome::Incomplete, Ground::CutShort);
    }
    return conclude(Outcome::Accepted, Ground::NoCheckFailed);
}

std::string_view Acceptance::Text(Outcome outcome) {
    return kTexts[static_cast<std::size_t>(outcome)];
}

std::string_view Acceptance::Key(Outcome outcome) {
    return kKeys[static_cast<std::size_t>(outcome)];
}

// An exact, case-sensitive match; an unknown key gives no outcome.
std::optional<Acceptance::Outcome> Acceptance::Parse(std::string_view key) {
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
        if (kKeys[k] == key) {
            return static_cast<Outcome>(k);
        }
    }
    return std::nullopt;
}

} // namespace kalvo
