// kvslides effect and kvslides effects: one step or a whole run of a catalogue effect on picture files,
// with the step's blits listed on request, and the catalogue itself.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/clock.h"
#include "platform/win32/memory.h"
#include "slideshow/effects/dib_convert.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/surface_helpers.h"
#include "tools/slides/verb_util.h"
#include "tools/slides/verbs.h"

using namespace platform::ddraw;
using namespace platform::qwikit;
using platform::win32::GlobalFree;

namespace kvslides {

namespace {

// Applies one catalogue effect to one or two picture files and saves what it draws, as a single
// picture, a numbered series or a contact sheet. runEffect checks the whole command line before it
// opens DirectDraw, then loads the pictures as surfaces and feeds them to one EffectInstance at
// one or more elapsed times. The helpers create their surfaces on the shared effect device, so it
// must be set before the first picture is loaded and stay set until the last surface is gone.
// Surfaces returned by the helpers belong to the caller. runEffects prints the catalogue and needs
// no device.
std::string narrow(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out += *s < 128 ? static_cast<char>(*s) : '?';
    return out;
}

// Widens byte by byte without decoding UTF-8, which is enough to compare with ASCII names.
std::u16string wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

bool parseUnsigned(const char* text, unsigned long limit, unsigned long* value) {
    char* stop = nullptr;
    // Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal, so "010" is 8.
    const unsigned long v = std::strtoul(text, &stop, 0);
    // strtoul would accept a minus sign and wrap the value round, hence the look at the first
    // character. Empty text and trailing characters are refused as well, and *value is left alone
    // on failure.
    if (!*text || *stop || text[0] == '-' || v > limit) return false;
    *value = v;
    return true;
}

// A mode by number or by name (emLeft ...).
bool parseMode(const std::string& text, int32_t* mode) {
    // Modes count from 1 and the name table from 0, so the first name stands for mode 1.
    for (int i = 0; i < slidora::kModeCount; ++i)
        if (wide(text) == slidora::kModeNames[i]) return *mode = i + 1, true;
    // The limit keeps the number within int32_t. It is not compared with kModeCount or with the
    // modes the effect lists.
    unsigned long v = 0;
    if (!parseUnsigned(text.c_str(), 0x7FFFFFFF, &v)) return false;
    *mode = static_cast<int32_t>(v);
    return true;
}

// A picture file as a surface of the depth, stretched to width x height when both are given.
IDirectDrawSurface* loadPicture(const std::string& path, int depth, int width, int height) {
    HGLOBAL dib = QkOpenFile(windowsPathOf(path).c_str(), 0, nullptr);
    if (!dib) return nullptr;
    // The surface is made from the DIB before the DIB is freed; from here on only the surface is
    // kept.
    IDirectDrawSurface* s = slidora::DibToSurface(dib, depth);
    GlobalFree(dib);
    if (!s || width <= 0 || height <= 0) return s;
    DWORD w = 0, h = 0;
    slidora::GetSurfaceInfo(s, &w, &h, nullptr);
    if (w == static_cast<DWORD>(width) && h == static_cast<DWORD>(height)) return s;
    // Stays null when the sized surface cannot be created. The unsized one is released either way,
    // and the caller sees a picture that could not be loaded.
    IDirectDrawSurface* sized = nullptr;
    if (slidora::CreateOffscreenSurface(&sized, width, height, depth))
        slidora::BltSurface(sized, {0, 0, width, height}, s,
                            {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)});
    slidora::ReleaseSurface(&s);
    return sized;
}

// A copy of a surface (for the sheet); null when it cannot be made.
IDirectDrawSurface* copyOf(IDirectDrawSurface* surface) {
    DWORD w = 0, h = 0, bits = 0;
    slidora::GetSurfaceInfo(surface, &w, &h, &bits);
    IDirectDrawSurface* copy =
        slidora::CreateSurfaceWithDirectDraw(slidora::GetEffectDirectDraw(), w, h, bits);
    const RECT all{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    if (copy) slidora::BltSurface(copy, all, surface, all);
    return copy;
}

// The frames in rows of up to eight, each in a cell of the largest frame's size, on black.
bool saveSheet(const std::vector<IDirectDrawSurface*>& frames, const std::string& path) {
    DWORD cellWidth = 0, cellHeight = 0, bits = 0;
    for (IDirectDrawSurface* f : frames) {
        DWORD w = 0, h = 0;
        slidora::GetSurfaceInfo(f, &w, &h, &bits);
        cellWidth = std::max(cellWidth, w);
        cellHeight = std::max(cellHeight, h);
    }
    // Must come before the division below: without frames, columns would be 0.
    if (frames.empty() || !cellWidth || !cellHeight) return false;
    const DWORD columns = std::min<DWORD>(8, static_cast<DWORD>(frames.size()));
    // Rounds up: 10 frames give 8 columns and (10 + 7) / 8 = 2 rows, 3 frames give 3 columns and 1
    // row.
    const DWORD rows = static_cast<DWORD>((frames.size() + columns - 1) / columns);
    // Multiplied in 64 bits so that the product cannot wrap before it is compared. Eight cells of
    // 640 make 5120 and pass, eight of 5000 make 40000 and are refused.
    if (uint64_t{cellWidth} * columns > 32768 || uint64_t{cellHeight} * rows > 32768) return false;
    IDirectDrawSurface* canvas = slidora::CreateSurfaceWithDirectDraw(
        slidora::GetEffectDirectDraw(), cellWidth * columns, cellHeight * rows, bits);
    if (!canvas) return false;
    // Shows wherever a frame is smaller than its cell and in the unused cells of the last row.
    slidora::FillSurfaceColor(canvas, 0, 0, bits, 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        DWORD w = 0, h = 0;
        slidora::GetSurfaceInfo(frames[i], &w, &h, nullptr);
        // Frame 9 of a sheet with 8 columns lands in column 1 of row 1. A frame keeps its own size
        // and sits in the top left corner of its cell.
        const LONG x = static_cast<LONG>(i % columns * cellWidth),
                   y = static_cast<LONG>(i / columns * cellHeight);
        slidora::BltSurface(canvas, RECT{x, y, x + static_cast<LONG>(w), y + static_cast<LONG>(h)}, frames[i],
                            RECT{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)});
    }
    const bool ok = savePng(canvas, path);
    slidora::ReleaseSurface(&canvas);
    return ok;
}

// A picture file as an 8-bit grey DIB (colour pictures converted), or null.
HGLOBAL loadMask(const std::string& path) {
    HGLOBAL dib = QkOpenFile(windowsPathOf(path).c_str(), 0, nullptr);
    // A failed load and a picture that is grey already are both returned as they are. Otherwise
    // the conversion makes a new DIB and the loaded one is freed; the caller frees whatever comes
    // back.
    if (!dib || QkDibGetType(dib) == QK_DIB_GRAY8) return dib;
    HGLOBAL grey = QkDibConvertTrueColorToGrayScale(dib);
    GlobalFree(dib);
    return grey;
}

// Names surfaces in the blit list.
struct SurfaceNames {
    IDirectDrawSurface* first;
    IDirectDrawSurface* second;
    // The address of the caller's variable, not its value, because the output surface may not
    // exist until the effect has run.
    IDirectDrawSurface** output;
    std::string of(IDirectDrawSurface* s) const {
        if (!s) return "-";
        if (s == first) return "first";
        if (s == second) return "second";
        if (output && s == *output) return "output";
        return "temporary";
    }
};

}  // namespace

