/*
 * Turns a check result's numbers, findings and stretches into the text every presenter shows.
 * Amounts joins Amount values with unit symbols from Symbol, and shows three consecutive values of
 * the three phases in one slash-separated run. Cells combines that with the title, the verdict
 * text, the expected rule and the findings into seven cells that line up with Headers. Reason and
 * CutShort word the overall acceptance verdict.
 */
#include "checks/check_wording.h"

#include "checks/check_info.h"
#include "checks/check_text.h"
#include "registers/phasor_set.h"

namespace kalvo {

namespace {

// A local time ignores its sign style and decimals and shows as a date. Otherwise Always gives
// "+0.4", PlusMinus gives "±0.4", and Plain falls through to the bare fixed number.
std::string Number(const Amount& a) {
    if (a.In == Unit::LocalTime) {
        return CheckText::LocalTime(a.Value);
    }
    switch (a.Shown) {
    case Sign::Always:
        return CheckText::Signed(a.Value, a.Decimals);
    case Sign::PlusMinus:
        return "±" + CheckText::Fixed(a.Value, a.Decimals);
    case Sign::Plain:
        break;
    }
    return CheckText::Fixed(a.Value, a.Decimals);
}

// The symbol after the number, with the space it takes.
std::string After(Unit unit, double value) {
    // Only exactly one reading is singular; 0 or 2 readings get the plural symbol.
    if (unit == Unit::Readings && value == 1) {
        return " reading";
    }
    const std::string_view symbol = CheckWording::Symbol(unit);
    // The cosine's symbol goes before the number ("cos φ 0.980"), and a local time is already a
    // date, so neither gets a suffix.
    if (symbol.empty() || unit == Unit::Cosine || unit == Unit::LocalTime) {
        return "";
    }
    // Degrees attach directly ("120°"); other symbols follow a space ("230.1 V").
    std::string after(unit == Unit::Degree ? "" : " ");
    return after.append(symbol);
}

std::string Before(Unit unit) {
    return unit == Unit::Cosine ? "cos φ " : "";
}

// Three phases' numbers of one kind are shown side by side: "230.1 / 229.8 / 231.0 V".
bool PhaseRun(const std::vector<Amount>& amounts, std::size_t i) {
    // A run needs three amounts from i on, labelled with PhasorSet's names for phases 0, 1 and 2
    // in that order, and sharing the first one's unit and sign style.
    if (i + 3 > amounts.size()) {
        return false;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        const Amount& a = amounts[i + k];
        if (a.Of != PhasorSet::Name(k) || a.In != amounts[i].In || a.Shown != amounts[i].Shown) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string_view CheckWording::Symbol(Unit unit) {
    switch (unit) {
    case Unit::None:
        return "";
    case Unit::Volt:
        return "V";
    case Unit::Ampere:
        return "A";
    case Unit::Hertz:
        return "Hz";
    case Unit::Percent:
        return "%";
    case Unit::Degree:
        return "°";
    case Unit::Second:
        return "s";
    case Unit::SecondPerDay:
        return "s/day";
    case Unit::KiloWatt:
        return "kW";
    case Unit::KiloVar:
        return "kvar";
    case Unit::KiloVoltAmpere:
        return "kVA";
    case Unit::KiloWattHour:
        return "kWh";
    case Unit::KiloVoltAmpereHour:
        return "kVAh";
    case Unit::KiloVarHour:
        return "kvarh";
    case Unit::Cosine:
        return "cos φ";
    case Unit::Readings:
        return "readings";
    case Unit::LocalTime:
        return "s since 1970 UTC";
    }
    return "";
}

std::string CheckWording::Amounts(const std::vector<Amount>& amounts) {
    std::string text;
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        const Amount& a = amounts[i];
        text += text.empty() ? "" : ", ";
        if (PhaseRun(amounts, i)) {
            // A run takes its unit once, and the phase labels are dropped. After gets 0, so
            // readings stay plural, and i skips the two amounts already used.
            text += Before(a.In) + Number(a) + " / " + Number(amounts[i + 1]) + " / " +
                    Number(amounts[i + 2]) + After(a.In, 0);
            i += 2;
            continue;
        }
        // A lone amount keeps its label: "P 6.800 kW".
        text += (a.Of.empty() ? "" : a.Of + " ") + Before(a.In) + Number(a) + After(a.In, a.Value);
    }
    return text;
}

std::string CheckWording::Expected(const CheckResult& result) {
    const std::string numbers = Amounts(result.Expected);
    const std::string rule(InfoOf(result.Check).Rule);
    // When one part is empty, the other stands alone without parentheses; when both are empty, the
    // result is empty.
    if (numbers.empty() || rule.empty()) {
        return numbers + rule;
    }
    return numbers + " (" + rule + ")";
}

std::string CheckWording::Findings(const CheckResult& result) {
    std::string text;
    for (const Finding& finding : result.Findings) {
        text += (text.empty() ? "" : "; ") + finding.Words();
    }
    return text;
}

std::string CheckWording::FailedIn(const CheckResult& result) {
    std::string text;
    for (const ReadingStretch& stretch : result.FailedIn) {
        text.append(text.empty() ? "" : ", ").append(CheckText::ClockTime(stretch.First));
        // A single-reading stretch shows only its first time. Stretches appear in their stored
        // order.
        if (stretch.Readings > 1) {
            text.append("–").append(CheckText::ClockTime(stretch.Last));
        }
        text.append(" (")
            .append(std::to_string(stretch.Readings))
            .append(stretch.Readings == 1 ? " reading)" : " readings)");
    }
    return text;
}

const std::array<std::string_view, CheckWording::kCells>& CheckWording::Headers() {
    // The order must match the order of the cells Cells returns.
    static constexpr std::array<std::string_view, kCells> kHeaders = {
        "Check", "Verdict", "Measured", "Expected", "Deviation", "Tolerance", "Finding"};
    return kHeaders;
}

std::array<std::string, CheckWording::kCells> CheckWording::Cells(const CheckResult& r) {
    return {std::string(r.Title()),
            std::string(VerdictText(r.Outcome)),
            Amounts(r.Measured),
            Expected(r),
            Amounts(r.Deviation),
            Amounts(r.Tolerance),
            Findings(r)};
}

namespace {

// "2 checks failed: Phase sequence, Clock"; empty when there are none.
std::string Listed(const std::vector<CheckId>& checks, std::string_view what) {
    std::string titles;
    for (const CheckId check : checks) {
        titles += (titles.empty() ? "" : ", ") + std::string(InfoOf(check).Title);
    }
    // An empty list gives an empty string, so Reason can drop the warned part.
    if (checks.empty()) {
        return {};
    }
    return std::to_string(checks.size()) + (checks.size() == 1 ? " check " : " checks ") +
           std::string(what) + ": " + titles;
}

} // namespace

std::string CheckWording::Reason(const Acceptance& acceptance) {
    switch (acceptance.Why()) {
    case Acceptance::Ground::ChecksFailed:
        return Listed(acceptance.Failed(), "failed");
    case Acceptance::Ground::NotJudged:
        return "the run was not judged";
    case Acceptance::Ground::NoReading:
        return "no reading of both blocks was taken";
    case Acceptance::Ground::CutShort:
        // The acceptance must hold a cut when its ground is CutShort, since it is dereferenced
        // here.
        return CutShort(*acceptance.CutShort());
    case Acceptance::Ground::NoCheckFailed:
        break;
    }
    // With no warning, this gives "no check failed"; with one, "no check failed; 1 check warned:
    // Current balance".
    const std::string warned = Listed(acceptance.Warned(), "warned");
    return warned.empty() ? "no check failed" : "no check failed; " + warned;
}

std::string CheckWording::CutShort(const Acceptance::Cut& cut) {
    return "stopped after " + std::to_string(cut.ElapsedS) + " of " + std::to_string(cut.PlannedS) +
           " s";
}

} // namespace kalvo
