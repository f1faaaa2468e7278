// Codec enumeration: the compressor lists, the compressor test, compressor quality, pin helpers and the
// MPEG video sequence header.
#include "medialib/codec_lists.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "medialib/graph_helpers.h"
#include "medialib/media_bytes.h"
#include "platform/base/utf16.h"
#include "platform/com/property_bag.h"
#include "platform/com/runtime.h"
#include "platform/com/variant.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/vfw.h"
#include "platform/win32/folders.h"
#include "platform/win32/paths.h"

namespace medialib {

namespace com = platform::com;
namespace dshow = platform::dshow;
using platform::base::equalsNoCase;

namespace {

// Lists the installed compressors and answers questions about filters, pins and MPEG files. Video
// names come from the Video for Windows drivers, each tried with TestVideoCompressor, and audio
// names from the device enumerator. Both lists stay in gVideo and gAudio; the count, name and
// position calls only read them, so a build call has to come first. The quality functions reach a
// compressor's output pin through FindPin, which sorts pins with GetPinMediaKind.
constexpr int kVideoScanLimit = 80;
// Names beyond this count are dropped, though the enumeration still runs to its end.
constexpr size_t kAudioRoom = 240;
// Counts the terminating zero, so cut leaves at most 79 units.
constexpr size_t kNameUnits = 80;
constexpr size_t kSequenceScanBytes = 0x50000;

// The flag is set only once a build has found a name. An empty result is therefore not remembered,
// and the next build call enumerates again.
struct NameList {
    std::vector<std::u16string> names;
    bool built = false;
};

NameList gVideo, gAudio;

constexpr const char16_t* kLeftOutVideo[] = {u"Intel IYUV Codec", u"Logitech Video (UYVY)",
                                             u"Logitech Video (YUY2)", u"Logitech Video (YVU9)"};
// These are compared exactly, case included, whereas the video names above are compared in any
// case.
constexpr const char16_t* kLeftOutAudio[] = {u"Windows Media Audio V1",
                                             u"Windows Media Audio V2",
                                             u"DSP Group TrueSpeech(TM)",
                                             u"Lernout & Hauspie CELP 4.8kbit/s",
                                             u"Lernout & Hauspie SBC 8kbit/s",
                                             u"Lernout & Hauspie SBC 12kbit/s",
                                             u"Lernout & Hauspie SBC 16kbit/s",
                                             u"IAC2",
                                             u"ACELP.net",
                                             u"MPEG Layer-3",
                                             u"WMAudio Encoder DMO",
                                             u"Microsoft G.723.1",
                                             u"Voxware MetaSound"};

std::u16string cut(std::u16string name) {
    if (name.size() > kNameUnits - 1) name.resize(kNameUnits - 1);
    return name;
}

// The result is one higher than the index nameAt takes, which leaves 0 free for "absent": the name
// at index 2 has position 3. Of equal names the first counts.
int position(const NameList& list, const WCHAR* name) {
    if (!name) return 0;
    for (size_t i = 0; i < list.names.size(); ++i)
        if (equalsNoCase(list.names[i], name)) return static_cast<int>(i) + 1;
    return 0;
}

// The pointer leads into the list's own string, so it is valid only until FreeCompressorLists.
const WCHAR* nameAt(const NameList& list, int index) {
    if (index < 0 || static_cast<size_t>(index) >= list.names.size()) return nullptr;
    return list.names[static_cast<size_t>(index)].c_str();
}

std::u16string friendlyName(com::IMoniker* m) {
    std::u16string out;
    com::IPropertyBag* bag = nullptr;
    if (FAILED(m->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
        !bag)
        return out;
    com::VARIANT v;
    com::VariantInit(&v);
    // The text is copied into our string before VariantClear frees the variant's own.
    if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr)) && v.bstrVal) out = v.bstrVal;
    com::VariantClear(&v);
    bag->Release();
    return cut(out);
}

// The query adds a reference, which the caller must release.
dshow::IAMVideoCompression* compressionOf(IPin* pin) {
    dshow::IAMVideoCompression* c = nullptr;
    if (!pin || FAILED(pin->QueryInterface(dshow::IID_IAMVideoCompression, reinterpret_cast<void**>(&c))))
        return nullptr;
    return c;
}

}  // namespace

