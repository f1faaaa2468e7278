// Effects module settings from user mode: one module, a capture format, then property sets, gets, data
// reads and frame steps in input order; every buffer is an exact heap block, every picture plane its own.
// Below 1,000 inputs a second (about 270 on the shared build machine): the capture format
// and the frame steps run the resampler and the zoom's filters, most of an input's time; an input
// makes at most eight frame steps (three gave no more inputs a second).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/effects/digital_zoom.h"
#include "driver/effects/webcam_module.h"
#include "driver/media/effect_properties.h"
#include "driver/media/frame_list.h"
#include "driver/media/image_buffer.h"
#include "driver/media/pool_alloc.h"
#include "fuzz/fuzz_input.h"
#include "platform/kernel/pool.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature, GCC through __SANITIZE_ADDRESS__. The __has_feature test
// sits in its own nested #if because a preprocessor without it could not parse the call, even
// behind a defined() in the same condition. Defining the macro twice with the same value is
// allowed.
#define KV_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KV_FUZZ_ASAN 1
#endif
#ifdef KV_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

// The harness's own loops (input bytes, test pictures, output checks) carry no coverage: their
// comparisons guide nothing and dominated the time of an input.
#if defined(__clang__)
#define KV_HARNESS __attribute__((no_sanitize("coverage")))
#else
#define KV_HARNESS
#endif

