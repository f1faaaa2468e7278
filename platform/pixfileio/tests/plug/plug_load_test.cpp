// Loading plug-ins from the library's own folder: a copy of pixFileIO.so with the test plug-in beside
// it as pixLvf.so finds, lists and drives it. This program does not link pixFileIO itself, so the
// copy's calls are its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/pixfileio/pixfileio.h"
#include "testing/temp_folder.h"

using namespace platform::pixfileio;

namespace {

// A stream over bytes in memory.
struct Bytes {
    // Has to stay first: the callbacks get a StreamProcs pointer and cast it straight to Bytes.
    StreamProcs procs;
    std::string data;
    int32_t at = 0;
};
int32_t bytesRead(StreamProcs* s, void* buffer, int32_t count) {
    auto* b = reinterpret_cast<Bytes*>(s);
    // Cut to what is left: with 8 bytes, at 6 and a count of 4 this gives 2. A position past the
    // end makes the remainder negative, which the max turns into 0.
    const int32_t n = std::max(0, std::min(count, static_cast<int32_t>(b->data.size()) - b->at));
    std::memcpy(buffer, b->data.data() + b->at, static_cast<size_t>(n));
    b->at += n;
    return n;
}
int32_t bytesWrite(StreamProcs*, const void*, int32_t) {
    return 0;
}
int32_t bytesSeek(StreamProcs* s, int32_t offset, int32_t origin) {
    auto* b = reinterpret_cast<Bytes*>(s);
    const int32_t base = origin == 0 ? 0 : origin == 1 ? b->at : static_cast<int32_t>(b->data.size());
    // A target before the start fails and leaves the position as it was. A target past the end is
    // accepted, and the next read there returns 0.
    if (base + offset < 0) return -1;
    return b->at = base + offset;
}

// The names passed in are mangled and so encode the parameter types: changing a parameter of the
// library function makes the lookup return null. The return type is not encoded, so the casts
// below have to be kept in step by hand.
template <typename Fn>
Fn Find(void* library, const char* name) {
    return reinterpret_cast<Fn>(dlsym(library, name));
}

TEST(PlugLoad, APluginBesideTheLibraryIsLoadedAndDriven) {
    kv::testing::TempFolder dir("pixfileio-plug");
    std::filesystem::copy_file(KV_PIXFILEIO, dir / "pixFileIO.so");
    std::filesystem::copy_file(KV_FAKE_PLUG, dir / "pixLvf.so");
    // RTLD_NOW resolves the copy's function references here, so a missing one fails at the assert
    // below and not in the middle of the test. RTLD_LOCAL keeps its symbols out of the global
    // scope.
    void* library = dlopen((dir / "pixFileIO.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto load = Find<int32_t (*)(int32_t)>(library, "_ZN8platform9pixfileio16pixIOLoadPlugsExEi");
    const auto unload = Find<int32_t (*)(int32_t)>(library, "_ZN8platform9pixfileio16pixIOUnloadPlugsEi");
    const auto enumerate = Find<void (*)(PixIOEnumPlugProc, intptr_t)>(
        library, "_ZN8platform9pixfileio18pixIOEnumPlugsInfoEPFiPKNS0_8PlugInfoElEl");
    const auto open = Find<PixIOImage* (*)(void*, StreamProcs*, ImageInfo*, int32_t, int32_t*)>(
        library, "_ZN8platform9pixfileio14pixIOOpenImageEPvPNS0_11StreamProcsEPNS0_9ImageInfoEiPi");
    const auto start = Find<int32_t (*)(PixIOImage*, LayerDesc*)>(
        library, "_ZN8platform9pixfileio19pixIOStartReadImageEPNS0_10PixIOImageEPNS0_9LayerDescE");
    const auto read = Find<int32_t (*)(PixIOImage*, int32_t, uint8_t**, int32_t)>(
        library, "_ZN8platform9pixfileio13pixIOReadRowsEPNS0_10PixIOImageEiPPhi");
    const auto close =
        Find<int32_t (*)(PixIOImage*)>(library, "_ZN8platform9pixfileio15pixIOCloseImageEPNS0_10PixIOImageE");
    // Checked before the first call, since a null from dlsym would otherwise be called.
    ASSERT_TRUE(load && unload && enumerate && open && start && read && close);

    // pixFpx.so is missing and skipped; loading again adds nothing.
    EXPECT_EQ(load(0), 1);
    EXPECT_EQ(load(0), 0);
    std::vector<int32_t> ids;
    enumerate(
        [](const PlugInfo* plug, intptr_t user) {
            // The lambda has to be captureless to convert to a plain callback, so the vector's
            // address travels through the user argument.
            reinterpret_cast<std::vector<int32_t>*>(user)->push_back(plug->formatId);
            return 1;
        },
        reinterpret_cast<intptr_t>(&ids));
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), 8);
    // Exactly one entry shows that the second load did not list the plug-in twice.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 8), 1);

    // A file of its format is probed by it and read through its slots.
    Bytes file{{bytesRead, bytesWrite, bytesSeek}, std::string("FAKE\x01\x02\x03\x04", 8)};
    ImageInfo info{};
    int32_t error = 0;
    // The 0 names no format, so the plug-in is found by the FAKE signature; the later open passes
    // 8 instead.
    PixIOImage* image = open(nullptr, &file.procs, &info, 0, &error);
    ASSERT_NE(image, nullptr) << error;
    EXPECT_EQ(info.formatId, 8);
    EXPECT_EQ(info.width, 2);
    LayerDesc desc{};
    ASSERT_EQ(start(image, &desc), 0);
    uint8_t pixels[4] = {};
    uint8_t* plane = pixels;
    // The stride equals the row width, so the rows land packed: row 0 in pixels 0 and 1, row 1 in
    // pixels 2 and 3.
    EXPECT_EQ(read(image, 2, &plane, 2), 2);
    EXPECT_EQ(close(image), 0);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 4), (std::vector<uint8_t>{1, 2, 3, 4}));

    // Unloaded, the format is gone.
    EXPECT_EQ(unload(0), 0);
    ids.clear();
    enumerate(
        [](const PlugInfo* plug, intptr_t user) {
            reinterpret_cast<std::vector<int32_t>*>(user)->push_back(plug->formatId);
            return 1;
        },
        reinterpret_cast<intptr_t>(&ids));
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 8), 0);
    // Rewound so that the stream again stands at its valid signature, and the null below comes
    // from the missing provider and not from the position.
    file.at = 0;
    EXPECT_EQ(open(nullptr, &file.procs, &info, 8, &error), nullptr);
}

}  // namespace
