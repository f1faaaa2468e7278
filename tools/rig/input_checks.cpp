// Checks of the capture host's outside inputs.
#include "tools/rig/input_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/camera/still_image.h"

namespace tools::capture {
namespace {

// Screens what a capture takes from its command line and file system, and turns each refusal into
// a sentence for the user. Files are looked at by path first, for a clear message, and pictures
// and partial files again by descriptor once open, because the path may name something else by
// then. Pictures are read whole under a size limit and decoded, while clips stay open in a reader
// that loops and remembers its first failure. The signal handler sets one flag and leaves the
// cleaning up to whoever polls Interrupted().
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Reads errno, so it must run before another call, such as close(), can change it.
std::string Errno(const std::string& path) {
    return path + ": " + std::strerror(errno);
}

// A volatile sig_atomic_t is a type that the language lets a signal handler write while the main
// code reads it.
volatile std::sig_atomic_t gInterrupted = 0;

extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
}

bool ParseDimension(const char* begin, const char* end, int* out) {
    // Five characters at most keep v at 99999 or less, so the sum below cannot overflow. Leading
    // zeros count as characters: "00640" gives 640, "000640" is refused.
    if (begin == end || end - begin > 5) return false;
    int v = 0;
    for (const char* c = begin; c != end; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + (*c - '0');
    }
    if (v < 1 || v > 65535) return false;
    *out = v;
    return true;
}

}  // namespace

bool CheckSourceFile(const std::string& path, std::string* error) {
    struct stat st {};
    // stat follows links, so a link to a regular file passes as that file.
    if (::stat(path.c_str(), &st) != 0) {
        *error = Errno(path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = path + " is " + KindOf(st.st_mode) + ", not a file to film";
        return false;
    }
    return true;
}

bool CheckOutputPath(const std::string& path, std::string* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing name is fine, since the output is yet to be created. A missing directory on
        // the way gives ENOENT too, so creating the file can still fail later.
        if (errno == ENOENT) return true;
        *error = Errno(path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = path + " is " + KindOf(st.st_mode) + "; the output must be a regular file or a new name";
        return false;
    }
    return true;
}

FILE* OpenPartialFile(const std::string& path, std::string* error) {
    struct stat existing {};
    // lstat does not follow the last link, so a link is seen as a link here and gets its own
    // message. A failing lstat is ignored, because the name may simply be new and open() reports
    // the rest.
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        *error = path + " exists and is " + (S_ISLNK(existing.st_mode) ? "a link" : KindOf(existing.st_mode));
        return nullptr;
    }
    // O_NOFOLLOW refuses a link put there after the lstat above. O_NONBLOCK makes opening a FIFO
    // without a reader fail instead of hanging; it is cleared again once the file has proved to be
    // regular.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = Errno(path);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path + " exists and is " + KindOf(st.st_mode);
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the FILE owns the descriptor and fclose() closes it. On failure it still belongs
    // to this function, which closes it and returns the null f.
    FILE* f = ::fdopen(fd, "wb");
    if (f == nullptr) {
        *error = Errno(path);
        ::close(fd);
    }
    return f;
}

bool ParseSize(const char* text, int* width, int* height) {
    const char* x = std::strpbrk(text, "xX");
    if (x == nullptr) return false;
    // The text is split at the first x: "640x480" gives 640 and 480, while "640x480x2" fails
    // because the second part holds a non-digit. When the second part is bad, *width has already
    // been written.
    return ParseDimension(text, x, width) && ParseDimension(x + 1, x + std::strlen(x), height);
}

