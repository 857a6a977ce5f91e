/*
 * Holds what each check is, apart from any result: a stable key, a title, the rule where numbers
 * alone do not say it, and what a failure usually means in the field. The entries sit in one table
 * at the position of their Id, so InfoOf and AllChecks are plain lookups, and the table's order is
 * the order checks are shown in. Adding a check means adding its enumeration value, raising
 * kCheckCount and putting its entry at the same position.
 */
#include "checks/check_info.h"

#include "registers/enum_table.h"

namespace kalvo {

namespace {

// The array's size is kCheckCount: one initialiser too many does not compile, and one too few
// leaves a value-initialised entry at the end. An empty Rule means the measured numbers say what
// is expected. Keys must not change once used, since other output names checks by them.
constexpr std::array<CheckInfo, kCheckCount> kChecks = {{
    {CheckId::Clock, "clock", "Clock", "",
     "The module's clock stamps the load profiles: a wrong clock, time zone or daylight-saving "
     "setting puts them at the wrong time."},
    {CheckId::Frequency, "frequency", "Frequency", "",
     "Off nominal: a supply condition (an island, a generator). Outside 45-65 Hz no supply "
     "measures this: the module's reading is wrong."},
    {CheckId::Voltages, "voltages", "Voltages", "",
     "Off nominal: a supply condition, not a module fault. A missing phase: a blown fuse, a loose "
     "voltage connection or a wrong wiring."},
    {CheckId::PhaseSequence, "phase_sequence", "Phase sequence", "",
     "A reversed sequence: two phases swapped at the meter's voltage terminals; energies and "
     "angles are then measured wrongly."},
    {CheckId::CurrentDirection, "current_direction", "Current direction",
     "the same direction on every loaded phase",
     "A phase that exports on a site that does not generate: its current transformer is mounted "
     "or wired the wrong way round. Where the site may generate, a phase against the others is "
     "a reversed transformer or generation on that phase."},
    {CheckId::CurrentWiring, "current_wiring", "Current transformer wiring",
     "each loaded phase's current within 60° of its own voltage, or of the opposite",
     "A current transformer on another phase's conductor (or two swapped): that phase's energy "
     "is registered at an angle 120° off and under- or over-registered. Reversing it would hide "
     "the fault; move it to its phase."},
    {CheckId::CurrentBalance, "current_balance", "Current balance",
     "each loaded phase's current within the tolerance of their mean",
     "Currents far apart: an uneven load (a warning only), or a current transformer whose "
     "ratio differs from the others'."},
    {CheckId::SupplyQuality, "supply_quality", "Supply quality",
     "negative-sequence unbalance; THD of the 3rd, 5th, 7th; 3rd <= 5 %, 5th <= 6 %, 7th <= 5 % "
     "of the fundamental",
     "Beyond the supply standard's limits: a supply condition to report to the network operator, "
     "or loads on this installation that distort or unbalance it."},
    {CheckId::PowerTriangle, "power_triangle", "Power triangle",
     "P, Q from the fundamentals' U₁·I₁, S from U·I; PF = P/S",
     "Totals that disagree with the phase values: a firmware or configuration fault (transformer "
     "ratios, a phase counted twice)."},
    {CheckId::Harmonics, "harmonics", "Harmonics", "0 <= harmonic <= RMS value of its phase",
     "A negative harmonic, or one above its fundamental, cannot be measured: the module's harmonic "
     "analysis is wrong."},
    {CheckId::TotaliserEncodings, "totaliser_encodings", "Totaliser encodings", "the 32-bit copy",
     "The 32-bit copy of a totaliser disagrees with its double: the firmware encodes it wrongly, "
     "or the decimals register is wrong."},
    {CheckId::ReactiveIdentities, "reactive_identities", "Reactive energy identities", "",
     "Q+ must be Q1 + Q2 and Q- must be Q3 + Q4: a meter that breaks this books reactive energy in "
     "the wrong quadrant."},
    {CheckId::LoadProfiles, "load_profiles", "Load profiles",
     "valid stamps, not in the future; copies equal to a count",
     "Profile stamps or channels whose two copies disagree, or a stamp in the future: the "
     "profile's storage or encoding is faulty."},
    {CheckId::TotalisersNeverDecrease, "totalisers_increase", "Totalisers never decrease",
     "each reading at least the one before",
     "A totaliser that goes back loses energy from the bill: a firmware fault, or a module that "
     "was reset."},
    {CheckId::EnergyFollowsPower, "energy_follows_power", "Energy follows power",
     "∫P dt, ∫S dt for 9.8.0 and 10.8.0; import while P > 0, export while P < 0",
     "Energy that does not advance as the measured power gives: wrong meter constant, "
     "transformer ratio or pulse weighting."},
    {CheckId::ReactiveQuadrants, "reactive_quadrants", "Reactive quadrants",
     "5.8.0 to 8.8.0 advance only while P and Q have their quadrant's signs",
     "Reactive energy booked into a quadrant the signs of P and Q contradict: the meter's "
     "quadrant assignment or a transformer's direction is wrong."},
    {CheckId::ClockRuns, "clock_runs", "Clock runs", "",
     "A module clock that drifts needs its battery, crystal or time synchronisation seen to; its "
     "profiles drift with it."},
    {CheckId::DataAlive, "data_alive", "Data alive", "values and clock change",
     "Values that stand still: the module no longer hears its meter (a broken optical or serial "
     "link) and serves its last image."},
}};

// Checked at build time, so an entry moved or missing shows up as a compile error rather than as
// InfoOf returning another check's text.
static_assert(InEnumOrder(kChecks, &CheckInfo::Id),
              "one entry per check, in the order of the enumeration");

} // namespace

// The enumeration value is the index, with no range check: only a value the enumeration names may
// be passed.
const CheckInfo& InfoOf(CheckId check) {
    return kChecks[static_cast<std::size_t>(check)];
}

// Returns the table itself by reference, in CheckId order.
const std::array<CheckInfo, kCheckCount>& AllChecks() {
    return kChecks;
}

} // namespace kalvo
