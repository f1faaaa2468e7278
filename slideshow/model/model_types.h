// What every timeline class shares: the version enumeration, the DOM pointers the Load and Save
// operations take, the caption font record and the text-buffer sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/ptr.h"
#include "platform/gdi/gdi_types.h"
#include "platform/msxml/msxml.h"
#include "slideshow/effects/effect_desc.h"

namespace SLIDESHOW {

enum SLWVERSION : uint32_t {
    SLWVERSION_NONE = 0x00000000,
    SLWVERSION_V1 = 0x01000000,
    SLWVERSION_V1_QUORIN = 0x01010000,   // customer edition
    SLWVERSION_V1_LUMPV = 0x01020000,    // photo-album edition
    SLWVERSION_V1_DESKTOP = 0x01030000,  // the desktop application's
};

using DomDocument = platform::com::Ptr<platform::msxml::IXMLDOMDocument>;
using DomNode = platform::com::Ptr<platform::msxml::IXMLDOMNode>;
using LOGFONTW = platform::gdi::LOGFONTW;

constexpr size_t kPathLength = 260;  // file names, root paths, the caption style; with the terminator
constexpr size_t kFaceNameLength = platform::gdi::LF_FACESIZE;

}  // namespace SLIDESHOW