int BuildVideoCompressorList() {
    if (gVideo.built) return 1;
    gVideo.names.clear();
    int mpg4 = -1, msvc = -1;
    // The limit is on driver indexes looked at, not on names accepted; the scan also ends at the
    // first index ICInfo refuses.
    for (DWORD index = 0; index < kVideoScanLimit; ++index) {
        dshow::ICINFO info{};
        if (!dshow::ICInfo(dshow::ICTYPE_VIDEO, index, &info)) break;
        dshow::HIC hic = dshow::ICOpen(info.fccType, info.fccHandler, dshow::ICMODE_COMPRESS);
        if (!hic) continue;
        // The name is the description the opened driver gives of itself; the enumeration record
        // serves only for the type and handler codes.
        dshow::ICINFO about{};
        dshow::ICGetInfo(hic, &about, sizeof about);
        const std::u16string name = cut(about.szDescription);
        bool leftOut = false;
        for (const char16_t* n : kLeftOutVideo) leftOut = leftOut || equalsNoCase(name, n);
        if (!name.empty() && !leftOut && TestVideoCompressor(info.fccHandler)) {
            // The position is noted before the name is added, so the current size is the index the
            // name is about to get.
            if (info.fccHandler == dshow::Fourcc('M', 'P', 'G', '4'))
                mpg4 = static_cast<int>(gVideo.names.size());
            if (info.fccHandler == dshow::Fourcc('M', 'S', 'V', 'C'))
                msvc = static_cast<int>(gVideo.names.size());
            gVideo.names.push_back(name);
        }
        // The pause between compressors is left out: nothing here waits on a driver.
        dshow::ICClose(hic);
    }
    // MPG4 goes to the front of the list, or MSVC when there is no MPG4. It changes places with
    // the first entry: A, B, MPG4 becomes MPG4, B, A. An index of 0 needs no move, and -1 means
    // neither was found.
    const int first = mpg4 >= 0 ? mpg4 : msvc;
    if (first > 0) std::swap(gVideo.names[0], gVideo.names[static_cast<size_t>(first)]);
    if (gVideo.names.empty()) return 0;
    gVideo.built = true;
    return 1;
}

int BuildAudioCompressorList() {
    if (gAudio.built) return 1;
    gAudio.names.clear();
    com::ICreateDevEnum* devices = nullptr;
    if (FAILED(com::CoCreateInstance(com::CLSID_SystemDeviceEnum, nullptr, com::CLSCTX_INPROC_SERVER,
                                     com::IID_ICreateDevEnum, reinterpret_cast<void**>(&devices))) ||
        !devices)
        return 0;
    com::IEnumMoniker* e = nullptr;
    // An empty category answers S_FALSE with a null enumerator, which SUCCEEDED would let through;
    // hence the comparison with S_OK.
    if (devices->CreateClassEnumerator(dshow::CLSID_AudioCompressorCategory, &e, 0) == S_OK && e) {
        com::IMoniker* m = nullptr;
        while (e->Next(1, &m, nullptr) == S_OK) {
            const std::u16string name = friendlyName(m);
            m->Release();
            bool leftOut = false;
            for (const char16_t* n : kLeftOutAudio) leftOut = leftOut || name == n;
            if (!leftOut && gAudio.names.size() < kAudioRoom) gAudio.names.push_back(name);
        }
        e->Release();
    }
    devices->Release();
    if (gAudio.names.empty()) return 0;
    gAudio.built = true;
    return 1;
}

int GetVideoCompressorCount() {
    return static_cast<int>(gVideo.names.size());
}
int GetAudioCompressorCount() {
    return static_cast<int>(gAudio.names.size());
}
const WCHAR* GetVideoCompressorName(int index) {
    return nameAt(gVideo, index);
}
const WCHAR* GetAudioCompressorName(int index) {
    return nameAt(gAudio, index);
}
int FindVideoCompressorName(const WCHAR* name) {
    return position(gVideo, name);
}
int FindAudioCompressorName(const WCHAR* name) {
    return position(gAudio, name);
}
// Fresh lists also reset the built flags. Name pointers handed out earlier are invalid from here
// on.
void FreeCompressorLists() {
    gVideo = NameList{};
    gAudio = NameList{};
}

