// Every catalogue row through the shared library: null layer, null record, 8 bits with a palette,
// 16 bits, cancel at once and success give the row's out-code; the source's pixels, rectangle and
// picture stay as they were.
#include <dlfcn.h>

#include <algorithm>
#include <string>

#include "imaging/ops/catalogue/catalogue.h"
#include "imaging/ops/catalogue/invoke.h"
#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

namespace cat = imaging::ops::catalogue;

// Holds the library handle shared by both tests. Exports are looked up by the row's name at run
// time, so a catalogue row without a matching export fails its test instead of breaking the link.
class CatalogueTableTest : public OpsTest {
  protected:
    // RTLD_NOW resolves the library's undefined functions at load, so a missing one gives a null
    // handle here, which each test asserts on first, and not a crash in the middle of a row.
    static void SetUpTestSuite() { tools_ = dlopen(KV_PIXTOOLS_MODULE, RTLD_NOW | RTLD_LOCAL); }
    static void TearDownTestSuite() {
        if (tools_) dlclose(tools_);
    }

    // Runs the row's export on the layer with its default record (or none).
    static PixHandle Run(const cat::Op& op, PixHandle layer, bool withRecord, ProgressRecord* progress,
                         int32_t* out) {
        void* entry = dlsym(tools_, std::string(op.name).c_str());
        EXPECT_NE(entry, nullptr) << op.name;
        if (!entry) return 0;
        // At least 4 bytes, so that data() is a real pointer even for a row whose record size is
        // 0; bytes that no field covers stay zero.
        std::vector<uint8_t> record(static_cast<size_t>(std::max(op.recordSize, 4)), 0);
        for (int32_t i = 0; i < op.fieldCount; ++i) {
            cat::PutField(record.data(), op.fields[i], op.fields[i].defaultValue);
        }
        // A pair of selections: the layer with itself.
        return cat::Invoke(op, entry, layer, layer, withRecord ? record.data() : nullptr, progress, out);
    }

    static void* tools_;
};

void* CatalogueTableTest::tools_ = nullptr;

// The failure trace prints the case as its number in this order: NullLayer is 0, Palette8 is 2,
// Success is 5.
enum class Case { NullLayer, NullRecord, Palette8, Depth16, CancelAtOnce, Success };

// What an out-cell that held 12345 holds after the row wrote code.
int32_t Code(int32_t code) {
    return code == cat::kUntouched ? 12345 : code;
}

