// RIFF reading: descending to RIFF forms, LIST types and chunks, pad bytes, and refusal of chunks that
// do not fit, from memory and from a file.
#include "platform/audio/mmio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform::audio {
namespace {

// Builds small RIFF files in memory and checks that the mmio calls walk, search and refuse them as
// expected. The builder appends ids, sizes and data to one byte vector, and lists nest by opening
// an outer one, adding chunks and closing from the inside out. The tests open such bytes through
// openMemory or from a real file, descend from the RIFF form to its children, and compare
// positions, sizes and error codes with the layout that was built.
struct Riff {
    std::vector<uint8_t> b;
    void id(const char* s) { b.insert(b.end(), s, s + 4); }
    void u32(uint32_t v) {
        // Writes the low byte first, the RIFF byte order: 0x7FFFFFF0 becomes F0 FF FF 7F.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    void chunk(const char* ckid, const std::string& data) {
        id(ckid);
        u32(uint32_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        // The pad byte keeps the next chunk on an even offset but is left out of the stored size:
        // "odd" stores 3 and takes 12 bytes with its header.
        if (data.size() & 1) b.push_back(0);
    }
    // Opens a list; close() patches its size.
    size_t open(const char* ckid, const char* type) {
        id(ckid);
        size_t at = b.size();
        u32(0);
        id(type);
        return at;
    }
    void close(size_t at) {
        // The size covers everything after its own four bytes, list type included. In aviLike the
        // strl list holds 4 + 64 + 48 bytes, so 116 is stored.
        uint32_t n = uint32_t(b.size() - at - 4);
        std::memcpy(&b[at], &n, 4);
    }
};

// An AVI-shaped file: RIFF 'AVI ' { LIST 'hdrl' { avih, LIST 'strl' { strh, strf } }, JUNK(odd), LIST 'movi'
// }.
std::vector<uint8_t> aviLike() {
    Riff r;
    size_t riff = r.open("RIFF", "AVI ");
    size_t hdrl = r.open("LIST", "hdrl");
    r.chunk("avih", std::string(56, '\1'));
    size_t strl = r.open("LIST", "strl");
    r.chunk("strh", std::string("vidsMJPG") + std::string(48, '\0'));
    r.chunk("strf", std::string(40, '\2'));
    r.close(strl);
    r.close(hdrl);
    r.chunk("JUNK", "odd");
    size_t movi = r.open("LIST", "movi");
    r.chunk("00dc", "frame");
    r.close(movi);
    r.close(riff);
    return r.b;
}

HMMIO openMemory(std::vector<uint8_t>& bytes, MMIOINFO& info) {
    info = MMIOINFO{};
    info.fccIOProc = FOURCC_MEM;
    // The pointer is into the vector itself, so the vector must outlive the handle and must not be
    // resized while it is open.
    info.pchBuffer = reinterpret_cast<char*>(bytes.data());
    info.cchBuffer = LONG(bytes.size());
    return mmioOpenW(nullptr, &info, MMIO_READ);
}

TEST(Mmio, DescendsToTheStreamHeaderOfAnAviFile) {
    auto bytes = aviLike();
    MMIOINFO info;
    HMMIO h = openMemory(bytes, info);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff{}, hdrl{}, strl{}, strh{}, movi{}, frame{};
    riff.fccType = mmioFOURCC('A', 'V', 'I', ' ');
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), 0u);
    EXPECT_EQ(riff.dwDataOffset, 8u);
    // The file is 250 bytes long, so the stored size is 242: all but the id and the size field.
    EXPECT_EQ(riff.cksize, bytes.size() - 8);
    hdrl.fccType = mmioFOURCC('h', 'd', 'r', 'l');
    ASSERT_EQ(mmioDescend(h, &hdrl, &riff, MMIO_FINDLIST), 0u);
    strl.fccType = mmioFOURCC('s', 't', 'r', 'l');
    ASSERT_EQ(mmioDescend(h, &strl, &hdrl, MMIO_FINDLIST), 0u);
    strh.ckid = mmioFOURCC('s', 't', 'r', 'h');
    ASSERT_EQ(mmioDescend(h, &strh, &strl, MMIO_FINDCHUNK), 0u);
    char head[8];
    ASSERT_EQ(mmioRead(h, head, 8), 8);
    EXPECT_EQ(std::string(head, 8), "vidsMJPG");
    // Past hdrl, over the odd-sized JUNK chunk and its pad byte, to the movi list and its first chunk.
    ASSERT_EQ(mmioAscend(h, &strh, 0), 0u);
    ASSERT_EQ(mmioAscend(h, &strl, 0), 0u);
    // Both lists end at offset 212, so this last step moves nothing and the search for movi starts
    // at the JUNK chunk.
    ASSERT_EQ(mmioAscend(h, &hdrl, 0), 0u);
    movi.fccType = mmioFOURCC('m', 'o', 'v', 'i');
    ASSERT_EQ(mmioDescend(h, &movi, &riff, MMIO_FINDLIST), 0u);
    // Without a search flag the next chunk is taken whatever its id, and the id is reported back.
    ASSERT_EQ(mmioDescend(h, &frame, &movi, 0), 0u);
    EXPECT_EQ(frame.ckid, mmioFOURCC('0', '0', 'd', 'c'));
    char data[5];
    ASSERT_EQ(mmioRead(h, data, 5), 5);
    EXPECT_EQ(std::string(data, 5), "frame");
    EXPECT_EQ(mmioRead(h, data, 5), 1);  // the pad byte
    EXPECT_EQ(mmioRead(h, data, 5), 0);  // the end of the file
    EXPECT_EQ(mmioClose(h, 0), 0u);
}