std::unique_ptr<platform::camera::StillSource> OpenPicture(const std::string& path, std::string* error) {
    if (!CheckSourceFile(path, error)) return nullptr;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = Errno(path);
        return nullptr;
    }
    struct stat st {};
    // The file may have been replaced since the check: what was opened counts.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path + " is " + KindOf(st.st_mode) + ", not a file to film";
        ::close(fd);
        return nullptr;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxPictureBytes) {
        *error = path + " is larger than the 256 MB a picture may have";
        ::close(fd);
        return nullptr;
    }
    // Read to the limit and one byte past it, so that a file growing meanwhile is caught too.
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size) + 1);
    // The buffer starts one byte larger than the file. A file of 1000 bytes gets 1001, so the read
    // that returns 0 comes without growing it; if the file grows meanwhile, the buffer doubles to
    // 2002 and so on, up to the limit plus one.
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            // A full buffer of limit plus one bytes already proves the file too large, and the
            // check after the loop refuses it.
            if (bytes.size() > kMaxPictureBytes) break;
            bytes.resize(std::min<size_t>(bytes.size() * 2, kMaxPictureBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = Errno(path);
            ::close(fd);
            return nullptr;
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    if (have > kMaxPictureBytes) {
        *error = path + " is larger than the 256 MB a picture may have";
        return nullptr;
    }
    // Drops the spare bytes so that the decoder sees the file's content and nothing after it.
    bytes.resize(have);
    platform::camera::Picture picture;
    if (platform::camera::DecodeStillImage(bytes, picture) != platform::camera::ImageStatus::Ok ||
        picture.empty()) {
        *error = "cannot read the picture " + path + " (PNG or JPEG expected)";
        return nullptr;
    }
    return std::make_unique<platform::camera::StillSource>(std::move(picture));
}

std::unique_ptr<CheckedClipSource> CheckedClipSource::Open(const std::string& path, std::string* error) {
    if (!CheckSourceFile(path, error)) return nullptr;
    auto clip = std::unique_ptr<CheckedClipSource>(new CheckedClipSource);
    platform::camera::Y4mStatus s = clip->reader_.openFile(path);
    platform::camera::Picture first;
    if (s == platform::camera::Y4mStatus::Ok) {
        // Reads one frame as a trial and rewinds, so that next() starts at the first frame again
        // and a clip without one is refused before the capture begins.
        s = clip->reader_.readFrame(first);
        if (s == platform::camera::Y4mStatus::Ok) s = clip->reader_.rewind();
        if (s == platform::camera::Y4mStatus::EndOfStream ||
            s == platform::camera::Y4mStatus::TruncatedFrame) {
            *error = "the clip " + path + " has no complete frame";
            return nullptr;
        }
    }
    if (s != platform::camera::Y4mStatus::Ok) {
        *error = "cannot read the clip " + path + ": " + platform::camera::ToString(s);
        return nullptr;
    }
    return clip;
}

bool CheckedClipSource::next(platform::camera::Picture& out) {
    // A failure is final: later calls return false without touching the reader.
    if (failed()) return false;
    platform::camera::Y4mStatus s = reader_.readFrame(out);
    // The end of the clip leads back to its first frame. This is tried once per call, so a file
    // that has become empty ends as a failure and not as an endless loop.
    if (s == platform::camera::Y4mStatus::EndOfStream) {
        frameInFile_ = 0;
        s = reader_.rewind();
        if (s == platform::camera::Y4mStatus::Ok) s = reader_.readFrame(out);
    }
    // Counted before the status is checked, so a failed read leaves the number of the frame that
    // failed, starting from 1 after each rewind.
    ++frameInFile_;
    if (s != platform::camera::Y4mStatus::Ok) {
        // status_ is written before the release store. A thread that sees failed() return true
        // through its acquire load therefore also sees the status and the frame number.
        status_ = s;
        failed_.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

std::string CheckedClipSource::failure() const {
    if (!failed()) return {};
    return "frame " + std::to_string(frameInFile_) + " of the clip could not be read: " +
           (status_ == platform::camera::Y4mStatus::TruncatedFrame ? std::string("cut short")
                                                                   : platform::camera::ToString(status_));
}

void InstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    // sa_flags stays zero, without SA_RESTART, so a blocking system call may return EINTR and give
    // the caller a chance to poll the flag. Read loops have to expect that, as the one in
    // OpenPicture does.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &sa, nullptr);
}

bool Interrupted() {
    return gInterrupted != 0;
}

}  // namespace tools::capture
