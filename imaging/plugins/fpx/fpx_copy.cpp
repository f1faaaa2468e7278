// Copies between the host's stream and the temporary file, in pieces, every write checked.
#include <vector>

#include "imaging/plugins/fpx/fpx_plug.h"
#include "platform/pixpltfm/pixpltfm.h"

namespace imaging::plugins::fpx {

namespace {

using namespace platform::pixpltfm;

// Moves whole files between the host's stream and the record's temporary file in pieces of 4096
// bytes. Both directions reopen the file by its path, converted to 16-bit characters, and take a
// short piece as the end. The stream is copied from wherever it stands, so callers position it
// first.
PixFile OpenTemp(const FpxRecord* r, int32_t mode) {
    std::vector<char16_t> path(r->temp.path().size() + 1);
    pixStrFromCStr(path.data(), static_cast<int32_t>(path.size()), r->temp.path().c_str());
    return pixFileOpen(path.data(), mode);
}

}  // namespace

// Leaves the stream behind the four bytes it read when it succeeds.
bool ProbeFpx(pfio::StreamProcs* stream) {
    static const uint8_t kSignature[4] = {0xD0, 0xCF, 0x11, 0xE0};
    uint8_t head[4] = {};
    if (stream->seek(stream, 0, 0) != 0 || stream->read(stream, head, 4) != 4) return false;
    for (int i = 0; i < 4; ++i)
        if (head[i] != kSignature[i]) return false;
    return true;
}

int32_t CopyStreamToTempFile(FpxRecord* r) {
    PixFile file = OpenTemp(r, kPixFileWrite);
    if (!file) return pfio::kPixIOErrWrite;
    uint8_t piece[kCopyPiece];
    int32_t code = 0;
    for (;;) {
        const int32_t n = r->stream->read(r->stream, piece, kCopyPiece);
        if (n > 0 && (!pixFileWrite(file, piece, static_cast<uint32_t>(n)) ||
                      pixFileWait(file) != static_cast<uint32_t>(n))) {
            code = pfio::kPixIOErrWrite;
            break;
        }
        // 10000 bytes arrive as 4096, 4096 and 1808; a length that is a multiple of 4096 ends with
        // an empty piece.
        if (n < kCopyPiece) break;
    }
    // A failed close counts as a write error, but an earlier code is kept.
    if (!pixFileClose(file) && code == 0) code = pfio::kPixIOErrWrite;
    return code;
}

int32_t CopyTempFileToStream(FpxRecord* r) {
    PixFile file = OpenTemp(r, kPixFileRead);
    if (!file) return pfio::kPixIOErrFormat;
    uint8_t piece[kCopyPiece];
    int32_t code = 0;
    for (;;) {
        if (!pixFileRead(file, piece, kCopyPiece)) {
            code = pfio::kPixIOErrWrite;
            break;
        }
        const int32_t n = static_cast<int32_t>(pixFileWait(file));
        if (n > 0 && r->stream->write(r->stream, piece, n) != n) {
            code = pfio::kPixIOErrWrite;
            break;
        }
        if (n < kCopyPiece) break;
    }
    pixFileClose(file);
    return code;
}

}  // namespace imaging::plugins::fpx
