// Audio capture sources: one output pin "Capture" offering the source's PCM format, streaming 20 ms
// buffers while the graph runs. Sources: a WAV file (played in a loop, paced in real time), a
// synthetic tone, or an ALSA capture device. The audio input category lists ALSA's capture devices.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow/interfaces.h"

namespace platform::dshow {

constexpr CLSID CLSID_AudioCaptureSource{
    0x6F1C2A20, 0x3B7E, 0x4D2A, {0x9C, 0x11, 0x5E, 0x0A, 0x77, 0x42, 0x81, 0x01}};

// The capture filter's input mixer: the level (0..1) and enable switch of what it captures, and the pan of
// stereo input (-1 left .. 1 right). Applied to the samples it delivers.
constexpr IID IID_IAMAudioInputMixer{
    0x54C39221, 0x8380, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
struct IAMAudioInputMixer : IUnknown {
    virtual HRESULT put_Enable(BOOL enable) = 0;
    virtual HRESULT get_Enable(BOOL* enable) = 0;
    virtual HRESULT put_MixLevel(double level) = 0;
    virtual HRESULT get_MixLevel(double* level) = 0;
    virtual HRESULT put_Pan(double pan) = 0;
    virtual HRESULT get_Pan(double* pan) = 0;

  protected:
    ~IAMAudioInputMixer() = default;
};

// `source`: "wav:PATH", "tone:HZ:PEAK" (PEAK 0..1; 44.1 kHz, 16-bit, mono) or "alsa:DEVICE".
// E_INVALIDARG for an unknown form, VFW_E_INVALIDMEDIATYPE for a file that is not 8/16-bit PCM.
// An ALSA device is opened when the graph pauses; a device another program holds fails that pause.
HRESULT CreateAudioCaptureFilter(const std::string& source, IBaseFilter** filter);

struct AlsaCaptureDevice {
    std::string name;            // for snd_pcm_open
    std::u16string description;  // the hint's first description line
};
// Capture PCMs from ALSA's device hints (none when ALSA lists none).
std::vector<AlsaCaptureDevice> AlsaCaptureDevices();
// Whether the audio input category lists them (on by default; tests that need a fixed list turn it off).
void setAlsaCaptureListed(bool listed);
bool alsaCaptureListed();

}  // namespace platform::dshow
