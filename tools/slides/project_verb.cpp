// kvslides make, check and save: slide-show project files built from pictures through the timeline
// classes, printed with what their clips refer to, and loaded and written again.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/msxml/msxml.h"
#include "platform/win32/paths.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/model/timeline.h"
#include "tools/slides/verb_util.h"
#include "tools/slides/verbs.h"

using namespace SLIDESHOW;
using platform::base::toUtf16;
using platform::base::toUtf8;

namespace kvslides {

namespace {

// Turns a null string into an empty one, so getters and COM strings can be printed without a test
// at each call.
std::string utf8(const char16_t* s) {
    return toUtf8(s ? std::u16string_view(s) : std::u16string_view());
}

// Decimal by default; the version and the colour are hexadecimal, "0x" or not.
bool parseNumber(const char* text, long min, long max, long* value, int base = 10) {
    char* stop = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would make a
    // good number fail below.
    errno = 0;
    const long v = std::strtol(text, &stop, base);
    // The whole text has to be a number within min and max, both included. On failure *value keeps
    // what it had, which is how the defaults in MakeOptions survive.
    if (!*text || *stop || errno || v < min || v > max) return false;
    *value = v;
    return true;
}

// What parseMake collects and runMake reads. The initial values are the defaults for options not
// given, and an empty string means the feature is off.
struct MakeOptions {
    uint32_t version = SLWVERSION_V1;
    long duration = 5000;
    std::u16string transition;
    long transitionMode = -1;  // -1: the effect's first mode (0 when it has none)
    // Set only together with a transition. It serves both as the length of the effect and as the
    // time by which neighbouring clips overlap.
    long transitionMs = 0;
    std::u16string filter;
    long intensity = 0;
    bool panCrop = false;
    PanCropParams panCropBlock{};
    std::string audio;
    // When given, it is stored on the tracks as their root and the file names are kept as typed,
    // relative to it.
    std::string root;
    bool repeat = false, wind = false, keepEnd = false;
    long background = 0;
    std::vector<std::u16string> lines;
    std::u16string face;
    // Takes effect only when a face is given, since applyFont returns early without one.
    long fontHeight = 0;
    std::vector<std::string> files;
};

// A catalogue name of the kind, or false.
bool knownEffect(const std::u16string& name, LUMEFFECT::tag_EFFECTTYPE kind) {
    // A negative index means the name is unknown. The kind is compared as well, so that a filter's
    // name is not accepted for a transition.
    const int i = slidora::FindEffectIndex(name.c_str());
    return i >= 0 && slidora::EffectKindOf(i) == kind;
}

CSLWTLEffectClip* effectClip(const std::u16string& name, LUMEFFECT::tag_EFFECTTYPE kind, void* block,
                             DWORD start, DWORD end) {
    // The times are relative to the clip that carries the effect, not to the timeline. What block
    // points to depends on the kind: an int32_t mode for a transition, an int32_t intensity for a
    // filter, a PanCropParams for pan/crop.
    auto* e = new CSLWTLEffectClip;
    e->PutdwStartTime(start);
    e->PutdwEndTime(end);
    LUMEFFECT::tag_EffectDesc d{};
    // The descriptor starts zeroed and at most 47 characters are copied, so a longer name is cut
    // and still ends in a zero.
    std::memcpy(d.szName, name.c_str(), (std::min<size_t>(name.size(), 47)) * sizeof(char16_t));
    d.type = kind;
    d.pParam = block;
    e->SetEffectDesc(d);
    return e;
}

// Walks the arguments once, filling o and out. The first plain argument is the output and the
// others are pictures, in the order they will be shown. On a usage error o may be half filled, and
// runMake returns without using it.
int parseMake(int argc, char** argv, MakeOptions& o, std::string& out) {
    int i = 0;
    auto value = [&](const char* option) -> const char* {
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kvslides make: %s needs a value\n", option);
            return nullptr;
        }
        // Advancing i here consumes the value, so the loop goes on with the argument after it.
        return argv[++i];
    };
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = nullptr;
        long n = 0;
        if (a == "--repeat") {
            o.repeat = true;
        } else if (a == "--wind") {
            o.wind = true;
        } else if (a == "--keep-end") {
            o.keepEnd = true;
        } else if (a == "--version") {
            // Any 32-bit value is accepted; one that newTrack does not recognise gets the plain
            // track class.
            if (!(v = value("--version")) || !parseNumber(v, 0, 0xFFFFFFFFL, &n, 16)) return kExitUsage;
            o.version = static_cast<uint32_t>(n);
        } else if (a == "--duration") {
            if (!(v = value("--duration")) || !parseNumber(v, 1, 0x7FFFFFFF, &o.duration)) return kExitUsage;
        } else if (a == "--background") {
            if (!(v = value("--background")) || !parseNumber(v, 0, 0xFFFFFF, &o.background, 16))
                return kExitUsage;
        } else if (a == "--transition") {
            // NAME[:MODE]@MS
            if (!(v = value("--transition"))) return kExitUsage;
            const std::string t = v;
            // Split from the right: "X:2@1500" first gives 1500 ms after the last @, then mode 2
            // after the last colon of what remains, and leaves X as the name. Without a colon the
            // mode is not touched, so -1 still asks for the effect's first one.
            const size_t at = t.rfind('@');
            if (at == std::string::npos || !parseNumber(t.c_str() + at + 1, 1, 0x7FFFFFFF, &o.transitionMs))
                return kExitUsage;
            std::string name = t.substr(0, at);
            const size_t colon = name.rfind(':');
            if (colon != std::string::npos) {
                if (!parseNumber(name.c_str() + colon + 1, 0, 0x7FFFFFFF, &o.transitionMode))
                    return kExitUsage;
                name.resize(colon);
            }
            o.transition = toUtf16(name);
            // Refusing unknown names here is what lets runMake index the catalogue with the result
            // of FindEffectIndex without testing it again.
            if (!knownEffect(o.transition, LUMEFFECT::kTransition)) {
                std::fprintf(stderr, "kvslides make: %s is not a catalogue transition\n", name.c_str());
                return kExitUsage;
            }
        } else if (a == "--filter") {
            if (!(v = value("--filter"))) return kExitUsage;
            const std::string f = v;
            const size_t colon = f.rfind(':');
            // Unlike a transition's mode, the intensity is compulsory. It may be negative, as in
            // "X:-20".
            if (colon == std::string::npos ||
                !parseNumber(f.c_str() + colon + 1, -0x7FFFFFFF, 0x7FFFFFFF, &o.intensity))
                return kExitUsage;
            o.filter = toUtf16(f.substr(0, colon));
            if (!knownEffect(o.filter, LUMEFFECT::kFilter)) {
                std::fprintf(stderr, "kvslides make: %s is not a catalogue filter\n",
                             f.substr(0, colon).c_str());
                return kExitUsage;
            }
        } else if (a == "--pancrop") {
            if (!(v = value("--pancrop")) || !parsePanCrop(v, &o.panCropBlock)) return kExitUsage;
            o.panCrop = true;
        } else if (a == "--audio") {
            if (!(v = value("--audio"))) return kExitUsage;
            o.audio = v;
        } else if (a == "--root") {
            if (!(v = value("--root"))) return kExitUsage;
            o.root = v;
        } else if (a == "--line") {
            if (!(v = value("--line")) || !*v) return kExitUsage;
            // Each --line adds another line of text, whereas a repeated --font or --filter
            // replaces the earlier one.
            o.lines.push_back(toUtf16(v));
        } else if (a == "--font") {
            // FACE[:HEIGHT]
            if (!(v = value("--font"))) return kExitUsage;
            std::string f = v;
            const size_t colon = f.rfind(':');
            if (colon != std::string::npos) {
                // The height is optional and may be negative. In a LOGFONTW a negative height
                // measures the characters and a positive one the whole cell.
                if (!parseNumber(f.c_str() + colon + 1, -100000, 100000, &o.fontHeight)) return kExitUsage;
                f.resize(colon);
            }
            o.face = toUtf16(f);
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            // Only a double dash marks an option, so a name with a single leading dash is taken as
            // a file.
            std::fprintf(stderr, "kvslides make: unknown option %s\n", a.c_str());
            return kExitUsage;
        } else if (out.empty()) {
            out = a;
        } else {
            o.files.push_back(a);
        }
    }
    if (out.empty() || o.files.empty()) {
        std::fputs("kvslides make: OUT.xml and at least one picture are needed\n", stderr);
        return kExitUsage;
    }
    // Each clip starts duration minus transition after the one before, so that step has to stay
    // above zero: with both at 5000, all clips would start at 0. It is tested after the loop
    // because the two options may come in either order.
    if (o.transitionMs >= o.duration) {
        std::fputs("kvslides make: the transition must be shorter than a clip\n", stderr);
        return kExitUsage;
    }
    return kExitOk;
}

