// Property bags through the action exports and the object paths: replacement, fetch widths, null
// values, enumeration, clones and the reversed copy.
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "imaging/engine/property_bag_entry.h"

namespace imaging::engine::testing {
namespace {

using namespace platform::pixpltfm;

// Each test gets a fresh action, used only as an object that carries a property bag. The tests
// reach the bag through the action exports or by locking the object.
class BagTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        object_ = pixCreateAction(nullptr, 0, nullptr);
        ASSERT_NE(object_, 0u);
    }
    void TearDown() override {
        pixDestroyAction(object_);
        EngineTest::TearDown();
    }
    // Lists the ids in stored order, so a test can see where an entry sits and not just that it
    // exists. Each entry is unlocked before the next is locked.
    std::vector<int32_t> ids() {
        ObjectLock<EngineObject> o(object_, 0);
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < o->bag().count(); ++i) {
            PropertyBagEntry* e = PropertyBagEntry::Lock(o->bag().entryAt(i));
            out.push_back(e ? e->id : 0);
            PropertyBagEntry::Unlock(o->bag().entryAt(i), 0);
        }
        return out;
    }
    PixHandle object_ = 0;
};

TEST_F(BagTest, AnotherSizeReplacesTheEntryInItsPlace) {
    const uint32_t four = 0x11223344;
    const uint64_t eight = 0x0102030405060708;
    EXPECT_EQ(pixSetActionProperty(object_, 7, &four, 4, 0), 4);
    EXPECT_EQ(pixSetActionProperty(object_, 101, &four, 4, 0), 4);
    EXPECT_EQ(pixSetActionProperty(object_, 9, &four, 4, 0), 4);
    EXPECT_EQ(pixSetActionProperty(object_, 101, &eight, 8, 3), 8);
    EXPECT_EQ(ids(), (std::vector<int32_t>{7, 101, 9})) << "one entry, in the same place";

    // A read gives the smaller of the capacity and the stored size: capacity 4 gets the first 4 of
    // 8 bytes, and 100 gets 8.
    const struct {
        int32_t capacity;
        int32_t result;
    } gets[] = {{4, 4}, {8, 8}, {100, 8}, {0, 0}};
    for (const auto& c : gets) {
        uint8_t buf[100];
        std::memset(buf, 0xEE, sizeof(buf));
        int32_t cell = -5;
        EXPECT_EQ(pixGetActionProperty(object_, 101, buf, c.capacity, &cell), c.result);
        EXPECT_EQ(cell, c.result);
        EXPECT_EQ(std::memcmp(buf, &eight, static_cast<size_t>(c.result)), 0);
        // The byte just past the result must keep its filler, which shows that nothing was written
        // beyond the size reported.
        EXPECT_EQ(buf[c.result], 0xEE) << "capacity " << c.capacity;
    }
}

TEST_F(BagTest, NullValuesAndUnknownIds) {
    // A new entry with a null value still gets its full size, filled with zeros.
    EXPECT_EQ(pixSetActionProperty(object_, 5, nullptr, 16, 1), 16);
    uint8_t buf[16];
    std::memset(buf, 0xEE, sizeof(buf));
    EXPECT_EQ(pixGetActionProperty(object_, 5, buf, 16, nullptr), 16);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 16), std::vector<uint8_t>(16, 0));
    // Bytes written, then a null store of the same size: only the extra word changes.
    const uint8_t ones[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(pixSetActionProperty(object_, 5, ones, 16, 2), 16);
    EXPECT_EQ(pixSetActionProperty(object_, 5, nullptr, 16, 9), 16);
    {
        // The action getter does not hand out the extra word, so it is read from the bag. The
        // block ends the lock before the exports use the object again.
        ObjectLock<EngineObject> o(object_, 0);
        uint32_t extra = 0;
        EXPECT_EQ(o->bag().Get(5, buf, 16, &extra), 16);
        EXPECT_EQ(extra, 9u);
        EXPECT_EQ(buf[15], 1);
    }
    std::memset(buf, 0xEE, sizeof(buf));
    int32_t cell = 77;
    EXPECT_EQ(pixGetActionProperty(object_, 12345, buf, 16, &cell), 0);
    EXPECT_EQ(cell, 0);
    EXPECT_EQ(buf[0], 0xEE) << "the buffer is left as it was";
    // A zero object reads like an unknown id and gives 0, but a negative capacity is an error.
    EXPECT_EQ(pixGetActionProperty(0, 5, buf, 16, &cell), 0);
    EXPECT_EQ(pixGetActionProperty(object_, 5, buf, -1, &cell), PIX_ERR_BADARG);
}

struct EnumLog {
    std::vector<int32_t> ids;
    std::vector<int32_t> results;
    PixHandle object = 0;
};
// The callback's user argument is 32 bits wide and cannot carry a 64-bit pointer, so the log is
// reached through this global.
EnumLog* enumLog = nullptr;

// Answers with the result prepared for this call, picked by the number of ids logged so far;
// results therefore needs one element for each entry in the bag.
int32_t enumProc(PixHandle object, int32_t id, const void*, uint32_t size, uint32_t extra, uint32_t user) {
    EXPECT_EQ(object, enumLog->object);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(extra, static_cast<uint32_t>(id) * 10);
    EXPECT_EQ(user, 42u);
    const int32_t r = enumLog->results[enumLog->ids.size()];
    enumLog->ids.push_back(id);
    return r;
}

