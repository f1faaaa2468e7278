// Frame composition with recording effects: what each effect step receives (name, inputs, parameter
// block, elapsed, total), the track's opening transition from the background, a transition into a later
// pan/crop, the back buffer after a transition, slots rebuilt only for a new effect clip, dropped frames,
// unprepared pictures and the mask transition's mask.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/win32/memory.h"
#include "player_playback_fixture.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/surface_helpers.h"

namespace {

using namespace SLIDESHOW;
using namespace player_test;
using slidora::IDirectDrawSurface;

struct Step {
    std::u16string name;
    IDirectDrawSurface* first;
    IDirectDrawSurface* second;
    void* param;
    DWORD elapsed;
    DWORD total;
    RECT target;
};
std::vector<Step> gSteps;
int gCreated = 0;

class Recording : public slidora::CEffect {
  public:
    bool Render(slidora::tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                IDirectDrawSurface** output, DWORD elapsed) override {
        gSteps.push_back(
            {desc.effect.szName, first, second, desc.effect.pParam, elapsed, desc.dwTotal, desc.rcTarget});
        // A pan/crop makes its own output.
        if (*output == nullptr)
            slidora::CreateOffscreenSurface(output, static_cast<DWORD>(desc.rcTarget.right),
                                            static_cast<DWORD>(desc.rcTarget.bottom), 32);
        return true;
    }
};
slidora::CEffect* makeRecording() {
    ++gCreated;
    return new Recording;
}

IDirectDrawSurface* surface(int w, int h, COLORREF colour) {
    IDirectDrawSurface* s = slidora::CreateSurfaceWithDirectDraw(slidora::GetEffectDirectDraw(), w, h, 32);
    slidora::FillSurfaceColor(s, 0, 0, 0, colour);
    return s;
}

uint32_t pixelOf(IDirectDrawSurface* s, int x, int y) {
    platform::ddraw::DDSURFACEDESC d{};
    if (!slidora::LockSurface(s, &d)) return 0xFFFFFFFF;
    const auto* p = static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch + x * 4;
    const uint32_t v = static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
    slidora::UnlockSurface(s);
    return v;
}

class CompositionTest : public PlaybackTest {
  protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        gSteps.clear();
        gCreated = 0;
    }
    void TearDown() override {
        if (player)
            for (int i = 0; i < peer->clipCount(); ++i) {
                VIDEOCLIP& r = peer->record(i);
                for (IDirectDrawSurface** s :
                     {reinterpret_cast<IDirectDrawSurface**>(&r.pSource), &r.pBeginFrame, &r.pEndFrame})
                    if (*s) (*s)->Release(), *s = nullptr;
            }
        for (IDirectDrawSurface* s : pictures) s->Release();
        PlaybackTest::TearDown();
    }
    // A player ready to compose at 640 x 480 (no workers), each clip given a picture of that size.
    void ready(CSLWTimeLine* line, std::vector<COLORREF> colours) {
        make(line, nullptr);
        peer->duration();
        peer->setReadyForPlay(640, 480, 32);
        peer->setState(SlideShowPlaying);
        for (size_t i = 0; i < colours.size(); ++i) {
            IDirectDrawSurface* s = surface(640, 480, colours[i]);
            peer->record(static_cast<int>(i)).pSource = s;
            pictures.push_back(s);
            s->AddRef();
        }
    }
    std::vector<IDirectDrawSurface*> pictures;
};

TEST_F(CompositionTest, ClipTransitionStepsAndTheirSlot) {
    auto scope = slidora::setEffectCreatorForTest(u"TSTFade", &makeRecording);
    CSLWTimeLine* line = MakeTimeLine({{0, 2000, {}}, {1000, 3000, {}}});
    auto* clip0 = line->GetVideoTracks(0)->GetClips(0);
    clip0->PutpTransition(MakeEffect(u"TSTFade", LUMEFFECT::kTransition, 1000, 2000));
    ready(line, {0x0000FF, 0x00FF00});
    for (DWORD t : {1000u, 1250u, 1999u}) EXPECT_EQ(peer->playFrame(t), 2);
    ASSERT_EQ(gSteps.size(), 3u);
    EXPECT_EQ(gCreated, 1);  // one instance for the three steps
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(gSteps[i].name, u"TSTFade");
        EXPECT_EQ(gSteps[i].first, pictures[0]);
        EXPECT_EQ(gSteps[i].second, pictures[1]);
        EXPECT_EQ(gSteps[i].total, 1000u);
        EXPECT_EQ(gSteps[i].target.right, 640);
    }
    EXPECT_EQ(gSteps[0].elapsed, 0u);
    EXPECT_EQ(gSteps[1].elapsed, 250u);
    EXPECT_EQ(gSteps[2].elapsed, 999u);
    EXPECT_EQ(peer->lastFrame(), peer->slot(3).pOutput);
    EXPECT_EQ(peer->playFrame(2500), 1);
    EXPECT_EQ(peer->lastFrame(), pictures[1]);
    // The same effect clip keeps its instance; another one takes the slot.
    auto* clip1 = line->GetVideoTracks(0)->GetClips(1);
    clip1->PutpTransition(MakeEffect(u"TSTFade", LUMEFFECT::kTransition, 1000, 2000));
    peer->playFrame(1500);  // clip 0's again
    EXPECT_EQ(gCreated, 1);
}

