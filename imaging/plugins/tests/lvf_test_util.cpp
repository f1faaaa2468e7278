// The LVF tests' stream and whole-file helpers, through pixFileIO's calls only.
#include "lvf_test_util.h"

#include <algorithm>
#include <cstring>

namespace lvf_test {

namespace {

// The cast is valid only while the StreamProcs table sits at the very start of VecStream, so procs
// has to remain its first member.
VecStream* self(pfio::StreamProcs* s) {
    return reinterpret_cast<VecStream*>(s);
}
// Delivers what is left when less than count remains: with 10 bytes and the cursor at 7, asking
// for 5 gives 3. A cursor at or past the end gives 0. The count must not be negative, as clamp
// needs ordered bounds.
int32_t vRead(pfio::StreamProcs* s, void* buffer, int32_t count) {
    VecStream* v = self(s);
    const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(v->bytes.size()) - v->at, 0, count);
    if (n > 0) std::memcpy(buffer, v->bytes.data() + v->at, static_cast<size_t>(n));
    v->at += n;
    return static_cast<int32_t>(n);
}
// A negative failAt means no limit. Otherwise it is a position in the stream, not a total: with
// failAt 100 and the cursor at 96, writing 8 bytes stores 4 and returns 4, yet seeking back and
// rewriting earlier bytes still works.
int32_t vWrite(pfio::StreamProcs* s, const void* buffer, int32_t count) {
    VecStream* v = self(s);
    int64_t n = count;
    if (v->failAt >= 0) n = std::clamp<int64_t>(v->failAt - v->at, 0, count);
    // Grows only when the write passes the end, so patching an earlier offset keeps what follows.
    // After a seek beyond the end, the gap is filled with zeros.
    if (v->bytes.size() < static_cast<size_t>(v->at + n)) v->bytes.resize(static_cast<size_t>(v->at + n));
    if (n > 0) std::memcpy(v->bytes.data() + v->at, buffer, static_cast<size_t>(n));
    v->at += n;
    return static_cast<int32_t>(n);
}
// Origin 0 counts from the start, 1 from the cursor and other values from the end. A target before
// the start is refused and the cursor stays put; one past the end is allowed.
int32_t vSeek(pfio::StreamProcs* s, int32_t offset, int32_t origin) {
    VecStream* v = self(s);
    const int64_t base = origin == 0 ? 0 : origin == 1 ? v->at : static_cast<int64_t>(v->bytes.size());
    if (base + offset < 0) return -1;
    v->at = base + offset;
    return static_cast<int32_t>(v->at);
}

// Like self, this depends on the StreamProcs table being the first member of FailingStream.
FailingStream* failing(pfio::StreamProcs* s) {
    return reinterpret_cast<FailingStream*>(s);
}
int32_t fRead(pfio::StreamProcs* s, void* buffer, int32_t count) {
    FailingStream* f = failing(s);
    const int32_t n = f->inner->read(f->inner, buffer, count);
    if (n > 0) f->at += n;
    return n;
}
// Passes on only the bytes below failAt, and does not call the inner stream when none are left.
// The cursor advances by what the inner stream really took, so the limit stays tied to the true
// position even after a short write or an error.
int32_t fWrite(pfio::StreamProcs* s, const void* buffer, int32_t count) {
    FailingStream* f = failing(s);
    int64_t n = count;
    if (f->failAt >= 0) n = std::clamp<int64_t>(f->failAt - f->at, 0, count);
    const int32_t done = n > 0 ? f->inner->write(f->inner, buffer, static_cast<int32_t>(n)) : 0;
    if (done > 0) f->at += done;
    return done;
}
// The new position is taken from the inner stream's answer, since only that stream knows where its
// end is.
int32_t fSeek(pfio::StreamProcs* s, int32_t offset, int32_t origin) {
    FailingStream* f = failing(s);
    const int32_t to = f->inner->seek(f->inner, offset, origin);
    if (to >= 0) f->at = to;
    return to;
}

// One pointer per plane, all to the same row. They point into the vectors, so they hold only until
// a plane is resized.
std::vector<uint8_t*> Pointers(std::vector<std::vector<uint8_t>>& planes, size_t row, size_t rowBytes) {
    std::vector<uint8_t*> p;
    for (auto& plane : planes) p.push_back(plane.data() + row * rowBytes);
    return p;
}

// Writes all rows of `planes` (top row first, rowBytes each) in the order the writer asked for.
int32_t WriteRows(pfio::PixIOImage* image, std::vector<std::vector<uint8_t>> planes, int32_t height,
                  size_t rowBytes, int32_t order) {
    for (int32_t i = 0; i < height; ++i) {
        // The planes are stored top row first; for a bottom-first writer of 13 rows, step 0 sends
        // row 12 and step 12 sends row 0.
        const size_t row = static_cast<size_t>(order == pfio::kRowsBottomFirst ? height - 1 - i : i);
        std::vector<uint8_t*> p = Pointers(planes, row, rowBytes);
        const int32_t n = pfio::pixIOWriteRows(image, 1, p.data(), static_cast<int32_t>(rowBytes));
        // A call that moves no row returns 0, which would look like success to the caller, so it
        // is turned into -1.
        if (n != 1) return n < 0 ? n : -1;
    }
    return 0;
}

// Reads `height` rows into planes (top row first), in the order the desc states.
int32_t ReadRows(pfio::PixIOImage* image, const pfio::LayerDesc& d, int32_t width, int32_t bytes,
                 std::vector<std::vector<uint8_t>>* planes) {
    const int32_t height = d.bottom - d.top;
    // The larger of the stated row size and the tight one, so the copy below never runs past a row
    // even if the desc states too little.
    const size_t rowBytes = static_cast<size_t>(std::max(d.rowBytes, width * bytes));
    std::vector<std::vector<uint8_t>> buf(static_cast<size_t>(d.planes),
                                          std::vector<uint8_t>(rowBytes * static_cast<size_t>(height)));
    for (int32_t i = 0; i < height; ++i) {
        const size_t row = static_cast<size_t>(d.rowOrder == pfio::kRowsBottomFirst ? height - 1 - i : i);
        std::vector<uint8_t*> p = Pointers(buf, row, rowBytes);
        const int32_t n = pfio::pixIOReadRows(image, 1, p.data(), static_cast<int32_t>(rowBytes));
        if (n != 1) return n < 0 ? n : -1;
    }
    planes->clear();
    for (auto& b : buf) {
        // Drops the padding so planes can be compared with the tight originals: rows of 24 bytes
        // for a width of 21 keep their first 21.
        std::vector<uint8_t> tight;
        for (int32_t y = 0; y < height; ++y)
            tight.insert(tight.end(), b.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * rowBytes),
                         b.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(y) * rowBytes +
                                                            static_cast<size_t>(width * bytes)));
        planes->push_back(std::move(tight));
    }
    return 0;
}

