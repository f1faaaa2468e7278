// What the media layer's own filters tell each other: the stream behind a splitter's pin, the state of
// a renderer, and the creation functions of each filter class.
#pragma once

#include <string>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/ffmpeg_media.h"

struct KEVENT;

namespace platform::dshow {

// On a splitter's output pin: the stream it carries.
constexpr IID IID_IStreamOrigin{0x6F1C2A10, 0x3B7E, 0x4D2A, {0x9C, 0x11, 0x5E, 0x0A, 0x77, 0x42, 0x81, 0x01}};
struct IStreamOrigin : IUnknown {
    virtual const StreamDescription* Stream() = 0;

  protected:
    ~IStreamOrigin() = default;
};

// On a renderer: where it is in the stream and whether it holds a paused picture.
constexpr IID IID_IRendererState{
    0x6F1C2A11, 0x3B7E, 0x4D2A, {0x9C, 0x11, 0x5E, 0x0A, 0x77, 0x42, 0x81, 0x01}};
struct IRendererState : IUnknown {
    virtual LONGLONG Position() = 0;
    // True once a paused renderer has its first sample (or the end of the stream).
    virtual bool Prerolled() = 0;
    // True once the end of the stream has been rendered.
    virtual bool Finished() = 0;

  protected:
    ~IRendererState() = default;
};

// On a splitter or source: the seeking of the whole file.
constexpr IID IID_IFileSeeking{0x6F1C2A12, 0x3B7E, 0x4D2A, {0x9C, 0x11, 0x5E, 0x0A, 0x77, 0x42, 0x81, 0x01}};
struct IFileSeeking : IUnknown {
    virtual LONGLONG Duration() = 0;
    virtual HRESULT SeekTo(LONGLONG time) = 0;

  protected:
    ~IFileSeeking() = default;
};

// On a renderer: the graph's playback rate, by which it divides the times it waits on the clock.
constexpr IID IID_IPlayRate{0x6F1C2A13, 0x3B7E, 0x4D2A, {0x9C, 0x11, 0x5E, 0x0A, 0x77, 0x42, 0x81, 0x01}};
struct IPlayRate : IUnknown {
    virtual void SetPlayRate(double rate) = 0;

  protected:
    ~IPlayRate() = default;
};

// Blocks until `clock` reaches `time` (true) or `cancel` is set (false); true at once without a clock.
bool WaitForClock(IReferenceClock* clock, REFERENCE_TIME time, ::KEVENT* cancel);

using FilterCreator = HRESULT (*)(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateFileSource(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateSplitter(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateDecoderFilter(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateVideoRenderer(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateAudioRenderer(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateAviMux(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateFileWriter(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateMjpegCompressor(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
// The MPEG writers, the MPEG-4 multiplexer and the colour space converter.
HRESULT CreateEncodingWriter(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateFilterGraph(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateMultiMediaStream(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateCaptureGraphBuilder(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);
HRESULT CreateSystemClock(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object);

// Which decoder class takes a stream (GUID_NULL: none of the system's).
CLSID DecoderFor(const StreamDescription& stream);
// The connection type a splitter pin offers for a stream.
CMediaType StreamMediaType(const StreamDescription& stream);
// Uncompressed types: bottom-up 32-bit RGB pictures, 16-bit PCM.
CMediaType Rgb32Type(int width, int height, int64_t frameTime);
CMediaType PcmType(int sampleRate, int channels, int bitsPerSample);
// The Linux path of a file name a program gives (a Windows path, or already a Linux one).
std::string MediaHostPath(const std::u16string& path);
// A CUnknown-based object handed out through `iid`, deleted when that fails.
HRESULT HandOut(CUnknown* object, REFIID iid, void** out);

}  // namespace platform::dshow
