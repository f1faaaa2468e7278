// The streams of a multimedia stream whose samples the caller fills (internal to platform/dshow): the
// media stream filter they feed from, with one input pin per stream, and the streams themselves.
#pragma once

#include "platform/dshow/multimedia_stream.h"

namespace platform::dshow {

// The filter the streams add to the multimedia stream's graph ("MediaStreamFilter").
HRESULT CreateMediaStreamFilter(IBaseFilter** filter);

// A stream of `purpose` (MSPID_PrimaryVideo or MSPID_PrimaryAudio) fed by a new input pin of `filter`
// (made by CreateMediaStreamFilter), or feeding a new output pin of it (`write`). `owner` answers the
// samples' current time and must call DetachSampleStream before it goes; `streamObject` may give the
// video stream its IDirectDraw.
HRESULT CreateSampleStream(IBaseFilter* filter, IMultiMediaStream* owner, const MSPID& purpose,
                           IUnknown* streamObject, bool write, IMediaStream** stream);
void DetachSampleStream(IMediaStream* stream);
// The latest end time of the data the stream's samples got (-1 before any).
STREAM_TIME SampleStreamTime(IMediaStream* stream);
// Forgets that time (a seek).
void ResetSampleStreamTime(IMediaStream* stream);

// CLSID_AMAudioData.
HRESULT CreateAudioData(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);

}  // namespace platform::dshow
