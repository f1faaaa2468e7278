// The file source and the splitters: the source names the file, the splitter demuxes it through FFmpeg
// on a reader thread into one queue per output pin, and each pin's own streaming thread delivers its
// queue, so a renderer that holds its stream (paused, or waiting for its time) never holds another's.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/utf16.h"
#include "platform/com/runtime.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/media_filters.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"
#include "platform/win32/paths.h"

namespace platform::dshow {

namespace {

// Paths reach FFmpeg and fopen through MediaHostPath, so both filters open a given name the same
// way.
std::string toUtf8(const std::u16string& s) {
    return MediaHostPath(s);
}

// The stream subtype the source announces for a container FFmpeg found.
GUID containerSubtype(const std::string& format) {
    // The names are compared whole, so "mpeg" and "mpegvideo" stay distinct whatever the order of
    // the tests.
    if (format == "avi") return MEDIASUBTYPE_Avi;
    if (format == "mpeg") return MEDIASUBTYPE_MPEG1System;
    if (format == "mpegvideo") return MEDIASUBTYPE_MPEG1Video;
    if (format == "mp3") return MEDIASUBTYPE_MPEG1Audio;
    if (format == "wav") return MEDIASUBTYPE_WAVE;
    if (format == "dv") return MEDIASUBTYPE_dvsd;
    if (format == "asf") return MEDIASUBTYPE_Asf;
    // FFmpeg names its QuickTime demuxer with a comma-separated list that begins with "mov", so
    // this one is searched for, not compared whole.
    if (format.find("mov") != std::string::npos) return MEDIASUBTYPE_QTMovie;
    // GUID_NULL stands for a container with no subtype here; splitterTakes accepts it for none of
    // its splitters.
    return GUID_NULL;
}

// An AVI file whose first stream is interleaved DV ('iavs', type 1): the DV splitter reads it.
bool interleavedDvAvi(const std::string& path) {
    // Only the first 4096 bytes are searched. A file that can't be opened, or with fewer than 12
    // bytes, counts as not DV.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char head[4096];
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "AVI ", 4) != 0) return false;
    // A stream header chunk is "strh", a 4-byte size, then the stream's type, hence the type at i
    // + 8. The bound i + 12 <= n keeps that type inside the bytes read. The first "strh" found
    // decides, so later streams are not looked at.
    for (size_t i = 12; i + 12 <= n; ++i)
        if (std::memcmp(head + i, "strh", 4) == 0) return std::memcmp(head + i + 8, "iavs", 4) == 0;
    return false;
}

// Pairs each splitter class with the subtypes containerSubtype can produce, so a change to one
// table usually needs the same change in the other. A class not listed takes nothing.
bool splitterTakes(const CLSID& splitter, const GUID& subtype) {
    if (splitter == CLSID_AviSplitter) return subtype == MEDIASUBTYPE_Avi;
    if (splitter == CLSID_MPEG1Splitter)
        return subtype == MEDIASUBTYPE_MPEG1System || subtype == MEDIASUBTYPE_MPEG1Video ||
               subtype == MEDIASUBTYPE_MPEG1Audio;
    if (splitter == CLSID_WAVEParser) return subtype == MEDIASUBTYPE_WAVE;
    if (splitter == CLSID_DVSplitter) return subtype == MEDIASUBTYPE_dvsd;
    if (splitter == CLSID_QTMovieParser) return subtype == MEDIASUBTYPE_QTMovie;
    return false;
}

// ---- File Source (Async) ----

class FileSource;

// Carries no data: it offers the one type that Load stored in offered, and the splitter connected
// to it asks the filter for the file name instead.
class SourcePin final : public CBaseOutputPin {
  public:
    SourcePin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr)
        : CBaseOutputPin("source pin", filter, lock, hr, u"Output") {}
    HRESULT CheckMediaType(const CMediaType* type) override {
        // Major type and subtype alone decide; the format block is not compared.
        return type->majortype == MEDIATYPE_Stream && type->subtype == offered.subtype
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *type = offered;
        return S_OK;
    }
    HRESULT CompleteConnect(IPin*) override { return S_OK; }  // the splitter reads the file itself
    HRESULT SetMediaType(const CMediaType* type) override { return CBasePin::SetMediaType(type); }
    CMediaType offered;
};