// The frame after a transition clears the back buffer first: a mark inside the play window but outside a
// smaller picture goes; the frames after it leave the back buffer alone.
TEST_F(CompositionTest, TheFrameAfterATransitionClearsTheBackBuffer) {
    auto scope = slidora::setEffectCreatorForTest(u"TSTFade", &makeRecording);
    CSLWTimeLine* line = MakeTimeLine({{0, 2000, {}}, {1000, 3000, {}}});
    line->GetVideoTracks(0)->GetClips(0)->PutpTransition(
        MakeEffect(u"TSTFade", LUMEFFECT::kTransition, 1000, 2000));
    ready(line, {0x0000FF});
    IDirectDrawSurface* small = surface(320, 240, 0x00FF00);
    peer->record(1).pSource = small;
    IDirectDrawSurface* back = peer->backBuffer();
    auto markAndCheck = [&](DWORD t) {
        platform::ddraw::DDSURFACEDESC d{};
        EXPECT_TRUE(slidora::LockSurface(back, &d));
        uint8_t* mark = static_cast<uint8_t*>(d.lpSurface) + 10 * d.lPitch + 10 * 4;
        mark[0] = 0x56, mark[1] = 0x34, mark[2] = 0x12;
        slidora::UnlockSurface(back);
        EXPECT_GE(peer->playFrame(t), 1);
        return pixelOf(back, 10, 10);
    };
    EXPECT_EQ(peer->playFrame(1500), 2);  // a transition frame
    EXPECT_EQ(markAndCheck(2500), 0u);
    EXPECT_EQ(markAndCheck(2600), 0x123456u);
}

TEST_F(CompositionTest, TrackTransitionRunsFromTheBackground) {
    auto scope = slidora::setEffectCreatorForTest(u"TSTFade", &makeRecording);
    CSLWTimeLine* line = MakeTimeLine({{0, 2000, {}}});
    line->GetHeader().PutbkColor(0x00302010);
    line->GetVideoTracks(0)->AddEffectClip(LUMEFFECT::kTransition,
                                           MakeEffect(u"TSTFade", LUMEFFECT::kTransition, 0, 500));
    ready(line, {0x0000FF});
    EXPECT_EQ(peer->playFrame(100), 1);
    ASSERT_EQ(gSteps.size(), 1u);
    EXPECT_EQ(gSteps[0].elapsed, 100u);
    EXPECT_EQ(gSteps[0].total, 500u);
    EXPECT_EQ(gSteps[0].second, pictures[0]);
    ASSERT_NE(gSteps[0].first, nullptr);
    EXPECT_NE(gSteps[0].first, pictures[0]);
}

TEST_F(CompositionTest, TransitionIntoALaterPanCropUsesItsFirstPicture) {
    auto fade = slidora::setEffectCreatorForTest(u"TSTFade", &makeRecording);
    auto pan = slidora::setEffectCreatorForTest(u"PCPanCrop", &makeRecording);
    CSLWTimeLine* line = MakeTimeLine({{0, 2000, {}}, {1000, 4000, {}}});
    line->GetVideoTracks(0)->GetClips(0)->PutpTransition(
        MakeEffect(u"TSTFade", LUMEFFECT::kTransition, 1000, 2000));
    PanCropParams block{};
    block.rtBegin = RECT{0, 0, 320, 240};
    block.rtEnd = RECT{320, 240, 640, 480};
    line->GetVideoTracks(0)->GetClips(1)->PutpPanCrop(
        MakeEffect(u"PCPanCrop", LUMEFFECT::kPanCrop, 1500, 3000, &block));
    ready(line, {0x0000FF, 0x00FF00});
    IDirectDrawSurface* begin = surface(640, 480, 0xFF0000);
    peer->record(1).pBeginFrame = begin;
    // The clip thread's rescaled copy of the pan/crop replaces the clip's own.
    auto* scaled = MakeEffect(u"PCPanCrop", LUMEFFECT::kPanCrop, 1500, 3000, &block);
    peer->record(1).pPanCrop = scaled;
    EXPECT_EQ(peer->playFrame(1200), 2);
    ASSERT_EQ(gSteps.size(), 1u);
    EXPECT_EQ(gSteps[0].second, begin);
    // Inside the pan/crop its step gets the copy's block and the time since its start.
    gSteps.clear();
    for (DWORD t : {2600u, 3000u, 3900u}) EXPECT_EQ(peer->playFrame(t), 1);
    ASSERT_EQ(gSteps.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(gSteps[i].name, u"PCPanCrop");
        EXPECT_EQ(gSteps[i].param, scaled->GetEffectDesc().pParam);
        EXPECT_EQ(gSteps[i].first, pictures[1]);
    }
    EXPECT_EQ(gSteps[0].elapsed, 2600u - 1000 - 1500);
    EXPECT_EQ(gSteps[1].elapsed, 3000u - 1000 - 1500);
    EXPECT_EQ(gSteps[2].elapsed, 3900u - 1000 - 1500);
}