// Wraps a plain video stream in a compressed one for the handler and asks it to accept the picture
// format. No picture is written, so the answer says that the format is taken, not that encoding
// works.
int TestVideoCompressor(DWORD handler) {
    // A file of our own in the private temporary folder: no other process's file is cleared or replaced.
    const std::string folder = platform::win32::privateTempFolder();
    if (folder.empty()) return 0;
    std::string path = folder + "/ctestXXXXXX";
    // mkstemp replaces the six X characters in place and creates the file. The descriptor is not
    // needed, as the AVI calls open the file by its path.
    const int fd = mkstemp(path.data());
    if (fd < 0) return 0;
    close(fd);
    const std::u16string file = platform::base::toUtf16(path);
    constexpr int kWidth = 320, kHeight = 240;
    platform::gdi::BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = kWidth;
    header.biHeight = kHeight;
    header.biPlanes = 1;
    header.biBitCount = 24;
    // A row is 960 bytes, already a multiple of four, so the picture needs no padding: 230,400
    // bytes.
    header.biSizeImage = kWidth * 3 * kHeight;
    dshow::AVISTREAMINFOW info{};
    info.fccType = dshow::Fourcc('v', 'i', 'd', 's');
    // Rate over scale is the frame rate: 1500000 / 100000 = 15 pictures a second.
    info.dwScale = 100000;
    info.dwRate = 1500000;
    info.dwSuggestedBufferSize = header.biSizeImage;
    info.rcFrame = {0, 0, kWidth, kHeight};
    dshow::AVICOMPRESSOPTIONS options{};
    options.fccType = info.fccType;
    options.fccHandler = handler;
    // The scale runs to 10000, so this is 75 percent.
    options.dwQuality = 7500;
    int answer = 0;
    dshow::PAVIFILE avi = nullptr;
    dshow::PAVISTREAM stream = nullptr, compressed = nullptr;
    // The chain stops at the first failure and leaves the later pointers null, which the release
    // loop skips.
    if (SUCCEEDED(dshow::AVIFileOpenW(&avi, file.c_str(), dshow::OF_CREATE | dshow::OF_WRITE, nullptr)) &&
        SUCCEEDED(dshow::AVIFileCreateStream(avi, &stream, &info)) &&
        SUCCEEDED(dshow::AVIMakeCompressedStream(&compressed, stream, &options, nullptr)))
        answer = SUCCEEDED(dshow::AVIStreamSetFormat(compressed, 0, &header, sizeof header)) ? 1 : 0;
    // Released from the outside in: the compressed stream wraps the plain one, which belongs to
    // the file.
    for (com::IUnknown* o : {static_cast<com::IUnknown*>(compressed), static_cast<com::IUnknown*>(stream),
                             static_cast<com::IUnknown*>(avi)})
        if (o)
            while (o->Release() > 0) {
            }
    std::remove(path.c_str());
    return answer;
}

int CompressorHasQuality(const WCHAR* name) {
    IBaseFilter* filter = nullptr;
    if (!FindCategoryFilter(u"Video Compressor", name, &filter, nullptr) || !filter) return 0;
    int answer = 0;
    IPin* out = nullptr;
    // Any kind of output pin will do here, because a compressor that is not connected yet may
    // offer no media type and would then count as -1.
    if (FindPin(filter, 1, -1, nullptr, &out) && out) {
        if (auto* c = compressionOf(out)) {
            LONG caps = 0;
            if (SUCCEEDED(c->GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &caps)))
                answer = (caps & dshow::CompressionCaps_CanQuality) ? 1 : 0;
            c->Release();
        }
        out->Release();
    }
    filter->Release();
    return answer;
}

