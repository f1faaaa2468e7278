// Helpers of the pixfileio tests.
#include "test_util.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/pixpltfm/pixpltfm.h"
#include "testing/process.h"

using namespace platform::pixfileio;

namespace pixfileio_test {

// A UTF-8 sequence never gives more UTF-16 units than it has bytes, so one unit per byte plus one
// for a terminator is room enough. The converter's return value becomes the length.
std::u16string U16(const std::string& s) {
    std::u16string out(s.size() + 1, u'\0');
    out.resize(static_cast<size_t>(
        platform::pixpltfm::pixStrFromCStr(out.data(), static_cast<int32_t>(out.size()), s.c_str())));
    return out;
}

// A file that cannot be opened gives an empty string, so a test cannot tell a missing file from an
// empty one by this alone.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
    // the bytes can be read back as soon as this returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A folder that cannot be opened gives an empty list. The sort is needed because readdir promises
// no order.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// In openError, -1 means the stream was refused, -2 that the image opened but reading could not
// start, and 0 success; otherwise it is what the open call stored.
Decoded ReadAll(const std::string& path, const std::vector<int32_t>& bands, int32_t boxW, int32_t boxH) {
    Decoded out;
    StreamProcs* s = pixIOCreateStdStream(U16(path).c_str(), kStreamRead);
    if (!s) {
        out.openError = -1;
        return out;
    }
    out.info.size = sizeof(ImageInfo);
    out.info.width = boxW;
    out.info.height = boxH;
    PixIOImage* image = boxW > 0 ? pixIOOpenThumb(nullptr, s, &out.info, 0, &out.openError)
                                 : pixIOOpenImage(nullptr, s, &out.info, 0, &out.openError);
    if (image && pixIOStartReadImage(image, &out.desc) == 0) {
        out.openError = 0;
        const int32_t h = out.desc.bottom - out.desc.top;
        // Buffers are sized from the layer description, not from the info, because rowBytes and
        // the plane count are known only once reading has started.
        out.planes.assign(
            static_cast<size_t>(out.desc.planes),
            std::vector<uint8_t>(static_cast<size_t>(out.desc.rowBytes) * static_cast<size_t>(h)));
        size_t band = 0;
        while (out.rowsRead < h) {
            std::vector<uint8_t*> p;
            for (auto& plane : out.planes)
                p.push_back(plane.data() + static_cast<size_t>(out.desc.rowBytes) * out.rowsRead);
            // The band sizes repeat and the last one is clipped: bands {1, 3} on 6 rows ask for 1,
            // 3, 1 and 1. The list must not be empty, as its size is the divisor.
            const int32_t n = pixIOReadRows(image, std::min(bands[band++ % bands.size()], h - out.rowsRead),
                                            p.data(), out.desc.rowBytes);
            // A damaged file ends the loop here, and rowsRead tells how many rows came out before
            // it.
            if (n <= 0) break;
            out.rowsRead += n;
        }
    } else if (image) {
        out.openError = -2;
    }
    // The image goes before the stream it reads from.
    out.closeError = pixIOCloseImage(image);
    pixIODestroyStdStream(s);
    return out;
}

// Gives -1 when the stream is refused and -60 when no image is created; later steps pass on their
// own codes.
int32_t WriteImage(const std::string& path, int32_t format, int32_t model, int32_t bits, int32_t width,
                   int32_t height, const std::vector<uint8_t>& pixels, int32_t rowBytes, int32_t quality,
                   bool bottomUp, bool commit) {
    StreamProcs* s = pixIOCreateStdStream(U16(path).c_str(), kStreamWrite);
    if (!s) return -1;
    CreateInfo create{};
    create.size = sizeof(create);
    create.formatId = format;
    create.colorModel = model;
    create.bits = bits;
    create.width = width;
    create.height = height;
    create.planes = 1;
    SaveOptions options{sizeof(SaveOptions), quality, 0};
    if (quality > 0) create.options = &options;
    if (model == kModelIndexed) {
        // The grey ramp runs backwards, index 0 white and 255 black, so a codec that drops the
        // palette and shows indices as grey is noticed.
        create.palette.count = 256;
        for (int i = 0; i < 256; ++i)
            create.palette.entries[i][0] = create.palette.entries[i][1] = create.palette.entries[i][2] =
                static_cast<uint8_t>(255 - i);
    }
    WriteInfo answer{};
    PixIOImage* image = pixIOCreateImage(nullptr, s, &create, &answer, 0);
    int32_t result = image ? pixIOStartWriteImage(image) : -60;
    if (result == 0) {
        // Bands of 7 rows in the order the writer asked for. Bottom-up, the rows sit in a buffer whose
        // first row is the image's last; a band is given by its first row and a signed stride.
        std::vector<uint8_t> memory = pixels;
        if (bottomUp) {
            for (int32_t y = 0; y < height; ++y)
                std::copy_n(pixels.data() + static_cast<size_t>(rowBytes) * y, rowBytes,
                            memory.data() + static_cast<size_t>(rowBytes) * (height - 1 - y));
        }
        const bool bottomFirst = answer.rowOrder == kRowsBottomFirst;
        for (int32_t k = 0; k < height && result == 0;) {
            const int32_t n = std::min(7, height - k);
            // With 10 rows, bottom first and top-down memory, the first band starts at row 9 and
            // steps back to 3, the second covers 2 to 0. With bottom-up memory, row 9 sits at 0
            // and the stride is positive.
            const int32_t first = bottomFirst ? height - 1 - k : k;  // the image row given first
            const int32_t at = bottomUp ? height - 1 - first : first;
            const bool down = bottomFirst != bottomUp;  // memory rows run backwards through the band
            uint8_t* row = memory.data() + static_cast<size_t>(rowBytes) * at;
            const int32_t w = pixIOWriteRows(image, n, &row, down ? -rowBytes : rowBytes);
            if (w <= 0) result = w;
            k += n;
        }
    }
    const int32_t closed = pixIOCloseImage(image);
    // The first failure wins; the close result counts only when the writing went well. A commit is
    // tried only after both succeed, and with commit false the result can be 0 although the target
    // was not replaced.
    if (result == 0) result = closed;
    if (result == 0 && commit) result = pixIOCommitStdStream(s);
    pixIODestroyStdStream(s);
    return result;
}

std::string Python(const std::string& script, int* status) {
    std::string quoted;
    for (char c : script) {
        // Inside single quotes the shell takes every character literally except the quote itself,
        // so each one closes the string, adds an escaped quote and reopens it: it's becomes
        // it'\''s.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return kv::testing::RunShell("/usr/bin/python3 -c '" + quoted + "'", status);
}

}  // namespace pixfileio_test
