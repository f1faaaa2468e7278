// Object tracker: the room-security effect. Marks moving regions in the video, raises a status and keeps
// one marked still picture of each alarm for user mode to read in chunks.
#include "driver/effects/object_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/media/color_rows.h"
#include "driver/media/overlay_text.h"
#include "driver/media/pool_alloc.h"

namespace driver::effects {

using namespace driver::core;

namespace {

// Begin looks for no motion until this many pictures have passed, so the sixth picture after a
// reset is the first one searched.
constexpr int32_t kWarmUpPictures = 5;
constexpr int32_t kAlarmPictures = 2;  // consecutive pictures with motion that start an alarm
// Begin turns this into pictures with frameRate_: at 30 per second the alarm is ended at its 60th
// picture, even if the motion goes on.
constexpr int32_t kAlarmSeconds = 2;   // longest alarm
constexpr int32_t kBoxLift = 40;
// Luma below this limit gets kBoxLift added, so 214 becomes 254; from 215 up the byte is set to
// kBoxSaturated, which keeps the sum from wrapping round to dark values.
constexpr int32_t kBoxLiftLimit = 215;
constexpr BYTE kBoxSaturated = 254;
constexpr BYTE kOutline = 255;
constexpr int32_t kStatusBytes = 2;

struct PixelRect {
    int32_t x, y, width, height;
};

// The last column and row belong to the region, hence the extra block: columns 2 to 4 give x at 2
// blocks and a width of 3 blocks.
PixelRect ToPixels(const MotionRegion& r) {
    return {r.firstColumn * kBlockSize, r.firstRow * kBlockSize,
            (r.lastColumn - r.firstColumn) * kBlockSize + kBlockSize,
            (r.lastRow - r.firstRow) * kBlockSize + kBlockSize};
}

// Takes the midpoint between the near edge of the first block and the far edge of the last, so
// columns 2 to 4 have their centre at 3.5 blocks.
void Centre(const MotionRegion& r, int32_t& x, int32_t& y) {
    x = (r.firstColumn * kBlockSize + r.lastColumn * kBlockSize + kBlockSize) / 2;
    y = (r.firstRow * kBlockSize + r.lastRow * kBlockSize + kBlockSize) / 2;
}

// The sums are made in 64 bits so that a large x plus width cannot overflow and pass as small. A
// rectangle that ends exactly at the picture's edge is inside.
bool Inside(const PixelRect& r, const CImageBuffer& p) {
    return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
           static_cast<int64_t>(r.x) + r.width <= p.width && static_cast<int64_t>(r.y) + r.height <= p.height;
}

// Works on the luma plane alone, so colours stay as they are. A rectangle that is not wholly
// inside the picture is dropped, not clipped, because the writes below have no bounds check of
// their own.
void DrawBox(CImageBuffer* p, const PixelRect& r) {
    if (r.x < 0 || !Inside(r, *p)) {
        return;
    }
    const auto row = [&](int32_t y) { return p->planeY + static_cast<int64_t>(y) * p->stride; };
    std::memset(row(r.y) + r.x, kOutline, static_cast<size_t>(r.width));
    std::memset(row(r.y + r.height - 1) + r.x, kOutline, static_cast<size_t>(r.width));
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        row(y)[r.x] = kOutline;
        row(y)[r.x + r.width - 1] = kOutline;
    }
    // The lift covers the outline too: its 255 is above the limit and ends as 254, while the
    // inside gets up to 40 brighter.
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        BYTE* line = row(y) + r.x;
        for (int32_t x = 0; x < r.width; ++x) {
            line[x] = line[x] < kBoxLiftLimit ? static_cast<BYTE>(line[x] + kBoxLift) : kBoxSaturated;
        }
    }
}

}  // namespace

CObjectTracker::CObjectTracker() = default;

CObjectTracker::~CObjectTracker() {
    FreeBlockMap(&blockMap_);
    CImageBuffer::Release(&still_);
    CImageBuffer::Release(&packed_);
    CImageBuffer::Release(&previous_);
}

