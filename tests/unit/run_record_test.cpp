/*
 * Tests for recording a run to CSV and reading it back. RunRecord turns a register image into one
 * row per block read, RecordFile writes rows into one file or into parts split by the hour and can
 * hold rows back, and RunRecorder stops at the first write that fails and returns why. RecordedRun
 * and RecordingReader parse recordings, skipping bad rows or refusing the file, and name the line
 * where they did so. Tests that depend on local time use the BerlinTime fixture, which sets TZ for
 * the test and restores it afterwards, so every timestamp carries a known offset. Files go to the
 * system temp folder and are removed when each test ends.
 */
#include "recording/record_file.h"
#include "recording/recorded_run.h"
#include "recording/recording_reader.h"
#include "recording/run_record.h"
#include "recording/run_recorder.h"
#include "registers/csv_text.h"
#include "registers/register_map.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace kalvo {
namespace {

using namespace std::chrono;

// A local time in Berlin, where December is one hour ahead of UTC.
class BerlinTime : public ::testing::Test {
protected:
    BerlinTime() {
        // The old TZ is copied into a string before setenv is called; an unset TZ is kept as the
        // empty string.
        const char* old = std::getenv("TZ");
        fOldZone = old != nullptr ? old : "";
        setenv("TZ", "Europe/Berlin", 1);
        // tzset makes mktime and the local time formatting pick up the new zone.
        tzset();
    }
    ~BerlinTime() override {
        setenv("TZ", fOldZone.c_str(), 1);
        tzset();
    }
    // A local time on the fixture's fixed day; tm_mon counts from 0, so 11 is December, and
    // tm_isdst = -1 lets mktime decide whether daylight saving applies.
    static system_clock::time_point At(int hour, int minute, int second, int millis) {
        std::tm local{};
        local.tm_year = 2026 - 1900;
        local.tm_mon = 11;
        local.tm_mday = 10;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        return system_clock::from_time_t(std::mktime(&local)) + milliseconds(millis);
    }
    static std::string Contents(const std::filesystem::path& path) {
        // The file is read in binary so that the "\r\n" line ends the tests compare stay as
        // written.
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string fOldZone;
};

// The header has one column for each row of every register table, after Time and Block.
int QuantityCount() {
    int count = 0;
    for (const RegisterTable& table : RegisterTables()) {
        count += static_cast<int>(table.Rows.size());
    }
    return count;
}

TEST_F(BerlinTime, RowsCarryTheTimeTheBlockAndOnlyItsQuantities) {
    const std::vector<std::string> header = RunRecord::Header();
    ASSERT_EQ(static_cast<int>(header.size()), 2 + QuantityCount());
    // The column of a quantity is 2 plus its enum value, as the check two lines down relies on.
    EXPECT_EQ(header[2], "0.0.1 Matricola del contatore");
    EXPECT_EQ(header[4], "Minuti (0-59)") << "a row without OBIS code";
    EXPECT_EQ(header[2 + static_cast<int>(Quantity::VoltageL1)],
              "32.7.0 Valore RMS della tensione di fase R [V]");
    EXPECT_EQ(header[2 + static_cast<int>(Quantity::ActiveEnergyImport)],
              "1.8.0 Totalizzatore energia attiva A+ [kWh]");

    ModbusRegisters image;
    image.Fill();
    // The clock's hour belongs to block A and P.01 channel 1 to block B, so each row below fills
    // only one of them.
    image.Put(Quantity::ClockHour, 14);
    image.Put(Quantity::Profile1Channel1, 1.25);
    // The argument is the decimal separator: 1.25 is written as "1,25" here and 230.625 as
    // "230.625" with ".".
    const RunRecord record(",");
    struct Case {
        RegisterBlock block;
        const char* letter;
    };
    for (const Case& c : {Case{RegisterBlock::A, "A"}, Case{RegisterBlock::B, "B"}}) {
        SCOPED_TRACE(c.letter);
        const bool a = c.block == RegisterBlock::A;
        const std::vector<std::string> row = record.Row(At(14, 5, 3, 120), c.block, image);
        ASSERT_EQ(row.size(), header.size());
        // Milliseconds and the zone's offset are both kept in the time.
        EXPECT_EQ(row[0], "2026-12-10T14:05:03.120+01:00");
        EXPECT_EQ(row[1], c.letter);
        // The clock's hour is in block A, P.01 channel 1 in block B.
        EXPECT_EQ(row[3], a ? "14" : "");
        // This checks that column 59 is P.01(C1) before the row is compared at that index.
        ASSERT_EQ(header[59].substr(0, 8), "P.01(C1)");
        EXPECT_EQ(row[59], a ? "" : "1,25");
        // The filled image's serial number comes out as "Unavailable" in a block A row and as
        // empty in a block B row.
        EXPECT_EQ(row[2], a ? "Unavailable" : "") << "as the export writes it";
    }
}

TEST_F(BerlinTime, APartStartsEveryHourWithItsOwnHeader) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kalvo-record";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        RecordFile file((folder / "run.csv").string(), RecordFile::Split::Hour);
        // 10:59:59.900 opens the first part, and 11:00:00.100 crosses the hour and opens a second
        // part, named after its own first row's local time to the second (110000); 11:30 stays in
        // that part.
        file.Write(At(10, 59, 59, 900), {"a"});
        file.Write(At(11, 0, 0, 100), {"b"});
        file.Write(At(11, 30, 0, 0), {"c"});
    }
    const std::string header = "Time,Block";
    const std::string first = Contents(folder / "run_20261210_105959.csv");
    const std::string second = Contents(folder / "run_20261210_110000.csv");
    EXPECT_EQ(first.substr(0, header.size()), header);
    // Each part starts with its own "Time,Block" header, and its rows end with "\r\n".
    EXPECT_TRUE(first.ends_with("\r\na\r\n"));
    EXPECT_EQ(second.substr(0, header.size()), header);
    EXPECT_TRUE(second.ends_with("\r\nb\r\nc\r\n"));
    std::filesystem::remove_all(folder);
}

