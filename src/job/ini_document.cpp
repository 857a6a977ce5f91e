/*
 * Parses INI text while keeping every raw line, so the text can be rewritten with its comments and
 * order intact. Lines before the first header go to `fHead`. Each header and the lines after it
 * form one entry of `fBodies`, parallel to `fSections`, and `fIndex` maps a section name to its
 * position. Every setting records its 1-based line number. `Set` uses that number minus its
 * section's header line as an index into the section's body, and `Text` joins the lines again.
 */
#include "job/ini_document.h"

#include "registers/utf8_text.h"

#include <algorithm>

namespace kalvo {

namespace {

// The carriage return is included so that CRLF line endings trim away.
constexpr std::string_view kSpace = " \t\r";

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The value in double quotes from `text`'s start; what follows the closing quote may only be
// a comment.
std::string Quoted(std::string_view text, int line) {
    // Starts at 1 to skip the opening quote. A backslash keeps the next character literally,
    // except that "\n" becomes a newline, so "a\"b" ; note reads as a"b. A closing quote followed
    // by anything but a comment breaks out to the error.
    std::string value;
    for (std::size_t k = 1; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '"') {
            const std::string_view rest = Trimmed(text.substr(k + 1));
            if (!rest.empty() && rest.front() != ';' && rest.front() != '#') {
                break;
            }
            return value;
        }
        if (c == '\\' && k + 1 < text.size()) {
            const char next = text[++k];
            value += next == 'n' ? '\n' : next;
        } else {
            value += c;
        }
    }
    throw IniDocument::Error("line " + std::to_string(line) +
                             ": a value in double quotes must end with one");
}

// What follows '=': up to a comment, or in quotes.
std::string ValueOf(std::string_view text, int line) {
    text = Trimmed(text);
    if (text.starts_with('"')) {
        return Quoted(text, line);
    }
    // A ';' or '#' starts a comment only after a space or tab, so "5 ; volts" gives "5" while
    // "a;b" stays whole. The loop starts at 1 because it checks the preceding character.
    for (std::size_t k = 1; k < text.size(); ++k) {
        if ((text[k] == ';' || text[k] == '#') && (text[k - 1] == ' ' || text[k - 1] == '\t')) {
            return std::string(Trimmed(text.substr(0, k)));
        }
    }
    // A value that begins with ';' or '#' is all comment, so it reads as empty.
    return text.starts_with(';') || text.starts_with('#') ? std::string() : std::string(text);
}

} // namespace

// A linear search that returns the first setting when a key repeats within a section.
const IniDocument::Setting* IniDocument::Section::Find(std::string_view key) const {
    const auto found = std::find_if(Settings.begin(), Settings.end(),
                                    [key](const Setting& setting) { return setting.Key == key; });
    return found == Settings.end() ? nullptr : &*found;
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument document;
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        // `min` turns `npos` into the text's end, so a last line without a newline is still read.
        // A final newline adds no empty line.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view whole = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string_view line = Trimmed(whole);
        if (line.starts_with('[') && line.ends_with(']') && line.size() >= 2) {
            std::string name(Trimmed(line.substr(1, line.size() - 2)));
            // `try_emplace` keeps the first section when a name repeats. Later sections of that
            // name are still stored and written, but `Find` and `Set` never reach them.
            document.fIndex.try_emplace(name, document.fSections.size());
            document.fSections.push_back({std::move(name), number, {}});
            document.fBodies.emplace_back();
        } else if (!line.empty() && line.front() != ';' && line.front() != '#') {
            const std::size_t equals = line.find('=');
            if (equals == std::string_view::npos || Trimmed(line.substr(0, equals)).empty()) {
                throw Error("line " + std::to_string(number) +
                            ": say [section] or key=value, not '" + Excerpt(line) + "'");
            }
            if (document.fSections.empty()) {
                throw Error("line " + std::to_string(number) + ": a setting before any [section]");
            }
            document.fSections.back().Settings.push_back(
                {std::string(Trimmed(line.substr(0, equals))),
                 ValueOf(line.substr(equals + 1), number), number});
        }
        (document.fBodies.empty() ? document.fHead : document.fBodies.back()).emplace_back(whole);
    }
    return document;
}

const IniDocument::Section* IniDocument::Find(std::string_view section) const {
    const auto found = fIndex.find(std::string(section));
    return found == fIndex.end() ? nullptr : &fSections[found->second];
}

std::string IniDocument::Written(std::string_view value) {
    // A value is written bare only when `ValueOf` would read it back unchanged. Otherwise it is
    // quoted, as with " a" (leading space), "x ; y" (a would-be comment) or a value holding a
    // newline.
    const bool plain =
        value == Trimmed(value) && !value.starts_with('"') &&
        value.find('\n') == std::string_view::npos && value.find(" ;") == std::string_view::npos &&
        value.find(" #") == std::string_view::npos && value.find("\t;") == std::string_view::npos &&
        value.find("\t#") == std::string_view::npos && !value.starts_with(';') &&
        !value.starts_with('#');
    if (plain) {
        return std::string(value);
    }
    std::string quoted = "\"";
    for (const char c : value) {
        if (c == '\n') {
            quoted += "\\n";
        } else {
            // The escapes mirror `Quoted`: quote, backslash and newline are each written after a
            // backslash.
            quoted += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
        }
    }
    return quoted + '"';
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string line = std::string(key) + '=' + Written(value);
    const auto found = fIndex.find(std::string(section));
    if (found == fIndex.end()) {
        std::vector<std::string>& last = fBodies.empty() ? fHead : fBodies.back();
        // A blank line is added before a new section unless the text already ends with one. It is
        // added before the header's line number is computed, so the count includes it.
        if (!last.empty() && !Trimmed(last.back()).empty()) {
            last.emplace_back();
        }
        const int header = fSections.empty()
                               ? static_cast<int>(fHead.size()) + 1
                               : fSections.back().Line + static_cast<int>(fBodies.back().size());
        fIndex.emplace(section, fSections.size());
        fSections.push_back(
            {std::string(section), header, {{std::string(key), std::string(value), header + 1}}});
        fBodies.push_back({'[' + std::string(section) + ']', std::move(line)});
        return;
    }
    Section& into = fSections[found->second];
    std::vector<std::string>& body = fBodies[found->second];
    const auto setting =
        std::find_if(into.Settings.begin(), into.Settings.end(),
                     [key](const Setting& candidate) { return candidate.Key == key; });
    if (setting != into.Settings.end()) {
        // Rewrites the existing line in place, so any comment trailing it is lost. The stored
        // value is the raw one, not the quoted form.
        body[static_cast<std::size_t>(setting->Line - into.Line)] = std::move(line);
        setting->Value = value;
        return;
    }
    // A new key goes directly after the section's last setting, or after the header if it has
    // none. Comments and blank lines after that point stay below it.
    const int after = into.Settings.empty() ? into.Line : into.Settings.back().Line;
    body.insert(body.begin() + (after - into.Line + 1), std::move(line));
    into.Settings.push_back({std::string(key), std::string(value), after + 1});
}

// Every line is written with a trailing '\n', so text that ended without one gains one.
std::string IniDocument::Text() const {
    std::string text;
    for (const std::string& line : fHead) {
        text += line + '\n';
    }
    for (const std::vector<std::string>& body : fBodies) {
        for (const std::string& line : body) {
            text.append(line).push_back('\n');
        }
    }
    return text;
}

} // namespace kalvo
