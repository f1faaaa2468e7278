// The object framework: registration and parent chaining, data slots, creation failures, copies, names.
#include "platform/pixcore/pixcore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::pixcore {
namespace {

// Exercises the object framework with two small classes, a base and a leaf that names it as
// parent, whose procedures and hooks append a line to one shared log. The fixture registers the
// base first, since the leaf's registration looks up its parent, and unregisters in the reverse
// order. Tests compare the log with the expected sequence of calls and clear it when just the next
// step matters. The hooks also store known numbers in each object's data blocks, so a test can
// tell whose block it reads.
std::vector<std::string> calls;

// Kept at namespace scope because the procedures and hooks need them: the address selects a
// class's data block, and framework[0] leads to the parent.
PixClassDescriptor baseDesc{};
PixClassDescriptor leafDesc{};

PixValue baseProc(PixObj o, uint32_t g, uint32_t c, PixValue p1, PixValue p2) {
    calls.push_back("base " + std::to_string(g) + "/" + std::to_string(c));
    if (g == 9 && c == 1) return 100;
    // What this class does not answer goes on through the procedure that registration stored in
    // framework[0].
    return baseDesc.framework[0](o, g, c, p1, p2);
}
PixValue leafProc(PixObj o, uint32_t g, uint32_t c, PixValue p1, PixValue p2) {
    calls.push_back("leaf " + std::to_string(g) + "/" + std::to_string(c));
    if (g == 9 && c == 2) return 200;
    return leafDesc.framework[0](o, g, c, p1, p2);
}
PixValue baseCreate(PixObj o) {
    calls.push_back("create base");
    *static_cast<int*>(Pix0GetObjDataC(&baseDesc, o)) = 7;
    return 1;
}
// Makes leafCreate fail on demand; SetUp resets it so one test's failure does not spread to the
// next.
bool failLeaf = false;
PixValue leafCreate(PixObj o) {
    calls.push_back("create leaf");
    // Fails before the allocation, so there is nothing of the leaf's own to free; the failure test
    // expects no "destroy leaf".
    if (failLeaf) return 0;
    *static_cast<void**>(Pix0GetObjDataC(&leafDesc, o)) = new int(42);
    return 1;
}
PixValue baseDestroy(PixObj) {
    calls.push_back("destroy base");
    return 0;
}
// The block holds just a pointer, so the int behind it has to be freed here.
PixValue leafDestroy(PixObj o) {
    calls.push_back("destroy leaf");
    auto** slot = static_cast<int**>(Pix0GetObjDataC(&leafDesc, o));
    delete *slot;
    *slot = nullptr;
    return 0;
}
// Gives the copy its own int, one higher than the source's: 42 becomes 43, which shows both that
// the hook ran and that the two objects share no storage.
PixValue leafCopy(PixObj src, PixObj dst) {
    calls.push_back("copy leaf");
    Pix0CopyOnWrite(dst);
    auto** s = static_cast<int**>(Pix0GetObjDataC(&leafDesc, src));
    auto** d = static_cast<int**>(Pix0GetObjDataC(&leafDesc, dst));
    *d = new int(**s + 1);
    return 1;
}

class PixCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls.clear();
        failLeaf = false;
        // Assigning the whole record also zeroes the framework slots left by the previous test.
        // The 4 matches the int that baseCreate stores.
        baseDesc = {kPixClassDescriptorSize,
                    0,
                    0,
                    PixFourCC("tbas"),
                    4,
                    baseCreate,
                    baseDestroy,
                    nullptr,
                    baseProc,
                    {}};
        leafDesc = {kPixClassDescriptorSize,
                    0,
                    PixFourCC("tbas"),
                    PixFourCC("tlef"),
                    sizeof(void*),
                    leafCreate,
                    leafDestroy,
                    leafCopy,
                    leafProc,
                    {}};
        ASSERT_EQ(Pix0RegisterClass(&baseDesc, 0), 1);
        ASSERT_EQ(Pix0RegisterClass(&leafDesc, 0), 1);
    }
    void TearDown() override {
        EXPECT_EQ(Pix0UnregisterClass(PixFourCC("tlef")), 1);
        EXPECT_EQ(Pix0UnregisterClass(PixFourCC("tbas")), 1);
    }
};

TEST(PixFourCCTest, CharactersInMemoryOrder) {
    // The first character lands in the lowest byte: 'e' is 0x65, 'l' 0x6C, 'e' 0x65, 'm' 0x6D.
    EXPECT_EQ(PixFourCC("elem"), 0x6D656C65u);
    EXPECT_EQ(PixFourCC("vcap"), 0x70616376u);
}

TEST_F(PixCoreTest, RegistrationHandsBackTheParentProcedureAndRefusesBadRecords) {
    EXPECT_EQ(leafDesc.framework[0], baseProc);
    EXPECT_EQ(leafDesc.framework[1], baseProc);
    EXPECT_EQ(Pix0RegisterClass(&leafDesc, 0), 0);  // id taken
    PixClassDescriptor orphan{kPixClassDescriptorSize,
                              0,
                              PixFourCC("none"),
                              PixFourCC("torp"),
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              leafProc,
                              {}};
    EXPECT_EQ(Pix0RegisterClass(&orphan, 0), 0);
    // A parent id of 0 removes the missing parent as a reason for refusal, which leaves the wrong
    // size.
    PixClassDescriptor wrongSize = orphan;
    wrongSize.size = 56;
    wrongSize.parentId = 0;
    EXPECT_EQ(Pix0RegisterClass(&wrongSize, 0), 0);
    EXPECT_EQ(Pix0UnregisterClass(PixFourCC("tbas")), 0);  // a subclass remains
    EXPECT_EQ(Pix0CreateObj(PixFourCC("torp")), nullptr);
}