// Held rows wait for a second's worth, a new part or the end; each then lands whole, in order.
TEST_F(BerlinTime, HeldRowsGoOutTogether) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kalvo-held";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "run.csv";
    {
        RecordFile file(path.string(), RecordFile::Split::None);
        // With a hold of 1 s, rows are kept back until they span a second: a at .000 and b at .500
        // wait; c at 1.000, one second after a, releases a, b and c at once; d at 1.100 waits
        // until the destructor writes it.
        file.SetHold(std::chrono::seconds(1));
        file.Write(At(9, 0, 0, 0), {"a"});
        file.Write(At(9, 0, 0, 500), {"b"});
        EXPECT_FALSE(Contents(path).ends_with("b\r\n")) << "held";
        file.Write(At(9, 0, 1, 0), {"c"});
        EXPECT_TRUE(Contents(path).ends_with("\r\na\r\nb\r\nc\r\n")) << "a second's worth";
        file.Write(At(9, 0, 1, 100), {"d"});
    }
    EXPECT_TRUE(Contents(path).ends_with("\r\nc\r\nd\r\n")) << "written at the end";
    std::filesystem::remove_all(folder);
}

// The folder of a recording removed during a Run: the next row stops the recording with a
// message instead of going into a file nobody can find.
TEST_F(BerlinTime, ARecordingWhoseFileVanishesStops) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kalvo-gone";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "run.csv").string();
    RunRecorder recorder;
    recorder.Start(path, RecordFile::Split::None, ".");
    ModbusRegisters image;
    // An empty string means the row was written.
    EXPECT_EQ(recorder.Write(At(9, 0, 0, 0), RegisterBlock::A, image), "");
    // The folder is removed after a successful write, so the next write has to notice that its
    // file is gone.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(recorder.Write(At(9, 0, 1, 0), RegisterBlock::B, image),
              path + ": the file was removed or moved");
    EXPECT_FALSE(recorder.Recording());
}

