// The capture library table.
#include "capture/capture_library.h"

namespace capture {

using namespace platform::grabora;

// Routes the element's calls to the capture library through a replaceable table of function
// pointers. The entries are matched to the fields of CaptureLibrary by position, so both lists
// must keep the same order; two swapped entries of the same function type would still compile.
const CaptureLibrary kGraboraLibrary{
    GraboraInitialize,
    GraboraUninitialize,
    GraboraResetDeviceList,
    GraboraEnumerateDevices,
    GraboraGetVideoDeviceCount,
    GraboraGetAudioDeviceCount,
    GraboraOpenVideoDevice,
    GraboraConfirmDevice,
    GraboraGetDeviceKind,
    GraboraConnect,
    GraboraResetSource,
    GraboraQueryBus,
    GraboraGetBusValue,
    GraboraSetBusValue,
    GraboraReleaseDevices,
    GraboraGetFormatCount,
    GraboraGetFormatSize,
    GraboraSetCaptureSize,
    GraboraSetFrameRate,
    GraboraSetNotifyWindow,
    GraboraSetVideoOwner,
    GraboraPlaceVideo,
    GraboraSetMode,
    GraboraEnableRenderer,
    GraboraStartPreview,
    GraboraStopGraph,
    GraboraGetEvent,
    GraboraCanGrabDib,
    GraboraGrabDib,
    GraboraGrabPackedDib,
    GraboraEnableAudio,
    GraboraSetCaptureFile,
    GraboraSetFileKind,
    GraboraSetAudioFormat,
    GraboraSetVideoBitRate,
    GraboraGetCaptureOption,
    GraboraSetCaptureOption,
    GraboraStartCapture,
    GraboraStopCapture,
    GraboraShowDevicePages,
    GraboraGetDeviceInterface,
    GraboraGetProperty,
    GraboraSetProperty,
    GraboraPlaceVideoBeforeStart,
    GraboraRestartGraph,
    GraboraGetAudioInputNames,
    GraboraGetAudioInputCount,
    GraboraGetCurrentAudioInput,
    GraboraSelectAudioInput,
    GraboraIsMotionDetectionOn,
    GraboraSetMotionDetection,
    GraboraArmMotionDetection,
    GraboraResetMotionReference,
    GraboraSetMotionThreshold,
    GraboraSetMotionOption,
};

namespace {
// Stays non-null: it starts at the default table and setCaptureLibrary turns null into that table.
const CaptureLibrary* current = &kGraboraLibrary;
}  // namespace

// A caller that keeps the reference for several calls, as startPreview does, stays on that table
// even if another is set meanwhile.
const CaptureLibrary& captureLibrary() {
    return *current;
}

// Keeps the pointer, not a copy, so later edits to the caller's table take effect at once.
void setCaptureLibrary(const CaptureLibrary* library) {
    current = library ? library : &kGraboraLibrary;
}

}  // namespace capture
