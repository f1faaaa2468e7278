// The MP3 back end (file type 1): pushed 16-bit PCM encoded through Sonquill in whole encoder calls, the
// remainder padded with silence, and an ID3v1 tag from the stored tag record.
#include <strings.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "medialib/save/mp3_encoder_binding.h"
#include "medialib/save/save_backend.h"
#include "medialib/save/save_output.h"

namespace medialib {

namespace {

// Turns pushed 16-bit PCM into an MP3 stream through the bound encoder and writes it to the save's
// output. mp3Begin opens an encoder stream and learns how many samples it takes per call;
// mp3WriteAudio queues bytes and encodes whole chunks from the front of the queue; mp3End pads the
// rest, flushes the encoder, appends the tag and frees the state. The pointer from mp3Begin
// carries stream, buffers and tag through the later calls. Mp3StoreTagInfo has to run between
// begin and end, because the tag is written only at the end.
constexpr DWORD kTagBytes = 128;
// A genre name missing from kGenres is stored as 13, which is the index of "Pop" in that list.
constexpr BYTE kUnknownGenre = 13;

// The ID3v1 genre list, by index.
constexpr const char* kGenres[80] = {"Blues",
                                     "Classic Rock",
                                     "Country",
                                     "Dance",
                                     "Disco",
                                     "Funk",
                                     "Grunge",
                                     "Hip-Hop",
                                     "Jazz",
                                     "Metal",
                                     "New Age",
                                     "Oldies",
                                     "Other",
                                     "Pop",
                                     "R&B",
                                     "Rap",
                                     "Reggae",
                                     "Rock",
                                     "Techno",
                                     "Industrial",
                                     "Alternative",
                                     "Ska",
                                     "Death Metal",
                                     "Pranks",
                                     "Soundtrack",
                                     "Euro-Techno",
                                     "Ambient",
                                     "Trip-Hop",
                                     "Vocal",
                                     "Jazz+Funk",
                                     "Fusion",
                                     "Trance",
                                     "Classical",
                                     "Instrumental",
                                     "Acid",
                                     "House",
                                     "Game",
                                     "Sound Clip",
                                     "Gospel",
                                     "Noise",
                                     "AlternRock",
                                     "Bass",
                                     "Soul",
                                     "Punk",
                                     "Space",
                                     "Meditative",
                                     "Instrumental Pop",
                                     "Instrumental Rock",
                                     "Ethnic",
                                     "Gothic",
                                     "Darkwave",
                                     "Techno-Industrial",
                                     "Electronic",
                                     "Pop-Folk",
                                     "Eurodance",
                                     "Dream",
                                     "Southern Rock",
                                     "Comedy",
                                     "Cult",
                                     "Gangsta",
                                     "Top 40",
                                     "Christian Rap",
                                     "Pop/Funk",
                                     "Jungle",
                                     "Native American",
                                     "Cabaret",
                                     "New Wave",
                                     "Psychadelic",
                                     "Rave",
                                     "Showtunes",
                                     "Trailer",
                                     "Lo-Fi",
                                     "Tribal",
                                     "Acid Punk",
                                     "Acid Jazz",
                                     "Polka",
                                     "Retro",
                                     "Musical",
                                     "Rock & Roll",
                                     "Hard Rock"};

// One save's data, made by mp3Begin and deleted by mp3End. The output pointer is borrowed and is
// not freed here.
struct Mp3SaveState {
    DWORD samples = 0;      // 16-bit samples per encoder call
    DWORD bufferBytes = 0;  // output buffer size
    Mp3Stream stream = 0;
    SaveOutput* output = nullptr;
    std::vector<BYTE> buffer;
    std::vector<BYTE> pending;  // less than one encoder call
    // Starts zeroed, so szTag is empty and no tag is written unless Mp3StoreTagInfo fills the
    // record.
    Mp3TagInfo tag{};
};

bool isTagText(const char* t) {
    // Comparing four characters takes in the terminator: "tag" matches, "TAGS" does not.
    return strncasecmp(t, "TAG", 4) == 0;
}

// A text field's first `width` bytes, zero-padded (the record's field may lack its terminator).
void putText(BYTE* out, const char* field, size_t fieldBytes, size_t width) {
    // n stops at the tag width, the field's size or the first zero byte, whichever comes first, so
    // a 40-character title keeps its first 30. The zero padding comes from the caller, which
    // clears the whole tag beforehand.
    size_t n = 0;
    while (n < width && n < fieldBytes && field[n]) ++n;
    std::memcpy(out, field, n);
}

// Finds the index of a whole name, ignoring case: "hip-hop" gives 7. strnlen bounds the read for a
// field without a terminator, and an empty name ends as kUnknownGenre.
BYTE genreOf(const char* name, size_t bytes) {
    const std::string text(name, strnlen(name, bytes));
    for (size_t i = 0; i < 80; ++i)
        if (strcasecmp(text.c_str(), kGenres[i]) == 0) return static_cast<BYTE>(i);
    return kUnknownGenre;
}

// Encodes one chunk and passes the result on. The sample count covers all channels together, so
// pcm must hold samples * 2 bytes.
bool encodeChunk(Mp3SaveState* s, const BYTE* pcm, DWORD samples) {
    const Mp3EncoderBinding& b = mp3EncoderBinding();
    DWORD produced = 0;
    if (b.pEncode(s->stream, samples, reinterpret_cast<const short*>(pcm), s->buffer.data(), &produced) != 0)
        return false;
    // An encoder may keep sound back and produce nothing for a call; that counts as success and
    // nothing is written.
    return produced == 0 || s->output->write(s->buffer.data(), produced);
}

// Returns the state for the later calls, or null when the record, the encoder or the output cannot
// be used.
void* mp3Begin(tagSAVEASSTRUCT* record, SaveOutput* output) {
    if (!record || !output || !BindMp3Encoder()) return nullptr;
    const auto& f = record->wfxAudio;
    // The encoder takes 16-bit samples of one or two channels.
    if (f.wBitsPerSample != 16 || f.nChannels < 1 || f.nChannels > 2) return nullptr;
    // The output is created only after the format checks, so a refused format never reaches it.
    if (!output->create()) return nullptr;
    auto* s = new (std::nothrow) Mp3SaveState;
    if (!s) return nullptr;
    s->output = output;
    Mp3EncoderConfig config{};
    config.dwConfig = kMp3Config;
    config.dwSampleRate = f.nSamplesPerSec;
    config.byMode = f.nChannels == 1 ? kMp3ModeMono : kMp3ModeStereo;
    // The quality number is passed on as the bitrate without scaling.
    config.wBitrate = record->wQuality;
    const Mp3EncoderBinding& b = mp3EncoderBinding();
    // Zero samples per call is refused as well: the chunk size would be 0 and the loop in
    // mp3WriteAudio would never end.
    if (b.pInitSource(&config, &s->samples, &s->bufferBytes, &s->stream) != 0 || s->samples == 0) {
        b.pUninitSource(s->stream, nullptr, nullptr);
        delete s;
        return nullptr;
    }
    // A failed allocation is caught here so that the encoder stream is closed and the caller gets
    // null instead of an exception.
    try {
        s->buffer.resize(s->bufferBytes);
    } catch (const std::bad_alloc&) {
        b.pUninitSource(s->stream, nullptr, nullptr);
        b.pCloseAudio(s->stream);
        delete s;
        return nullptr;
    }
    s->tag.dwSize = sizeof(Mp3TagInfo);
    return s;
}

int mp3WriteAudio(void* state, const BYTE* data, unsigned long bytes, LONGLONG, LONGLONG) {
    auto* s = static_cast<Mp3SaveState*>(state);
    if (!s || !data || s->samples == 0 || !BindMp3Encoder()) return 0;
    // Two bytes per sample: an encoder taking 2304 samples per call needs chunks of 4608 bytes.
    const size_t chunk = size_t{s->samples} * 2;
    s->pending.insert(s->pending.end(), data, data + bytes);
    size_t at = 0;
    int ok = 0;
    // With 4608-byte chunks, 1000 queued bytes plus 10000 new ones make two calls and leave 1784.
    // The subtraction cannot wrap, because at grows only while a whole chunk remains.
    for (; s->pending.size() - at >= chunk; at += chunk)
        ok = encodeChunk(s, s->pending.data() + at, s->samples);
    // Used bytes are removed once, after the loop, so the rest moves only once. This keeps pending
    // shorter than one chunk, which mp3End relies on.
    s->pending.erase(s->pending.begin(), s->pending.begin() + static_cast<ptrdiff_t>(at));
    return ok;
}

// Finishes the save and frees the state on every path, so the handle must not be used afterwards.
int mp3End(void* state, int) {
    auto* s = static_cast<Mp3SaveState*>(state);
    if (!s) return 0;
    if (!BindMp3Encoder()) {
        delete s;
        return 0;
    }
    const Mp3EncoderBinding& b = mp3EncoderBinding();
    bool ok = true;
    // The remainder is completed with silence to one encoder call, so no pushed sound is lost.
    if (!s->pending.empty()) {
        // pending is shorter than one chunk, so this only grows it; zero bytes are silence in
        // signed 16-bit PCM.
        s->pending.resize(size_t{s->samples} * 2, 0);
        ok = encodeChunk(s, s->pending.data(), s->samples);
    }
    DWORD produced = 0;
    if (ok) {
        // The flush hands back the encoder's last bytes. It must come before the tag, because an
        // ID3v1 tag is the final 128 bytes of a file.
        ok = b.pUninitSource(s->stream, s->buffer.data(), &produced) == 0 &&
             (produced == 0 || s->output->write(s->buffer.data(), produced));
    }
    if (ok && isTagText(s->tag.szTag)) {
        BYTE t[kTagBytes]{};
        const Mp3TagInfo& r = s->tag;
        // Decoders know the tag by its upper-case identifier only, whatever case the record used.
        std::memcpy(t, "TAG", 3);
        // The fields lie end to end: 3 + 30 = 33, then 63, 93, 97 after the four-byte year, and
        // 127 for the genre byte, which fills the 128 bytes.
        putText(t + 3, r.szTitle, sizeof r.szTitle, 30);
        putText(t + 33, r.szArtist, sizeof r.szArtist, 30);
        putText(t + 63, r.szAlbum, sizeof r.szAlbum, 30);
        putText(t + 93, r.szYear, sizeof r.szYear, 4);
        putText(t + 97, r.szComment, sizeof r.szComment, 30);
        t[127] = genreOf(r.szGenre, sizeof r.szGenre);
        ok = s->output->write(t, kTagBytes);
    }
    // The stream is closed even when encoding or writing failed.
    b.pCloseAudio(s->stream);
    delete s;
    return ok ? 1 : 0;
}

}  // namespace

// Copies the whole record into the state, so the caller need not keep it; a second call replaces
// the first. The handle must come from mp3Begin, since the cast is not checked.
int Mp3StoreTagInfo(void* state, const Mp3TagInfo* info) {
    auto* s = static_cast<Mp3SaveState*>(state);
    if (!s || !info || !BindMp3Encoder()) return 0;
    std::memcpy(&s->tag, info, sizeof(Mp3TagInfo));
    return 1;
}

// The picture slot is null: this back end takes sound only.
const SaveBackEnd kMp3SaveBackEnd{mp3Begin, nullptr, mp3WriteAudio, mp3End};

}  // namespace medialib
