// The program's data object for its own drags: entries of format and medium, handed out by reference,
// with the format enumerator over copies of the entries' formats.
#pragma once

#include "platform/ole/ole.h"

namespace hubvane {

// A new data object with one reference; null when out of memory.
platform::ole::IDataObject* CreateDragDataObject();
// A new enumerator (one reference) over copies of the formats, at position 0.
platform::ole::IEnumFORMATETC* CreateFormatEnumerator(const platform::ole::FORMATETC* formats, ULONG count);

}  // namespace hubvane