// The file name a clip stores: as given under a root folder, else the platform's form of the path.
std::u16string clipName(const MakeOptions& o, const std::string& file) {
    // Audio files go through here as well, so they follow the same root rule as the pictures.
    return o.root.empty() ? windowsPathOf(file) : toUtf16(file);
}

// The track classes of a version, as the project-file reader chooses them.
CSLWTLVideoTrack* newTrack(uint32_t version) {
    // The class chosen here steers the rest of runMake, which casts the track to decide on the
    // clip class and on whether there is a font to set.
    switch (version) {
        case SLWVERSION_V1_QUORIN:
        case SLWVERSION_V1_DESKTOP:
            return new CSLWTLVideoTrackOne4Quorin;
        case SLWVERSION_V1_LUMPV:
            return new CSLWTLVideoTrackOne4LumPV;
        default:
            return new CSLWTLVideoTrack;
    }
}

void applyFont(LOGFONTW& font, const MakeOptions& o) {
    // Without a face the font keeps all its values, the height included.
    if (o.face.empty()) return;
    // The old name is cleared first so that nothing of it remains behind a shorter one. At most 31
    // characters are copied because lfFaceName holds 32 with its terminator.
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    std::memcpy(font.lfFaceName, o.face.c_str(), std::min<size_t>(o.face.size(), 31) * sizeof(char16_t));
    font.lfHeight = static_cast<LONG>(o.fontHeight);
}

}  // namespace