TEST_F(CatalogueTableTest, EveryRowGivesItsOutCodes) {
    ASSERT_NE(tools_, nullptr) << dlerror();
    const Case cases[] = {Case::NullLayer, Case::NullRecord,   Case::Palette8,
                          Case::Depth16,   Case::CancelAtOnce, Case::Success};
    for (const cat::Op& op : cat::kOps) {
        if (op.shape == cat::Shape::Picture) continue;  // the picture rows have tests of their own
        for (Case c : cases) {
            // Only these shapes are tried with a cancel; the other rows skip CancelAtOnce, just as
            // rows outside takesRecord skip NullRecord.
            const bool withProgress = op.shape == cat::Shape::NoRecord ||
                                      op.shape == cat::Shape::WithRecord || op.shape == cat::Shape::ByValue ||
                                      op.shape == cat::Shape::TurnInto;
            const bool takesRecord = op.shape == cat::Shape::WithRecord || op.shape == cat::Shape::TurnInto ||
                                     op.shape == cat::Shape::TurnBounds || op.shape == cat::Shape::Matrix;
            if (c == Case::NullRecord && !takesRecord) continue;
            if (c == Case::CancelAtOnce && !withProgress) continue;
            SCOPED_TRACE(std::string(op.name) + " case " + std::to_string(static_cast<int>(c)));
            const bool selection = (op.traits & cat::kSelection) != 0;
            // The two depth cases force 8 and 16 bits; the remaining cases use 8 for a selection
            // row and 24 for the others, so Success on a selection row runs at 8 bits.
            const int32_t bits = c == Case::Palette8 ? 8 : c == Case::Depth16 ? 16 : selection ? 8 : 24;
            // Selections in 16-pixel blocks: their walks poll for a cancel at every 15th block.
            const PixHandle layer = Noise(300, 70, bits, selection ? 16 : 0);
            const PixHandle picture = IntoPicture(layer, c == Case::Palette8);
            const std::vector<uint8_t> before = Pixels(layer);
            const PixRect rectBefore = Rect(layer);
            CallbackLog log;
            if (c == Case::CancelAtOnce) log.cancelAfter = 0;
            ProgressRecord progress = log.Record();
            int32_t out = 12345;
            // The layer is built even when 0 is passed in its place, so the source checks at the
            // end of the loop hold for every case. Progress is null except when cancelling.
            const PixHandle made = Keep(Run(op, c == Case::NullLayer ? 0 : layer, c != Case::NullRecord,
                                            c == Case::CancelAtOnce ? &progress : nullptr, &out));
            // Expectations start as success with a layer, and the switch changes only what the
            // case alters. A depth case on a row that supports the depth therefore keeps the
            // success code and the layer.
            int32_t expected = op.out.success;
            bool layerExpected = true;
            switch (c) {
                case Case::NullLayer:
                    expected = op.out.nullLayer, layerExpected = false;
                    break;
                case Case::NullRecord:
                    expected = op.out.nullRecord, layerExpected = false;
                    break;
                case Case::Palette8:
                    if (!(op.depths & cat::kPalette8)) expected = op.out.depth, layerExpected = false;
                    break;
                case Case::Depth16:
                    if (!(op.depths & cat::k16)) expected = op.out.depth, layerExpected = false;
                    break;
                case Case::CancelAtOnce:
                    // A cancelled row gives its cancel code, but rows with kCancelKeepsLayer must
                    // still return a layer.
                    expected = op.out.cancel, layerExpected = (op.traits & cat::kCancelKeepsLayer) != 0;
                    break;
                case Case::Success:
                    break;
            }
            // Comes after the switch because it overrides every case: a row of this shape returns
            // no layer, while its out-code is still checked as chosen above.
            if (op.shape == cat::Shape::Unused) layerExpected = false;
            // 12345 was put in the cell before the call, so finding it again shows that a
            // kUntouched row left the cell alone.
            EXPECT_EQ(out, expected == cat::kUntouched ? 12345 : expected);
            EXPECT_EQ(made != 0, layerExpected);
            if (made) {
                // The expected depth can depend on the first field's value, so the same default
                // that Run stored is passed, or 0 for a row without fields.
                EXPECT_EQ(GetInt(made, PIX_LAYER_BITS),
                          cat::ResultBits(op, bits, op.fields ? op.fields[0].defaultValue : 0));
                const PixRect r = Rect(made);
                const bool reframes = (op.traits & (cat::kSelection | cat::kReframes)) != 0;
                EXPECT_TRUE(reframes || (r.left == rectBefore.left && r.right == rectBefore.right &&
                                         r.bottom == rectBefore.bottom));
                EXPECT_EQ(GetInt(made, PIX_LAYER_PICTURE), 0) << "the result belongs to no picture";
            }
            // With a cancel from the first poll, no position may have been reported; selections
            // and rows marked kReportsFirst are exempt.
            if (c == Case::CancelAtOnce && !selection && !(op.traits & cat::kReportsFirst)) {
                EXPECT_TRUE(log.positions.empty());
            }
            EXPECT_EQ(Pixels(layer), before) << "source pixels unchanged";
            const PixRect after = Rect(layer);
            EXPECT_EQ(std::memcmp(&after, &rectBefore, sizeof(PixRect)), 0);
            EXPECT_EQ(PicInt(picture, PIX_PICTURE_MODIFIED), 0) << "the source's picture is not modified";
        }
    }
}