// An empty path_ means "nothing loaded": until Load succeeds the filter shows no pin, although the
// pin object exists from the constructor on.
class FileSource final : public CBaseFilter, public IFileSourceFilter {
  public:
    FileSource(IUnknown* outer, HRESULT* hr)
        : CBaseFilter("File Source", outer, &lock_, CLSID_AsyncReader, hr) {
        pin_ = new SourcePin(this, &lock_, hr);
    }
    ~FileSource() override { delete pin_; }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IFileSourceFilter)
            return com::GetInterface(static_cast<IFileSourceFilter*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    int GetPinCount() override { return path_.empty() ? 0 : 1; }
    CBasePin* GetPin(int n) override { return n == 0 && !path_.empty() ? pin_ : nullptr; }

    HRESULT Load(LPCWSTR file, const AM_MEDIA_TYPE* type) override {
        if (!file) return E_POINTER;
        CAutoLock hold(&lock_);
        // One file per object: a second Load is refused, so the offered type can't change under a
        // connected pin.
        if (!path_.empty()) return E_UNEXPECTED;
        std::string path = toUtf8(file);
        Demuxer probe;
        CMediaType mt(MEDIATYPE_Stream);
        if (type) {
            // A type given by the caller wins and the file is not touched here, so a missing file
            // then shows up when a splitter opens it.
            mt = *type;
        } else if (probe.open(path)) {
            mt.subtype = containerSubtype(probe.formatName());
            // FFmpeg reports such a file as plain "avi". Announcing dvsd steers it to
            // CLSID_DVSplitter and makes CLSID_AviSplitter refuse it.
            if (mt.subtype == MEDIASUBTYPE_Avi && interleavedDvAvi(path)) mt.subtype = MEDIASUBTYPE_dvsd;
        } else {
            // FFmpeg could not open it. Opening it plainly tells a missing or unreadable file,
            // which is an error, from an unknown format, which still loads with a null subtype.
            FILE* f = std::fopen(path.c_str(), "rb");
            if (!f) return com::HRESULT_FROM_WIN32(2);  // ERROR_FILE_NOT_FOUND
            std::fclose(f);
            mt.subtype = GUID_NULL;
        }
        mt.formattype = FORMAT_None;
        // The type is stored before path_, since a non-empty path_ is what makes the pin visible.
        pin_->offered = mt;
        path_ = file;
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) override {
        if (!file) return E_POINTER;
        *file = nullptr;
        // Failing here, rather than returning an empty name, lets SplitterInput::CompleteConnect
        // give up before it tries to open anything.
        if (path_.empty()) return E_FAIL;
        *file = TaskString(path_);
        if (type) CopyMediaType(type, &pin_->offered);
        return *file ? S_OK : E_OUTOFMEMORY;
    }

  private:
    CCritSec lock_;
    SourcePin* pin_;
    std::u16string path_;
};

// ---- Splitters ----

class Splitter;

// One elementary stream of the file. It hands the stream's description to whoever asks for
// IStreamOrigin, besides the media type made from it.
class StreamPin final : public CBaseOutputPin, public IStreamOrigin {
  public:
    StreamPin(CBaseFilter* filter, CCritSec* lock, HRESULT* hr, const std::u16string& name,
              const StreamDescription& s)
        : CBaseOutputPin("stream pin", filter, lock, hr, name.c_str()),
          stream(s),
          offered(StreamMediaType(s)) {}
    DECLARE_PIN_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IStreamOrigin) return com::GetInterface(static_cast<IStreamOrigin*>(this), object);
        return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT CheckMediaType(const CMediaType* type) override {
        // The whole type must match, format included: the pin delivers the packets as they were
        // read and can't convert.
        return *type == offered ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* type) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *type = offered;
        return S_OK;
    }
    // The pointer leads into this pin, so it dies with the pin when closeFile deletes it.
    const StreamDescription* Stream() override { return &stream; }

    StreamDescription stream;
    CMediaType offered;
};

