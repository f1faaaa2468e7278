// Tests of media types: equality, copies, the serialised form, partial matches.
#include "platform/dshow/media_type.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dshow/media_filters.h"

namespace platform::dshow {
namespace {

// Checks media types by value: what equality covers, that copies are deep, that the byte form
// survives a round trip, and how partly filled types match. Each test starts from a complete type
// built by PcmType() or Rgb32Type() and changes one thing at a time. For the byte form, valid
// output of WriteMediaType() is damaged at known offsets before ReadMediaType() sees it.
TEST(MediaType, EqualityLooksAtTypesFormatLengthAndBytes) {
    CMediaType a = PcmType(22050, 2, 16);
    CMediaType b = a;
    EXPECT_TRUE(a == b);
    struct Case {
        const char* what;
        void (*change)(CMediaType&);
    } cases[] = {
        {"major", [](CMediaType& t) { t.majortype = MEDIATYPE_Video; }},
        {"subtype", [](CMediaType& t) { t.subtype = MEDIASUBTYPE_MPEG1Audio; }},
        {"format type", [](CMediaType& t) { t.formattype = FORMAT_VideoInfo; }},
        {"format length",
         [](CMediaType& t) {
             // The PCM block is 18 bytes long. Keeping those bytes and adding two zeros leaves the
             // length as the only difference.
             BYTE longer[20] = {};
             std::memcpy(longer, t.pbFormat, 18);
             t.SetFormat(longer, 20);
         }},
        {"format bytes", [](CMediaType& t) { t.pbFormat[4] ^= 1; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the changes from adding up, and flipping a format byte
        // in it leaves the original alone.
        CMediaType changed = a;
        c.change(changed);
        EXPECT_FALSE(changed == a) << c.what;
    }
    // Sample size and flags are not part of equality.
    CMediaType sized = a;
    sized.SetSampleSize(1234);
    sized.bTemporalCompression = TRUE;
    EXPECT_TRUE(sized == a);
}

TEST(MediaType, CopiesOwnTheirFormatBlock) {
    AM_MEDIA_TYPE* copy = nullptr;
    {
        // The source dies at the end of this scope, so the reads after it hold only if the copy
        // has its own format block.
        CMediaType v = Rgb32Type(64, 48, 400000);
        copy = CreateMediaType(&v);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(copy->pbFormat, v.pbFormat);
    }
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(copy->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 64);
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    DeleteMediaType(copy);
}

TEST(MediaType, SerialisedFormRoundTripsAndIsChecked) {
    CMediaType v = Rgb32Type(320, 240, 333333);
    std::vector<uint8_t> bytes = WriteMediaType(v);
    CMediaType back;
    ASSERT_EQ(ReadMediaType(bytes.data(), bytes.size(), &back), S_OK);
    EXPECT_TRUE(back == v);
    EXPECT_EQ(back.lSampleSize, v.lSampleSize);

    struct Bad {
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<Bad> bad;
    bad.push_back({"short header", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40)});
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    bad.push_back({"length beyond the data", cut});
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    bad.push_back({"data beyond the length", longer});
    std::vector<uint8_t> bigHeader = bytes;
    // The format block starts at byte 64, and 48 bytes of VIDEOINFOHEADER come before its bitmap
    // header. Setting the two low bytes raises biSize from 40 to 65535.
    bigHeader[64 + 48] = 0xFF;  // biSize far beyond the block
    bigHeader[64 + 49] = 0xFF;
    bad.push_back({"bitmap header larger than the block", bigHeader});
    CMediaType a = PcmType(8000, 1, 8);
    std::vector<uint8_t> wave = WriteMediaType(a);
    wave[64 + 16] = 10;  // cbSize claims extra bytes that are not there
    bad.push_back({"wave format extra bytes missing", wave});
    CMediaType small(MEDIATYPE_Video);
    small.formattype = FORMAT_VideoInfo;
    // 40 bytes end before the bitmap header even begins at byte 48.
    small.AllocFormatBuffer(40);
    bad.push_back({"video header too small", WriteMediaType(small)});
    for (const Bad& b : bad) {
        CMediaType t;
        EXPECT_EQ(ReadMediaType(b.data.data(), b.data.size(), &t), E_INVALIDARG) << b.what;
        // Refused input must also leave the target without a usable type.
        EXPECT_FALSE(t.IsValid()) << b.what;
    }
}

TEST(MediaType, PartialMatchIgnoresWhatIsLeftOpen) {
    CMediaType audio = PcmType(44100, 2, 16);
    // Only the major type is set, so any audio subtype and format match until a subtype is filled
    // in.
    CMediaType partial(MEDIATYPE_Audio);
    EXPECT_TRUE(audio.MatchesPartial(&partial));
    partial.subtype = MEDIASUBTYPE_MPEG1Audio;
    EXPECT_FALSE(audio.MatchesPartial(&partial));
}

}  // namespace
}  // namespace platform::dshow