TEST(Mmio, SearchesThatFailLeaveThePositionAndSayChunkNotFound) {
    auto bytes = aviLike();
    MMIOINFO info;
    HMMIO h = openMemory(bytes, info);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    EXPECT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), MMIOERR_CHUNKNOTFOUND);
    // Origin 1 with offset 0 moves nothing and returns the current position.
    EXPECT_EQ(mmioSeek(h, 0, 1), 0);
    riff.fccType = mmioFOURCC('A', 'V', 'I', ' ');
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), 0u);
    MMCKINFO missing{};
    missing.ckid = mmioFOURCC('i', 'd', 'x', '1');
    EXPECT_EQ(mmioDescend(h, &missing, &riff, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    // The 12 bytes are the RIFF id, size and form type, so the failed search came back to the
    // first child.
    EXPECT_EQ(mmioSeek(h, 0, 1), 12);
    mmioClose(h, 0);
}

TEST(Mmio, ChunksThatOverrunTheirParentOrTheFileAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    Riff overrun;  // fmt claims more than the RIFF holds
    size_t at = overrun.open("RIFF", "WAVE");
    overrun.id("fmt ");
    overrun.u32(0x7FFFFFF0);
    overrun.u32(0);
    overrun.close(at);
    Riff shortList;  // a LIST too small to hold its type
    size_t sl = shortList.open("RIFF", "WAVE");
    shortList.id("LIST");
    shortList.u32(2);
    shortList.close(sl);
    Riff truncated;  // a header cut off
    size_t tr = truncated.open("RIFF", "WAVE");
    truncated.id("fmt ");
    truncated.close(tr);
    const Case cases[] = {{"overrun", overrun.b}, {"short list", shortList.b}, {"truncated", truncated.b}};
    // Each case is copied because openMemory needs a vector it can take a writable pointer into.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        MMIOINFO info;
        HMMIO h = openMemory(c.bytes, info);
        ASSERT_NE(h, nullptr);
        MMCKINFO riff{}, ck{};
        riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
        // The outer form is well made in each case, so the refusal below can come only from the
        // child chunk.
        ASSERT_EQ(mmioDescend(h, &riff, nullptr, MMIO_FINDRIFF), 0u);
        EXPECT_EQ(mmioDescend(h, &ck, &riff, 0), MMIOERR_CHUNKNOTFOUND);
        mmioClose(h, 0);
    }
}

TEST(Mmio, OpensFilesByPathAndSaysWhyItCannot) {
    auto bytes = aviLike();
    std::string path = ::testing::TempDir() + "/mmio-test.avi";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    HMMIO h = mmioOpenA(path.c_str(), nullptr, MMIO_READ);
    ASSERT_NE(h, nullptr);
    MMCKINFO riff{};
    ASSERT_EQ(mmioDescend(h, &riff, nullptr, 0), 0u);
    EXPECT_EQ(riff.ckid, FOURCC_RIFF);
    EXPECT_EQ(riff.fccType, mmioFOURCC('A', 'V', 'I', ' '));
    EXPECT_EQ(mmioSeek(h, 0, 2), LONG(bytes.size()));
    EXPECT_EQ(mmioSeek(h, -1, 0), -1);
    mmioClose(h, 0);
    MMIOINFO info{};
    EXPECT_EQ(mmioOpenA((path + ".missing").c_str(), &info, MMIO_READ), nullptr);
    EXPECT_EQ(info.wErrorRet, MMIOERR_FILENOTFOUND);
    // The file exists this time, so the error tells of the write mode and not of the path.
    EXPECT_EQ(mmioOpenA(path.c_str(), &info, MMIO_WRITE), nullptr);
    EXPECT_EQ(info.wErrorRet, MMIOERR_CANNOTWRITE);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace platform::audio
