// Project files: the empty timeline's bytes, a full timeline through Save and Load (read back by
// xmllint and saved again to the same bytes), hand-written fixtures for every rule of the elements,
// hostile files, and a save that cannot replace its file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>

#include "platform/base/utf16.h"
#include "platform/win32/paths.h"
#include "slideshow/model/timeline.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

using namespace SLIDESHOW;
using platform::base::toUtf16;

namespace {

// Returns the file's bytes unchanged, so comparisons cover every character. A file that cannot be
// opened gives an empty string rather than an error, which makes a comparison against expected
// text fail visibly.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tests keep Linux paths, because xmllint, mkdir, chmod and the stream reader need them, and
// convert only at the calls into the model, which takes UTF-16 paths.
std::u16string winPath(const std::string& linuxPath) {
    return platform::win32::exposeLinuxPath(linuxPath);
}

class ProjectFile : public ::testing::Test {
  protected:
    // The returned path goes straight into load, so a test can write and load in one expression.
    std::string write(const std::string& name, const std::string& text) { return folder_.write(name, text); }
    // The converted path is a temporary that lives until the end of the full expression, so the
    // pointer from c_str() is valid for the call and no longer. The same holds in save.
    bool load(CSLWTimeLine& t, const std::string& linuxPath) {
        return t.LoadFromXML(winPath(linuxPath).c_str());
    }
    bool save(CSLWTimeLine& t, const std::string& linuxPath) {
        return t.SaveToXML(winPath(linuxPath).c_str());
    }
    // GoogleTest builds a new fixture object for each test, so each test gets its own folder and
    // files of one name in different tests do not meet.
    kv::testing::TempFolder folder_{"project"};
};

// Has two uses: the exact bytes that a default header must be saved as, and the valid header that
// withHeader puts before the tracks of the fixtures. A changed default, element or element order
// in the writer has to be repeated here, or the empty timeline's comparison fails.
constexpr const char* kEmptyHeader =
    "<Header><Repeated>false</Repeated><Winded>false</Winded><EndFrameKept>false</EndFrameKept>"
    "<FilterEnabled>true</FilterEnabled><TransitionEnabled>true</TransitionEnabled>"
    "<TitleEnabled>true</TitleEnabled><PanCropEnabled>true</PanCropEnabled>"
    "<ClipRootPathEnabled>false</ClipRootPathEnabled><BackColor>0</BackColor>"
    "<RandomTransition Enabled=\"false\"><HeaderEnabled>false</HeaderEnabled>"
    "<TailerEnabled>false</TailerEnabled><DefDuration>2000</DefDuration></RandomTransition></Header>";

TEST_F(ProjectFile, TheEmptyTimelinesFile) {
    CSLWTimeLine t;
    const std::string path = folder_ / "empty.xml";
    ASSERT_TRUE(save(t, path));
    // Fixes the whole layout: no indentation, no line ends, not even one at the end of the file,
    // and containers without children closed in their own tag.
    EXPECT_EQ(readFile(path),
              std::string("<?xml version='1.0'?><!--SlideShow v1.0--><SlideShow Version=\"0x00000000\">") +
                  kEmptyHeader + "<VideoTracks/><AudioTracks/></SlideShow>");
    CSLWTimeLine back;
    ASSERT_TRUE(load(back, path));
    // The file carries 0x00000000, yet the loaded timeline reports SLWVERSION_V1, the same value
    // that the unknown version in the fixtures ends in.
    EXPECT_EQ(back.GetVersion(), SLWVERSION_V1);
    EXPECT_TRUE(back.GetHeader().GetbFilterEnabled());
    EXPECT_EQ(back.GetHeader().GetdwDefTransitionDuration(), 2000u);
    EXPECT_EQ(back.GetVideoTrackCount() + back.GetAudioTrackCount(), 0u);
}

// A full customer-edition timeline: every field away from its default.
std::unique_ptr<CSLWTimeLine> fullTimeline(SLWVERSION version) {
    auto t = std::make_unique<CSLWTimeLine>();
    t->PutVersion(version);
    CSLWTLHeader& h = t->GetHeader();
    h.PutbRepeated(true);
    h.PutbWinded(true);
    h.PutbTitleEnabled(false);
    h.PutbkColor(0xFFFFFFFF);
    h.PutbRandomTransitionEnabled(true);
    h.PutbRandomTailerTransitionEnabled(true);
    h.PutdwDefTransitionDuration(1500);
    auto* track = new CSLWTLVideoTrackOne4Quorin;
    track->PutszRootPath(u"C:\\pictures\\\u00e9t\u00e9 \U0001F600\\");
    track->PutFontColor(0x112233);
    track->PutdwThumbnailID(0x80000000u);
    track->GetLogFont().lfHeight = -20;
    auto* clip = new CSLWTLVideoClipOne4Quorin;
    clip->PutszVideoFile(u"a&b<c>.jpg");
    // Sets the top bit, so the value lies outside the signed 32-bit range. The file holds it as
    // -2147483648 and loading must turn that back into 0x80000000.
    clip->PutdwStartTime(0x80000000u);
    clip->PutdwEndTime(5000);
    // This and the volume below are above 32767, the largest signed 16-bit value. Both must be
    // written as positive numbers, 65535 and 40000, and not as negative ones.
    clip->PutwSpeed(65535);
    clip->PutwVolume(40000);
    clip->PutlAngle(-90);
    clip->PutclBlankFrame(0xFFFFFFFF);
    clip->PutrtCrop(RECT{1, 2, 3, 4});
    clip->AddTextLine(u"Hello");
    clip->AddTextLine(u"World \"quoted\"");
    // Any non-zero value counts as italic, but the file holds only the word true, so 255 comes
    // back as 1.
    clip->GetLogFont().lfItalic = 255;
    clip->GetLogFont().lfCharSet = 134;
    clip->PutbFitToTV(true);
    clip->PutdwAlignType(0xFFFFFFFF);
    clip->PutptStart(POINT{-5, 6});
    clip->PutOriginalSize(SIZE{640, 480});
    clip->PutszStyle(u"B");
    auto* transition = new CSLWTLEffectClip;
    int32_t mode = 17;
    transition->PutdwStartTime(4000);
    transition->PutdwEndTime(5000);
    // The descriptor points at a local variable that is gone when this function returns, while the
    // timeline is saved afterwards. The tests therefore depend on the clip keeping its own copy of
    // the parameter; the same goes for p and intensity below.
    transition->SetEffectDesc({u"TSTZoom", LUMEFFECT::kTransition, &mode});
    clip->PutpTransition(transition);
    auto* panCrop = new CSLWTLEffectClip;
    // The values fill the fields by position: two rectangles, two angles, two centre points, then
    // two flags. Nearly all differ, so two fields swapped by the writer or reader show up in the
    // comparison.
    PanCropParams p{{1, 2, 3, 4}, {5, 6, 7, 8}, -9, 10, {11, 12}, {13, 14}, 1, 0};
    panCrop->SetEffectDesc({u"PCPanCrop", LUMEFFECT::kPanCrop, &p});
    clip->PutpPanCrop(panCrop);
    track->AddVideoClip(clip);
    auto* second = new CSLWTLVideoClipOne4Quorin;  // no caption: written as a plain clip
    second->PutszVideoFile(u"b.jpg");
    second->PutdwStartTime(4000);
    second->PutdwEndTime(9000);
    track->AddVideoClip(second);
    int32_t intensity = 30;
    auto* filter = new CSLWTLEffectClip;
    filter->SetEffectDesc({u"FTBlur", LUMEFFECT::kFilter, &intensity});
    track->AddEffectClip(LUMEFFECT::kFilter, filter);
    t->AddVideoTrack(track);
    auto* audio = new CSLWTLAudioTrack;
    auto* song = new CSLWTLAudioClip;
    song->PutszAudioFile(u"song.mp3");
    song->PutwVolume(65535);
    song->PutdwEndTime(9000);
    audio->AddAudioClip(song);
    t->AddAudioTrack(audio);
    return t;
}

// The shell returns a non-zero status when the program is missing, so this is true only if xmllint
// can be started.
bool haveXmllint() {
    return std::system("xmllint --version >/dev/null 2>&1") == 0;
}

// std::system gives back only a status, so the answer goes through a file beside the input. The
// expression stands in single quotes for the shell and must not hold one itself, and the path is
// not quoted, so it must have no blanks. If xmllint fails, its message is dropped and the result
// is empty.
std::string xpath(const std::string& file, const std::string& expression) {
    const std::string out = file + ".xpath";
    std::system(("xmllint --xpath '" + expression + "' " + file + " >" + out + " 2>/dev/null").c_str());
    std::string s = readFile(out);
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

TEST_F(ProjectFile, AFullTimelineComesBackAndSavesToTheSameBytes) {
    auto t = fullTimeline(SLWVERSION_V1_QUORIN);
    const std::string first = folder_ / "full.xml", second = folder_ / "again.xml";
    ASSERT_TRUE(save(*t, first));
    CSLWTimeLine back;
    ASSERT_TRUE(load(back, first));
    ASSERT_TRUE(save(back, second));
    // Equal bytes show that loading lost nothing that the writer puts out. A field the writer
    // leaves out would be absent from both files and go unnoticed, which is why single values are
    // checked below as well.
    EXPECT_EQ(readFile(first), readFile(second));

    EXPECT_EQ(back.GetVersion(), SLWVERSION_V1_QUORIN);
    EXPECT_EQ(back.GetHeader().GetbkColor(), 0xFFFFFFFFu);
    EXPECT_TRUE(back.GetHeader().GetbRandomTransitionEnabled());
    EXPECT_FALSE(back.GetHeader().GetbTitleEnabled());
    ASSERT_EQ(back.GetVideoTrackCount(), 1u);
    // The cast gives null if the loader built a plain track, and the assertion after it stops the
    // test before the pointer is used. The loader picks the class from the Version attribute.
    auto* track = dynamic_cast<CSLWTLVideoTrackOne4Quorin*>(back.GetVideoTracks(0));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(std::u16string(track->GetszRootPath()), u"C:\\pictures\\\u00e9t\u00e9 \U0001F600\\");
    EXPECT_EQ(track->GetdwThumbnailID(), 0x80000000u);
    EXPECT_EQ(track->GetLogFont().lfHeight, -20);
    ASSERT_EQ(track->GetClipCount(), 2u);
    auto* clip = dynamic_cast<CSLWTLVideoClipOne4Quorin*>(track->GetClips(0));
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(std::u16string(clip->GetszVideoFile()), u"a&b<c>.jpg");
    EXPECT_EQ(clip->GetdwStartTime(), 0x80000000u);
    EXPECT_EQ(clip->GetwVolume(), 40000);  // written and read back
    EXPECT_EQ(clip->GetwSpeed(), 65535);
    EXPECT_EQ(clip->GetclBlankFrame(), 0xFFFFFFFFu);
    EXPECT_EQ(clip->GetrtCrop().right, 3);
    ASSERT_EQ(clip->GetLineCount(), 2u);
    EXPECT_EQ(std::u16string(clip->GetLines(1)), u"World \"quoted\"");
    EXPECT_EQ(clip->GetLogFont().lfItalic, 1);
    EXPECT_EQ(clip->GetLogFont().lfCharSet, 134);
    EXPECT_TRUE(clip->GetbFitToTV());
    EXPECT_EQ(clip->GetptStart().x, -5);
    EXPECT_EQ(std::u16string(clip->GetszStyle()), u"B");
    ASSERT_NE(clip->GetpPanCrop(), nullptr);
    const PanCropParams want{{1, 2, 3, 4}, {5, 6, 7, 8}, -9, 10, {11, 12}, {13, 14}, 1, 0};
    // Every field; the two padding bytes after the flags hold no value.
    EXPECT_EQ(std::memcmp(clip->GetpPanCrop()->GetEffectDesc().pParam, &want,
                          offsetof(PanCropParams, bSlowOut) + 1),
              0);
    EXPECT_EQ(*static_cast<int32_t*>(clip->GetpTransition()->GetEffectDesc().pParam), 17);
    EXPECT_EQ(track->GetFilterCount(), 1u);
    EXPECT_EQ(back.GetAudioTracks(0)->GetClips(0)->GetwVolume(), 65535);

    // The checks before this line need only the model and come first, so they have run whether or
    // not the tool is installed.
    KV_NEED(haveXmllint()) << "xmllint (libxml2-utils) reads the file independently";
    EXPECT_EQ(std::system(("xmllint --noout " + first).c_str()), 0);
    EXPECT_EQ(xpath(first, "string(/SlideShow/@Version)"), "0x01010000");
    // Colours go out as signed decimals: 0xFFFFFFFF becomes -1.
    EXPECT_EQ(xpath(first, "string(/SlideShow/Header/BackColor)"), "-1");
    EXPECT_EQ(xpath(first, "string(//VideoClip[@id=0]/StartTime)"), "-2147483648");
    EXPECT_EQ(xpath(first, "string(//VideoClip[@id=0]/Volume)"), "40000");
    // fullTimeline does not set ColorTone, so this is the default of a new clip. 64537 is 0xFC19,
    // the 16-bit pattern of -999, and it is written unsigned, unlike the 32-bit values above.
    EXPECT_EQ(xpath(first, "string(//VideoClip[@id=0]/ColorTone)"), "64537");
    EXPECT_EQ(xpath(first, "string(//VideoClip[@id=0]/PanCrop/BeginRect/Right)"), "3");
    EXPECT_EQ(xpath(first, "string(//VideoClip[@id=0]/PanCrop/EndCenterPoint/Y)"), "14");
    // A PanCrop that belongs to a clip has no id, while clips inside a container such as Filters
    // are numbered from 0, as the next check shows.
    EXPECT_EQ(xpath(first, "count(//VideoClip[@id=0]/PanCrop/@id)"), "0");
    EXPECT_EQ(xpath(first, "count(//Filters/Filter[@id=0])"), "1");
    EXPECT_EQ(xpath(first, "string(//VideoClip[@id=0]/Text/Font/Italic)"), "true");
    EXPECT_EQ(xpath(first, "name(//VideoClip[@id=0]/Text/following-sibling::*[1])"), "FitToTV");
    EXPECT_EQ(xpath(first, "count(//VideoClip[@id=1]/Text)"), "0");
    // The order of elements in the file is not the order of the structure: the angles stand before
    // the centre points in PanCropParams but after them in the file.
    EXPECT_EQ(xpath(first, "name(//VideoClip[@id=0]/PanCrop/BeginAngle/preceding-sibling::*[1])"),
              "EndCenterPoint");
    // The crop was set as RECT{1, 2, 3, 4}, whose members run left, top, right, bottom. A 2 here
    // would mean that Top had been written second.
    EXPECT_EQ(xpath(first, "string(//VideoClip[@id=0]/CropRect/*[2])"), "3");  // Left, Right, Top, Bottom
    EXPECT_EQ(xpath(first, "name(//VideoTrack/VideoClips/following-sibling::*[2])"), "ThumbNailID");
}

// One hand-written fixture: the file's body and what loading it must give.
struct Fixture {
    const char* what;
    std::string xml;
    bool loads;
    // May be null when there is nothing to look at. It is also called after a load that was
    // expected to fail, which lets a fixture state what such a load leaves in the timeline.
    std::function<void(CSLWTimeLine&)> check;
};

// Nothing is escaped, so fixtures can pass broken markup, entities or raw bytes through it. The
// XML declaration must stay exactly 21 characters long, because the entity case in
// HostileFilesFailCleanly cuts it off with substr(21) to put a DOCTYPE in front of the root.
std::string doc(const std::string& version, const std::string& body) {
    return "<?xml version='1.0'?><SlideShow Version=\"" + version + "\">" + body + "</SlideShow>";
}
// Puts the header before the tracks because a document whose Header is missing or is not the first
// child fails to load. Fixtures for the header's own rules use doc instead.
std::string withHeader(const std::string& version, const std::string& tracks) {
    return doc(version, std::string(kEmptyHeader) + tracks);
}
// Wraps the children in one track with one clip, which is the clip that clip0 and edition0 return.
std::string videoClip(const std::string& children) {
    return "<VideoTracks><VideoTrack><VideoClips><VideoClip>" + children +
           "</VideoClip></VideoClips></VideoTrack></VideoTracks>";
}
// Expects at least one track with one clip and does not check for them, so it fits only documents
// that loaded with a clip.
CSLWTLVideoClip& clip0(CSLWTimeLine& t) {
    return *t.GetVideoTracks(0)->GetClips(0);
}
// A cast to a reference throws std::bad_cast when the clip is a plain one. The LumPV clip passes
// too, since the test of both editions reads its values through this function, so exact classes
// are checked with typeid instead.
CSLWTLVideoClipOne4Quorin& edition0(CSLWTimeLine& t) {
    return dynamic_cast<CSLWTLVideoClipOne4Quorin&>(clip0(t));
}
std::string header(const std::string& children) {
    return "<Header>" + children + "</Header>";
}

// Packs several rules into one clip: an empty Line between two full ones, a signed AlignType for
// an unsigned field, a negative Height, and Y before X to show that order inside a point does not
// matter.
const std::string kEditionClip =
    "<File>a.jpg</File><Text><Line>one</Line><Line></Line><Line>two</Line><FontColor>255</FontColor>"
    "<Font><Italic>true</Italic><CharSet>134</CharSet><FaceName>Sans</FaceName><Height>-12</Height></Font>"
    "<AlignType>-1</AlignType><Position>2</Position><StartPoint><Y>4</Y><X>3</X></StartPoint>"
    "<OriginalSize><CX>10</CX><CY>20</CY></OriginalSize><Style>S</Style></Text><FitToTV>true</FitToTV>";

// A failed ASSERT leaves only this function, not the test that called it, so the caller goes on
// with its own checks.
void expectEditionValues(CSLWTimeLine& t) {
    CSLWTLVideoClipOne4Quorin& c = edition0(t);
    // The clip has three Line elements, "one", an empty one and "two". The empty one is dropped,
    // so "two" ends up at index 1.
    ASSERT_EQ(c.GetLineCount(), 2u);
    EXPECT_EQ(std::u16string(c.GetLines(0)), u"one");
    EXPECT_EQ(std::u16string(c.GetLines(1)), u"two");
    EXPECT_EQ(c.GetFontColor(), 255u);
    // Only the word true sets the flag. The fixture with Italic 255 loads as well, but reads as 0.
    EXPECT_EQ(c.GetLogFont().lfItalic, 1);
    EXPECT_EQ(c.GetLogFont().lfCharSet, 134);
    EXPECT_EQ(c.GetLogFont().lfHeight, -12);
    EXPECT_EQ(std::u16string(c.GetLogFont().lfFaceName), u"Sans");
    EXPECT_EQ(c.GetdwAlignType(), 0xFFFFFFFFu);
    EXPECT_EQ(c.GetnPosition(), 2);
    EXPECT_EQ(c.GetptStart().x, 3);
    EXPECT_EQ(c.GetptStart().y, 4);
    EXPECT_EQ(c.GetOriginalSize().cy, 20);
    EXPECT_EQ(std::u16string(c.GetszStyle()), u"S");
    EXPECT_TRUE(c.GetbFitToTV());
}

// Each row is a document, the expected result of loading it, and an optional look at the timeline.
// Rows of one rule stand together, so a new rule needs only a new row.
TEST_F(ProjectFile, FixturesOfEveryElementRule) {
    const std::string v1 = "0x01000000";
    const Fixture fixtures[] = {
        {"version of the photo-album edition", withHeader("0x01020000", videoClip("<File>a</File>")), true,
         [](CSLWTimeLine& t) {
             EXPECT_EQ(t.GetVersion(), SLWVERSION_V1_LUMPV);
             EXPECT_EQ(typeid(*t.GetVideoTracks(0)), typeid(CSLWTLVideoTrackOne4LumPV));
             EXPECT_EQ(typeid(clip0(t)), typeid(CSLWTLVideoClipOne4LumPV));
         }},
        {"capital X", withHeader("0X01020000", videoClip("<File>a</File>")), true,
         [](CSLWTimeLine& t) {
             // The version must match in its exact spelling. With a capital X it is not
             // recognised, and the document loads as the plain version with plain classes instead
             // of failing.
             EXPECT_EQ(t.GetVersion(), SLWVERSION_V1);
             EXPECT_EQ(typeid(clip0(t)), typeid(CSLWTLVideoClip));
         }},
        {"unknown version", withHeader("0x01040000", videoClip("<File>a</File>")), true,
         [](CSLWTimeLine& t) {
             // A version that is not known does not fail the load either; it falls back to
             // SLWVERSION_V1 and the base classes.
             EXPECT_EQ(t.GetVersion(), SLWVERSION_V1);
             EXPECT_EQ(typeid(*t.GetVideoTracks(0)), typeid(CSLWTLVideoTrack));
         }},
        {"desktop version", withHeader("0x01030000", videoClip("<File>a</File>")), true,
         [](CSLWTimeLine& t) {
             EXPECT_EQ(typeid(*t.GetVideoTracks(0)), typeid(CSLWTLVideoTrackOne4Quorin));
             EXPECT_EQ(typeid(clip0(t)), typeid(CSLWTLVideoClipOne4Quorin));
         }},
        {"no version", "<SlideShow>" + std::string(kEmptyHeader) + "</SlideShow>", false, nullptr},
        {"root of another name", "<Show Version=\"0x01000000\">" + std::string(kEmptyHeader) + "</Show>",
         false, nullptr},
        {"-1 colours",
         doc(v1, header("<BackColor>-1</BackColor><RandomTransition Enabled=\"true\"/>") +
                     videoClip("<BlankFrameClolor>-1</BlankFrameClolor>")),
         true,
         [](CSLWTimeLine& t) {
             EXPECT_EQ(t.GetHeader().GetbkColor(), 0xFFFFFFFFu);
             EXPECT_EQ(clip0(t).GetclBlankFrame(), 0xFFFFFFFFu);
         }},
        {"True and ' true'",
         doc(v1, header("<Repeated>True</Repeated><Winded> true</Winded><EndFrameKept>true</EndFrameKept>")) +
             "",
         true,
         [](CSLWTimeLine& t) {
             // A flag is true only for the exact text true. Another case or a leading blank reads
             // as false without failing the load, unlike numbers, where a leading blank does fail
             // it.
             EXPECT_FALSE(t.GetHeader().GetbRepeated());
             EXPECT_FALSE(t.GetHeader().GetbWinded());
             EXPECT_TRUE(t.GetHeader().GetbEndFrameKept());
         }},
        {"IsBlankFrame 1", withHeader(v1, videoClip("<IsBlankFrame>1</IsBlankFrame>")), true,
         [](CSLWTimeLine& t) { EXPECT_FALSE(clip0(t).GetbIsBlankFrame()); }},
        {"Header missing", doc(v1, "<VideoTracks/>"), false, nullptr},
        {"Header not first", doc(v1, "<VideoTracks/>" + std::string(kEmptyHeader)), false, nullptr},
        {"comment before the header", doc(v1, "<!--x-->" + std::string(kEmptyHeader)), false, nullptr},
        {"RandomTransition without attribute", doc(v1, header("<RandomTransition/>")), false, nullptr},
        {"RandomTransition, another attribute first",
         doc(v1, header("<RandomTransition Other=\"true\" Enabled=\"false\"><DefDuration>7</DefDuration>"
                        "</RandomTransition>")),
         true,
         [](CSLWTimeLine& t) {
             // The first attribute decides, whatever its name: Other="true" comes before
             // Enabled="false", so the result is true. With no attribute at all the load fails.
             EXPECT_TRUE(t.GetHeader().GetbRandomTransitionEnabled());
             EXPECT_EQ(t.GetHeader().GetdwDefTransitionDuration(), 7u);
         }},
        {"root paths from the project folder",
         doc(v1,
             header("<ClipRootPathEnabled>true</ClipRootPathEnabled>") +
                 "<VideoTracks><VideoTrack><RootPath></RootPath></VideoTrack><VideoTrack><RootPath>C:\\x\\"
                 "</RootPath></VideoTrack></VideoTracks><AudioTracks><AudioTrack/></AudioTracks>"),
         true,
         [](CSLWTimeLine& t) {
             // With ClipRootPathEnabled set, a track whose RootPath is empty, or absent as in the
             // audio track, gets a folder path ending in a backslash. A RootPath that has text is
             // kept as it is.
             const std::u16string first = t.GetVideoTracks(0)->GetszRootPath();
             ASSERT_FALSE(first.empty());
             EXPECT_EQ(first.back(), u'\\');
             EXPECT_EQ(std::u16string(t.GetVideoTracks(1)->GetszRootPath()), u"C:\\x\\");
             EXPECT_EQ(std::u16string(t.GetAudioTracks(0)->GetszRootPath()), first);
         }},
        {"root paths without the switch",
         withHeader(v1, "<VideoTracks><VideoTrack><RootPath/></VideoTrack></VideoTracks>"), true,
         [](CSLWTimeLine& t) { EXPECT_EQ(std::u16string(t.GetVideoTracks(0)->GetszRootPath()), u""); }},
        {"Speed 70000, ColorTone 64537, StartTime -2147483648",
         withHeader(
             v1,
             videoClip("<Speed>70000</Speed><ColorTone>64537</ColorTone><StartTime>-2147483648</StartTime>"
                       "<Bright>-1</Bright>")),
         true,
         [](CSLWTimeLine& t) {
             // Values for 16-bit fields are read as 32-bit numbers and cut to their low 16 bits:
             // 70000 - 65536 = 4464, and -1 becomes 0xFFFF. Only a number outside the signed
             // 32-bit range, such as 2147483648, fails the load.
             EXPECT_EQ(clip0(t).GetwSpeed(), 4464);
             EXPECT_EQ(clip0(t).GetwColorTone(), 0xFC19);
             EXPECT_EQ(clip0(t).GetdwStartTime(), 0x80000000u);
             EXPECT_EQ(clip0(t).GetwBright(), 0xFFFF);
         }},
        {"StartTime 2147483648 does not fit", withHeader(v1, videoClip("<StartTime>2147483648</StartTime>")),
         false, nullptr},
        {"numbers with blanks, plus or hex", withHeader(v1, videoClip("<EndTime> 5</EndTime>")), false,
         nullptr},
        {"plus sign", withHeader(v1, videoClip("<EndTime>+5</EndTime>")), false, nullptr},
        {"30-digit number", withHeader(v1, videoClip("<EndTime>123456789012345678901234567890</EndTime>")),
         false, nullptr},
        {"partial CropRect",
         withHeader(v1, videoClip("<CropRect><Left>5</Left><Bottom>9</Bottom></CropRect>")), true,
         [](CSLWTimeLine& t) {
             // Sides that are not named stay 0. A side that is named but empty is a number without
             // digits and fails the load, as the next fixture shows.
             const RECT& r = clip0(t).GetrtCrop();
             EXPECT_EQ(r.left, 5);
             EXPECT_EQ(r.top, 0);
             EXPECT_EQ(r.right, 0);
             EXPECT_EQ(r.bottom, 9);
         }},
        {"empty CropRect side", withHeader(v1, videoClip("<CropRect><Left/></CropRect>")), false, nullptr},
        {"empty Transition", withHeader(v1, videoClip("<Transition/>")), true,
         [](CSLWTimeLine& t) { EXPECT_EQ(clip0(t).GetpTransition(), nullptr); }},
        {"any order, unknown elements, last wins",
         withHeader(v1, videoClip("<Zzz>1</Zzz><EndTime>9</EndTime><Angle>-45</Angle><File>x</File>"
                                  "<EndTime>10</EndTime><Filter><ID>FTBlur</ID><Intensity>40</Intensity>"
                                  "<EndTime>3</EndTime></Filter>")),
         true,
         [](CSLWTimeLine& t) {
             // The clip names EndTime twice, 9 and then 10, and the later one counts. The EndTime
             // of 3 inside Filter belongs to the filter clip and leaves the clip's own value
             // alone.
             EXPECT_EQ(clip0(t).GetdwEndTime(), 10u);
             EXPECT_EQ(clip0(t).GetlAngle(), -45);
             ASSERT_NE(clip0(t).GetpFilter(), nullptr);
             EXPECT_EQ(clip0(t).GetpFilter()->GetdwEndTime(), 3u);
             EXPECT_EQ(*static_cast<int32_t*>(clip0(t).GetpFilter()->GetEffectDesc().pParam), 40);
         }},
        {"a comment in VideoClips is a clip with defaults",
         withHeader(v1,
                    "<VideoTracks><VideoTrack><VideoClips><!--note--><VideoClip><File>b</File></VideoClip>"
                    "</VideoClips></VideoTrack></VideoTracks>"),
         true,
         [](CSLWTimeLine& t) {
             // Children of VideoClips are counted without looking at their kind, so the comment
             // becomes clip 0 with default values, such as a speed of 1, and the real clip moves
             // to index 1.
             ASSERT_EQ(t.GetVideoTracks(0)->GetClipCount(), 2u);
             EXPECT_EQ(clip0(t).GetwSpeed(), 1);
             EXPECT_EQ(std::u16string(t.GetVideoTracks(0)->GetClips(1)->GetszVideoFile()), u"b");
         }},
        {"whitespace between elements",
         "<?xml version='1.0'?>\n<SlideShow Version=\"0x01000000\">\n  <Header>\n    "
         "<Repeated>true</Repeated>\n"
         "  </Header>\n  <VideoTracks>\n    <VideoTrack>\n      <VideoClips>\n        <VideoClip>\n"
         "          <File>a.jpg</File>\n        </VideoClip>\n      </VideoClips>\n    </VideoTrack>\n"
         "  </VideoTracks>\n</SlideShow>\n",
         true,
         [](CSLWTimeLine& t) {
             EXPECT_TRUE(t.GetHeader().GetbRepeated());
             // Line ends and indentation between the elements must not count as children, or this
             // track would have more than one clip.
             ASSERT_EQ(t.GetVideoTracks(0)->GetClipCount(), 1u);
             EXPECT_EQ(std::u16string(clip0(t).GetszVideoFile()), u"a.jpg");
         }},
        {"edition clip with two lines", withHeader("0x01010000", videoClip(kEditionClip)), true,
         expectEditionValues},
        {"edition clip without lines", withHeader("0x01010000", videoClip("<File>a</File>")), true,
         [](CSLWTimeLine& t) {
             // Without a Text element the caption fields keep the defaults of a new clip: no
             // lines, style "N" and face name "System".
             EXPECT_EQ(edition0(t).GetLineCount(), 0u);
             EXPECT_EQ(std::u16string(edition0(t).GetszStyle()), u"N");
             EXPECT_EQ(std::u16string(edition0(t).GetLogFont().lfFaceName), u"System");
         }},
        {"edition elements in a plain document", withHeader(v1, videoClip(kEditionClip)), true,
         [](CSLWTimeLine& t) { EXPECT_EQ(typeid(clip0(t)), typeid(CSLWTLVideoClip)); }},
        {"Italic 255",
         withHeader("0x01010000", videoClip("<Text><Line>a</Line><Font><Italic>255</Italic></Font></Text>")),
         true, [](CSLWTimeLine& t) { EXPECT_EQ(edition0(t).GetLogFont().lfItalic, 0); }},
        {"CharSet 300",
         withHeader("0x01010000", videoClip("<Text><Font><CharSet>300</CharSet></Font></Text>")), false,
         nullptr},
        {"CharSet -1", withHeader("0x01010000", videoClip("<Text><Font><CharSet>-1</CharSet></Font></Text>")),
         false, nullptr},
        {"track edition elements",
         withHeader("0x01010000",
                    "<VideoTracks><VideoTrack><ThumbNailID>-1</ThumbNailID><FontColor>7</FontColor>"
                    "<Font><Weight>700</Weight></Font></VideoTrack></VideoTracks>"),
         true,
         [](CSLWTimeLine& t) {
             auto& track = dynamic_cast<CSLWTLVideoTrackOne4Quorin&>(*t.GetVideoTracks(0));
             EXPECT_EQ(track.GetdwThumbnailID(), 0xFFFFFFFFu);
             EXPECT_EQ(track.GetFontColor(), 7u);
             EXPECT_EQ(track.GetLogFont().lfWeight, 700);
             // The Font element gives only a weight, so the face name stays at its default; fields
             // that are not named are not cleared.
             EXPECT_EQ(std::u16string(track.GetLogFont().lfFaceName), u"System");
         }},
        // The sound forms: files this program writes load again.
        {"Volume 40000 and -1 (video and audio)",
         withHeader(
             v1, videoClip("<Volume>40000</Volume>") +
                     "<AudioTracks><AudioTrack><AudioClips><AudioClip><Volume>-1</Volume></AudioClip>"
                     "<AudioClip><Volume>40000</Volume></AudioClip></AudioClips></AudioTrack></AudioTracks>"),
         true,
         [](CSLWTimeLine& t) {
             EXPECT_EQ(clip0(t).GetwVolume(), 40000);
             EXPECT_EQ(t.GetAudioTracks(0)->GetClips(0)->GetwVolume(), 0xFFFF);
             EXPECT_EQ(t.GetAudioTracks(0)->GetClips(1)->GetwVolume(), 40000);
         }},
        {"empty texts read as empty texts",
         withHeader(
             "0x01010000",
             videoClip("<File/><Transition><ID></ID><Mode>3</Mode></Transition>"
                       "<Text><Line>a</Line><Style/><Font><FaceName></FaceName></Font></Text>") +
                 "<AudioTracks><AudioTrack><AudioClips><AudioClip><File></File></AudioClip></AudioClips>"
                 "</AudioTrack></AudioTracks>"),
         true,
         [](CSLWTimeLine& t) {
             // An empty element is a value of its own and replaces the default: Style would
             // otherwise be "N" and FaceName "System". For texts this is allowed, while an empty
             // number fails the load.
             EXPECT_EQ(std::u16string(clip0(t).GetszVideoFile()), u"");
             EXPECT_EQ(std::u16string(clip0(t).GetpTransition()->GetEffectDesc().szName), u"");
             EXPECT_EQ(std::u16string(edition0(t).GetszStyle()), u"");
             EXPECT_EQ(std::u16string(edition0(t).GetLogFont().lfFaceName), u"");
             EXPECT_EQ(std::u16string(t.GetAudioTracks(0)->GetClips(0)->GetszAudioFile()), u"");
         }},
        {"an empty number still fails", withHeader(v1, videoClip("<StartTime/>")), false, nullptr},
        {"texts longer than their fields are cut",
         withHeader(v1, videoClip("<File>" + std::string(300, 'f') + "</File><Transition><ID>" +
                                  std::string(60, 'n') + "</ID></Transition>")),
         true,
         [](CSLWTimeLine& t) {
             // Too long a text is cut, not refused: 300 characters become 259 for a file name, and
             // 60 become 47 for an effect's name.
             EXPECT_EQ(std::u16string(clip0(t).GetszVideoFile()), std::u16string(259, u'f'));
             EXPECT_EQ(std::u16string(clip0(t).GetpTransition()->GetEffectDesc().szName),
                       std::u16string(47, u'n'));
         }},
        {"a failing clip keeps the tracks before it",
         withHeader(
             v1,
             "<VideoTracks><VideoTrack><VideoClips><VideoClip><File>a</File></VideoClip></VideoClips>"
             "</VideoTrack><VideoTrack><VideoClips><VideoClip><Speed>x</Speed></VideoClip></VideoClips>"
             "</VideoTrack></VideoTracks>"),
         false, [](CSLWTimeLine& t) { EXPECT_EQ(t.GetVideoTrackCount(), 1u); }},
        {"an effect clip of another name in a container",
         withHeader(
             v1,
             "<VideoTracks><VideoTrack><Transitions><Odd><ID>TSTWipe</ID><Mode>2</Mode></Odd></Transitions>"
             "<PanCrops><PanCrop id=\"9\"><BeginRect><Top>4</Top></BeginRect><SlowOut>true</SlowOut>"
             "</PanCrop></PanCrops></VideoTrack></VideoTracks>"),
         true,
         [](CSLWTimeLine& t) {
             // Inside a container the element's name does not matter. Odd becomes a transition
             // because it stands in Transitions, and its Mode is read as a transition's parameter.
             ASSERT_EQ(t.GetVideoTracks(0)->GetTransitionCount(), 1u);
             EXPECT_EQ(std::u16string(t.GetVideoTracks(0)->GetTransitions(0)->GetEffectDesc().szName),
                       u"TSTWipe");
             EXPECT_EQ(t.GetVideoTracks(0)->GetTransitions(0)->GetEffectDesc().type, LUMEFFECT::kTransition);
             EXPECT_EQ(*static_cast<int32_t*>(t.GetVideoTracks(0)->GetTransitions(0)->GetEffectDesc().pParam),
                       2);
             auto* p =
                 static_cast<PanCropParams*>(t.GetVideoTracks(0)->GetPanCrops(0)->GetEffectDesc().pParam);
             EXPECT_EQ(p->rtBegin.top, 4);
             EXPECT_EQ(p->bSlowOut, 1);
         }},
    };
    // All fixtures share one file name but get a fresh timeline each, since loading adds to what a
    // timeline already holds.
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.what);
        const std::string path = write("fixture.xml", f.xml);
        CSLWTimeLine t;
        // EXPECT rather than ASSERT, so that one failing row does not hide the rows after it.
        EXPECT_EQ(load(t, path), f.loads);
        if (f.check) f.check(t);
    }
}

