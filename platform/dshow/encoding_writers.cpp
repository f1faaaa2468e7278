// The writers of the MPEG and MP4 save graphs, which write their files themselves: the maker's MPEG
// writer (RGB pictures and PCM encoded to MPEG-1 or MPEG-2 and a program stream) and its MPEG-4
// multiplexer (MPEG-4 or H.264 pictures and AAC sound into MP4; raw RGB pictures it encodes itself), with
// the colour space converter the MPEG graph puts before its writer.
#include <algorithm>
#include <cstring>

#include "platform/com/runtime.h"
#include "platform/dshow/maker_filters.h"
#include "platform/dshow/media_filters.h"
#include "platform/dshow/packet_muxer.h"
#include "platform/dshow/transform_inplace.h"
#include "platform/dshow/video_write_types.h"
#include "platform/dshow/write_status.h"

namespace platform::dshow {

namespace {

using namespace write_side;

// memcpy because the settings blocks are plain bytes with no promised alignment. The caller must
// keep offset + 4 inside the block; nothing is checked here.
int32_t field(const void* block, size_t offset) {
    int32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, 4);
    return v;
}

void setField(void* block, size_t offset, int32_t v) {
    std::memcpy(static_cast<uint8_t*>(block) + offset, &v, 4);
}

bool isPcm(const CMediaType& mt) {
    // The 16-byte minimum covers the structure up to and including wBitsPerSample, the last member
    // read below; cbSize lies beyond it and must not be touched here.
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM ||
        mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < 16)
        return false;
    const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    return (wf->nChannels == 1 || wf->nChannels == 2) && wf->nSamplesPerSec > 0 && wf->wBitsPerSample == 16;
}

const WAVEFORMATEX* waveFormat(const CMediaType& mt) {
    return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
}

// The usual rates exactly (29.97 as 30000/1001), others to the 100 ns.
std::pair<int, int> ExactRate(int64_t frameTime) {
    // 10,000,000 * 1001 / 30000 cuts to 333,666, so the one-tick tolerance also takes 333,667.
    for (const auto& r : {std::pair{30000, 1001}, std::pair{24000, 1001}})
        if (std::llabs(frameTime - int64_t{10'000'000} * r.second / r.first) <= 1) return r;
    // frameTime must not be zero; the callers put 400000 or 333333 in place of a missing one.
    // 400,000 gives 25/1, while 333,333 does not divide evenly and becomes 10000000/333333 below.
    if (10'000'000 % frameTime == 0) return {static_cast<int>(10'000'000 / frameTime), 1};
    return {10'000'000, static_cast<int>(frameTime)};
}

struct Piece;
// The duration of the first held sample of a pin whose type passes `which` (0 when none).
template <typename Which>
int64_t firstDuration(const std::vector<Piece>& held, Which which);

// ---- Color Space Converter: the pictures go through as they are ----

class ColourConverter final : public CTransInPlaceFilter {
  public:
    ColourConverter(IUnknown* outer, HRESULT* hr) : CTransInPlaceFilter("Colour", outer, CLSID_Colour, hr) {}
    DECLARE_IUNKNOWN
    HRESULT CheckInputType(const CMediaType* type) override {
        return isRgb(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample*) override { return S_OK; }
};

// ---- the writer base: inputs, the file name, the deferred start ----

class EncodingWriter;

// A thin pin: it leaves the choice of types, the samples and the end of stream to its owner, and
// carries the per-run state that the owner resets in Pause.
class WriterInput final : public CBaseInputPin {
  public:
    WriterInput(EncodingWriter* owner, CCritSec* lock, HRESULT* hr, const std::u16string& name);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    // Index of the muxer stream, set by the writer's begin; -1 means there is none.
    int stream = -1;
    bool started = false;  // a sample (or the end) came
    bool ended = false;

