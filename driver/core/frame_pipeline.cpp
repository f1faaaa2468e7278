// Frame pipeline: raw copy or decode, the effects module, conversion into clones, stamping.
#include "driver/core/frame_pipeline.h"

#include <cstring>

#include "driver/core/rate_control.h"

namespace driver::core {

namespace {

// A module that never reports drained must not hold the frame forever.
constexpr int32_t kMaxOutputsPerFrame = 16;

// Accepts null so that callers running without statistics need no check of their own.
void AddStat(volatile LONGLONG* counter) {
    if (counter != nullptr) {
        InterlockedIncrement64(counter);
    }
}

// Bytes of one output picture of the requested format.
ULONG OutputPictureBytes(const CameraState* state) {
    const ULONG w = state->width;
    const ULONG h = state->height;
    return state->subtypeCode == kSubtypeYuy2 ? 2 * w * h : w * h * 3 / 2;
}

// The pin buffer at `base` as a picture record of the requested format.
CImageBuffer DescribePinBuffer(const CameraState* state, BYTE* base) {
    // The record only points into the pin's memory, so ConvertFrom writes straight into the buffer
    // without a further copy. It must not be used after that buffer has been completed.
    CImageBuffer pin;
    const int32_t w = state->width;
    const int32_t h = state->height;
    pin.layout = 0;
    pin.time = 0;
    pin.width = w;
    pin.height = h;
    pin.stride = w;
    if (state->subtypeCode == kSubtypeYuy2) {
        pin.pixelType = PixelYuy2;
        pin.planeY = base;
    } else {
        pin.pixelType = PixelPlanar420;
        pin.planeY = base;
        // The chroma planes follow the luma without gaps. At 640 x 480 the first starts at byte
        // 307200 and the second at 384000.
        BYTE* first = base + static_cast<size_t>(w) * h;
        BYTE* second = first + static_cast<size_t>(w) * h / 4;
        // I420 and IYUV carry U first; YV12 carries V first.
        if (state->subtypeCode == kSubtypeYv12) {
            pin.planeV = first;
            pin.planeU = second;
        } else {
            pin.planeU = first;
            pin.planeV = second;
        }
    }
    pin.singleBlock = true;
    ComputePlaneSizes(&pin);
    return pin;
}

// Guards the writes that follow: DecodeFrame and CopyRawFrame lay out the picture by the mode's
// size, starting at planeY of image 0. A different size, stride or a picture not held in one block
// would put chroma in the wrong place, so such a list fails the frame.
bool InputFramesUsable(const CameraState* state, const CameraModeBlock& mode) {
    const FrameList& list = state->inputFrames;
    if (list.count < 1 || list.count > FrameList::kCapacity) {
        return false;
    }
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.images[i] == nullptr) {
            return false;
        }
    }
    const CImageBuffer* image = list.images[0];
    return image->planeY != nullptr && image->pixelType == PixelPlanar420 &&
           image->width == mode.cameraWidth && image->height == mode.cameraHeight &&
           image->stride == mode.cameraWidth && image->singleBlock;
}

// Writes one produced picture into the pin buffer, unless the buffer is full.
enum class WriteOutcome { Written, NoRoom, Failed };

// Failed and NoRoom differ for the caller: Failed ends the frame, while NoRoom lets the module go
// on producing until it is drained.
WriteOutcome WriteOutput(const CameraState* state, const CImageBuffer& picture, BYTE* buffer, ULONG offset,
                         ULONG outputSize, ULONG capacity) {
    const ULONG need = OutputPictureBytes(state);
    if (need > outputSize) {
        return WriteOutcome::Failed;  // the pin's frames cannot hold the picture at all
    }
    // Room is asked for a full outputSize, even if the picture is smaller. With 460800-byte
    // outputs and a capacity of 921600, offsets 0 and 460800 fit and 921600 does not. Testing
    // offset first keeps the subtraction from wrapping.
    if (offset > capacity || outputSize > capacity - offset) {
        return WriteOutcome::NoRoom;
    }
    CImageBuffer pin = DescribePinBuffer(state, buffer + offset);
    return CImageBuffer::ConvertFrom(&pin, &picture) == kResultDone ? WriteOutcome::Written
                                                                    : WriteOutcome::Failed;
}

}  // namespace