// Keeps only item 14001; Write stores the same value under 14002 as well. The user value is the
// address of a 4-byte integer, and the result is 1 for each item, used or not.
int32_t DpiItem(int32_t id, int32_t, const void* data, intptr_t user) {
    if (id == 14001) std::memcpy(reinterpret_cast<void*>(user), data, 4);
    return 1;
}

}  // namespace

VecStream::VecStream() : procs{vRead, vWrite, vSeek} {}
// The inner stream is only borrowed: whoever created it must keep it alive during use and destroy
// it afterwards.
FailingStream::FailingStream(pfio::StreamProcs* to) : procs{fRead, fWrite, fSeek}, inner(to) {}

// Follows the call order of the writer: create, image info, then for each layer create, start and
// rows, and last the flattened image and the close. Returns the first error, or the close's result
// if there was none. When creation fails it returns -1 and does not touch *closed.
int32_t Write(const Picture& pic, pfio::StreamProcs* stream, int32_t* closed) {
    pfio::SaveOptions options{sizeof(pfio::SaveOptions), pic.quality, 0};
    pfio::CreateInfo ci{};
    ci.size = sizeof(ci);
    ci.formatId = 8;
    ci.layerCount = static_cast<int32_t>(pic.layers.size());
    ci.colorModel = pic.planes == 1 ? pfio::kModelGray : pfio::kModelPlanar;
    ci.bits = pic.bits;
    ci.width = pic.width;
    ci.height = pic.height;
    ci.planes = pic.planes;
    ci.options = &options;
    pfio::WriteInfo answer{};
    pfio::PixIOImage* image = pfio::pixIOCreateImage(nullptr, stream, &ci, &answer, 0);
    if (!image) return -1;
    int32_t code = 0;
    for (int32_t id : {14001, 14002}) pfio::pixIOAddImageInfo(image, id, &pic.dpi, 4);
    for (size_t i = 0; i < pic.layers.size() && code == 0; ++i) {
        const Layer& l = pic.layers[i];
        // A new image already stands on its first layer, so only the later ones need a step
        // forward.
        if (i > 0 && (code = pfio::pixIONextLayer(image)) != 0) break;
        pfio::LayerDesc d{};
        d.size = sizeof(d);
        d.kind = 1;
        // A mask travels as one more plane after the colours, so an RGB layer with a mask has 4.
        // It is appended in the same last place before the rows are written.
        d.planes = pic.planes + (l.mask.empty() ? 0 : 1);
        d.hasMask = l.mask.empty() ? 0 : 1;
        d.left = l.left;
        d.top = l.top;
        d.right = l.left + l.width;
        d.bottom = l.top + l.height;
        d.visible = l.visible;
        d.opacity = l.opacity;
        std::copy(l.name.begin(),
                  l.name.begin() + static_cast<ptrdiff_t>(std::min<size_t>(l.name.size(), 259)), d.name);
        pfio::WriteInfo la{};
        la.size = sizeof(la);
        if ((code = pfio::pixIOCreateLayer(image, &d, &la)) != 0 ||
            (code = pfio::pixIOStartWriteLayer(image)) != 0)
            break;
        auto planes = l.planes;
        if (!l.mask.empty()) planes.push_back(l.mask);
        code = WriteRows(image, planes, l.height, static_cast<size_t>(l.width), la.rowOrder);
    }
    // Row size here follows the sample depth, 9 * 16 / 8 = 18 bytes for nine 16-bit samples,
    // whereas layer rows above are one byte per sample.
    if (code == 0 && (code = pfio::pixIOStartWriteImage(image)) == 0)
        code = WriteRows(image, pic.flat, pic.height, static_cast<size_t>(pic.width * pic.bits / 8),
                         answer.rowOrder);
    // Runs after a failure too, as it releases the image, and a stream error may be reported only
    // here.
    const int32_t result = pfio::pixIOCloseImage(image);
    if (closed) *closed = result;
    return code != 0 ? code : result;
}

