// Clips of every file kind, read back with ffprobe.
#include "platform/grabora/recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/grabora/grabora.h"
#include "testing/temp_folder.h"

using namespace platform::grabora;

namespace {

// Records short clips and has ffprobe read them back, so the check does not rest on the recorder's
// own view of its output. This helper returns one line per stream with codec and size, plus a line
// for the container. The first test covers the file kinds with and without sound; the second
// covers settings that must be refused.
std::string probe(const std::string& path) {
    const std::string cmd =
        "ffprobe -v error -show_entries stream=codec_name,width,height -show_entries format=format_name -of "
        "compact=p=0:nk=1 " +
        path;
    FILE* p = popen(cmd.c_str(), "r");
    // An empty result makes the searches for codec and format fail, so a probe that cannot start
    // is not mistaken for a pass.
    if (!p) return "";
    char line[256];
    std::string out;
    while (fgets(line, sizeof line, p)) out += line;
    pclose(p);
    return out;
}

TEST(GraboraRecorderTest, EveryKindWritesAClipFfprobeReads) {
    struct Case {
        int kind;
        const char* extension;
        const char* format;
        const char* video;
        const char* audio;
    };
    // The container name can differ from the muxer's: the vob muxer's output is reported as mpeg.
    // The last row checks that the default kind falls back to the MPEG codecs.
    const Case cases[] = {
        {GRABORA_FILE_AVI, ".avi", "avi", "mjpeg", "pcm_s16le"},
        {GRABORA_FILE_MPEG, ".mpg", "mpeg", "mpeg1video", "mp2"},
        {GRABORA_FILE_WMV, ".wmv", "asf", "wmv2", "wmav2"},
        {GRABORA_FILE_MPEG2, ".vob", "mpeg", "mpeg2video", "mp2"},
        {GRABORA_FILE_MP4, ".mp4", "mp4", "mpeg4", "aac"},
        {GRABORA_FILE_DEFAULT, ".mpg", "mpeg", "mpeg1video", "mp2"},
    };
    const kv::testing::TempFolder folder("grabora_kinds");
    const std::string& dir = folder.path();
    Frame f{176, 144, std::vector<uint8_t>(Frame::bytesFor(176, 144), 100)};
    for (const Case& c : cases) {
        for (bool audio : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " audio " << audio);
            RecordSettings o;
            // The kind number and the added letter keep the clips apart, since two kinds share the
            // .mpg extension.
            o.path = dir + "/clip" + std::to_string(c.kind) + (audio ? "a" : "") + c.extension;
            o.kind = c.kind;
            o.width = 176;
            o.height = 144;
            o.fps = 15;
            o.audio = audio;
            o.sampleRate = c.kind == GRABORA_FILE_WMV || c.kind == GRABORA_FILE_MP4 ? 48000 : 44100;
            std::string error;
            auto r = Recorder::open(o, &error);
            ASSERT_NE(r, nullptr) << error;
            for (int i = 0; i < 15; ++i) {
                // Changes one luma sample per picture so that they are not all identical; the last
                // write is offset 1400, well inside the 25344 luma bytes.
                f.data[static_cast<size_t>(i) * 100] = static_cast<uint8_t>(i * 16);
                ASSERT_TRUE(r->write(f));
            }
            Frame wrong{160, 120, std::vector<uint8_t>(Frame::bytesFor(160, 120))};
            // A picture of the wrong size must be refused without spoiling the clip, which is why
            // finish is still expected to succeed afterwards.
            EXPECT_FALSE(r->write(wrong));
            ASSERT_TRUE(r->finish());
            const std::string out = probe(o.path);
            EXPECT_NE(out.find(c.video + std::string("|176|144")), std::string::npos) << out;
            // The audio codec has to be listed when sound was asked for and absent when it was
            // not.
            EXPECT_EQ(out.find(c.audio) != std::string::npos, audio) << out;
            // A substring search, because ffprobe may report a comma-separated family of names
            // such as the one containing mp4.
            EXPECT_NE(out.find(c.format), std::string::npos) << out;
        }
    }
}

TEST(GraboraRecorderTest, RefusesWhatItCannotWrite) {
    std::string error;
    RecordSettings o;
    // The size is valid here, so the refusal comes from creating the file in a missing folder.
    o.path = "/nonexistent-dir/clip.mpg";
    o.width = 176;
    o.height = 144;
    EXPECT_EQ(Recorder::open(o, &error), nullptr);
    EXPECT_FALSE(error.empty());
    o.path = "/tmp/x.mpg";
    // Only the width is now wrong, and it is rejected before the file is created.
    o.width = 175;
    EXPECT_EQ(Recorder::open(o, &error), nullptr) << "odd sizes cannot be I420";
}

}  // namespace
