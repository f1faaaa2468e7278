// Fuzz target: the movie exporter's settings container; what it accepts writes back to a container it
// accepts again with the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "medialib/mov_export_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto settings = medialib::ParseMovExportSettings({data, size});
    if (!settings) return 0;
    const std::vector<uint8_t> again = medialib::WriteMovExportSettings(*settings);
    const auto back = medialib::ParseMovExportSettings(again);
    if (!back || back->videoType != settings->videoType || back->quality != settings->quality ||
        back->soundFormat != settings->soundFormat || back->sampleRate != settings->sampleRate)
        std::abort();
    return 0;
}
