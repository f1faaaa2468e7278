// The filter graph (CLSID_FilterGraph): IGraphBuilder with RenderFile, IMediaControl, IMediaSeeking,
// IMediaEventEx, and the renderers' IBasicAudio, IBasicVideo and IVideoWindow forwarded.
//
// Filters are enumerated newest first. RenderFile adds the source for the file, the splitter its
// container needs, the decoders and the renderers, trying filters already in the graph before the
// catalogue's, and answers S_OK, VFW_S_AUDIO_NOT_RENDERED or VFW_S_VIDEO_NOT_RENDERED (one stream
// could not be played), VFW_E_NO_AUDIO_HARDWARE (the sound was not rendered for want of a device),
// VFW_E_UNSUPPORTED_VIDEO / VFW_E_UNSUPPORTED_AUDIO (the only stream has no decoder), or a failure.
// Renderers play as fast as the data comes (there is no reference clock); a paused graph holds the
// picture at the position it was sought to. Events are queued and, with SetNotifyWindow, posted.
#pragma once

#include "platform/dshow/interfaces.h"

namespace platform::dshow {

// A decoder (or any catalogue filter) this graph must not pick by itself; other graphs still do.
HRESULT ExcludeFilterFromGraph(IUnknown* graph, const CLSID& clsid);

}  // namespace platform::dshow
