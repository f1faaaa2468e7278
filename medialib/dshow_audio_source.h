// The DirectShow audio source: WAV, MPEG audio and, as plain audio, Windows Media audio, through one
// multimedia stream that plays through the graph or fills a memory block with PCM.
#pragma once

#include "medialib/stream_source.h"
#include "platform/dshow/media_streams.h"

class CDShowAudioSource : public CAudioSource {
  public:
    explicit CDShowAudioSource(const WCHAR* path);
    ~CDShowAudioSource() override;

    int Open(int mode, void* arg) override;
    int Close() override;
    int InitProperty() override;
    int Seek(LONGLONG position) override;
    int UpdateFrame(LONGLONG time) override;
    int SetState(int stopped) override;
    int SetVolume(int volume, int balance) override;
    int GetAudioData(BYTE** data, DWORD* length, DWORD* actual) override;
    int ReadAudio(LONGLONG start, LONGLONG end, BYTE** data, DWORD* size) override;
    int GetASampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) override;
    virtual int GetBufferSize(DWORD* size);

    platform::dshow::IAMMultiMediaStream* pMultiStream = nullptr;
    platform::dshow::IAudioMediaStream* pAudioStream = nullptr;
    platform::dshow::IAudioStreamSample* pAudioSample = nullptr;
    platform::dshow::IAudioData* pAudioData = nullptr;
    DWORD dwBufferSize = 0;
    BYTE* pBuffer = nullptr;

  private:
    int openSteps(int mode, const WAVEFORMATEX* format);
};

namespace medialib {

// The PCM format KtrSetAudioFormat set for the audio readers; null when none is set.
const WAVEFORMATEX* AudioFormatOverride();
void SetAudioFormatOverride(const WAVEFORMATEX* format);

}  // namespace medialib
