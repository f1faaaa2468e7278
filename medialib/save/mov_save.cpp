// The QuickTime movie back end (file type 11): pictures compressed one by one with the named codec type
// into a picture track of time scale 600, PCM gathered ten seconds at a time and converted into a sound
// track at the sample rate; with sub type 1 an intermediate JPEG movie in the save's private folder that
// KtrSaveEnd2 exports. Also the movie services of the save and probe exports.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "medialib/library_state.h"
#include "medialib/path_helpers.h"
#include "medialib/qt_image_compression.h"
#include "medialib/qt_movie_edit.h"
#include "medialib/qt_movie_export.h"
#include "medialib/qt_movie_sound_info.h"
#include "medialib/qt_sound_converter.h"
#include "medialib/save/mov_codecs.h"
#include "medialib/save/save_backend.h"
#include "medialib/save/save_output.h"
#include "medialib/surface_helpers.h"
#include "platform/base/utf16.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/module.h"

namespace medialib {

namespace ddraw = platform::ddraw;
namespace w32 = platform::win32;
using platform::dshow::WAVEFORMATEX;

namespace {

constexpr WCHAR kSettingsName[] = u"Tessaly.RTM";
constexpr qt::OSType kCreator = 0x54564F44;  // 'TVOD'
constexpr int16_t kSystemScript = -2;
constexpr uint32_t kCreateFlags = qt::createMovieFileDeleteCurFile | qt::createMovieFileDontCreateResFile;
constexpr uint32_t kExportFlags = qt::createMovieFileDeleteCurFile | qt::createMovieFileDontOpenFile;
constexpr qt::TimeScale kVideoScale = 600;
constexpr int kBufferSeconds = 10;
constexpr uint32_t kSettingsLimit = 1 << 20;  // a settings container is a few hundred bytes
constexpr int kLastErrorBadName = 11;
// Rates are shifted left by 16 into an unsigned 32-bit number: 65535 still fits, while 96000 would
// wrap to 30464.
constexpr DWORD kMaxSoundRate = 65535;

// Shared by the whole process: SetMovieExportProgress sets it, progressRelay reads it during an
// export, and movEnd clears it.
SaveProgressProc gProgress = nullptr;

int lookup(const WCHAR* name, const WCHAR* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (platform::base::equalsNoCase(std::u16string_view(names[i]), std::u16string_view(name)))
            return static_cast<int>(i);
    // An unknown name is indistinguishable from the first entry, so a save with one uses JPEG
    // pictures or uncompressed sound.
    return 0;
}

qt::CodecQ codecQuality(WORD quality) {
    // Ordered for settings counted from 1: 1 gives lossless, 6 gives the minimum, and 0 or
    // anything above 6 falls back to normal.
    static constexpr qt::CodecQ kMap[] = {qt::codecLosslessQuality, qt::codecMaxQuality, qt::codecHighQuality,
                                          qt::codecNormalQuality,   qt::codecLowQuality, qt::codecMinQuality};
    return quality >= 1 && quality <= 6 ? kMap[quality - 1] : qt::codecNormalQuality;
}

bool isMace(int soundIndex) {
    // These are positions in kMovSoundNames, "MACE 3:1" and "MACE 6:1"; reordering that list means
    // changing them too.
    return soundIndex == 7 || soundIndex == 8;
}

// Everything one movie save owns, from movBegin to movEnd. The destructor does the releasing, so
// the failure exits of movBegin only have to delete the state. The converter is set only when a
// sound track was asked for, and a null compression means that pictures are dropped.
struct MovSaveState {
    qt::EditMovie movie = nullptr;
    qt::Track videoTrack = nullptr, soundTrack = nullptr;
    qt::Media videoMedia = nullptr, soundMedia = nullptr;
    qt::Compression compression = nullptr;  // released once after a failure, then null
    qt::SoundConverter converter = nullptr;
    double frameRate = 0;
    WCHAR fileName[260]{};
    WORD subType = 0;
    int videoIndex = 0, soundIndex = 0;
    qt::CodecQ quality = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> audio;  // capacity: ten seconds
    // Bytes of audio waiting for conversion. It stays below audio.size() between calls, because a
    // full buffer is sent on at once.
    size_t held = 0;
    WAVEFORMATEX format{};
    std::vector<uint8_t> rows, compressed, coded;
    unsigned long soundSkipped = 0;