// Unpacks groups of 6 bytes, 4 luma and then 2 chroma, into three planes. The chroma bytes of a
// line all belong to one plane, and the planes alternate from line to line. Sizes are checked
// before the first write, so a refused frame leaves the old picture intact.
bool CopyRawFrame(const BYTE* payload, ULONG payloadSize, BYTE* luma, ULONG lumaBlockSize,
                  const CameraModeBlock& mode, bool mirror) {
    const ULONG w = mode.cameraWidth;
    const ULONG h = mode.cameraHeight;
    // An empty picture counts as success. Handling it here also keeps h - 1 below from wrapping.
    if (h == 0) {
        return true;
    }
    // Bands of 4 lines of groups of 4 pixels; anything else would write past the picture.
    if (w == 0 || w % 4 != 0 || h % 4 != 0 || luma == nullptr || payload == nullptr) {
        return false;
    }
    const ULONG bands = (h - 1) / 4 + 1;
    const ULONG lineBytes = 6 * w / 4;
    // At 640 x 480 a line is 960 bytes and a band 3840, so 120 bands need a payload of 460800
    // bytes. Surplus payload is ignored.
    if (payloadSize / (4 * lineBytes) < bands || lumaBlockSize < w * h * 3 / 2) {
        return false;
    }
    BYTE* y = luma;
    BYTE* first = luma + w * h;           // V
    BYTE* second = luma + w * h * 5 / 4;  // U
    const ULONG groups = w / 4;
    const BYTE* in = payload;
    for (ULONG band = 0; band < bands; ++band) {
        for (ULONG line = 0; line < 4; ++line) {
            BYTE* yRow = y + line * w;
            // Lines 0 and 2 carry the second chroma plane, 1 and 3 the first.
            BYTE* cRow = (line & 1) ? first + (line >> 1) * (w / 2) : second + (line >> 1) * (w / 2);
            if (!mirror) {
                for (ULONG g = 0; g < groups; ++g) {
                    const BYTE* p = in + 6 * g;
                    yRow[4 * g + 0] = p[0];
                    yRow[4 * g + 1] = p[1];
                    yRow[4 * g + 2] = p[2];
                    yRow[4 * g + 3] = p[3];
                    cRow[2 * g + 0] = p[4];
                    cRow[2 * g + 1] = p[5];
                }
            } else {
                for (ULONG g = 0; g < groups; ++g) {
                    // Mirroring reads the groups from the right end of the line and also reverses
                    // the pixels and the chroma pair within each group. With w = 8, the first
                    // output group comes from bytes 6 to 11, and its first pixel is byte 9.
                    const BYTE* p = in + 6 * (groups - 1 - g);
                    yRow[4 * g + 0] = p[3];
                    yRow[4 * g + 1] = p[2];
                    yRow[4 * g + 2] = p[1];
                    yRow[4 * g + 3] = p[0];
                    cRow[2 * g + 0] = p[5];
                    cRow[2 * g + 1] = p[4];
                }
            }
            in += lineBytes;
        }
        // Four lines fill four luma rows but two half-width rows in each chroma plane, so the
        // chroma pointers advance by w, not 4 * w.
        y += 4 * w;
        first += w;
        second += w;
    }
    return true;
}

