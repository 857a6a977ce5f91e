#pragma once

#include "recording/recording_reader.h"
#include "session/module_session.h"
#include "session/session_plan.h"

#include <cstddef>

namespace kalvo {

// A recorded Run fed back through a session, row by row at the recorded times: its readings
// are judged as a live run of them was. A recording keeps only the reads that succeeded: a
// block read twice running means the other's read between them failed, and is fed as such.
class RecordingReplay {
public:
    struct Outcome {
        std::size_t Rows = 0;
        double First = 0; // seconds since the epoch
        double Last = 0;
    };

    // Begins the session's run at the first row with `plan` and ends it at the last.
    static Outcome Feed(RecordingReader& reader, ModuleSession& session, const SessionPlan& plan);

private:
    static ModuleSession::Clock::time_point At(double seconds);
    static void Take(const RecordingReader::Row& row,
                     const std::vector<std::optional<Quantity>>& columns, ModbusRegisters& image);
};

} // namespace kalvo
