// Drive map, CreateFile dispositions and share modes, find-first/next, attributes, folders.
#include "platform/win32/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "platform/base/utf16.h"
#include "platform/win32/device_io.h"
#include "platform/win32/error.h"
#include "platform/win32/folders.h"
#include "platform/win32/paths.h"
#include "platform/win32/sync.h"
#include "sandbox.h"

using namespace platform::win32;

// Sets up a small tree under the C root, sends one table of paths through toLinuxPath, then
// repeats a few of the refusals through the other converters and the Win32 calls, which must
// report the same error codes.
TEST(DriveMap, ResolvesWindowsPathsAndRefusesToLeaveTheRoot) {
    Sandbox box;
    box.write(box.c("Windows/System32/drivers/x.sys"), "x");
    // One link leads out of the C root and must be refused both as the last component and in the
    // middle of a path. The other stays inside and resolves with the link's own name kept, so
    // C:\inside\System32 becomes /inside/System32.
    std::filesystem::create_symlink("/etc", box.c("escape"));
    std::filesystem::create_symlink(box.c("Windows"), box.c("inside"));
    struct Case {
        const char16_t* path;
        DWORD error;
        const char* linux;  // relative to the C root
    };
    // Components are matched to the disk without regard to case and take the disk's spelling, so
    // DRIVERS/X.SYS comes back as drivers/x.sys. A last component that does not exist, such as
    // new.txt, keeps its typed spelling. Climbing above the root is an error here; the path is not
    // clamped to the root.
    const Case cases[] = {
        {u"C:\\", ERROR_SUCCESS, ""},
        {u"c:/Windows/system32/DRIVERS/X.SYS", ERROR_SUCCESS, "/Windows/System32/drivers/x.sys"},
        {u"C:\\Windows\\.\\System32\\..\\System32\\new.txt", ERROR_SUCCESS, "/Windows/System32/new.txt"},
        {u"\\\\?\\C:\\Windows", ERROR_SUCCESS, "/Windows"},
        {u"C:\\Windows\\name. . ", ERROR_SUCCESS, "/Windows/name"},
        {u"C:\\inside\\System32", ERROR_SUCCESS, "/inside/System32"},
        {u"C:\\..\\etc\\passwd", ERROR_ACCESS_DENIED, nullptr},
        {u"C:\\Windows\\..\\..\\x", ERROR_ACCESS_DENIED, nullptr},
        {u"..\\..\\x", ERROR_ACCESS_DENIED, nullptr},
        {u"C:\\escape\\passwd", ERROR_ACCESS_DENIED, nullptr},
        {u"C:\\escape", ERROR_ACCESS_DENIED, nullptr},
        {u"C:\\a:stream", ERROR_INVALID_NAME, nullptr},
        {u"C:\\a\x01b", ERROR_INVALID_NAME, nullptr},
        {u"\\\\server\\share\\f", ERROR_BAD_NETPATH, nullptr},
        {u"Q:\\x", ERROR_PATH_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.path));
        std::string linux;
        EXPECT_EQ(toLinuxPath(c.path, linux), c.error);
        // A null linux field marks a refused path; for those rows the error code alone is checked
        // and the output string is left unexamined.
        if (c.linux) {
            EXPECT_EQ(linux, box.root() + "/c" + c.linux);
        }
    }
    EXPECT_EQ(toWindowsPath(box.c("Windows/System32")), u"C:\\Windows\\System32");
    // This helper returns the path itself, so a refusal shows up as an empty string with the
    // reason in the last error, where toLinuxPath returns the code directly.
    EXPECT_EQ(hostPathFromWindowsPath("c:\\windows"), box.c("Windows"));
    EXPECT_EQ(hostPathFromWindowsPath(u"C:\\..\\x"), "");
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A host path under no mapped drive has no Windows spelling, and the answer is an empty
    // string.
    EXPECT_EQ(toWindowsPath("/usr/lib"), u"");
    EXPECT_EQ(GetFileAttributesW(u"C:\\..\\etc"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileW(u"C:\\escape\\hostname", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Bit 0 of the drive mask is A:, so C: is bit 2, value 4. Other bits are masked off because
    // further drives may be mapped.
    EXPECT_EQ(GetLogicalDrives() & 4u, 4u);
    EXPECT_EQ(GetDriveTypeW(u"C:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(u"Q:\\"), DRIVE_NO_ROOT_DIR);
}

TEST(DriveMap, CurrentDirectoryAndFullPathNames) {
    Sandbox box;
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Work", nullptr));
    // The folder was created as Work but is entered as work. The current directory keeps the
    // spelling it was given, which is why the full path below starts with C:\work.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\work"));
    WCHAR buf[MAX_PATH];
    LPWSTR part = nullptr;
    // On success the count leaves out the terminator: C:\work is 7, \sub adds 4 and \file.txt adds
    // 9, giving 20. The part pointer lands inside buf, just after the last backslash.
    EXPECT_EQ(GetFullPathNameW(u"sub\\file.txt", MAX_PATH, buf, &part), 20u);
    EXPECT_EQ(std::u16string(buf), u"C:\\work\\sub\\file.txt");
    EXPECT_EQ(std::u16string(part), u"file.txt");
    // A leading backslash means the root of the current drive, so the result is C:\x. Its 4
    // characters plus the terminator make 5, which does not fit in 3.
    EXPECT_EQ(GetFullPathNameW(u"\\x", 3, buf, nullptr), 5u);  // too small: size needed
    EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\missing"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Files, DispositionsAndTheirLastError) {
    Sandbox box;
    struct Step {
        DWORD disposition;
        bool ok;
        DWORD error;
        const char* contentAfter;  // nullptr: missing
    };
    // The rows are one sequence, not independent cases: each starts from the file the previous row
    // left behind. Reordering them, or inserting one, also breaks the index checks in the loop.
    const Step steps[] = {
        {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
        {CREATE_NEW, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, false, ERROR_FILE_EXISTS, "data"},
        {OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "data"},
        {OPEN_EXISTING, true, ERROR_SUCCESS, "data"},
        {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
        {TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        // From here on the file on disk is f.txt while the calls ask for F.txt, so the remaining
        // rows also prove that an existing file is found whatever its case.
        if (i == 3) box.write(box.c("f.txt"), "data");
        // A nonzero seed shows that successful opens set the last error too: to zero normally, or
        // to ERROR_ALREADY_EXISTS when OPEN_ALWAYS or CREATE_ALWAYS meets an existing file.
        SetLastError(12345);
        HANDLE h =
            CreateFileW(u"C:\\F.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, s.disposition, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, s.ok);
        EXPECT_EQ(GetLastError(), s.error);
        if (h != INVALID_HANDLE_VALUE) {
            if (i == 2) {
                DWORD n;
                EXPECT_TRUE(WriteFile(h, "data", 4, &n, nullptr));
            }
            CloseHandle(h);
        }
        // Row 2 has just written "data" through its handle, so its contentAfter of "" describes
        // the file as created, not as it now stands, and the comparison is skipped.
        if (i != 2) {
            // Either spelling counts, because the file is F.txt when the call created it and f.txt
            // when the test wrote it.
            bool exists = std::filesystem::exists(box.c("f.txt")) || std::filesystem::exists(box.c("F.txt"));
            EXPECT_EQ(exists, s.contentAfter != nullptr);
            for (const char* name : {"F.txt", "f.txt"}) {
                if (s.contentAfter && std::filesystem::exists(box.c(name))) {
                    EXPECT_EQ(Sandbox::read(box.c(name)), s.contentAfter);
                }
            }
        }
        // Removes the file that row 2 created, so that the f.txt written for row 3 is the only
        // candidate and not a second file differing in case.
        if (i == 2) std::filesystem::remove(box.c("F.txt"));
    }
    // A missing parent folder is told apart from a missing file: even a disposition that creates
    // files fails, with the path error.
    EXPECT_EQ(CreateFileW(u"C:\\nofolder\\f", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Files, ShareModesBetweenHandles) {
    Sandbox box;
    box.write(box.c("s.bin"), "0123456789");
    // Two readers can coexist because each asks only for read access and each allows others to
    // read.
    HANDLE reader =
        CreateFileW(u"C:\\s.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    HANDLE reader2 =
        CreateFileW(u"C:\\s.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader2, INVALID_HANDLE_VALUE);
    // A no-share writer is refused while readers are open, and the refusal leaves the data alone.
    EXPECT_EQ(CreateFileW(u"C:\\s.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Sandbox::read(box.c("s.bin")), "0123456789");
    char buf[16];
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(reader, buf, 4, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "0123");
    // Two bytes back from the end of a 10-byte file is position 8, so the 16-byte read that
    // follows returns just "89".
    EXPECT_EQ(SetFilePointer(reader, -2, nullptr, FILE_END), 8u);
    EXPECT_TRUE(ReadFile(reader, buf, 16, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "89");
    // Reading at the end of the file succeeds with a count of zero; callers must detect the end by
    // the count, not by the return value.
    EXPECT_TRUE(ReadFile(reader, buf, 16, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(GetFileSize(reader, nullptr), 10u);
    CloseHandle(reader);
    CloseHandle(reader2);
    // The very open that was refused above succeeds once both readers are closed, so closing a
    // handle must release its share claim.
    HANDLE writer = CreateFileW(u"C:\\s.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // Sharing is checked in both directions. This reader permits everything, but the writer
    // already open shares nothing, and that is enough to refuse it.
    EXPECT_EQ(CreateFileW(u"C:\\s.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(writer);
    EXPECT_FALSE(CloseHandle(writer));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// A read or write with an OVERLAPPED runs at its offset and leaves its outcome there, event set.
TEST(Files, OverlappedRequestsLeaveTheirOutcome) {
    Sandbox box;
    box.write(box.c("o.bin"), "0123456789");
    HANDLE file = CreateFileW(u"C:\\o.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    ov.Offset = 6;
    // A manual-reset event, initially unsignaled: the wait below does not consume its signal, so
    // the test has to reset it by hand before the write.
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char buf[8] = {};
    DWORD n = 0;
    // The request finishes at once and returns TRUE, not a pending error. From offset 6 of 10
    // bytes only 4 are left, so asking for 8 yields "6789".
    EXPECT_TRUE(ReadFile(file, buf, 8, &n, &ov));
    EXPECT_EQ(std::string(buf, n), "6789");
    EXPECT_TRUE(HasOverlappedIoCompleted(&ov));
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
    // Cleared so that the 4 checked next can only have come from the outcome stored in the
    // OVERLAPPED.
    n = 0;
    EXPECT_TRUE(GetOverlappedResult(file, &ov, &n, FALSE));
    EXPECT_EQ(n, 4u);
    ResetEvent(ov.hEvent);
    ov.Offset = 2;
    // Writing two bytes at offset 2 replaces "23" and leaves the rest, which gives 01ab456789 in
    // the final check.
    EXPECT_TRUE(WriteFile(file, "ab", 2, &n, &ov));
    EXPECT_TRUE(GetOverlappedResult(file, &ov, &n, TRUE));
    EXPECT_EQ(n, 2u);
    CloseHandle(ov.hEvent);
    CloseHandle(file);
    EXPECT_EQ(Sandbox::read(box.c("o.bin")), "01ab456789");
}

TEST(Files, FindFirstNextAttributesAndFolders) {
    Sandbox box;
    box.write(box.c("Album/a.JPG"), "1");
    box.write(box.c("Album/b.jpg"), "22");
    box.write(box.c("Album/c.png"), "333");
    box.write(box.c("Album/noext"), "");
    std::filesystem::create_directories(box.c("Album/Sub"));
    // Gathers names into a set because the order of enumeration is not part of the contract. The
    // loop must end with ERROR_NO_MORE_FILES; a search that cannot start gives an empty set.
    auto list = [](const char16_t* pattern) {
        std::set<std::string> names;
        WIN32_FIND_DATAW d;
        HANDLE h = FindFirstFileW(pattern, &d);
        if (h == INVALID_HANDLE_VALUE) return names;
        do names.insert(platform::base::toUtf8(d.cFileName));
        while (FindNextFileW(h, &d));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        FindClose(h);
        return names;
    };
    EXPECT_EQ(list(u"C:\\album\\*.jpg"), (std::set<std::string>{"a.JPG", "b.jpg"}));
    // The pattern *.* also matches names without a dot, such as noext and Sub, and a subfolder
    // lists "." and "..". The drive root below lists neither.
    EXPECT_EQ(list(u"C:\\Album\\*.*"),
              (std::set<std::string>{".", "..", "a.JPG", "b.jpg", "c.png", "noext", "Sub"}));
    EXPECT_EQ(list(u"C:\\Album\\?.p*"), (std::set<std::string>{"c.png"}));
    EXPECT_EQ(list(u"C:\\*"), (std::set<std::string>{"Album"}));
    WIN32_FIND_DATAW d;
    // The two failures differ by cause: the folder exists but nothing matches, then the folder
    // itself is missing.
    EXPECT_EQ(FindFirstFileW(u"C:\\Album\\*.gif", &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(u"C:\\Nope\\*.gif", &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    WIN32_FIND_DATAA da;
    HANDLE ha = FindFirstFileA("C:\\Album\\c.png", &da);
    ASSERT_NE(ha, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(da.cFileName, "c.png");
    EXPECT_EQ(da.nFileSizeLow, 3u);
    FindClose(ha);

    EXPECT_EQ(GetFileAttributesW(u"C:\\Album"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"C:\\Album\\a.jpg"), FILE_ATTRIBUTE_ARCHIVE);
    // Only the read-only bit is passed, yet the archive bit is still reported afterwards for a
    // regular file.
    EXPECT_TRUE(SetFileAttributesW(u"C:\\Album\\a.jpg", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Album\\a.jpg"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    struct _stat st;
    EXPECT_EQ(_wstat(u"C:\\Album\\b.jpg", &st), 0);
    EXPECT_EQ(st.st_mode & (_S_IFREG | _S_IREAD), _S_IFREG | _S_IREAD);
    EXPECT_EQ(st.st_size, 2);
    EXPECT_EQ(_wstat(u"C:\\Album\\zzz", &st), -1);

    EXPECT_FALSE(CreateDirectoryW(u"C:\\Album", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(u"C:\\x\\y", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The two-byte b.jpg takes the place of c.png, which is why the copy d.png is later expected
    // to hold "22" and not "333".
    EXPECT_TRUE(MoveFileExW(u"C:\\Album\\b.jpg", u"C:\\Album\\c.png", MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(MoveFileW(u"C:\\Album\\c.png", u"C:\\Album\\noext"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The last argument means fail if the target exists, so the same copy works once and is then
    // refused.
    EXPECT_TRUE(CopyFileW(u"C:\\Album\\c.png", u"C:\\Album\\d.png", TRUE));
    EXPECT_FALSE(CopyFileW(u"C:\\Album\\c.png", u"C:\\Album\\d.png", TRUE));
    EXPECT_EQ(Sandbox::read(box.c("Album/d.png")), "22");
    EXPECT_TRUE(DeleteFileW(u"C:\\Album\\d.png"));
    EXPECT_FALSE(DeleteFileW(u"C:\\Album\\d.png"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\Album"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);

    ULARGE_INTEGER freeBytes, total, totalFree;
    EXPECT_TRUE(GetDiskFreeSpaceExW(u"C:\\", &freeBytes, &total, &totalFree));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_LE(freeBytes.QuadPart, total.QuadPart);
    WCHAR fs[16];
    EXPECT_TRUE(GetVolumeInformationW(u"C:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, 16));
    EXPECT_EQ(std::u16string(fs), u"NTFS");
}

TEST(Files, AnsiDeleteTakesUtf8NamesAndAnswersAsTheWideCall) {
    Sandbox box;
    box.write(box.c("Album/a.jpg"), "1");
    box.write(box.c("Album/\xC3\xA9t\xC3\xA9.jpg"), "2");
    std::filesystem::create_directories(box.c("Album/Sub"));
    struct Case {
        const char* name;
        BOOL result;
        DWORD error;  // checked on failure
    } cases[] = {
        {"C:\\Album\\a.jpg", TRUE, 0},
        {"C:\\Album\\\xC3\xA9t\xC3\xA9.jpg", TRUE, 0},
        {"C:\\Album\\a.jpg", FALSE, ERROR_FILE_NOT_FOUND},  // gone
        {"C:\\Album\\Sub", FALSE, ERROR_ACCESS_DENIED},     // a folder
        {"", FALSE, ERROR_PATH_NOT_FOUND},
        {nullptr, FALSE, ERROR_PATH_NOT_FOUND},
    };
    // The rows run in order: the first deletes a.jpg, so the third, with the same name, must find
    // it gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        SetLastError(0);
        EXPECT_EQ(DeleteFileA(c.name), c.result);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    // Checked on the host file system, so a call that merely reported success would not pass; the
    // folder must survive its refused deletion.
    EXPECT_FALSE(std::filesystem::exists(box.c("Album/a.jpg")));
    EXPECT_FALSE(std::filesystem::exists(box.c("Album/\xC3\xA9t\xC3\xA9.jpg")));
    EXPECT_TRUE(std::filesystem::is_directory(box.c("Album/Sub")));
}

// A folder mounted at a path whose parent is not there is found by its plain name, not by a pattern.
TEST(Files, FindFirstFindsAMountedFolderByItsPlainName) {
    Sandbox box;
    // Beside the C root, not inside it, so only the mount can make this folder reachable by a
    // Windows path.
    const std::string served = box.root() + "/served-docs";
    std::filesystem::create_directories(served + "/Album");
    setMountPoint(u"C:\\Users\\zoe\\Documents", served);
    ASSERT_FALSE(std::filesystem::exists(box.c("Users/zoe")));
    struct Case {
        const char16_t* pattern;
        const char* found;  // null: not found
    } cases[] = {
        {u"C:\\Users\\zoe\\Documents", "served-docs"},
        {u"C:\\Users\\zoe\\Documents\\Album", "Album"},
        {u"C:\\Users\\zoe\\Doc*", nullptr},
        {u"C:\\Users\\zoe\\Pictures", nullptr},
    };
    // The name reported is that of the host folder, served-docs, not the last component of the
    // mount path. A path below the mount also resolves, while a wildcard has no parent folder to
    // enumerate and fails.
    for (const Case& c : cases) {
        WIN32_FIND_DATAW d;
        HANDLE h = FindFirstFileW(c.pattern, &d);
        if (!c.found) {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE) << platform::base::toUtf8(c.pattern);
            continue;
        }
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << platform::base::toUtf8(c.pattern);
        EXPECT_EQ(platform::base::toUtf8(d.cFileName), c.found);
        EXPECT_EQ(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
        // A plain name yields exactly one entry, so the next call must already fail.
        EXPECT_FALSE(FindNextFileW(h, &d));
        FindClose(h);
    }
}

TEST(Folders, TemporaryAndSpecialFoldersArePrivateAndMapped) {
    Sandbox box;
    WCHAR tmp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, tmp);
    ASSERT_GT(n, 0u);
    // The count leaves out the terminator, so the last character is the trailing backslash that
    // callers rely on when appending a file name.
    std::u16string t(tmp, n);
    EXPECT_EQ(t.back(), u'\\');
    std::string linux;
    ASSERT_EQ(toLinuxPath(t, linux), ERROR_SUCCESS);
    EXPECT_EQ(linux, box.root() + "/temp");
    struct stat st;
    ASSERT_EQ(::stat(linux.c_str(), &st), 0);
    // Only the owner may read, write or enter the temporary folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    WCHAR name[MAX_PATH];
    // Only three characters of the prefix are used, so kvx-long contributes kvx. Passing 0 as the
    // number lets the call choose one and create the file, which is why attributes can be read
    // from it and the second call must give another name.
    UINT u1 = GetTempFileNameW(tmp, u"kvx-long", 0, name);
    ASSERT_NE(u1, 0u);
    std::u16string first(name);
    EXPECT_EQ(first.substr(0, t.size() + 3), t + u"kvx");
    EXPECT_EQ(first.substr(first.size() - 4), u".tmp");
    EXPECT_EQ(GetFileAttributesW(name), FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_NE(GetTempFileNameW(tmp, u"kvx", 0, name), 0u);
    EXPECT_NE(std::u16string(name), first);

    WCHAR docs[MAX_PATH];
    // Without the create flag a folder that does not exist yet is a failure; with it the folder is
    // made and its path returned.
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, docs, CSIDL_PERSONAL, FALSE));
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, docs, CSIDL_PERSONAL, TRUE));
    ASSERT_EQ(toLinuxPath(docs, linux), ERROR_SUCCESS);
    EXPECT_EQ(linux, box.root() + "/home/Documents");
    EXPECT_TRUE(std::filesystem::is_directory(linux));
    WCHAR appData[MAX_PATH];
    EXPECT_EQ(
        SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, appData),
        0);
    // Neither Lumora nor x.ini has been created; mapping works on paths that do not exist yet, so
    // a program can ask first and create afterwards.
    ASSERT_EQ(toLinuxPath(std::u16string(appData) + u"\\Lumora\\x.ini", linux), ERROR_SUCCESS);
    EXPECT_EQ(linux, box.root() + "/config/kovrid/Lumora/x.ini");
    WCHAR sys[64];
    // The path has 19 characters. On success the terminator is not counted; when the buffer is too
    // small the result is the size needed with it, hence 20.
    EXPECT_EQ(GetSystemDirectoryW(sys, 64), 19u);
    EXPECT_EQ(std::u16string(sys), u"C:\\Windows\\system32");
    EXPECT_EQ(GetSystemDirectoryW(sys, 5), 20u);
}