    ~MovSaveState() {
        if (compression) qt::DisposeCompression(compression);
        if (converter) qt::SoundConverterClose(converter);
        qt::DisposeEditMovie(movie);
    }

    // Converts `bytes` of the buffer and appends them to the sound track; a failure skips the segment.
    void appendSound(const uint8_t* data, size_t bytes) {
        // Only whole frames are converted. With 4-byte frames, 10 bytes give 2 frames and the last
        // 2 bytes are dropped, which can happen only in the final segment. The division relies on
        // prepareSound having refused a zero nBlockAlign.
        const size_t frames = bytes / format.nBlockAlign;
        if (!frames) return;
        coded.clear();
        uint32_t out = 0;
        // The sample count reported in out goes to the media with a duration of 1 each, as the
        // media's time scale is the sample rate. A conversion that yields no samples adds nothing
        // and is not counted as skipped.
        if (qt::SoundConverterConvertBuffer(converter, data, static_cast<uint32_t>(frames), &coded, &out) ||
            (out &&
             qt::AddMediaSample(soundMedia, coded.data(), coded.size(), 1, static_cast<int32_t>(out), true)))
            ++soundSkipped;
    }

    // Sends the partly filled buffer first, then whatever the converter still holds back. It must
    // run while the sound media is open for edits, so movEnd calls it before EndMediaEdits.
    void finishSound() {
        if (!converter) return;
        appendSound(audio.data(), held);
        held = 0;
        coded.clear();
        uint32_t out = 0;
        if (qt::SoundConverterEndConversion(converter, &coded, &out) == qt::noErr && out)
            qt::AddMediaSample(soundMedia, coded.data(), coded.size(), 1, static_cast<int32_t>(out), true);
    }