int SetCompressorQuality(IFilterGraph* graph, int quality) {
    if (!graph || quality < 0 || quality > 100) return 0;
    IBaseFilter* filter = FindFilterByName(graph, u"Video Compressor");
    // A graph without that filter has nothing to set and counts as success. Only bad arguments
    // give 0.
    if (!filter) return 1;
    IPin* out = nullptr;
    if (FindPin(filter, 1, 1, nullptr, &out) && out) {
        if (auto* c = compressionOf(out)) {
            // put_Quality takes 0.0 to 1.0, so 75 becomes 0.75.
            c->put_Quality(quality * 0.01);
            c->Release();
        }
        out->Release();
    }
    filter->Release();
    return 1;
}

// Gathers two flags over all offered types and the connection's type, then turns them into one
// number. A null pin gives -1, like a pin with neither kind.
int GetPinMediaKind(IPin* pin) {
    if (!pin) return -1;
    bool video = false, audio = false;
    dshow::IEnumMediaTypes* e = nullptr;
    if (SUCCEEDED(pin->EnumMediaTypes(&e)) && e) {
        dshow::AM_MEDIA_TYPE* t = nullptr;
        while (e->Next(1, &t, nullptr) == S_OK) {
            video = video || t->majortype == dshow::MEDIATYPE_Video;
            audio = audio || t->majortype == dshow::MEDIATYPE_Audio;
            dshow::DeleteMediaType(t);
        }
        e->Release();
    }
    // A connected pin offers at least its connection's type.
    dshow::AM_MEDIA_TYPE mt{};
    // This record is a local, so only its contents are freed; DeleteMediaType above also frees the
    // record the enumerator allocated.
    if (SUCCEEDED(pin->ConnectionMediaType(&mt))) {
        video = video || mt.majortype == dshow::MEDIATYPE_Video;
        audio = audio || mt.majortype == dshow::MEDIATYPE_Audio;
        dshow::FreeMediaType(mt);
    }
    if (video) return audio ? 2 : 1;
    return audio ? 0 : -1;
}

int FindPin(IBaseFilter* filter, int direction, int kind, const WCHAR* name, IPin** pin) {
    if (!filter || !pin) return 0;
    *pin = nullptr;
    // With a name given, direction and kind are not looked at.
    if (name) return SUCCEEDED(filter->FindPin(name, pin)) && *pin ? 1 : 0;
    dshow::IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return 0;
    IPin* p = nullptr;
    while (!*pin && pins->Next(1, &p, nullptr) == S_OK) {
        dshow::PIN_DIRECTION d;
        p->QueryDirection(&d);
        const int k = GetPinMediaKind(p);
        // The chosen pin keeps the reference Next gave it, and the caller must release it. Pins
        // passed over are released at once. A pin of kind 2 carries both, so it satisfies a search
        // for 0 or 1.
        if (static_cast<int>(d) == direction && (kind == -1 || k == kind || k == 2))
            *pin = p;
        else
            p->Release();
    }
    pins->Release();
    return *pin ? 1 : 0;
}

// On success the caller owns a reference to the peer; an unconnected pin gives 0 and a null peer.
int GetConnectedPin(IPin* pin, IPin** peer) {
    if (!pin || !peer) return 0;
    *peer = nullptr;
    return SUCCEEDED(pin->ConnectedTo(peer)) && *peer ? 1 : 0;
}

// The buffer needs room for 260 units, as longer names are cut at 259. On failure it is left
// unchanged.
void GetMonikerDisplayName(com::IMoniker* moniker, WCHAR* name) {
    if (!moniker || !name) return;
    com::LPOLESTR text = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &text)) || !text) return;
    size_t n = 0;
    for (; text[n] && n < 259; ++n) name[n] = text[n];
    name[n] = 0;
    com::CoTaskMemFree(text);
}

int ReadMpegSequenceHeader(const WCHAR* path, MpegVideoInfo* info) {
    if (!path || !*path || !info) return 0;
    // Cleared before the file is opened, so a file that cannot be read leaves a size of 0 x 0.
    info->wWidth = 0;
    info->wHeight = 0;
    MediaBytes file;
    if (!file.open(path)) return 0;
    std::vector<uint8_t> head(kSequenceScanBytes);
    // Shrunk to what was read, so the parser does not take zero filling for file content.
    head.resize(file.read(0, head.data(), head.size()));
    return ParseMpegSequenceHeader(head.data(), head.size(), info);
}

}  // namespace medialib
