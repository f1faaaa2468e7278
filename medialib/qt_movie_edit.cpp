// Movie files written through the platform's mov writer. The header goes out with the first sample (or
// the movie resource), once every media that will get samples has its description.
#include "medialib/qt_movie_edit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <new>

#include "platform/dshow/mov_writer.h"
#include "platform/win32/paths.h"

namespace medialib::qt {

namespace dshow = platform::dshow;

constexpr OSType kVideoMedia = VideoMediaType, kSoundMedia = SoundMediaType;

// One track's samples. The description has to be in place before the movie starts, because start()
// turns it into a stream of the file.
struct MediaRecord {
    TrackRecord* track = nullptr;
    OSType type = 0;
    TimeScale scale = 0;
    bool described = false, editing = false;
    ImageDescription image{};
    SoundDescription sound{};
    // Stays -1 until start() declares the media; AddMediaSample refuses a media still at -1.
    int stream = -1;
    // Sum of the sample lengths so far, which is also the start time of the next sample.
    int64_t duration = 0;
};

struct TrackRecord {
    EditMovieRecord* movie = nullptr;
    Fixed width = 0, height = 0;
    int16_t volume = 0;
    std::unique_ptr<MediaRecord> media;
};

struct EditMovieRecord {
    std::string path;
    // A list, because callers hold Track pointers to its elements and adding a track must not move
    // the earlier ones.
    std::list<TrackRecord> tracks;
    dshow::MovWriter writer;
    bool started = false, failed = false;