namespace {

using namespace driver::core;
using platform::kernel::PoolStats;

// The input, with exact blocks of it for the buffers handed to the module.
class Bytes : public fuzz::Bytes {
  public:
    using fuzz::Bytes::Bytes;
    // Exactly `n` bytes, zero-filled past the end of the input.
    KV_HARNESS std::unique_ptr<uint8_t[]> block(size_t n) {
        // With n == 0 this still gives a non-null pointer, to a block without a readable byte. The
        // array starts uninitialised, so the loop below must fill all n bytes.
        std::unique_ptr<uint8_t[]> b(new uint8_t[n]);
        for (size_t i = 0; i < n; ++i) b[i] = u8();
        return b;
    }
};

// Callers rely on this not returning: checkOutput would otherwise go on to read through a plane it
// has just rejected.
[[noreturn]] void fail(const char* what) {
    fuzz::Fail("webcam_module", what);
}

// Identifiers with the bytes SetProperty reads from them (0: the module reads nothing).
struct SetId {
    uint32_t id;
    size_t size;
};
// The sizes must match what the module reads: a larger one hides an over-read, a smaller one
// reports a false one. Input bytes pick entries by position, so inserting or reordering entries
// changes what saved inputs do. With 23 entries, byte 25 picks index 2, kIdFrameRate, and a 4-byte
// block.
constexpr SetId kSetIds[] = {
    {kIdNativeModes, sizeof(ModeList)},
    {kIdRequestedMode, sizeof(CaptureMode)},
    {kIdFrameRate, 4},
    {kIdFrameInfo, sizeof(CameraFrameInfo)},
    {kIdDataDirectory, 2},
    {kIdAuxValue, 4},
    {kIdZoom, sizeof(ZoomSettings)},
    {kIdEnhancement, sizeof(EnhancementSettings)},
    {kIdRoomSecurity, sizeof(RoomSecuritySettings)},
    {kIdLogo, sizeof(LogoSettings)},
    {kIdLogoUpload, 0},
    {kIdBackground, sizeof(BackgroundSettings)},
    {kIdBackgroundUpload, 0},
    {kIdStyles, sizeof(StyleSettings)},
    {kIdAttributes, sizeof(AttributeSettings)},
    {kIdDisplayMode, 4},
    {kIdWindowKind, 4},
    {kIdWindowSpacing, 4},
    {kIdWindowReserved1, 4},
    {kIdWindowReserved2, 4},
    {kIdPreScaleAllowed, 1},
    {kIdPlaneFilterSwitchTuning, sizeof(PlaneFilterSwitch)},
    {kIdPlaneFilterTuningRecord, sizeof(PlaneFilterTuning)},
};
constexpr size_t kSetCount = sizeof(kSetIds) / sizeof(kSetIds[0]);

// Identifiers GetProperty answers, with the bytes it writes.
constexpr SetId kGetIds[] = {
    {kIdOutputModes, sizeof(ModeList)},
    {kIdCaptureMode, sizeof(CaptureMode)},
    {kIdRequestedMode, sizeof(CaptureMode)},
    {kIdFrameInfo, sizeof(CameraFrameInfo)},
    {kIdZoom, sizeof(ZoomSettings)},
    {kIdEnhancement, sizeof(EnhancementSettings)},
    {kIdRoomSecurity, sizeof(RoomSecuritySettings)},
    {kIdLogo, sizeof(LogoSettings)},
    {kIdBackground, sizeof(BackgroundSettings)},
    {kIdStyles, sizeof(StyleSettings)},
    {kIdAttributes, sizeof(AttributeSettings)},
};
// Answered through GetDefaults, not GetProperty, hence a table apart from kGetIds.
constexpr SetId kDefaultIds[] = {
    {kIdZoomDefaults, sizeof(ZoomDefaults)},
    {kIdEnhancementDefaults, sizeof(EnhancementDefaults)},
    {kIdRoomSecurityDefaults, sizeof(RoomSecurityDefaults)},
    {kIdLogoDefaults, sizeof(LogoDefaults)},
    {kIdBackgroundDefaults, sizeof(BackgroundDefaults)},
    {kIdStyleDefaults, sizeof(StyleDefaults)},
    {kIdAttributeDefaults, sizeof(AttributeDefaults)},
};
// getData picks with a literal % 8, so a change in the number of entries must be made there too.
constexpr uint32_t kDataIds[] = {kIdRoomSecurityData, kIdRoomSecurityRecord, kIdLogoData,
                                 kIdLogoPreview,      kIdBackgroundData,     kIdBackgroundPreview,
                                 kIdStylePreview,     kIdAttributePreview};

// Returns the size of the first entry with this id. A missing id gives SIZE_MAX and not 0, because
// 0 is a valid size in kSetIds.
size_t recordSize(const SetId* table, size_t n, uint32_t id) {
    for (size_t i = 0; i < n; ++i) {
        if (table[i].id == id) return table[i].size;
    }
    return SIZE_MAX;
}

// Identifiers whose data the module dereferences: an unlock pair must avoid them.
bool dereferenced(uint32_t id) {
    // Upload identifiers with size 0 count as well, since only SIZE_MAX means absent. The batch id
    // and the whole tuning range, both ends included, are not found through the table alone and
    // are tested separately.
    return recordSize(kSetIds, kSetCount, id) != SIZE_MAX || id == kPropertyBatchId ||
           (id >= kIdFirstTuning && id <= kIdLastTuning);
}

// Capture requests: type, width, height, rate.
struct FormatCase {
    int32_t type, width, height, rate;
};
// Each size is even and within 352 x 288, so an entry can replace an unusable mode chosen by the
// module without further checks.
constexpr FormatCase kFormats[] = {
    {PixelPlanar420, 160, 120, 30}, {PixelPlanar420, 176, 144, 30}, {PixelPlanar420, 320, 240, 30},
    {PixelPlanar422, 160, 120, 30}, {PixelPlanar420, 160, 120, 15}, {PixelPlanar420, 320, 240, 60},
    {PixelPlanar420, 160, 120, 90}, {PixelPlanar422, 176, 144, 15},
};

// A picture whose three planes are separate exact heap blocks.
struct Picture {
    // The record only borrows the planes; the unique_ptrs below own them. The module may leave
    // other pointers here, which is why restore() exists.
    CImageBuffer rec;
    std::unique_ptr<BYTE[]> y, u, v;
    // Allocated bytes per plane, kept outside the record so that checkOutput measures against the
    // real blocks whatever the module wrote into rec.
    size_t ny = 0, nu = 0, nv = 0;
    int32_t type = PixelNone, width = 0, height = 0, stride = 0;