// Fills input image 0, lets the module work on it and converts its results into the output buffer.
// FrameStep calls it with cameraLock held. When ok is false, written may still be above 0 for
// outputs finished before the failure.
ProcessResult ProcessCameraFrame(CameraState* state, const BYTE* payload, ULONG payloadSize,
                                 BYTE* outputBuffer, ULONG outputSize, ULONG outputCapacity,
                                 const CameraModeBlock& mode, bool mirror, PipelineStats* stats) {
    if (!InputFramesUsable(state, mode) || outputBuffer == nullptr || state->reconfiguring != 0) {
        return {false, 0};
    }
    CImageBuffer* input = state->inputFrames.images[0];
    // Spans the whole block from the luma plane on, chroma included; this is the bound handed to
    // both the decoder and the raw copy.
    std::span<BYTE> picture(input->planeY, static_cast<size_t>(input->totalSize));
    if (mode.compressed != 0) {
        const BandFrameFormat format{mode.cameraWidth, mode.cameraHeight, mode.bandBits, true};
        DecodeStats decode;
        // Damaged bands keep their old pixels and the picture goes on; a frame that decoded nothing fails.
        (void)DecodeFrame(state->decoder, format, std::span<const BYTE>(payload, payloadSize), picture,
                          mirror, &decode);
        if (stats != nullptr) {
            InterlockedExchangeAdd64(&stats->bandsDecoded, static_cast<LONGLONG>(decode.bands));
            InterlockedExchangeAdd64(&stats->bandsDamaged, static_cast<LONGLONG>(decode.damagedBands));
            InterlockedExchangeAdd64(&stats->bandsMissing, static_cast<LONGLONG>(decode.missingBands));
        }
        // With some bands decoded the frame goes on, even if others were damaged. With none, the
        // image would just show the previous picture again, so the frame fails.
        if (decode.bands == 0 && mode.cameraHeight != 0) {
            return {false, 0};
        }
    } else if (!CopyRawFrame(payload, payloadSize, picture.data(), static_cast<ULONG>(picture.size()), mode,
                             mirror)) {
        return {false, 0};
    }

    CVideoComponent* module = state->module;
    if (module == nullptr) {
        // No effects module: the camera picture itself is the output.
        const WriteOutcome out = WriteOutput(state, *input, outputBuffer, 0, outputSize, outputCapacity);
        return {out == WriteOutcome::Written, out == WriteOutcome::Written ? 1 : 0};
    }

    CameraFrameInfo info = state->frameInfo;
    (void)module->SetProperty(kFrameInfoPropertyId, &info);
    if (module->Begin(state->inputFrames) != kResultDone) {
        return {false, 0};
    }
    // A module drained right after Begin has no output for this frame. That is a success with 0
    // written, yet CompleteMappings still completes the buffer empty.
    if (module->IsDrained()) {
        return {true, 0};
    }
    int32_t written = 0;
    ULONG offset = 0;
    for (int32_t produced = 0; produced < kMaxOutputsPerFrame; ++produced) {
        // The module gets a fresh copy of the record in each round, since it may point the result
        // at other planes. state->outputImage stays unchanged and serves as the reference for the
        // shape check.
        CImageBuffer result = state->outputImage;
        if (module->Process(state->inputFrames, result) != kResultDone) {
            return {false, written};
        }
        // The module's picture must have the output's shape (it may lie in the input's planes).
        const CImageBuffer& out = state->outputImage;
        if (result.pixelType != out.pixelType || result.width != out.width || result.height != out.height) {
            return {false, written};
        }
        const WriteOutcome w = WriteOutput(state, result, outputBuffer, offset, outputSize, outputCapacity);
        if (w == WriteOutcome::Failed) {
            return {false, written};
        }
        if (w == WriteOutcome::Written) {
            ++written;
            // Advances by outputSize and not by the picture's own bytes, so output i starts at i *
            // outputSize. CompleteMappings relies on this when it copies out of the staging
            // buffer.
            offset += outputSize;
        } else {
            // A surplus output is counted and dropped, but the loop continues so that the module
            // is drained before the next frame.
            AddStat(stats != nullptr ? &stats->outputsDiscarded : nullptr);
        }
        if (module->IsDrained()) {
            return {true, written};
        }
    }
    return {true, written};
}

// The header values go into frameInfo first, because ProcessCameraFrame passes that record to the
// module. A null header leaves the previous frame's values in use.
int32_t FrameStep(CameraState* state, const BYTE* payload, ULONG payloadSize, BYTE* outputBuffer,
                  ULONG outputSize, ULONG outputCapacity, const FrameHeaderRecord* header,
                  PipelineStats* stats) {
    if (header != nullptr) {
        state->frameInfo.load = header->load;
        // The level is signed although the header holds it unsigned: 0xFFFE becomes -2.
        state->frameInfo.level = static_cast<int16_t>(header->level);
    }
    AcquireCameraLock(state);
    const ProcessResult r = ProcessCameraFrame(state, payload, payloadSize, outputBuffer, outputSize,
                                               outputCapacity, state->cameraMode, state->mirror != 0, stats);
    ReleaseCameraLock(state);
    // Runs after cameraLock is released, and for failed frames too, so the rate adapts even when
    // no picture comes out.
    AdaptFrameRate(state, state->frameInfo.level, state->frameInfo.load);
    // Failure hides outputs that were already written: a frame that breaks on its second output
    // returns -1, not 1.
    return r.ok ? r.written : -1;
}