// Builds the project in memory from the header down: one video track with a clip for each picture,
// then an optional audio track under all of them, and writes it in a single save at the end. A
// usage error therefore leaves no output file.
int runMake(int argc, char** argv) {
    MakeOptions o;
    std::string out;
    if (const int status = parseMake(argc, argv, o, out); status != kExitOk) return status;
    CSLWTimeLine t;
    t.PutVersion(static_cast<SLWVERSION>(o.version));
    CSLWTLHeader& h = t.GetHeader();
    h.PutbRepeated(o.repeat);
    h.PutbWinded(o.wind);
    h.PutbEndFrameKept(o.keepEnd);
    // A COLORREF has red in its lowest byte, so the hexadecimal value reads as blue, green, red:
    // ff0000 is blue.
    h.PutbkColor(static_cast<COLORREF>(o.background));
    // Goes together with the root path put on the tracks below: presence() adds a track's root to
    // a file name only while this flag is set.
    h.PutbClipRootPathEnabled(!o.root.empty());
    if (o.transitionMs > 0) h.PutdwDefTransitionDuration(static_cast<DWORD>(o.transitionMs));

    CSLWTLVideoTrack* track = newTrack(o.version);
    // The trailing backslash is needed because root and file name are joined with no separator
    // between them, as presence() does.
    if (!o.root.empty()) track->PutszRootPath((windowsPathOf(o.root) + u"\\").c_str());
    if (auto* edition = dynamic_cast<CSLWTLVideoTrackOne4Quorin*>(track)) applyFont(edition->GetLogFont(), o);
    const DWORD overlap = static_cast<DWORD>(o.transitionMs);
    const DWORD length = static_cast<DWORD>(o.duration);
    DWORD start = 0;
    int32_t mode = 0;
    if (!o.transition.empty()) {
        // A mode given on the command line wins, including 0. Otherwise the catalogue's first mode
        // is used, and 0 for an effect that lists none. The one value serves all transitions of
        // the run.
        const slidora::EffectCatalogEntry& e =
            slidora::EffectCatalog[slidora::FindEffectIndex(o.transition.c_str())];
        mode = o.transitionMode >= 0 ? static_cast<int32_t>(o.transitionMode)
               : e.dwModeCount       ? e.modes[0]
                                     : 0;
    }
    for (size_t i = 0; i < o.files.size(); ++i) {
        // The cast to the LumPV track comes before the one to Quorin, as in trackClass, so a track
        // that answers to both gets the LumPV clip class.
        CSLWTLVideoClip* clip =
            NewClip(dynamic_cast<CSLWTLVideoTrackOne4LumPV*>(track)    ? ClipClass::kLumPV
                    : dynamic_cast<CSLWTLVideoTrackOne4Quorin*>(track) ? ClipClass::kQuorin
                                                                       : ClipClass::kPlain);
        clip->PutszVideoFile(clipName(o, o.files[i]).c_str());
        // With a duration of 5000 and a transition of 1000, three clips run 0..5000, 4000..9000
        // and 8000..13000. The first two carry a transition at 4000..5000 of their own time; the
        // last has no next clip and gets none.
        clip->PutdwStartTime(start);
        clip->PutdwEndTime(start + length);
        // The transition to the next clip lies on this one, over the overlap at its end.
        if (!o.transition.empty() && i + 1 < o.files.size())
            clip->PutpTransition(
                effectClip(o.transition, LUMEFFECT::kTransition, &mode, length - overlap, length));
        if (!o.filter.empty()) {
            // The effect's block is read as an int32_t, so the long from the command line is
            // narrowed first. The parser has already kept it within that range.
            int32_t intensity = static_cast<int32_t>(o.intensity);
            clip->PutpFilter(effectClip(o.filter, LUMEFFECT::kFilter, &intensity, 0, length));
        }
        if (o.panCrop)
            clip->PutpPanCrop(effectClip(u"PCPanCrop", LUMEFFECT::kPanCrop, &o.panCropBlock, 0, length));
        // Only the edition clips have text lines and a font. For a plain clip the cast gives null
        // and --line and --font have no effect.
        if (auto* edition = dynamic_cast<CSLWTLVideoClipOne4Quorin*>(clip)) {
            for (const std::u16string& line : o.lines) edition->AddTextLine(line.c_str());
            applyFont(edition->GetLogFont(), o);
        }
        track->AddVideoClip(clip);
        // The next clip starts early by the overlap. After the last clip, start is therefore short
        // of the real end by that amount.
        start += length - (o.transition.empty() ? 0 : overlap);
    }
    t.AddVideoTrack(track);
    if (!o.audio.empty()) {
        auto* audio = new CSLWTLAudioTrack;
        if (!o.root.empty()) audio->PutszRootPath((windowsPathOf(o.root) + u"\\").c_str());
        auto* clip = new CSLWTLAudioClip;
        clip->PutszAudioFile(clipName(o, o.audio).c_str());
        // Adds back the overlap taken off after the last clip, so the sound ends with the last
        // picture: in the example of three clips, 12000 + 1000 = 13000.
        clip->PutdwEndTime(start + (o.transition.empty() ? 0 : overlap));
        clip->PutwVolume(100);
        audio->AddAudioClip(clip);
        t.AddAudioTrack(audio);
    }
    const std::u16string target = windowsPathOf(out);
    // An output path with no platform form is reported in the same way as a failed write.
    if (target.empty() || !t.SaveToXML(target.c_str())) {
        std::fprintf(stderr, "kvslides make: %s could not be written\n", out.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

namespace {

// Why a file does not load: the document's own reason, or the project's.
std::string loadFailure(const std::u16string& path) {
    // Called after a load has failed, to find out why. It parses the file a second time with a
    // document of its own; if that works, the XML is sound and the fault lies in the project's
    // elements, which is the reason set beforehand. That reason also stands when no document
    // object can be created.
    platform::com::CoInitialize(nullptr);
    std::string reason = "its elements do not form a project (a missing or malformed value)";
    // Done before the lookup by ProgID and the creation below, which both need the class to be
    // known.
    platform::msxml::registerDomDocumentClass();
    CLSID clsid{};
    platform::com::Ptr<platform::msxml::IXMLDOMDocument> doc;
    if (SUCCEEDED(platform::com::CLSIDFromProgID(u"msxml.domdocument", &clsid)) &&
        SUCCEEDED(platform::com::CoCreateInstance(clsid, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                                  platform::msxml::IID_IXMLDOMDocument, doc.putVoid()))) {
        platform::com::VARIANT source{};
        source.vt = platform::com::VT_BSTR;
        // The string belongs to this function, which frees it once the document is finished with
        // it.
        source.bstrVal = platform::com::SysAllocString(path.c_str());
        platform::com::VARIANT_BOOL ok = platform::com::VARIANT_FALSE;
        // Compared with S_OK and not tested with SUCCEEDED, because load reports a document it
        // could not parse with S_FALSE, which counts as a success code.
        if (doc->load(source, &ok) != S_OK) {
            platform::com::BSTR why = nullptr;
            doc->get_parseErrorReason(&why);
            reason = "not an XML document: " + utf8(why);
            // The reason was allocated for the caller. If none was given the pointer is still
            // null, which utf8 and SysFreeString both accept.
            platform::com::SysFreeString(why);
        }
        platform::com::SysFreeString(source.bstrVal);
    }
    // The document has to be released while COM is still initialised; left to its destructor, it
    // would go after CoUninitialize.
    doc.reset();
    platform::com::CoUninitialize();
    return reason;
}

// Fills the caller's timeline, and on failure prints the message with its reason, so runCheck and
// runSave only return their status.
bool loadProject(CSLWTimeLine& t, const std::string& file, const char* verb) {
    const std::u16string path = windowsPathOf(file);
    if (!path.empty() && t.LoadFromXML(path.c_str())) return true;
    // An empty path is reported directly, as there is no file for loadFailure to parse.
    std::fprintf(stderr, "kvslides %s: %s does not load: %s\n", verb, file.c_str(),
                 path.empty() ? "no such path" : loadFailure(path).c_str());
    return false;
}

// " (missing)" when the clip's file, under its track's root when the header says so, is not there.
std::string presence(CSLWTimeLine& t, const char16_t* root, const char16_t* file) {
    std::u16string path = file;
    // The root may be null or empty and is then left out, but file must not be null, since a
    // string is built from it. Root and name are joined as they stand, so the root has to bring
    // its own separator.
    if (t.GetHeader().GetbClipRootPathEnabled() && root && *root) path = std::u16string(root) + path;
    const std::string host = platform::win32::hostPathFromWindowsPath(std::u16string_view(path));
    struct stat st {};
    // Only a regular file counts as present. A folder of that name, or a path with no host form,
    // is shown as missing.
    return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? "" : " (missing)";
}

// Takes a plain number because the kind comes from a loaded project and may be none of the listed
// values.
const char* kindName(uint32_t kind) {
    switch (kind) {
        case LUMEFFECT::kFilter:
            return "filter";
        case LUMEFFECT::kTransition:
            return "transition";
        case LUMEFFECT::kTitle:
            return "title";
        case LUMEFFECT::kPanCrop:
            return "pan/crop";
        default:
            return "unknown kind";
    }
}

// Prints one line in pieces, with the newline coming from the last printf. An empty slot prints
// nothing, so callers can pass what the getters return untested.
void printEffect(const char* indent, const char* slot, CSLWTLEffectClip* e) {
    if (!e) return;
    const LUMEFFECT::tag_EffectDesc& d = e->GetEffectDesc();
    const auto kind = static_cast<uint32_t>(d.type);
    std::printf("%s%s \"%s\" %s %u..%u", indent, slot, utf8(d.szName).c_str(), kindName(kind),
                e->GetdwStartTime(), e->GetdwEndTime());
    const int index = slidora::FindEffectIndex(d.szName);
    // The kind decides how the untyped block is read, so each cast is guarded by its own kind and
    // by a null test. An effect without a block just has no values on its line.
    if (d.pParam && kind == LUMEFFECT::kTransition) std::printf(" mode %d", *static_cast<int32_t*>(d.pParam));
    if (d.pParam && kind == LUMEFFECT::kFilter)
        std::printf(" intensity %d", *static_cast<int32_t*>(d.pParam));
    if (d.pParam && kind == LUMEFFECT::kPanCrop) {
        const auto* p = static_cast<const PanCropParams*>(d.pParam);
        std::printf(" %d,%d,%d,%d -> %d,%d,%d,%d angles %d..%d", p->rtBegin.left, p->rtBegin.top,
                    p->rtBegin.right, p->rtBegin.bottom, p->rtEnd.left, p->rtEnd.top, p->rtEnd.right,
                    p->rtEnd.bottom, p->lBeginAngle, p->lEndAngle);
    }
    // A name missing from the catalogue is only marked here and does not make the check fail.
    std::printf(" %s\n", index >= 0 ? "(known)" : "(not in the catalogue)");
}

const char* trackClass(CSLWTLVideoTrack* track) {
    // LumPV is asked for first, so a track that is also a Quorin track is still named by the
    // narrower test.
    if (dynamic_cast<CSLWTLVideoTrackOne4LumPV*>(track)) return "photo-album edition";
    if (dynamic_cast<CSLWTLVideoTrackOne4Quorin*>(track)) return "customer edition";
    return "plain";
}

}  // namespace

// Prints the header, then each video track with its clips and effects, then the audio tracks. The
// exit status tells only whether the project loaded: missing files and unknown effects are marked
// in the text and still end in kExitOk.
int runCheck(int argc, char** argv) {
    if (argc != 1) return kExitUsage;
    CSLWTimeLine t;
    if (!loadProject(t, argv[0], "check")) return kExitFailed;
    CSLWTLHeader& h = t.GetHeader();
    std::printf("version 0x%08x\n", static_cast<unsigned>(t.GetVersion()));
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    std::printf("header: repeated %s, winded %s, end frame kept %s, background 0x%06x\n",
                yes(h.GetbRepeated()), yes(h.GetbWinded()), yes(h.GetbEndFrameKept()),
                static_cast<unsigned>(h.GetbkColor()));
    std::printf("        filters %s, transitions %s, titles %s, pan/crops %s, clip root paths %s\n",
                yes(h.GetbFilterEnabled()), yes(h.GetbTransitionEnabled()), yes(h.GetbTitleEnabled()),
                yes(h.GetbPanCropEnabled()), yes(h.GetbClipRootPathEnabled()));
    std::printf("        random transitions %s (start %s, end %s), default transition %u ms\n",
                yes(h.GetbRandomTransitionEnabled()), yes(h.GetbRandomHeaderTransitionEnabled()),
                yes(h.GetbRandomTailerTransitionEnabled()), h.GetdwDefTransitionDuration());
    for (DWORD i = 0; i < t.GetVideoTrackCount(); ++i) {
        CSLWTLVideoTrack* track = t.GetVideoTracks(static_cast<int>(i));
        std::printf("video track %u (%s): root \"%s\", %u clips\n", i, trackClass(track),
                    utf8(track->GetszRootPath()).c_str(), track->GetClipCount());
        for (DWORD c = 0; c < track->GetClipCount(); ++c) {
            CSLWTLVideoClip* clip = track->GetClips(static_cast<int>(c));
            // A blank frame is not looked up on disk. The string made by presence() is a temporary
            // that lives until the end of this whole statement, so its c_str() is still valid
            // while printf runs.
            std::printf("  clip %u: %u..%u ms \"%s\"%s\n", c, clip->GetdwStartTime(), clip->GetdwEndTime(),
                        utf8(clip->GetszVideoFile()).c_str(),
                        clip->GetbIsBlankFrame()
                            ? " (blank frame)"
                            : presence(t, track->GetszRootPath(), clip->GetszVideoFile()).c_str());
            printEffect("    ", "transition", clip->GetpTransition());
            printEffect("    ", "filter", clip->GetpFilter());
            printEffect("    ", "pan/crop", clip->GetpPanCrop());
            if (auto* edition = dynamic_cast<CSLWTLVideoClipOne4Quorin*>(clip))
                for (DWORD l = 0; l < edition->GetLineCount(); ++l)
                    std::printf("    line \"%s\"\n", utf8(edition->GetLines(static_cast<int>(l))).c_str());
        }
        // These effects hang on the track itself, apart from those of its clips. All three loops
        // use the same label, and the kind printed after the name tells them apart.
        for (DWORD e = 0; e < track->GetTransitionCount(); ++e)
            printEffect("  ", "track effect", track->GetTransitions(e));
        for (DWORD e = 0; e < track->GetFilterCount(); ++e)
            printEffect("  ", "track effect", track->GetFilters(e));
        for (DWORD e = 0; e < track->GetPanCropCount(); ++e)
            printEffect("  ", "track effect", track->GetPanCrops(e));
    }
    for (DWORD i = 0; i < t.GetAudioTrackCount(); ++i) {
        CSLWTLAudioTrack* track = t.GetAudioTracks(static_cast<int>(i));
        std::printf("audio track %u: root \"%s\", %u clips\n", i, utf8(track->GetszRootPath()).c_str(),
                    track->GetClipCount());
        for (DWORD c = 0; c < track->GetClipCount(); ++c) {
            CSLWTLAudioClip* clip = track->GetClips(static_cast<int>(c));
            // The same root rule as for pictures applies, here with the audio track's own root.
            std::printf("  clip %u: %u..%u ms \"%s\" volume %u%s\n", c, clip->GetdwStartTime(),
                        clip->GetdwEndTime(), utf8(clip->GetszAudioFile()).c_str(), clip->GetwVolume(),
                        presence(t, track->GetszRootPath(), clip->GetszAudioFile()).c_str());
        }
    }
    return kExitOk;
}

// Loads the first path and writes the timeline to the second with no change in between, so
// differences between the two files come from the reader and the writer.
int runSave(int argc, char** argv) {
    if (argc != 2) return kExitUsage;
    CSLWTimeLine t;
    if (!loadProject(t, argv[0], "save")) return kExitFailed;
    const std::u16string target = windowsPathOf(argv[1]);
    if (target.empty() || !t.SaveToXML(target.c_str())) {
        std::fprintf(stderr, "kvslides save: %s could not be written\n", argv[1]);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace kvslides
