// Motion record layout and the bounds checks of its accessors.
#include "driver/interp/vector_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace driver::interp {
namespace {

// A record in a plain buffer, laid out as the estimator lays it out.
struct Record {
    // Rounded up to whole words, so this buffer can be up to three bytes longer than recordSize.
    std::vector<int32_t> words;  // int32 storage keeps the header aligned
    // Points into words, so a copied Record would still refer to the buffer of the one it was
    // copied from.
    VectorField* field;

    Record(int32_t sets, int32_t across, int32_t down) {
        const int64_t size = VectorField::RecordSizeFor(sets, int64_t{across} * down);
        // One set over one cell needs 128 + 9 = 137 bytes, which takes 35 words (140 bytes);
        // recordSize still says 137.
        words.assign(static_cast<size_t>((size + 3) / 4), 0);
        field = reinterpret_cast<VectorField*>(words.data());
        // WriteLayout leaves recordSize alone, and with the zero from assign every accessor would
        // return an empty span.
        field->recordSize = static_cast<int32_t>(size);
        field->WriteLayout(sets, across, down);
    }
    const uint8_t* base() const { return reinterpret_cast<const uint8_t*>(words.data()); }
};

TEST(VectorFieldTest, LayoutMatchesTheRecordFormat) {
    struct Case {
        int32_t sets, across, down;
    } cases[] = {{1, 80, 60}, {3, 80, 60}, {1, 1, 1}, {3, 7, 3}};
    for (const Case& c : cases) {
        Record r(c.sets, c.across, c.down);
        const int32_t cells = c.across * c.down;
        const VectorField& f = *r.field;
        // Each cell costs 8 bytes per set (vector and error) plus one flag byte: 3 sets over 7x3
        // cells give 128 + 25 * 21 = 653.
        EXPECT_EQ(f.recordSize, 128 + (8 * c.sets + 1) * cells);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(f.vectorOffset[i], i < c.sets ? 128 + 8 * cells * i : 0);
            EXPECT_EQ(f.errorOffset[i], i < c.sets ? 128 + 8 * cells * i + 4 * cells : 0);
            EXPECT_EQ(f.Vectors(i).size(), i < c.sets ? static_cast<size_t>(cells) : 0u);
            EXPECT_EQ(f.Errors(i).size(), i < c.sets ? static_cast<size_t>(cells) : 0u);
        }
        EXPECT_EQ(f.flagOffset, 128 + 8 * cells * c.sets);
        ASSERT_EQ(f.Flags().size(), static_cast<size_t>(cells));
        // The last flag byte is the last byte of the record.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&f.Flags().back()), r.base() + f.recordSize - 1);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(f.Vectors(0).data()), r.base() + 128);
    }
}

TEST(VectorFieldTest, WordsSitAtTheirByteOffsets) {
    Record r(1, 2, 2);
    r.field->blendScale = 1024;
    r.field->totalError = 77;
    int32_t word = 0;
    std::memcpy(&word, r.base() + 48, 4);
    EXPECT_EQ(word, 1024);
    std::memcpy(&word, r.base() + 76, 4);
    EXPECT_EQ(word, 77);
    std::memcpy(&word, r.base() + 44, 4);
    // Byte 44 holds recordSize: four cells of 9 bytes after the header, 164.
    EXPECT_EQ(word, 128 + 9 * 4);
}

TEST(VectorFieldTest, AccessorsRejectOffsetsOutsideTheRecord) {
    // 16 cells and three sets make 528 bytes. Each bad offset below breaks a single rule, so the
    // check meant for it has to catch it.
    Record r(3, 4, 4);
    VectorField& f = *r.field;
    EXPECT_TRUE(f.Vectors(3).empty());
    EXPECT_TRUE(f.Vectors(-1).empty());

    // 528 - 64 + 4 = 468 is aligned and past the header, but the array would end at 532.
    f.vectorOffset[1] = f.recordSize - 4 * 16 + 4;  // one element past the end
    EXPECT_TRUE(f.Vectors(1).empty());
    f.vectorOffset[1] = 64;  // inside the header
    EXPECT_TRUE(f.Vectors(1).empty());
    // 130 would suit the int16_t members, but the accessor asks for four-byte alignment.
    f.vectorOffset[1] = 130;  // misaligned
    EXPECT_TRUE(f.Vectors(1).empty());
    f.errorOffset[2] = -4;
    EXPECT_TRUE(f.Errors(2).empty());
    f.flagOffset = f.recordSize - 15;
    EXPECT_TRUE(f.Flags().empty());

    f.recordSize = 100;  // a record smaller than its header
    EXPECT_TRUE(f.Vectors(0).empty());
    EXPECT_TRUE(f.Flags().empty());

    Record g(1, 4, 4);
    // The product of the two negatives is 16, the true cell count, so only the sign test in
    // CellCount can refuse this grid.
    g.field->blocksAcross = -4;
    g.field->blocksDown = -4;
    EXPECT_TRUE(g.field->Vectors(0).empty());
    // 2^40 cells would become 0 in 32 bits; CellCount multiplies in 64 bits and compares with
    // recordSize.
    g.field->blocksAcross = 1 << 20;
    g.field->blocksDown = 1 << 20;
    EXPECT_TRUE(g.field->Vectors(0).empty());
}

TEST(VectorFieldTest, SetChoiceByPosition) {
    Record one(1, 2, 2), three(3, 2, 2);
    // Values on both sides of each switch point: 29 and 30, then 70 and 71.
    const int32_t positions[] = {0, 29, 30, 70, 71, 100};
    const int32_t expected[] = {0, 0, 1, 1, 2, 2};
    for (size_t i = 0; i < std::size(positions); ++i) {
        EXPECT_EQ(one.field->SetForPosition(positions[i]), 0);
        EXPECT_EQ(three.field->SetForPosition(positions[i]), expected[i]) << positions[i];
    }
    EXPECT_EQ(one.field->MiddleSet(), 0);
    EXPECT_EQ(three.field->MiddleSet(), 1);
}

TEST(VectorFieldTest, PackedVectorKeepsXLowAndYHigh) {
    // The cast through uint16_t stops the sign of x = -1 from spilling into the y half.
    EXPECT_EQ(PackVector({-1, 2}), 0x0002FFFFu);
    EXPECT_EQ(UnpackVector(0xFF00'0100u), (MotionVector{256, -256}));
    EXPECT_EQ(VectorField::RecordSizeFor(3, 1LL << 30), -1);
}

}  // namespace
}  // namespace driver::interp
