// Repaints the picture a graph's video renderer last showed, where its video window sits in `dc`
// (a window's paint erases what the renderer drew into it).
#pragma once

#include "platform/dshow/interfaces.h"

namespace medialib {

void PaintCurrentImage(platform::dshow::IGraphBuilder* graph, HDC dc);

}  // namespace medialib
