/*
 * Feeds a running save: the loop reads how much video and audio the save holds, asks what it wants
 * next, and answers with a picture or a piece of sound. The save's own clock thus sets the pace,
 * and the source is read to match it. For a single conversion the timeline is lead-in, clip and
 * tail, with silence outside the clip; for a joined one it is just the segment, measured from the
 * save's times at its start. The video and audio steps share one source, so each selects its
 * stream before reading.
 */
#include "medialib/convert/convert_pump.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "medialib/resizer_binding.h"
#include "medialib/surface_helpers.h"

namespace medialib {

namespace {

constexpr int kMinFreeKB = 500;
// Video requests answered by nothing in a row (no frame, no surface, no end) before the clip is over:
// two seconds of output pictures.
int stallLimit(const PumpJob& j) {
    // At 25 pictures a second this gives 50 requests. A picture longer than a second makes the
    // quotient 0, and the lower bound of 2 then still allows one miss.
    const LONGLONG perSecond = j.frameDuration > 0 ? kTimeUnitsPerSecond / j.frameDuration : 25;
    return static_cast<int>(std::max<LONGLONG>(2 * perSecond, 2));
}

class Pump {
  public:
    explicit Pump(PumpJob& j) : j_(j), zero_(j.audio.wBitsPerSample == 8 ? 128 : 0) {}
    ~Pump() {
        if (fallback_) fallback_->Release();
    }
    PumpEnd run();

  private:
    bool videoStep(long vt);
    void audioStep(long at);
    bool push(IDirectDrawSurface* s);
    bool progress();
    // Silence (in the output format) and then source data (folded when needed), as one chunk.
    void hand(const BYTE* data, size_t bytes, bool fromSource, std::vector<BYTE> prefix = {});
    size_t hundredMs() const { return j_.audio.nAvgBytesPerSec * 100 / 1000; }
    std::vector<BYTE> silence(size_t n) const { return std::vector<BYTE>(n, zero_); }

