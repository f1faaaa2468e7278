// CSlideShow's audio clips: the entries sounding at the audio time, started, positioned, paused and
// stopped as the position moves, and the sound device check.
#include <new>
#include <string>

#include "platform/audio/dsound.h"
#include "slideshow/model/audio_track.h"
#include "slideshow/model/player/simple_audio.h"
#include "slideshow/model/player/slide_show.h"

namespace SLIDESHOW {

// Probes the device with a temporary DirectSound object, which is released whether or not the
// cooperative level is accepted. hWnd must already be the window to use.
bool CSlideShow::CheckSoundCardValidity() {
    platform::audio::IDirectSound* sound = nullptr;
    if (platform::audio::DirectSoundCreate(nullptr, &sound, nullptr) != platform::audio::DS_OK ||
        sound == nullptr)
        return false;
    const bool ok = sound->SetCooperativeLevel(hWnd, platform::audio::DSSCL_NORMAL) == platform::audio::DS_OK;
    sound->Release();
    return ok;
}

// Brings the entries in line with the audio time: ended clips are stopped first, then clips
// covering the time are started. The result counts the clips covering it, including those that
// could not be opened.
int CSlideShow::GetAudios(DWORD at) {
    if (pTimeLine == nullptr || pTimeLine->GetAudioTrackCount() == 0 || !bSoundValid) return 0;
    if (dwAudioLength != 0) {
        // Whole passes of the audio line so far: a length of 60000 and a play time of 125000 give
        // 2.
        const int loops = static_cast<int>(dwPlayTime / dwAudioLength);
        if (loops > nAudioLoop && nAudioEntries > 0) StopAudioClip(0);
        nAudioLoop = loops;
    }
    // Runs backwards because StopAudioClip moves the later entries down; going forwards would skip
    // the one after a removal. The end is exclusive, as in the test below.
    for (int i = nAudioEntries - 1; i >= 0; --i) {
        if (pAudioEntries[i].pClip->GetdwEndTime() <= at) StopAudioClip(i);
    }
    int count = 0;
    for (DWORD t = 0; t < pTimeLine->GetAudioTrackCount(); ++t) {
        CSLWTLAudioTrack* track = pTimeLine->GetAudioTracks(static_cast<int>(t));
        if (track == nullptr) continue;
        for (DWORD c = 0; c < track->GetClipCount(); ++c) {
            CSLWTLAudioClip* clip = track->GetClips(static_cast<int>(c));
            if (clip == nullptr || at < clip->GetdwStartTime() || at >= clip->GetdwEndTime()) continue;
            ++count;
            const int playing = IsPlayingAudioClip(at, clip);
            // -1 means no entry yet, so the clip is started. An index means its stream has run
            // past the clip's end and is held paused until the loop above removes the entry. -2
            // needs no action.
            if (playing == -1) {
                InitAudioClip(static_cast<int>(t), static_cast<int>(c), clip, at);
            } else if (playing >= 0 && nState == SlideShowPlaying &&
                       pAudioEntries[playing].pStream != nullptr) {
                pAudioEntries[playing].pStream->Pause(true);
            }
        }
    }
    return count;
}

int CSlideShow::LocateAudios(DWORD at) {
    // InitAudioClip seeks only when it creates a stream, so entries that were kept would go on
    // from their old position after a jump.
    FreeAudioLink(true);
    return GetAudios(at);
}

// Matches by clip pointer. Returns -1 without an entry, -2 while the stream is within the clip, or
// the entry's index once it has passed the end.
int CSlideShow::IsPlayingAudioClip(DWORD, CSLWTLAudioClip* clip) {
    for (int i = 0; i < nAudioEntries; ++i) {
        if (pAudioEntries[i].pClip != clip) continue;
        const int64_t position =
            pAudioEntries[i].pStream != nullptr ? pAudioEntries[i].pStream->GetPosition() : -1;
        // Stream positions count 100 ns units, 10000 to a millisecond. Position 70000000 is 7000
        // ms; with start position 2000 and start time 10000 the line time is 15000.
        const int64_t lineTime = position / 10000 - static_cast<int64_t>(clip->GetdwStartPos()) +
                                 static_cast<int64_t>(clip->GetdwStartTime());
        return lineTime <= static_cast<int64_t>(clip->GetdwEndTime()) ? -2 : i;
    }
    return -1;
}

bool CSlideShow::InitAudioClip(int track, int, CSLWTLAudioClip* audio, DWORD at) {
    CSLWTLAudioTrack* audioTrack = pTimeLine->GetAudioTracks(track);
    if (audioTrack == nullptr || audio == nullptr) return false;
    std::u16string path;
    if (pTimeLine->GetHeader().GetbClipRootPathEnabled()) {
        path = audioTrack->GetszRootPath();
        if (path.empty() || path.back() != u'\\') path += u'\\';
    }
    path += audio->GetszAudioFile();
    if (!IsFileExist(path.c_str())) return false;
    auto* stream = new (std::nothrow) CSimpleAudio(path.c_str());
    if (stream == nullptr) return false;
    auto* grown = new (std::nothrow) AudioEntry[static_cast<size_t>(nAudioEntries) + 1];
    if (grown == nullptr) {
        delete stream;
        return false;
    }
    // The old array is replaced only after both allocations succeed, so a failure leaves the list
    // as it was. The stream pointers move to the new array, which then owns them.
    for (int i = 0; i < nAudioEntries; ++i) grown[i] = pAudioEntries[i];
    grown[nAudioEntries] = AudioEntry{stream, audio};
    delete[] pAudioEntries;
    pAudioEntries = grown;
    ++nAudioEntries;
    stream->Open();  // a file that does not open gives a silent entry
    stream->SetVolume(audio->GetwVolume());
    // The reverse of the sum in IsPlayingAudioClip: at 15000, with start time 10000 and start
    // position 2000, the stream seeks to 7000 ms. The 64-bit cast keeps a negative difference from
    // wrapping before it is raised to 0.
    const int64_t into = static_cast<int64_t>(at) - audio->GetdwStartTime() + audio->GetdwStartPos();
    stream->Seek((into > 0 ? into : 0) * 10000);
    if (nState == SlideShowPlaying) stream->Pause(false);
    return true;
}

// Deletes the stream and closes the gap, so indexes above this entry shift down by one. Removing
// the last entry frees the array too.
void CSlideShow::StopAudioClip(int entry) {
    if (entry < 0 || entry >= nAudioEntries) return;
    if (CSimpleAudio* stream = pAudioEntries[entry].pStream) {
        stream->Pause(true);
        delete stream;
    }
    for (int i = entry; i + 1 < nAudioEntries; ++i) pAudioEntries[i] = pAudioEntries[i + 1];
    if (--nAudioEntries == 0) {
        delete[] pAudioEntries;
        pAudioEntries = nullptr;
    }
}

// With `all` false the entries stay without streams. IsPlayingAudioClip then answers -2 for their
// clips, so GetAudios does not reopen them; LocateAudios passes true to start afresh.
void CSlideShow::FreeAudioLink(bool all) {
    if (nAudioEntries == 0) return;
    for (int i = 0; i < nAudioEntries; ++i) {
        delete pAudioEntries[i].pStream;
        pAudioEntries[i].pStream = nullptr;
    }
    if (all) {
        delete[] pAudioEntries;
        pAudioEntries = nullptr;
        nAudioEntries = 0;
    }
}

// Leaves the entry list unchanged, so a later call with false reaches the same streams.
void CSlideShow::PauseAudios(bool pause) {
    for (int i = 0; i < nAudioEntries; ++i) {
        if (pAudioEntries[i].pStream == nullptr) break;
        pAudioEntries[i].pStream->Pause(pause);
    }
}

}  // namespace SLIDESHOW