TEST_F(BerlinTime, AFailedWriteStopsTheRecordingWithPathAndReason) {
    RunRecorder recorder;
    // The folder does not exist, so the very first write fails with the path and the system's
    // reason.
    recorder.Start("/nonexistent-kalvo/run.csv", RecordFile::Split::None, ".");
    ModbusRegisters image;
    EXPECT_EQ(recorder.Write(At(9, 0, 0, 0), RegisterBlock::A, image),
              "/nonexistent-kalvo/run.csv: No such file or directory");
    EXPECT_FALSE(recorder.Recording());
    // Once stopped, Write tries nothing more and returns an empty string.
    EXPECT_EQ(recorder.Write(At(9, 0, 1, 0), RegisterBlock::A, image), "")
        << "nothing more is tried";
}

// A recording read back gives each quantity's readings with their times and values as the
// image had them; what the row's block did not read is no reading.
TEST_F(BerlinTime, ARecordingReadsBackAsItsReadings) {
    const RunRecord record(",");
    ModbusRegisters image;
    image.Fill();
    std::string text = CsvLine(RunRecord::Header());
    // Each pass writes a block A row at .120 and a block B row half a second later, with VoltageL1
    // = 230.25 + i and the energy = 1234567 + i.
    for (int i = 0; i < 3; ++i) {
        image.Put(Quantity::VoltageL1, 230.25 + i);
        image.Put(Quantity::ActiveEnergyImportInt32, 1234567 + i);
        text += CsvLine(record.Row(At(14, 5, 3 + i, 120), RegisterBlock::A, image));
        text += CsvLine(record.Row(At(14, 5, 3 + i, 620), RegisterBlock::B, image));
    }
    // The quantities come from different blocks, so each gets its three readings from the rows of
    // its own block among the six.
    const std::vector<Quantity> wanted = {Quantity::VoltageL1, Quantity::ActiveEnergyImportInt32,
                                          Quantity::MeanPowerFactor};
    std::istringstream input(text);
    const RecordedRun run = RecordedRun::Read(input, wanted);
    EXPECT_EQ(run.Rows(), 6u);
    for (const Quantity quantity : wanted) {
        const RegisterBlock block = RegisterOf(quantity).Block;
        const std::vector<RecordedRun::Reading>& readings = run.Readings(quantity);
        ASSERT_EQ(readings.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            // The expected time depends on the quantity's block: .120 for block A, .620 for block
            // B.
            const double time =
                duration<double>(
                    At(14, 5, 3 + i, block == RegisterBlock::A ? 120 : 620).time_since_epoch())
                    .count();
            EXPECT_NEAR(readings[static_cast<std::size_t>(i)].Time, time, 1e-6);
        }
    }
    // Pass i = 2 gives 230.25 + 2 = 232.25; pass i = 1 gives 1234567 + 1.
    EXPECT_EQ(run.Readings(Quantity::VoltageL1)[2].Value, 232.25);
    EXPECT_EQ(run.Readings(Quantity::ActiveEnergyImportInt32)[1].Value, 1234568);
    // The filled image holds no number for the mean power factor, so its reading keeps its time
    // but has a NaN value.
    EXPECT_TRUE(std::isnan(run.Readings(Quantity::MeanPowerFactor)[0].Value));
}

