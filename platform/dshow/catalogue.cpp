// The installed-filter catalogue: system filters by name and class id, device categories.
#include "platform/dshow/catalogue.h"

#include <cstring>
#include <mutex>

#include "platform/audio/pcm_output.h"
#include "platform/com/device_enum.h"
#include "platform/com/property_bag.h"
#include "platform/com/runtime.h"
#include "platform/com/server.h"
#include "platform/com/variant.h"
#include "platform/dshow/audio_capture.h"
#include "platform/dshow/camera_capture.h"
#include "platform/dshow/compressor_table.h"
#include "platform/dshow/dv_filters.h"
#include "platform/dshow/maker_filters.h"
#include "platform/dshow/media_filters.h"
#include "platform/dshow/media_streams.h"
#include "platform/dshow/multimedia_stream.h"
#include "platform/ksproxy/proxy_filter.h"

namespace platform::dshow {

namespace {

// One row of the table: the part that catalogueEntries copies out to callers, and beside it the
// creation function, which stays in here.
struct Entry {
    CatalogueEntry e;
    FilterCreator create;
    bool installedByDefault;
};

// Builds a fresh table on each call, so resetCatalogue can return to it whatever was switched
// since. Rows are told apart by class id and not by name: three of them are called "Mpeg Writer".
// Many rows share a creation function, which is why that function is passed the class id.
std::vector<Entry> defaults() {
    // `inst` defaults to true, so a row has to say false to start out uninstalled.
    auto E = [](const char16_t* name, const CLSID& c, FilterRole role, FilterCreator f, bool inst = true) {
        return Entry{{name, c, role, inst}, f, inst};
    };
    using R = FilterRole;
    return {
        E(u"File Source (Async)", CLSID_AsyncReader, R::Source, CreateFileSource),
        E(u"WM ASF Reader", CLSID_WMAsfReader, R::Source, CreateSplitter),
        E(u"Windows Media Source Filter", CLSID_WMSourceFilter, R::Source, CreateSplitter),
        E(u"AVI Splitter", CLSID_AviSplitter, R::Splitter, CreateSplitter),
        E(u"MPEG-I Stream Splitter", CLSID_MPEG1Splitter, R::Splitter, CreateSplitter),
        E(u"WAVE Parser", CLSID_WAVEParser, R::Splitter, CreateSplitter),
        E(u"DV Splitter", CLSID_DVSplitter, R::Splitter, CreateSplitter),
        E(u"QuickTime Movie Parser", CLSID_QTMovieParser, R::Splitter, CreateSplitter),
        E(u"MJPEG Decompressor", CLSID_MjpegDec, R::VideoDecoder, CreateDecoderFilter),
        E(u"AVI Decompressor", CLSID_AVIDec, R::VideoDecoder, CreateDecoderFilter),
        E(u"DV Video Decoder", CLSID_DVVideoCodec, R::VideoDecoder, CreateDecoderFilter),
        E(u"MPEG Video Decoder", CLSID_CMpegVideoCodec, R::VideoDecoder, CreateDecoderFilter),
        E(u"WMVideo Decoder DMO", CLSID_WMVideoDecoder, R::VideoDecoder, CreateDecoderFilter),
        E(u"MPEG Audio Decoder", CLSID_CMpegAudioCodec, R::AudioDecoder, CreateDecoderFilter),
        E(u"MPEG Layer-3 Decoder", CLSID_Mp3Decoder, R::AudioDecoder, CreateDecoderFilter),
        E(u"WMAudio Decoder DMO", CLSID_WMAudioDecoder, R::AudioDecoder, CreateDecoderFilter),
        E(u"ACM Wrapper", CLSID_ACMWrapper, R::AudioDecoder, CreateDecoderFilter),
        E(u"FFmpeg Video Decompressor", CLSID_FfmpegVideoDecoder, R::VideoDecoder, CreateDecoderFilter),
        E(u"FFmpeg Audio Decoder", CLSID_FfmpegAudioDecoder, R::AudioDecoder, CreateDecoderFilter),
        E(u"Video Renderer", CLSID_VideoRenderer, R::VideoRenderer, CreateVideoRenderer),
        E(u"Default DirectSound Device", CLSID_DSoundRender, R::AudioRenderer, CreateAudioRenderer),
        E(u"MJPEG Compressor", CLSID_MJPGEnc, R::Compressor, CreateMjpegCompressor),
        E(u"AVI Mux", CLSID_AviDest, R::Multiplexer, CreateAviMux),
        E(u"File writer", CLSID_FileWriter, R::Writer, CreateFileWriter),
        // The maker's MP4 splitter: installed with the camera software; a machine without it is a test case.
        E(u"MP4 Splitter", CLSID_MP4Splitter, R::Other, CreateSplitter),
        // The maker's save filters, installed with the camera software.
        E(u"Lumora MPEG4 Encoder", CLSID_LumoraMpeg4Encoder, R::Compressor, CreateTableCompressor),
        E(u"Lumora MPEG-4 Codec", CLSID_LumoraMpeg4Codec, R::Compressor, CreateTableCompressor),
        E(u"Lumora MP3 Encoder", CLSID_LumoraMp3Encoder, R::Compressor, CreateTableCompressor),
        E(u"Lumora MPEG2Audio Encoder", CLSID_LumoraMpaEncoder, R::Compressor, CreateTableCompressor),
        E(u"Lumora AVI Writer", CLSID_LumoraAviWriter, R::Writer, CreateAviMux),
        E(u"Lumora H.264 Encoder", CLSID_LumoraH264Encoder, R::Compressor, CreateTableCompressor),
        E(u"Lumora AAC Encoder", CLSID_LumoraAacEncoder, R::Compressor, CreateTableCompressor),
        E(u"Lumora MPEG-4 Muxer", CLSID_LumoraMpeg4Muxer, R::Multiplexer, CreateEncodingWriter),
        E(u"Mpeg Writer", CLSID_MpegWriterClassic, R::Writer, CreateEncodingWriter),
        E(u"Mpeg Writer", CLSID_MpegWriterExtended, R::Writer, CreateEncodingWriter),
        E(u"Mpeg Writer", CLSID_MpegWriterMux, R::Writer, CreateEncodingWriter),
        E(u"Color Space Converter", CLSID_Colour, R::Other, CreateEncodingWriter),
        E(u"DV Video Encoder", CLSID_DVVideoEnc, R::Compressor, CreateDvVideoEncoder),
        E(u"DV Muxer", CLSID_DVMux, R::Multiplexer, CreateDvMuxer),
        // A third party's encoder: only tests install it.
        E(u"DivX Encoder", CLSID_DivxEncoder, R::Compressor, CreateTableCompressor, false),
    };
}

// The state shared by the functions below. `lock` guards both vectors and is not recursive, so
// code that holds it must not call another function here that takes it.
struct Catalogue {
    std::mutex lock;
    std::vector<Entry> entries = defaults();
    // Devices put in by addCategoryDevice, each with the category it is listed under, in the order
    // of the calls.
    std::vector<std::pair<CLSID, CategoryDevice>> added;
};

Catalogue& catalogue() {
    // Built on first use, so code that runs during static initialisation can call in here without
    // depending on the order in which source files are initialised.
    static Catalogue c;
    return c;
}

// The caller must hold the lock, and may use the pointer only while holding it: resetCatalogue
// replaces the vector and with it the rows.
const Entry* find(Catalogue& c, const CLSID& clsid) {
    for (const Entry& e : c.entries)
        if (e.e.clsid == clsid) return &e;
    return nullptr;
}

// The gate for creating catalogue filters, used by the registered class functions, the category
// monikers and CreateCatalogueFilter alike. The flags are read at the moment of creation, so
// switching a filter off takes effect without any change to the registrations.
HRESULT createChecked(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    FilterCreator create = nullptr;
    {
        Catalogue& c = catalogue();
        std::lock_guard hold(c.lock);
        const Entry* e = find(c, clsid);
        // Having no row does not yet mean an unknown class: compressors may be known by their own
        // table alone, and those have no installed flag to check here.
        if (!e) {
            // A compressor of the installed-compressor table.
            if (videoCompressorByClassId(clsid) || audioCompressorByClassId(clsid))
                create = CreateTableCompressor;
            else
                return com::REGDB_E_CLASSNOTREG;
        } else if (!e->e.installed) {
            // A filter that is switched off fails just as a class that was never registered would.
            // This comes before the sound check, so an uninstalled audio renderer gives this error
            // even when there is no sound device.
            return com::REGDB_E_CLASSNOTREG;
        }
        if (e && e->e.role == FilterRole::AudioRenderer && !audio::devicePresent())
            return VFW_E_NO_AUDIO_HARDWARE;
        // The function pointer is copied out because `e` may not be used once the lock is gone.
        // With no row, `create` was already set above.
        if (e) create = e->create;
    }
    // Runs after the lock is released. A creation function that asked the catalogue something,
    // through filterName say, would otherwise lock the same mutex twice and hang.
    return create(clsid, outer, iid, object);
}

// One creation function per class id, as COM's built-in table wants them.
template <const CLSID& C>
HRESULT createBuiltin(IUnknown* outer, REFIID iid, void** object) {
    // The class id is a template argument because the registered function type has no parameter
    // for it; each id gets a function of its own.
    return createChecked(C, outer, iid, object);
}
// For classes that are not in the table, such as the filter graph and the clock. It goes straight
// to the creation function, as createChecked would find no row for them and refuse.
template <const CLSID& C, FilterCreator F>
HRESULT createPlain(IUnknown* outer, REFIID iid, void** object) {
    return F(C, outer, iid, object);
}

// A device of a category as COM enumerates it: BindToStorage describes it, BindToObject creates
// its filter. It holds its own copy of the device, so it outlives changes to the catalogue, but
// binding checks again: a filter switched off after it was listed no longer binds.
class CategoryMoniker final : public CUnknown, public com::IMoniker {
  public:
    explicit CategoryMoniker(CategoryDevice device)
        : CUnknown("CategoryMoniker", nullptr), device_(std::move(device)) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == com::IID_IMoniker) return com::GetInterface(static_cast<com::IMoniker*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT BindToObject(com::IBindCtx*, com::IMoniker*, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // A device without a class id can be listed and described, but there is nothing to create
        // from it.
        if (device_.clsid == GUID_NULL) return E_NOINTERFACE;
        // The class id does not say which sound input is meant, so a device with a source string
        // is created from that string, in the form "alsa:" and the device's name. It also bypasses
        // createChecked, whose table has no row for the capture source.
        if (!device_.source.empty()) {
            IBaseFilter* f = nullptr;
            HRESULT hr = CreateAudioCaptureFilter(device_.source, &f);
            if (FAILED(hr)) return hr;
            hr = f->QueryInterface(iid, object);
            // Drops the reference from creation. After a successful query the caller holds its
            // own; after a failed one nothing here keeps the filter.
            f->Release();
            return hr;
        }
        return createChecked(device_.clsid, nullptr, iid, object);
    }
    HRESULT BindToStorage(com::IBindCtx*, com::IMoniker*, REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid != com::IID_IPropertyBag) return E_NOINTERFACE;
        com::IPropertyBag* bag = nullptr;
        HRESULT hr = com::CreateMemoryPropertyBag(&bag);
        if (FAILED(hr)) return hr;
        com::VARIANT v;
        com::VariantInit(&v);
        v.vt = com::VT_BSTR;
        v.bstrVal = com::SysAllocString(device_.friendlyName.c_str());
        hr = v.bstrVal ? bag->Write(u"FriendlyName", &v) : E_OUTOFMEMORY;
        // The CLSID property is left out for a device without a class id, so a reader of the bag
        // must expect it to be missing.
        if (SUCCEEDED(hr) && device_.clsid != GUID_NULL) {
            // A GUID in braces takes 38 characters (32 digits, 4 hyphens, 2 braces), 39 with the
            // terminator, so 40 is enough.
            char16_t text[40];
            com::StringFromGUID2(device_.clsid, text, 40);
            // Frees the name string before the variant is used again; setting bstrVal directly
            // would leak it. Clearing also empties the type, so vt is set anew.
            com::VariantClear(&v);
            v.vt = com::VT_BSTR;
            v.bstrVal = com::SysAllocString(text);
            hr = v.bstrVal ? bag->Write(u"CLSID", &v) : E_OUTOFMEMORY;
        }
        // Reached on success and failure alike, so the last string is freed before either way out.
        com::VariantClear(&v);
        if (FAILED(hr)) {
            bag->Release();
            return hr;
        }
        *object = bag;
        return S_OK;
    }
    HRESULT GetDisplayName(com::IBindCtx*, com::IMoniker*, LPOLESTR* name) override {
        // The name is built from the friendly name alone, as in "@device:sw:Default DirectSound
        // Device". Two devices with the same friendly name therefore can't be told apart by it.
        if (!name) return E_POINTER;
        *name = TaskString(u"@device:sw:" + device_.friendlyName);
        return *name ? S_OK : E_OUTOFMEMORY;
    }

