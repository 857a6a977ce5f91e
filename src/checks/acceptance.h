#pragma once

#include "checks/check_result.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace kalvo {

// The overall verdict on a module's commissioning, the first thing its report says. Not
// accepted: a check failed. Incomplete: no check failed, but the run was not judged, read no
// reading, or was stopped before the time its job gives it. Accepted otherwise; warnings are
// listed with it but do not refuse it. The words are CheckWording's.
class Acceptance {
public:
    enum class Outcome { Accepted, NotAccepted, Incomplete };
    // Why it came to its outcome.
    enum class Ground { ChecksFailed, NotJudged, NoReading, CutShort, NoCheckFailed };
    // A run stopped before the time its job gives it.
    struct Cut {
        long ElapsedS = 0;
        long PlannedS = 0;
    };

    static Acceptance Of(const std::vector<CheckResult>& checks, std::size_t readings,
                         std::optional<Cut> cut);

    Outcome Result() const { return fOutcome; }
    Ground Why() const { return fGround; }
    const std::vector<CheckId>& Failed() const { return fFailed; }
    const std::vector<CheckId>& Warned() const { return fWarned; }
    const std::optional<Cut>& CutShort() const { return fCut; }

    // "Accepted", "Not accepted", "Incomplete".
    static std::string_view Text(Outcome outcome);
    // "accepted", "not-accepted", "incomplete": the job file and the summary's CSV keep these.
    static std::string_view Key(Outcome outcome);
    static std::optional<Outcome> Parse(std::string_view key);

private:
    Acceptance() = default;

    Outcome fOutcome = Outcome::Incomplete;
    Ground fGround = Ground::NotJudged;
    std::vector<CheckId> fFailed;
    std::vector<CheckId> fWarned;
    std::optional<Cut> fCut;
};

} // namespace kalvo
