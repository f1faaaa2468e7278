// Shared set-up of the add-logo tests: a component over its own data directory, logo pictures and uploads.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/effects/add_logo.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/file.h"
#include "platform/kernel/pool.h"

namespace driver::effects::testing {

using namespace driver::core;
using platform::kernel::PoolStats;
namespace fs = std::filesystem;

// B, G, R, A per pixel: colours that vary over the picture, alpha running from 0 (left) to 255 (right)
// with opaque and transparent columns at the edges.
inline std::vector<BYTE> LogoPixels(int32_t w, int32_t h) {
    std::vector<BYTE> p(static_cast<size_t>(w) * h * 4);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            BYTE* px = &p[(static_cast<size_t>(y) * w + x) * 4];
            px[0] = static_cast<BYTE>(40 + 3 * x);
            px[1] = static_cast<BYTE>(200 - 2 * y);
            px[2] = static_cast<BYTE>((x * y) & 0xFF);
            px[3] = static_cast<BYTE>(x == 0 ? 0 : x == w - 1 ? 255 : (255 * x) / (w - 1));
        }
    }
    return p;
}

// A picture of the frame format filled with a pattern, so that untouched pixels can be recognised.
struct Frame {
    Frame(int32_t type, int32_t w, int32_t h) {
        EXPECT_EQ(CImageBuffer::InitAllocate(&image, type, w, h, w), 0);
        Fill();
    }
    ~Frame() { CImageBuffer::Release(&image); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    void Fill() {
        for (int32_t i = 0; i < image.sizeY; ++i) image.planeY[i] = static_cast<BYTE>(16 + (i * 13) % 200);
        for (int32_t i = 0; i < image.sizeU; ++i) image.planeU[i] = static_cast<BYTE>(60 + (i * 7) % 120);
        for (int32_t i = 0; i < image.sizeV; ++i) image.planeV[i] = static_cast<BYTE>(70 + (i * 11) % 110);
    }
    std::vector<BYTE> Bytes() const {
        std::vector<BYTE> b(image.planeY, image.planeY + image.totalSize);
        return b;
    }
    CImageBuffer image{};
};

class AddLogoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kv_addlogo_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "c" / "data");
        platform::kernel::setFileRoot(root_.string());
        mark_ = PoolStats::mark();
        store_ = new CFileStore;
        logo_ = Make();
    }
    void TearDown() override {
        if (logo_ != nullptr) logo_->DeleteThis(kDeleteFreeMemory);
        delete store_;
        PoolStats::clearFailures();
        const auto leaks = PoolStats::leaksSince(mark_);
        EXPECT_TRUE(leaks.empty()) << PoolStats::describe(leaks);
        fs::remove_all(root_);
    }
    CAddLogo* Make() { return static_cast<CAddLogo*>(CreateAddLogo(store_)); }
    // Destroys the component and makes a new one over a new store: a restart of the driver.
    void Restart() {
        logo_->DeleteThis(kDeleteFreeMemory);
        delete store_;
        store_ = new CFileStore;
        if (withDirectory_) {
            ASSERT_EQ(store_->SetDirectory(u"C:\\data"), 0);
        }
        logo_ = Make();
    }
    void UseDirectory() {
        withDirectory_ = true;
        ASSERT_EQ(store_->SetDirectory(u"C:\\data"), 0);
    }
    fs::path FilePath(const char* name) const { return root_ / "c" / "data" / name; }

    ComponentResult Settings(LogoSettings s) { return logo_->SetProperty(kIdLogo, &s); }
    ComponentResult Format(int32_t type, int32_t w, int32_t h) {
        return logo_->SetFormat(VideoFormat{type, w, h, w, 30, 1, 0});
    }
    ComponentResult Send(LogoDataRecord r) { return logo_->SetProperty(kIdLogoUpload, &r); }
    static LogoDataRecord Header(int32_t w, int32_t h, int32_t chunks, int32_t id = 0) {
        return LogoDataRecord{id, 0, w, h, chunks, 0, 0, nullptr};
    }
    static LogoDataRecord Chunk(int32_t index, BYTE* data, int32_t bytes, int32_t id = 0) {
        return LogoDataRecord{id, 0, 0, 0, 0, index, bytes, data};
    }
    // Header and chunks of at most `piece` bytes; the first refused step's answer, else 0.
    ComponentResult Upload(std::vector<BYTE>& pixels, int32_t w, int32_t h, int32_t piece = 1024) {
        const auto total = static_cast<int32_t>(pixels.size());
        const int32_t chunks = (total + piece - 1) / piece;
        ComponentResult r = Send(Header(w, h, chunks));
        for (int32_t i = 0; r == kResultDone && i < chunks; ++i) {
            r = Send(Chunk(i, pixels.data() + i * piece, std::min(piece, total - i * piece)));
        }
        return r;
    }
    // One picture through Begin and Process, drawn into the input's planes.
    ComponentResult Step(Frame& frame) {
        FrameList list;
        list.images[0] = &frame.image;
        list.count = 1;
        CImageBuffer out = frame.image;
        const ComponentResult r = logo_->Begin(list);
        if (r != kResultDone) return r;
        return logo_->Process(list, out);
    }

    fs::path root_;
    PoolStats::Mark mark_ = 0;
    CFileStore* store_ = nullptr;
    CAddLogo* logo_ = nullptr;
    bool withDirectory_ = false;
};

}  // namespace driver::effects::testing