  private:
    CategoryDevice device_;
};

template <const CLSID& Category>
HRESULT provideCategory(std::vector<com::IMoniker*>* monikers) {
    // The list is made anew on each call, so an enumeration shows the devices and installed flags
    // as they are at that time.
    for (const CategoryDevice& d : categoryDevices(Category)) {
        auto* m = new (std::nothrow) CategoryMoniker(d);
        if (!m) return E_OUTOFMEMORY;
        com::IMoniker* moniker = nullptr;
        // The reference this query returns is the one that goes into the vector; none is released
        // here, so it is up to the receiver to do so.
        m->NonDelegatingQueryInterface(com::IID_IMoniker, reinterpret_cast<void**>(&moniker));
        monikers->push_back(moniker);
    }
    return S_OK;
}

// Registers the classes when this source file's statics are initialised, with no call needed from
// elsewhere. The comma expression is there because the function returns void and an initialiser
// needs a value.
const bool kInstalled = (InstallMediaClasses(), true);

}  // namespace

// Ties the class ids to their creation functions. Registration ignores the installed flag, which
// createChecked looks at later. A new row in defaults() needs its line here too; without one
// CreateCatalogueFilter could make the filter, but this function would not have registered it with
// COM.
void InstallMediaClasses() {
    using com::registerBuiltinClass;
    // Video devices bound from their monikers are graph filters.
    ksproxy::SetFilterPartCreator(CreateCaptureFilterPart);
    registerBuiltinClass(CLSID_AsyncReader, createBuiltin<CLSID_AsyncReader>);
    registerBuiltinClass(CLSID_WMAsfReader, createBuiltin<CLSID_WMAsfReader>);
    registerBuiltinClass(CLSID_WMSourceFilter, createBuiltin<CLSID_WMSourceFilter>);
    registerBuiltinClass(CLSID_AviSplitter, createBuiltin<CLSID_AviSplitter>);
    registerBuiltinClass(CLSID_MPEG1Splitter, createBuiltin<CLSID_MPEG1Splitter>);
    registerBuiltinClass(CLSID_WAVEParser, createBuiltin<CLSID_WAVEParser>);
    registerBuiltinClass(CLSID_DVSplitter, createBuiltin<CLSID_DVSplitter>);
    registerBuiltinClass(CLSID_QTMovieParser, createBuiltin<CLSID_QTMovieParser>);
    registerBuiltinClass(CLSID_MjpegDec, createBuiltin<CLSID_MjpegDec>);
    registerBuiltinClass(CLSID_AVIDec, createBuiltin<CLSID_AVIDec>);
    registerBuiltinClass(CLSID_DVVideoCodec, createBuiltin<CLSID_DVVideoCodec>);
    registerBuiltinClass(CLSID_CMpegVideoCodec, createBuiltin<CLSID_CMpegVideoCodec>);
    registerBuiltinClass(CLSID_WMVideoDecoder, createBuiltin<CLSID_WMVideoDecoder>);
    registerBuiltinClass(CLSID_CMpegAudioCodec, createBuiltin<CLSID_CMpegAudioCodec>);
    registerBuiltinClass(CLSID_Mp3Decoder, createBuiltin<CLSID_Mp3Decoder>);
    registerBuiltinClass(CLSID_WMAudioDecoder, createBuiltin<CLSID_WMAudioDecoder>);
    registerBuiltinClass(CLSID_ACMWrapper, createBuiltin<CLSID_ACMWrapper>);
    registerBuiltinClass(CLSID_FfmpegVideoDecoder, createBuiltin<CLSID_FfmpegVideoDecoder>);
    registerBuiltinClass(CLSID_FfmpegAudioDecoder, createBuiltin<CLSID_FfmpegAudioDecoder>);
    registerBuiltinClass(CLSID_VideoRenderer, createBuiltin<CLSID_VideoRenderer>);
    registerBuiltinClass(CLSID_DSoundRender, createBuiltin<CLSID_DSoundRender>);
    registerBuiltinClass(CLSID_MJPGEnc, createBuiltin<CLSID_MJPGEnc>);
    registerBuiltinClass(CLSID_AviDest, createBuiltin<CLSID_AviDest>);
    registerBuiltinClass(CLSID_FileWriter, createBuiltin<CLSID_FileWriter>);
    // From here to the audio data class the entries use createPlain: they have no row in the
    // table, so setFilterInstalled can't switch them off.
    registerBuiltinClass(CLSID_FilterGraph, createPlain<CLSID_FilterGraph, CreateFilterGraph>);
    registerBuiltinClass(CLSID_SystemClock, createPlain<CLSID_SystemClock, CreateSystemClock>);
    // Both builder versions lead to the same creation function, whose object answers for either
    // interface.
    registerBuiltinClass(CLSID_CaptureGraphBuilder,
                         createPlain<CLSID_CaptureGraphBuilder, CreateCaptureGraphBuilder>);
    registerBuiltinClass(CLSID_CaptureGraphBuilder2,
                         createPlain<CLSID_CaptureGraphBuilder2, CreateCaptureGraphBuilder>);
    registerBuiltinClass(CLSID_AMMultiMediaStream,
                         createPlain<CLSID_AMMultiMediaStream, CreateMultiMediaStream>);
    registerBuiltinClass(CLSID_AMAudioData, createPlain<CLSID_AMAudioData, CreateAudioData>);
    registerBuiltinClass(CLSID_MP4Splitter, createBuiltin<CLSID_MP4Splitter>);
    registerBuiltinClass(CLSID_LumoraMpeg4Encoder, createBuiltin<CLSID_LumoraMpeg4Encoder>);
    registerBuiltinClass(CLSID_LumoraMpeg4Codec, createBuiltin<CLSID_LumoraMpeg4Codec>);
    registerBuiltinClass(CLSID_LumoraMp3Encoder, createBuiltin<CLSID_LumoraMp3Encoder>);
    registerBuiltinClass(CLSID_LumoraMpaEncoder, createBuiltin<CLSID_LumoraMpaEncoder>);
    registerBuiltinClass(CLSID_LumoraAviWriter, createBuiltin<CLSID_LumoraAviWriter>);
    registerBuiltinClass(CLSID_LumoraH264Encoder, createBuiltin<CLSID_LumoraH264Encoder>);
    registerBuiltinClass(CLSID_LumoraAacEncoder, createBuiltin<CLSID_LumoraAacEncoder>);
    registerBuiltinClass(CLSID_LumoraMpeg4Muxer, createBuiltin<CLSID_LumoraMpeg4Muxer>);
    registerBuiltinClass(CLSID_MpegWriterClassic, createBuiltin<CLSID_MpegWriterClassic>);
    registerBuiltinClass(CLSID_MpegWriterExtended, createBuiltin<CLSID_MpegWriterExtended>);
    registerBuiltinClass(CLSID_MpegWriterMux, createBuiltin<CLSID_MpegWriterMux>);
    registerBuiltinClass(CLSID_Colour, createBuiltin<CLSID_Colour>);
    // Registered although its row starts out uninstalled: creating it fails until
    // setFilterInstalled turns the row on, and then works with no further registration.
    registerBuiltinClass(CLSID_DivxEncoder, createBuiltin<CLSID_DivxEncoder>);
    registerBuiltinClass(CLSID_DVVideoEnc, createBuiltin<CLSID_DVVideoEnc>);
    registerBuiltinClass(CLSID_DVMux, createBuiltin<CLSID_DVMux>);
    // The categories are given a function and not a finished list, since their contents depend on
    // flags, sound hardware and added devices that can change later.
    com::registerDeviceCategory(CLSID_VideoCompressorCategory,
                                provideCategory<CLSID_VideoCompressorCategory>);
    com::registerDeviceCategory(CLSID_AudioCompressorCategory,
                                provideCategory<CLSID_AudioCompressorCategory>);
    com::registerDeviceCategory(CLSID_AudioRendererCategory, provideCategory<CLSID_AudioRendererCategory>);
    com::registerDeviceCategory(CLSID_AudioInputDeviceCategory,
                                provideCategory<CLSID_AudioInputDeviceCategory>);
}