    // Declares the described media as the file's tracks and writes the header.
    bool start() {
        // The work is done once: later calls only repeat its outcome, and a failed start is not
        // tried again.
        if (started) return !failed;
        started = true;
        for (TrackRecord& t : tracks) {
            MediaRecord* m = t.media.get();
            // A track without a described media is left out of the file and keeps stream -1.
            if (!m || !m->described) continue;
            if (m->type == kVideoMedia) {
                CodecFileForm form{};
                // The comma expression records the failure and returns false, so each later
                // start() fails as well.
                if (!CodecFileFormOf(m->image.cType, &form)) return failed = true, false;
                dshow::MovWriter::VideoTrack v;
                v.codec = form.codec;
                v.tag = FileTag(m->image.cType);
                v.width = m->image.width;
                v.height = m->image.height;
                v.depth = form.depth;
                v.pixelFormat = form.pixelFormat;
                v.timeScale = m->scale;
                m->stream = writer.addVideo(v);
            } else {
                SoundFileForm form{};
                if (!SoundFileFormOf(m->sound, &form)) return failed = true, false;
                dshow::MovWriter::SoundTrack s;
                s.codec = form.codec;
                s.tag = form.tag;
                // The rate is 16.16 fixed point: 0xAC440000 gives 44100.
                s.sampleRate = static_cast<int>(m->sound.sampleRate >> 16);
                s.channels = m->sound.numChannels;
                // More than one sample per packet means a block-coded format, declared with 4 bits
                // per sample whatever sampleSize says.
                s.bitsPerSample = m->sound.samplesPerPacket > 1 ? 4 : m->sound.sampleSize;
                s.blockAlign = static_cast<int>(m->sound.bytesPerFrame);
                s.samplesPerBlock = static_cast<int>(m->sound.samplesPerPacket);
                m->stream = writer.addSound(s);
            }
            if (m->stream < 0) return failed = true, false;
        }
        if (!writer.begin(path)) failed = true;
        return !failed;
    }
};

OSErr CreateMovieFile(const WCHAR* path, OSType, int16_t, uint32_t flags, EditMovie* movie) {
    if (!movie) return paramErr;
    *movie = nullptr;
    if (!path || !*path) return bdNamErr;
    const std::string host = platform::win32::hostPathFromWindowsPath(std::u16string_view(path));
    if (host.empty()) return bdNamErr;
    // With O_NOFOLLOW a symbolic link as the last path component is not followed; the open fails
    // with ELOOP, reported as bdNamErr.
    int open = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    // Without the delete flag, O_EXCL makes an existing file fail the call, with ioErr, and leaves
    // its contents alone.
    open |= (flags & createMovieFileDeleteCurFile) ? O_TRUNC : O_EXCL;
    const int fd = ::open(host.c_str(), open, 0644);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? bdNamErr : ioErr;
    ::close(fd);
    auto* m = new (std::nothrow) EditMovieRecord;
    if (!m) return memFullErr;
    m->path = host;
    *movie = m;
    return noErr;
}

OSErr AddMovieResource(EditMovie movie) {
    if (!movie) return paramErr;
    // Also covers a movie that received no samples, whose header has not been written yet.
    if (!movie->start()) return ioErr;
    return movie->writer.finish() ? noErr : dskFulErr;
}

void DisposeEditMovie(EditMovie movie) {
    delete movie;
}

Track NewMovieTrack(EditMovie movie, Fixed width, Fixed height, int16_t volume) {
    // Once the movie has started its tracks are fixed in the header, so no more are accepted.
    if (!movie || movie->started) return nullptr;
    TrackRecord& t = movie->tracks.emplace_back();
    t.movie = movie;
    t.width = width;
    t.height = height;
    t.volume = volume;
    return &t;
}

Media NewTrackMedia(Track track, OSType type, TimeScale scale) {
    // A track takes one media, of picture or sound type, with a positive time scale; a second
    // request returns null and leaves the first in place.
    if (!track || track->media || scale <= 0 || (type != kVideoMedia && type != kSoundMedia)) return nullptr;
    track->media = std::make_unique<MediaRecord>();
    track->media->track = track;
    track->media->type = type;
    track->media->scale = scale;
    return track->media.get();
}

OSErr BeginMediaEdits(Media media) {
    if (!media) return paramErr;
    // Only opens the gate that AddMediaSample checks; nothing is written to the file here.
    media->editing = true;
    return noErr;
}

OSErr EndMediaEdits(Media media) {
    if (!media) return paramErr;
    media->editing = false;
    return noErr;
}

OSErr SetMediaImageDescription(Media media, const ImageDescription& d) {
    // Refused after the start, when the description could no longer reach the header. Before it, a
    // second call replaces the first description.
    if (!media || media->type != kVideoMedia || media->track->movie->started) return paramErr;
    media->image = d;
    media->described = true;
    return noErr;
}

OSErr SetMediaSoundDescription(Media media, const SoundDescription& d) {
    if (!media || media->type != kSoundMedia || media->track->movie->started) return paramErr;
    media->sound = d;
    media->described = true;
    return noErr;
}

OSErr AddMediaSample(Media media, const uint8_t* data, size_t size, TimeValue durationPerSample,
                     int32_t count, bool sync) {
    if (!media || !data || !size || durationPerSample <= 0 || count <= 0) return paramErr;
    if (!media->editing) return paramErr;
    EditMovieRecord* movie = media->track->movie;
    // The first sample of any track starts the whole movie, so the descriptions of all tracks have
    // to be set by then.
    if (!movie->start()) return ioErr;
    if (media->stream < 0) return invalidMedia;
    // Length of the whole run in the media's time scale: 1024 samples of length 1 advance it by
    // 1024. The product is formed in 64 bits.
    const int64_t length = int64_t{durationPerSample} * count;
    if (!movie->writer.write(media->stream, data, size, media->duration, length, sync)) {
        // From here on start() returns false, so further samples and AddMovieResource end in
        // ioErr.
        movie->failed = true;
        return dskFulErr;
    }
    media->duration += length;
    return noErr;
}

int64_t GetMediaDuration(Media media) {
    return media ? media->duration : 0;
}

OSErr InsertMediaIntoTrack(Track track, TimeValue, TimeValue, TimeValue, Fixed) {
    // Each track holds its one media from time 0 at rate 1: the file's edit list says so already.
    return track && track->media ? noErr : invalidTrack;
}

}  // namespace medialib::qt
