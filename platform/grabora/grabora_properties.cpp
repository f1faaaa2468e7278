// The library's property pass-through to the open camera and its device interface.
#include <cstring>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/grabora/grabora.h"
#include "platform/grabora/session.h"
#include "platform/ks/ks_types.h"

namespace platform::grabora {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Carries property requests from callers to the open camera. Get and set differ in the flag they
// send and in get insisting on an output buffer; both end in one helper that checks the lengths,
// rewrites the header in a private copy and calls the camera under the session lock.
constexpr HRESULT kOk = 0;
constexpr HRESULT kFail = E_FAIL;
constexpr HRESULT kInvalidArg = E_INVALIDARG;
constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80070015);
constexpr ULONG kMaxPropertyBytes = 1u << 20;

// Sends the caller's request with the header made to name `set` and `item`; the answer is never
// reported longer than `out`.
HRESULT passThrough(const GUID* set, ULONG item, ULONG flags, void* in, ULONG inLength, void* out,
                    ULONG outLength, ULONG* bytesReturned) {
    // Cleared before any check, so a caller that ignores the result still reads 0 after a failure.
    if (bytesReturned) *bytesReturned = 0;
    if (!set || !in || inLength < sizeof(KSPROPERTY) || inLength > kMaxPropertyBytes ||
        outLength > kMaxPropertyBytes || (outLength && !out))
        return kInvalidArg;
    Lock l(sessionMutex());
    Session& s = session();
    if (!s.camera) return kNotReady;
    // The header is rewritten in this copy, which leaves the caller's input buffer as it was.
    std::vector<BYTE> request(static_cast<const BYTE*>(in), static_cast<const BYTE*>(in) + inLength);
    KSPROPERTY header;
    std::memcpy(&header, request.data(), sizeof header);
    header.Set = *set;
    header.Id = item;
    header.Flags = flags;
    std::memcpy(request.data(), &header, sizeof header);
    // A set without its own output carries its value in the request.
    void* answer = out ? out : request.data();
    // When `out` is null the answer overwrites the private copy and is dropped on return.
    const ULONG answerLength = out ? outLength : inLength;
    ULONG returned = 0;
    const NTSTATUS status = s.camera->property(request.data(), inLength, answer, answerLength, &returned);
    if (!NT_SUCCESS(status)) return kFail;
    if (returned > answerLength) return kFail;
    if (bytesReturned) *bytesReturned = returned;
    return kOk;
}

}  // namespace

HRESULT GraboraGetProperty(const GUID* set, ULONG item, void* in, ULONG inLength, void* out, ULONG outLength,
                           ULONG* bytesReturned) {
    if (!out || !outLength) return kInvalidArg;
    return passThrough(set, item, KSPROPERTY_TYPE_GET, in, inLength, out, outLength, bytesReturned);
}

HRESULT GraboraSetProperty(const GUID* set, ULONG item, void* in, ULONG inLength, void* out,
                           ULONG outLength) {
    return passThrough(set, item, KSPROPERTY_TYPE_SET, in, inLength, out, outLength, nullptr);
}

HRESULT GraboraGetDeviceInterface(void** device) {
    if (!device) return kInvalidArg;
    // Held across both reads of the camera pointer, so it cannot change between the test and the
    // call. For a kernel-streaming camera the handle stays owned by the camera object: callers
    // must not close it or use it after the camera is released.
    Lock l(sessionMutex());
    *device = session().camera ? session().camera->handle() : nullptr;
    return *device ? kOk : kNotReady;
}

}  // namespace platform::grabora