    // Replaces the three planes, which frees the old ones, so plane pointers copied from an
    // earlier rec are dead afterwards. The closing restore() points rec at the new blocks.
    KV_HARNESS void make(int32_t t, int32_t w, int32_t h, int32_t s, uint8_t seed) {
        type = t;
        width = w;
        height = h;
        stride = s;
        ny = static_cast<size_t>(LumaPlaneBytes(h, s, t));
        nu = nv = static_cast<size_t>(ChromaPlaneBytes(h, s, t));
        y.reset(new BYTE[ny]);
        u.reset(new BYTE[nu]);
        v.reset(new BYTE[nv]);
        // The cast keeps the low eight bits, so the pattern wraps: with seed 40, i = 40 gives 320,
        // stored as 64. Different factors per plane and seeds per picture keep the contents apart.
        for (size_t i = 0; i < ny; ++i) y[i] = static_cast<BYTE>(i * 7 + seed);
        for (size_t i = 0; i < nu; ++i) u[i] = static_cast<BYTE>(i * 3 + seed);
        // The unsigned subtraction may wrap below zero, yet the low byte stays right: i = 300 with
        // seed 40 gives -85, stored as 171.
        for (size_t i = 0; i < nv; ++i) v[i] = static_cast<BYTE>(255 - i - seed);
        restore();
    }
    // The record as made, pointing at its own planes.
    void restore() {
        // Starting from an empty record drops whatever the module stored in fields not set below.
        rec = CImageBuffer{};
        rec.pixelType = type;
        rec.width = width;
        rec.height = height;
        rec.stride = stride;
        rec.planeY = y.get();
        rec.planeU = u.get();
        rec.planeV = v.get();
        rec.singleBlock = false;
        // Has to come last: the record is its only argument, so type, size and stride must already
        // be in it.
        ComputePlaneSizes(&rec);
    }
};

// Tells whether a plane of `rows` rows, `pitch` bytes apart with `cols` visible bytes each, lies
// wholly in the n bytes at start. The pitch must not be negative, as it is cast to unsigned;
// checkOutput rules that out first.
KV_HARNESS bool inside(const BYTE* p, int32_t cols, int32_t rows, int32_t pitch, const BYTE* start,
                       size_t n) {
    if (p == nullptr || start == nullptr || cols <= 0 || rows <= 0) return false;
    // Compared as integers, because ordering pointers into different heap blocks has no defined
    // meaning.
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto s = reinterpret_cast<uintptr_t>(start);
    if (a < s || a >= s + n) return false;
    // The last row counts only its visible bytes, so a block may end before that row's padding.
    // For 80 columns, 60 rows and pitch 96 the extent is 59 * 96 + 80 = 5744, not 5760. The 64-bit
    // factors keep the product from overflowing.
    const uint64_t last =
        static_cast<uint64_t>(rows - 1) * static_cast<uint64_t>(pitch) + static_cast<uint64_t>(cols);
    return a - s + last <= n;
}

// The produced picture's visible bytes lie inside one of the blocks it may point at; reading them lets
// ASan check the same.
KV_HARNESS void checkOutput(const CImageBuffer& out, const std::vector<const Picture*>& blocks) {
    // Must precede the plane checks: a positive width and a stride no smaller than it keep every
    // pitch below positive.
    if (out.width <= 0 || out.height <= 0 || out.stride < out.width) fail("output geometry");
    const int32_t cwd = ChromaWidthDivisor(out.pixelType);
    const int32_t chd = ChromaHeightDivisor(out.pixelType);
    // Chroma planes use the divided size and pitch. With both divisors 2, a 160 x 120 picture at
    // stride 160 has chroma planes of 80 x 60 at pitch 80. A size that divides down to zero is
    // refused by inside() and so fails.
    struct Plane {
        const BYTE* p;
        int32_t cols, rows, pitch;
    } planes[3] = {{out.planeY, out.width, out.height, out.stride},
                   {out.planeU, out.width / cwd, out.height / chd, out.stride / cwd},
                   {out.planeV, out.width / cwd, out.height / chd, out.stride / cwd}};
    unsigned sum = 0;
    for (const Plane& pl : planes) {
        bool found = false;
        // A plane may lie in any block of any listed picture, since output passed straight through
        // points at an input's planes instead of the output's own.
        for (const Picture* b : blocks) {
            found = found || inside(pl.p, pl.cols, pl.rows, pl.pitch, b->y.get(), b->ny) ||
                    inside(pl.p, pl.cols, pl.rows, pl.pitch, b->u.get(), b->nu) ||
                    inside(pl.p, pl.cols, pl.rows, pl.pitch, b->v.get(), b->nv);
        }
        if (!found) fail("output plane outside its blocks");
        for (int32_t r = 0; r < pl.rows; ++r) {
            const BYTE* row = pl.p + static_cast<ptrdiff_t>(r) * pl.pitch;
#ifdef KV_FUZZ_ASAN
            // One range check per row instead of one per byte.
            if (__asan_region_is_poisoned(const_cast<BYTE*>(row), static_cast<size_t>(pl.cols)) != nullptr) {
                fail("output row reads poisoned memory");
            }
            // Reads just the two ends of the row, as the region check above has covered the bytes
            // between. inside() has already refused planes without columns, so cols - 1 is a valid
            // index.
            sum += row[0] + row[pl.cols - 1];
#else
            for (int32_t c = 0; c < pl.cols; ++c) sum += row[c];
#endif
        }
    }
    // The volatile store gives the sum a use; without it the compiler could drop the reads above.
    volatile unsigned sink = sum;
    (void)sink;
}

// Child stand-in: takes the records the module sends at their sizes, passes its newest input through.
FaceRect gFace{};
struct StandIn : CVideoComponent {
    // Set only by makeFaceStandIn. Without it GetProperty answers not handled for every
    // identifier.
    bool face = false;
    StandIn() { configured = true; }
    ComponentResult GetInfo(ComponentInfo& out) override { return WriteInfo(out, "stand-in", "-", 0, 0); }
    ComponentResult SetProperty(uint32_t id, void* data) override {
        // The base class goes first, and anything but done is returned as is, so the data is read
        // only for properties the base accepted.
        const ComponentResult base = CVideoComponent::SetProperty(id, data);
        if (base != kResultDone) return base;
        // Identifiers not listed keep zero, and none of their data is read.
        size_t n = 0;
        switch (id) {
            case kIdZoomWindow:
                n = sizeof(ZoomWindowParams);
                break;
            case kIdSplitRecord:
                n = sizeof(SplitRecord);
                break;
            case kIdFaceDisplay:
                n = 1;
                break;
            case kIdRateSettings:
                n = sizeof(RateSettings);
                break;
            case kIdPlaneFilterSwitch:
                n = sizeof(PlaneFilterSwitch);
                break;
            case kIdPlaneFilterTuning:
                n = sizeof(PlaneFilterTuning);
                break;
            case kIdPlaneFilterFrameInfo:
                n = 8;
                break;
            case kIdRoomSecurity:
                n = sizeof(RoomSecuritySettings);
                break;
            case kIdLogo:
                n = sizeof(LogoSettings);
                break;
            case kIdSnapshotPicture:
                n = sizeof(CImageBuffer);
                break;
            default:
                break;
        }
        // The sum of two record sizes is room for either; a case added above must not need more
        // than this.
        uint8_t copy[sizeof(CImageBuffer) + sizeof(ZoomWindowParams)];
        // The copy itself is not used. It is made to read the record at its full size, so a sender
        // passing a shorter one is noticed under ASan.
        std::memcpy(copy, data, n);
        return kResultDone;
    }
    ComponentResult GetProperty(uint32_t id, void* data) override {
        if (!face || id != kIdFaceDisplay || data == nullptr) return kResultNotHandled;
        std::memcpy(data, &gFace, sizeof(gFace));
        return kResultDone;
    }
    ComponentResult GetData(uint32_t, void* data, int32_t size) override {
        if (data == nullptr) return kResultBadArgument;
        // Writes as many bytes as the caller claims to have room for. Zero or a negative size
        // writes nothing and still reports done.
        if (size > 0) std::memset(data, 0x5A, static_cast<size_t>(size));
        return kResultDone;
    }
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override {
        ComponentResult r = CVideoComponent::Process(frames, out);
        if (r != kResultDone) return r;
        r = CImageBuffer::Assign(&out, frames.images[0]);
        // Counted down once the base class has accepted the frame, even when Assign fails.
        --outputsDue;
        return r;
    }
};

CVideoComponent* makeStandIn(CFileStore*) {
    return PoolNew<StandIn>();
}
CVideoComponent* makeFaceStandIn(CFileStore*) {
    StandIn* s = PoolNew<StandIn>();
    // Pool allocations can be made to fail for an input, so a null result is expected here and
    // passed on.
    if (s != nullptr) s->face = true;
    return s;
}

// Stands for a child whose creation fails, which differs from a null factory, where no factory is
// installed for that kind at all.
CVideoComponent* failFactory(CFileStore*) {
    return nullptr;
}

// Child sets: the module alone, the driver's build (digital zoom), every chain position filled, and
// the full set with the children of `failing` (bit per kind) failing to be made.
void installChildren(int set, uint32_t failing = 0) {
    // Factories stay installed between inputs, so all are cleared before the chosen set is built
    // up. Each set adds to the one below it.
    for (int k = 0; k < static_cast<int>(WebcamChild::Count); ++k) {
        SetWebcamChildFactory(static_cast<WebcamChild>(k), nullptr);
    }
    if (set >= 1) SetWebcamChildFactory(WebcamChild::Zoom, driver::effects::CreateDigitalZoom);
    if (set >= 2) {
        SetWebcamChildFactory(WebcamChild::SplitZoom, driver::effects::CreateDigitalZoom);
        SetWebcamChildFactory(WebcamChild::PlaneFilter, makeStandIn);
        SetWebcamChildFactory(WebcamChild::FaceTracker, makeFaceStandIn);
        SetWebcamChildFactory(WebcamChild::TemporalEnhancer, makeStandIn);
        SetWebcamChildFactory(WebcamChild::ObjectTracker, makeStandIn);
        SetWebcamChildFactory(WebcamChild::AddLogo, makeStandIn);
    }
    // Runs last so that it overrides the factories just installed. With failing = 5, bits 0 and 2
    // are set and the kinds numbered 0 and 2 fail. The caller draws 16 bits, so only kinds 0 to 15
    // can be chosen.
    for (int k = 0; set >= 3 && k < static_cast<int>(WebcamChild::Count); ++k) {
        if (failing & (1u << k)) SetWebcamChildFactory(static_cast<WebcamChild>(k), failFactory);
    }
}

// Borrows the module and the input and owns the pictures the frame list points into. It must
// therefore stay in place while in use and outlive the module's last frame.
struct Run {
    Run(CWebcamModule* module, Bytes& bytes) : m(module), in(bytes) {}
    CWebcamModule* m;
    Bytes& in;
    Picture input[2];
    // Has no planes until frameSteps sees a usable output format; a null y marks that state.
    Picture out;
    FrameList frames{};
    int32_t type = PixelPlanar420;
    // Frames per input: the pixel work of a frame outweighs every other operation, and more frames
    // in one input reach no state a few do not (the module keeps at most two pictures).
    int framesLeft = 8;

