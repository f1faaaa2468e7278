// Exports of any engine object: the type check.
#include <iterator>

#include "imaging/engine/engine_object.h"
#include "imaging/engine/export_frame.h"

using namespace imaging::engine;

namespace {

// Type indexes of pixCheckBaseObjectType.
constexpr uint32_t kBaseTypes[] = {kTagLayer, kTagPicture, kTagView, kTagBlock};

}  // namespace

extern "C" {

int32_t pixCheckBaseObjectType(PixHandle object, int32_t typeIndex) noexcept {
    return GuardQuiet<int32_t>(0, [&] {
        ObjectLock<EngineObject> o(object, 0);
        if (!o || typeIndex < 0 || typeIndex >= static_cast<int32_t>(std::size(kBaseTypes))) {
            return 0;
        }
        // A layer carrying an extra mask is still a layer.
        const uint32_t tag = o->tag() == kTagLayerExtraMask ? kTagLayer : o->tag();
        return tag == kBaseTypes[typeIndex] ? 1 : 0;
    });
}

}  // extern "C"
