// The capture library as the element calls it: one table of its operations, bound to the library by
// default; tests replace single entries (copy kGraboraLibrary, change what the case needs).
#pragma once

#include "platform/grabora/grabora.h"

namespace capture {

// Describes the capture library as a set of function pointers, so that the session code calls
// through captureLibrary() and not the library directly. Each field takes its type from the real
// function by decltype, so a changed signature shows up as a compile error wherever a replacement
// or a call no longer fits. The default table is filled by position, which makes the field order
// part of the contract: add a field here and in kGraboraLibrary at the same place.
struct CaptureLibrary {
    decltype(&platform::grabora::GraboraInitialize) initialize;
    decltype(&platform::grabora::GraboraUninitialize) uninitialize;
    decltype(&platform::grabora::GraboraResetDeviceList) resetDeviceList;
    // Takes each list with its capacity in records. The session clears both lists and calls
    // resetDeviceList first, then asks for the counts separately.
    decltype(&platform::grabora::GraboraEnumerateDevices) enumerateDevices;
    decltype(&platform::grabora::GraboraGetVideoDeviceCount) videoDeviceCount;
    decltype(&platform::grabora::GraboraGetAudioDeviceCount) audioDeviceCount;
    // The session does not read a 0 from this as a plain failure: it goes on to look at the device
    // kind before deciding.
    decltype(&platform::grabora::GraboraOpenVideoDevice) openVideoDevice;
    decltype(&platform::grabora::GraboraConfirmDevice) confirmDevice;
    decltype(&platform::grabora::GraboraGetDeviceKind) deviceKind;
    decltype(&platform::grabora::GraboraConnect) connect;
    decltype(&platform::grabora::GraboraResetSource) resetSource;
    decltype(&platform::grabora::GraboraQueryBus) queryBus;
    decltype(&platform::grabora::GraboraGetBusValue) getBusValue;
    decltype(&platform::grabora::GraboraSetBusValue) setBusValue;
    decltype(&platform::grabora::GraboraReleaseDevices) releaseDevices;
    decltype(&platform::grabora::GraboraGetFormatCount) formatCount;
    // Writes width and height through its pointers; the session skips a format when this answers
    // 0.
    decltype(&platform::grabora::GraboraGetFormatSize) formatSize;
    decltype(&platform::grabora::GraboraSetCaptureSize) setCaptureSize;
    decltype(&platform::grabora::GraboraSetFrameRate) setFrameRate;
    decltype(&platform::grabora::GraboraSetNotifyWindow) setNotifyWindow;
    decltype(&platform::grabora::GraboraSetVideoOwner) setVideoOwner;
    decltype(&platform::grabora::GraboraPlaceVideo) placeVideo;
    decltype(&platform::grabora::GraboraSetMode) setMode;
    decltype(&platform::grabora::GraboraEnableRenderer) enableRenderer;
    // Here 0 means started, the reverse of initialize and setCaptureSize, where 0 is a refusal.
    decltype(&platform::grabora::GraboraStartPreview) startPreview;
    decltype(&platform::grabora::GraboraStopGraph) stopGraph;
    decltype(&platform::grabora::GraboraGetEvent) getEvent;
    decltype(&platform::grabora::GraboraCanGrabDib) canGrabDib;
    decltype(&platform::grabora::GraboraGrabDib) grabDib;
    decltype(&platform::grabora::GraboraGrabPackedDib) grabPackedDib;
    decltype(&platform::grabora::GraboraEnableAudio) enableAudio;
    decltype(&platform::grabora::GraboraSetCaptureFile) setCaptureFile;
    decltype(&platform::grabora::GraboraSetFileKind) setFileKind;
    decltype(&platform::grabora::GraboraSetAudioFormat) setAudioFormat;
    decltype(&platform::grabora::GraboraSetVideoBitRate) setVideoBitRate;
    decltype(&platform::grabora::GraboraGetCaptureOption) getCaptureOption;
    decltype(&platform::grabora::GraboraSetCaptureOption) setCaptureOption;
    decltype(&platform::grabora::GraboraStartCapture) startCapture;
    decltype(&platform::grabora::GraboraStopCapture) stopCapture;
    decltype(&platform::grabora::GraboraShowDevicePages) showDevicePages;
    decltype(&platform::grabora::GraboraGetDeviceInterface) deviceInterface;
    decltype(&platform::grabora::GraboraGetProperty) getProperty;
    decltype(&platform::grabora::GraboraSetProperty) setProperty;
    decltype(&platform::grabora::GraboraPlaceVideoBeforeStart) placeVideoBeforeStart;
    decltype(&platform::grabora::GraboraRestartGraph) restartGraph;
    decltype(&platform::grabora::GraboraGetAudioInputNames) audioInputNames;
    decltype(&platform::grabora::GraboraGetAudioInputCount) audioInputCount;
    decltype(&platform::grabora::GraboraGetCurrentAudioInput) currentAudioInput;
    decltype(&platform::grabora::GraboraSelectAudioInput) selectAudioInput;
    decltype(&platform::grabora::GraboraIsMotionDetectionOn) isMotionDetectionOn;
    decltype(&platform::grabora::GraboraSetMotionDetection) setMotionDetection;
    // Called with 0 to pause and 1 to resume around a preview start, whereas isMotionDetectionOn
    // tells whether detection is in use at all.
    decltype(&platform::grabora::GraboraArmMotionDetection) armMotionDetection;
    decltype(&platform::grabora::GraboraResetMotionReference) resetMotionReference;
    decltype(&platform::grabora::GraboraSetMotionThreshold) setMotionThreshold;
    decltype(&platform::grabora::GraboraSetMotionOption) setMotionOption;
};

// The extern matters: a const object at namespace scope otherwise has internal linkage, and other
// sources could not link to it.
extern const CaptureLibrary kGraboraLibrary;

// The table in use (never null).
const CaptureLibrary& captureLibrary();
// Replaces the table (null restores kGraboraLibrary). The table must outlive its use.
void setCaptureLibrary(const CaptureLibrary* library);

}  // namespace capture