    void stopVideo() {
        // The null left behind makes movWriteVideo ignore later pictures and keeps the destructor
        // from disposing twice. Samples already added stay in the media.
        qt::DisposeCompression(compression);
        compression = nullptr;
    }
};

std::u16string settingsPath() {
    // The settings are looked for beside the library itself, not beside the host program. If its
    // path can't be found or split, the bare file name is returned and resolves against the
    // current directory.
    const HMODULE library = libraryState().ModuleInstance;
    WCHAR self[260]{}, drive[260]{}, folder[260]{};
    if (library && w32::GetModuleFileNameW(library, self, 260) &&
        SplitPath(self, drive, folder, nullptr, nullptr) && (drive[0] || folder[0]))
        return std::u16string(drive) + folder + kSettingsName;
    return kSettingsName;
}

bool prepareVideo(MovSaveState& s) {
    // Track dimensions are 16.16 fixed point, so a width of 640 is passed as 0x02800000.
    s.videoTrack = qt::NewMovieTrack(s.movie, s.width << 16, s.height << 16, 0);
    s.videoMedia = qt::NewTrackMedia(s.videoTrack, qt::VideoMediaType, kVideoScale);
    // Without a media the save goes on: compression stays null, so pictures are dropped, and
    // movEnd skips the picture track.
    if (!s.videoMedia) return true;
    qt::BeginMediaEdits(s.videoMedia);
    const qt::CodecType type = MovVideoType(s.videoIndex);
    long most = 0;
    if (qt::GetMaxCompressionSize(type, s.quality, s.width, s.height, &most) ||
        qt::NewCompression(type, s.quality, s.width, s.height, &s.compression))
        return false;
    // Reserves the largest size the codec may need for one picture, so the buffer can be reused
    // for each of them.
    s.compressed.reserve(static_cast<size_t>(most));
    // The depth of 24 matches the rows that rowsOf prepares, and the type and quality repeat those
    // given to NewCompression.
    qt::ImageDescription d{type, static_cast<int16_t>(s.width), static_cast<int16_t>(s.height), 24, s.quality,
                           0};
    return qt::SetMediaImageDescription(s.videoMedia, d) == qt::noErr;
}

bool prepareSound(MovSaveState& s) {
    const WAVEFORMATEX& f = s.format;
    // PCM of a consistent format whose rate a sound description's 16.16 number holds.
    if (!f.nChannels || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8 || !f.nBlockAlign ||
        !f.nSamplesPerSec || f.nSamplesPerSec > kMaxSoundRate ||
        f.nAvgBytesPerSec != DWORD{f.nBlockAlign} * f.nSamplesPerSec)
        return false;
    // The checks above make this a nonzero whole number of frames. A zero size would keep the copy
    // loop in movWriteAudio from advancing, and an uneven one would cut a frame at each full
    // buffer.
    s.audio.resize(MovSoundBufferBytes(f));
    qt::SoundComponentData in{}, out{};
    in.format = qt::kSoundNotCompressed;
    in.numChannels = static_cast<int16_t>(f.nChannels);
    in.sampleSize = static_cast<int16_t>(f.wBitsPerSample);
    in.sampleRate = static_cast<qt::UnsignedFixed>(f.nSamplesPerSec) << 16;
    // Channels, sample size and rate are the same on both sides; only the format changes.
    out = in;
    out.format = MovSoundFormat(s.soundIndex);
    uint32_t frames = 0, inBytes = 0, outBytes = 0;
    qt::SoundDescription d{};
    // The buffer sizes are not used afterwards; only the success of the call counts. The converter
    // belongs to the state as soon as it opens, so a later failure here needs no separate close.
    if (qt::SoundConverterOpen(&in, &out, &s.converter) ||
        qt::SoundConverterGetBufferSizes(s.converter, 0x5000, &frames, &inBytes, &outBytes) ||
        qt::SoundConverterGetDescription(s.converter, &d) || qt::SoundConverterBeginConversion(s.converter))
        return false;
    s.soundTrack = qt::NewMovieTrack(s.movie, 0, 0, qt::kFullVolume);
    // With the sample rate as time scale, one sample lasts exactly one unit, which is the duration
    // appendSound and finishSound pass.
    s.soundMedia =
        qt::NewTrackMedia(s.soundTrack, qt::SoundMediaType, static_cast<qt::TimeScale>(f.nSamplesPerSec));
    return s.soundMedia && qt::BeginMediaEdits(s.soundMedia) == qt::noErr &&
           qt::SetMediaSoundDescription(s.soundMedia, d) == qt::noErr;
}

void* movBegin(tagSAVEASSTRUCT* r, SaveOutput* output) {
    auto* s = new (std::nothrow) MovSaveState;
    if (!s) return nullptr;
    // The names become table indexes here, and the later steps work from these alone.
    s->videoIndex = lookup(r->szVideoCompressor, kMovVideoNames.data(), kMovVideoNames.size());
    s->soundIndex = lookup(r->szAudioCompressor, kMovSoundNames.data(), kMovSoundNames.size());
    s->format = r->wfxAudio;
    s->frameRate = r->dFrameRate;
    s->quality = codecQuality(r->wQuality);
    std::memcpy(s->fileName, r->szFileName, sizeof s->fileName);
    s->subType = r->wSubType;
    s->width = r->wWidth;
    s->height = r->wHeight;
    std::u16string moviePath;
    if (s->subType == 1) {
        // The settings must be there to export later; the intermediate has JPEG pictures.
        std::vector<uint8_t> settings;
        // The intermediate keeps the target's name and extension but lives in the scratch folder.
        // A target without a file name is refused before that folder is made.
        WCHAR name[260]{}, ext[260]{};
        if (!LoadMovExportSettings(&settings) || !SplitPath(r->szFileName, nullptr, nullptr, name, ext) ||
            !name[0] || output->makeScratchFolder().empty()) {
            delete s;
            return nullptr;
        }
        moviePath = output->scratchFolder() + name + ext;
        // Overrides the codec named in the record; the sound format is kept as named.
        s->videoIndex = 0;
    } else {
        if (!output->create()) {
            delete s;
            return nullptr;
        }
        // The movie calls write the file by path rather than through SaveOutput::write, so the
        // output is handed over before CreateMovieFile opens the part path.
        output->handOver();
        moviePath = output->partPath();
    }
    // Formats without an encoder here are refused rather than written as a movie without them.
    const bool video = r->dwVideoLength != 0, sound = r->dwAudioLength != 0;
    // A zero length in the record means that track is not made, so its codec isn't checked either.
    // The path limit leaves room for 259 characters and the terminator.
    if ((video && !qt::CodecTypeAvailable(MovVideoType(s->videoIndex))) || (sound && isMace(s->soundIndex)) ||
        moviePath.size() >= 260) {
        delete s;
        return nullptr;
    }
    const qt::OSErr err =
        qt::CreateMovieFile(moviePath.c_str(), kCreator, kSystemScript, kCreateFlags, &s->movie);
    if (err) {
        // Only a bad file name sets the library's last error; other failures show just as a null
        // state.
        if (err == qt::bdNamErr) setLastError(kLastErrorBadName);
        delete s;
        return nullptr;
    }
    // Runs after the movie exists, since both helpers add their tracks to it. Deleting the state
    // on failure also disposes of a half-built movie.
    if ((video && !prepareVideo(*s)) || (sound && !prepareSound(*s))) {
        delete s;
        return nullptr;
    }
    return s;
}

// The surface as bottom-up 24-bit rows of the movie's size.
bool rowsOf(MovSaveState& s, ddraw::IDirectDrawSurface* surface) {
    ddraw::IDirectDrawSurface* own = nullptr;
    int w = 0, h = 0, bits = 0;
    if (FAILED(GetSurfaceInfo(surface, &w, &h, &bits))) return false;
    ddraw::IDirectDrawSurface* src = surface;
    // A surface that already has the movie's size and 24 bits is read directly; any other goes
    // through a temporary one. That one is filled with 0 first, so pixels the copy might not reach
    // have a known value.
    if (w != s.width || h != s.height || bits != 24) {
        own = CreateSurface(s.width, s.height, 24, 1);
        if (!own) return false;
        FillSurface(own, 0, nullptr);
        CopySurfaceConvert(surface, own);
        src = own;
    }
    ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    bool ok = SUCCEEDED(src->Lock(nullptr, &d, ddraw::DDLOCK_WAIT | ddraw::DDLOCK_READONLY, nullptr));
    if (ok) {
        // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16, a
        // width of 6 needs 18 and takes 20.
        const size_t stride = (static_cast<size_t>(s.width) * 3 + 3) & ~size_t{3};
        // Every row is written whole; the padding, never written, stays zero.
        if (s.rows.size() != stride * s.height) s.rows.assign(stride * s.height, 0);
        // Flips the picture: for a height of 480, surface row 0 lands in row 479. Rows are copied
        // singly because the surface's pitch may differ from the stride.
        for (int y = 0; y < s.height; ++y)
            std::memcpy(&s.rows[stride * (s.height - 1 - y)],
                        static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch,
                        static_cast<size_t>(s.width) * 3);
        src->Unlock(nullptr);
    }
    // Only the temporary surface is released; the caller keeps its own reference.
    if (own) own->Release();
    return ok;
}

int movWriteVideo(void* handle, ddraw::IDirectDrawSurface* surface, unsigned long count, LONGLONG, LONGLONG) {
    auto* s = static_cast<MovSaveState*>(handle);
    // The result is count on every path, so callers can't tell from it whether pictures were
    // stored.
    if (!s || !surface) return static_cast<int>(count);
    // After a failure the compression is gone and the pictures are dropped.
    if (!s->compression || !rowsOf(*s, surface)) return static_cast<int>(count);
    // A picture shown several times is compressed once, and the loop below adds the same bytes
    // count times.
    if (qt::CompressImage(s->compression, s->rows.data(), &s->compressed, nullptr)) {
        s->stopVideo();
        return static_cast<int>(count);
    }
    // Units of 1/600 second, truncated: 25 frames per second gives 24, 29.97 gives 20, and 1000
    // gives 0, which is raised to 1 below. A rate of 0 divides to infinity and is capped before
    // the cast.
    const double length = kVideoScale / s->frameRate;
    const qt::TimeValue duration = length >= INT32_MAX ? INT32_MAX : static_cast<qt::TimeValue>(length);
    for (unsigned long i = 0; i < count; ++i)
        if (qt::AddMediaSample(s->videoMedia, s->compressed.data(), s->compressed.size(),
                               duration > 0 ? duration : 1, 1, true)) {
            s->stopVideo();
            break;
        }
    return static_cast<int>(count);
}

int movWriteAudio(void* handle, const BYTE* data, unsigned long bytes, LONGLONG, LONGLONG) {
    auto* s = static_cast<MovSaveState*>(handle);
    // A movie made without a sound track has nowhere to put sound.
    if (!s || !data || !s->converter) return 0;
    // Blocks of any length: each time the buffer fills it goes to the track.
    size_t at = 0;
    while (at < bytes) {
        // There is always room for at least one byte here. With a buffer of 1,764,000 bytes and
        // 1,760,000 held, a block of 10,000 is split: 4,000 fill the buffer, which is converted,
        // and 6,000 start the next one.
        const size_t n = std::min<size_t>(bytes - at, s->audio.size() - s->held);
        std::memcpy(s->audio.data() + s->held, data + at, n);
        s->held += n;
        at += n;
        if (s->held == s->audio.size()) {
            s->appendSound(s->audio.data(), s->held);
            s->held = 0;
        }
    }
    // Reports that the bytes were taken; a segment that failed to convert is only counted in
    // soundSkipped.
    return 1;
}

int movEnd(void* handle, int) {
    auto* s = static_cast<MovSaveState*>(handle);
    if (!s) return 0;
    // A progress callback doesn't outlast the save, so one meant for a following export must be
    // set after this call.
    gProgress = nullptr;
    s->finishSound();
    if (s->videoMedia) {
        qt::EndMediaEdits(s->videoMedia);
        // Samples gathered in the media don't play until the track refers to them. The whole media
        // is placed at track time 0, and 0x10000 is a rate of 1.0 in 16.16. Edits must have ended
        // first.
        qt::InsertMediaIntoTrack(s->videoTrack, 0, 0,
                                 static_cast<qt::TimeValue>(qt::GetMediaDuration(s->videoMedia)), 0x10000);
    }
    if (s->soundMedia) {
        qt::EndMediaEdits(s->soundMedia);
        qt::InsertMediaIntoTrack(s->soundTrack, 0, 0,
                                 static_cast<qt::TimeValue>(qt::GetMediaDuration(s->soundMedia)), 0x10000);
    }
    // This alone decides the result: it stores the movie's description of its tracks, so it has to
    // follow the inserts and precede the delete.
    const int result = qt::AddMovieResource(s->movie) == qt::noErr ? 1 : 0;
    delete s;
    return result;
}

qt::OSErr progressRelay(int16_t message, qt::Fixed done, long user) {
    int percent = 0;
    // The low 16 bits of the 16.16 value are the fraction done: 0x8000 becomes 50 and 0xFFFF
    // becomes 100. Messages other than update and close report 0.
    if (message == qt::movieProgressUpdatePercent)
        percent = static_cast<int>((static_cast<uint32_t>(done) & 0xFFFF) * 100 / 65535);
    else if (message == qt::movieProgressClose)
        percent = 100;
    // A nonzero answer from the callback becomes error 1, which asks the export to stop. Without a
    // callback the export simply continues.
    return gProgress ? static_cast<qt::OSErr>(gProgress(percent, user) != 0) : 0;
}

}  // namespace

// The entries are positional: begin, picture, sound, end.
const SaveBackEnd kMovSaveBackEnd{movBegin, movWriteVideo, movWriteAudio, movEnd};

size_t MovSoundBufferBytes(const WAVEFORMATEX& format) {
    // For 44100 Hz, 16-bit stereo this is 176,400 * 10 = 1,764,000 bytes.
    return size_t{format.nAvgBytesPerSec} * kBufferSeconds;
}

void SetMovieExportProgress(SaveProgressProc progress) {
    gProgress = progress;
}

bool LoadMovExportSettings(std::vector<uint8_t>* bytes) {
    bytes->clear();
    // Read only: the settings are never changed here.
    HANDLE f = w32::CreateFileW(settingsPath().c_str(), w32::GENERIC_READ, w32::FILE_SHARE_READ, nullptr,
                                w32::OPEN_EXISTING, w32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == w32::INVALID_HANDLE_VALUE) return false;
    const DWORD size = w32::GetFileSize(f, nullptr);
    // The size is checked before the resize, so a wrong file under this name can't cause a huge
    // allocation.
    bool ok = size != w32::INVALID_FILE_SIZE && size <= kSettingsLimit;
    if (ok) {
        bytes->resize(size);
        DWORD read = 0;
        // An empty file counts as loaded, with no bytes, and skips the read. A short read is a
        // failure, and the vector is then emptied so that no partial settings get out.
        ok = !size || (w32::ReadFile(f, bytes->data(), size, &read, nullptr) && read == size);
    }
    w32::CloseHandle(f);
    if (!ok) bytes->clear();
    return ok;
}

int MovExportMovie(const WCHAR* intermediate, const WCHAR* target, long user) {
    if (!intermediate || !target || !*target) return 0;
    std::vector<uint8_t> settings;
    // Settings are read before the exporter is opened, so this early return has nothing to close.
    if (!LoadMovExportSettings(&settings)) return 0;
    qt::MovieExportComponent exporter = nullptr;
    if (qt::OpenMovieExporter(qt::MovieExportType, qt::MovieFileType, &exporter)) return 0;
    // Installed before the conversion so that its progress reaches gProgress; user is handed to
    // the callback unchanged.
    qt::SetMovieProgressProc(exporter, progressRelay, user);
    qt::OSErr err = qt::MovieExportSetSettingsFromAtomContainer(exporter, settings);
    if (!err)
        err = qt::ConvertMovieToFile(intermediate, target, qt::MovieFileType, kCreator, kSystemScript,
                                     kExportFlags, exporter);
    // Reached whether or not the settings or the conversion failed, so an opened exporter is
    // closed on both paths.
    qt::CloseComponent(exporter);
    return err == qt::noErr ? 1 : 0;
}

int MovAudioCodecUsable(int index, const WAVEFORMATEX* format) {
    // MovSoundFormat does no range check of its own, so the index must be bounded here. The rate
    // limit protects the shift into 16.16 below.
    if (index < 0 || index >= kMovSoundCodes || !format || format->nSamplesPerSec > kMaxSoundRate) return 0;
    qt::SoundComponentData in{}, out{};
    in.format = qt::kSoundNotCompressed;
    in.numChannels = static_cast<int16_t>(format->nChannels);
    in.sampleSize = static_cast<int16_t>(format->wBitsPerSample);
    in.sampleRate = static_cast<qt::UnsignedFixed>(format->nSamplesPerSec) << 16;
    out = in;
    out.format = MovSoundFormat(index);
    qt::SoundConverter c = nullptr;
    // Tries the conversion by really opening a converter, without any movie or file. Index 9, for
    // example, asks for 'ima4'.
    if (qt::SoundConverterOpen(&in, &out, &c)) return 0;
    uint32_t frames = 0, inBytes = 0, outBytes = 0;
    const bool ok = qt::SoundConverterGetBufferSizes(c, 0x5000, &frames, &inBytes, &outBytes) == qt::noErr;
    qt::SoundConverterClose(c);
    return ok ? 1 : 0;
}

int IsMovieSoundVbr(const WCHAR* path) {
    qt::SoundDescription d{};
    // A movie whose sound description can't be read gives 0, the same answer as one with
    // constant-rate sound.
    if (!path || qt::GetMovieSoundDescription(path, &d)) return 0;
    return d.compressionID == qt::kVariableCompression ? 1 : 0;
}

int MovVideoIndex(const WCHAR* name) {
    return name ? lookup(name, kMovVideoNames.data(), kMovVideoNames.size()) : 0;
}

int MovSoundIndex(const WCHAR* name) {
    return name ? lookup(name, kMovSoundNames.data(), kMovSoundNames.size()) : 0;
}

}  // namespace medialib
