// Add logo: an uploaded picture with per-pixel alpha blended over every frame and kept in the data
// file store as "currlogo".
#include "driver/effects/add_logo.h"

#include <algorithm>
#include <cstring>

#include "driver/effects/chunked_upload.h"
#include "driver/media/pool_alloc.h"

namespace driver::effects {

using driver::core::kIdLogo;
using driver::core::kIdLogoData;
using driver::core::kIdLogoPreview;
using driver::core::kIdLogoUpload;
using driver::core::kResultBadArgument;
using driver::core::kResultDone;
using driver::core::kResultNotHandled;
using driver::core::kResultNothingDone;
using driver::core::kResultOutOfMemory;
using driver::core::kSlotLogo;
using driver::core::PoolAllocZeroed;
using driver::core::PoolFree;

namespace {

// Uploads must carry this type; StoreLogo relies on it when it reads the data as 32 bits a pixel.
constexpr int32_t kUploadPixelType = driver::core::PixelPacked32;
constexpr int32_t kThumbnailPixelType = driver::core::PixelPacked24;
constexpr uint32_t kStoredLogoType = 6;  // image-file code of four 8-bit planes

// Widening the first factor makes the whole product 64-bit. The largest logo allowed, 640 x 480,
// gives 1,228,800 bytes.
int64_t UploadBytes(const LogoDataRecord& r) {
    return static_cast<int64_t>(r.width) * r.height * 4;
}

// Applied both to upload headers and to files read back from the store, so a logo taken in either
// way has sides of at least 8 and fits the same maximum.
bool LogoSizeAllowed(int64_t width, int64_t height) {
    return width >= kLogoMinSize && height >= kLogoMinSize && width <= kLogoMaxWidth &&
           height <= kLogoMaxHeight;
}

}  // namespace

// The store may be null: loading then falls back to a black thumbnail and saving does nothing.
CAddLogo::CAddLogo(CFileStore* store) : store_(store) {}

CAddLogo::~CAddLogo() {
    // Has to come before FreeLogo, because it writes from the planes of logo_.
    SaveLogo();
    DropPending();
    FreeOverlayPicture(&thumbPlanar_);
    PoolFree(thumbPacked_);
    thumbPacked_ = nullptr;
    FreeLogo();
}

// Takes the format into the base class first, since the blender and ScaleLogo use the size kept
// there. Settings that arrived before any format are caught up here: an enabled logo is loaded and
// scaled now, and a size change gets a matching scaled copy.
ComponentResult CAddLogo::SetFormat(const VideoFormat& format) {
    const ComponentResult r = CVideoComponent::SetFormat(format);
    if (r != kResultDone) {
        return r;
    }
    blender_.SetFormat(width, height, stride, pixelType);
    // Rates below one frame per second or with a zero denominator leave the previous value
    // standing, so the result is at least 1. The division rounds to nearest: 30000/1001 becomes
    // (30000 + 500) / 1001 = 30.
    if (format.rateDenominator > 0 && format.rateNumerator >= format.rateDenominator) {
        const int64_t n = format.rateNumerator;
        const int64_t d = format.rateDenominator;
        framesPerSecond_ = static_cast<int32_t>((n + d / 2) / d);
    }
    if (configured && settings_.enabled != 0) {
        return LoadAndScale();
    }
    return kResultDone;
}

ComponentResult CAddLogo::SetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    switch (id) {
        case kIdLogo: {
            LogoSettings s;
            // Works on a local copy, so the checks and the later use see the same values whatever
            // happens to the caller's memory.
            std::memcpy(&s, data, sizeof(s));
            return TakeSettings(s);
        }
        case kIdLogoUpload: {
            LogoDataRecord r;
            std::memcpy(&r, data, sizeof(r));
            return TakeRecord(r);
        }
        default:
            return kResultNotHandled;
    }
}