int runEffects(int, char**) {
    for (int i = 0; i < slidora::kEffectCount; ++i) {
        const slidora::EffectCatalogEntry& e = slidora::EffectCatalog[i];
        const char* kind = slidora::EffectKindOf(i) == LUMEFFECT::kTransition ? "transition"
                           : slidora::EffectKindOf(i) == LUMEFFECT::kFilter   ? "filter"
                                                                              : "pan/crop";
        // The quotes are added before formatting so that the column width counts them too.
        std::printf("%3d %-22s %-10s %s", i, ("\"" + narrow(e.szName) + "\"").c_str(), kind,
                    slidora::IsEffectBuilt(i) ? "built" : "pending");
        // The word "modes" is printed before the first mode, so an effect without modes gets none.
        // The - 1 turns a mode number into its place in the name table.
        for (DWORD m = 0; m < e.dwModeCount; ++m)
            std::printf("%s%d=%s", m ? " " : " modes ", e.modes[m],
                        narrow(slidora::kModeNames[e.modes[m] - 1]).c_str());
        std::printf("\n");
    }
    return kExitOk;
}

// Returns kExitUsage for a bad command line, before DirectDraw is touched, and kExitFailed for
// whatever goes wrong after that.
int runEffect(int argc, char** argv) {
    if (argc < 1) return kExitUsage;
    const std::u16string name = wide(argv[0]);
    const int index = slidora::FindEffectIndex(name.c_str());
    // The name must leave room for its terminator in the fixed szName array it is copied into
    // below.
    if (index < 0 || name.size() >= LUMEFFECT::kEffectNameLength) {
        std::fprintf(stderr, "kvslides: %s is not in the catalogue (kvslides effects lists it)\n", argv[0]);
        return kExitUsage;
    }
    const LUMEFFECT::tag_EFFECTTYPE kind = slidora::EffectKindOf(index);
    // Holds the mode of a transition or the intensity of a filter. One variable is enough, since
    // an effect has one kind and the option for the other kind is refused.
    int32_t value = 0;
    SLIDESHOW::PanCropParams panCrop{};
    bool panCropGiven = false;
    unsigned long elapsed = 0, total = 0, depth = 24, fill = 0, steps = 0, every = 0, seed = 1, clock = 0;
    // Zero is a valid time, so whether an option was given has to be remembered apart from its
    // value.
    bool elapsedGiven = false, totalGiven = false, clockGiven = false;
    int width = 0, height = 0;
    std::string prefix, blits, sheet, maskFile;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option.rfind("--", 0) != 0) {
            files.push_back(option);
            continue;
        }
        // Every option takes at least one value, so one at the very end is a usage error.
        if (i + 1 >= argc) return kExitUsage;
        const std::string v = argv[++i];
        bool ok = true;
        if (option == "--mode") {
            ok = kind == LUMEFFECT::kTransition && parseMode(v, &value);
        } else if (option == "--intensity") {
            auto n = numbers(v, ',', 1);
            ok = kind == LUMEFFECT::kFilter && n;
            if (ok) value = (*n)[0];
        } else if (option == "--pancrop") {
            ok = kind == LUMEFFECT::kPanCrop && parsePanCrop(v, &panCrop);
            panCropGiven = true;
        } else if (option == "--elapsed") {
            ok = elapsedGiven = parseUnsigned(v.c_str(), 0xFFFFFFFF, &elapsed);
        } else if (option == "--total") {
            ok = totalGiven = parseUnsigned(v.c_str(), 0xFFFFFFFF, &total);
        } else if (option == "--size") {
            auto n = numbers(v, 'x', 2);
            ok = n && (*n)[0] > 0 && (*n)[1] > 0 && (*n)[0] <= 16384 && (*n)[1] <= 16384;
            if (ok) width = (*n)[0], height = (*n)[1];
        } else if (option == "--depth") {
            ok = parseUnsigned(v.c_str(), 32, &depth) && (depth == 24 || depth == 32);
        } else if (option == "--fill") {
            ok = parseUnsigned(v.c_str(), 0xFFFFFF, &fill);
        } else if (option == "--steps") {
            // Takes two arguments, the count and the prefix of the file names: --steps 3 out
            // writes out0000.png to out0002.png. The check against argc comes before the second
            // one is consumed.
            ok = parseUnsigned(v.c_str(), 100000, &steps) && steps >= 1 && i + 1 < argc;
            if (ok) prefix = argv[++i];
        } else if (option == "--every") {
            ok = parseUnsigned(v.c_str(), 0xFFFFFFFF, &every) && every >= 1 && i + 1 < argc;
            if (ok) prefix = argv[++i];
        } else if (option == "--seed") {
            ok = parseUnsigned(v.c_str(), 0xFFFFFFFF, &seed);
        } else if (option == "--clock") {
            ok = clockGiven = parseUnsigned(v.c_str(), 0xFFFFFFFF, &clock);
        } else if (option == "--sheet") {
            sheet = v;
        } else if (option == "--mask") {
            ok = name == u"TSTAlphaArtist";
            maskFile = v;
        } else if (option == "--blits") {
            blits = v;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "kvslides: bad or misplaced option %s %s\n", option.c_str(), v.c_str());
            return kExitUsage;
        }
    }
    // A transition needs both of its pictures, other kinds just one. A single step adds the output
    // file, so a transition takes three file names there but two with --steps or --every, where
    // the prefix names the output.
    const size_t pictures = kind == LUMEFFECT::kTransition ? 2 : 1;
    const bool many = steps || every;
    if (steps && every) {
        std::fprintf(stderr, "kvslides: --steps and --every exclude each other\n");
        return kExitUsage;
    }
    if (!totalGiven || (!elapsedGiven && !many) || files.size() != pictures + (many ? 0 : 1) ||
        (kind == LUMEFFECT::kPanCrop && !panCropGiven)) {
        std::fprintf(stderr,
                     "kvslides: effect %s needs --total, --elapsed or --steps, and %zu picture(s)%s\n",
                     argv[0], pictures, many ? "" : " and the output");
        return kExitUsage;
    }

    IDirectDraw* dd = nullptr;
    if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK ||
        dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL) != DD_OK) {
        std::fprintf(stderr, "kvslides: no DirectDraw\n");
        return kExitFailed;
    }
    // The helpers fetch the device through GetEffectDirectDraw(), so this has to come before the
    // pictures are loaded.
    slidora::SetEffectDirectDraw(dd);
    slidora::srand(static_cast<uint32_t>(seed));
    // A fixed virtual clock: what the splash effects reseed from.
    if (clockGiven) {
        // The clock stops running by itself first and is then moved to the wanted millisecond. It
        // is only moved forward; a time already past is left as it is.
        platform::win32::setClockMode(platform::win32::ClockMode::Manual);
        const LONGLONG at = static_cast<LONGLONG>(clock) * platform::win32::kTicksPerMillisecond;
        if (platform::win32::now() < at) platform::kernel::advanceTo(at);
    }
    int status = kExitOk;
    // Both pictures get the same depth, and with --size the same size. second stays null for
    // effects that take one picture, which is why the check below looks at the count first.
    IDirectDrawSurface* first = loadPicture(files[0], static_cast<int>(depth), width, height);
    IDirectDrawSurface* second =
        pictures == 2 ? loadPicture(files[1], static_cast<int>(depth), width, height) : nullptr;
    IDirectDrawSurface* output = nullptr;
    FILE* blitList = nullptr;
    if (!first || (pictures == 2 && !second)) {
        std::fprintf(stderr, "kvslides: cannot read the pictures\n");
        status = kExitFailed;
    } else if (!blits.empty() && !(blitList = std::fopen(blits.c_str(), "w"))) {
        std::fprintf(stderr, "kvslides: cannot write %s\n", blits.c_str());
        status = kExitFailed;
    }
    if (status == kExitOk) {
        DWORD w = 0, h = 0;
        slidora::GetSurfaceInfo(first, &w, &h, nullptr);
        slidora::tag_EffectRunDesc desc{};
        // The first picture sets the size of the target.
        desc.rcTarget = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        // Copies no terminator; it comes from the zeroed desc, and the length check at the top
        // leaves room for it.
        std::char_traits<char16_t>::copy(desc.effect.szName, name.c_str(), name.size());
        desc.effect.type = kind;
        // Points at variables declared outside this block, which therefore outlive the instance.
        desc.effect.pParam = kind == LUMEFFECT::kPanCrop ? static_cast<void*>(&panCrop) : &value;
        // The mask wipe reads the player's mask block: an 8-bit grey picture of at least the frame's size.
        slidora::AlphaArtistMask maskBlock{};
        if (name == u"TSTAlphaArtist") {
            if (!maskFile.empty()) maskBlock.hMask = loadMask(maskFile);
            // Replaces the parameter chosen above, so a --mode given for this effect has no
            // influence. Without --mask the block goes in with a null mask.
            desc.effect.pParam = &maskBlock;
        }
        desc.crFill = static_cast<COLORREF>(fill);
        desc.dwTotal = static_cast<DWORD>(total);
        slidora::EffectInstance instance(desc);
        const SurfaceNames names{first, second, &output};
        // --every: 0, MS, 2 MS ... and the total.
        const unsigned long count = steps   ? steps
                                    : every ? static_cast<unsigned long>((total + every - 1) / every + 1)
                                            : 1;
        std::vector<IDirectDrawSurface*> frames;
        for (unsigned long i = 0; i < count && status == kExitOk; ++i) {
            // With --every the last step is cut to the total, so 1200 becomes 1000. With --steps
            // the times are spread evenly with both ends included: 5 steps over 1000 give 0, 250,
            // 500, 750 and 1000. A single step would divide by zero and takes the total instead.
            // The products are formed in 64 bits because the total may fill 32.
            const DWORD e = every   ? static_cast<DWORD>(std::min<uint64_t>(uint64_t{every} * i, total))
                            : steps ? (count == 1 ? static_cast<DWORD>(total)
                                                  : static_cast<DWORD>(uint64_t{total} * i / (count - 1)))
                                    : static_cast<DWORD>(elapsed);
            if (blitList) {
                std::fprintf(blitList, "step %lu elapsed %u total %lu\n", i, e, total);
                // Set for the length of one Apply call and removed right after it, so the blits
                // made for the sheet do not show up in the list.
                setBltRecorder([&](const BltRecord& r) {
                    std::fprintf(blitList,
                                 "%s (%d,%d,%d,%d) <- %s (%d,%d,%d,%d) flags 0x%x fill 0x%06x hr 0x%x\n",
                                 names.of(r.dst).c_str(), r.dstRect.left, r.dstRect.top, r.dstRect.right,
                                 r.dstRect.bottom, names.of(r.src).c_str(), r.srcRect.left, r.srcRect.top,
                                 r.srcRect.right, r.srcRect.bottom, r.flags, r.fillColor,
                                 static_cast<unsigned>(r.result));
                });
            }
            // The same instance and the same output variable serve all steps, so what an effect
            // keeps from one step is there for the next.
            const bool drawn = instance.Apply(first, second, &output, e);
            setBltRecorder(nullptr);
            if (!drawn || !output) {
                std::fprintf(stderr, "kvslides: %s drew nothing at %u of %lu%s\n", argv[0], e, total,
                             slidora::IsEffectBuilt(index) ? "" : " (not built yet)");
                status = kExitFailed;
                break;
            }
            char numbered[32];
            std::snprintf(numbered, sizeof numbered, "%04lu.png", i);
            const std::string out = many ? prefix + numbered : files.back();
            if (!savePng(output, out)) {
                std::fprintf(stderr, "kvslides: cannot write %s\n", out.c_str());
                status = kExitFailed;
            }
            // The output surface is handed to the effect again on the next step, so the sheet
            // needs a copy of its pixels now.
            if (!sheet.empty()) frames.push_back(copyOf(output));
        }
        if (status == kExitOk && !sheet.empty() && !saveSheet(frames, sheet)) {
            std::fprintf(stderr, "kvslides: cannot write %s\n", sheet.c_str());
            status = kExitFailed;
        }
        // Reached after a failed step too, so the copies made up to then are released as well.
        for (IDirectDrawSurface*& f : frames) slidora::ReleaseSurface(&f);
        if (maskBlock.hMask) GlobalFree(maskBlock.hMask);
    }
    if (blitList) std::fclose(blitList);
    // The surfaces go first, then the shared pointer to the device and last the device itself, so
    // that no helper is left with a released one.
    slidora::ReleaseSurface(&output);
    slidora::ReleaseSurface(&first);
    slidora::ReleaseSurface(&second);
    slidora::SetEffectDirectDraw(nullptr);
    dd->Release();
    return status;
}

}  // namespace kvslides