// Forgets the agreed chunk size and the read position, so the next record sets a new size and
// starts at chunk 0. Whether a picture is waiting is left to the caller, since pictureReady_ is
// not touched.
void CObjectTracker::ClearTransfer() {
    chunkSizeAgreed_ = false;
    chunkSize_ = 0;
    chunkIndex_ = 0;
    offset_ = 0;
}

// Restarts the state machine from settings_.enabled and drops a waiting picture along with any
// half-read transfer. The settings, the frame rate and the picture buffers stay, so no new
// SetFormat is needed afterwards.
ComponentResult CObjectTracker::Reset() {
    state_ = settings_.enabled != 0 ? static_cast<int32_t>(TrackerState::WarmingUp)
                                    : static_cast<int32_t>(TrackerState::Off);
    counter_ = 0;
    motionSeen_ = 0;
    pictureReady_ = 0;
    ClearTransfer();
    startRegion_ = stillRegion_ = previousRegion_ = currentRegion_ = MotionRegion{};
    // The next Begin then compares its picture with itself and not with one from before the reset.
    hasPrevious_ = false;
    ClearBlockMap(&blockMap_);
    return CVideoComponent::Reset();
}

ComponentResult CObjectTracker::SetFormat(const VideoFormat& format) {
    // A waiting picture survives a format change of the same size.
    const bool keep = format.width == width && format.height == height &&
                      (state_ == static_cast<int32_t>(TrackerState::PictureWaiting) ||
                       state_ == static_cast<int32_t>(TrackerState::CoolDown));
    // The keep test has to come before this call, because from here on width and height are read
    // as the new size.
    ComponentResult r = CVideoComponent::SetFormat(format);
    if (r != kResultDone) {
        return r;
    }
    if (height > kTrackerMaxHeight || width > kTrackerMaxWidth) {
        formatSet = false;
        return kResultBadArgument;
    }
    // A failed allocation may have remade some pictures at the new size: a waiting picture and a
    // chunked read of it half done would no longer match the kept picture.
    if (regions_.Allocate(width, height, stride, pixelType) != kResultDone) {
        formatSet = false;
        Reset();
        return kResultNothingDone;
    }
    if (AllocateBlockMap(&blockMap_, kTrackerMaxWidth, kTrackerMaxHeight) != kResultDone ||
        CImageBuffer::Allocate(&still_, pixelType, width, height, width) != kResultDone ||
        CImageBuffer::Allocate(&packed_, PixelPacked32, width, height, width) != kResultDone ||
        CImageBuffer::Allocate(&previous_, pixelType, width, height, width) != kResultDone) {
        formatSet = false;
        Reset();
        return kResultOutOfMemory;
    }
    // Rounds to the nearest whole rate: 30000/1001 gives 30500 / 1001 = 30. A rate below one
    // picture per second, or a zero denominator, keeps the earlier value, so the alarm and
    // cool-down lengths do not fall to zero.
    if (rateDenominator > 0 && rateNumerator >= rateDenominator) {
        frameRate_ = (rateNumerator + rateDenominator / 2) / rateDenominator;
    }
    // Needed even when the waiting picture is kept, as previous_ may just have been remade and
    // holds nothing to compare with.
    hasPrevious_ = false;
    if (!keep) {
        Reset();
    }
    return kResultDone;
}

ComponentResult CObjectTracker::SetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdRoomSecurity) {
        return kResultNotHandled;
    }
    RoomSecuritySettings s;
    std::memcpy(&s, data, sizeof s);
    // Marking 1 is the arrow and the box.
    if (s.snapshotMarking == 1) {
        s.snapshotMarking = kMarkArrowAndBox;
    }
    if (s.liveMarking == 1) {
        s.liveMarking = kMarkArrowAndBox;
    }
    // Only a changed enabled value restarts the tracker. A new sensitivity, marking or cool-down
    // time takes effect in the running state and leaves an alarm or a waiting picture alone.
    const bool switched = s.enabled != settings_.enabled;
    settings_ = s;
    configured = true;
    if (switched) {
        Reset();
    }
    return kResultDone;
}

