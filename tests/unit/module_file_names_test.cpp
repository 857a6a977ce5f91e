/*
 * Tests that module names become file-name stems. Bytes that are unsafe in a file name or not
 * valid UTF-8 become underscores, and long names are cut and hashed. Names whose stems would
 * match, letter case aside, are refused. Long stems are also checked by writing real files.
 */
#include "registers/module_file_names.h"
#include "registers/utf8_text.h"
#include "registers/whole_file.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace kalvo {
namespace {

std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

TEST(ModuleFileNames, NamesBecomeStems) {
    struct Case {
        const char* name;
        const char* stem;
    };
    // A valid two-byte character becomes one underscore (\xc2\x85 gives "c1_"), but each stray
    // byte gets its own (\xff\xfe gives two). A leading dot gets one put before it, and a trailing
    // dot or space is replaced.
    const Case cases[] = {
        {"Zähler Süd", "Zähler Süd"},
        {"Счётчик 3", "Счётчик 3"},
        {"10.0.0.7:502", "10.0.0.7_502"},
        {"/dev/ttyUSB0@3", "_dev_ttyUSB0@3"},
        {"..", "_._"},
        {"../../etc/passwd", "_.._.._etc_passwd"},
        {".hidden", "_.hidden"},
        {"a\\b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
        {"tab\there\x7f", "tab_here_"},
        {"c1\xc2\x85", "c1_"},
        {"bad\xff\xfe", "bad__"},
        {"half \xc3", "half _"},
        {"ends in a dot.", "ends in a dot_"},
        {"ends in a space ", "ends in a space_"},
        {"", "_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModuleFileNames::Stem(c.name), c.stem) << c.name;
    }
}

// A long name is cut at a character's end and marked with a hash of the whole: two names
// that differ only past the cut keep files of their own, and every file of the name fits.
TEST(ModuleFileNames, ALongNameIsCutAndKeptApart) {
    // Each name is 124 two-byte "é" and one letter, 249 bytes, so the two differ only in their
    // last byte.
    const std::string first = Repeated("é", 124) + "A";
    const std::string second = Repeated("é", 124) + "B";
    const std::string stem = ModuleFileNames::Stem(first);
    EXPECT_LE(stem.size(), ModuleFileNames::kMaxBytes);
    EXPECT_EQ(Utf8ErrorAt(stem), std::string::npos);
    EXPECT_NE(stem, ModuleFileNames::Stem(second));
    EXPECT_EQ(ModuleFileNames::Stem(first), stem) << "the same name, the same files";

    // Named by process id so runs side by side keep apart, and removed at the end.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kalvo-names-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Writing the stem with ".html" appended shows the whole file name is accepted, for a long
    // multibyte name and a long ASCII one.
    for (const std::string& name : {first, Repeated("x", 250)}) {
        const std::filesystem::path report = folder / (ModuleFileNames::Stem(name) + ".html");
        EXPECT_NO_THROW(WriteFileWhole(report.string(), "report")) << name;
        EXPECT_TRUE(std::filesystem::exists(report));
    }
    std::filesystem::remove_all(folder);
}

TEST(ModuleFileNames, NamesThatWouldShareFilesAreRefused) {
    struct Case {
        const char* first;
        const char* second;
        bool clash;
    };
    // '/' and ':' both become '_', as do control bytes 1 and 2, so those pairs clash as
    // letter-case pairs do. A name that only starts another does not clash.
    const Case cases[] = {
        {"Zähler", "Zöhler", false},    {"Meter 1", "meter 1", true}, {"ÄRGER", "ärger", true},
        {"ŁÓDŹ", "łódź", true},         {"ΣΩ", "σω", true},           {"ДОМ", "дом", true},
        {"a/b", "a:b", true},           {"a\x01", "a\x02", true},     {"Ё", "ё", true},
        {"Meter 1", "Meter 11", false},
    };
    for (const Case& c : cases) {
        ModuleFileNames names;
        ASSERT_FALSE(names.Add(c.first)) << c.first;
        const std::optional<ModuleFileNames::Clash> clash = names.Add(c.second);
        ASSERT_EQ(clash.has_value(), c.clash) << c.first << " / " << c.second;
        if (clash) {
            EXPECT_EQ(clash->Other, c.first);
        }
    }
    // The job's summary owns this name in any letter case, so it is refused even by an empty set,
    // with an empty Other.
    for (const char* own : {"summary", "Summary", "SUMMARY"}) {
        ModuleFileNames names;
        const std::optional<ModuleFileNames::Clash> clash = names.Add(own);
        ASSERT_TRUE(clash) << own;
        EXPECT_EQ(clash->Other, "") << "the job's summary";
    }
}

} // namespace
} // namespace kalvo
