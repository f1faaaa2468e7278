// What the stream API calls of the source factory, the type detection and the decoder selection.
// Those live with the sources (source_factory.cpp, decoder_selection.cpp, media_type_detect.cpp).
#pragma once

#include "platform/win32/windef.h"

class CStreamSource;

namespace medialib {

int DetectMediaType(LPCWSTR path);
// 1 for a DV AVI file; videoFormatName (260 characters) may be null.
int IsDvFile(LPCWSTR path, WCHAR* videoFormatName);
void UnregisterCompetingDecoders();
void RestoreCompetingDecoders();
// The second factory, behind KtrCreateStream3.
CStreamSource* CreateSourceForStream3(LPCWSTR path);

}  // namespace medialib