// Runs once per picture in three steps: find the largest moving region, advance the state machine
// with it, then remember region and picture for the next call. Process and GetData report what
// this call left behind.
ComponentResult CObjectTracker::Begin(const FrameList& frames) {
    ComponentResult r = CVideoComponent::Begin(frames);
    if (r != kResultDone) {
        return r;
    }
    // The newest picture is compared with the tracker's own copy of the one before: the list's older slot
    // need not hold it (the camera's input list leaves it unwritten), and a stale slot would make the
    // whole picture move and become the still picture.
    FrameList pair{};
    pair.images[0] = frames.images[0];
    // Without a usable copy the newest picture stands on both sides, so the comparison finds no
    // difference and no false motion.
    pair.images[1] = hasPrevious_ ? &previous_ : frames.images[0];
    pair.count = 2;
    // The destructor copies the newest picture on every return below, including a failed
    // detection. It runs after the state machine, which matters because the alarm may still take
    // the older picture out of previous_. If the copy fails, hasPrevious_ turns false and the next
    // call compares the picture with itself.
    struct KeepNewest {
        CObjectTracker& t;
        const CImageBuffer* newest;
        ~KeepNewest() { t.hasPrevious_ = CImageBuffer::Assign(&t.previous_, newest) == kResultDone; }
    } keepNewest{*this, frames.images[0]};
    MotionRegion current{};
    // Relies on the numeric order of TrackerState: Armed, Alarm, PictureWaiting and CoolDown all
    // detect motion, so live marking goes on while a picture waits or the tracker cools down.
    if (state_ >= static_cast<int32_t>(TrackerState::Armed)) {
        r = regions_.DetectMotionBlocks(pair, &blockMap_, settings_.sensitivity);
        // A failed detection returns before the state machine, so the counter and previousRegion_
        // do not move for this picture.
        if (r != kResultDone) {
            motionSeen_ = 0;
            currentRegion_ = MotionRegion{};
            return r;
        }
        MotionRegion found[kMaxMotionRegions];
        regions_.FindRegions(&blockMap_, found);
        // Keeps the region with the most blocks; on a tie the earlier one wins, and entries
        // without blocks are passed over.
        for (const MotionRegion& region : found) {
            if (region.blockCount > current.blockCount) {
                current = region;
            }
        }
        // motionSeen_ still holds the answer for the previous picture here, so this catches the
        // first picture of a movement. It must stay ahead of the update below, or the arrow would
        // lose its starting point.
        if (current.blockCount > 0 && motionSeen_ == 0) {
            startRegion_ = current;
        }
        motionSeen_ = current.blockCount > 0 ? 1 : 0;
    } else {
        motionSeen_ = 0;
    }
    currentRegion_ = current;

    r = kResultDone;
    switch (static_cast<TrackerState>(state_)) {
        case TrackerState::Off:
            break;
        case TrackerState::WarmingUp:
            if (++counter_ >= kWarmUpPictures) {
                state_ = static_cast<int32_t>(TrackerState::Armed);
                counter_ = 0;
            }
            break;
        case TrackerState::Armed:
            // One picture without motion starts the count again, so the alarm needs kAlarmPictures
            // in a row.
            if (motionSeen_ == 0) {
                counter_ = 0;
            } else if (++counter_ >= kAlarmPictures) {
                state_ = static_cast<int32_t>(TrackerState::Alarm);
                // Cleared so that the first shrinking region of the new alarm beats it and no
                // region of an earlier alarm is used.
                stillRegion_ = MotionRegion{};
                counter_ = 0;
            }
            break;
        case TrackerState::Alarm: {
            ++counter_;
            const int32_t b = current.blockCount;
            const MotionRegion& p = previousRegion_;
            // The alarm ends when its time is up or the motion is gone.
            const bool ends = static_cast<int64_t>(counter_) >= int64_t{kAlarmSeconds} * frameRate_ || b == 0;
            // The picture before the motion shrinks is the one with the largest region so far.
            if ((b < p.blockCount && stillRegion_.blockCount < p.blockCount) ||
                (ends && stillRegion_.blockCount <= 0)) {
                // Suppose the alarm starts at 5 blocks and goes on with 9, 7, 8 and 0. At 7 the
                // older picture, the one with 9, is kept. At 0 the region before has 8, less than
                // the 9 kept, so nothing changes. If the region never shrinks before time runs
                // out, the picture before the last one is taken.
                if (CImageBuffer::Assign(&still_, pair.images[1]) != kResultDone) {
                    // The break leaves the switch with the state still Alarm, so the next picture
                    // carries on with it.
                    r = kResultNothingDone;
                    break;
                }
                stillRegion_ = p;
            }
            if (ends) {
                // The marking is drawn before the conversion so that the packed picture carries it
                // too. The converters get no stride, which fits because SetFormat makes still_ and
                // packed_ with rows exactly width long.
                Mark(&still_, settings_.snapshotMarking, stillRegion_);
                if (pixelType == PixelPlanar420) {
                    YuvToBgrx420(width, height, still_.planeY, packed_.planeY);
                } else {
                    YuvToBgrx422(width, height, still_.planeY, packed_.planeY);
                }
                pictureReady_ = 1;
                ClearTransfer();
                state_ = static_cast<int32_t>(TrackerState::PictureWaiting);
                counter_ = 0;
            }
            break;
        }
        case TrackerState::PictureWaiting:
            // Transfer clears pictureReady_ after the last chunk, and the next Begin notices it
            // here. Until then no new alarm can start, so the picture is not overwritten while it
            // is being read.
            if (pictureReady_ == 0) {
                state_ = static_cast<int32_t>(TrackerState::CoolDown);
                counter_ = 0;
            }
            break;
        case TrackerState::CoolDown:
            ++counter_;
            // With 30 pictures a second and 500 ms this waits 30 * 500 / 1000 = 15 pictures. The
            // product is made in 64 bits because the time comes from the settings.
            if (counter_ >= static_cast<int64_t>(frameRate_) * settings_.coolDownMs / 1000) {
                state_ = static_cast<int32_t>(TrackerState::Armed);
                counter_ = 0;
            }
            break;
    }
    // Must come after the switch, as the alarm compares the new region with the one stored here.
    previousRegion_ = current;
    return r;
}