TEST_F(ProjectFile, BothEditionsLoadTheSameValuesAndSaveTheSameElements) {
    std::string saved[2];
    const char* versions[] = {"0x01010000", "0x01020000"};
    for (int i = 0; i < 2; ++i) {
        CSLWTimeLine t;
        ASSERT_TRUE(load(t, write("edition.xml", withHeader(versions[i], videoClip(kEditionClip)))));
        expectEditionValues(t);
        EXPECT_EQ(typeid(clip0(t)),
                  i == 0 ? typeid(CSLWTLVideoClipOne4Quorin) : typeid(CSLWTLVideoClipOne4LumPV));
        ASSERT_TRUE(save(t, folder_ / "saved.xml"));
        saved[i] = readFile(folder_ / "saved.xml");
    }
    // Only the comment and the version differ.
    const size_t a = saved[0].find("<Header>"), b = saved[1].find("<Header>");
    // Cutting at the header removes the declaration, the comment and the Version attribute, which
    // are allowed to differ. If the header were not found, substr would throw std::out_of_range
    // rather than compare equal leftovers.
    EXPECT_EQ(saved[0].substr(a), saved[1].substr(b));
    EXPECT_NE(saved[0].find("For Quorin"), std::string::npos);
    EXPECT_NE(saved[1].find("For Lumora Picvault"), std::string::npos);
}

