// Engine objects: type checks, locking by handle, the export guards and the width rule of built-ins.
#include <cstring>
#include <stdexcept>

#include "engine_fixture.h"
#include "imaging/engine/action.h"

namespace imaging::engine::testing {
namespace {

using namespace platform::pixpltfm;

using ObjectTest = EngineTest;

TEST_F(ObjectTest, CheckBaseObjectTypeTable) {
    const PixHandle picture = MakeProbe(kTagPicture);
    const PixHandle layer = MakeProbe(kTagLayer);
    const PixHandle action = pixCreateAction(nullptr, 0, nullptr);
    const PixHandle raw = pixHeapAlloc(0, 64, 0);  // a block that holds no object
    const PixHandle dead = MakeProbe(kTagPicture);
    DestroyProbe(dead);
    // Index 0 accepts the layer tag and index 1 the picture tag; the other indexes tried here, -1
    // among them, match nothing. An action, a raw block, a destroyed object and handle 0 all give
    // 0 as well.
    const struct {
        PixHandle object;
        int32_t index;
        int32_t result;
    } cases[] = {
        {picture, 0, 0}, {picture, 1, 1}, {picture, 4, 0}, {picture, -1, 0}, {layer, 0, 1}, {layer, 1, 0},
        {action, 0, 0},  {action, 3, 0},  {raw, 1, 0},     {dead, 1, 0},     {0, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.object << " index " << std::dec << c.index);
        EXPECT_EQ(pixCheckBaseObjectType(c.object, c.index), c.result);
    }
    EXPECT_EQ(UseCountOf(picture), 0) << "the check releases what it locked";
    // The first letter lands in the highest byte: L is 4C, A is 41, Y is 59 and R is 52.
    EXPECT_EQ(MakeTag("LAYR"), 0x4C415952u);
    DestroyProbe(picture);
    DestroyProbe(layer);
    pixDestroyAction(action);
    pixHeapFree(0, raw);
}

TEST_F(ObjectTest, LocksNestAndAnotherKindDoesNotLock) {
    const PixHandle h = MakeProbe(kTagView);
    {
        ObjectLock<Probe> a(h, 1);
        ObjectLock<Probe> b(h, 0);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a.get(), b.get());
        // MakeProbe released its own hold, so the count is exactly the two locks a and b.
        EXPECT_EQ(a->useCount(), 2);
        EXPECT_EQ(a->handle(), h);
        // A probe is no action: the handle of another kind fails like a dead one.
        ObjectLock<Action> wrong(h, 0);
        EXPECT_FALSE(wrong);
        EXPECT_EQ(a->useCount(), 2);
    }
    EXPECT_EQ(UseCountOf(h), 0);
    EXPECT_EQ(pixDestroyAction(h), 0) << "not an action: nothing destroyed";
    // UseCountOf gives -1000 for a handle that no longer locks, so 0 also proves that the probe is
    // still alive.
    EXPECT_EQ(UseCountOf(h), 0);
    DestroyProbe(h);
    EXPECT_EQ(LockObject(h), nullptr);
}

// An export over a probe whose body raises the way the case says, inside the general guard.
int32_t raisingExport(PixHandle object, int kind) noexcept {
    // Both locks live inside the guarded body, so a raise unwinds them before the guard turns it
    // into a status. The function is noexcept, so an exception that got past the guard would end
    // the whole test program.
    return GuardStatus([&] {
        ObjectLock<Probe> p(object, 1);
        ObjectLock<Probe> again(object, 1);
        if (kind == 0) pixThrow(-37);
        if (kind == 1) throw std::bad_alloc();
        if (kind == 2) throw std::runtime_error("x");
        return 5;
    });
}

TEST_F(ObjectTest, GuardsTurnRaisesIntoResultsAndReleaseWhatWasLocked) {
    const PixHandle h = MakeProbe(kTagLayer);
    const struct {
        int kind;
        int32_t result;
    } cases[] = {{0, -37}, {1, PIX_ERR_NOMEM}, {2, PIX_ERR_GENERIC}, {3, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(raisingExport(h, c.kind), c.result);
        EXPECT_EQ(UseCountOf(h), 0) << "kind " << c.kind;
    }
    int32_t cell = 0;
    // The callback fills its result by reference before it raises, so the guard can still return
    // 77 while the code -14 goes to the cell.
    EXPECT_EQ(GuardProduce<PixHandle>(&cell,
                                      [](PixHandle& made) -> PixHandle {
                                          made = 77;
                                          pixThrow(-14);
                                      }),
              77u)
        << "what was made so far";
    EXPECT_EQ(cell, -14);
    // The quiet guard has no cell: the raised -5 is dropped and the first argument comes back as
    // the result.
    EXPECT_EQ(GuardQuiet<int32_t>(1, []() -> int32_t { pixThrow(-5); }), 1);
    DestroyProbe(h);
}

TEST_F(ObjectTest, BuiltInPropertiesKeepTheirWidth) {
    const PixHandle h = MakeProbe(kTagLayer);
    ObjectLock<Probe> p(h, 1);
    // The property is 16 bytes wide. Size 0 stands for the full width, a larger size still moves
    // 16 bytes, and a smaller one is refused with the buffer left alone.
    const struct {
        uint32_t size;
        int32_t result;
        bool written;
    } gets[] = {{0, 16, true},
                {4, PIX_ERR_BADARG, false},
                {15, PIX_ERR_BADARG, false},
                {16, 16, true},
                {100, 16, true}};
    for (const auto& c : gets) {
        SCOPED_TRACE(c.size);
        uint8_t buf[32];
        // The fill differs from the first byte of rect.left, which is 1, so buf[0] tells whether
        // anything was written and buf[16] whether the copy ran too far.
        std::memset(buf, 0xEE, sizeof(buf));
        int32_t cell = 99;
        EXPECT_EQ(p->GetPropertyOrBag(Probe::kProbeRect, buf, c.size, &cell), c.result);
        EXPECT_EQ(cell, c.result);
        EXPECT_EQ(buf[0], c.written ? 1 : 0xEE);
        EXPECT_EQ(buf[16], 0xEE) << "nothing past the width";
    }
    const PixRect r{5, 6, 7, 8};
    EXPECT_EQ(p->SetPropertyOrBag(Probe::kProbeRect, &r, 8, 0), PIX_ERR_BADARG)
        << "a short value is not read";
    EXPECT_EQ(p->rect.left, 1);
    EXPECT_EQ(p->SetPropertyOrBag(Probe::kProbeRect, &r, 0, 0), 16);
    EXPECT_EQ(p->rect.bottom, 8);
    EXPECT_EQ(p->bag().count(), 0u) << "built-in values stay out of the bag";
    Probe* doomed = p.get();
    // The lock must let go before Destroy, or its destructor would later release an object that is
    // gone.
    p.forget();
    doomed->Destroy();
}

}  // namespace
}  // namespace imaging::engine::testing
