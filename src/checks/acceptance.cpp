#include "checks/acceptance.h"

#include <array>

namespace kalvo {

namespace {

constexpr std::array<std::string_view, 3> kTexts = {"Accepted", "Not accepted", "Incomplete"};
constexpr std::array<std::string_view, 3> kKeys = {"accepted", "not-accepted", "incomplete"};

// "2 checks failed: Phase sequence, Clock"; empty when none came to `verdict`.
std::string Listed(const std::vector<CheckResult>& checks, Verdict verdict, std::string_view what) {
    std::string titles;
    std::size_t count = 0;
    for (const CheckResult& check : checks) {
        if (check.Outcome == verdict) {
            titles += (count++ == 0 ? "" : ", ") + std::string(check.Title());
        }
    }
    if (count == 0) {
        return {};
    }
    return std::to_string(count) + (count == 1 ? " check " : " checks ") + std::string(what) +
           ": " + titles;
}

} // namespace

Acceptance Acceptance::Of(const std::vector<CheckResult>& checks, std::size_t readings,
                          std::string_view cutShort) {
    if (std::string failed = Listed(checks, Verdict::Failed, "failed"); !failed.empty()) {
        return {Outcome::NotAccepted, std::move(failed)};
    }
    if (checks.empty()) {
        return {Outcome::Incomplete, "the run was not judged"};
    }
    if (readings == 0) {
        return {Outcome::Incomplete, "no reading of both blocks was taken"};
    }
    if (!cutShort.empty()) {
        return {Outcome::Incomplete, std::string(cutShort)};
    }
    const std::string warned = Listed(checks, Verdict::Warning, "warned");
    return {Outcome::Accepted, warned.empty() ? "no check failed" : "no check failed; " + warned};
}

std::string_view Acceptance::Text(Outcome outcome) {
    return kTexts[static_cast<std::size_t>(outcome)];
}

std::string_view Acceptance::Key(Outcome outcome) {
    return kKeys[static_cast<std::size_t>(outcome)];
}

std::optional<Acceptance::Outcome> Acceptance::Parse(std::string_view key) {
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
        if (kKeys[k] == key) {
            return static_cast<Outcome>(k);
        }
    }
    return std::nullopt;
}

} // namespace kalvo
