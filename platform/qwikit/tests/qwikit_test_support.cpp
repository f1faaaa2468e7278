// Test helpers of the picture library.
#include "qwikit_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/base/utf16.h"
#include "platform/win32/paths.h"

namespace qwikit_test {

using platform::qwikit::Dib;
using platform::qwikit::DibView;

// Gives picture tests a private drive C:, has Pillow decode or write files in a child Python
// process, and flattens pictures into byte arrays that can be compared. The Pillow helpers put a
// script next to the picture, start it through RunCommand and read its results back from sibling
// files, so that folder must be writable and the paths free of single quotes. DibRgb and DibGray
// store rows top first without padding, the layout of Pillow's tobytes, so Compare can set one
// against the other.
TempDrive::TempDrive() {
    root_ = folder_.path();
    platform::win32::setDriveRoot(u'C', root_.string());
}

TempDrive::~TempDrive() {
    // The reset takes no earlier root, so nothing here brings back a mapping that was set before
    // the constructor ran. folder_ is destroyed after this body, so the mapping goes first.
    platform::win32::resetDriveMap();
}

std::u16string TempDrive::windowsPath(const std::string& name) const {
    return u"C:\\" + platform::base::toUtf16(name);
}

int RunCommand(const std::string& command) {
    const int rc = std::system(command.c_str());
    // std::system gives a wait status, not an exit code: on Linux a command ending in "exit 3"
    // yields 768, which WEXITSTATUS turns into 3. A shell that could not be started or was ended
    // by a signal becomes -1, so comparing with 0 covers every failure.
    return rc == -1 || !WIFEXITED(rc) ? -1 : WEXITSTATUS(rc);
}

bool HaveOutsideTools(std::string& missing) {
    missing.clear();
    // Both checks run even if the first fails, so one skip message can name both tools. Each name
    // brings its own leading space for appending to a sentence.
    if (RunCommand("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) missing += " python3-pil";
    if (RunCommand("test -x /usr/bin/convert") != 0) missing += " imagemagick";
    return missing.empty();
}

namespace {

std::optional<std::vector<uint8_t>> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, while an empty one gives an empty vector.
    if (!in) return std::nullopt;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Python writes the pixels to .raw and then the size to .size, and both are read back here. Frame
// 0 skips the seek and decodes the picture as opened. Mode goes into the command line without
// quotes, so it must be a single plain word.
std::optional<std::vector<uint8_t>> PillowPixels(const std::string& hostPath, const std::string& mode,
                                                 int& width, int& height, int frame) {
    const std::string raw = hostPath + ".raw", size = hostPath + ".size";
    const std::string script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "f = int(sys.argv[3])\n"
        "if f: im.seek(f)\n"
        "mode = sys.argv[2]\n"
        "if mode == 'A': im = im.convert('RGBA').getchannel('A')\n"
        "else: im = im.convert(mode)\n"
        "open(sys.argv[4], 'wb').write(im.tobytes())\n"
        "open(sys.argv[5], 'w').write('%d %d' % im.size)\n";
    const std::string py = hostPath + ".py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(py) << script;
    // An uncaught Python exception ends with a nonzero code, so a picture Pillow cannot decode
    // comes back as nullopt with width and height untouched.
    if (RunCommand("/usr/bin/python3 '" + py + "' '" + hostPath + "' " + mode + " " + std::to_string(frame) +
                   " '" + raw + "' '" + size + "'") != 0) {
        return std::nullopt;
    }
    std::ifstream s(size);
    if (!(s >> width >> height)) return std::nullopt;
    return ReadAll(raw);
}

bool PillowWrite(const std::string& hostPath, const std::string& script) {
    // The suffix differs from the .py of PillowPixels, so writing and reading the same picture do
    // not overwrite each other's script.
    const std::string py = hostPath + ".w.py";
    // Red and green stay below 256 (at most 252 and 235), but blue wraps once x + y passes 85: 86
    // * 3 = 258 is stored as 2. The caller's script has to save to `path` itself.
    std::ofstream(py) << "import sys\n"
                         "from PIL import Image\n"
                         "im = Image.new('RGB', (64, 48))\n"
                         "im.putdata([((x * 4) % 256, (y * 5) % 256, ((x + y) * 3) % 256)"
                         " for y in range(48) for x in range(64)])\n"
                         "path = sys.argv[1]\n"
                      << script << "\n";
    return RunCommand("/usr/bin/python3 '" + py + "' '" + hostPath + "'") == 0;
}

namespace {

// The jobs' fields, tab-separated, one job a line.
std::string WriteJobList(const std::string& path, const std::vector<std::vector<std::string>>& rows) {
    // Fields are not escaped, so a tab or line break inside one would shift the columns or split
    // the job. The stream closes on return, before the caller starts Python.
    std::ofstream out(path);
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) out << (i ? "\t" : "") << row[i];
        out << "\n";
    }
    return path;
}

// Lines of a file written by a batch script: "ok" or the failure, one a job.
std::vector<std::string> ReadStatusLines(const std::string& path) {
    std::vector<std::string> lines;
    // A missing file yields no lines, which the callers treat as no job done.
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

// Matches status lines to jobs by position, so the script must write exactly one line per job, in
// order.
std::vector<bool> PillowWriteAll(const std::vector<PillowWriteJob>& jobs) {
    std::vector<bool> written(jobs.size(), false);
    if (jobs.empty()) return written;
    // Helper files are named after the first job, so two batches that start with the same path
    // reuse the same names.
    const std::string base = jobs.front().hostPath + ".all";
    std::vector<std::vector<std::string>> rows;
    for (const auto& j : jobs) rows.push_back({j.hostPath, j.script});
    const std::string list = WriteJobList(base + ".jobs", rows);
    const std::string status = base + ".status";
    const std::string py = base + ".w.py";
    // The split stops after the first tab, so a job's script may contain tabs itself. Each job
    // gets a new image and its own globals, so changes to `im` do not reach the next one. A
    // failure is caught per job, and %r escapes line breaks in its message to keep it on one line.
    std::ofstream(py) << "import sys\n"
                         "from PIL import Image\n"
                         "out = open(sys.argv[2], 'w')\n"
                         "for line in open(sys.argv[1]):\n"
                         "    path, script = line.rstrip('\\n').split('\\t', 1)\n"
                         "    im = Image.new('RGB', (64, 48))\n"
                         "    im.putdata([((x * 4) % 256, (y * 5) % 256, ((x + y) * 3) % 256)"
                         " for y in range(48) for x in range(64)])\n"
                         "    try:\n"
                         "        exec(script, {'sys': sys, 'Image': Image, 'im': im, 'path': path})\n"
                         "        out.write('ok\\n')\n"
                         "    except Exception as e:\n"
                         "        out.write('failed: %r\\n' % e)\n";
    // If the process as a whole fails, all jobs count as unwritten, even those that had already
    // saved their file.
    if (RunCommand("/usr/bin/python3 '" + py + "' '" + list + "' '" + status + "'") != 0) return written;
    const auto lines = ReadStatusLines(status);
    for (size_t i = 0; i < jobs.size() && i < lines.size(); ++i) written[i] = lines[i] == "ok";
    return written;
}

std::vector<std::optional<PillowPicture>> PillowPixelsAll(const std::vector<PillowReadJob>& jobs) {
    std::vector<std::optional<PillowPicture>> pictures(jobs.size());
    if (jobs.empty()) return pictures;
    const std::string base = jobs.front().hostPath + ".all";
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // Outputs are numbered by job rather than named after the picture, so one picture can be
        // read in several modes in a batch: job 2 writes .all.2.raw and .all.2.size.
        const std::string raw = base + "." + std::to_string(i);
        rows.push_back({jobs[i].hostPath, jobs[i].mode, raw + ".raw", raw + ".size"});
    }
    const std::string list = WriteJobList(base + ".reads", rows);
    const std::string status = base + ".read.status";
    const std::string py = base + ".r.py";
    std::ofstream(py) << "import sys\n"
                         "from PIL import Image\n"
                         "out = open(sys.argv[2], 'w')\n"
                         "for line in open(sys.argv[1]):\n"
                         "    path, mode, raw, size = line.rstrip('\\n').split('\\t')\n"
                         "    try:\n"
                         "        im = Image.open(path)\n"
                         "        if mode == 'A': im = im.convert('RGBA').getchannel('A')\n"
                         "        else: im = im.convert(mode)\n"
                         "        open(raw, 'wb').write(im.tobytes())\n"
                         "        open(size, 'w').write('%d %d' % im.size)\n"
                         "        out.write('ok\\n')\n"
                         "    except Exception as e:\n"
                         "        out.write('failed: %r\\n' % e)\n";
    if (RunCommand("/usr/bin/python3 '" + py + "' '" + list + "' '" + status + "'") != 0) return pictures;
    const auto lines = ReadStatusLines(status);
    for (size_t i = 0; i < jobs.size() && i < lines.size(); ++i) {
        // A failed job leaves its entry empty and the rest go on, so results keep the index of
        // their job.
        if (lines[i] != "ok") continue;
        PillowPicture p;
        std::ifstream s(rows[i][3]);
        if (!(s >> p.width >> p.height)) continue;
        auto bytes = ReadAll(rows[i][2]);
        if (!bytes) continue;
        p.bytes = std::move(*bytes);
        pictures[i] = std::move(p);
    }
    return pictures;
}

std::vector<uint8_t> DibRgb(const DibView& view) {
    std::vector<uint8_t> rgb(static_cast<size_t>(view.width()) * view.height() * 3);
    std::vector<uint8_t> bgr(static_cast<size_t>(view.width()) * 3);
    for (int y = 0; y < view.height(); ++y) {
        // rowToBgr delivers blue first whatever the depth, so the loop below swaps the outer two
        // bytes of each pixel to get RGB.
        view.rowToBgr(y, bgr.data());
        uint8_t* o = rgb.data() + static_cast<size_t>(y) * view.width() * 3;
        for (int x = 0; x < view.width(); ++x) {
            o[x * 3] = bgr[x * 3 + 2];
            o[x * 3 + 1] = bgr[x * 3 + 1];
            o[x * 3 + 2] = bgr[x * 3];
        }
    }
    return rgb;
}

// Copies the first width bytes of each row without consulting the palette, so the result is gray
// levels only for 8-bit pictures whose index equals the level.
std::vector<uint8_t> DibGray(const DibView& view) {
    std::vector<uint8_t> g(static_cast<size_t>(view.width()) * view.height());
    for (int y = 0; y < view.height(); ++y) {
        for (int x = 0; x < view.width(); ++x) g[static_cast<size_t>(y) * view.width() + x] = view.row(y)[x];
    }
    return g;
}

// The sizes must be ones Dib::Create accepts, because its result is dereferenced at once.
Dib TestPicture(int width, int height, bool smooth) {
    Dib d = *Dib::Create(width, height, 24);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = d.row(y);
        for (int x = 0; x < width; ++x) {
            // Each ramp runs from 0 to 255 across the picture; with width 64, x = 32 gives 32 *
            // 255 / 63 = 129. The max keeps a side of one pixel from dividing by zero.
            int r = x * 255 / std::max(1, width - 1), g = y * 255 / std::max(1, height - 1),
                b = (x + y) * 255 / std::max(1, width + height - 2);
            // Whole 8 x 8 blocks turn red where the block column and row add up to a multiple of
            // 5: x = 40, y = 0 is red, x = 8, y = 0 keeps the gradient.
            if (!smooth && (x / 8 + y / 8) % 5 == 0) r = 255, g = 0, b = 0;
            row[x * 3] = static_cast<uint8_t>(b);
            row[x * 3 + 1] = static_cast<uint8_t>(g);
            row[x * 3 + 2] = static_cast<uint8_t>(r);
        }
    }
    return d;
}

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    if (a.size() != b.size() || a.empty()) {
        // 256 is more than two bytes can differ, so any tolerance on `largest` up to 255 rejects
        // arrays that cannot be compared.
        d.largest = 256;
        return d;
    }
    double sum = 0, squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(a[i] - b[i]);
        d.largest = std::max(d.largest, e);
        sum += e;
        squares += double(e) * e;
    }
    d.mean = sum / static_cast<double>(a.size());
    const double mse = squares / static_cast<double>(a.size());
    // Equal arrays would divide by zero, hence the fixed 99. If every byte is off by 1, mse is 1
    // and the result about 48.1 dB.
    d.psnr = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    return d;
}

}  // namespace qwikit_test