TEST_F(CompositionTest, AFilterWithoutOutputDropsTheFrameAndUnpreparedPicturesAreNull) {
    CSLWTimeLine* line = MakeTimeLine({{0, 2000, {}}, {2000, 4000, {}}});
    // A name the catalogue does not know makes no instance, so the slot never gets an output.
    line->GetVideoTracks(0)->GetClips(0)->PutpFilter(
        MakeEffect(u"FTNoSuchFilter", LUMEFFECT::kFilter, 0, 2000));
    ready(line, {0x0000FF});
    EXPECT_EQ(peer->playFrame(500), 1);
    EXPECT_EQ(peer->lastFrame(), nullptr);
    PlaybackStats stats = player->GetPlaybackStats();
    EXPECT_EQ(stats.framesDropped, 1u);
    EXPECT_EQ(stats.framesComposed, 0u);
    // Clip 1 has no picture yet: null at once, and the frame draws the background.
    EXPECT_EQ(peer->videoFrame(1, 2500), nullptr);
    EXPECT_EQ(peer->playFrame(2500), 1);
    stats = player->GetPlaybackStats();
    EXPECT_EQ(stats.framesComposed, 1u);
    EXPECT_EQ(stats.framesNotReady, 1u);
}

// Masks in the program folder (the test program's), made with ImageMagick.
class MaskTest : public CompositionTest {
  protected:
    void SetUp() override {
        CompositionTest::SetUp();
        folder = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "UI" / "transition" /
                 "AlphaArtist";
        std::filesystem::create_directories(folder);
        const std::string made = (folder / "Alpha321.jpg").string();
        ASSERT_EQ(std::system(("convert -size 64x48 gradient:black-white " + made).c_str()), 0);
    }
    void TearDown() override {
        std::filesystem::remove(folder / "Alpha321.jpg");
        CompositionTest::TearDown();
    }
    std::filesystem::path folder;
};

TEST_F(MaskTest, TheMaskIsHandedAtPlaySizeOrTheStepIsLeftOut) {
    auto scope = slidora::setEffectCreatorForTest(u"TSTAlphaArtist", &makeRecording);
    CSLWTimeLine* line = MakeTimeLine({{0, 2000, {}}, {1000, 3000, {}}, {2000, 4000, {}}});
    const int32_t present = 321, missing = 998;
    line->GetVideoTracks(0)->GetClips(0)->PutpTransition(
        MakeEffect(u"TSTAlphaArtist", LUMEFFECT::kTransition, 1000, 2000, &present));
    line->GetVideoTracks(0)->GetClips(1)->PutpTransition(
        MakeEffect(u"TSTAlphaArtist", LUMEFFECT::kTransition, 1000, 2000, &missing));
    ready(line, {0x0000FF, 0x00FF00, 0xFF0000});
    EXPECT_EQ(peer->playFrame(1500), 2);
    ASSERT_EQ(gSteps.size(), 1u);
    auto* block = static_cast<slidora::AlphaArtistMask*>(gSteps[0].param);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(block->hMask, nullptr);
    EXPECT_EQ(block->hMask, peer->alphaMask());
    EXPECT_EQ(peer->alphaMaskNumber(), 321);
    const auto* header =
        static_cast<const platform::gdi::BITMAPINFOHEADER*>(platform::win32::GlobalLock(block->hMask));
    EXPECT_EQ(header->biWidth, 640);
    EXPECT_EQ(header->biHeight, 480);
    EXPECT_EQ(header->biBitCount, 8);
    platform::win32::GlobalUnlock(block->hMask);
    // The clip's own parameter still holds the number.
    EXPECT_EQ(*static_cast<int32_t*>(
                  line->GetVideoTracks(0)->GetClips(0)->GetpTransition()->GetEffectDesc().pParam),
              321);
    IDirectDrawSurface* shown = peer->slot(3).pOutput;
    // A missing mask: no step while that transition is current, the slot keeps its last content.
    gSteps.clear();
    EXPECT_EQ(peer->playFrame(2500), 2);
    EXPECT_EQ(peer->playFrame(2700), 2);
    EXPECT_TRUE(gSteps.empty());
    EXPECT_EQ(gCreated, 1);
    EXPECT_EQ(peer->alphaMask(), nullptr);
    EXPECT_EQ(peer->slot(3).pOutput, shown);
    EXPECT_EQ(peer->lastFrame(), shown);
}

}  // namespace
