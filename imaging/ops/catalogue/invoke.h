// A catalogue row's export called through its own type (a call through another function type is
// undefined), for the callers that find exports by name: kvpix and the tests.
#pragma once

#include <cstring>

#include "imaging/ops/catalogue/catalogue.h"
#include "imaging/ops/pixtools.h"

namespace imaging::ops::catalogue {

// second is the other selection of a pair; record may be null (a pair then takes mode 0, a by-value
// row 0).
inline PixHandle Invoke(const Op& op, void* entry, PixHandle layer, PixHandle second, const void* record,
                        ProgressRecord* progress, int32_t* out) {
    // The shape alone picks the function type, and the cast is unchecked, so entry must be the
    // export that belongs to op's own row. Arguments the chosen type has no place for are dropped
    // silently.
    switch (op.shape) {
        case Shape::NoRecord:
            return reinterpret_cast<PixHandle (*)(PixHandle, ProgressRecord*, int32_t*)>(entry)(
                layer, progress, out);
        case Shape::WithRecord:
            return reinterpret_cast<PixHandle (*)(PixHandle, const void*, ProgressRecord*, int32_t*)>(entry)(
                layer, record, progress, out);
        case Shape::SelectionPair: {
            // Copying the bytes out avoids any alignment or aliasing demand on record, which must
            // hold at least four readable bytes when it is not null.
            int32_t mode = 0;
            if (record) std::memcpy(&mode, record, sizeof(mode));
            return reinterpret_cast<PixHandle (*)(PixHandle, PixHandle, int32_t)>(entry)(layer, second, mode);
        }
        case Shape::SelectionOnly:
            return reinterpret_cast<PixHandle (*)(PixHandle)>(entry)(layer);
        case Shape::Unused:
            return reinterpret_cast<PixHandle (*)(PixHandle, const void*, int32_t*)>(entry)(layer, record,
                                                                                            out);
        case Shape::ByValue: {
            int32_t value = 0;
            if (record) std::memcpy(&value, record, sizeof(value));
            return reinterpret_cast<PixHandle (*)(PixHandle, int32_t, ProgressRecord*, int32_t*)>(entry)(
                layer, value, progress, out);
        }
        case Shape::LayerOut:
            return reinterpret_cast<PixHandle (*)(PixHandle, int32_t*)>(entry)(layer, out);
        case Shape::Picture:
            // Entry is not called here: a picture row returns an int32_t and takes a writable
            // record, which this signature cannot offer.
            return 0;  // InvokePicture
        case Shape::TurnInto:
        case Shape::TurnBounds: {
            // A non-null record must span a whole TurnRecord for both turn shapes, though
            // TurnBounds never uses the rectangle.
            TurnRecord t{};
            if (record) std::memcpy(&t, record, sizeof(t));
            // The callee gets a pointer to this local, so anything it writes there does not reach
            // the caller's record.
            RotateExRecord turn{double(t.angle), double(t.centreX), double(t.centreY)};
            if (op.shape == Shape::TurnBounds)
                return reinterpret_cast<PixHandle (*)(PixHandle, RotateExRecord*)>(entry)(
                    layer, record ? &turn : nullptr);
            // Unlike the turn, the rectangle is passed even when record is null, built then from
            // the initial t.
            const PixRect destination{t.left, t.top, t.right, t.bottom};
            return reinterpret_cast<PixHandle (*)(const PixRect*, PixHandle, RotateExRecord*, ProgressRecord*,
                                                  int32_t*)>(entry)(&destination, layer,
                                                                    record ? &turn : nullptr, progress, out);
        }
        case Shape::Matrix: {
            // The copy is always sizeof(MatrixRecord), whatever op.fieldCount says, so a short
            // row's buffer must be that large too.
            MatrixRecord m{};
            if (record) std::memcpy(&m, record, sizeof(m));
            // Coefficients are in 1/1024 steps: 1024 becomes 1.0 and 512 becomes 0.5. The last
            // column is fixed at 0, 0, 1, which keeps the transform affine.
            TransformRecord t{{m.m00 / 1024.0, m.m01 / 1024.0, 0, m.m10 / 1024.0, m.m11 / 1024.0, 0,
                               m.m20 / 1024.0, m.m21 / 1024.0, 1},
                              m.smoothing};
            const PixRect clip{m.left, m.top, m.right, m.bottom};
            // An empty or inverted rectangle means no clip: left 10 with right 10 fails the test,
            // and entry gets null.
            const bool clipped = op.fieldCount > 7 && clip.right > clip.left && clip.bottom > clip.top;
            // Six coefficients and smoothing make seven fields; only rows with more have an export
            // that takes a clip pointer.
            if (op.fieldCount <= 7)
                return reinterpret_cast<PixHandle (*)(PixHandle, const TransformRecord*)>(entry)(
                    layer, record ? &t : nullptr);
            return reinterpret_cast<PixHandle (*)(PixHandle, const PixRect*, const TransformRecord*)>(entry)(
                layer, clipped ? &clip : nullptr, record ? &t : nullptr);
        }
        case Shape::Crop:
            // The layer paired with itself stands for no selection: a whole copy.
            return reinterpret_cast<PixHandle (*)(PixHandle, PixHandle, int32_t*)>(entry)(
                layer, second == layer ? 0 : second, out);
    }
    // Reached only when op.shape matches no case.
    return 0;
}

// A Shape::Picture row on a picture: its 1 or 0.
inline int32_t InvokePicture(const Op& op, void* entry, PixHandle picture, void* record,
                             ProgressRecord* progress, int32_t* out) {
    // A mismatched row yields 0 without a call, which the caller cannot tell from an export's own
    // 0.
    if (op.shape != Shape::Picture) return 0;
    return reinterpret_cast<int32_t (*)(PixHandle, void*, ProgressRecord*, int32_t*)>(entry)(picture, record,
                                                                                             progress, out);
}

}  // namespace imaging::ops::catalogue
