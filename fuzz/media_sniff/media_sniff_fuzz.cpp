// The type sniffers over hostile bytes: the codec markers of a file head (both scan forms) and the
// media type of a file name made of the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "medialib/codec_sniff.h"
#include "medialib/media_type_detect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> head(data, size < medialib::kFileHeadSize ? size : medialib::kFileHeadSize);
    unsigned all = medialib::kMarkerMjpg | medialib::kMarkerRdc | medialib::kMarkerI420 |
                   medialib::kMarkerLbyr | medialib::kMarkerDmb1;
    if (head.size() >= 4) {
        medialib::FindHeadMarkers(head, head.size() - 4, all);
        medialib::FindHeadMarkers(head, medialib::kFileHeadSize, medialib::kMarkerMjpg);
    }
    std::u16string name;
    for (size_t i = 0; i + 1 < size && name.size() < 300; i += 2)
        name.push_back(char16_t(data[i] | data[i + 1] << 8));
    medialib::DetectMediaType(name.c_str());
    medialib::IsVideoExtension(name.c_str());
    medialib::IsWindowsMediaExtension(name.c_str());
    return 0;
}
