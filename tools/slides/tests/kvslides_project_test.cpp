// kvslides make, check and save as a user runs them: the made file read back by xmllint and Python's
// ElementTree, check's report with missing files marked, save giving the same bytes, and clear failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/process.h"
#include "testing/tools.h"

namespace {

namespace fs = std::filesystem;

using kv::testing::ReadFile;
using kv::testing::ShellStatus;

// Runs kvslides make, check and save in a folder of its own for each test and compares files,
// reports and exit statuses with fixed expectations. A run leaves its output in out_ and err_,
// which the next run replaces, while tree() asks Python about the XML that make wrote. The tests
// follow a project from make through check to save, then cover root folders, unknown effects and
// failing input. A last test stands apart from the fixture and looks up the timeline classes in
// the module's exported symbols.
class KvslidesProject : public ::testing::Test {
  protected:
    // mkdtemp replaces the X's in templ itself, so it needs a writable string. The two pictures
    // are plain text: they only have to exist for check to find them.
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "kvslides-project-XXXXXX").string();
        dir_ = ::mkdtemp(templ.data());
        std::ofstream(dir_ / "a.jpg") << "not read by make";
        std::ofstream(dir_ / "b.png") << "not read by make";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The command runs inside dir_, so relative names in the arguments and in the project resolve
    // there. Both outputs are read back at once, whatever the status, so a failing run can still
    // be examined.
    int run(const std::string& arguments) {
        const int rc = ShellStatus("cd " + dir_.string() + " && " + KVSLIDES + " " + arguments + " >" +
                                   path("out.txt") + " 2>" + path("err.txt"));
        out_ = ReadFile(path("out.txt"));
        err_ = ReadFile(path("err.txt"));
        return rc;
    }
    // One line of Python over the parsed file `root` (xml.etree.ElementTree), its printed answer.
    std::string tree(const std::string& file, const std::string& expression) {
        const std::string script = path("tree.py");
        // The stream is a temporary that closes at the end of the statement, so Python sees the
        // whole script. The expression is pasted in unescaped and has to be a single Python
        // expression.
        std::ofstream(script)
            << "import sys, xml.etree.ElementTree as ET\nroot = ET.parse(sys.argv[1]).getroot()\n"
            << "print(" << expression << ")\n";
        // stderr goes into the same file, so a Python error becomes the answer and shows up in the
        // failed comparison.
        ShellStatus("/usr/bin/python3 " + script + " " + file + " >" + path("tree.txt") + " 2>&1");
        std::string s = ReadFile(path("tree.txt"));
        while (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    fs::path dir_;
    std::string out_, err_;
};

TEST_F(KvslidesProject, MakeWritesWhatWasAskedAndCheckAndSaveReadIt) {
    // Three clips of 4000 ms with 1000 ms transitions; the times expected below follow from these
    // two numbers. missing.jpg is never created, so that check has a file to mark.
    ASSERT_EQ(run("make show.xml --version 0x01010000 --duration 4000 --transition TSTZoom:18@1000 --filter "
                  "FTBlur:30"
                  " --pancrop 1,2,3,4:5,6,7,8:-9:10:1:0:11,12:13,14 --audio song.mp3 --line Hello --line "
                  "'Two words'"
                  " --font 'DejaVu Sans:-20' --repeat --wind --keep-end --background 0x123456 a.jpg b.png "
                  "missing.jpg"),
              0)
        << err_;
    KV_NEED(ShellStatus("xmllint --version >/dev/null 2>&1") == 0)
        << "xmllint (libxml2-utils) checks the file";
    EXPECT_EQ(ShellStatus("xmllint --noout " + path("show.xml")), 0);
    const std::string f = path("show.xml");
    EXPECT_EQ(tree(f, "root.get('Version')"), "0x01010000");
    // BackColor is written in decimal: 1193046 is 0x123456.
    EXPECT_EQ(
        tree(f, "[root.find('Header/' + n).text for n in ('Repeated','Winded','EndFrameKept','BackColor')]"),
        "['true', 'true', 'true', '1193046']");
    // Each clip starts 4000 - 1000 = 3000 ms after the one before, so neighbours overlap by the
    // length of the transition and the show ends at 3 * 4000 - 2 * 1000 = 10000 ms.
    EXPECT_EQ(tree(f,
                   "[(c.get('id'), c.find('StartTime').text, c.find('EndTime').text) for c in "
                   "root.iter('VideoClip')]"),
              "[('0', '0', '4000'), ('1', '3000', '7000'), ('2', '6000', '10000')]");
    // The transition lies on the earlier clip, over the overlap; the last clip has none.
    EXPECT_EQ(
        tree(f,
             "[(t.find('StartTime').text, t.find('EndTime').text, t.find('ID').text, t.find('Mode').text, "
             "t.get('id')) for t in root.iter('Transition')]"),
        "[('3000', '4000', 'TSTZoom', '18', None), ('3000', '4000', 'TSTZoom', '18', None)]");
    // iter() walks in document order, which is not the order of the option: the file has the
    // centres 11,12 and 13,14 before the angles -9 and 10, and the slow-in and slow-out flags 1
    // and 0 come last as true and false.
    EXPECT_EQ(
        tree(f, "[e.text for e in root.find('.//VideoClip/PanCrop').iter() if e.text]"),
        "['0', '4000', 'PCPanCrop', '1', '2', '3', '4', '5', '6', '7', '8', '11', '12', '13', '14', '-9', "
        "'10', 'true', 'false']");
    EXPECT_EQ(tree(f, "[l.text for l in root.find('.//VideoClip/Text').findall('Line')]"),
              "['Hello', 'Two words']");
    EXPECT_EQ(tree(f,
                   "(root.find('.//VideoClip/Text/Font/FaceName').text, "
                   "root.find('.//VideoTrack/Font/Height').text)"),
              "('DejaVu Sans', '-20')");
    EXPECT_EQ(tree(f, "root.find('.//VideoClip/FitToTV').text"), "false");
    // The audio clip reaches to the end of the last video clip, 10000 ms.
    EXPECT_EQ(tree(f, "[(a.get('id'), a.find('EndTime').text) for a in root.iter('AudioClip')]"),
              "[('0', '10000')]");

    ASSERT_EQ(run("check show.xml"), 0) << err_;
    EXPECT_NE(out_.find("version 0x01010000"), std::string::npos) << out_;
    EXPECT_NE(out_.find("repeated yes, winded yes, end frame kept yes, background 0x123456"),
              std::string::npos);
    // The line break right after the closing quote is part of the search, so a "(missing)" mark on
    // this file would make it fail.
    EXPECT_NE(out_.find("a.jpg\"\n"), std::string::npos) << out_;  // present
    EXPECT_NE(out_.find("missing.jpg\" (missing)"), std::string::npos) << out_;
    EXPECT_NE(out_.find("transition \"TSTZoom\" transition 3000..4000 mode 18 (known)"), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("line \"Two words\""), std::string::npos);
    ASSERT_EQ(run("save show.xml again.xml"), 0) << err_;
    // Loading and saving must lose and reorder nothing: the copy has to equal the made file byte
    // for byte.
    EXPECT_EQ(ReadFile(path("again.xml")), ReadFile(f));
}

TEST_F(KvslidesProject, RootFolderAndUnknownEffects) {
    fs::create_directories(dir_ / "pics");
    std::ofstream(dir_ / "pics" / "a.jpg") << "x";
    // The pictures are given by bare name and looked up under pics. There is no b.jpg in either
    // folder; SetUp makes only b.png.
    ASSERT_EQ(run("make rooted.xml --root pics --version 01020000 --background ff a.jpg b.jpg"), 0) << err_;
    ASSERT_EQ(run("check rooted.xml"), 0) << err_;
    EXPECT_NE(out_.find("clip root paths yes"), std::string::npos) << out_;
    // Both numbers are hexadecimal without "0x" too.
    EXPECT_NE(out_.find("version 0x01020000"), std::string::npos) << out_;
    EXPECT_NE(out_.find("background 0x0000ff"), std::string::npos) << out_;
    EXPECT_NE(out_.find("(photo-album edition)"), std::string::npos) << out_;
    // The opening quote belongs to the search: the report has to show the bare name, without the
    // root folder.
    EXPECT_NE(out_.find("\"a.jpg\"\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("\"b.jpg\" (missing)"), std::string::npos) << out_;
    // A file naming an effect the catalogue lacks still loads, and says so.
    std::string text = ReadFile(path("rooted.xml"));
    // 12 is the length of "<VideoClips>". The new clip goes in front of the others and gives no
    // times, which is why the report shows its transition as 0..0.
    text.replace(text.find("<VideoClips>"), 12,
                 "<VideoClips><VideoClip><File>a.jpg</File><Transition><ID>TSTNothing</ID><Mode>4</Mode>"
                 "</Transition></VideoClip>");
    std::ofstream(path("odd.xml"), std::ios::binary) << text;
    ASSERT_EQ(run("check odd.xml"), 0) << err_;
    EXPECT_NE(out_.find("\"TSTNothing\" transition 0..0 mode 4 (not in the catalogue)"), std::string::npos)
        << out_;
}

TEST_F(KvslidesProject, FailuresAreClear) {
    // Status 2 stands for arguments that are refused, status 1 for files that cannot be written or
    // loaded. One case gives a transition's name where a filter is expected, and a.jpg is the text
    // file from SetUp, so it exists but is not XML. Messages are matched in part, so their wording
    // around these words may change.
    struct {
        const char* arguments;
        int status;
        const char* message;
    } cases[] = {
        {"make out.xml", 2, "at least one picture"},
        {"make out.xml --transition TSTNone@100 a.jpg", 2, "not a catalogue transition"},
        {"make out.xml --transition TSTZoom@5000 a.jpg", 2, "shorter than a clip"},
        {"make out.xml --filter TSTZoom:3 a.jpg", 2, "not a catalogue filter"},
        {"make out.xml --bogus a.jpg", 2, "unknown option"},
        {"make out.xml --version 0x1g a.jpg", 2, "usage"},
        {"make no-such-folder/out.xml a.jpg", 1, "could not be written"},
        {"check", 2, "usage"},
        {"check nothing.xml", 1, "does not load"},
        {"check a.jpg", 1, "not an XML document"},
        {"check .", 1, "not a regular file"},
        {"save a.jpg out.xml", 1, "does not load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(run(c.arguments), c.status);
        EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
    }
    // This is well-formed XML with an empty Repeated, so it passes the parser and fails only when
    // the values are read, with a message of its own.
    std::ofstream(path("bad-value.xml"))
        << "<SlideShow Version=\"0x01000000\"><Header><Repeated/></Header></SlideShow>";
    EXPECT_EQ(run("check bad-value.xml"), 1);
    EXPECT_NE(err_.find("do not form a project"), std::string::npos) << err_;
    // Opening a FIFO for reading blocks until a writer appears. No writer exists here, so check
    // has to refuse the file by its type; otherwise the test would hang.
    ASSERT_EQ(::mkfifo(path("fifo.xml").c_str(), 0600), 0);
    EXPECT_EQ(run("check fifo.xml"), 1);
    EXPECT_NE(err_.find("not a regular file"), std::string::npos) << err_;
}

TEST(SlidoraExports, TheTimelineClassesByName) {
    KV_NEED(ShellStatus("nm --version >/dev/null 2>&1") == 0) << "nm (binutils) lists the exports";
    // The process id keeps the lists of test processes running at the same time apart.
    const std::string list =
        (fs::temp_directory_path() / ("slidora-exports-" + std::to_string(::getpid()))).string();
    // -D lists the dynamic symbols, -C demangles them, and --defined-only leaves out those the
    // module merely imports.
    ASSERT_EQ(ShellStatus(std::string("nm -DC --defined-only ") + KV_SLIDORA_MODULE + " >" + list), 0);
    const std::string exports = ReadFile(list);
    fs::remove(list);
    for (const char* cls :
         {"CSLWTimeLine", "CSLWTLHeader", "CSLWTLVideoTrack", "CSLWTLVideoTrackOne4Quorin",
          "CSLWTLVideoTrackOne4LumPV", "CSLWTLAudioTrack", "CSLWTLVideoClip", "CSLWTLVideoClipOne4Quorin",
          "CSLWTLVideoClipOne4LumPV", "CSLWTLAudioClip", "CSLWTLEffectClip"}) {
        // The line break ends the name. Without it, CSLWTLVideoTrack would also be found inside
        // CSLWTLVideoTrackOne4Quorin, and a missing vtable could go unnoticed.
        EXPECT_NE(exports.find(std::string("vtable for SLIDESHOW::") + cls + "\n"), std::string::npos) << cls;
        // The empty parentheses ask for the constructor without arguments.
        EXPECT_NE(exports.find(std::string("SLIDESHOW::") + cls + "::" + cls + "()"), std::string::npos)
            << cls;
    }
    // The parameter types are part of the text, so a changed signature fails here just as a
    // missing method does.
    for (const char* fn : {"SLIDESHOW::CSLWTimeLine::GenerateRandomTransitions(unsigned int)",
                           "SLIDESHOW::CSLWTimeLine::SaveToXML(char16_t const*)",
                           "SLIDESHOW::CSLWTLVideoTrack::GetClipCount() const",
                           "SLIDESHOW::CSLWTLVideoClipOne4Quorin::AddTextLine(char16_t const*)"})
        EXPECT_NE(exports.find(fn), std::string::npos) << fn;
}

}  // namespace