// New settings restart the rotation at firstId. Disabling writes the held logo to the store but
// keeps it in memory; enabling loads and scales it, or leaves that to SetFormat while the frame
// size is still unknown.
ComponentResult CAddLogo::TakeSettings(const LogoSettings& settings) {
    settings_ = settings;
    configured = true;
    currentId_ = settings_.firstId;
    if (settings_.enabled == 0) {
        return SaveLogo();
    }
    return formatSet ? LoadAndScale() : kResultDone;
}

// A missing or refused file is not an error: LoadLogo then succeeds with logo_ empty, and scaling
// is skipped.
ComponentResult CAddLogo::LoadAndScale() {
    const ComponentResult r = LoadLogo();
    if (r != kResultDone || logo_.planeY == nullptr) {
        return r;
    }
    return ScaleLogo();
}

// Sorts a record by its shape: null data with chunks announced opens an upload, null data with
// chunk count 0 deletes, and non-null data is a piece of the open upload. Ids outside firstId to
// lastId are refused before any of that.
ComponentResult CAddLogo::TakeRecord(const LogoDataRecord& record) {
    if (record.pixelType != kUploadPixelType || record.id < settings_.firstId ||
        record.id > settings_.lastId) {
        return kResultBadArgument;
    }
    if (record.data == nullptr && record.byteCount == 0 && record.chunkCount > 0) {
        return BeginUpload(record);
    }
    if (record.data == nullptr && record.chunkCount == 0) {
        return DeleteLogo(record.id);
    }
    if (record.data != nullptr) {
        // A single-chunk upload needs no reassembly and is stored straight from the caller's data.
        // With no upload open the count is 0, which also leads to StoreLogo, and its check refuses
        // the record.
        return pending_.chunkCount > 1 ? AppendChunk(record) : StoreLogo(record);
    }
    return kResultBadArgument;
}

ComponentResult CAddLogo::BeginUpload(const LogoDataRecord& header) {
    // One upload at a time: an open one is finished or deleted first, never silently replaced.
    if (UploadOpen() || !LogoSizeAllowed(header.width, header.height) ||
        static_cast<int64_t>(header.id) != static_cast<int64_t>(settings_.firstId) + logoCount_ ||
        logoCount_ + 1 > kLogoMaxCount) {
        return kResultBadArgument;
    }
    const int64_t bytes = UploadBytes(header);
    // Every chunk carries at least one byte, so more chunks than bytes can never add up.
    if (logoBytes_ + bytes > kLogoMaxTotalBytes || header.chunkCount > bytes) {
        return kResultBadArgument;
    }
    StartUpload(pending_, header);
    return kResultDone;
}

// The expected total comes from the sizes in the opening header, not from the chunk. The callback
// passes the assembled picture through the same checks in StoreLogo as a single-chunk upload.
ComponentResult CAddLogo::AppendChunk(const LogoDataRecord& chunk) {
    return AppendUploadChunk(pending_, chunk, UploadBytes(pending_),
                             [this](const LogoDataRecord& whole) { return StoreLogo(whole); });
}

// Turns a complete picture into the planar logo_, then brings the counters, thumbnail and scaled
// copy in line with it. The record must cover the whole announced size in one piece. While the
// logo is disabled it is saved at once; otherwise saving waits until it is disabled or the
// component is destroyed.
ComponentResult CAddLogo::StoreLogo(const LogoDataRecord& record) {
    if (record.id != pending_.id || record.chunkIndex != 0 || record.byteCount <= 0 ||
        pending_.chunkCount < 1 || record.byteCount != UploadBytes(pending_)) {
        return kResultBadArgument;
    }
    const int32_t w = pending_.width;
    const int32_t h = pending_.height;
    FreeOverlayPicture(&scaled_);  // belongs to the logo being replaced
    if (!AllocOverlayPicture(&logo_, w, h, true)) {
        return kResultOutOfMemory;
    }
    converter_.PackedToPlanar(w, h, 32, record.data, logo_.planeY);
    ++logoCount_;
    logoBytes_ += UploadBytes(pending_);
    // Only after the conversion and the byte count, which still need the upload's data and size.
    DropPending();
    if (MakeThumbnail() != kResultDone) {
        return kResultOutOfMemory;
    }
    if (settings_.enabled == 0) {
        return SaveLogo();
    }
    if (configured && formatSet) {
        return ScaleLogo();
    }
    return kResultDone;
}