TEST_F(ProjectFile, HostileFilesFailCleanly) {
    // A valid document, which also loads below behind a UTF-8 byte-order mark. The cases built
    // from it therefore fail because of the change made to them and not because of the base text.
    const std::string good = withHeader("0x01000000", videoClip("<File>a</File>"));
    std::string nested;
    // The tags are balanced, so the 700,000 bytes are well-formed and the depth is the only thing
    // wrong. A reader that calls itself for each level without a limit could run out of stack
    // here.
    for (int i = 0; i < 100000; ++i) nested += "<n>";
    for (int i = 0; i < 100000; ++i) nested += "</n>";
    std::string nul = good;
    // Overwrites the one-letter file name, so the length stays the same and the text after the
    // zero byte is still in the string. A reader that stops at the zero would see a truncated
    // document.
    nul[good.find("a</File>")] = '\0';
    // The entity case expands to only 7 * 6 * 10 = 420 characters, far less than the 10 MB name
    // that loads below, so its failure is not a matter of size.
    struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"a UTF-16 byte-order mark", "\xFF\xFE" + good},
        {"an entity bomb",
         "<?xml version='1.0'?><!DOCTYPE SlideShow [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;\">]>" +
             withHeader("0x01000000", videoClip("<File>&c;</File>")).substr(21)},
        {"an undeclared entity", withHeader("0x01000000", videoClip("<File>&c;</File>"))},
        {"100000 nested elements", withHeader("0x01000000", videoClip(nested))},
        {"10 MB in a number",
         withHeader("0x01000000", videoClip("<StartTime>" + std::string(10 << 20, '7') + "</StartTime>"))},
        {"invalid UTF-8", withHeader("0x01000000", videoClip("<File>\xC3\x28</File>"))},
        {"an encoded surrogate", withHeader("0x01000000", videoClip("<File>\xED\xA0\x80</File>"))},
        {"a NUL byte", nul},
        {"a control character", withHeader("0x01000000", videoClip("<File>\x01</File>"))},
        {"two roots", good + "<SlideShow/>"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSLWTimeLine t;
        EXPECT_FALSE(load(t, write("hostile.xml", c.bytes)));
        // Nothing may be left behind, even for "two roots", where a complete track comes before
        // the error. Malformed XML thus differs from a bad value in a well-formed document, which
        // keeps the tracks finished before it.
        EXPECT_EQ(t.GetVideoTrackCount(), 0u);
    }
    // A 10 MB file name is cut to its field; a UTF-8 byte-order mark is allowed.
    {
        CSLWTimeLine t;
        EXPECT_TRUE(load(
            t, write("long.xml", withHeader("0x01000000",
                                            videoClip("<File>" + std::string(10 << 20, 'x') + "</File>")))));
        EXPECT_EQ(std::u16string(clip0(t).GetszVideoFile()).size(), 259u);
        CSLWTimeLine bom;
        EXPECT_TRUE(load(bom, write("bom.xml", "\xEF\xBB\xBF" + good)));
    }
    // Not regular files, or too large.
    const std::string dir = folder_ / "a-folder";
    ::mkdir(dir.c_str(), 0755);
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. The load has to refuse it without waiting, or the test hangs.
    const std::string fifo = folder_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = folder_ / "sparse.xml";
    // Extends the valid document to 1 GiB with a hole, which reads as zero bytes but takes almost
    // no disk space.
    ASSERT_EQ(::truncate(write("sparse.xml", good).c_str(), 1ll << 30), 0);
    for (const std::string& path : {dir, fifo, sparse, std::string("/dev/zero"), folder_ / "missing.xml"}) {
        SCOPED_TRACE(path);
        CSLWTimeLine t;
        EXPECT_FALSE(load(t, path));
    }
}

