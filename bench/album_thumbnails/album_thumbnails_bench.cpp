// Photographs inserted into an album: the item thumbnails built on insert (DCT-scaled JPEG decoding)
// against vipsthumbnail making the same 50 x 50 thumbnails of the same files in the same run, and the
// album reopened with its thumbnails read from the album file.
//
// The set-up makes KV_ALBUM_BENCH_PHOTOS (default 1000) different 4000 x 3000 JPEG photographs in a private
// temporary folder and removes them at the end. bench/album_thumbnails/run.sh builds and runs this.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/albums/album_store.h"
#include "app/albums/item_thumbnails.h"
#include "platform/folivo/folivo.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

namespace {

using namespace hubvane;
namespace fs = std::filesystem;
namespace qk = platform::qwikit;
using platform::win32::GlobalFree;
using platform::win32::GlobalLock;
using platform::win32::GlobalUnlock;

constexpr int kWidth = 4000, kHeight = 3000;

int PhotoCount() {
    const char* n = std::getenv("KV_ALBUM_BENCH_PHOTOS");
    const int count = n ? std::atoi(n) : 1000;
    return count > 0 ? count : 1000;
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The photographs on drive C:, made from the tree's test photograph: scaled up to 12 megapixels with
// grain added (so that they compress like camera pictures), and a band moved in each so no two are alike.
struct Photos {
    fs::path folder;
    int count = 0;
    bool ok = false;
    Photos() {
        std::string templ = (fs::temp_directory_path() / "album-bench-XXXXXX").string();
        folder = ::mkdtemp(templ.data());
        fs::create_directories(folder / "photos");
        fs::create_directories(folder / "vips");
        platform::win32::setDriveRoot(u'C', folder.string());
        const std::string src = std::string(KV_SOURCE_DIR) + "/driver/interp/tests/data/coffee_648x488.jpg";
        fs::copy_file(src, folder / "source.jpg");
        HGLOBAL small = qk::QkOpenFile(u"C:\\source.jpg", 0, nullptr);
        HGLOBAL base = small ? qk::QkDibResampleHQ(small, kWidth, kHeight) : nullptr;
        if (small) GlobalFree(small);
        if (!base) return;
        auto* p = static_cast<uint8_t*>(GlobalLock(base));
        uint8_t* pixels = p + 40;
        const size_t row = (kWidth * 3 + 3) & ~3;
        uint32_t seed = 12345;
        for (size_t i = 0; i < row * kHeight; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const int v = pixels[i] + static_cast<int>((seed >> 24) % 13) - 6;
            pixels[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        count = PhotoCount();
        std::vector<uint8_t> band(row * 64);
        for (int i = 0; i < count; ++i) {
            // A 64-row band of the picture moves sideways by a different amount in every photograph.
            const size_t y = static_cast<size_t>(i * 13) % (kHeight - 64);
            uint8_t* b = pixels + y * row;
            std::memcpy(band.data(), b, band.size());
            const size_t shift = static_cast<size_t>(1 + i % 97) * 3;
            for (int r = 0; r < 64; ++r) {
                std::memcpy(b + r * row, band.data() + r * row + shift, kWidth * 3 - shift);
                std::memcpy(b + r * row + kWidth * 3 - shift, band.data() + r * row, shift);
            }
            GlobalUnlock(base);
            if (!qk::QkSaveFile(base, Path(i).c_str(), qk::QK_FILE_JPEG, 90)) {
                GlobalFree(base);
                return;
            }
            p = static_cast<uint8_t*>(GlobalLock(base));
            pixels = p + 40;
        }
        GlobalUnlock(base);
        GlobalFree(base);
        ok = true;
    }
    ~Photos() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    static std::string Name(int i) { return "photo" + std::to_string(10000 + i) + ".jpg"; }
    std::u16string Path(int i) const { return Wide("C:\\photos\\" + Name(i)); }
};

Photos& ThePhotos() {
    static Photos p;
    return p;
}

int g_thumbnails = 0;
HGLOBAL CountingThumbnail(const CAlbumImage* item, ItemFileInfo* info) {
    ++g_thumbnails;
    return MakeItemThumbnail(item, info);
}

void UseCountingCallbacks() {
    const platform::folivo::ThumbnailCallbacks callbacks{CountingThumbnail, OpenItemPicture};
    platform::folivo::ABM_RegisterThumbnailCallbacks(&callbacks);
}

// Every photograph inserted into a new album (thumbnail and file information built by the insert), then
// the album saved.
void BM_AlbumInsertPhotographs(benchmark::State& state) {
    Photos& photos = ThePhotos();
    if (!photos.ok) return state.SkipWithError("the photographs could not be made");
    UseCountingCallbacks();
    double elapsed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(photos.folder / "Photos.abm");
        const int ws = platform::folivo::ABM_OpenWorkspace(nullptr, AlbumKeyTable(), kKeyCount);
        CAlbumStore store(u"C:\\Photos.abm");
        store.SetHandle(ws);
        store.Load(1);
        g_thumbnails = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < photos.count; ++i) {
            if (store.InsertFile(-1, photos.Path(i).c_str(), nullptr) != i)
                return state.SkipWithError("an insert failed");
        }
        if (!store.Save()) return state.SkipWithError("the album was not saved");
        elapsed +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (g_thumbnails != photos.count) return state.SkipWithError("not every thumbnail was built");
        HGLOBAL thumb = store.GetThumbnail(0);
        int w = 0, h = 0;
        qk::QkDibGetSize(thumb, &w, &h);
        GlobalFree(thumb);
        if (w != 50 || h != 37) return state.SkipWithError("the thumbnail is not 50 x 37");
        platform::folivo::ABM_CloseWorkspace(ws);
        state.ResumeTiming();
    }
    state.counters["photos"] = photos.count;
    state.counters["ms_per_photo"] = elapsed / state.iterations() / photos.count;
}
BENCHMARK(BM_AlbumInsertPhotographs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// vipsthumbnail making 50 x 50 thumbnails of the same photographs: one process for all of them.
void BM_Vipsthumbnail(benchmark::State& state) {
    Photos& photos = ThePhotos();
    if (!photos.ok) return state.SkipWithError("the photographs could not be made");
    if (std::system("test -x /usr/bin/vipsthumbnail") != 0)
        return state.SkipWithError("libvips-tools missing");
    const std::string list = (photos.folder / "list.txt").string();
    {
        std::string names;
        for (int i = 0; i < photos.count; ++i)
            names += (photos.folder / "photos" / Photos::Name(i)).string() + "\n";
        FILE* f = std::fopen(list.c_str(), "w");
        std::fwrite(names.data(), 1, names.size(), f);
        std::fclose(f);
    }
    const std::string cmd = "xargs -d '\\n' /usr/bin/vipsthumbnail -s 50x50 -o '" +
                            (photos.folder / "vips").string() + "/%s.jpg' < '" + list + "'";
    double elapsed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) return state.SkipWithError("vipsthumbnail failed");
        elapsed +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["photos"] = photos.count;
    state.counters["ms_per_photo"] = elapsed / state.iterations() / photos.count;
}
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The saved album loaded again and every thumbnail read: no picture is decoded.
void BM_AlbumReopen(benchmark::State& state) {
    Photos& photos = ThePhotos();
    if (!photos.ok) return state.SkipWithError("the photographs could not be made");
    if (!fs::exists(photos.folder / "Photos.abm")) return state.SkipWithError("no album saved by the insert");
    UseCountingCallbacks();
    const int ws = platform::folivo::ABM_OpenWorkspace(nullptr, AlbumKeyTable(), kKeyCount);
    CAlbumStore store(u"C:\\Photos.abm");
    store.SetHandle(ws);
    g_thumbnails = 0;
    for (auto _ : state) {
        if (!store.Load(1) || store.GetItemCount() != photos.count)
            return state.SkipWithError("the album did not load");
        for (int i = 0; i < photos.count; ++i) {
            HGLOBAL thumb = store.GetThumbnail(i);
            if (!thumb) return state.SkipWithError("a thumbnail is missing");
            GlobalFree(thumb);
        }
    }
    platform::folivo::ABM_CloseWorkspace(ws);
    state.counters["pictures_decoded"] = g_thumbnails;
    if (g_thumbnails != 0) state.SkipWithError("the reopened album decoded pictures");
}
BENCHMARK(BM_AlbumReopen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