// Drops any open upload whichever id is given, but frees the held logo only when the id belongs to
// it. Deleting an empty id therefore succeeds and serves to cancel an upload.
ComponentResult CAddLogo::DeleteLogo(int32_t id) {
    const int64_t slot = static_cast<int64_t>(id) - settings_.firstId;
    if (slot >= 0 && slot < logoCount_) {
        FreeLogo();
    }
    DropPending();
    return kResultDone;
}

void CAddLogo::DropPending() {
    DropUpload(pending_);
}

// Pictures and counters are cleared together: BeginUpload works out the next free id from
// logoCount_, and a scaled copy must not outlive its source.
void CAddLogo::FreeLogo() {
    FreeOverlayPicture(&logo_);
    FreeOverlayPicture(&scaled_);
    logoCount_ = 0;
    logoBytes_ = 0;
}

// Resamples the logo to 64 x 48 in planar form, then packs it into 64 x 48 x 3 = 9216 bytes.
// Aspect ratio is not kept. The packed buffer is allocated once and reused for later logos.
ComponentResult CAddLogo::MakeThumbnail() {
    if (!AllocOverlayPicture(&thumbPlanar_, kThumbnailWidth, kThumbnailHeight, false)) {
        return kResultOutOfMemory;
    }
    if (thumbPacked_ == nullptr) {
        thumbPacked_ = static_cast<BYTE*>(PoolAllocZeroed(kThumbnailBytes));
        if (thumbPacked_ == nullptr) {
            return kResultOutOfMemory;
        }
    }
    ResampleOverlayPicture(thumbPlanar_, logo_);
    converter_.PlanarToPacked(kThumbnailWidth, kThumbnailHeight, 24, thumbPlanar_.planeY, thumbPacked_);
    return kResultDone;
}

bool CAddLogo::FillBlackThumbnail() {
    if (thumbPacked_ == nullptr) {
        thumbPacked_ = static_cast<BYTE*>(PoolAllocZeroed(kThumbnailBytes));
        if (thumbPacked_ == nullptr) {
            return false;
        }
    }
    // A reused buffer may still show an earlier logo.
    std::memset(thumbPacked_, 0, kThumbnailBytes);
    return true;
}

// Sizes the copy as a percentage of the frame, not of the logo, keeping the aspect ratio. For a
// 640 x 480 frame, a 200 x 100 logo and scale 50, the ratios are 320 and 480, so the width limits:
// nw = 50 * 640 / 100 = 320 and nh = (32000 / 200) * 100 / 100 = 160.
ComponentResult CAddLogo::ScaleLogo() {
    const int64_t w = logo_.width;
    const int64_t h = logo_.height;
    if (w == 0 || h == 0) {
        return kResultBadArgument;
    }
    const int64_t s = settings_.scale;
    const int64_t fw = width;
    const int64_t fh = height;
    int64_t nw;
    int64_t nh;
    if (fw * 100 / w < fh * 100 / h) {  // the frame width limits
        nw = s * fw / 100;
        nh = ((s * fw) / w) * h / 100;
    } else {
        nh = s * fh / 100;
        nw = ((s * fh) / h) * w / 100;
    }
    // Only the low byte of scaleFlag counts. When it is 0, Process draws logo_ at its own size and
    // needs no copy.
    if (logo_.planeY == nullptr || (settings_.scaleFlag & 0xFF) == 0) {
        return kResultDone;
    }
    // A copy that cannot lie inside the frame is never drawn: none is made.
    if (nw < 1 || nh < 1 || nw > fw || nh > fh) {
        FreeOverlayPicture(&scaled_);
        return kResultDone;
    }
    const auto sw = static_cast<int32_t>(nw);
    const auto sh = static_cast<int32_t>(nh);
    // An equal size is enough to keep the copy, because StoreLogo and FreeLogo free scaled_
    // whenever the logo changes.
    if (HasOverlayBlock(scaled_, sw, sh)) {
        return kResultDone;
    }
    if (!AllocOverlayPicture(&scaled_, sw, sh, true)) {
        return kResultOutOfMemory;
    }
    ResampleOverlayPicture(scaled_, logo_);
    return kResultDone;
}

