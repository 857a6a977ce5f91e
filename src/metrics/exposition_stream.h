#pragma once

#include "metrics/metrics_exposition.h"
#include "metrics/module_snapshot.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kalvo {

// The exposition of a set of modules made as it is read, a stretch at a time: a scrape of
// thousands of modules holds their snapshots and one stretch of text, never the whole text
// (tens of megabytes) nor a copy of it. The families come in a fixed order, each with every
// module's samples.
class ExpositionStream {
public:
    // What a probe found, shown before the module's own families.
    struct Probe {
        bool Success;
        double Seconds;
    };

    ExpositionStream(std::vector<ModuleSnapshot> modules, MetricsExposition::Format format,
                     std::optional<Probe> probe = std::nullopt);
    ExpositionStream(const ExpositionStream&) = delete;
    ExpositionStream& operator=(const ExpositionStream&) = delete;

    // Writes the next at most `size` bytes of the text to `into`; 0 once all is read.
    std::size_t Read(char* into, std::size_t size);

private:
    // Adds the next family's heading or the next module's samples of it to what is pending.
    void Produce();

    std::vector<ModuleSnapshot> fModules;
    MetricsExposition::Format fFormat;
    std::size_t fSection = 0;
    std::size_t fModule = 0;
    bool fProduced = false;
    std::string fPending;
};

} // namespace kalvo