    PumpJob& j_;
    const BYTE zero_;
    bool vLead_ = false, vClip_ = false, vDone_ = false, aLead_ = false, aClip_ = false, aDone_ = false;
    // Bytes of silence still owed before the next source sample. While it is not 0, a sample has
    // been read from the source but not yet taken, so no new one may be read.
    LONGLONG gap_ = 0;
    size_t lastChunk_ = 0;
    int ownPercent_ = -1;
    int videoStalls_ = 0, audioStalls_ = 0;
    IDirectDrawSurface* fallback_ = nullptr;
};

PumpEnd Pump::run() {
    const LONGLONG h = j_.joined ? 0 : j_.headMs;
    for (;;) {
        if (vLead_ && vClip_ && vDone_ && aLead_ && aClip_ && aDone_) return PumpEnd::Normal;
        const long vt = KtrGetVideoSavedTime(j_.save), at = KtrGetAudioSavedTime(j_.save);
        if (j_.joined) {
            vLead_ = aLead_ = true;
            if ((vt - j_.videoStart) * kTimeUnitsPerMs >= j_.segment) vClip_ = vDone_ = true;
            if ((at - j_.audioStart) * kTimeUnitsPerMs >= j_.segment) aClip_ = aDone_ = true;
        } else {
            // With a head of 2000 ms and a clip from 5000 to 15000 the clip ends at output time
            // 12000. The flags only ever turn on, so a clip that ended early because its source
            // ran out stays ended.
            const LONGLONG clipEnd = h - j_.startMs + j_.endMs;
            vLead_ = vLead_ || vt >= h;
            vClip_ = vClip_ || vt >= clipEnd;
            vDone_ = vDone_ || vt >= j_.totalMs;
            aLead_ = aLead_ || at >= h;
            aClip_ = aClip_ || at >= clipEnd;
            aDone_ = aDone_ || at >= j_.totalMs;
        }
        // Leaves before the save is asked again, so the next request is answered by the following
        // segment.
        if (j_.joined && vDone_ && aDone_) return PumpEnd::Normal;
        const int r = KtrSaveGetRequirement(j_.save);
        const bool diskFull = GetFreeDiskSpaceKB(j_.target) < kMinFreeKB;
        // The save also ends by itself when a write failed: on a full volume that is the disk-full end.
        if (diskFull) return PumpEnd::DiskFull;
        if (r == SAVE_DONE) return PumpEnd::Normal;
        if (r == SAVE_WANTS_VIDEO) {
            if (!videoStep(vt)) return PumpEnd::Cancel;
        } else if (r == SAVE_WANTS_AUDIO) {
            audioStep(at);
        }
    }
}

bool Pump::push(IDirectDrawSurface* s) {
    KtrSaveUpdateVideo(j_.save, s, 1);
    return true;
}

bool Pump::progress() {
    if (!j_.callback) return true;
    int p = static_cast<int>(KtrGetVideoSavedTime(j_.save) * 100.0 / std::max<LONGLONG>(j_.totalMs, 1));
    p = std::clamp(p, 0, 100);
    int& last = j_.lastPercent ? *j_.lastPercent : ownPercent_;
    if (p <= last) return true;
    last = p;
    return j_.callback(p, j_.user) != 0;
}

bool Pump::videoStep(long vt) {
    if (j_.black) {
        push(j_.black);
        return progress();
    }
    if (!j_.joined) {
        HGLOBAL picture = !vLead_ ? j_.head : vClip_ ? j_.tail : nullptr;
        if (picture) {
            if (IDirectDrawSurface* s = DibToSurface(picture, 24)) {
                push(s);
                s->Release();
            }
            return progress();
        }
    }
    CVideoSource* src = j_.source;
    const LONGLONG out = j_.joined ? vt - j_.videoStart : vt - j_.headMs;  // output ms inside the clip
    const LONGLONG R = src->llRangeStart;
    src->SetActiveStream(0);
    LONGLONG start = 0, end = 0, current = 0;
    src->GetVSampleTimes(&start, &end, &current);
    if (!j_.sequential && j_.unseekableWm) {
        for (int guard = 0; end / kTimeUnitsPerMs < j_.startMs && guard < 100000; ++guard) {
            if (src->UpdateFrame(0) != kUpdateReady) break;
            src->GetVSampleTimes(&start, &end, &current);
        }
    }
    const LONGLONG d = start - R;
    int u = -1;
    // A current frame that starts later than the output position is used without reading on. With
    // `out` at 40 ms, one starting 80 ms into the range stays; once `out` reaches 80 the source is
    // read again.
    if (!(d > kTimeUnitsPerMs && d / kTimeUnitsPerMs > out)) {
        u = src->UpdateFrame(R + out * kTimeUnitsPerMs);
        if (u == kUpdateReady && (start - R) / kTimeUnitsPerMs <= out - j_.frameDuration / kTimeUnitsPerMs) {
            // The frame read was an output frame behind: dropped; the next pass reads the new one.
            videoStalls_ = 0;
            return true;
        }
        if (u == kUpdateEnd) vClip_ = true;
    }
    IDirectDrawSurface* surface = nullptr;
    if (!src->GetCurSurface(&surface) || !surface) {
        if (u == kUpdateEnd) vClip_ = true;
        // A source that gives nothing keeps the save asking: past the bound the clip is over, and the
        // rest of the timeline gets a black picture.
        if (u != kUpdateReady && u != kUpdateEnd && ++videoStalls_ >= stallLimit(j_)) vClip_ = true;
        if (vClip_ && ++videoStalls_ >= stallLimit(j_)) {
            if (!fallback_) fallback_ = CreateSurface(j_.width, j_.height, 24, 1);
            if (fallback_) push(fallback_);
        }
        return progress();
    }
    videoStalls_ = 0;
    if (src->nWidth == j_.width && src->nHeight == j_.height) {
        push(surface);
        surface->Release();
        return progress();
    }
    IDirectDrawSurface* sized = CreateSurface(j_.width, j_.height, 24, 1);
    bool filled = false;
    if (sized) {
        CSpectrelDll* spectrel = libraryState().SpectrelBinding;
        if (spectrel && spectrel->pResizeMap) {
            RECT rc{j_.rect.left, j_.rect.top, j_.rect.right, j_.rect.bottom};
            filled = spectrel->pResizeMap(sized, kSpectrelSurface, 0, &rc, surface, kSpectrelSurface, 0,
                                          nullptr, 1) != 0;
        } else {
            filled = SUCCEEDED(BlitSurfaceFit(surface, sized, 1));
        }
    }
    // If the resize fails, the source picture goes to the save in its own size. Each path releases
    // the source surface once, after its last use.
    if (filled) {
        surface->Release();
        push(sized);
        sized->Release();
    } else {
        if (sized) sized->Release();
        push(surface);
        surface->Release();
    }
    return progress();
}

void Pump::hand(const BYTE* data, size_t bytes, bool fromSource, std::vector<BYTE> prefix) {
    std::vector<BYTE> chunk(data, data + bytes);
    // Folding comes before the silence is put in front, because the prefix is already in the
    // output format. At 8 bits the two channels are averaged, so 100 and 140 give 120; at 16 bits
    // the first channel is kept and the second dropped.
    if (fromSource && j_.monoFold) {
        const int bps = j_.audio.wBitsPerSample / 8;
        const size_t frames = bytes / (2 * size_t(std::max(bps, 1)));
        std::vector<BYTE> mono(bytes / 2);
        for (size_t i = 0; i < frames; ++i) {
            if (bps == 1)
                mono[i] = static_cast<BYTE>((chunk[2 * i] + chunk[2 * i + 1]) >> 1);
            else if (bps == 2)
                std::memcpy(&mono[i * 2], &chunk[i * 4], 2);
        }
        chunk.swap(mono);
    }
    if (!prefix.empty()) chunk.insert(chunk.begin(), prefix.begin(), prefix.end());
    // Short chunks are filled up with silence to 100 ms: at 176400 bytes a second, 4000 bytes
    // become 17640.
    if (chunk.size() < hundredMs()) chunk.resize(hundredMs(), zero_);
    lastChunk_ = chunk.size();
    if (chunk.empty()) return;
    if (j_.accumulator && !j_.joined)
        j_.accumulator->push(chunk.data(), chunk.size());
    else
        KtrSaveUpdateAudio(j_.save, chunk.data(), static_cast<unsigned long>(chunk.size()));
}

void Pump::audioStep(long at) {
    const LONGLONG h = j_.joined ? 0 : j_.headMs;
    // Outside the clip, or for a source without sound, each request gets 100 ms of silence and the
    // source is not touched.
    if (!aLead_ || aClip_ || !j_.sourceSound) {
        const auto s = silence(hundredMs());
        hand(s.data(), s.size(), false);
        return;
    }
    CVideoSource* src = j_.source;
    src->SetActiveStream(1);
    auto sourceEnded = [&] {
        aClip_ = true;
        if (j_.joined || j_.tailMs <= 0) aDone_ = true;
        const auto s = silence(hundredMs());
        hand(s.data(), s.size(), false);
    };
    auto takeData = [&](std::vector<BYTE> prefix) {
        BYTE* data = nullptr;
        DWORD length = 0, actual = 0;
        if (!src->GetAudioData(&data, &length, &actual) || !data) {
            // The caller has already taken this silence out of `gap_`, so it is handed on even
            // when the sample gives no data; otherwise it would be lost.
            if (!prefix.empty()) return hand(prefix.data(), prefix.size(), false);
            // Data that never comes ends the clip's audio after the same bound as the pictures.
            if (++audioStalls_ >= stallLimit(j_)) sourceEnded();
            return;
        }
        audioStalls_ = 0;
        hand(data, actual, true, std::move(prefix));
    };
    if (j_.sequential) {
        if (src->UpdateFrame(0) != kUpdateReady) return sourceEnded();
        return takeData({});
    }
    const LONGLONG S = j_.startMs;
    const DWORD abs = j_.audio.nAvgBytesPerSec;
    if (gap_ == 0) {
        if (src->UpdateFrame(0) != kUpdateReady) return sourceEnded();
        LONGLONG a = 0, b = 0, c = 0;
        src->GetASampleTimes(&a, &b, &c);
        if (j_.unseekableWm) {
            for (int guard = 0; b / kTimeUnitsPerMs < S && guard < 100000; ++guard) {
                if (src->UpdateFrame(0) != kUpdateReady) return sourceEnded();
                src->GetASampleTimes(&a, &b, &c);
            }
        }
        const LONGLONG lo = std::min(a, b) / kTimeUnitsPerMs, hi = std::max(a, b) / kTimeUnitsPerMs;
        const LONGLONG outAt = j_.joined ? at - j_.audioStart : at - h;
        LONGLONG e = outAt;
        // Sound waiting in the accumulator is not in the saved time yet, so it is added as rounded
        // milliseconds: 3528 bytes at 176400 a second are 20 ms.
        if (j_.accumulator && !j_.joined && abs)
            e += (LONGLONG(j_.accumulator->fill()) * 1000 + abs / 2) / abs;
        if (hi < outAt + S) return;  // before the clip: dropped
        // Differences up to 2 ms are let pass. With a start of 5000, `e` at 1000 and a sample at
        // 6100, 100 ms are absent: 4410 frames at 44100 Hz, or 17640 bytes with a block of 4. The
        // gap is counted in whole frames to keep the channels aligned, and the sample waits in the
        // source.
        if (e + S + 2 < lo) {
            const LONGLONG frames = ((lo - e - S) * LONGLONG(j_.audio.nSamplesPerSec) + 500) / 1000;
            gap_ = frames * j_.audio.nBlockAlign;
            if (gap_ != 0) return;
        }
        return takeData({});
    }
    if (j_.accumulator && !j_.joined && lastChunk_ <= Mp4AudioAccumulator::kBlock && gap_ > 4068) {
        gap_ -= 4068;
        const auto s = silence(4068);
        return hand(s.data(), s.size(), false);
    }
    // A long gap goes out one second per request. Without an accumulator, 3.5 seconds take three
    // such chunks, and the last half second is put in front of the waiting sample.
    if (gap_ > LONGLONG(abs)) {
        gap_ -= abs;
        const auto s = silence(abs);
        return hand(s.data(), s.size(), false);
    }
    std::vector<BYTE> prefix = silence(static_cast<size_t>(gap_));
    gap_ = 0;
    takeData(std::move(prefix));
}

}  // namespace

// Flags, gap and stall counts start afresh on each call; what has to last over joined segments
// comes in through the job.
PumpEnd RunPump(PumpJob& job) {
    Pump pump(job);
    return pump.run();
}

}  // namespace medialib