// Connecting this pin opens the file and creates the output pins; breaking the connection removes
// them. No samples come through it.
class SplitterInput final : public CBaseInputPin {
  public:
    SplitterInput(Splitter* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT BreakConnect() override;

  private:
    Splitter* owner_;
};

// Works in two forms. As a source (isSource_) it has no input pin and gets its file from Load;
// otherwise an input pin finds the file name upstream. Both end in openFile, and streaming is the
// same from there on.
class Splitter final : public CBaseFilter, public IFileSourceFilter, public IFileSeeking {
  public:
    Splitter(const CLSID& clsid, IUnknown* outer, HRESULT* hr)
        : CBaseFilter("Splitter", outer, &lock_, clsid, hr),
          isSource_(clsid == CLSID_WMAsfReader || clsid == CLSID_WMSourceFilter) {
        if (!isSource_) input_ = new SplitterInput(this, &lock_, hr);
    }
    ~Splitter() override {
        // The threads use the pins and the demuxer, so they must be joined before anything is
        // deleted.
        stopStreaming();
        delete input_;
        for (StreamPin* p : outputs_) delete p;
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // A splitter with an input pin must not offer IFileSourceFilter, or it would look like a
        // source that can be given a file.
        if (iid == IID_IFileSourceFilter && isSource_)
            return com::GetInterface(static_cast<IFileSourceFilter*>(this), object);
        if (iid == IID_IFileSeeking) return com::GetInterface(static_cast<IFileSeeking*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    int GetPinCount() override { return static_cast<int>(outputs_.size()) + (input_ ? 1 : 0); }
    CBasePin* GetPin(int n) override {
        if (input_) {
            // With an input pin, number 0 is the input and the outputs move up by one: GetPin(2)
            // gives outputs_[1]. Without one, GetPin(2) gives outputs_[2].
            if (n == 0) return input_;
            --n;
        }
        return n >= 0 && n < static_cast<int>(outputs_.size()) ? outputs_[static_cast<size_t>(n)] : nullptr;
    }

    HRESULT Load(LPCWSTR file, const AM_MEDIA_TYPE*) override {
        if (!file) return E_POINTER;
        CAutoLock hold(&lock_);
        // demuxer_ is set exactly while a file is open, so it serves as the "already loaded" test.
        if (demuxer_) return E_UNEXPECTED;
        HRESULT hr = openFile(file);
        if (SUCCEEDED(hr)) path_ = file;
        return hr;
    }
    HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) override {
        if (!file) return E_POINTER;
        *file = path_.empty() ? nullptr : TaskString(path_);
        if (type) *type = AM_MEDIA_TYPE{};
        return path_.empty() ? E_FAIL : S_OK;
    }

    // Adds one output pin per stream, in the demuxer's order. That order is a rule: packet.stream,
    // outputs_ and queues_ all share the same index. If the file can't be opened, no pin has been
    // added and the splitter is unchanged.
    HRESULT openFile(const std::u16string& file) {
        auto d = std::make_unique<Demuxer>();
        if (!d->open(toUtf8(file))) return VFW_E_UNKNOWN_FILE_TYPE;
        HRESULT hr = S_OK;
        int video = 0, audio = 0, index = 0;
        for (const StreamDescription& s : d->streams()) {
            std::u16string name;
            if (clsid_ == CLSID_AviSplitter) {
                char16_t n[16] = u"Stream 00";
                // "Stream " fills n[0] to n[6], so the two digits are n[7] and n[8]: index 3 gives
                // "Stream 03", index 12 gives "Stream 12".
                n[7] = char16_t(u'0' + index / 10 % 10);
                n[8] = char16_t(u'0' + index % 10);
                name = n;
            } else if (clsid_ == CLSID_WAVEParser) {
                name = u"output";
            } else {
                name = s.kind == StreamKind::Video ? u"Video" : u"Audio";
                int& count = s.kind == StreamKind::Video ? video : audio;
                // The first stream of a kind has no number. For the second, count++ yields 1 and
                // leaves 2, which gives "Audio 2".
                if (count++) name += u" " + base::toUtf16(std::to_string(count));
            }
            outputs_.push_back(new StreamPin(this, &lock_, &hr, name, s));
            ++index;
        }
        demuxer_ = std::move(d);
        return S_OK;
    }
    void closeFile() {
        // Threads first, since they deliver through the pins deleted below.
        stopStreaming();
        for (StreamPin* p : outputs_) {
            // Both ends are disconnected before the delete, so that the downstream pin is not left
            // pointing at a pin that is gone.
            if (IPin* peer = p->GetConnected()) peer->Disconnect();
            p->Disconnect();
            delete p;
        }
        outputs_.clear();
        demuxer_.reset();
    }

    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        // Read before the base class changes the state. Only stopped to paused starts the threads;
        // running to paused leaves them and their queues as they are.
        bool wasStopped = state_ == State_Stopped;
        HRESULT hr = CBaseFilter::Pause();
        if (SUCCEEDED(hr) && wasStopped) startStreaming();
        return hr;
    }
    HRESULT Stop() override {
        CAutoLock hold(&lock_);
        // Threads are flushed out and joined while the filter is still in its old state; the base
        // class then stops it.
        stopStreaming();
        return CBaseFilter::Stop();
    }