// Reads layers only on request and then the flattened image. If a layer fails, those read before
// it remain in out, and the flattened image is not attempted.
int32_t Read(pfio::StreamProcs* stream, Picture* out, bool layers) {
    pfio::ImageInfo info{};
    info.size = sizeof(info);
    int32_t code = 0;
    pfio::PixIOImage* image = pfio::pixIOOpenImage(nullptr, stream, &info, 8, &code);
    if (!image) return code < 0 ? code : -1;
    out->width = info.width;
    out->height = info.height;
    out->planes = info.planes;
    out->bits = info.bits;
    pfio::pixIOEnumImageInfo(image, DpiItem, reinterpret_cast<intptr_t>(&out->dpi));
    out->layers.clear();
    const int32_t bytes = info.bits / 8;
    for (int32_t i = 0; layers && i < info.layerCount && code == 0; ++i) {
        if (i > 0 && (code = pfio::pixIONextLayer(image)) != 0) break;
        pfio::LayerDesc d{};
        d.size = sizeof(d);
        if ((code = pfio::pixIOStartReadLayer(image, &d)) != 0) break;
        Layer l{};
        l.left = d.left;
        l.top = d.top;
        l.width = d.right - d.left;
        l.height = d.bottom - d.top;
        l.opacity = d.opacity;
        l.visible = d.visible;
        for (const char16_t* c = d.name; *c; ++c) l.name.push_back(*c);
        if ((code = ReadRows(image, d, l.width, bytes, &l.planes)) != 0) break;
        // The mask arrives as the last plane, matching the order in Write, and is moved out so
        // that planes holds colours only.
        if (d.hasMask) {
            l.mask = l.planes.back();
            l.planes.pop_back();
        }
        out->layers.push_back(std::move(l));
    }
    if (code == 0) {
        pfio::LayerDesc d{};
        d.size = sizeof(d);
        if ((code = pfio::pixIOStartReadImage(image, &d)) == 0)
            code = ReadRows(image, d, info.width, bytes, &out->flat);
    }
    const int32_t closed = pfio::pixIOCloseImage(image);
    // An earlier error takes precedence over the close's result, which counts only when all the
    // reading succeeded.
    return code != 0 ? code : closed;
}

}  // namespace lvf_test
