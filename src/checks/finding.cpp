/*
 * Keeps one row per finding kind with its stable key and a word pattern. Words turns a Finding
 * into text by filling the pattern's placeholders from its Of and Against lists and from its Count
 * and Total. The table is indexed by the kind's numeric value. A follows-from finding looks its
 * causes up by key, so their own words appear in its text.
 */
#include "checks/finding.h"

#include "registers/enum_table.h"

#include <algorithm>
#include <array>

namespace kalvo {

namespace {

struct FindingInfo {
    FindingKind Kind;
    std::string_view Key;
    // "{of}" stands for what it is about, listed with commas; "{or}" and "{and}" the same with
    // "or" and "and"; "{first}" and "{last}" for its first and last; "{against}" for what it
    // is set against; "{n}" for the count and "{total}" for the total.
    std::string_view Words;
};

using K = FindingKind;
// A placeholder must be spelt exactly as Words recognises it; any other text in braces is copied
// literally, braces included.
constexpr std::array<FindingInfo, kFindingKinds> kFindings = {{
    {K::Unavailable, "unavailable", "{of} unavailable"},
    {K::NeedsReading, "needs_reading", "needs a reading"},
    {K::ClockInvalid, "clock_invalid", "the clock's fields are not a valid date and time"},
    {K::ClockOff, "clock_off", "the clock is off"},
    {K::NoSupplyFrequency, "no_supply_frequency", "no supply has this frequency"},
    {K::FrequencyOffNominal, "frequency_off_nominal", "the supply's frequency is off nominal"},
    {K::PhasesMissing, "phases_missing", "{of} missing"},
    {K::PhasesOffNominal, "phases_off_nominal", "{of} off nominal"},
    {K::NoAngleToJudge, "no_angle_to_judge", "{of} missing: no angle to judge"},
    {K::SequenceReversed, "sequence_reversed", "phase sequence reversed"},
    {K::NotApart, "not_120_apart", "the voltages are not 120° apart"},
    {K::NoLoadedPhase, "no_loaded_phase", "no loaded phase"},
    {K::TransformerReversed, "transformer_reversed", "current transformer on {or} reversed?"},
    {K::DisagreeWithPhases, "disagree_with_phases", "{of} disagree with the phases"},
    {K::Impossible, "impossible", "{of} impossible"},
    {K::DisagreeWithCopy, "disagree_with_copy", "{of} disagree with the 32-bit copy"},
    {K::NotSumOfQuadrants, "not_sum_of_quadrants", "{of} is not the sum of its quadrants"},
    {K::StampInvalid, "stamp_invalid", "{of} stamp not a valid time"},
    {K::StampsDisagree, "stamps_disagree", "{of} stamps disagree"},
    {K::StampInFuture, "stamp_in_future", "{of} stamp in the future"},
    {K::ChannelCopiesDisagree, "channel_copies_disagree", "{of} channel {n} copies disagree"},
    {K::ReadAgain, "read_again", "a profile period closed between the two block reads: read again"},
    {K::Decreased, "decreased", "{of} decreased"},
    {K::RolledOver, "rolled_over", "rolled over: {of}"},
    {K::NeedsTwoReadings, "needs_two_readings", "needs two readings"},
    {K::WaitsForCounts, "waits_for_counts", "waits for {n} counts of its last digit"},
    {K::EnergyDoesNotFollow, "energy_does_not_follow", "{of} not advancing as the power gives"},
    {K::NeedsLongerRun, "needs_longer_run", "needs a longer run"},
    {K::ClockDrifts, "clock_drifts", "the clock drifts"},
    {K::LongerRunTellsCloser, "longer_run_tells_closer", "a longer run can tell the drift closer"},
    {K::NeedsReadings, "needs_readings", "needs readings"},
    {K::DataFrozen, "data_frozen", "data frozen"},
    {K::Watching, "watching", "watching"},
    {K::FollowsFrom, "follows_from", "follows from: {cause}"},
    {K::CarriesOtherPhase, "carries_other_phase",
     "current on {of} seems to come from {against}'s CT: its energy is misregistered"},
    {K::TransformersSwapped, "transformers_swapped", "current transformers of {and} swapped"},
    {K::LowPowerFactor, "low_power_factor",
     "{of}'s power factor is low while the others' are high: its CT on another phase?"},
    {K::ExportsWithoutGeneration, "exports_without_generation",
     "{of} exports while the site does not generate: current transformer on {or} reversed"},
    {K::MixedDirections, "mixed_directions",
     "{of} exports while {against} imports: a reversed current transformer, or generation on "
     "{of}"},
    {K::OnePhaseLive, "one_phase_live",
     "only {of} live: a single-phase site (declare its wiring), or {against} lost"},
    {K::NotForWiring, "not_for_wiring", "not judged for this wiring: {of}"},
    {K::ImpossibleValues, "impossible_values", "impossible: {of}"},
    {K::CurrentsUnbalanced, "currents_unbalanced",
     "{of} far from the phases' mean: an uneven load, or a transformer ratio unlike the others'"},
    {K::VoltagesUnbalanced, "voltages_unbalanced", "the supply's voltages are unbalanced"},
    {K::DistortionHigh, "distortion_high", "{of} voltage distortion above its limit"},
    {K::HarmonicAboveLimit, "harmonic_above_limit", "{of} above its limit"},
    {K::BookedInWrongQuadrant, "booked_in_wrong_quadrant",
     "{of} advanced while P and Q were in {against}"},
    {K::InReadings, "in_readings", "in {n} of {total} readings, first {first}, last {last}"},
    {K::HeldForDataAlive, "held_for_data_alive",
     "held until the data is seen to change: frozen data would explain it"},
    {K::LooksThreeWire, "looks_three_wire",
     "{and} line-to-line, {against} the reference: a three-wire site, judged as one (declare its "
     "wiring)"},
    {K::LightLeadingPhase, "light_leading_phase",
     "{of} leads with a small current: a power-factor capacitor, not a transformer on another "
     "phase"},
    {K::AlmostNoCurrent, "almost_no_current",
     "current on {of} almost zero while its voltage is present: shorting link or open CT?"},
    {K::DecimalsChanged, "decimals_changed",
     "the decimals register changed from {first} to {last} at {against}"},
}};

// Key and Words index kFindings by the kind's value, so each row must sit at its kind's position;
// compilation stops here when InEnumOrder finds otherwise.
static_assert(InEnumOrder(kFindings, &FindingInfo::Kind),
              "one entry per kind, in the order of the enumeration");

// The separator goes only between items: {"L1", "L3"} with " or " gives "L1 or L3", and an empty
// list gives an empty string.
std::string Listed(const std::vector<std::string>& of, std::string_view separator) {
    std::string text;
    for (const std::string& name : of) {
        text += (text.empty() ? "" : std::string(separator)) + name;
    }
    return text;
}

// The words of the findings whose keys `keys` names: a finding that follows from another.
std::string Causes(const std::vector<std::string>& keys) {
    // A key with no row appears as the key itself. A found cause is worded as a Finding holding
    // only its kind, so any placeholders in its pattern are filled from that Finding's default
    // members.
    std::vector<std::string> words;
    for (const std::string& key : keys) {
        const auto cause = std::find_if(kFindings.begin(), kFindings.end(),
                                        [&key](const FindingInfo& f) { return f.Key == key; });
        words.push_back(cause == kFindings.end() ? key : Finding{cause->Kind}.Words());
    }
    return Listed(words, ", ");
}

} // namespace

std::string_view Finding::Key() const {
    // The kind's value must be below kFindingKinds; the cast does no range check.
    return kFindings[static_cast<std::size_t>(Kind)].Key;
}

std::string Finding::Words() const {
    const std::string_view pattern = kFindings[static_cast<std::size_t>(Kind)].Words;
    std::string text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const std::string_view rest = pattern.substr(i);
        // Each test looks at the pattern from position i on, so a placeholder is recognised
        // wherever it starts.
        if (rest.starts_with("{of}")) {
            text += Listed(Of, ", ");
        } else if (rest.starts_with("{or}")) {
            text += Listed(Of, " or ");
        } else if (rest.starts_with("{and}")) {
            text += Listed(Of, " and ");
        } else if (rest.starts_with("{cause}")) {
            text += Causes(Of);
        } else if (rest.starts_with("{against}")) {
            text += Listed(Against, ", ");
        } else if (rest.starts_with("{first}")) {
            // {first} and {last} read Of, not Against: with Of {"a", "b", "c"} they give "a" and
            // "c", and an empty Of gives nothing.
            text += Of.empty() ? std::string() : Of.front();
        } else if (rest.starts_with("{last}")) {
            text += Of.empty() ? std::string() : Of.back();
        } else if (rest.starts_with("{n}")) {
            text += std::to_string(Count);
        } else if (rest.starts_with("{total}")) {
            text += std::to_string(Total);
        } else {
            // An ordinary character is copied and the loop moves on by one, as is a '{' that
            // starts no known placeholder.
            text += pattern[i];
            continue;
        }
        // After a placeholder, i jumps to its closing brace, and the loop's ++i steps past it:
        // "{of} missing" with Of {"L1", "L3"} gives "L1, L3 missing".
        i = pattern.find('}', i);
    }
    return text;
}

} // namespace kalvo