    LONGLONG Duration() override { return demuxer_ ? demuxer_->duration() : 0; }
    HRESULT SeekTo(LONGLONG time) override {
        CAutoLock hold(&lock_);
        if (!demuxer_) return E_UNEXPECTED;
        if (time < 0) time = 0;
        // The reader stays joinable after it has reached the end of the file, so a seek after the
        // end starts streaming again. When nothing is streaming, the position is just kept for the
        // next startStreaming.
        bool streaming = reader_.joinable();
        stopStreaming();
        start_position_ = time;
        if (streaming) startStreaming();
        return S_OK;
    }

  private:
    // Read-ahead of one connected output pin.
    struct PinQueue {
        // Guarded by queueLock_, like the flags below.
        std::deque<Packet> packets;
        bool ended = false;            // the file holds no more packets for it
        bool dead = false;             // downstream refused a sample: its packets are dropped
        int64_t lastTime = INT64_MIN;  // time of the last packet queued
        ::KEVENT ready;                // set while packets or the end wait for the pin's thread
        std::thread thread;
    };
    // The reader reads on while no pin has kAhead packets waiting, or while a pin whose stream is not
    // far behind the others has none; never past kMaxBytes in all.
    static constexpr size_t kAhead = 16;
    // 64 MiB of packet data over all pins. It is tested before a read, so the packet that crosses
    // it is still queued.
    static constexpr size_t kMaxBytes = size_t(64) << 20;
    // Five seconds in the 100 ns units of REFERENCE_TIME.
    static constexpr int64_t kSparse = 5 * 10'000'000LL;