// Reads the stored logo only when none is held, so an uploaded one is never overwritten by the
// file. Whatever keeps the file from being used, the thumbnail turns black and the call still
// succeeds; it fails only when that thumbnail cannot be allocated.
ComponentResult CAddLogo::LoadLogo() {
    if (logo_.planeY != nullptr) {
        return kResultDone;
    }
    bool loaded = false;
    if (store_ != nullptr) {
        const int32_t refusedBefore = store_->RefusedFiles();
        if (store_->LoadImageFile(kSlotLogo, 0) == 0) {
            int32_t count = 0;
            int32_t w = 0;
            int32_t h = 0;
            int32_t type = 0;
            const BYTE* image = store_->GetSubImage(kSlotLogo, 0, 0);
            // The header describes its data exactly, but its sizes are still outside input.
            const bool usable = store_->GetImageInfo(kSlotLogo, 0, &count, &w, &h, &type) == 0 &&
                                image != nullptr && count >= 1 &&
                                static_cast<uint32_t>(type) == kStoredLogoType && LogoSizeAllowed(w, h);
            if (!usable) {
                ++refusedFiles_;
            } else if (AllocOverlayPicture(&logo_, w, h, true)) {
                // The file holds the same four planes back to back as logo_, so one copy from
                // planeY fills them all. It must be done before FreeImage.
                std::memcpy(logo_.planeY, image, static_cast<size_t>(w) * h * 4);
                logoCount_ = 1;
                logoBytes_ = static_cast<int64_t>(w) * h * 4;
                loaded = MakeThumbnail() == kResultDone;
            }
            store_->FreeImage(kSlotLogo);
        }
        // Adds the files the store itself turned down during this load to those refused above for
        // their type or size.
        refusedFiles_ += store_->RefusedFiles() - refusedBefore;
    }
    if (!loaded && !FillBlackThumbnail()) {
        return kResultOutOfMemory;
    }
    return kResultDone;
}

ComponentResult CAddLogo::SaveLogo() {
    if (logo_.planeY != nullptr && store_ != nullptr) {
        store_->SaveImageFile(kSlotLogo, logo_.planeY, logo_.width, logo_.height);
    }
    return kResultDone;
}

