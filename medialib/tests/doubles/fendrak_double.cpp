// A scripted double of the maker's MP4 engine: the 36 entry points, answers from the script, every call
// and the pictures and PCM handed to its encoder recorded. Decoded pictures: pixel (x, y) from the bottom
// is (x, y, the time's low byte) as blue, green, red.
#include <cstring>

#include "medialib/tests/doubles/fendrak_double_script.h"

namespace {

// Carries traffic both ways: tests set the answers before calling the library and read the records
// afterwards. Nothing here clears it, so calls, pictures and PCM pile up until a test resets the
// script.
FendrakScript gScript;
// Only the addresses matter: they are distinct non-null handles, and the ints are never read.
int gManager, gDecoder, gEncoder;

// Keeps the calls in order, so tests can check sequences such as open before close. Parameter
// getters, colour space calls, flag setters and the two encode calls don't go through it.
void note(const char* call) {
    gScript.calls.emplace_back(call);
}

}  // namespace

// C linkage keeps the names unmangled for lookup by name, and default visibility keeps them
// exported even in a build that hides symbols.
#define KV_EXPORT extern "C" __attribute__((visibility("default")))

KV_EXPORT FendrakScript* FendrakDoubleScript() {
    return &gScript;
}

KV_EXPORT int MediaFileMgr_CreateMediaFileMgr(void** manager) {
    note("CreateMediaFileMgr");
    *manager = &gManager;
    return 0;
}
KV_EXPORT int MediaFileMgr_DestroyMediaFileMgr(void*) {
    note("DestroyMediaFileMgr");
    return 0;
}
// Every request gets the same decoder, and releasing it frees nothing, so balance between the two
// shows only in the recorded calls.
KV_EXPORT void* MediaFileMgr_GetFDecoder(void*, int) {
    note("GetFDecoder");
    return &gDecoder;
}
KV_EXPORT void* MediaFileMgr_GetFEncoder(void*, int) {
    note("GetFEncoder");
    return &gEncoder;
}
KV_EXPORT int MediaFileMgr_GetMediaFileTypeByExtName(void*, const char16_t*) {
    note("GetMediaFileTypeByExtName");
    return 7;
}
KV_EXPORT int MediaFileMgr_ReleaseFDecoder(void*, void*) {
    note("ReleaseFDecoder");
    return 0;
}
KV_EXPORT int MediaFileMgr_ReleaseFEncoder(void*, void*) {
    note("ReleaseFEncoder");
    return 0;
}
KV_EXPORT int MediaFileMgr_GetFirstFrame() {
    return -1;
}
// The path is ignored; the script alone decides whether opening succeeds.
KV_EXPORT int MFDecoder_OpenFile(void*, const char16_t*) {
    note("DecoderOpenFile");
    return gScript.openResult;
}
KV_EXPORT int MFDecoder_CloseFile(void*) {
    note("DecoderCloseFile");
    return 0;
}
// Copies the whole record, so the caller's buffer must be at least as large as the binding's
// struct.
KV_EXPORT int MFDecoder_GetFParam(void*, void* r) {
    std::memcpy(r, &gScript.file, sizeof gScript.file);
    return 0;
}
KV_EXPORT int MFDecoder_GetVParam(void*, void* r) {
    std::memcpy(r, &gScript.video, sizeof gScript.video);
    return 0;
}
KV_EXPORT int MFDecoder_GetAParam(void*, void* r) {
    std::memcpy(r, &gScript.audio, sizeof gScript.audio);
    return 0;
}
KV_EXPORT int MFDecoder_GetSupportedColorSpace(void*, DWORD* spaces) {
    *spaces = gScript.decoderSpaces;
    return 0;
}
// Only space 4 is accepted, whatever the script's `decoderSpaces` offers; the encoder's
// counterpart answers from the script instead.
KV_EXPORT int MFDecoder_SetColorSpace(void*, int space) {
    return space == 4 ? 0 : -1;
}
KV_EXPORT int MFDecoder_DecodeVF(void*, DWORD timeMs, BYTE* buffer, DWORD size, DWORD* first,
                                 DWORD* frameMs) {
    // Recorded before the size check, so a call that fails for a short buffer still appears with
    // its time.
    note("DecodeVF");
    gScript.decodeTimes.push_back(timeMs);
    const int w = static_cast<int>(gScript.video.width), h = static_cast<int>(gScript.video.height);
    // Rows are padded to 4 bytes: a width of 5 needs 15 and takes 16.
    const size_t pitch = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    // On failure the buffer, `first` and `frameMs` are left unwritten.
    if (pitch * h > size) return -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* p = buffer + y * pitch + x * 3;
            p[0] = static_cast<BYTE>(x);
            p[1] = static_cast<BYTE>(y);
            // Times 256 ms apart look alike: 1000 and 1256 both give 232. `decodeTimes` holds the
            // full value.
            p[2] = static_cast<BYTE>(timeMs);
        }
    *first = 1;
    *frameMs = gScript.video.frameMs;
    return 0;
}
KV_EXPORT int MFEncoder_CreateFile(void*, const char16_t*) {
    note("EncoderCreateFile");
    return 0;
}
KV_EXPORT int MFEncoder_CloseFile(void*) {
    note("EncoderCloseFile");
    return 0;
}
// Stores a copy, so tests can inspect the settings after the caller's record is gone.
KV_EXPORT int MFEncoder_SetFParam(void*, const void* r) {
    note("SetFParam");
    std::memcpy(&gScript.setFile, r, sizeof gScript.setFile);
    return 0;
}
KV_EXPORT int MFEncoder_SetVParam(void*, const void* r) {
    note("SetVParam");
    std::memcpy(&gScript.setVideo, r, sizeof gScript.setVideo);
    return 0;
}
KV_EXPORT int MFEncoder_SetAParam(void*, const void* r) {
    note("SetAParam");
    std::memcpy(&gScript.setAudio, r, sizeof gScript.setAudio);
    return 0;
}
KV_EXPORT int MFEncoder_GetSupportedColorSpace(void*, DWORD* spaces) {
    *spaces = gScript.encoderSpaces;
    return 0;
}
KV_EXPORT int MFEncoder_SetColorSpace(void*, int space) {
    // Kept before answering, so a space that the script refuses can still be checked.
    gScript.colourSpace = space;
    return gScript.colourResult;
}
// `lumaBytes` counts the luma plane alone; two quarter-size chroma planes follow. 3072 luma bytes
// mean a block of 4608, and the caller must supply all of it.
KV_EXPORT int MFEncoder_EncodeVF(void*, const BYTE* yuv, DWORD lumaBytes, DWORD* output) {
    gScript.pictures.emplace_back(yuv, yuv + lumaBytes + lumaBytes / 2);
    gScript.pictureBytes.push_back(lumaBytes);
    *output = 0;
    return 0;
}
KV_EXPORT int MFEncoder_EncodeAF(void*, const BYTE* pcm, DWORD bytes, DWORD* output) {
    // Blocks are joined into one run, so their boundaries are lost and only the total sound can be
    // compared.
    gScript.pcm.insert(gScript.pcm.end(), pcm, pcm + bytes);
    *output = 0;
    return 0;
}
KV_EXPORT int MFEncoder_SetRotateFlag(void*, int flag) {
    // The script starts at -1, which tells a flag never set from one set to 0.
    gScript.rotateFlag = flag;
    return 0;
}
KV_EXPORT int MFEncoder_SetLumoraFlag(void*, int flag) {
    gScript.makerFlag = flag;
    return 0;
}
// Present but not used by the library.
KV_EXPORT int MFDecoder_GetCurrentUsedColorSpace() {
    return 4;
}
KV_EXPORT int MFDecoder_DecodeAF() {
    return -1;
}
KV_EXPORT int MFDecoder_GetUserInfo() {
    return -1;
}
KV_EXPORT int MFDecoder_GetRotateFlag() {
    return 0;
}
// A fixed answer, not the space recorded by `MFEncoder_SetColorSpace`.
KV_EXPORT int MFEncoder_GetCurrentUsedColorSpace() {
    return 4;
}
KV_EXPORT int MFEncoder_GetEncodedVFTime() {
    return 0;
}
KV_EXPORT int MFEncoder_GetEncodedAFTime() {
    return 0;
}
KV_EXPORT int MFEncoder_SetUserInfo() {
    return 0;
}
KV_EXPORT int MFDecoder_GetLumoraFlag() {
    return 0;
}
