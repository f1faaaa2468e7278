// The multimedia stream's sink filter and its streams (internal to the media layer): one input pin per
// stream, pictures into DirectDraw surfaces, PCM into memory blocks.
#pragma once

#include <memory>

#include "platform/dshow/media_filters.h"
#include "platform/dshow/media_streams.h"
#include "platform/dshow/stream_channel.h"

namespace platform::dshow {

class MediaStreamFilter;

// A new sink filter with no pins, one reference for the caller.
MediaStreamFilter* NewMediaStreamFilter(HRESULT* hr);
IBaseFilter* AsBaseFilter(MediaStreamFilter* filter);
// Adds the input pin of a stream; the pin and the stream share the channel.
HRESULT AddSinkPin(MediaStreamFilter* filter, const std::shared_ptr<StreamChannel>& channel);

// Streams for the multimedia stream `owner` (not a reference: the owner holds its streams), one
// reference for the caller.
IMediaStream* NewVideoStream(IMultiMediaStream* owner, IDirectDraw* draw,
                             std::shared_ptr<StreamChannel> channel);
IMediaStream* NewAudioStream(IMultiMediaStream* owner, std::shared_ptr<StreamChannel> channel);

}  // namespace platform::dshow