TEST_F(PixCoreTest, CommandsChainFromTheLeafToTheRoot) {
    // Counts are compared with this starting value, so objects alive elsewhere do not disturb the
    // test.
    size_t live = Pix0LiveObjectCount();
    PixObj o = Pix0CreateObj(PixFourCC("tlef"));
    ASSERT_TRUE(o);
    EXPECT_EQ(calls, (std::vector<std::string>{"create base", "create leaf"}));
    EXPECT_EQ(*static_cast<int*>(Pix0GetObjDataC(&baseDesc, o)), 7);
    EXPECT_EQ(**static_cast<int**>(Pix0GetObjDataC(&leafDesc, o)), 42);
    calls.clear();
    // The leaf answers command 2 itself, command 1 travels on to the base, and command 3 is
    // answered by neither and ends as 0.
    EXPECT_EQ(Pix0Inter(o, 9, 2, 0, 0), 200);
    EXPECT_EQ(Pix0Inter(o, 9, 1, 0, 0), 100);
    EXPECT_EQ(Pix0Inter(o, 9, 3, 0, 0), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"leaf 9/2", "leaf 9/1", "base 9/1", "leaf 9/3", "base 9/3"}));
    // The root class answers names and callbacks for every class.
    EXPECT_EQ(Pix0Inter(o, 3, kPixSetName, 0, reinterpret_cast<PixValue>("butn_OK")), 1);
    EXPECT_STREQ(Pix0GetName(o), "butn_OK");
    EXPECT_EQ(Pix0Inter(nullptr, 9, 2, 0, 0), 0);
    EXPECT_TRUE(Pix0IsA(o, PixFourCC("tbas")));
    EXPECT_FALSE(Pix0IsA(o, PixFourCC("elem")));
    // A block of a class the object is not of is null.
    PixClassDescriptor other{};
    EXPECT_EQ(Pix0GetObjDataC(&other, o), nullptr);

    // Both calls return the new count. The drop to 1 must run no hooks; the drop to 0 destroys
    // leaf before base, the reverse of creation.
    EXPECT_EQ(Pix0Retain(o), 2);
    calls.clear();
    EXPECT_EQ(Pix0Release(o), 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(Pix0Release(o), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"destroy leaf", "destroy base"}));
    EXPECT_EQ(Pix0LiveObjectCount(), live);
}

TEST_F(PixCoreTest, AFailedCreateUndoesTheParentsAndGivesNull) {
    size_t live = Pix0LiveObjectCount();
    failLeaf = true;
    EXPECT_EQ(Pix0CreateObj(PixFourCC("tlef")), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"create base", "create leaf", "destroy base"}));
    EXPECT_EQ(Pix0LiveObjectCount(), live);
}

// The context is the address of a running sum; the return value 5 lets the test see that the
// callback's answer comes back.
PixValue countEvents(PixObj, PixValue event, PixValue data, PixValue context) {
    *reinterpret_cast<PixValue*>(context) += event + data;
    return 5;
}

TEST_F(PixCoreTest, CopiesKeepNameAndCallbackAndOwnTheirData) {
    PixObj o = Pix0CreateObj(PixFourCC("tlef"));
    ASSERT_TRUE(o);
    PixValue seen = 0;
    Pix0Inter(o, 3, kPixSetCallback, reinterpret_cast<PixValue>(countEvents),
              reinterpret_cast<PixValue>(&seen));
    Pix0Inter(o, 3, kPixSetName, 0, reinterpret_cast<PixValue>("cata_item"));
    PixObj c = Pix0CopyObject(o);
    ASSERT_TRUE(c);
    EXPECT_STREQ(Pix0GetName(c), "cata_item");
    EXPECT_EQ(**static_cast<int**>(Pix0GetObjDataC(&leafDesc, c)), 43);
    EXPECT_EQ(**static_cast<int**>(Pix0GetObjDataC(&leafDesc, o)), 42);
    // Fired on the copy, yet it adds 1000 + 2 to the sum set up through the original, so the
    // context was copied along with the callback.
    EXPECT_EQ(Pix0FireEvent(c, 1000, 2), 5);
    EXPECT_EQ(seen, 1002);
    Pix0Inter(c, 3, kPixSetCallback, 0, 0);
    EXPECT_EQ(Pix0FireEvent(c, 1000, 2), 0);
    Pix0Release(c);
    Pix0Release(o);
}

TEST(PixGlobalsTest, TwoGlobalValues) {
    // The old value is put back because the globals outlive this test.
    PixValue old = Pix0SetGValue(2, 77);
    EXPECT_EQ(Pix0GetGValue(2), 77);
    Pix0SetGValue(2, old);
    EXPECT_EQ(Pix0GetGValue(99), 0);
}

}  // namespace
}  // namespace platform::pixcore
