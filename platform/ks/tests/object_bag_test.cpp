// Object bags and KsEdit.
#include "platform/ks/object_bag.h"

#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"

namespace platform::ks {
namespace {

// Checks that an object bag frees an item through the routine it was added with, and that KsEdit
// replaces a pointer to outside data with a copy the bag owns. The free routine counts its calls
// here, and the first test zeroes the count before use.
int gFreed = 0;
void countFree(PVOID p) {
    ++gFreed;
    ExFreePool(p);
}

struct Record {
    ULONG a;
    ULONG b;
};

TEST(ObjectBagTest, FreesEveryItemOnceWithItsRoutine) {
    platform::kernel::reset();
    gFreed = 0;
    {
        ObjectBag bag;
        PVOID x = ExAllocatePoolWithTag(NonPagedPool, 8, MakeFourCC('t', 'e', 's', 't'));
        PVOID y = ExAllocatePoolWithTag(NonPagedPool, 8, MakeFourCC('t', 'e', 's', 't'));
        ASSERT_EQ(KsAddItemToObjectBag(&bag, x, countFree), STATUS_SUCCESS);
        ASSERT_EQ(KsAddItemToObjectBag(&bag, x, countFree), STATUS_SUCCESS);  // no second entry
        ASSERT_EQ(KsAddItemToObjectBag(&bag, y, countFree), STATUS_SUCCESS);
        EXPECT_EQ(KsRemoveItemFromObjectBag(&bag, y, TRUE), 1u);
        EXPECT_EQ(gFreed, 1);
        // The item has left the bag, so removal reports 0 and must not free it again.
        EXPECT_EQ(KsRemoveItemFromObjectBag(&bag, y, TRUE), 0u);
    }
    // One call for y and one from the bag's destructor for x, although x was added twice.
    EXPECT_EQ(gFreed, 2);
}

TEST(ObjectBagTest, EditMakesOneOwnedCopy) {
    platform::kernel::reset();
    // Static data outside the bag, so KsEdit must copy it.
    static const Record original{1, 2};
    struct Object {
        KSOBJECT_BAG Bag;
    };
    ObjectBag bag;
    Object object{&bag};
    const Record* r = &original;
    ASSERT_EQ(KsEdit(&object, &r, MakeFourCC('t', 'e', 's', 't')), STATUS_SUCCESS);
    ASSERT_NE(r, &original);
    EXPECT_EQ(r->a, 1u);
    EXPECT_EQ(r->b, 2u);
    const Record* first = r;
    ASSERT_EQ(KsEdit(&object, &r, MakeFourCC('t', 'e', 's', 't')), STATUS_SUCCESS);
    EXPECT_EQ(r, first);  // already ours
    EXPECT_EQ(bag.sizeOf(const_cast<Record*>(r)), static_cast<long long>(sizeof(Record)));
}

}  // namespace
}  // namespace platform::ks
