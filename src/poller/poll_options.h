#pragma once

#include "checks/check_settings.h"
#include "poller/poll_target.h"
#include "recording/record_file.h"
#include "recording/recording_reader.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kalvo::poll {

enum class OutputFormat { None, Table, Csv, Json };

// What kalvo-poll was asked to do (its command line parsed).
struct PollOptions {
    std::string Host; // the module, when there is one on the network
    std::int32_t Port = 502;
    std::vector<PollTarget> Targets; // every module, the network's first
    std::string TargetsPath;
    std::string MetricsAddress;
    std::int32_t MetricsPort = -1; // none
    std::string SerialDevice;      // the module, when there is one on a serial line
    std::int32_t Baud = 9600;
    std::int32_t Address = 1;
    std::vector<std::string> SerialDevices; // every --rtu
    std::uint32_t Cycles = 2;
    bool CyclesGiven = false;
    std::int32_t IntervalMs = 1000;
    std::uint32_t TimeoutMs = 15000;
    OutputFormat Format = OutputFormat::None;
    std::string CsvDir;
    std::string RecordPath;
    std::string RecordSplit; // empty, "hour" or "day"
    bool ResetStatistics = false;
    bool Check = false;
    std::string JUnitPath;
    // Warnings fail as failures do: exit status 3, failure elements in the JUnit file.
    bool Strict = false;
    std::string ReportPath;
    CheckSettings Tolerances;
    // A commissioning job: its file, the folder of its reports and summary, and the seconds
    // each module is read (0: no limit).
    std::string JobPath;
    std::string OutPath;
    int DurationS = 0;
    // Seconds after which a module of a job's round that has not answered once is given up.
    int UnreachableS = 0;
    // The modules a job commissions again although they have a verdict (--again), or all
    // (--all).
    std::vector<std::string> Again;
    bool All = false;
    // A recording judged afterwards, and the bounds it is read within.
    std::string ReplayPath;
    RecordingReader::Limits ReplayLimits;
    bool Help = false;
    bool Version = false;

    // Several modules, a targets file or the metrics endpoint: polled as a fleet, until
    // stopped or for the reads --run asks for.
    bool Fleet() const;
    RecordFile::Split Split() const;
    // How long log lines and recorded rows may wait to be written together.
    std::chrono::milliseconds Hold() const;
};

} // namespace kalvo::poll