TEST_F(ProjectFile, ASaveThatCannotReplaceTheFileLeavesTheOldOne) {
    const std::string sub = folder_ / "locked";
    ::mkdir(sub.c_str(), 0755);
    const std::string path = sub + "/show.xml";
    CSLWTimeLine t;
    ASSERT_TRUE(save(t, path));
    const std::string before = readFile(path);
    // Differs from the empty timeline already in the file, so a partial or complete overwrite
    // would show in the comparison at the end.
    auto full = fullTimeline(SLWVERSION_V1);
    ::chmod(sub.c_str(), 0555);
    // The folder's mode 0555 forbids creating, renaming or deleting entries in it, but not writing
    // into a file that already exists. An ordinary user's save must therefore fail because it
    // cannot put a new file in place, with the old one untouched.
    if (::geteuid() != 0) {
        EXPECT_FALSE(save(*full, path));
    } else {
        // Root writes into read-only folders: the save runs as an unprivileged user.
        ::chmod(folder_.path().c_str(), 0755);
        // The user is changed in a child process because a full setuid cannot be undone, and the
        // parent still needs its rights to restore the folder's mode.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child reports only through its exit code and leaves with _exit, which skips
        // destructors and exit handlers. A normal return would run the rest of the test twice and
        // remove the temporary folder under the parent.
        if (child == 0) {
            // The group has to be dropped first: once the user is no longer root, setgid to
            // another group is refused.
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(!dropped ? 3 : save(*full, path) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // WEXITSTATUS has a meaning only for a child that ended by itself, so one killed by a
        // signal is caught here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save succeeded, 3: no unprivileged user";
    }
    ::chmod(sub.c_str(), 0755);
    EXPECT_EQ(readFile(path), before);
}

TEST_F(ProjectFile, TitlesAreNeitherWrittenNorRead) {
    auto t = fullTimeline(SLWVERSION_V1);
    uint8_t block[28] = {};
    auto* title = new CSLWTLEffectClip;
    title->SetEffectDesc({u"Title", LUMEFFECT::kTitle, block});
    t->GetVideoTracks(0)->AddEffectClip(LUMEFFECT::kTitle, title);
    // The track and the clip each get an object of their own, so the title is present in both
    // places where one can be held.
    auto* own = new CSLWTLEffectClip(*title);
    t->GetVideoTracks(0)->GetClips(1)->PutpTitle(own);
    const std::string path = folder_ / "titles.xml";
    ASSERT_TRUE(save(*t, path));
    CSLWTimeLine back;
    ASSERT_TRUE(load(back, path));
    EXPECT_EQ(back.GetVideoTracks(0)->GetTitleCount(), 0u);
    EXPECT_EQ(back.GetVideoTracks(0)->GetClips(1)->GetpTitle(), nullptr);
    EXPECT_EQ(readFile(path).find("<Title"), readFile(path).find("<TitleEnabled>"));
}

TEST_F(ProjectFile, AnEffectClipIsWrittenByItsOwnKind) {
    // A filter held in the transition slot comes back in the filter slot; an empty track and an empty
    // audio track keep their containers.
    CSLWTimeLine t;
    auto* track = new CSLWTLVideoTrack;
    auto* clip = new CSLWTLVideoClip;
    clip->PutszVideoFile(u"a.jpg");
    int32_t intensity = 12;
    auto* filter = new CSLWTLEffectClip;
    filter->SetEffectDesc({u"FTBlur", LUMEFFECT::kFilter, &intensity});
    // Puts a filter into the transition slot on purpose: the saved element follows the type in the
    // effect's descriptor, not the slot it was held in.
    clip->PutpTransition(filter);
    track->AddVideoClip(clip);
    t.AddVideoTrack(track);
    t.AddVideoTrack(new CSLWTLVideoTrack);
    t.AddAudioTrack(new CSLWTLAudioTrack);
    const std::string path = folder_ / "kinds.xml";
    ASSERT_TRUE(save(t, path));
    CSLWTimeLine back;
    ASSERT_TRUE(load(back, path));
    EXPECT_EQ(clip0(back).GetpTransition(), nullptr);
    ASSERT_NE(clip0(back).GetpFilter(), nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(clip0(back).GetpFilter()->GetEffectDesc().pParam), 12);
    const std::string text = readFile(path);
    // Ids count from 0 in the order of adding, so the empty second track has id 1. A plain track
    // has none of the edition's elements, such as ThumbNailID.
    EXPECT_NE(
        text.find(
            "<VideoTrack id=\"1\"><RootPath/><Transitions/><Filters/><PanCrops/><VideoClips/></VideoTrack>"),
        std::string::npos);
    EXPECT_NE(text.find("<AudioTrack id=\"0\"><RootPath/><AudioClips/></AudioTrack>"), std::string::npos);
}

TEST_F(ProjectFile, LoadAppendsToATimelineThatHoldsTracks) {
    auto t = fullTimeline(SLWVERSION_V1_QUORIN);
    const std::string path = folder_ / "twice.xml";
    ASSERT_TRUE(save(*t, path));
    // Loads into the timeline that was just saved, so one track of each sort becomes two.
    ASSERT_TRUE(load(*t, path));
    EXPECT_EQ(t->GetVideoTrackCount(), 2u);
    EXPECT_EQ(t->GetAudioTrackCount(), 2u);
    // An unpaired surrogate is saved as U+FFFD.
    CSLWTimeLine odd;
    auto* track = new CSLWTLVideoTrack;
    // The escape takes in all hex digits that follow, and z is not one, so it ends after D800. A
    // letter from a to f there would change the character.
    track->PutszRootPath(u"a\xD800z");
    odd.AddVideoTrack(track);
    ASSERT_TRUE(save(odd, path));
    // U+FFFD is the bytes EF BF BD in UTF-8. The neighbours a and z must survive, so only the lone
    // surrogate is replaced.
    EXPECT_NE(readFile(path).find("<RootPath>a\xEF\xBF\xBDz</RootPath>"), std::string::npos);
}

}  // namespace
