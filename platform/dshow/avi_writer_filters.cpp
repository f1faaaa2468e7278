// The AVI multiplexer ("AVI Mux") of a graph's write side: writes the file itself, through FFmpeg, under
// the name its file writer holds. As the maker's AVI writer it holds the file name itself and records its
// mode.
#include <cstring>

#include "platform/com/runtime.h"
#include "platform/dshow/compressor_table.h"
#include "platform/dshow/dv_writers.h"
#include "platform/dshow/maker_filters.h"
#include "platform/dshow/media_filters.h"
#include "platform/dshow/video_write_types.h"
#include "platform/dshow/write_status.h"

namespace platform::dshow {

namespace {

using namespace write_side;

// FFmpeg's codec of an encoder's picture type (an installed compressor's tag), "" for the others.
std::string encodedVideoCodec(const CMediaType& mt) {
    // Types that already have their own way into the file, as MJPG, YUV or RGB, answer an empty
    // name, and so does a type without a video header.
    const VIDEOINFOHEADER* v = videoHeader(mt);
    if (!v || mt.subtype == MEDIASUBTYPE_MJPG || isYuv(mt) || isRgb(mt)) return {};
    // The subtype and the header must name the same tag; a type in which they disagree is not
    // taken as encoded.
    if (mt.subtype != FourccGuid(v->bmiHeader.biCompression)) return {};
    return videoCodecForTag(v->bmiHeader.biCompression);
}

// ---- AVI Mux ----

class AviMux;

// One track of the file to be. It keeps no data itself: samples that pass the base class checks go
// to the filter's write(), and the end of the stream goes to its ended().
class MuxInput final : public CBaseInputPin {
  public:
    MuxInput(AviMux* owner, CCritSec* lock, HRESULT* hr, const std::u16string& name);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    // The track's index in the file, given by begin(). While it is negative, write() accepts the
    // pin's samples and drops them.
    int stream = -1;
    // Set by the filter's ended() and cleared when begin() sets up the pin's track for a new file.
    bool ended = false;