void CObjectTracker::Mark(CImageBuffer* picture, int32_t marking, const MotionRegion& region) const {
    // A region without blocks marks nothing.
    if (picture == nullptr || picture->planeY == nullptr || region.blockCount <= 0) {
        return;
    }
    if (marking == kMarkArrow || marking == kMarkArrowAndBox) {
        int32_t x1, y1, x2, y2;
        Centre(startRegion_, x1, y1);
        Centre(region, x2, y2);
        // With equal centres there is no direction to point in, so the arrow is left out.
        if (x1 != x2 || y1 != y2) {
            DrawLine(picture, x1, y1, x2, y2);
            // The angle points from the tip back towards the start. The two short lines are the
            // offsets (10, 5) and (10, -5) turned by it: a start at (200, 50) and a tip at (100,
            // 50) give angle 0 and ends at (110, 55) and (110, 45). They are clamped because a tip
            // near the edge would put them outside the picture.
            const double a = std::atan2(static_cast<double>(y1 - y2), static_cast<double>(x1 - x2));
            const double c = std::cos(a);
            const double s = std::sin(a);
            const auto clampX = [&](double v) {
                return std::clamp(x2 + static_cast<int32_t>(v), 0, picture->width - 1);
            };
            const auto clampY = [&](double v) {
                return std::clamp(y2 + static_cast<int32_t>(v), 0, picture->height - 1);
            };
            DrawLine(picture, clampX(10 * c - 5 * s), clampY(5 * c + 10 * s), x2, y2);
            DrawLine(picture, clampX(10 * c + 5 * s), clampY(10 * s - 5 * c), x2, y2);
        }
    }
    if (marking == kMarkArrowAndBox || marking == kMarkBox) {
        DrawBox(picture, ToPixels(region));
    }
}

ComponentResult CObjectTracker::Process(const FrameList& frames, CImageBuffer& out) {
    const ComponentResult r = CVideoComponent::Process(frames, out);
    if (r != kResultDone) {
        return r;
    }
    // Marks go into this copy, so the input picture stays unmarked for later comparison.
    if (CImageBuffer::Assign(&out, frames.images[0]) != kResultDone) {
        return kResultNothingDone;
    }
    if (motionSeen_ != 0) {
        Mark(&out, settings_.liveMarking, currentRegion_);
    }
    --outputsDue;
    return kResultDone;
}

