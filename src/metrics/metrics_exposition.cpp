/*
 * Builds whole exposition texts by draining an ExpositionStream, and maps an HTTP Accept header to
 * a format and its content type.
 */
#include "metrics/metrics_exposition.h"

#include "metrics/exposition_stream.h"

#include <array>

namespace kalvo {

namespace {

// Reads the stream in 16 KiB stretches and appends each one until Read returns 0 at the end of the
// text.
std::string Whole(ExpositionStream& stream) {
    std::string text;
    std::array<char, 16 * 1024> stretch{};
    while (const std::size_t count = stream.Read(stretch.data(), stretch.size())) {
        text.append(stretch.data(), count);
    }
    return text;
}

} // namespace

MetricsExposition::Format MetricsExposition::Negotiate(std::string_view accept) {
    // This is a substring test, so any header that names the OpenMetrics type picks it; an empty
    // header gets the Prometheus text format.
    return accept.find("application/openmetrics-text") != std::string_view::npos
               ? Format::OpenMetrics
               : Format::Prometheus;
}

std::string_view MetricsExposition::ContentType(Format format) {
    return format == Format::OpenMetrics
               ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
               : "text/plain; version=0.0.4; charset=utf-8";
}

std::string MetricsExposition::Text(std::vector<ModuleSnapshot> modules, Format format) {
    ExpositionStream stream(std::move(modules), format);
    return Whole(stream);
}

std::string MetricsExposition::ProbeText(ModuleSnapshot module, bool success, double seconds,
                                         Format format) {
    std::vector<ModuleSnapshot> one;
    // The probe's module goes through the same stream as a list of one, with the probe's result
    // shown before its families.
    one.push_back(std::move(module));
    ExpositionStream stream(std::move(one), format, ExpositionStream::Probe{success, seconds});
    return Whole(stream);
}

} // namespace kalvo
