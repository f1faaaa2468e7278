// Exports of blocks: create, copy, destroy, lock in a layer, unlock, insert and enumerate.
#include "imaging/engine/block.h"
#include "imaging/engine/export_frame.h"
#include "imaging/engine/layer.h"

using namespace imaging::engine;
using namespace platform::pixpltfm;

extern "C" {

// The caller receives the record, not the object, and the block stays locked once on the caller's
// behalf.
BlockRecord* pixCreateBlock(int32_t dataSize, int32_t kind, int32_t* error) noexcept {
    return GuardProduce<BlockRecord*>(error, [&](BlockRecord*&) -> BlockRecord* {
        Block* b = Block::Create(dataSize, kind);
        return b ? &b->record() : nullptr;
    });
}

BlockRecord* pixCloneBlock(BlockRecord* block, int32_t* error) noexcept {
    return GuardProduce<BlockRecord*>(error, [&](BlockRecord*&) -> BlockRecord* {
        Block* b = Block::FromRecord(block);
        if (!b) {
            return nullptr;
        }
        Block* c = b->Clone();
        // Gives back the lock taken by FromRecord through the base class, so the original's pixels
        // stay as they were. The clone remains locked for the caller.
        b->EngineObject::Release(0);
        return c ? &c->record() : nullptr;
    });
}

int32_t pixDestroyBlock(BlockRecord* block) noexcept {
    return GuardStatus([&] {
        // A record that belongs to no live block is accepted quietly and gives 0.
        Block* b = Block::FromRecord(block);
        if (b && b->owner()) {
            // Its layer's store owns it.
            b->EngineObject::Release(0);
            return PIX_ERR_BADARG;
        }
        if (b) {
            b->Destroy();
        }
        return 0;
    });
}

BlockRecord* pixLockBlock(PixHandle layer, int32_t x, int32_t y, int32_t* error) noexcept {
    return GuardProduce<BlockRecord*>(error, [&](BlockRecord*&) -> BlockRecord* {
        ObjectLock<Layer> l(layer, 1);
        Block* b = l ? l->LockBlockAt(x, y) : nullptr;
        if (!b) {
            return nullptr;
        }
        // The result is not checked, so the record may still have null data, for instance when a
        // uniform block is of a kind that MakePixels refuses. The block's lock outlasts the
        // layer's, which ends with this scope.
        b->MakePixels();
        return &b->record();
    });
}

int32_t pixUnlockBlock(BlockRecord* block, int32_t modified) noexcept {
    return GuardStatus([&] {
        Block* b = Block::FromRecord(block);
        if (!b) {
            return 0;
        }
        // FromRecord has just added one use, so a count of 1 means that the caller held none.
        if (b->useCount() < 2) {
            // Not locked by the caller.
            b->Release(0);
            return PIX_ERR_BADARG;
        }
        // The temporary lock must go first. Otherwise Block::Release would see a count of 2 on the
        // caller's last unlock and leave the pixels locked.
        b->EngineObject::Release(0);
        b->Release(modified);
        return 0;
    });
}

BlockRecord* pixInsertBlock(BlockRecord* block, PixHandle layer, int32_t* error) noexcept {
    return GuardProduce<BlockRecord*>(error, [&](BlockRecord*&) -> BlockRecord* {
        Block* b = Block::FromRecord(block);
        if (!b) {
            return nullptr;
        }
        // Drops the FromRecord lock on leaving the scope. It is declared before the layer lock, so
        // the layer is released first.
        struct Unlock {
            Block* b;
            ~Unlock() { b->EngineObject::Release(0); }
        } unlock{b};
        ObjectLock<Layer> l(layer, 1);
        if (!l || b->owner()) {
            pixThrow(PIX_ERR_BADARG);
        }
        Block* previous = l->InsertBlock(b);
        // The owner is set when the insertion worked, so a missing owner is taken as failure.
        if (!b->owner()) {
            pixThrow(PIX_ERR_NOBUFFER);
        }
        // Returns the block that was replaced, or the inserted one when nothing was there, so the
        // caller can tell the cases apart by comparing pointers.
        return previous ? &previous->record() : &b->record();
    });
}

int32_t pixEnumBlocks(PixHandle layer, BlockEnumProc callback, uintptr_t user) noexcept {
    return GuardStatus([&] {
        ObjectLock<Layer> l(layer, 1);
        // A missing layer or callback gives 0, the same as an enumeration that returns 0.
        return l && callback ? l->EnumBlocks(callback, user, 1) : 0;
    });
}

int32_t pixDiscardBlock(int32_t, int32_t) noexcept {
    return 0;
}

}  // extern "C"
