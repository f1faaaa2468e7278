// The media folder checks against the drive map: each text's refusal and what exists on disk afterwards.
#include "app/shell/dialogs/media_folder_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/utf16.h"
#include "platform/win32/tests/sandbox.h"

using namespace hubvane;
namespace fs = std::filesystem;

namespace {

int refuseProbe(const char16_t*) {
    return 1;
}

}  // namespace

TEST(MediaFolderCheck, TextsTheirRefusalsAndTheDisk) {
    struct Case {
        const char* what;
        std::u16string text;
        FolderProbe probe;
        int refusal;
        std::string onDisk;  // path under C: that must exist afterwards (empty: nothing asked)
        std::string absent;  // path under C: that must not exist afterwards (empty: nothing asked)
    } cases[] = {
        {"empty", u"", nullptr, kMediaFolderUnusable, "", ""},
        {"relative name", u"Photos", nullptr, kMediaFolderUnusable, "", "Photos"},
        {"asterisk", u"C:\\a*b", nullptr, kMediaFolderUnusable, "", "a*b"},
        {"vertical bar", u"C:\\a|b", nullptr, kMediaFolderUnusable, "", "a|b"},
        {"slash", u"C:\\a/b", nullptr, kMediaFolderUnusable, "", "a"},
        {"unmapped drive", u"D:", nullptr, kMediaFolderUnusable, "", ""},
        {"226 characters", u"C:\\" + std::u16string(223, u'x'), nullptr, kMediaFolderUnusable, "",
         std::string(223, 'x')},
        {"225 characters", u"C:\\" + std::u16string(222, u'y'), nullptr, 0, std::string(222, 'y'), ""},
        {"missing parent", u"C:\\no\\such", nullptr, kMediaFolderUnusable, "", "no"},
        {"a file for a folder", u"C:\\Media\\note.txt", nullptr, kMediaFolderUnusable, "Media/note.txt", ""},
        {"read-only folder", u"C:\\Media", refuseProbe, kMediaFolderReadOnly, "Media/note.txt", ""},
        {"new folder under an existing one", u"C:\\Media\\New", nullptr, 0, "Media/New", ""},
        {"drive with a backslash", u"C:\\", nullptr, 0, "", ""},
        {"new folder the probe refuses", u"C:\\Media\\Refused", refuseProbe, kMediaFolderReadOnly, "Media",
         "Media/Refused"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        fs::create_directories(box.c("Media"));
        box.write(box.c("Media/note.txt"), "kept");
        EXPECT_EQ(CheckMediaFolder(c.text, c.probe), c.refusal) << c.what;
        if (!c.onDisk.empty()) {
            EXPECT_TRUE(fs::exists(box.c(c.onDisk))) << c.what;
        }
        if (!c.absent.empty()) {
            EXPECT_FALSE(fs::exists(box.c(c.absent))) << c.what;
        }
        // Nothing else appears beside the prepared folder, whatever the text.
        for (const auto& e : fs::directory_iterator(box.c("")))
            if (e.path().filename() != "Media" &&
                !(!c.onDisk.empty() && box.c(c.onDisk) == e.path().string()))
                ADD_FAILURE() << c.what << ": " << e.path();
        EXPECT_EQ(fs::file_size(box.c("Media/note.txt")), 4u) << c.what;
    }
}

TEST(MediaFolderCheck, AFolderTheUserFilledMeanwhileIsNotRemoved) {
    Sandbox box;
    // The probe stands for a user who drops a file into the new folder before it is refused.
    static std::string dropped;
    dropped = box.c("Fresh/mine.txt");
    auto probe = [](const char16_t*) {
        std::FILE* f = std::fopen(dropped.c_str(), "w");
        if (f) std::fclose(f);
        return 1;
    };
    EXPECT_EQ(CheckMediaFolder(u"C:\\Fresh", probe), kMediaFolderReadOnly);
    EXPECT_TRUE(fs::exists(dropped));
}