std::vector<CatalogueEntry> catalogueEntries() {
    Catalogue& c = catalogue();
    std::lock_guard hold(c.lock);
    std::vector<CatalogueEntry> out;
    // Copies the rows while the lock is held, so the caller can read the result without it; later
    // changes do not show in that copy.
    for (const Entry& e : c.entries) out.push_back(e.e);
    return out;
}

bool setFilterInstalled(const CLSID& clsid, bool installed) {
    Catalogue& c = catalogue();
    std::lock_guard hold(c.lock);
    for (Entry& e : c.entries)
        if (e.e.clsid == clsid) {
            // Affects creations and listings from now on; filters that already exist are not
            // touched. The setting lasts until it is changed again or resetCatalogue runs.
            e.e.installed = installed;
            return true;
        }
    // False means that there is no row to switch, which is also the answer for a compressor known
    // only to the compressor table.
    return false;
}

bool isFilterInstalled(const CLSID& clsid) {
    Catalogue& c = catalogue();
    std::lock_guard hold(c.lock);
    const Entry* e = find(c, clsid);
    // An unknown class id and a filter that is switched off both give false; setFilterInstalled's
    // result tells the two apart.
    return e && e->e.installed;
}

std::u16string filterName(const CLSID& clsid) {
    Catalogue& c = catalogue();
    std::lock_guard hold(c.lock);
    const Entry* e = find(c, clsid);
    // The name is given whether or not the filter is installed. An empty string means no row, and
    // SetOutputFileName then adds its filter unnamed.
    return e ? e->e.name : std::u16string();
}