  private:
    EncodingWriter* owner_;
};

// A sample as the writers keep it.
struct Piece {
    WriterInput* pin = nullptr;
    // Filled for held samples only; once the file has begun, take gets the sample's own buffer and
    // this stays empty.
    std::vector<uint8_t> data;
    REFERENCE_TIME start = 0, stop = 0;
    bool key = false;
};

template <typename Which>
int64_t firstDuration(const std::vector<Piece>& held, Which which) {
    // The first match decides even if it has no usable duration; later samples are not consulted.
    for (const Piece& p : held)
        if (which(p.pin->CurrentMediaType())) return p.stop > p.start ? p.stop - p.start : 0;
    return 0;
}

// Holds samples until each connected input has delivered one or ended, because begin needs the
// first samples' durations and stream headers to set up the streams. It then replays them through
// take and passes later samples straight on. The last end of stream or Stop closes the file
// through complete. Subclasses supply accept, begin, take and finish.
class EncodingWriter : public CBaseFilter, public IFileSinkFilter, public IWriteStatus {
  public:
    EncodingWriter(const char* name, IUnknown* outer, HRESULT* hr, const CLSID& clsid)
        : CBaseFilter(name, outer, &lock_, clsid, hr) {
        inputs_.push_back(new WriterInput(this, &lock_, hr, u"Input 01"));
    }
    ~EncodingWriter() override {
        for (WriterInput* p : inputs_) delete p;
    }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IFileSinkFilter) return com::GetInterface(static_cast<IFileSinkFilter*>(this), object);
        if (iid == IID_IWriteStatus) return com::GetInterface(static_cast<IWriteStatus*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT SetFileName(LPCWSTR name, const AM_MEDIA_TYPE*) override {
        if (!name) return E_POINTER;
        CAutoLock hold(&lock_);
        file_ = name;
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override {
        if (!name) return E_POINTER;
        CAutoLock hold(&lock_);
        if (type) *type = AM_MEDIA_TYPE{};
        *name = file_.empty() ? nullptr : TaskString(file_);
        return file_.empty() ? E_FAIL : S_OK;
    }
    // Reads without a lock, which is why failed_ is atomic.
    BOOL WriteFailed() override { return failed_ ? TRUE : FALSE; }
    int GetPinCount() override { return static_cast<int>(inputs_.size()); }
    CBasePin* GetPin(int n) override {
        return n >= 0 && n < static_cast<int>(inputs_.size()) ? inputs_[static_cast<size_t>(n)] : nullptr;
    }
    // A free input is always there.
    void inputConnected() {
        HRESULT hr = S_OK;
        char16_t name[16] = u"Input 00";
        // n is the number of the pin about to be added: with one pin present it is 2 and the name
        // becomes Input 02. The name shows the last two digits. The vector holds pointers, so
        // growing it does not move the pins.
        const size_t n = inputs_.size() + 1;
        name[6] = char16_t(u'0' + n / 10 % 10);
        name[7] = char16_t(u'0' + n % 10);
        inputs_.push_back(new WriterInput(this, &lock_, &hr, name));
    }
    virtual HRESULT accept(const CMediaType* type) = 0;

    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        // The reset is for a new run only; a pause of a running graph keeps the open file and its
        // streams. An empty file name is refused here, before samples can come.
        if (state_ == State_Stopped) {
            CAutoLock streaming(&receiveLock_);
            held_.clear();
            begun_ = finished_ = false;
            failed_ = false;
            for (WriterInput* p : inputs_) p->started = p->ended = false, p->stream = -1;
            if (file_.empty()) return E_FAIL;
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override {
        CAutoLock hold(&lock_);
        {
            // Comes before the base class stops, so a graph halted in mid-stream still gets its
            // file closed through finish. After a normal end finished_ is set and this does
            // nothing.
            CAutoLock streaming(&receiveLock_);
            complete();
        }
        return CBaseFilter::Stop();
    }

    HRESULT write(WriterInput* pin, IMediaSample* sample) {
        CAutoLock hold(&receiveLock_);
        // After a failure the error goes back upstream; after the end, late samples are accepted
        // and dropped.
        if (failed_) return E_FAIL;
        if (finished_) return S_OK;
        Piece piece;
        piece.pin = pin;
        BYTE* d = nullptr;
        sample->GetPointer(&d);
        if (FAILED(sample->GetTime(&piece.start, &piece.stop))) piece.start = piece.stop = 0;
        piece.key = sample->IsSyncPoint() == S_OK;
        pin->started = true;
        if (!begun_) {
            // Copied because the buffer goes back to its allocator once Receive returns, while the
            // piece waits for the other inputs.
            piece.data.assign(d, d + sample->GetActualDataLength());
            held_.push_back(std::move(piece));
            if (!allStarted()) return S_OK;
            return startHeld() ? S_OK : E_FAIL;
        }
        if (!take(pin, d, static_cast<size_t>(sample->GetActualDataLength()), piece)) failed_ = true;
        return failed_ ? E_FAIL : S_OK;
    }
    HRESULT ended(WriterInput* pin) {
        CAutoLock hold(&receiveLock_);
        // started is set too, so an input that ends without a sample no longer holds the others
        // back; the next sample elsewhere then starts the file.
        pin->ended = pin->started = true;
        for (WriterInput* p : inputs_)
            if (p->IsConnected() && !p->ended) return S_OK;
        complete();
        return S_OK;
    }

  protected:
    // The file begins: streams for the connected inputs (their `stream`), the file created.
    virtual bool begin(const std::string& path, const std::vector<Piece>& held) = 0;
    // One sample of an input after the beginning.
    virtual bool take(WriterInput* pin, const uint8_t* data, size_t size, const Piece& piece) = 0;
    // The end: what the encoders hold, the trailer.
    virtual bool finish() = 0;

    std::vector<WriterInput*> connected() const {
        std::vector<WriterInput*> out;
        for (WriterInput* p : inputs_)
            if (p->IsConnected()) out.push_back(p);
        return out;
    }

    // lock_ covers settings, the file name and state changes; receiveLock_ makes samples, ends and
    // the closing of the file take turns, since inputs may deliver on different threads.
    CCritSec lock_, receiveLock_;

  private:
    bool allStarted() const {
        for (WriterInput* p : inputs_)
            if (p->IsConnected() && !p->started) return false;
        return true;
    }
    bool startHeld() {
        // Set before begin is tried, so a failed start is not tried again when complete runs.
        begun_ = true;
        std::vector<Piece> held = std::move(held_);
        held_.clear();
        if (!begin(MediaHostPath(file_), held)) return failed_ = true, false;
        for (const Piece& p : held)
            if (!take(p.pin, p.data.data(), p.data.size(), p)) return failed_ = true, false;
        return true;
    }
    void complete() {
        // Reached from the last end of stream and again from Stop; this check lets finish run
        // once.
        if (finished_) return;
        if (!begun_) {
            // Nothing came on some input: the file begins with what there is.
            bool any = false, connectedAny = false;
            for (WriterInput* p : inputs_) {
                any = any || (p->IsConnected() && p->started);
                connectedAny = connectedAny || p->IsConnected();
            }
            // Connected inputs that gave nothing: there is no file to speak of.
            if (!any) {
                if (connectedAny && !file_.empty()) failed_ = true;
                return;
            }
            if (!startHeld()) return;
        }
        finished_ = true;
        // finish relies on what begin set up, so it is skipped once a step has failed, and no
        // trailer is written then.
        if (!failed_ && !finish()) failed_ = true;
    }

    std::vector<WriterInput*> inputs_;
    std::vector<Piece> held_;
    std::u16string file_;
    bool begun_ = false, finished_ = false;
    std::atomic<bool> failed_{false};
};

WriterInput::WriterInput(EncodingWriter* owner, CCritSec* lock, HRESULT* hr, const std::u16string& name)
    : CBaseInputPin("writer input", owner, lock, hr, name.c_str()), owner_(owner) {}

HRESULT WriterInput::CheckMediaType(const CMediaType* type) {
    return owner_->accept(type);
}

HRESULT WriterInput::CompleteConnect(IPin*) {
    owner_->inputConnected();
    return S_OK;
}

HRESULT WriterInput::Receive(IMediaSample* sample) {
    // The base class checks the streaming state first; a result other than S_OK, such as S_FALSE
    // while flushing, goes back unchanged and the sample is not written.
    HRESULT hr = CBaseInputPin::Receive(sample);
    return hr == S_OK ? owner_->write(this, sample) : hr;
}

HRESULT WriterInput::EndOfStream() {
    HRESULT hr = CheckStreaming();
    return hr == S_OK ? owner_->ended(this) : hr;
}

// ---- the MPEG writer ----

// Kbit/s of the MPEG-1 Layer II bit-rate indexes 1-14.
constexpr int kLayer2Rates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

// What the writer makes: kind 1 MPEG-1, 0 MPEG-2, 2 VCD, 4 SVCD, 3 DVD.
struct MpegTarget {
    int kind = 0;
    int width = 0, height = 0;  // 0: the pictures'
    int rateCode = 0;           // MPEG frame_rate_code (0: the pictures' rate)
    // Bits per second. With bitRate at zero or below, the encoder gets a fixed quantiser instead
    // of a rate.
    int64_t bitRate = 0, maxBitRate = 0;
    int audioIndex = 11;
    std::string padText;
};

// One class behind three class ids. Each settings interface reduces its own record to target_, and
// begin builds the encoders and the muxer from that and the input types, so a new setting has to
// reach target_ to have an effect. Pictures and sound are encoded in take and flushed in finish.
class MpegWriter final : public EncodingWriter, public IMpegClassicSettings, public IMpegExtendedSettings {
  public:
    MpegWriter(IUnknown* outer, HRESULT* hr, const CLSID& clsid)
        : EncodingWriter("Mpeg Writer", outer, hr, clsid) {
        // The extended writer's own values, which the library changes in part.
        std::memset(extended_, 0, sizeof extended_);
        // These are what GetSettings returns until a record is set. They do not reach target_ by
        // themselves: without SetSettings, begin picks its values from the picture width.
        setField(extended_, 24, 2);
        setField(extended_, 44, 3);
        setField(extended_, 48, 4'000'000);
        setField(extended_, 96, 1);
        setField(extended_, 136, 9'000'000);
        setField(extended_, 144, 1);
        setField(extended_, 148, 11);
        setField(extended_, 152, 44100);
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // Each settings interface belongs to one class id; CLSID_MpegWriterMux gets neither and so
        // runs without a record.
        if (iid == IID_MpegClassicSettings && clsid_ == CLSID_MpegWriterClassic)
            return com::GetInterface(static_cast<IMpegClassicSettings*>(this), object);
        if (iid == IID_MpegExtendedSettings && clsid_ == CLSID_MpegWriterExtended)
            return com::GetInterface(static_cast<IMpegExtendedSettings*>(this), object);
        return EncodingWriter::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT SetSettings(const void* record, const void* flags, const LONG* pair, const LONG* value) override {
        if (!record || !flags || !pair || !value) return E_POINTER;
        CAutoLock hold(&lock_);
        // record, flags, the two LONGs of pair and the one of value, end to end in one block; the
        // 12 bytes are those three LONGs.
        std::vector<uint8_t> all(kMpegClassicSettingsSize + kMpegClassicFlagsSize + 12);
        std::memcpy(all.data(), record, kMpegClassicSettingsSize);
        std::memcpy(all.data() + kMpegClassicSettingsSize, flags, kMpegClassicFlagsSize);
        const int32_t tail[3] = {pair[0], pair[1], *value};
        std::memcpy(all.data() + kMpegClassicSettingsSize + kMpegClassicFlagsSize, tail, sizeof tail);
        recordMakerSettings(CLSID_MpegWriterClassic, all.data(), all.size());
        // This record already uses the target's own kind numbers, so there is no table as in the
        // extended one. A value outside 0-4 is kept here and handled in begin.
        target_.kind = field(record, 8);
        target_.rateCode = field(record, 12);
        target_.bitRate = field(record, 16);
        target_.maxBitRate = field(record, 72);
        target_.audioIndex = field(record, 48);
        target_.width = field(record, 124);
        target_.height = field(record, 128);
        configured_ = true;
        return S_OK;
    }
    HRESULT GetSettings(void* record) override {
        if (!record) return E_POINTER;
        CAutoLock hold(&lock_);
        // The caller's block must hold kMpegExtendedSettingsSize bytes, as the whole record is
        // copied.
        std::memcpy(record, extended_, sizeof extended_);
        return S_OK;
    }
    HRESULT SetSettings(const void* record) override {
        if (!record) return E_POINTER;
        CAutoLock hold(&lock_);
        std::memcpy(extended_, record, sizeof extended_);
        recordMakerSettings(CLSID_MpegWriterExtended, extended_, sizeof extended_);
        // The record's kind codes: 0 MPEG-1, 1 VCD, 2 MPEG-2, 3 SVCD, 4 DVD.
        static constexpr int kKinds[5] = {1, 2, 0, 4, 3};
        // Code 1 gives kind 2 (VCD), code 4 gives 3 (DVD); an unknown code falls back to MPEG-2.
        const int code = field(extended_, 24);
        target_.kind = code >= 0 && code < 5 ? kKinds[code] : 0;
        // The size at 32 and 36 wins; where it is not positive, the one at 84 and 88 is taken, for
        // width and height separately.
        target_.width = field(extended_, 32) > 0 ? field(extended_, 32) : field(extended_, 84);
        target_.height = field(extended_, 36) > 0 ? field(extended_, 36) : field(extended_, 88);
        target_.rateCode = field(extended_, 44);
        target_.bitRate = field(extended_, 48);
        target_.maxBitRate = field(extended_, 136);
        target_.audioIndex = field(extended_, 148);
        // strnlen stops at the end of the record, as the text need not be terminated.
        const char* text = reinterpret_cast<const char*>(extended_ + 180);
        target_.padText = std::string(text, strnlen(text, sizeof extended_ - 180));
        configured_ = true;
        return S_OK;
    }
    // Ignored: begin decides from the connected inputs that delivered samples.
    HRESULT SetHasVideo(BOOL) override { return S_OK; }
    HRESULT SetHasAudio(BOOL) override { return S_OK; }

    HRESULT accept(const CMediaType* type) override {
        return isRgb(*type) || isPcm(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

  protected:
    bool begin(const std::string& path, const std::vector<Piece>& held) override {
        MpegTarget t;
        {
            CAutoLock hold(&lock_);
            // A copy, so the guesses below for a missing record do not stay in target_ for the
            // next run.
            t = target_;
        }
        const std::vector<WriterInput*> pins = connected();
        const int64_t sampleTime = firstDuration(held, isRgb);
        const VIDEOINFOHEADER* v = nullptr;
        const WAVEFORMATEX* wf = nullptr;
        // An input that gave nothing (pictures all skipped) gets no stream.
        for (WriterInput* p : pins) {
            if (std::none_of(held.begin(), held.end(), [p](const Piece& h) { return h.pin == p; })) continue;
            if (isRgb(p->CurrentMediaType()))
                v = videoHeader(p->CurrentMediaType());
            else
                wf = waveFormat(p->CurrentMediaType());
        }
        if (!configured_) {
            // No record: the kind follows the picture width.
            const int w = v ? v->bmiHeader.biWidth : 0;
            // For example 720 gives 3 (DVD) at 6 Mbit/s; with no pictures w is 0 and plain MPEG-2
            // is left.
            t.kind = w == 352 ? 2 : w == 480 ? 4 : w == 720 ? 3 : 0;
            t.bitRate = t.kind == 2   ? 1'150'000
                        : t.kind == 4 ? 2'356'000
                        : t.kind == 3 ? 6'000'000
                                      : 4'000'000;
            t.audioIndex = 11;
        }
        // In the order of kind, which differs from the record's codes; a kind out of range gets
        // vob.
        static constexpr const char* kFormats[5] = {"vob", "mpeg", "vcd", "dvd", "svcd"};
        muxer_ = std::make_unique<PacketMuxer>(t.kind >= 0 && t.kind < 5 ? kFormats[t.kind] : "vob");
        const bool mpeg1 = t.kind == 1 || t.kind == 2;
        video_ = audio_ = -1;
        if (v) {
            VideoEncoder::Settings s;
            s.codec = mpeg1 ? "mpeg1video" : "mpeg2video";
            s.width = v->bmiHeader.biWidth;
            s.height = v->bmiHeader.biHeight;
            s.bitsPerPixel = v->bmiHeader.biBitCount;
            // The type's rate first, then the first held picture's duration, then 25 pictures a
            // second, so ExactRate is not handed zero.
            s.frameTime = v->AvgTimePerFrame > 0 ? v->AvgTimePerFrame : sampleTime > 0 ? sampleTime : 400000;
            const auto exact = ExactRate(s.frameTime);
            s.rateNum = exact.first;
            s.rateDen = exact.second;
            static constexpr int kRates[6][2] = {{0, 0},  {24000, 1001}, {24, 1},
                                                 {25, 1}, {30000, 1001}, {30, 1}};
            // A rate code replaces the pictures' own rate, and frameTime is recomputed to match:
            // code 4 gives 30000/1001 and 333,666. take hands each picture to the encoder once, so
            // nothing is dropped or repeated there to fit the new rate.
            if (t.rateCode >= 1 && t.rateCode <= 5) {
                s.rateNum = kRates[t.rateCode][0];
                s.rateDen = kRates[t.rateCode][1];
                s.frameTime = int64_t{10'000'000} * s.rateDen / s.rateNum;
            }
            // 0 leaves the pictures' own size; sizes outside 1-4096 count as not given.
            s.outWidth = t.width > 0 && t.width <= 4096 ? t.width : 0;
            s.outHeight = t.height > 0 && t.height <= 4096 ? t.height : 0;
            s.bitRate = t.bitRate > 0 ? t.bitRate : 0;
            // Without a record the ceiling equals the average rate; without a bit rate both are 0
            // and the quantiser below sets the quality.
            s.maxBitRate = t.bitRate <= 0 ? 0 : configured_ ? t.maxBitRate : t.bitRate;
            s.qscale = t.bitRate > 0 ? 0 : 4;
            s.keyFrameInterval = 15;
            s.fastConversion = true;
            videoEncoder_ = std::make_unique<VideoEncoder>();
            if (!videoEncoder_->open(s)) return false;
            PacketMuxer::Stream st;
            st.codec = s.codec;
            st.width = s.outWidth ? s.outWidth : s.width;
            st.height = s.outHeight ? s.outHeight : s.height;
            st.rateNum = s.rateNum;
            st.rateDen = s.rateDen;
            st.bitRate = s.bitRate;
            frameTime_ = s.frameTime;
            video_ = muxer_->add(st);
            if (video_ < 0) return false;
        }
        if (wf) {
            AudioEncoder::Settings s;
            s.codec = "mp2";
            s.sampleRate = static_cast<int>(wf->nSamplesPerSec);
            s.channels = wf->nChannels;
            s.bitsPerSample = wf->wBitsPerSample;
            // An index outside 1-14 becomes 10, which is 192 kbit/s; entry 0 of the table would
            // mean no bit rate.
            const int index = t.audioIndex >= 1 && t.audioIndex <= 14 ? t.audioIndex : 10;
            s.bitRate = int64_t{kLayer2Rates[index]} * 1000;
            audioEncoder_ = std::make_unique<AudioEncoder>();
            if (!audioEncoder_->open(s)) return false;
            PacketMuxer::Stream st;
            st.video = false;
            st.codec = "mp2";
            st.sampleRate = s.sampleRate;
            st.channels = s.channels;
            // Known once the encoder is open, so the encoder is opened before the stream is added.
            st.frameSize = audioEncoder_->frameSize();
            st.bitRate = s.bitRate;
            audio_ = muxer_->add(st);
            if (audio_ < 0) return false;
        }
        // Runs after both adds, when the indexes are known; an input left at -1 has its samples
        // dropped in take.
        for (WriterInput* p : pins)
            p->stream = isRgb(p->CurrentMediaType()) ? (v ? video_ : -1) : (wf ? audio_ : -1);
        return muxer_->begin(path, t.padText);
    }
    bool take(WriterInput* pin, const uint8_t* data, size_t size, const Piece& piece) override {
        if (pin->stream < 0) return true;
        if (pin->stream == video_) {
            const VIDEOINFOHEADER* v = videoHeader(pin->CurrentMediaType());
            // Rows are padded to four bytes: 350 pixels of 24 bits are 1,050 bytes, padded to
            // 1,052. A shorter sample is skipped without failing the file and without using up a
            // time slot.
            const size_t need =
                static_cast<size_t>(((v->bmiHeader.biWidth * v->bmiHeader.biBitCount / 8) + 3) & ~3) *
                static_cast<size_t>(v->bmiHeader.biHeight);
            if (size < need) return true;
            EncodedPacket packet;
            bool produced = false;
            if (!videoEncoder_->encode(data, &packet, &produced)) return false;
            // Pictures follow each other at the encoder's rate; the sample times only order them.
            const int64_t time = pictures_++ * frameTime_;
            (void)piece;
            // An encoder may keep a picture back; that is no error, and finish collects it.
            return !produced || muxer_->write(video_, packet.data.data(), packet.data.size(), time,
                                              frameTime_, packet.key);
        }
        std::vector<EncodedPacket> packets;
        if (!audioEncoder_->encode(data, size, &packets)) return false;
        return writeAudio(packets);
    }
    bool finish() override {
        bool ok = true;
        // Encoders first, as their last packets must be in the muxer before it writes its end.
        if (videoEncoder_) {
            std::vector<EncodedPacket> packets;
            ok = videoEncoder_->flush(&packets);
            // Flushed pictures carry on the same count, so their times follow the last one
            // written.
            for (const EncodedPacket& p : packets)
                ok = ok && muxer_->write(video_, p.data.data(), p.data.size(), pictures_++ * frameTime_,
                                         frameTime_, p.key);
        }
        if (audioEncoder_) {
            std::vector<EncodedPacket> packets;
            ok = audioEncoder_->flush(&packets) && writeAudio(packets);
        }
        // muxer_->finish stands on the left so that it runs even when a flush or write failed. The
        // resets that follow prepare the next run.
        ok = muxer_->finish() && ok;
        muxer_.reset();
        videoEncoder_.reset();
        audioEncoder_.reset();
        pictures_ = 0;
        return ok;
    }

  private:
    bool writeAudio(const std::vector<EncodedPacket>& packets) {
        for (const EncodedPacket& p : packets)
            if (!muxer_->write(audio_, p.data.data(), p.data.size(), p.time, p.duration, true)) return false;
        return true;
    }

    uint8_t extended_[kMpegExtendedSettingsSize];
    MpegTarget target_;
    bool configured_ = false;
    std::unique_ptr<PacketMuxer> muxer_;
    std::unique_ptr<VideoEncoder> videoEncoder_;
    std::unique_ptr<AudioEncoder> audioEncoder_;
    int video_ = -1, audio_ = -1;
    // frameTime_ is in 100 ns units; pictures_ counts the pictures given a time in this run.
    int64_t frameTime_ = 0, pictures_ = 0;
};

// ---- the MPEG-4 multiplexer ----

constexpr int kRawMpeg4Quantiser = 3;

// The order matters: the fixed structure must fit before cbSize may be read, and the cbSize bytes
// after it must fit as well, because begin copies them as extradata.
bool isAac(const CMediaType& mt) {
    return mt.majortype == MEDIATYPE_Audio && mt.formattype == FORMAT_WaveFormatEx &&
           mt.cbFormat >= sizeof(WAVEFORMATEX) && waveFormat(mt)->wFormatTag == 0x00FF &&
           mt.cbFormat >= sizeof(WAVEFORMATEX) + waveFormat(mt)->cbSize && waveFormat(mt)->nChannels >= 1 &&
           waveFormat(mt)->nSamplesPerSec > 0;
}

// FFmpeg's codec of an encoder's picture type the multiplexer takes, "" for others.
std::string mp4VideoCodec(const CMediaType& mt) {
    const VIDEOINFOHEADER* v = videoHeader(mt);
    if (mt.majortype != MEDIATYPE_Video || !sensibleSize(v) || isRgb(mt)) return {};
    const uint32_t tag = v->bmiHeader.biCompression;
    if (tag == Fourcc('H', '2', '6', '4')) return "h264";
    if (tag == Fourcc('F', 'M', 'P', '4') || tag == Fourcc('D', 'X', '5', '0') ||
        tag == Fourcc('X', 'V', 'I', 'D') || tag == Fourcc('M', 'P', '4', 'V'))
        return "mpeg4";
    return {};
}

// The stream headers at the front of a first key picture: what comes before the first VOP (MPEG-4) or
// the first slice (H.264).
std::vector<uint8_t> headersOf(const std::string& codec, const std::vector<uint8_t>& picture) {
    // Looks for the start code 00 00 01 and tests the byte after it. For H.264 the low five bits
    // are the unit type: 0x67 gives 7, a parameter set, and is passed over; 0x65 gives 5, a slice,
    // and ends the search.
    for (size_t i = 0; i + 3 < picture.size(); ++i) {
        if (picture[i] || picture[i + 1] || picture[i + 2] != 1) continue;
        const uint8_t code = picture[i + 3];
        const bool body = codec == "mpeg4" ? code == 0xB6 : ((code & 0x1F) == 1 || (code & 0x1F) == 5);
        if (!body) continue;
        size_t end = i;
        if (codec == "h264" && end > 0 && picture[end - 1] == 0) --end;  // a four-byte start code
        return std::vector<uint8_t>(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return {};
}

// Passes MPEG-4, H.264 and AAC samples through to the MP4 file as they come; RGB pictures go
// through rawEncoder_ first. Sound keeps its sample times, while pictures are timed by counting.
class Mpeg4Muxer final : public EncodingWriter, public ILumoraMpeg4MuxerSettings {
  public:
    Mpeg4Muxer(IUnknown* outer, HRESULT* hr)
        : EncodingWriter("MPEG-4 Muxer", outer, hr, CLSID_LumoraMpeg4Muxer) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_LumoraMpeg4MuxerSettings)
            return com::GetInterface(static_cast<ILumoraMpeg4MuxerSettings*>(this), object);
        return EncodingWriter::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT SetValue(LONG value) override {
        const int32_t v = value;
        // Recorded, and not used for the file.
        recordMakerSettings(CLSID_LumoraMpeg4Muxer, &v, sizeof v);
        return S_OK;
    }
    HRESULT accept(const CMediaType* type) override {
        return isRgb(*type) || !mp4VideoCodec(*type).empty() || isAac(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

  protected:
    bool begin(const std::string& path, const std::vector<Piece>& held) override {
        muxer_ = std::make_unique<PacketMuxer>("mp4");
        // Unlike the MPEG writer, each connected input gets a stream here, even one that has
        // delivered nothing.
        for (WriterInput* p : connected()) {
            const CMediaType& mt = p->CurrentMediaType();
            PacketMuxer::Stream st;
            if (isAac(mt)) {
                const WAVEFORMATEX* wf = waveFormat(mt);
                st.video = false;
                st.codec = "aac";
                st.sampleRate = static_cast<int>(wf->nSamplesPerSec);
                st.channels = wf->nChannels;
                st.frameSize = 1024;
                st.bitRate = int64_t{wf->nAvgBytesPerSec} * 8;
                const auto* extra = mt.pbFormat + sizeof(WAVEFORMATEX);
                st.extradata.assign(extra, extra + wf->cbSize);
            } else {
                const VIDEOINFOHEADER* v = videoHeader(mt);
                st.width = v->bmiHeader.biWidth;
                st.height = v->bmiHeader.biHeight;
                // Compares the address of the type, not its contents, so the duration comes from
                // this very pin even when another has an equal type.
                const int64_t sampleTime =
                    firstDuration(held, [p](const CMediaType& t) { return &t == &p->CurrentMediaType(); });
                // The encoders' own times are what their packets carry; the type's rate may be a default.
                const int64_t frame = sampleTime > 0           ? sampleTime
                                      : v->AvgTimePerFrame > 0 ? v->AvgTimePerFrame
                                                               : 333333;
                frameTime_ = frame;
                if (isRgb(mt)) {
                    VideoEncoder::Settings s;
                    s.codec = "mpeg4";
                    s.width = st.width;
                    s.height = st.height;
                    s.bitsPerPixel = v->bmiHeader.biBitCount;
                    s.frameTime = frame;
                    s.qscale = kRawMpeg4Quantiser;
                    s.globalHeader = true;
                    s.fastConversion = true;
                    rawEncoder_ = std::make_unique<VideoEncoder>();
                    if (!rawEncoder_->open(s)) return false;
                    st.codec = "mpeg4";
                    // Available after open, which is why the encoder is opened before the stream
                    // is added to the muxer.
                    st.extradata = rawEncoder_->extradata();
                } else {
                    st.codec = mp4VideoCodec(mt);
                    // The headers are looked for in this pin's first held picture; with none held,
                    // extradata stays empty.
                    for (const Piece& h : held)
                        if (h.pin == p) {
                            st.extradata = headersOf(st.codec, h.data);
                            break;
                        }
                }
                const auto r = ExactRate(frame);
                st.rateNum = r.first;
                st.rateDen = r.second;
            }
            p->stream = muxer_->add(st);
            if (p->stream < 0) return false;
            if (!isAac(mt)) video_ = p->stream;
        }
        return muxer_->begin(path);
    }
    bool take(WriterInput* pin, const uint8_t* data, size_t size, const Piece& piece) override {
        if (pin->stream < 0 || size == 0) return true;
        // Sound goes out with its own start and length, and each packet is marked as a key packet.
        if (pin->stream != video_)
            return muxer_->write(pin->stream, data, size, piece.start, piece.stop - piece.start, true);
        // Pictures follow each other at the stream's rate.
        const int64_t time = pictures_++ * frameTime_;
        // No encoder means the sample is already coded, and its own sync flag decides the key
        // mark.
        if (!rawEncoder_) return muxer_->write(pin->stream, data, size, time, frameTime_, piece.key);
        const VIDEOINFOHEADER* v = videoHeader(pin->CurrentMediaType());
        const size_t need =
            static_cast<size_t>(((v->bmiHeader.biWidth * v->bmiHeader.biBitCount / 8) + 3) & ~3) *
            static_cast<size_t>(v->bmiHeader.biHeight);
        if (size < need) return true;
        EncodedPacket packet;
        bool produced = false;
        if (!rawEncoder_->encode(data, &packet, &produced)) return false;
        return !produced || muxer_->write(pin->stream, packet.data.data(), packet.data.size(), time,
                                          frameTime_, packet.key);
    }
    bool finish() override {
        const bool ok = muxer_->finish();
        muxer_.reset();
        rawEncoder_.reset();
        pictures_ = 0;
        // Needed because stream numbers start afresh: a later run with sound alone could otherwise
        // have its sound stream match the old index and be timed as pictures.
        video_ = -1;
        return ok;
    }

  private:
    std::unique_ptr<PacketMuxer> muxer_;
    std::unique_ptr<VideoEncoder> rawEncoder_;
    int video_ = -1;
    int64_t frameTime_ = 0, pictures_ = 0;
};

}  // namespace

HRESULT CreateEncodingWriter(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    if (clsid == CLSID_Colour) return HandOut(new (std::nothrow) ColourConverter(outer, &hr), iid, object);
    if (clsid == CLSID_LumoraMpeg4Muxer)
        return HandOut(new (std::nothrow) Mpeg4Muxer(outer, &hr), iid, object);
    // The three ids share one class; the id passed on decides which settings interface it offers.
    if (clsid == CLSID_MpegWriterClassic || clsid == CLSID_MpegWriterExtended || clsid == CLSID_MpegWriterMux)
        return HandOut(new (std::nothrow) MpegWriter(outer, &hr, clsid), iid, object);
    return com::REGDB_E_CLASSNOTREG;
}

}  // namespace platform::dshow