// The picture rows on a picture of two layers: a missing picture or record gives 0 and the row's code,
// a cancel at once its code, success 1 with every layer replaced at the source's depth; the layers
// taken out are the caller's.
TEST_F(CatalogueTableTest, PictureRowsGiveTheirOutCodes) {
    ASSERT_NE(tools_, nullptr) << dlerror();
    for (const cat::Op& op : cat::kOps) {
        if (op.shape != cat::Shape::Picture) continue;
        void* entry = dlsym(tools_, std::string(op.name).c_str());
        ASSERT_NE(entry, nullptr) << op.name;
        // Depth16 is left out, and Palette8 falls to the default branch below, so each picture row
        // must succeed at both 8 and 24 bits.
        for (Case c :
             {Case::NullLayer, Case::NullRecord, Case::Palette8, Case::CancelAtOnce, Case::Success}) {
            SCOPED_TRACE(std::string(op.name) + " case " + std::to_string(static_cast<int>(c)));
            const int32_t bits = c == Case::Palette8 ? 8 : 24;
            const PixHandle a = Noise(30, 20, bits), b = Noise(9, 7, bits);
            const PixHandle picture = IntoPicture(a, c == Case::Palette8);
            // Taken off the fixture's list before the picture receives it, so that b is not held
            // in both places. The erase needs b to be in the list, since erasing end() is
            // undefined.
            layers_.erase(std::find(layers_.begin(), layers_.end(), b));
            ASSERT_GT(pixInsertLayer(picture, b, 0), 0);
            // Read back by position, counted from 1, so the later comparisons do not depend on
            // where the insert put b.
            const PixHandle was1 = pixGetLayer(picture, 1, nullptr), was2 = pixGetLayer(picture, 2, nullptr);
            std::vector<uint8_t> record(static_cast<size_t>(op.recordSize), 0);
            for (int32_t i = 0; i < op.fieldCount; ++i)
                cat::PutField(record.data(), op.fields[i], op.fields[i].defaultValue);
            CallbackLog log;
            log.cancelAfter = 0;
            ProgressRecord progress = log.Record();
            int32_t out = 12345;
            const int32_t done = cat::InvokePicture(op, entry, c == Case::NullLayer ? 0 : picture,
                                                    c == Case::NullRecord ? nullptr : record.data(),
                                                    c == Case::CancelAtOnce ? &progress : nullptr, &out);
            const PixHandle first = pixGetLayer(picture, 1, nullptr),
                            second = pixGetLayer(picture, 2, nullptr);
            // A layer found at neither position was taken out by the operation and now belongs to
            // the test, so it is handed to Keep. Both positions are checked because a and b may be
            // in either order; in the null cases both are still in place and nothing is kept.
            if (first != a && second != a) Keep(a);
            if (first != b && second != b) Keep(b);
            switch (c) {
                case Case::NullLayer:
                case Case::NullRecord:
                    EXPECT_EQ(done, 0);
                    EXPECT_EQ(out, c == Case::NullLayer ? Code(op.out.nullLayer) : Code(op.out.nullRecord));
                    EXPECT_TRUE(first == was1 && second == was2) << "the picture untouched";
                    break;
                case Case::CancelAtOnce:
                    // Only the out-code is fixed on a cancel; the return value and the number of
                    // layers already replaced are left open.
                    EXPECT_EQ(out, Code(op.out.cancel));
                    break;
                default:
                    EXPECT_EQ(done, 1);
                    EXPECT_EQ(out, Code(op.out.success));
                    // Asserted before the handles are read for their depth; a failure here ends
                    // the whole test, so later rows do not run.
                    ASSERT_TRUE(first && second);
                    EXPECT_TRUE(first != was1 && second != was2) << "every layer replaced";
                    EXPECT_EQ(GetInt(first, PIX_LAYER_BITS), bits);
                    EXPECT_EQ(GetInt(second, PIX_LAYER_BITS), bits);
                    break;
            }
        }
    }
}

}  // namespace
}  // namespace imaging::ops::testing