  private:
    // Not a counted reference: the filter deletes its pins in its destructor and so outlives them.
    AviMux* owner_;
};

// No file bytes pass through this pin. Its connection leads fileName() to the file writer that
// knows the name, and it passes on the end of the stream once the file is finished.
class MuxOutput final : public CBaseOutputPin {
  public:
    MuxOutput(AviMux* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Stream && type->subtype == MEDIASUBTYPE_Avi
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *type = CMediaType(MEDIATYPE_Stream);
        type->subtype = MEDIASUBTYPE_Avi;
        type->formattype = FORMAT_None;
        return S_OK;
    }
};

// Pause() opens the file through begin(), or defers that to the first picture. write() then adds
// the samples of all inputs, and the file is finished by the last ended() or by Stop(), whichever
// comes first. The class id chooses between a multiplexer with an output pin and a writer that
// holds the file name itself.
class AviMux final : public CBaseFilter,
                     public IFileSinkFilter,
                     public ILumoraAviWriterMode,
                     public IWriteStatus {
  public:
    AviMux(IUnknown* outer, HRESULT* hr, const CLSID& clsid)
        : CBaseFilter("AVI Mux", outer, &lock_, clsid, hr), writer_mode_(clsid == CLSID_LumoraAviWriter) {
        // The output pin is made in both modes, but as a writer the filter doesn't list it among
        // its pins.
        output_ = new MuxOutput(this, &lock_, hr);
        inputs_.push_back(new MuxInput(this, &lock_, hr, u"Input 01"));
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // The file name and mode interfaces are answered only as a writer; otherwise the name
        // belongs to the filter behind the output. The write status is answered in both modes.
        if (writer_mode_ && iid == IID_IFileSinkFilter)
            return com::GetInterface(static_cast<IFileSinkFilter*>(this), object);
        if (writer_mode_ && iid == IID_LumoraAviWriterMode)
            return com::GetInterface(static_cast<ILumoraAviWriterMode*>(this), object);
        if (iid == IID_IWriteStatus) return com::GetInterface(static_cast<IWriteStatus*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    // ---- the writer's own file and mode ----
    HRESULT SetFileName(LPCWSTR name, const AM_MEDIA_TYPE*) override {
        if (!name) return E_POINTER;
        CAutoLock hold(&lock_);
        // begin() reads the name when it opens the file, so a change during a write counts for the
        // next file.
        file_ = name;
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override {
        if (!name) return E_POINTER;
        CAutoLock hold(&lock_);
        if (type) *type = AM_MEDIA_TYPE{};
        *name = file_.empty() ? nullptr : TaskString(file_);
        // Without a name the caller gets null together with E_FAIL.
        return file_.empty() ? E_FAIL : S_OK;
    }
    HRESULT SetMode(LONG mode) override {
        // Recorded as exactly four bytes, whatever the width of LONG.
        const int32_t m = mode;
        recordMakerSettings(CLSID_LumoraAviWriter, &m, sizeof m);
        return S_OK;
    }
    // A write of the file failed (a full disk): the samples and the end report it.
    BOOL WriteFailed() override { return failed_ ? TRUE : FALSE; }
    ~AviMux() override {
        delete output_;
        for (MuxInput* p : inputs_) delete p;
    }
    // The maker's writer has no output: it writes the file itself.
    int GetPinCount() override { return static_cast<int>(inputs_.size()) + (writer_mode_ ? 0 : 1); }
    CBasePin* GetPin(int n) override {
        // Pin 0 is the output and inputs start at 1. A writer shows no output, so its pin 0
        // becomes 1 here and finds inputs_[0].
        if (writer_mode_) ++n;
        if (n == 0) return output_;
        return n >= 1 && n <= static_cast<int>(inputs_.size()) ? inputs_[static_cast<size_t>(n - 1)]
                                                               : nullptr;
    }
    // A free input is always there.
    void inputConnected() {
        HRESULT hr = S_OK;
        char16_t name[16] = u"Input 00";
        // With one input present n is 2 and the new pin is "Input 02"; n = 12 gives the digits 1
        // and 2. Inputs are only ever added, and stay until the filter is destroyed.
        size_t n = inputs_.size() + 1;
        name[6] = char16_t(u'0' + n / 10 % 10);
        name[7] = char16_t(u'0' + n % 10);
        inputs_.push_back(new MuxInput(this, &lock_, &hr, name));
    }

    // A video input whose type gives no frame time makes the file begin with the first sample, whose
    // duration then is the frame time.
    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        // Going from running to paused must not open the file again, so this is done only from the
        // stopped state.
        if (state_ == State_Stopped) {
            deferred_ = false;
            for (MuxInput* p : inputs_)
                if (p->IsConnected() && p->CurrentMediaType().majortype == MEDIATYPE_Video &&
                    videoHeader(p->CurrentMediaType())->AvgTimePerFrame <= 0)
                    deferred_ = true;
            // The file is opened before the base class activates the pins, so that the first
            // sample finds a writer. If it can't be opened, the filter stays stopped.
            HRESULT hr = deferred_ ? S_OK : begin(0);
            if (FAILED(hr)) return hr;
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override {
        CAutoLock hold(&lock_);
        {
            CAutoLock streaming(&receiveLock_);
            // Sound was held but no picture came. The file is begun now, with no frame time known,
            // so that the sound isn't lost.
            if (deferred_ && !writer_ && SUCCEEDED(begin(0))) writeHeld();
            // Must be cleared before the lock is released: a late picture would otherwise find no
            // writer, call begin() and start the file again.
            deferred_ = false;
            held_.clear();
            if (writer_ && !writer_->finish()) failed_ = true;
            writer_.reset();
            if (dvWriter_ && !dvWriter_->finish()) failed_ = true;
            dvWriter_.reset();
        }
        // Called with receiveLock_ released, so a sample waiting in write() can go on. It finds no
        // writer and is dropped.
        return CBaseFilter::Stop();
    }

    HRESULT write(MuxInput* pin, IMediaSample* sample) {
        // Samples of different inputs can arrive on different threads; the lock lets one at a time
        // reach the writer.
        CAutoLock hold(&receiveLock_);
        REFERENCE_TIME a = 0, b = 0;
        HRESULT timed = sample->GetTime(&a, &b);
        if (deferred_ && !writer_) {
            const bool video = pin->CurrentMediaType().majortype == MEDIATYPE_Video;
            if (!video) {
                // Sound before the first picture waits for it: the picture's duration is the frame time.
                BYTE* d = nullptr;
                sample->GetPointer(&d);
                // The bytes are copied because the sample's buffer may be reused once Receive()
                // has returned.
                held_.push_back({pin, std::vector<BYTE>(d, d + sample->GetActualDataLength()), a});
                return S_OK;
            }
            // S_OK means that both times are given. A first picture from 0 to 400000 makes the
            // frame time 400000, that is 25 pictures a second; without a usable duration 0 is
            // passed and begin() takes its default.
            HRESULT hr = begin(timed == S_OK && b > a ? b - a : 0);
            // Cleared after a failure too, so that begin() isn't tried again with each further
            // sample.
            deferred_ = false;
            if (FAILED(hr)) return hr;
            // The held sound came first and is written before this picture.
            if (!writeHeld()) return E_FAIL;
        }
        if (dvWriter_ && pin->stream >= 0) {
            BYTE* d = nullptr;
            sample->GetPointer(&d);
            // After one failed write, every later sample is refused without touching the file,
            // until begin() clears failed_ for a new one.
            if (failed_ || !dvWriter_->write(d, static_cast<size_t>(sample->GetActualDataLength()))) {
                failed_ = true;
                return E_FAIL;
            }
            return S_OK;
        }
        // No file is open, or the input has no track in it: the sample is accepted and dropped,
        // and the graph keeps running.
        if (!writer_ || pin->stream < 0) return S_OK;
        if (failed_) return E_FAIL;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        // Each audio block counts as a key frame; pictures do only when their sample is marked as
        // a sync point.
        if (writer_->write(
                pin->stream, p, static_cast<size_t>(sample->GetActualDataLength()), a,
                sample->IsSyncPoint() == S_OK || pin->CurrentMediaType().majortype == MEDIATYPE_Audio))
            return S_OK;
        failed_ = true;
        return E_FAIL;
    }
    HRESULT ended(MuxInput* pin) {
        bool all = true;
        {
            CAutoLock hold(&receiveLock_);
            pin->ended = true;
            // Unconnected inputs don't count, else the free input would keep the file from ever
            // being finished.
            for (MuxInput* p : inputs_)
                if (p->IsConnected() && !p->ended) all = false;
            // All inputs ended without a picture: the held sound gets its file now. deferred_ is
            // cleared as well, else Stop() would find no writer and begin the same file again.
            if (all && deferred_ && !writer_) {
                if (SUCCEEDED(begin(0))) writeHeld();
                deferred_ = false;
            }
            if (all && writer_) {
                if (!writer_->finish()) failed_ = true;
                writer_.reset();
            }
            if (all && dvWriter_) {
                if (!dvWriter_->finish()) failed_ = true;
                dvWriter_.reset();
            }
        }
        // Sent only after the file is finished and receiveLock_ released, so the filters behind
        // see the end when the file is complete.
        if (all && !writer_mode_ && output_->IsConnected()) output_->DeliverEndOfStream();
        return S_OK;
    }

  private:
    // Sound that waits for the first picture: a copy of its bytes, its start time and the input it
    // came through.
    struct Held {
        MuxInput* pin;
        std::vector<BYTE> data;
        REFERENCE_TIME time;
    };
    // The sound that came before the file began.
    bool writeHeld() {
        // Callers hold receiveLock_. A failed block doesn't stop the loop, but it marks the whole
        // write as failed. Sound of an input without a track is dropped.
        bool ok = true;
        for (const Held& h : held_)
            if (writer_ && h.pin->stream >= 0 &&
                !writer_->write(h.pin->stream, h.data.data(), h.data.size(), h.time, true))
                ok = false;
        held_.clear();
        if (!ok) failed_ = true;
        return ok;
    }
    // `frameTime` stands for a video input's frame time its type does not give (0: 1/30 s).
    // The file name: the writer's own, else that of the file writer behind the output.
    HRESULT fileName(std::string* path) {
        if (writer_mode_) {
            if (file_.empty()) return E_FAIL;
            *path = MediaHostPath(file_);
            return S_OK;
        }
        IPin* peer = output_->GetConnected();
        if (!peer) return VFW_E_NOT_CONNECTED;
        PIN_INFO info{};
        if (FAILED(peer->QueryPinInfo(&info))) return E_FAIL;
        IFileSinkFilter* sink = nullptr;
        HRESULT hr = info.pFilter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
        // QueryPinInfo() hands out the filter with a reference, which is given back as soon as the
        // sink interface has been asked for.
        info.pFilter->Release();
        if (FAILED(hr)) return hr;
        LPOLESTR file = nullptr;
        hr = sink->GetCurFile(&file, nullptr);
        sink->Release();
        if (FAILED(hr)) return hr;
        *path = MediaHostPath(file);
        // The name comes as task memory that belongs to the caller.
        com::CoTaskMemFree(file);
        return S_OK;
    }
    // Builds the writer in a local pointer and moves it into its member only when the file is
    // open, so an early return leaves no half-made writer behind. write(), ended() and Stop() call
    // it with receiveLock_ already held, so that lock must allow its own thread to take it again.
    HRESULT begin(REFERENCE_TIME frameTime) {
        std::string path;
        HRESULT hr = fileName(&path);
        if (FAILED(hr)) return hr;
        failed_ = false;
        // One interleaved DV stream: a type-1 file of our own writer.
        for (MuxInput* p : inputs_)
            if (p->IsConnected() && p->CurrentMediaType().majortype == MEDIATYPE_Interleaved) {
                // The first interleaved input gets the file to itself; no tracks are set up for
                // other inputs.
                p->ended = false;
                p->stream = 0;
                auto dv = std::make_unique<DvAviWriter>();
                // A PAL frame of DV takes 144000 bytes. Any other sample size, such as the 120000
                // of NTSC, is written as not PAL.
                const bool pal = p->CurrentMediaType().lSampleSize == 144000;
                if (!dv->begin(path, pal)) return com::HRESULT_FROM_WIN32(5);  // ERROR_ACCESS_DENIED
                CAutoLock streaming(&receiveLock_);
                dvWriter_ = std::move(dv);
                return S_OK;
            }
        auto w = std::make_unique<AviWriter>();
        for (MuxInput* p : inputs_) {
            // Clears what an earlier file left in the pin; an unconnected input keeps -1.
            p->ended = false;
            p->stream = -1;
            if (!p->IsConnected()) continue;
            const CMediaType& mt = p->CurrentMediaType();
            if (mt.majortype == MEDIATYPE_Video) {
                const VIDEOINFOHEADER* v = videoHeader(mt);
                // The type's own frame time comes first, then the first picture's duration, then
                // the default. Times are in units of 100 ns, so 333333 is 1/30 s.
                REFERENCE_TIME frame = v->AvgTimePerFrame > 0 ? v->AvgTimePerFrame
                                       : frameTime > 0        ? frameTime
                                                              : 333333;
                const std::string encoded = encodedVideoCodec(mt);
                // Pictures that are already compressed keep their tag and go in under their
                // codec's name; the others go in under the codec that videoCodecOf() chooses.
                if (!encoded.empty())
                    p->stream = w->addEncodedVideo(encoded, v->bmiHeader.biCompression, v->bmiHeader.biWidth,
                                                   v->bmiHeader.biHeight, v->bmiHeader.biBitCount, frame, {});
                else
                    p->stream = w->addVideo(videoCodecOf(mt), v->bmiHeader.biWidth, v->bmiHeader.biHeight,
                                            v->bmiHeader.biBitCount, frame);
            } else {
                const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
                // Only plain 8 or 16-bit PCM with a matching frame size takes the simple way.
                // Other sound is added under its format tag, with its extra bytes.
                if (wf->wFormatTag == WAVE_FORMAT_PCM && mt.subtype == MEDIASUBTYPE_PCM && wf->cbSize == 0 &&
                    (wf->wBitsPerSample == 8 || wf->wBitsPerSample == 16) &&
                    wf->nBlockAlign == wf->nChannels * wf->wBitsPerSample / 8) {
                    p->stream =
                        w->addAudio(static_cast<int>(wf->nSamplesPerSec), wf->nChannels, wf->wBitsPerSample);
                } else {
                    const auto* extra = mt.pbFormat + sizeof(WAVEFORMATEX);
                    std::vector<uint8_t> extradata(extra, extra + wf->cbSize);
                    // The writer wants bits a second: 16000 bytes a second become 128000. The
                    // product is made in 64 bits so that it can't overflow.
                    p->stream = w->addEncodedAudio(audioCodecForTag(wf->wFormatTag), wf->wFormatTag,
                                                   static_cast<int>(wf->nSamplesPerSec), wf->nChannels,
                                                   wf->nBlockAlign, int64_t{wf->nAvgBytesPerSec} * 8,
                                                   wf->wBitsPerSample, extradata);
                }
            }
            // One refused track fails the whole start, before the file is begun.
            if (p->stream < 0) return VFW_E_TYPE_NOT_ACCEPTED;
        }
        if (!w->begin(path)) return com::HRESULT_FROM_WIN32(5);  // ERROR_ACCESS_DENIED
        CAutoLock streaming(&receiveLock_);
        writer_ = std::move(w);
        return S_OK;
    }

    // Where both are held, lock_ is taken first, as in Stop() and in Pause() through begin().
    // receiveLock_ guards the writers and the held sound.
    CCritSec lock_, receiveLock_;
    MuxOutput* output_;
    std::vector<MuxInput*> inputs_;
    // begin() fills either this or dvWriter_, and write() goes by which of them is set.
    std::unique_ptr<AviWriter> writer_;
    std::unique_ptr<DvAviWriter> dvWriter_;
    std::vector<Held> held_;
    bool deferred_ = false;  // the file begins with the first sample
    const bool writer_mode_;
    std::u16string file_;
    // Atomic because WriteFailed() reads it without a lock.
    std::atomic<bool> failed_{false};
};

MuxOutput::MuxOutput(AviMux* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("mux output", owner, lock, hr, u"AVI Out") {}

MuxInput::MuxInput(AviMux* owner, CCritSec* lock, HRESULT* hr, const std::u16string& name)
    : CBaseInputPin("mux input", owner, lock, hr, name.c_str()), owner_(owner) {}

HRESULT MuxInput::CheckMediaType(const CMediaType* type) {
    // Of the interleaved types only dvsd is taken, the one begin() hands to the DV writer.
    if (type->majortype == MEDIATYPE_Interleaved)
        return type->subtype == MEDIASUBTYPE_dvsd ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (type->majortype == MEDIATYPE_Video) {
        if ((type->subtype == MEDIASUBTYPE_MJPG || isYuv(*type)) && sensibleSize(videoHeader(*type)))
            return S_OK;
        // A compressed type is taken only if its tag has a known codec, the same test that begin()
        // uses to choose the track.
        if (!encodedVideoCodec(*type).empty() && sensibleSize(videoHeader(*type))) return S_OK;
        return isRgb(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (type->majortype == MEDIATYPE_Audio && type->subtype != MEDIASUBTYPE_PCM &&
        type->formattype == FORMAT_WaveFormatEx && type->cbFormat >= sizeof(WAVEFORMATEX)) {
        const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
        // The extra bytes that cbSize announces must lie within the format block, because begin()
        // copies them from there.
        return type->cbFormat >= sizeof(WAVEFORMATEX) + wf->cbSize &&
                       !audioCodecForTag(wf->wFormatTag).empty() && wf->nChannels >= 1 &&
                       wf->nSamplesPerSec > 0
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (type->majortype == MEDIATYPE_Audio && type->subtype == MEDIASUBTYPE_PCM &&
        type->formattype == FORMAT_WaveFormatEx && type->cbFormat >= 16) {
        const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
        return wf->nChannels >= 1 && wf->nSamplesPerSec > 0 &&
                       (wf->wBitsPerSample == 8 || wf->wBitsPerSample == 16)
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MuxInput::CompleteConnect(IPin*) {
    // Each completed connection uses up the free input, so a new one is added at once.
    owner_->inputConnected();
    return S_OK;
}

HRESULT MuxInput::Receive(IMediaSample* sample) {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Only a plain S_OK lets the sample into the file; other answers of the base class, successful
    // ones included, go back to the sender unchanged.
    return hr == S_OK ? owner_->write(this, sample) : hr;
}

HRESULT MuxInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    return hr == S_OK ? owner_->ended(this) : hr;
}

}  // namespace

HRESULT CreateAviMux(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    // Any class id but the maker's writer makes the ordinary multiplexer.
    return HandOut(new (std::nothrow)
                       AviMux(outer, &hr, clsid == CLSID_LumoraAviWriter ? clsid : CLSID_AviDest),
                   iid, object);
}

}  // namespace platform::dshow
