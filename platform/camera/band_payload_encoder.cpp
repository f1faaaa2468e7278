// Adapter from camera pictures and modes to the band encoder.
#include "platform/camera/band_payload_encoder.h"

namespace platform::camera {

// Maps a camera mode onto the band encoder's settings, and each picture onto a view of its three
// planes that the encoder reads in place. configure keeps the mode only once all checks pass, and
// encode refuses a picture whose size differs from that kept mode.
bool BandPayloadEncoder::configure(const CameraMode& mode) {
    if (!mode.compressed) return false;
    BandEncoderMode m;
    m.width = mode.width;
    m.height = mode.height;
    m.bandBits = mode.bandBits;
    m.compressionType = mode.compressionType;
    m.tableIndex = mode.tableIndex;
    if (encoder_.configure(m) != EncodeResult::Ok) return false;
    // Two separately computed payload sizes must agree, or the mode is refused before mode_
    // changes.
    if (encoder_.payloadBytes() != mode.payloadBytes()) return false;
    mode_ = mode;
    return true;
}

bool BandPayloadEncoder::encode(const Picture& picture, std::span<uint8_t> payload) {
    if (picture.width != mode_.width || picture.height != mode_.height) return false;
    PictureView420 view;
    view.y = picture.y.data();
    view.cb = picture.u.data();
    view.cr = picture.v.data();
    view.width = picture.width;
    view.height = picture.height;
    // Luma rows must be packed without padding, since the stride equals the width.
    view.strideY = picture.width;
    view.strideC = picture.chromaWidth();
    return encoder_.encodeFrame(view, payload) == EncodeResult::Ok;
}

}  // namespace platform::camera
