#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kalvo {

// An INI text that can be changed without losing what a person wrote in it: comments, blank
// lines, the order of sections and keys. A line is a section ("[name]"), a setting
// ("key=value"), a comment (starting with ; or #) or blank. A value ends at a ; or # that
// follows a space (a comment after it); a value in double quotes keeps everything, with \",
// \\ and \n inside.
class IniDocument {
public:
    struct Setting {
        std::string Key;
        std::string Value;
        // From 1, in the text as parsed; a setting Set adds takes the line after its section's
        // last setting.
        int Line = 0;
    };
    struct Section {
        std::string Name;
        int Line = 0;
        std::vector<Setting> Settings;

        // The setting of `key`; nullptr when there is none.
        const Setting* Find(std::string_view key) const;
    };

    // A line that is none of the kinds above: "line 7: ...".
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    IniDocument() = default;
    static IniDocument Parse(std::string_view text);

    // In the order written; settings before the first section are refused when parsing.
    const std::vector<Section>& Sections() const { return fSections; }
    const Section* Find(std::string_view section) const;
    // Changes the setting's line in place, or adds it after its section's last setting, or
    // adds the section at the end; in time of the section's size, not the document's.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    std::string Text() const;

    // `value` as Set writes it: quoted only where it would not read back as it is.
    static std::string Written(std::string_view value);

private:
    // The lines before the first section, then each section's from its header to the next.
    std::vector<std::string> fHead;
    std::vector<std::vector<std::string>> fBodies;
    std::vector<Section> fSections;
    // The first section of each name.
    std::unordered_map<std::string, std::size_t> fIndex;
};

} // namespace kalvo
