// The small three-dimensional scene the 3D transitions draw from: integer points turned about an
// axis-parallel line, projected through an eye onto a picture plane, and flat faces filled with a
// rectangle of a picture (column strips, row strips or per-pixel texture) or painted white.
#pragma once

#include <cstdint>

#include "platform/win32/windef.h"
#include "slideshow/effects/effect_desc.h"
#include "slideshow/effects/surface_helpers.h"

namespace slidora {

struct Point3D {
    int32_t x = 0, y = 0, z = 0;
};

// Exactly one flag is non-zero: x turns about a horizontal line, y about a vertical one, z in the
// picture plane.
struct RotationAxis {
    int32_t x = 0, y = 0, z = 0;
};
inline constexpr RotationAxis kAxisX{1, 0, 0};
inline constexpr RotationAxis kAxisY{0, 1, 0};
inline constexpr RotationAxis kAxisZ{0, 0, 1};

// A face's projected corners (top-left, top-right, bottom-right, bottom-left before turning), or a source
// rectangle's corners in the same order.
struct QuadPoints {
    POINT pt[4];
};

// Degrees to radians with the scene's own constant.
inline constexpr double kSceneRadians = 3.14159265 / 180;

// Truncation toward zero of a double, clamped to +-2^30 (NaN gives 0).
int32_t SceneTrunc(double v);

void RotatePoint3D(const Point3D* point, Point3D* result, double degrees, const Point3D* centre,
                   const RotationAxis* axis);
void RotatePoint3DInPlace(Point3D* point, double degrees, const Point3D* centre, const RotationAxis* axis);
// Onto the plane z = planeZ through the eye. A point not beyond the eye becomes (-1, -1, z) and the
// result is false.
bool ProjectPoint3D(Point3D* point, const Point3D* eye, double planeZ);
// Through an eye on the z axis: x and y relative to the picture's centre. The caller keeps z > eyeZ.
void ProjectCentred(const Point3D* point, Point3D* result, double eyeZ, double planeZ);

// Corners top-left, top-right, bottom-right run clockwise on the screen (a 64-bit product).
bool IsFrontFacing(const QuadPoints& face);
// The face's x and y of projected points.
QuadPoints QuadOf(const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d);
// The source rectangle (left, top)-(right, bottom) as quad corners.
QuadPoints SourceQuad(int left, int top, int right, int bottom);

// The front-facing face, clipped to the rectangle, in white (a polygon region through the surface's
// device context); nothing when the region or the context cannot be had.
void PaintQuadWhite(IDirectDrawSurface* surface, int left, int top, int right, int bottom,
                    const QuadPoints* face);

// One stretched copy of a strip: destination and source rectangles, both inside their pictures.
struct StripCopy {
    RECT destination;
    RECT source;
};
using StripCopySink = void (*)(void* context, const StripCopy& copy);

// The copies of a face whose left and right edges are vertical, one per destination column, for
// pictures of width x height; MapColumnStrips blits them.
void ForEachColumnStrip(const QuadPoints& face, const QuadPoints& sourceQuad, int width, int height,
                        StripCopySink sink, void* context);
// The same for a face whose top and bottom edges are horizontal, one per destination row.
void ForEachRowStrip(const QuadPoints& face, const QuadPoints& sourceQuad, int width, int height,
                     StripCopySink sink, void* context);
void MapColumnStrips(IDirectDrawSurface* destination, const QuadPoints* face, IDirectDrawSurface* source,
                     const QuadPoints* sourceQuad);
void MapRowStrips(IDirectDrawSurface* destination, const QuadPoints* face, IDirectDrawSurface* source,
                  const QuadPoints* sourceQuad);

// Starts an edge of the texture mapper at corner `from` towards `to`: x and, for a slanted edge, the step
// of x per line (its sign as the mapper subtracts it); a horizontal edge gives the smaller x for the left
// chain, the larger for the right, and keeps the step.
void SetupQuadEdge(const QuadPoints* face, int from, int to, int* x, double* step, bool leftEdge);
// Any source quadrilateral onto any front-facing face, nearest pixel, affine along edges and lines; both
// surfaces 24 or 32 bits and locked once; nothing when a lock fails.
void MapQuadTexture(IDirectDrawSurface* destination, const QuadPoints* face, IDirectDrawSurface* source,
                    const QuadPoints* sourceQuad);

// One step of a 3D transition: the pictures, sizes and times, with the background helpers.
struct SceneStep {
    IDirectDrawSurface* first = nullptr;
    IDirectDrawSurface* second = nullptr;
    IDirectDrawSurface* out = nullptr;
    int W = 0, H = 0;
    DWORD bits = 0;
    DWORD e = 0, T = 1;  // e <= T, T > 0
    double p = 0;        // e / T
    int32_t mode = 0;
    COLORREF fill = 0;

    void background() const;
    void whole(IDirectDrawSurface* picture) const;
    void copy(IDirectDrawSurface* picture, int left, int top, int right, int bottom) const;
};

// Gates of the render frame.
enum class SceneGate { kNone, kOdd, kThirds };

// False (nothing to draw) when a surface is missing or the gate skips the step; `*result` is then what
// Render returns. Otherwise fills the step.
bool BeginSceneStep(const tag_EffectRunDesc& desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                    IDirectDrawSurface** output, DWORD elapsed, SceneGate gate, SceneStep* step,
                    bool* result);

}  // namespace slidora