TEST_F(BagTest, EnumerationWalksEveryEntryAndGivesTheLastResult) {
    EnumLog log;
    log.object = object_;
    // The 1 in the middle neither stops the walk nor becomes its result: all three ids are visited
    // and the last answer, 0, is returned.
    log.results = {0, 1, 0};
    enumLog = &log;
    ObjectLock<EngineObject> o(object_, 1);
    EXPECT_EQ(o->EnumProperties(enumProc, 42), 0) << "empty bag";
    EXPECT_TRUE(log.ids.empty());
    const int32_t v = 0;
    for (int32_t id : {3, 1, 2}) o->SetPropertyOrBag(id, &v, 4, static_cast<uint32_t>(id) * 10);
    EXPECT_EQ(o->EnumProperties(enumProc, 42), 0);
    EXPECT_EQ(log.ids, (std::vector<int32_t>{3, 1, 2}));
    // Without this the next walk would read past the end of results, since the number of logged
    // ids is the index.
    log.ids.clear();
    log.results = {0, 0, 7};
    EXPECT_EQ(o->EnumProperties(enumProc, 42), 7);
}

TEST_F(BagTest, ClonesAreIndependentAndABagCopyIsReversed) {
    ObjectLock<EngineObject> o(object_, 1);
    const uint32_t a = 1, b = 2, c = 3;
    o->SetPropertyOrBag(10, &a, 4, 100);
    o->SetPropertyOrBag(20, &b, 4, 200);
    o->SetPropertyOrBag(30, &c, 4, 300);
    const PixHandle original = o->bag().entryAt(0);
    const PixHandle clone = PropertyBag::CloneEntry(original);
    ASSERT_NE(clone, 0u);
    PropertyBagEntry* e = PropertyBagEntry::Lock(clone);
    EXPECT_EQ(e->id, 10);
    EXPECT_EQ(e->extra, 100u);
    // Overwrites the clone's value in place. If the clone shared storage with the original, the
    // read below would give 0x55555555 and not 1.
    std::memset(e->value(), 0x55, 4);
    PropertyBagEntry::Unlock(clone, 1);
    uint32_t back = 0;
    EXPECT_EQ(o->GetPropertyOrBag(10, &back, 4, nullptr), 4);
    EXPECT_EQ(back, 1u) << "the original keeps its value";
    // The clone is in no bag, so the caller has to destroy it.
    PropertyBagEntry::DestroyHandle(clone);

    const PixHandle other = pixCreateAction(nullptr, 0, nullptr);
    {
        ObjectLock<EngineObject> d(other, 1);
        const uint32_t old = 9;
        d->SetPropertyOrBag(99, &old, 4, 0);
        // Copies from o into d. Entry 99 is gone afterwards and 10, 20, 30 come out as 30, 20, 10,
        // with values and extra words still paired with their ids.
        o->CopyPropertyBag(d->bag());
        EXPECT_EQ(d->bag().count(), 3u) << "the copy replaces what the bag held";
        std::vector<int32_t> order;
        for (uint32_t i = 0; i < 3; ++i) {
            PropertyBagEntry* x = PropertyBagEntry::Lock(d->bag().entryAt(i));
            order.push_back(x->id);
            PropertyBagEntry::Unlock(d->bag().entryAt(i), 0);
        }
        EXPECT_EQ(order, (std::vector<int32_t>{30, 20, 10}));
        uint32_t extra = 0;
        EXPECT_EQ(d->bag().Get(20, &back, 4, &extra), 4);
        EXPECT_EQ(back, 2u);
        EXPECT_EQ(extra, 200u);
    }
    pixDestroyAction(other);
}

TEST_F(BagTest, AFailedReplacementKeepsTheOldValue) {
    const uint32_t four = 0xAABBCCDD;
    const uint64_t eight = 1;
    ASSERT_EQ(pixSetActionProperty(object_, 101, &four, 4, 0), 4);
    // Makes the next heap allocation fail. The new entry has to be made before the old one is
    // given up, so the set returns 0 and the 4-byte value stays.
    pixHeapFailNth(1);
    EXPECT_EQ(pixSetActionProperty(object_, 101, &eight, 8, 0), 0);
    uint64_t back = 0;
    EXPECT_EQ(pixGetActionProperty(object_, 101, &back, 8, nullptr), 4);
    // Only 4 bytes were copied into the zeroed 8, so the upper half stays 0 on a little-endian
    // machine.
    EXPECT_EQ(back, 0xAABBCCDDu);
    // A new id whose list cannot grow: -2 and nothing stored.
    for (int32_t id = 200; id < 203; ++id) pixSetActionProperty(object_, id, &four, 4, 0);  // list full at 4
    pixHeapFailNth(2);  // the entry is made, the larger list is not
    EXPECT_EQ(pixSetActionProperty(object_, 300, &four, 4, 0), -2);
    EXPECT_EQ(pixGetActionProperty(object_, 300, &back, 8, nullptr), 0);
}

}  // namespace
}  // namespace imaging::engine::testing

namespace imaging::engine::testing {
namespace {

// Entry 1 answers 5 before entry 2 raises, so the test can tell an ended walk from one that
// returns its last answer.
int32_t raisingProc(PixHandle, int32_t id, const void*, uint32_t, uint32_t, uint32_t) {
    if (id == 2) pixThrow(-9);
    return 5;
}

TEST_F(BagTest, ARaiseInsideTheWalkEndsIt) {
    const int32_t v = 0;
    for (int32_t id : {1, 2, 3}) pixSetActionProperty(object_, id, &v, 4, 0);
    ObjectLock<EngineObject> o(object_, 1);
    // The walk reports -2, neither the raised -9 nor the earlier 5. A null callback gives 0 even
    // with entries in the bag.
    EXPECT_EQ(o->EnumProperties(raisingProc, 0), -2);
    EXPECT_EQ(o->EnumProperties(nullptr, 0), 0);
}

}  // namespace
}  // namespace imaging::engine::testing