    // Sets up the shared state in full before the first thread exists, so none of it needs
    // queueLock_ here. Expects the previous threads to be joined.
    void startStreaming() {
        if (!demuxer_ || reader_.joinable()) return;
        quit_ = false;
        demuxer_->seek(start_position_);
        queues_.clear();
        // The vector keeps this size until the threads are joined; they index it and hold pointers
        // into its elements.
        queues_.resize(outputs_.size());
        queued_ = 0;
        newest_ = INT64_MIN;
        readerWaiting_ = false;
        for (size_t i = 0; i < outputs_.size(); ++i) {
            if (!outputs_[i]->IsConnected()) continue;
            queues_[i] = std::make_unique<PinQueue>();
            KeInitializeEvent(&queues_[i]->ready, NotificationEvent, FALSE);
            // Sent from the calling thread before the pin's own thread starts, so the segment
            // reaches downstream ahead of its first sample.
            outputs_[i]->DeliverNewSegment(start_position_, demuxer_->duration(), 1.0);
        }
        KeInitializeEvent(&space_, NotificationEvent, TRUE);
        // The clock waits for the new threads' work: each holds it until it counts as busy itself.
        reader_ = std::thread([this, h = std::make_unique<kernel::ClockHold>()]() mutable {
            // Busy first, then drop the hold: the other order would leave a gap in which neither
            // keeps the clock waiting.
            kernel::enterBusy();
            h.reset();
            readFile();
        });
        for (size_t i = 0; i < queues_.size(); ++i)
            if (queues_[i])
                queues_[i]->thread =
                    std::thread([this, i, h = std::make_unique<kernel::ClockHold>()]() mutable {
                        kernel::enterBusy();
                        h.reset();
                        deliverPin(i);
                    });
    }
    // The order matters: set quit_, wake the sleepers, flush to free threads blocked downstream,
    // join, and only then end the flush and clear the queues.
    void stopStreaming() {
        if (!reader_.joinable()) return;
        {
            // Under the lock, a thread has either not yet tested quit_ or has already cleared its
            // event, so the set below can't be wiped out by a late KeClearEvent.
            std::lock_guard hold(queueLock_);
            quit_ = true;
            KeSetEvent(&space_, 0, FALSE);
            for (auto& q : queues_)
                if (q) KeSetEvent(&q->ready, 0, FALSE);
        }
        // A pin's thread may be held inside Deliver by a paused renderer; the flush makes that
        // call return. Without it the join below could wait forever.
        for (StreamPin* p : outputs_)
            if (p->IsConnected()) p->DeliverBeginFlush();
        reader_.join();
        for (auto& q : queues_)
            if (q && q->thread.joinable()) q->thread.join();
        // Ended after the joins, so no leftover sample can arrive once downstream accepts data
        // again.
        for (StreamPin* p : outputs_)
            if (p->IsConnected()) p->DeliverEndFlush();
        queues_.clear();
        queued_ = 0;
    }

    // Call with queueLock_ held. Example: video has 16 packets and audio none. If audio's last
    // packet is 2 s behind newest_, audio is starved and reading goes on; at 6 s behind it counts
    // as sparse, and the reader waits for video to drain.
    bool mayReadLocked() const {
        if (queued_ >= kMaxBytes) return false;
        bool full = false, starved = false;
        for (const auto& q : queues_) {
            // Pins that take nothing more have no say. If every pin is skipped, full stays false
            // and the reader runs on to the end of the file.
            if (!q || q->dead || q->ended) continue;
            if (q->packets.size() >= kAhead) {
                full = true;
            } else if (q->packets.empty() && (q->lastTime == INT64_MIN || newest_ == INT64_MIN ||
                                              newest_ - q->lastTime < kSparse)) {
                starved = true;
            }
        }
        return !full || starved;
    }
    // Call with queueLock_ held. Takes the dropped bytes out of queued_, which would otherwise
    // hold the reader back for good.
    void dropLocked(PinQueue* q) {
        for (const Packet& p : q->packets) queued_ -= p.data.size();
        q->packets.clear();
    }