// Marks the buffer as holding a full picture of biSizeImage bytes. Callers with no valid picture
// must set DataUsed to 0 after this call, since it would overwrite an earlier 0.
void StampStreamHeader(PinFrameContext* pin, PKSSTREAM_HEADER header, TransportState* transport,
                       LONGLONG timeOffset) {
    const LONGLONG duration = pin->videoInfo != nullptr ? pin->videoInfo->AvgTimePerFrame : 0;
    const ULONG size = pin->videoInfo != nullptr ? pin->videoInfo->bmiHeader.biSizeImage : 0;
    // A fraction of 1/1 means that Time counts in the stream's own unit of 100 nanoseconds.
    header->PresentationTime.Numerator = 1;
    header->PresentationTime.Denominator = 1;
    header->Duration = duration;
    header->FrameExtent = size;
    header->DataUsed = size;
    constexpr ULONG kTimeFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    LONGLONG time = 0;
    if (pin->clock != nullptr) {
        LONGLONG system = 0;
        time = pin->clock->GetCorrelatedTime(&system) + timeOffset;
        header->PresentationTime.Time = time;
        header->OptionsFlags |= kTimeFlags;
    } else {
        header->PresentationTime.Time = 0;
        header->OptionsFlags &= ~kTimeFlags;
    }
    header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
    // The first buffer stamped after firstFrame is set becomes the origin of the picture numbers,
    // so its own number is 0.
    if (transport->firstFrame) {
        transport->startTime = time;
        transport->firstFrame = 0;
    }
    KS_FRAME_INFO& info = transport->frameInfo;
    // Only a header with room for the extension carries one.
    const bool hasExtension = header->Size >= sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO);
    auto* extension = hasExtension ? reinterpret_cast<KS_FRAME_INFO*>(header + 1) : nullptr;
    // The size field is read from the extension before the copy at the end overwrites the whole
    // record, which keeps the value found there.
    info.ExtendedHeaderSize = extension != nullptr ? extension->ExtendedHeaderSize : 0;
    info.dwFrameFlags = 0;
    const LONGLONG elapsed = time - transport->startTime;
    LONGLONG picture = 0;
    if (duration > 0 && elapsed > 0) {
        const auto e = static_cast<ULONGLONG>(elapsed);
        const auto d = static_cast<ULONGLONG>(duration);
        // Rounds up. With a duration of 333333, an elapsed time of 666666 gives picture 2, while
        // 1000000 leaves a remainder of 1 and gives 4.
        picture = static_cast<LONGLONG>(e / d + (e % d != 0 ? 1 : 0));
    }
    info.PictureNumber = picture;
    // Compares the pictures due by the clock with the whole frames counted in BeginNextFrame: 10
    // due and 7 completed report 3 drops. A camera ahead of the clock reports 0.
    const LONGLONG drops = picture - transport->completedFrames;
    info.DropCount = drops > 0 ? drops : 0;
    if (extension != nullptr) {
        std::memcpy(extension, &info, sizeof(KS_FRAME_INFO));
    }
}

