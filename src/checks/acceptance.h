#pragma once

#include "checks/check_result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// The overall verdict on a module's commissioning, the first thing its report says. Not
// accepted: a check failed. Incomplete: no check failed, but the run was not judged, read no
// reading, or was stopped before the time its job gives it. Accepted otherwise; warnings are
// listed with it but do not refuse it.
class Acceptance {
public:
    enum class Outcome { Accepted, NotAccepted, Incomplete };

    // `cutShort`: why the run ended before its time ("stopped after 12 of 60 s"), or empty.
    static Acceptance Of(const std::vector<CheckResult>& checks, std::size_t readings,
                         std::string_view cutShort);

    Outcome Result() const { return fOutcome; }
    // "2 checks failed: Phase sequence, Clock".
    const std::string& Reason() const { return fReason; }

    // "Accepted", "Not accepted", "Incomplete".
    static std::string_view Text(Outcome outcome);
    // "accepted", "not-accepted", "incomplete": the job file and the summary's CSV keep these.
    static std::string_view Key(Outcome outcome);
    static std::optional<Outcome> Parse(std::string_view key);

private:
    Acceptance(Outcome outcome, std::string reason)
        : fOutcome(outcome), fReason(std::move(reason)) {}

    Outcome fOutcome;
    std::string fReason;
};

} // namespace kalvo