// A recording read while it is written, or ended by a full disk, may end inside a row: that
// row is left out and named, the rows before it load.
TEST_F(BerlinTime, ARowCutWhileWrittenIsLeftOutAndTheRestLoads) {
    const RunRecord record(".");
    ModbusRegisters image;
    image.Fill();
    image.Put(Quantity::VoltageL1, 230.625);
    std::string text = CsvLine(RunRecord::Header());
    for (int i = 0; i < 3; ++i) {
        // Three rows of the voltage's block at seconds 3, 4 and 5, all holding 230.625.
        text += CsvLine(
            record.Row(At(14, 5, 3 + i, 620), RegisterOf(Quantity::VoltageL1).Block, image));
    }
    // lastRow is where the last row starts, found from the leading text of its time.
    const std::size_t lastRow = text.rfind("2026-");
    const std::size_t voltage = text.find("230.625", lastRow);
    // The cuts fall 3 bytes into the voltage, 7 bytes into the time, just before the final "\r\n",
    // and at the end; only the whole text keeps its third row, because a row that has all its
    // cells but no line end still counts as cut.
    for (const std::size_t cut : {voltage + 3, lastRow + 7, text.size() - 2, text.size()}) {
        std::istringstream input(text.substr(0, cut));
        const RecordedRun run = RecordedRun::Read(input, {Quantity::VoltageL1});
        const bool whole = cut == text.size();
        EXPECT_EQ(run.Readings(Quantity::VoltageL1).size(), whole ? 3U : 2U) << cut;
        EXPECT_EQ(run.Readings(Quantity::VoltageL1).back().Value, 230.625) << cut;
        EXPECT_EQ(run.CutRow().empty(), whole) << cut;
        EXPECT_EQ(run.CutRow().rfind(whole ? "" : "Line 4: cut off", 0), 0U) << run.CutRow();
    }
}

TEST(RecordedRun, TimesAndValuesAsWritten) {
    const double noon = 1'796'904'000; // 2026-12-10T12:00:00Z
    // 13:00:00.250 at +01:00 is noon UTC plus 0.25 s, and 06:30 at -05:30 is noon UTC.
    EXPECT_EQ(RecordedRun::TimeOf("2026-12-10T13:00:00.250+01:00"), noon + 0.25);
    EXPECT_EQ(RecordedRun::TimeOf("2026-12-10T06:30:00.000-05:30"), noon);
    // These are refused: empty text, a space in place of the T, month 13, no offset, and text
    // after the offset.
    for (const char* wrong : {"", "2026-12-10 13:00:00.250+01:00", "2026-13-10T13:00:00.250+01:00",
                              "2026-12-10T13:00:00.250", "2026-12-10T13:00:00.250+01:00x"}) {
        EXPECT_FALSE(RecordedRun::TimeOf(wrong)) << wrong;
    }
    // A comma or a dot is accepted as the decimal mark, and so is an exponent; words, NaN,
    // infinity and a unit after the number yield no value.
    EXPECT_EQ(RecordedRun::ValueOf("230,5"), 230.5);
    EXPECT_EQ(RecordedRun::ValueOf("1.5E-7"), 1.5e-7);
    for (const char* none : {"", "Unavailable", "NAN", "INF", "12 V"}) {
        EXPECT_FALSE(RecordedRun::ValueOf(none)) << none;
    }
}

TEST(RecordedRun, AFileOfAnotherKindIsRefusedWithItsLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "Line 1: the file is empty"},
        {"Register,Value\r\n", "Line 1: not a recording of a Run"},
        {"Time,Block,\"32.7.0 Valore RMS della tensione di fase R [V]\",Extra\r\n",
         "Line 1: column 4 \"Extra\" is no quantity of the register map"},
    };
    for (const auto& [text, message] : cases) {
        std::istringstream input(text);
        try {
            RecordedRun::Read(input, {Quantity::VoltageL1});
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& error) {
            // Each message must begin with "Line N:" and the expected reason.
            EXPECT_EQ(std::string(error.what()).rfind(message, 0), 0u) << error.what();
        }
    }
}

// A header of this program's and rows of block A at the times given, each as CsvLine makes it.
std::string Recording(const std::vector<std::string>& times) {
    std::string text = CsvLine(RunRecord::Header());
    for (const std::string& time : times) {
        // Rows have the header's width, with only the time and the block set and every other cell
        // empty.
        std::vector<std::string> row(RunRecord::Header().size());
        row[0] = time;
        row[1] = "A";
        text += CsvLine(row);
    }
    return text;
}

