// The pump against sources of ours: one that never gives a frame, a surface or its end still finishes
// within the bound, and a mono job folds a stereo source.
#include "medialib/convert/convert_pump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "medialib/save/tests/save_fixture.h"

namespace medialib::test {
namespace {

// Frames and audio as scripted: `frames` is 0 for a source that never answers.
class SilentSource : public CVideoSource {
  public:
    SilentSource() : CVideoSource(nullptr) {
        nWidth = 32, nHeight = 24, dFrameRate = 25.0;
        llDuration = llRangeEnd = 30'000'000;
        nMediaType = 8;
    }
    int Open(int, void*) override { return 1; }
    int Close() override { return 1; }
    int InitProperty() override { return 1; }
    int Seek(LONGLONG) override { return 1; }
    int UpdateFrame(LONGLONG) override {
        ++updates;
        if (nActiveStream == 1 && !stereo.empty()) return 1;
        return 0;
    }
    int SetState(int) override { return 1; }
    int SetVolume(int, int) override { return 1; }
    int GetAudioData(BYTE** d, DWORD* l, DWORD* a) override {
        if (stereo.empty()) return 0;
        *d = stereo.data();
        *l = *a = static_cast<DWORD>(stereo.size());
        return 1;
    }
    int ReadAudio(LONGLONG, LONGLONG, BYTE**, DWORD*) override { return 0; }
    int GetVSampleTimes(LONGLONG* a, LONGLONG* b, LONGLONG* c) override { return *a = *b = *c = 0, 1; }
    int GetASampleTimes(LONGLONG* a, LONGLONG* b, LONGLONG* c) override { return *a = *b = *c = 0, 1; }
    int SetPlaySpeed(double) override { return 1; }
    double GetPlaySpeed() override { return 1.0; }
    int GetFrame(LONGLONG, IDirectDrawSurface**) override { return 0; }
    int updates = 0;
    std::vector<BYTE> stereo;  // 16-bit stereo audio given for every request
};

class Pump : public SaveTest {};

PumpJob jobFor(void* save, CVideoSource* source, const WCHAR* target, LONGLONG ms, WORD channels) {
    PumpJob j;
    j.save = save;
    j.source = source;
    j.target = target;
    j.endMs = j.totalMs = ms;
    j.width = 32, j.height = 24;
    j.rect = {0, 0, 32, 24};
    j.frameDuration = 400'000;
    j.audio = platform::dshow::WAVEFORMATEX{
        platform::dshow::WAVE_FORMAT_PCM, channels, 8000, 8000u * 2 * channels, WORD(2 * channels), 16, 0};
    j.sequential = true;
    return j;
}

TEST_F(Pump, ASourceThatGivesNothingEndsWithinTheBound) {
    RecordingTypes recording({8});
    const std::u16string path = onC("n.avi");
    tagSAVEASSTRUCT r = saveRecord(path, 8, 3000, 3000, 25.0, 32, 24);
    r.wfxAudio = platform::dshow::WAVEFORMATEX{platform::dshow::WAVE_FORMAT_PCM, 2, 8000, 32000, 4, 16, 0};
    void* save = KtrSaveStart(&r);
    ASSERT_NE(save, nullptr);
    SilentSource source;
    PumpJob j = jobFor(save, &source, path.c_str(), 3000, 2);
    EXPECT_EQ(RunPump(j), PumpEnd::Normal);
    EXPECT_GE(KtrGetVideoSavedTime(save), 3000);
    EXPECT_GE(KtrGetAudioSavedTime(save), 3000);
    // Two seconds of pictures of asking, then the rest of the timeline black.
    EXPECT_LT(source.updates, 200);
    EXPECT_EQ(KtrSaveEnd(save, 0), 1);
}

TEST_F(Pump, MonoJobKeepsTheLeftChannel) {
    RecordingTypes recording({8});
    const std::u16string path = onC("m.avi");
    tagSAVEASSTRUCT r = saveRecord(path, 8, 0, 1000, 25.0, 32, 24);
    r.wfxAudio = platform::dshow::WAVEFORMATEX{platform::dshow::WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
    void* save = KtrSaveStart(&r);
    ASSERT_NE(save, nullptr);
    SilentSource source;
    // Frames of left 0x1111 and right 0x2222, 200 ms at a time.
    for (int i = 0; i < 1600; ++i) {
        const int16_t lr[2] = {0x1111, 0x2222};
        source.stereo.insert(source.stereo.end(), reinterpret_cast<const BYTE*>(lr),
                             reinterpret_cast<const BYTE*>(lr) + 4);
    }
    PumpJob j = jobFor(save, &source, path.c_str(), 1000, 1);
    j.monoFold = true;
    EXPECT_EQ(RunPump(j), PumpEnd::Normal);
    std::vector<RecordedCall> audio;
    for (const RecordedCall& c : recorder().calls)
        if (c.kind == 'a') audio.push_back(c);
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio[0].amount, 3200u);  // 200 ms of mono 16-bit
    EXPECT_EQ(audio[0].firstByte, 0x11);
    KtrSaveEnd(save, 0);
}

}  // namespace
}  // namespace medialib::test