    void readFile() {
        for (;;) {
            {
                std::unique_lock hold(queueLock_);
                while (!quit_ && !mayReadLocked()) {
                    // Cleared and flagged under the lock, after the test. A pin's thread that
                    // frees room later sees readerWaiting_ and sets the event; as it stays set, a
                    // signal between the unlock and the wait is not lost.
                    KeClearEvent(&space_);
                    readerWaiting_ = true;
                    hold.unlock();
                    KeWaitForSingleObject(&space_, Executive, KernelMode, FALSE, nullptr);
                    hold.lock();
                    readerWaiting_ = false;
                }
                if (quit_) return;
            }
            Packet packet;
            // Read without the lock, so slow file access doesn't stop the pins from taking packets
            // already queued.
            bool got = demuxer_->read(&packet);
            std::lock_guard hold(queueLock_);
            if (!got) {
                for (auto& q : queues_)
                    if (q) {
                        // A false read ends all the streams together; each pin's thread still
                        // delivers what it has queued before it sees the end.
                        q->ended = true;
                        KeSetEvent(&q->ready, 0, FALSE);
                    }
                return;
            }
            if (packet.stream < 0 || static_cast<size_t>(packet.stream) >= queues_.size()) continue;
            PinQueue* q = queues_[static_cast<size_t>(packet.stream)].get();
            // Packets for an unconnected pin or one that refused a sample are dropped here,
            // without counting towards queued_ or newest_.
            if (!q || q->dead) continue;
            // A packet without a time leaves the lag calculation of mayReadLocked as it was.
            if (packet.time != INT64_MIN) {
                q->lastTime = packet.time;
                newest_ = std::max(newest_, packet.time);
            }
            // Counted before the move, which takes the data out of packet.
            queued_ += packet.data.size();
            q->packets.push_back(std::move(packet));
            KeSetEvent(&q->ready, 0, FALSE);
        }
    }

    void deliverPin(size_t index) {
        // Stays valid without the lock, because queues_ is cleared after this thread is joined.
        PinQueue* q = queues_[index].get();
        StreamPin* pin = outputs_[index];
        for (;;) {
            Packet packet;
            {
                std::unique_lock hold(queueLock_);
                // The same clear, unlock, wait pattern as in readFile, with the reader setting the
                // event after each packet and at the end.
                while (!quit_ && q->packets.empty() && !q->ended) {
                    KeClearEvent(&q->ready);
                    hold.unlock();
                    KeWaitForSingleObject(&q->ready, Executive, KernelMode, FALSE, nullptr);
                    hold.lock();
                }
                if (quit_) return;
                // Reached with quit_ false and an empty queue, so ended must be set. Packets still
                // queued go out before the end counts.
                if (q->packets.empty()) break;  // the end of this stream
                packet = std::move(q->packets.front());
                q->packets.pop_front();
                queued_ -= packet.data.size();
                if (readerWaiting_) KeSetEvent(&space_, 0, FALSE);
            }
            // Called without the lock: it may block for as long as the renderer holds the stream,
            // while the reader and the other pins carry on.
            if (FAILED(deliver(pin, packet))) {
                // A refusal downstream ends that stream only.
                std::lock_guard hold(queueLock_);
                // During a stop the flush itself makes Deliver fail, which is no refusal by
                // downstream.
                if (quit_) return;
                q->dead = true;
                dropLocked(q);
                // Dropping the queue frees bytes, and a dead pin no longer counts as full, so the
                // reader may be able to go on.
                if (readerWaiting_) KeSetEvent(&space_, 0, FALSE);
                break;
            }
        }
        // Sent after a refusal as well as at the end of the file, but not when streaming is being
        // stopped.
        if (!quit_) pin->DeliverEndOfStream();
    }

    // Copies one packet into a sample from the pin's allocator. Any failure code ends this pin's
    // stream in deliverPin.
    static HRESULT deliver(StreamPin* pin, const Packet& packet) {
        IMediaSample* sample = nullptr;
        HRESULT hr = pin->GetDeliveryBuffer(&sample, static_cast<LONG>(packet.data.size()));
        if (FAILED(hr)) return hr;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::copy(packet.data.begin(), packet.data.end(), p);
        sample->SetActualDataLength(static_cast<LONG>(packet.data.size()));
        if (packet.time != INT64_MIN) {
            REFERENCE_TIME a = packet.time, b = packet.time + packet.duration;
            // A zero duration means the end is unknown, so only the start is set. With time 800000
            // and duration 400000 the sample runs from 800000 to 1200000.
            sample->SetTime(&a, packet.duration ? &b : nullptr);
        }
        sample->SetSyncPoint(packet.key);
        hr = pin->Deliver(sample);
        // Drops this function's reference whether or not Deliver succeeded.
        sample->Release();
        return hr;
    }

