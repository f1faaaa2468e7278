// Files: the sandbox refuses escapes and links, short reads, sharing, case and sizes.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kernel_fixture.h"
#include "platform/base/utf16.h"

namespace platform::kernel {
namespace {

namespace fs = std::filesystem;

// Gives each test a file root whose c directory stands for drive C:, holding one known file. Its
// ten digits each equal their own offset, so the bytes read show where a read began.
class FileTest : public KernelTest {
  protected:
    void SetUp() override {
        KernelTest::SetUp();
        root = fileRoot();
        fs::create_directories(root + "/c/Data");
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before a test opens it.
        std::ofstream(root + "/c/Data/Language.dat", std::ios::binary) << "0123456789";
    }
    // Opens or creates through ZwCreateFile and returns its status, keeping the Information value
    // in lastInformation. By default nothing is shared and case is ignored.
    NTSTATUS create(HANDLE* h, const char16_t* path, ACCESS_MASK access, ULONG disposition, ULONG share = 0,
                    ULONG attributes = OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE) {
        UNICODE_STRING name = unicode(path);
        OBJECT_ATTRIBUTES oa;
        InitializeObjectAttributes(&oa, &name, attributes, nullptr, nullptr);
        // Zeroed so that lastInformation reads 0 when a refused call leaves the block alone.
        IO_STATUS_BLOCK iosb{};
        NTSTATUS s = ZwCreateFile(h, access, &oa, &iosb, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                                  FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0);
        lastInformation = iosb.Information;
        return s;
    }
    std::string root;
    ULONG_PTR lastInformation = 0;
};

TEST_F(FileTest, NamesThatLeaveTheRootOrAreMalformedAreRefused) {
    fs::create_directories("/tmp");
    symlink("/etc", (root + "/c/etc").c_str());
    symlink("/etc/passwd", (root + "/c/passwd").c_str());
    // This link's target lies inside the root, yet it is refused like the other two: the rule is
    // about links, not about where they lead.
    symlink((root + "/c/Data/Language.dat").c_str(), (root + "/c/inside-link").c_str());
    // The first ten rows fail on the form of the name alone: dot components, a forward slash, an
    // empty component, a stream suffix, nothing after the prefix, or another prefix. Then come the
    // links. The two missing.dat rows differ in what is absent, the last component or a directory
    // before it.
    struct Case {
        const char16_t* name;
        NTSTATUS status;
    } cases[] = {
        {u"\\DosDevices\\C:\\..\\x", STATUS_OBJECT_NAME_INVALID},
        {u"\\DosDevices\\C:\\Data\\..\\..\\..\\etc\\passwd", STATUS_OBJECT_NAME_INVALID},
        {u"\\DosDevices\\..\\etc\\passwd", STATUS_OBJECT_NAME_INVALID},
        {u"\\DosDevices\\C:\\Data\\.", STATUS_OBJECT_NAME_INVALID},
        {u"\\DosDevices\\C:\\Data/../../x", STATUS_OBJECT_NAME_INVALID},
        {u"\\DosDevices\\C:\\Data\\\\Language.dat", STATUS_OBJECT_NAME_INVALID},
        {u"\\DosDevices\\C:\\Data\\Language.dat:stream", STATUS_OBJECT_NAME_INVALID},
        {u"\\DosDevices\\", STATUS_OBJECT_NAME_INVALID},
        {u"\\Device\\HarddiskVolume1\\x", STATUS_OBJECT_NAME_INVALID},
        {u"C:\\Data\\Language.dat", STATUS_OBJECT_NAME_INVALID},
        {u"\\DosDevices\\C:\\etc\\passwd", STATUS_ACCESS_DENIED},
        {u"\\DosDevices\\C:\\passwd", STATUS_ACCESS_DENIED},
        {u"\\DosDevices\\C:\\inside-link", STATUS_ACCESS_DENIED},
        {u"\\DosDevices\\C:\\Data\\missing.dat", STATUS_OBJECT_NAME_NOT_FOUND},
        {u"\\DosDevices\\C:\\Nowhere\\missing.dat", STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\DosDevices\\C:\\Data", static_cast<NTSTATUS>(0xC00000BA)},
    };
    for (const Case& c : cases) {
        // Starts null for each row, so the check after the call shows that a refused open hands
        // out no handle.
        HANDLE h = nullptr;
        EXPECT_EQ(create(&h, c.name, GENERIC_READ, FILE_OPEN), c.status) << platform::base::toUtf8(c.name);
        EXPECT_EQ(h, nullptr);
    }
    // Writing through a link is refused just the same, and nothing was created outside.
    HANDLE h = nullptr;
    // FILE_OVERWRITE_IF creates a missing file, so an open that followed the link could leave one
    // behind in the target directory.
    EXPECT_EQ(create(&h, u"\\DosDevices\\C:\\etc\\kv-kernel-test", GENERIC_WRITE, FILE_OVERWRITE_IF),
              STATUS_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists("/etc/kv-kernel-test"));
}

TEST_F(FileTest, ShortReadThenEndOfFileAndCaseInsensitiveNames) {
    HANDLE h;
    // The drive letter, the directory and the file name all differ in case from what is on disk,
    // so each component must be matched without regard to case.
    ASSERT_EQ(create(&h, u"\\DosDevices\\c:\\DATA\\language.DAT", GENERIC_READ, FILE_OPEN), STATUS_SUCCESS);
    EXPECT_EQ(lastInformation, FILE_OPENED);
    FILE_STANDARD_INFORMATION info{};
    IO_STATUS_BLOCK iosb{};
    ASSERT_EQ(ZwQueryInformationFile(h, &iosb, &info, sizeof info, FileStandardInformation), STATUS_SUCCESS);
    EXPECT_EQ(info.EndOfFile.QuadPart, 10);
    char buf[16] = {};
    // A null offset reads from the position the synchronous handle keeps. This takes bytes 0 to 3
    // and leaves the position at 4.
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &iosb, buf, 4, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(iosb.Information, 4u);
    // Asks for 16 bytes with 6 of the 10 left; a partial read still counts as success.
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &iosb, buf, 16, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(iosb.Information, 6u);  // short: the caller decides it is a failure
    EXPECT_EQ(std::string(buf, 6), "456789");
    // The position now equals the file size. With no byte to return, the result is an end-of-file
    // status rather than a success of length 0.
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &iosb, buf, 16, nullptr, nullptr), STATUS_END_OF_FILE);
    EXPECT_EQ(iosb.Information, 0u);
    // An explicit offset overrides the kept position, so bytes 8 and 9 can be read although the
    // handle stood at the end.
    LARGE_INTEGER offset{.QuadPart = 8};
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &iosb, buf, 2, &offset, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(std::string(buf, 2), "89");
    // The handle was opened with GENERIC_READ alone, and the access granted at open decides what
    // it may do later.
    EXPECT_EQ(ZwWriteFile(h, nullptr, nullptr, nullptr, &iosb, buf, 2, nullptr, nullptr),
              STATUS_ACCESS_DENIED);
    EXPECT_EQ(ZwClose(h), STATUS_SUCCESS);
    // Without OBJ_CASE_INSENSITIVE the case must match.
    EXPECT_EQ(
        create(&h, u"\\DosDevices\\C:\\data\\language.dat", GENERIC_READ, FILE_OPEN, 0, OBJ_KERNEL_HANDLE),
        STATUS_OBJECT_PATH_NOT_FOUND);
}

TEST_F(FileTest, OverwriteCreatesOrTruncatesAndWritesArrive) {
    HANDLE h;
    ASSERT_EQ(create(&h, u"\\??\\C:\\Data\\currlogo.vbm", GENERIC_WRITE, FILE_OVERWRITE_IF), STATUS_SUCCESS);
    EXPECT_EQ(lastInformation, FILE_CREATED);
    IO_STATUS_BLOCK iosb{};
    char data[5] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(ZwWriteFile(h, nullptr, nullptr, nullptr, &iosb, data, 5, nullptr, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(iosb.Information, 5u);
    char back[5];
    EXPECT_EQ(ZwReadFile(h, nullptr, nullptr, nullptr, &iosb, back, 5, nullptr, nullptr),
              STATUS_ACCESS_DENIED);
    // Has to be closed before the next open: the handle shares nothing, so a second open would end
    // in a sharing violation.
    ZwClose(h);
    EXPECT_EQ(fs::file_size(root + "/c/Data/currlogo.vbm"), 5u);
    // Another spelling must reach the existing file. A second file beside it would report
    // FILE_CREATED and leave the first at 5 bytes.
    ASSERT_EQ(create(&h, u"\\DosDevices\\C:\\Data\\CURRLOGO.vbm", GENERIC_WRITE, FILE_OVERWRITE_IF),
              STATUS_SUCCESS);
    EXPECT_EQ(lastInformation, FILE_OVERWRITTEN);
    ZwClose(h);
    EXPECT_EQ(fs::file_size(root + "/c/Data/currlogo.vbm"), 0u);
    // FILE_CREATE insists on a new name, so even an empty existing file is a collision.
    EXPECT_EQ(create(&h, u"\\DosDevices\\C:\\Data\\currlogo.vbm", GENERIC_WRITE, FILE_CREATE),
              STATUS_OBJECT_NAME_COLLISION);
}

TEST_F(FileTest, NoSharingMeansOneOpenAtATime) {
    HANDLE a, b;
    ASSERT_EQ(create(&a, u"\\DosDevices\\C:\\Data\\Language.dat", GENERIC_READ, FILE_OPEN), STATUS_SUCCESS);
    // Offering to share is not enough: the first handle shares nothing, and both sides have to
    // allow the other's access.
    EXPECT_EQ(create(&b, u"\\DosDevices\\C:\\Data\\Language.dat", GENERIC_READ, FILE_OPEN, FILE_SHARE_READ),
              STATUS_SHARING_VIOLATION);
    // A refused overwrite must not have truncated the file.
    EXPECT_EQ(create(&b, u"\\DosDevices\\C:\\Data\\Language.dat", GENERIC_WRITE, FILE_OVERWRITE_IF),
              STATUS_SHARING_VIOLATION);
    EXPECT_EQ(fs::file_size(root + "/c/Data/Language.dat"), 10u);
    ZwClose(a);
    // Closing the first handle ended its claim on the file. Now both opens ask for reading and
    // share reading, so they can coexist.
    ASSERT_EQ(create(&a, u"\\DosDevices\\C:\\Data\\Language.dat", GENERIC_READ, FILE_OPEN, FILE_SHARE_READ),
              STATUS_SUCCESS);
    ASSERT_EQ(create(&b, u"\\DosDevices\\C:\\Data\\Language.dat", GENERIC_READ, FILE_OPEN, FILE_SHARE_READ),
              STATUS_SUCCESS);
    ZwClose(a);
    ZwClose(b);
    // Zero also shows that the two refused opens left no handle behind.
    EXPECT_EQ(openHandleCount(), 0u);
}

TEST_F(FileTest, ZwCallsAreRefusedAbovePassiveLevel) {
    // Set up before the level is raised, so that it catches the violation the open reports.
    ViolationRecorder violations;
    KIRQL old;
    // APC_LEVEL is the first level above passive, so the smallest step up is already enough for a
    // refusal.
    KeRaiseIrql(APC_LEVEL, &old);
    HANDLE h = nullptr;
    EXPECT_EQ(create(&h, u"\\DosDevices\\C:\\Data\\Language.dat", GENERIC_READ, FILE_OPEN),
              STATUS_INVALID_DEVICE_STATE);
    // Lowered before the test ends, so that later code on this thread runs at its former level
    // again.
    KeLowerIrql(old);
    // Exactly one: the refused open reports once, and raising or lowering the level adds none.
    EXPECT_EQ(violations.count(), 1u);
}

}  // namespace
}  // namespace platform::kernel