    void setKnown() {
        const SetId& s = kSetIds[in.u8() % kSetCount];
        // Entries of size 0 get 0 to 47 bytes, as there is no record size to match.
        const size_t n = s.size == 0 ? in.u8() % 48 : s.size;
        auto data = in.block(n);
        (void)m->SetProperty(s.id, data.get());
    }
    void setOther() {
        const uint8_t how = in.u8();
        if (how % 4 == 0) {
            // The unlock pair: the data argument is a number, never read.
            uint32_t id = in.u32();
            // The difference passed as data is not a valid address, so identifiers whose data
            // would be read are swapped for a plain one. The constant itself is swapped too, since
            // its difference would be zero, a null pointer.
            if (dereferenced(id) || id == kTuningUnlockConstant) id = 4242;
            (void)m->SetProperty(id,
                                 reinterpret_cast<void*>(static_cast<uintptr_t>(kTuningUnlockConstant - id)));
            return;
        }
        uint32_t id = how % 4 == 1 ? kIdFirstTuning + in.u8() % 24 : in.u32();
        size_t n = recordSize(kSetIds, kSetCount, id);
        // A batch holds pointers, so raw input bytes would be followed as wild addresses; setBatch
        // builds a well-formed one instead.
        if (id == kPropertyBatchId) return setBatch();
        if (n == SIZE_MAX || n == 0) n = in.u8() % 40;
        auto data = in.block(n);
        (void)m->SetProperty(id, data.get());
    }
    void setBatch() {
        const int count = 1 + in.u8() % 4;
        // Keeps the records alive until SetProperty returns. Growing the vector moves the owners
        // but not their blocks, so the pointers already in the batch stay valid.
        std::vector<std::unique_ptr<uint8_t[]>> records;
        std::unique_ptr<PropertyBatchEntry[]> batch(new PropertyBatchEntry[count + 1]);
        for (int i = 0; i < count; ++i) {
            const SetId& s = kSetIds[in.u8() % kSetCount];
            records.push_back(in.block(s.size == 0 ? 1 : s.size));
            batch[i] = PropertyBatchEntry{s.id, records.back().get()};
        }
        // No count is passed along, so this empty entry is what ends the list; the array has one
        // extra slot for it.
        batch[count] = PropertyBatchEntry{0, nullptr};
        (void)m->SetProperty(kPropertyBatchId, batch.get());
    }
    void get() {
        // Both bytes are drawn before the branch, so how splits evenly over the four kinds of call
        // and pick chooses within the kind.
        const uint8_t how = in.u8();
        const uint8_t pick = in.u8();
        if (how % 4 == 0) {
            const SetId& s = kGetIds[pick % (sizeof(kGetIds) / sizeof(kGetIds[0]))];
            auto data = in.block(s.size);
            (void)m->GetProperty(s.id, data.get());
        } else if (how % 4 == 1) {
            const SetId& s = kDefaultIds[pick % (sizeof(kDefaultIds) / sizeof(kDefaultIds[0]))];
            auto data = in.block(s.size);
            (void)m->GetDefaults(s.id, data.get());
        } else if (how % 4 == 2) {
            auto data = in.block(sizeof(EffectCapabilities));
            (void)m->GetCapabilities(kIdCapabilities, data.get());
        } else {
            // Identifiers no get answers: nothing may be written, whatever the size.
            const uint32_t id = 760000 + pick;
            const size_t n = in.u8() % 16;
            auto data = in.block(n);
            // An identifier that is in the table would be answered with its full record, too large
            // for this block of at most 15 bytes, so it is skipped.
            if (recordSize(kGetIds, sizeof(kGetIds) / sizeof(kGetIds[0]), id) == SIZE_MAX) {
                (void)m->GetProperty(id, data.get());
            }
            if (recordSize(kDefaultIds, sizeof(kDefaultIds) / sizeof(kDefaultIds[0]), id) == SIZE_MAX) {
                (void)m->GetDefaults(id, data.get());
            }
            if (id != kIdCapabilities) (void)m->GetCapabilities(id, data.get());
        }
    }
    void getData() {
        const uint8_t pick = in.u8();
        // 240 is a multiple of 8, so the eight known identifiers come up equally often. The other
        // 16 values of pick try identifiers from 760000 to 760255.
        const uint32_t id = pick < 240 ? kDataIds[pick % 8] : 760000 + in.u8();
        const size_t n = in.u16() % 2048;
        auto data = in.block(n);
        (void)m->GetData(id, data.get(), static_cast<int32_t>(n));
    }
    void frameSteps() {
        const int steps = 1 + in.u8() % 3;
        // framesLeft is shared by all calls for this input, and a step whose Begin fails uses up a
        // frame too.
        for (int s = 0; s < steps && framesLeft > 0; ++s, --framesLeft) {
            VideoFormat of{};
            // Asked again at each step because properties set in between may change the format.
            // The bounds limit what is allocated; a format outside them leaves the previous output
            // picture in place.
            if (m->GetOutputFormat(of) == kResultDone && of.width > 0 && of.height > 0 && of.width <= 1600 &&
                of.height <= 1200 && of.pixelType >= PixelPlanar420 && of.pixelType <= PixelPlanar444 &&
                (of.width != out.width || of.height != out.height || of.stride != out.stride ||
                 of.pixelType != out.type)) {
                // A stride below the width is raised to it: width 160 with stride 0 gives 160.
                out.make(of.pixelType, of.width, of.height, std::max(of.stride, of.width), 0);
            }
            if (m->Begin(frames) != kResultDone) {
                // Rotating here as well lets the next step offer the pictures in the other order
                // instead of repeating the refused one.
                FrameList::Rotate(&frames);
                continue;
            }
            // The limit of four ends the frame even when the module does not report itself
            // drained.
            for (int n = 0; n < 4 && !m->IsDrained(); ++n) {
                // The previous Process may have pointed the record at an input picture, so each
                // call gets it back with its own planes.
                out.restore();
                if (m->Process(frames, out.rec) == kResultDone && out.y != nullptr) {
                    checkOutput(out.rec, {&out, &input[0], &input[1]});
                }
            }
            FrameList::Rotate(&frames);
        }
    }
};

}  // namespace