    friend class SplitterInput;
    // Guards the filter's state and is held while stopStreaming joins the threads, so the reader
    // and pin threads must not wait for it; they share data under queueLock_ instead.
    CCritSec lock_;
    bool isSource_;
    SplitterInput* input_ = nullptr;
    std::vector<StreamPin*> outputs_;
    std::unique_ptr<Demuxer> demuxer_;
    std::u16string path_;
    std::thread reader_;
    // Atomic because deliverPin also tests it without the lock before sending the end of stream.
    std::atomic<bool> quit_{false};
    LONGLONG start_position_ = 0;
    // The read-ahead, under queueLock_ (quit_ changes under it too, so no wake-up is lost).
    std::mutex queueLock_;
    std::vector<std::unique_ptr<PinQueue>> queues_;  // by output pin; null for an unconnected one
    size_t queued_ = 0;
    // Latest time queued on any pin, the mark against which mayReadLocked measures how far a pin
    // lags.
    int64_t newest_ = INT64_MIN;
    // Lets the pins' threads skip setting space_ when the reader isn't asleep.
    bool readerWaiting_ = false;
    ::KEVENT space_;  // set while the reader may read on
};

SplitterInput::SplitterInput(Splitter* owner, CCritSec* lock, HRESULT* hr)
    : CBaseInputPin("splitter input", owner, lock, hr, u"input pin", u"input pin"), owner_(owner) {}

HRESULT SplitterInput::CheckMediaType(const CMediaType* type) {
    CLSID clsid;
    owner_->GetClassID(&clsid);
    // The splitter's own class id decides, so this one pin class serves all the splitters with an
    // input.
    return type->majortype == MEDIATYPE_Stream && splitterTakes(clsid, type->subtype)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

// Walks from the upstream pin to its filter, asks it for the file name and opens that file.
// Upstream must therefore be a filter with IFileSourceFilter, not just any pin with a stream type.
HRESULT SplitterInput::CompleteConnect(IPin* receive) {
    PIN_INFO info{};
    HRESULT hr = receive->QueryPinInfo(&info);
    if (FAILED(hr)) return hr;
    IFileSourceFilter* source = nullptr;
    hr = info.pFilter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
    // QueryPinInfo returned the filter with a reference, released here whether or not the query
    // succeeded.
    info.pFilter->Release();
    if (FAILED(hr)) return VFW_E_CANNOT_CONNECT;
    LPOLESTR file = nullptr;
    hr = source->GetCurFile(&file, nullptr);
    source->Release();
    if (FAILED(hr)) return hr;
    // Copied first, since the name is task memory that this caller has to free.
    std::u16string path(file);
    com::CoTaskMemFree(file);
    return owner_->openFile(path);
}

HRESULT SplitterInput::BreakConnect() {
    // The output pins belong to the file, so they go with the connection, and whatever is
    // connected to them is disconnected too.
    owner_->closeFile();
    return S_OK;
}

}  // namespace

std::string MediaHostPath(const std::u16string& path) {
    // A leading slash marks a path already in host form, which is only re-encoded: "/media/a.avi"
    // stays as it is. Anything else is translated as a Windows path.
    if (!path.empty() && path[0] == u'/') return base::toUtf8(path);
    return win32::hostPathFromWindowsPath(std::u16string_view(path));
}

HRESULT CreateFileSource(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) FileSource(outer, &hr), iid, object);
}

HRESULT CreateSplitter(const CLSID& clsid, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    // One class serves all the class ids: clsid selects the source or input-pin form, the subtypes
    // accepted and the output pin names.
    return HandOut(new (std::nothrow) Splitter(clsid, outer, &hr), iid, object);
}

}  // namespace platform::dshow