ComponentResult CObjectTracker::GetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::GetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdRoomSecurity) {
        return kResultNotHandled;
    }
    std::memcpy(data, &settings_, sizeof settings_);
    return kResultDone;
}

ComponentResult CObjectTracker::GetData(uint32_t id, void* data, int32_t size) {
    if (data == nullptr) {
        return kResultBadArgument;
    }
    switch (id) {
        case kIdRoomSecurityData: {
            if (size < kStatusBytes) {
                return kResultBadArgument;
            }
            const BYTE status[kStatusBytes] = {motionSeen_, pictureReady_};
            std::memcpy(data, status, sizeof status);
            return kResultDone;
        }
        case kIdRoomSecurityRecord: {
            if (pictureReady_ == 0) {
                return kResultNothingDone;
            }
            SnapshotChunk chunk;
            std::memcpy(&chunk, data, sizeof chunk);
            const ComponentResult r = Transfer(chunk, size);
            // The record is written back even when Transfer refuses it.
            std::memcpy(data, &chunk, sizeof chunk);
            return r;
        }
        default:
            return kResultNotHandled;
    }
}

// The caller's record is outside input: a size that is negative, does not fit the caller's room, or
// differs from the agreed one is refused, and nothing is read past the kept picture.
ComponentResult CObjectTracker::Transfer(SnapshotChunk& chunk, int32_t size) {
    const int64_t total = static_cast<int64_t>(packed_.width) * packed_.height * 4;
    const int32_t requested = chunk.chunkSize;
    if (requested < 0 || size < 0 || packed_.planeY == nullptr) {
        return kResultBadArgument;
    }
    // A size of 0 asks for the whole picture at once, so then all of it must fit. A header request
    // has no buffer and skips this test.
    if (chunk.data != nullptr && (requested > size || (requested == 0 && total > size))) {
        return kResultBadArgument;
    }
    // The first accepted record, header or chunk, fixes the size for the whole picture. A later
    // record with another size is refused without losing the position, so the caller can go on
    // with the agreed one.
    if (!chunkSizeAgreed_) {
        chunkSize_ = requested;
        chunkSizeAgreed_ = true;
    } else if (requested != chunkSize_) {
        return kResultNothingDone;
    }
    // Rounds up: a 640 x 480 picture has 1228800 bytes, so chunks of 500000 make 3, the last with
    // 228800 bytes.
    const int64_t count = chunkSize_ > 0 ? (total + chunkSize_ - 1) / chunkSize_ : 1;
    chunk.status = 0;
    chunk.width = packed_.width;
    chunk.height = packed_.height;
    chunk.chunkCount = static_cast<int32_t>(count);
    chunk.chunkIndex = chunkIndex_;
    // A header request leaves index and offset alone and may be repeated.
    if (chunk.data == nullptr) {
        return kResultDone;
    }
    if (chunkSize_ == 0) {
        std::memcpy(chunk.data, packed_.planeY, static_cast<size_t>(total));
        chunk.chunkSize = static_cast<int32_t>(total);
    } else {
        const int64_t bytes = std::min<int64_t>(chunkSize_, total - offset_);
        std::memcpy(chunk.data, packed_.planeY + offset_, static_cast<size_t>(bytes));
        chunk.chunkSize = static_cast<int32_t>(bytes);
        offset_ += bytes;
        ++chunkIndex_;
    }
    // chunkIndex is still the index of the chunk just copied. After the last one the picture
    // counts as read, and further record requests get kResultNothingDone until the next alarm.
    if (chunkSize_ == 0 || chunk.chunkIndex >= count - 1) {
        pictureReady_ = 0;
        ClearTransfer();
    }
    return kResultDone;
}

ComponentResult CObjectTracker::GetFrameRequirements(int32_t (&requirements)[3]) {
    const ComponentResult r = CVideoComponent::GetFrameRequirements(requirements);
    if (r == kResultDone) {
        requirements[1] = 1;
    }
    return r;
}

ComponentResult CObjectTracker::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "CObjectTracker", "none", 1, 2);
}

// The file store is ignored, as the tracker keeps its pictures in memory.
CVideoComponent* CreateObjectTracker(CFileStore*) {
    return PoolNew<CObjectTracker>();
}

}  // namespace driver::effects