// Takes a slot out of the ring, turns its frame into one or more completed clones and returns the
// slot. It waits without a timeout, so it must run below dispatch level, unlike the assembly side.
void CompleteMappings(PipelineDevice* device, PinFrameContext* pin, FrameSlot* slot) {
    TransportState* transport = device->transport;
    CameraState* state = device->state;
    PipelineStats* stats = &device->stats;
    KeWaitForSingleObject(&transport->frameSemaphore, Executive, KernelMode, FALSE, nullptr);
    // While ready is 0, BeginNextFrame treats the slot as busy and drops the incoming frame
    // instead of overwriting the data being read here.
    InterlockedExchange(&slot->ready, 0);

    PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin->pin);
    if (clone == nullptr) {
        AddStat(&stats->framesNoClone);
    } else if (state != nullptr && pin->videoInfo != nullptr) {
        SetFrameDuration(pin, state);
        const ULONG frameBytes = pin->videoInfo->bmiHeader.biSizeImage;
        const int32_t extra = slot->extraOutputs;
        // Header and trailer surround the payload. The test keeps the unsigned subtraction from
        // wrapping for a short frame, which gets a payload of 0 bytes.
        const ULONG payloadSize = slot->fill >= kFrameHeaderBytes + kFrameTrailerBytes
                                      ? slot->fill - kFrameHeaderBytes - kFrameTrailerBytes
                                      : 0;
        const BYTE* payload = slot->data != nullptr ? slot->data + kFrameHeaderBytes : nullptr;
        if (extra == 0) {
            ULONG capacity = clone->OffsetOut.Remaining;
            // Capacity is held to one frame, so a second module output finds no room and is
            // counted as discarded. A clone with less room than a frame gets no picture and is
            // completed empty.
            if (capacity > frameBytes) {
                capacity = frameBytes;
            }
            int32_t written = -1;
            if (payload != nullptr && slot->header != nullptr && clone->OffsetOut.Data != nullptr) {
                written = FrameStep(state, payload, payloadSize, clone->OffsetOut.Data, frameBytes, capacity,
                                    slot->header, stats);
            }
            StampStreamHeader(pin, clone->StreamHeader, transport, 0);
            if (written < 1) {
                clone->StreamHeader->DataUsed = 0;  // no picture: never passed off as a valid one
                AddStat(&stats->framesFailed);
            } else {
                AddStat(&stats->framesDelivered);
            }
            // Deleting the clone gives the buffer back to the stream and makes the next clone the
            // first one, so data and header must be final by now.
            KsStreamPointerDelete(clone);
        } else if (extra <= 2 && device->stagingBuffer != nullptr && frameBytes != 0 &&
                   static_cast<uint64_t>(frameBytes) * static_cast<uint64_t>(extra + 1) <=
                       kStagingBufferBytes) {
            // Several outputs go to separate clones, so they are gathered in the staging buffer
            // first. With one extra output, frames of 614400 bytes need 1228800 and just fit; with
            // two extra, frames of 460800 bytes need 1382400 and are counted as too large.
            const ULONG capacity = frameBytes * static_cast<ULONG>(extra + 1);
            int32_t written = -1;
            if (payload != nullptr && slot->header != nullptr) {
                written = FrameStep(state, payload, payloadSize, device->stagingBuffer, frameBytes, capacity,
                                    slot->header, stats);
            }
            const LONGLONG step = pin->videoInfo->AvgTimePerFrame;
            if (written < 1) {
                StampStreamHeader(pin, clone->StreamHeader, transport, 0);
                clone->StreamHeader->DataUsed = 0;
                AddStat(&stats->framesFailed);
                KsStreamPointerDelete(clone);
            }
            for (int32_t i = 0; i < written && i <= extra; ++i) {
                // The first round finds the clone fetched above, as it has not been deleted yet;
                // later rounds get the next in the queue. When the queue runs out, the remaining
                // outputs are dropped.
                clone = KsPinGetFirstCloneStreamPointer(pin->pin);
                if (clone == nullptr) {
                    break;
                }
                const ULONG room =
                    clone->OffsetOut.Remaining < frameBytes ? clone->OffsetOut.Remaining : frameBytes;
                if (clone->OffsetOut.Data != nullptr) {
                    std::memcpy(clone->OffsetOut.Data,
                                device->stagingBuffer + static_cast<size_t>(i) * frameBytes, room);
                }
                // Outputs of one camera frame are spread over time by whole frame durations: with
                // a step of 333333, the offsets are 0, 333333 and 666666.
                StampStreamHeader(pin, clone->StreamHeader, transport, i * step);
                // A clone too small for the frame holds a truncated picture, so it is completed
                // with no valid data.
                if (room < frameBytes) {
                    clone->StreamHeader->DataUsed = 0;
                    AddStat(&stats->framesFailed);
                } else {
                    AddStat(&stats->framesDelivered);
                }
                KsStreamPointerDelete(clone);
            }
        } else {
            // The clone is not deleted here and stays queued for a later frame.
            AddStat(&stats->framesTooLarge);
        }
    }

    // Comes after the last read of the slot's data, because assembly may refill the slot as soon
    // as ready is 1.
    InterlockedExchange(&slot->ready, 1);
    KeReleaseSemaphore(&transport->frameSemaphore, 0, 1, FALSE);
}

void PipelineDevice::DeliverFrame(FrameSlot* slot) {
    slot->extraOutputs = transport->cameraMode.extraOutputs;
    // The pointer is read once into a local, so that clearing pin during a stop cannot turn it
    // null between the test and the call.
    PinFrameContext* running = pin;
    if (running != nullptr && running->pin != nullptr) {
        CompleteMappings(this, running, slot);
    } else {
        InterlockedExchange(&slot->ready, 1);  // nobody to take it; the slot must not stay busy
        AddStat(&stats.framesNoClone);
    }
    // Done last on both paths, since the frame counts as outstanding work until then, while slot,
    // pin and staging buffer are in use.
    CompleteTransportWork(transport);
}

}  // namespace driver::core
