#include "job/ini_document.h"

#include <algorithm>

namespace kalvo {

namespace {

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
    for (std::size_t k = 1; k < text.size(); ++k) {
        if ((text[k] == ';' || text[k] == '#') && (text[k - 1] == ' ' || text[k - 1] == '\t')) {
            return std::string(Trimmed(text.substr(0, k)));
        }
    }
    return text.starts_with(';') || text.starts_with('#') ? std::string() : std::string(text);
}

} // namespace

const IniDocument::Setting* IniDocument::Section::Find(std::string_view key) const {
    const auto found = std::find_if(Settings.begin(), Settings.end(),
                                    [key](const Setting& setting) { return setting.Key == key; });
    return found == Settings.end() ? nullptr : &*found;
}

IniDocument IniDocument::Parse(std::string_view text) {
    IniDocument document;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        document.fLines.emplace_back(text.substr(start, end - start));
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    for (std::size_t k = 0; k < document.fLines.size(); ++k) {
        const int number = static_cast<int>(k) + 1;
        const std::string_view line = Trimmed(document.fLines[k]);
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            document.fSections.push_back(
                {std::string(Trimmed(line.substr(1, line.size() - 2))), number, {}});
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || Trimmed(line.substr(0, equals)).empty()) {
            throw Error("line " + std::to_string(number) + ": say [section] or key=value, not '" +
                        std::string(line) + "'");
        }
        if (document.fSections.empty()) {
            throw Error("line " + std::to_string(number) + ": a setting before any [section]");
        }
        document.fSections.back().Settings.push_back({std::string(Trimmed(line.substr(0, equals))),
                                                      ValueOf(line.substr(equals + 1), number),
                                                      number});
    }
    return document;
}

const IniDocument::Section* IniDocument::Find(std::string_view section) const {
    const auto found =
        std::find_if(fSections.begin(), fSections.end(),
                     [section](const Section& candidate) { return candidate.Name == section; });
    return found == fSections.end() ? nullptr : &*found;
}

std::string IniDocument::Written(std::string_view value) {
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
            quoted += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string{c};
        }
    }
    return quoted + '"';
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string line = std::string(key) + '=' + Written(value);
    const Section* found = Find(section);
    if (found == nullptr) {
        if (!fLines.empty() && !Trimmed(fLines.back()).empty()) {
            fLines.emplace_back();
        }
        fLines.push_back('[' + std::string(section) + ']');
        fLines.push_back(line);
    } else if (const Setting* setting = found->Find(key)) {
        fLines[static_cast<std::size_t>(setting->Line - 1)] = line;
    } else {
        const int after = found->Settings.empty() ? found->Line : found->Settings.back().Line;
        fLines.insert(fLines.begin() + after, line);
    }
    *this = Parse(Text());
}

std::string IniDocument::Text() const {
    std::string text;
    for (const std::string& line : fLines) {
        text += line + '\n';
    }
    return text;
}

} // namespace kalvo