// The sound layer decides whether there is a sound device.
void setAudioHardwarePresent(bool present) {
    audio::setDevicePresent(present);
}

bool audioHardwarePresent() {
    return audio::devicePresent();
}

void resetCatalogue() {
    Catalogue& c = catalogue();
    std::lock_guard hold(c.lock);
    // Replacing the whole vector undoes all switched flags at once, and ends the life of any
    // pointer that find returned earlier.
    c.entries = defaults();
    c.added.clear();
    // The sound device is set to present whatever it was before, so a caller that wants it absent
    // must say so again after the reset.
    audio::setDevicePresent(true);
    // The compressors and the maker's filters keep their state outside the catalogue and reset it
    // themselves. They are called with the lock held, so they must not call back into the
    // functions here that take it.
    resetCompressors();
    resetMakerFilters();
}

void addCategoryDevice(const CLSID& category, const CategoryDevice& device) {
    Catalogue& c = catalogue();
    std::lock_guard hold(c.lock);
    // Nothing is checked or merged: adding the same device twice lists it twice. Whether it can be
    // created shows when its moniker is bound.
    c.added.emplace_back(category, device);
}

// Puts a category together in a fixed order: sound inputs found through ALSA, then the built-in
// entries, then the added devices in the order they were added.
std::vector<CategoryDevice> categoryDevices(const CLSID& category) {
    std::vector<CategoryDevice> out;
    // The sound inputs are read before the lock is taken, so a slow look at the hardware does not
    // hold up other users of the catalogue. A device named "hw:0" gets the source "alsa:hw:0",
    // which its moniker later passes to CreateAudioCaptureFilter.
    if (category == CLSID_AudioInputDeviceCategory && alsaCaptureListed())
        for (const AlsaCaptureDevice& d : AlsaCaptureDevices())
            out.push_back({d.description, CLSID_AudioCaptureSource, "alsa:" + d.name});
    Catalogue& c = catalogue();
    std::lock_guard hold(c.lock);
    // Does the work of isFilterInstalled without its lock, which is already held here; calling
    // that function would lock the mutex twice.
    auto installed = [&](const CLSID& clsid) {
        const Entry* e = find(c, clsid);
        return e && e->e.installed;
    };
    // The MJPEG compressor has a row in the catalogue as well, so its installed flag can take it
    // off the list; for the others the compressor table's own list decides.
    if (category == CLSID_VideoCompressorCategory)
        for (const VideoCompressorInfo& v : installedVideoCompressors())
            if (v.clsid != CLSID_MJPGEnc || installed(CLSID_MJPGEnc)) out.push_back({v.name, v.clsid});
    if (category == CLSID_AudioCompressorCategory)
        for (const AudioCompressorInfo& a : installedAudioCompressors()) out.push_back({a.name, a.clsid});
    // The renderer is listed under the same two conditions that createChecked sets, a sound device
    // and the installed flag, so it is not offered when creating it would be refused.
    if (category == CLSID_AudioRendererCategory && audio::devicePresent() && installed(CLSID_DSoundRender))
        out.push_back({u"Default DirectSound Device", CLSID_DSoundRender});
    // Added devices are listed as they were given, without a look at installed flags.
    for (const auto& [cat, d] : c.added)
        if (cat == category) out.push_back(d);
    return out;
}

HRESULT CreateCatalogueFilter(const CLSID& clsid, IBaseFilter** filter) {
    // Creates the filter directly, without going through the COM registrations, yet under the same
    // checks. A null `filter` gives E_POINTER, and on those checks' errors it is set to null.
    return createChecked(clsid, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

// The common last step of creation functions: turns a new object into the interface asked for. A
// null object means that its allocation failed, so callers can pass the result of a nothrow new
// unchecked.
HRESULT HandOut(CUnknown* object, REFIID iid, void** out) {
    if (!object) return E_OUTOFMEMORY;
    // Holds the object during the query. When the query succeeds, the caller's reference outlasts
    // the release below; when it fails, that release gives up the hold, so the caller has nothing
    // to clean up.
    object->NonDelegatingAddRef();
    HRESULT hr = object->NonDelegatingQueryInterface(iid, out);
    object->NonDelegatingRelease();
    return hr;
}

}  // namespace platform::dshow
