#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// What a check found, beside its verdict. The words are made where the finding is shown.
enum class FindingKind {
    Unavailable,
    NeedsReading,
    ClockInvalid,
    ClockOff,
    NoSupplyFrequency,
    FrequencyOffNominal,
    PhasesMissing,
    PhasesOffNominal,
    NoAngleToJudge,
    SequenceReversed,
    NotApart,
    NoLoadedPhase,
    TransformerReversed,
    DisagreeWithPhases,
    Impossible,
    DisagreeWithCopy,
    NotSumOfQuadrants,
    StampInvalid,
    StampsDisagree,
    StampInFuture,
    ChannelCopiesDisagree,
    ReadAgain,
    Decreased,
    RolledOver,
    NeedsTwoReadings,
    WaitsForCounts,
    EnergyDoesNotFollow,
    NeedsLongerRun,
    ClockDrifts,
    LongerRunTellsCloser,
    NeedsReadings,
    DataFrozen,
    Watching,
    FollowsFrom,
    CarriesOtherPhase,
    TransformersSwapped,
    LowPowerFactor,
    ExportsWithoutGeneration,
    MixedDirections,
    OnePhaseLive,
    NotForWiring,
    ImpossibleValues,
    CurrentsUnbalanced,
    VoltagesUnbalanced,
    DistortionHigh,
    HarmonicAboveLimit,
    BookedInWrongQuadrant,
    InReadings,
    HeldForDataAlive,
    LooksThreeWire,
    LightLeadingPhase,
    AlmostNoCurrent,
    DecimalsChanged,
};
inline constexpr std::size_t kFindingKinds = 53;

struct Finding {
    FindingKind Kind = FindingKind::Unavailable;
    // What it is about: phases ("L2"), registers ("1.8.0"), profiles ("P.01"), quantities ("P");
    // for a finding that follows from another, that one's key.
    std::vector<std::string> Of = {};
    // What it is set against: the phase a current comes from, the phases that import.
    std::vector<std::string> Against = {};
    // A channel or a number of counts, where the kind has one.
    int Count = 0;
    // Of how many, where the kind counts readings.
    int Total = 0;

    // Stable: JSON uses it.
    std::string_view Key() const;
    // "L2, L3 missing".
    std::string Words() const;
};

} // namespace kalvo