// Advances the logo rotation by elapsed frames, then outputs the first input frame with the
// current logo blended in, or unchanged when there is none to draw.
ComponentResult CAddLogo::Process(const FrameList& frames, CImageBuffer& out) {
    const ComponentResult r = CVideoComponent::Process(frames, out);
    if (r != kResultDone) {
        return r;
    }
    // Whole milliseconds: at 30 frames per second a frame counts as 33, so an interval of 1000 is
    // reached on frame 31 (1023), not on frame 30 (990).
    const int64_t msPerFrame = 1000 / std::max(framesPerSecond_, 1);
    ++frameCounter_;
    if (frameCounter_ * msPerFrame >= settings_.intervalMs) {
        frameCounter_ = 0;
        // Logo ids beyond the table are empty; with one logo the rotation always comes back to `first`.
        int64_t next = static_cast<int64_t>(currentId_) + 1;
        const auto holdsLogo = [&](int64_t id) { return id == settings_.firstId && logo_.planeY != nullptr; };
        while (next <= settings_.lastId && !holdsLogo(next)) {
            ++next;
        }
        currentId_ = next > settings_.lastId ? settings_.firstId : static_cast<int32_t>(next);
    }
    const bool holds = currentId_ == settings_.firstId && logo_.planeY != nullptr;
    if (settings_.enabled != 0 && holds) {
        const OverlayPicture& picture = (settings_.scaleFlag & 0xFF) != 0 ? scaled_ : logo_;
        if (directCopy) {
            if (CImageBuffer::Assign(&out, frames.images[0]) != kResultDone) {
                // Leaves before outputsDue is lowered, so the failed frame does not count as
                // delivered.
                return kResultNothingDone;
            }
        } else {
            out = *frames.images[0];
        }
        // Positions are percentages of the room left beside the picture: a 320 wide picture in a
        // 640 wide frame at 50 starts at (640 - 320) * 50 / 100 = 160, and at 100 it touches the
        // right edge.
        const int64_t x = (static_cast<int64_t>(width) - picture.width) * settings_.horizontalPosition / 100;
        const int64_t y = (static_cast<int64_t>(height) - picture.height) * settings_.verticalPosition / 100;
        // planeY is null when ScaleLogo made no copy; the frame then goes out without a logo.
        if (picture.planeY != nullptr && x >= 0 && y >= 0 && x <= width && y <= height) {
            blender_.BlendAlpha(out, static_cast<int32_t>(x), static_cast<int32_t>(y), picture);
        }
    } else {
        out = *frames.images[0];
    }
    --outputsDue;
    return kResultDone;
}

ComponentResult CAddLogo::GetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::GetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    if (id != kIdLogo) {
        return kResultNotHandled;
    }
    std::memcpy(data, &settings_, sizeof(settings_));
    return kResultDone;
}

ComponentResult CAddLogo::GetData(uint32_t id, void* data, int32_t size) {
    if (data == nullptr) {
        return kResultBadArgument;
    }
    switch (id) {
        case kIdLogoData:
            // The narrowing loses nothing, as the total is held to at most 33,554,432 bytes.
            return WriteHeldPictures(data, size, logoCount_, static_cast<int32_t>(logoBytes_));
        case kIdLogoPreview:
            return ReadThroughRecord(data, [this](LogoDataRecord& record) { return ReadThumbnail(record); });
        default:
            return kResultNotHandled;
    }
}

// Makes the thumbnail on the first read if nothing has made it yet, loading the stored logo for it
// even while the effect is disabled. Later reads reuse the buffer, which stays until the component
// is destroyed.
ComponentResult CAddLogo::ReadThumbnail(LogoDataRecord& record) {
    if (thumbPacked_ == nullptr) {
        const bool held = logo_.planeY != nullptr;
        const ComponentResult r = LoadLogo();
        if (r != kResultDone) {
            return r;
        }
        // Only the thumbnail of a logo read for it stays; an uploaded logo is never dropped here.
        if (settings_.enabled == 0 && !held) {
            FreeLogo();
        }
        // LoadLogo returns early when a logo is already held, so there may still be no thumbnail
        // here.
        if (thumbPacked_ == nullptr && !FillBlackThumbnail()) {
            return kResultOutOfMemory;
        }
    }
    // The thumbnail is made when the logo is; a read only hands it out.
    return driver::core::ReadPreviewChunk(
        record, thumbRead_, thumbPacked_, driver::core::PreviewRestart::OwnCounter,
        [](void*) -> ComponentResult { return driver::core::kResultDone; }, nullptr);
}

ComponentResult CAddLogo::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "I", "-", 1, 0);
}

// The store must outlive the component, whose destructor still saves the logo through it.
driver::core::CVideoComponent* CreateAddLogo(CFileStore* store) {
    return driver::core::PoolNew<CAddLogo>(store);
}

}  // namespace driver::effects
