// Property identifiers of layers, pictures and views: one table of id, width, owner and whether the
// class keeps the value itself (built in) or leaves it to the bag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "imaging/engine/pixengin.h"

namespace imaging::engine {

enum class PropOwner : uint8_t { Layer, Picture, View };
// Where a value lives: a field of the object, a field that is only read (a set goes to the bag),
// a field that is only written (a get goes to the bag), or the bag.
enum class PropStore : uint8_t { BuiltIn, GetOnly, SetOnly, Bag };

struct PropertyInfo {
    int32_t id;
    const char* name;
    uint32_t width;  // bytes of the value; sizeof(void*) for pointers
    PropOwner owner;
    PropStore store;
};

constexpr uint32_t kPtr = sizeof(void*);

// Names as the layer and picture objects use them; the older names follow as aliases.
inline constexpr std::array<PropertyInfo, 47> kPropertyTable{{
    {PIX_LAYER_NAME, "PIX_LAYER_NAME", 520, PropOwner::Layer, PropStore::Bag},
    {PIX_LAYER_PICTURE, "PIX_LAYER_PICTURE", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_BLOCK_COUNT, "PIX_LAYER_BLOCK_COUNT", 4, PropOwner::Layer, PropStore::GetOnly},
    {PIX_LAYER_RECT, "PIX_LAYER_RECT", 16, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_INDEX, "PIX_LAYER_INDEX", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_USER1, "PIX_LAYER_USER1", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_USER2, "PIX_LAYER_USER2", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_OPACITY, "PIX_LAYER_OPACITY", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_PALETTE, "PIX_LAYER_PALETTE", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_VISIBLE, "PIX_LAYER_VISIBLE", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_KIND, "PIX_LAYER_KIND", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_BITS, "PIX_LAYER_BITS", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_BLOCK_WIDTH, "PIX_LAYER_BLOCK_WIDTH", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_BLOCK_HEIGHT, "PIX_LAYER_BLOCK_HEIGHT", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_KEEP_MASK, "PIX_LAYER_KEEP_MASK", 4, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_RENDER_PROC, "PIX_LAYER_RENDER_PROC", kPtr, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_EXTRA_RECORD, "PIX_LAYER_EXTRA_RECORD", 208, PropOwner::Layer, PropStore::BuiltIn},
    {PIX_LAYER_BACKGROUND, "PIX_LAYER_BACKGROUND", 4, PropOwner::Layer, PropStore::Bag},
    {PIX_LAYER_EXTEND, "PIX_LAYER_EXTEND", 4, PropOwner::Layer, PropStore::Bag},
    {PIX_LAYER_SHAPE_MATRIX, "PIX_LAYER_SHAPE_MATRIX", 72, PropOwner::Layer, PropStore::SetOnly},
    {PIX_PICTURE_FILENAME, "PIX_PICTURE_FILENAME", 520, PropOwner::Picture, PropStore::Bag},
    {PIX_PICTURE_FORMAT, "PIX_PICTURE_FORMAT", 4, PropOwner::Picture, PropStore::BuiltIn},
    {PIX_PICTURE_WIDTH, "PIX_PICTURE_WIDTH", 4, PropOwner::Picture, PropStore::BuiltIn},
    {PIX_PICTURE_HEIGHT, "PIX_PICTURE_HEIGHT", 4, PropOwner::Picture, PropStore::BuiltIn},
    {PIX_PICTURE_MODIFIED, "PIX_PICTURE_MODIFIED", 4, PropOwner::Picture, PropStore::BuiltIn},
    {PIX_PICTURE_LAYER_COUNT, "PIX_PICTURE_LAYER_COUNT", 4, PropOwner::Picture, PropStore::GetOnly},
    {PIX_PICTURE_EXTRA_LAYER, "PIX_PICTURE_EXTRA_LAYER", 4, PropOwner::Picture, PropStore::BuiltIn},
    {PIX_PICTURE_BITS, "PIX_PICTURE_BITS", 4, PropOwner::Picture, PropStore::BuiltIn},
    {PIX_PICTURE_UNDO_LIMIT, "PIX_PICTURE_UNDO_LIMIT", 4, PropOwner::Picture, PropStore::BuiltIn},
    {PIX_PICTURE_PALETTE, "PIX_PICTURE_PALETTE", 4, PropOwner::Picture, PropStore::BuiltIn},
    {PIX_PICTURE_CURRENT_LAYER, "PIX_PICTURE_CURRENT_LAYER", 4, PropOwner::Picture, PropStore::BuiltIn},
    {PIX_PICTURE_VIEW_COUNT, "PIX_PICTURE_VIEW_COUNT", 4, PropOwner::Picture, PropStore::GetOnly},
    {PIX_PICTURE_BOTTOM_UP, "PIX_PICTURE_BOTTOM_UP", 4, PropOwner::Picture, PropStore::Bag},
    {PIX_PICTURE_CLIENT_VALUE, "PIX_PICTURE_CLIENT_VALUE", 4, PropOwner::Picture, PropStore::BuiltIn},
    {PIX_VIEW_DEVICE_RECT, "PIX_VIEW_DEVICE_RECT", 16, PropOwner::View, PropStore::BuiltIn},
    {PIX_VIEW_ZOOM, "PIX_VIEW_ZOOM", 8, PropOwner::View, PropStore::BuiltIn},
    {PIX_VIEW_ORIGIN, "PIX_VIEW_ORIGIN", 8, PropOwner::View, PropStore::BuiltIn},
    {PIX_VIEW_PICTURE, "PIX_VIEW_PICTURE", 4, PropOwner::View, PropStore::BuiltIn},
    {PIX_VIEW_TARGET, "PIX_VIEW_TARGET", kPtr, PropOwner::View, PropStore::BuiltIn},
    {PIX_VIEW_BACKGROUND, "PIX_VIEW_BACKGROUND", kPtr, PropOwner::View, PropStore::SetOnly},
    {PIX_VIEW_TRANSPARENT, "PIX_VIEW_TRANSPARENT", 4, PropOwner::View, PropStore::BuiltIn},
    {PIX_VIEW_GAMMA_RED, "PIX_VIEW_GAMMA_RED", 4, PropOwner::View, PropStore::BuiltIn},
    {PIX_VIEW_GAMMA_GREEN, "PIX_VIEW_GAMMA_GREEN", 4, PropOwner::View, PropStore::BuiltIn},
    {PIX_VIEW_GAMMA_BLUE, "PIX_VIEW_GAMMA_BLUE", 4, PropOwner::View, PropStore::BuiltIn},
    {PIX_VIEW_GAMMA_CORRECTION, "PIX_VIEW_GAMMA_CORRECTION", 4, PropOwner::View, PropStore::Bag},
    // Caller ids the engine itself reads.
    {PIX_PICTURE_OWNED_BLOCK, "PIX_PICTURE_OWNED_BLOCK", 4, PropOwner::Picture, PropStore::Bag},
    {PIX_SAVE_QUALITY, "PIX_SAVE_QUALITY", 4, PropOwner::Picture, PropStore::Bag},
}};

// The table's entry for an id, or none.
constexpr std::optional<PropertyInfo> FindProperty(int32_t id) {
    for (const PropertyInfo& p : kPropertyTable) {
        if (p.id == id) return p;
    }
    return std::nullopt;
}

static_assert(FindProperty(PIX_LAYER_RECT)->width == 16);
static_assert(FindProperty(PIX_LAYER_KEEP_MASK)->id == -115 && FindProperty(-116)->width == sizeof(void*));
static_assert(!FindProperty(-118 - 100));

}  // namespace imaging::engine