// The first bytes choose child set, faults, format and face; the rest drives the operations. The
// order of these reads is the input format, so moving one changes the meaning of every saved
// input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const uint8_t setup = in.u8();
    // Bits 0 and 1 pick the child set and bit 7 the pool failures: 0x83 means set 3 with failures.
    const int set = setup & 3;
    const bool faults = (setup & 0x80) != 0;
    const FormatCase fc = kFormats[in.u8() % (sizeof(kFormats) / sizeof(kFormats[0]))];
    // Braced initialisers are evaluated left to right, so the five bytes have a fixed order.
    // Positions range from -40 to 470 and the last two values from 0 to 510, which includes faces
    // partly or wholly outside the picture.
    gFace = FaceRect{in.u8() & 1, in.u8() * 2 - 40, in.u8() * 2 - 40, in.u8() * 2, in.u8() * 2};
    installChildren(set, set == 3 ? in.u16() : 0);

    // Both baselines are taken before the module exists and before failures begin, so all that the
    // module allocates is counted.
    const PoolStats::TagCount liveBefore = PoolStats::liveTotal();
    const PoolStats::Mark mark = PoolStats::mark();
    if (faults) {
        // Effects-pool failures from here on: every setter and frame step must degrade, not leak.
        const uint32_t seed = in.u16();
        PoolStats::failRandom(seed, 1 + in.u8() % 64, kEffectsPoolTag);
    }
    CWebcamModule* m = CreateWebcamModule(in.u8());
    // Only pool failures excuse a missing module. Child factories that fail, as set 3 allows, do
    // not.
    if (m == nullptr && !faults) fail("module not made");
    if (m != nullptr) {
        Run run{m, in};
        // Request, then take the capture mode the module chose as the format.
        CaptureMode wanted{fc.rate, fc.width, fc.height};
        (void)m->SetProperty(kIdRequestedMode, &wanted);
        CaptureMode chosen{};
        (void)m->GetProperty(kIdCaptureMode, &chosen);
        // chosen stays zero if the module does not answer, and the request is used then. The upper
        // limits keep the pictures below small.
        if (chosen.width <= 0 || chosen.height <= 0 || chosen.width > 352 || chosen.height > 288) {
            chosen = wanted;
        }
        // Clears the lowest bit, so 175 becomes 174: 4:2:0 chroma planes halve both dimensions.
        chosen.width &= ~1;
        chosen.height &= ~1;
        VideoFormat format{fc.type, chosen.width, chosen.height, chosen.width, chosen.rate, 1, 0};
        (void)m->SetFormat(format);
        run.type = fc.type;
        for (int k = 0; k < 2; ++k) {
            // The stride equals the width, so rows have no padding and a read past the end of the
            // last row leaves the block.
            run.input[k].make(fc.type, chosen.width, chosen.height, chosen.width,
                              static_cast<uint8_t>(k * 40));
            run.frames.images[k] = &run.input[k].rec;
        }
        run.frames.count = 2;

        // Stops after 64 operations or when the input runs out, whichever comes first.
        for (int op = 0; op < 64 && !in.empty(); ++op) {
            switch (in.u8() % 8) {
                case 0:
                case 1:
                    run.setKnown();
                    break;
                case 2:
                    run.get();
                    break;
                case 3:
                    run.getData();
                    break;
                case 4:
                    run.frameSteps();
                    break;
                case 5:
                    run.setOther();
                    break;
                case 6:
                    run.setBatch();
                    break;
                default: {
                    const uint8_t what = in.u8();
                    if (what % 3 == 0)
                        (void)m->Reset();
                    else if (what % 3 == 1)
                        (void)m->SetLevel(static_cast<int8_t>(in.u8()));
                    else
                        (void)m->SetDirectCopy(in.u8() & 1);
                    break;
                }
            }
        }
        // Guarantees one more frame when the budget is spent, so properties set by the last
        // operations still pass through the frame path.
        run.framesLeft = std::max(run.framesLeft, 1);
        run.frameSteps();
        // Done while run is in scope, so the pictures the module was given are still alive as it
        // shuts down.
        DestroyWebcamModule(m);
    }
    // Failures are a process-wide setting and would otherwise carry over into the next input.
    PoolStats::clearFailures();
    const auto leaks = PoolStats::leaksSince(mark);
    if (!leaks.empty()) {
        std::fprintf(stderr, "%s\n", PoolStats::describe(leaks).c_str());
        fail("pool blocks leaked");
    }
    // Complements the leak list: if 10 blocks were live before and 9 are now, nothing leaked since
    // the mark, but a block from before was freed.
    const PoolStats::TagCount liveAfter = PoolStats::liveTotal();
    if (liveAfter.blocks != liveBefore.blocks || liveAfter.bytes != liveBefore.bytes)
        fail("live pool counts moved");
    // Leaves no factory installed for whatever runs next in the process.
    installChildren(0);
    return 0;
}
