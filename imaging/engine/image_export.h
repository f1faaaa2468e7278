// Writing pictures and layers through pixFileIO: the format choice, the save parameters, the fit of
// the picture's depth to a format's save list, and the band writers.
#pragma once

#include <cstdint>

#include "imaging/engine/pixengin.h"

namespace imaging::engine {

// The first (model, bits) pair of the list that the depth (8 with or without a palette, 16, 24, 48)
// can be written as; 1 with the pair stored where asked, else 0.
int32_t FitSaveDepth(int32_t depth, bool palette, const int32_t* list, int32_t count, int32_t* model,
                     int32_t* bits);

// The format id of the first writing provider whose ';'-separated patterns hold the extension
// (upper case, with its '.'), or 0.
int32_t FindPlugInByExtension(const char16_t* extension);

// The format's save list fitted to the picture's depth and palette: 1 with the pair, else 0.
int32_t QuerySaveFormat(void* context, PixHandle picture, int32_t formatId, int32_t* model, int32_t* bits);

// The module's record of the format's save parameters, null for formats without one.
SaveParams* FormatSaveParams(int32_t formatId);

// Settles the request's format and save parameters from the template, the name and the caller
// properties; *reduced receives a reduced copy of the picture when the options ask for one.
// 0, or the code of a reduction that could not be made.
int32_t PrepareSaveOptions(void* context, const char16_t* fileName, PixHandle picture, PixHandle* reduced,
                           ExportRequest& request);

}  // namespace imaging::engine