// Files from elsewhere, of any size and shape: each refused, or its bad rows skipped and said
// by their lines, in time and memory the limits bound.
TEST(RecordingReader, HostileFilesAreRefusedOrSkippedWithTheirLine) {
    // The limits are 1 MiB in all, 3 rows, and 8192 bytes per line.
    const RecordingReader::Limits small{.Bytes = 1 << 20, .Rows = 3, .LineBytes = 8192};
    const std::string t0 = "2026-12-10T13:00:00.250+01:00";
    const std::string t1 = "2026-12-10T13:00:01.250+01:00";
    struct Case {
        const char* name;
        std::string text;
        std::size_t rows; // read; the case throws when none are expected and ...
        const char* said; // ... this begins the error, or the skipped rows' text
    };
    std::string huge = Recording({t0});
    // 200000 digits are inserted just before the single row's "\r\n", making that line far longer
    // than 8192 bytes.
    huge.insert(huge.size() - 2, std::string(200'000, '7'));
    const Case cases[] = {
        {"rows out of order", Recording({t1, t0, t1}), 2,
         "1 row skipped: Line 3: 2026-12-10T13:00:00.250+01:00 is before the row before it"},
        {"offsets beyond any zone and second 60",
         Recording({"2026-12-10T13:00:00.250+99:99", "2026-12-10T13:00:60.000+01:00", t0}), 1,
         "2 rows skipped: Line 2: \"2026-12-10T13:00:00.250+99:99\" is not a time; Line 3: "
         "\"2026-12-10T13:00:60.000+01:00\" is not a time"},
        {"a huge cell", huge + Recording({t1}).substr(CsvLine(RunRecord::Header()).size()), 1,
         "1 row skipped: Line 2: longer than 8192 bytes"},
        {"a row with a cell too many",
         Recording({t0}) + t1 + ",A" + std::string(300, ',') + "\r\n" +
             Recording({t1}).substr(CsvLine(RunRecord::Header()).size()),
         2, "1 row skipped: Line 3: "},
        {"more rows than the limit", Recording({t0, t0, t0, t0}), 0,
         "Line 5: more than the 3 rows a recording is read to"},
        {"larger than the limit", Recording({t0}) + std::string(2 << 20, '\n'), 0,
         "the recording is "},
        {"a header past the line limit", std::string(9000, 'T'), 0,
         "Line 1: longer than 8192 bytes"},
    };
    for (const Case& c : cases) {
        std::istringstream input(c.text);
        try {
            RecordingReader reader(input, small);
            std::size_t rows = 0;
            while (reader.Next()) {
                ++rows;
            }
            EXPECT_EQ(rows, c.rows) << c.name;
            EXPECT_EQ(reader.SkippedText().rfind(c.said, 0), 0U)
                << c.name << ": " << reader.SkippedText();
            EXPECT_NE(c.rows, 0U) << c.name << ": read whole";
        } catch (const std::runtime_error& error) {
            // A case expecting rows must not throw; a message is held under 300 bytes, so that
            // huge input is never echoed back in it.
            EXPECT_EQ(c.rows, 0U) << c.name << ": " << error.what();
            EXPECT_EQ(std::string(error.what()).rfind(c.said, 0), 0U)
                << c.name << ": " << error.what();
            EXPECT_LT(std::string(error.what()).size(), 300U) << c.name;
        }
    }
}

// A file that says its size is refused before a byte of it is read: a sparse 2 GB one at
// once.
TEST(RecordingReader, AFileLargerThanTheLimitIsRefusedAtOnce) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kalvo-sparse-" + std::to_string(getpid()));
    std::ofstream(path).close();
    // 2ull << 30 bytes is 2 GiB; resize_file extends the file without writing any data, so the
    // reader with its default limits has only the file's size to refuse it by.
    std::filesystem::resize_file(path, 2ull << 30);
    std::ifstream input(path, std::ios::binary);
    EXPECT_THROW(RecordingReader reader(input), std::runtime_error);
    std::filesystem::remove(path);
}

} // namespace
} // namespace kalvo
