// Helpers the kvslides verbs share.
#include "tools/slides/verb_util.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "slideshow/effects/dib_convert.h"
#include "slideshow/effects/surface_helpers.h"

namespace kvslides {

// Turns command-line text into the values the kvslides verbs work with, and surfaces into PNG
// files. Number lists and pan/crop descriptions are parsed strictly, so a malformed part rejects
// the whole text. Paths are made absolute and normalized before they are exposed in Windows form,
// and savePng passes its target through the same conversion. A path that cannot be made absolute
// gives an empty string.
std::u16string windowsPathOf(const std::string& linuxPath) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(linuxPath, ec);
    if (ec) return {};
    return platform::win32::exposeLinuxPath(p.lexically_normal().string());
}

// Returns exactly count numbers or nothing: "640x480" with 'x' and 2 gives {640, 480}. The loop
// also runs when at equals the size, so "1,2," ends in an empty part and is refused, as is an
// empty text. A number too big for long comes back from strtol as the largest or smallest long,
// which the range check refuses on platforms with a 64-bit long.
std::optional<std::vector<int>> numbers(const std::string& text, char separator, size_t count) {
    std::vector<int> out;
    size_t at = 0;
    while (at <= text.size()) {
        // min turns npos, for the last part, into the end of the text.
        const size_t end = std::min(text.find(separator, at), text.size());
        const std::string part = text.substr(at, end - at);
        char* stop = nullptr;
        const long v = std::strtol(part.c_str(), &stop, 10);
        if (part.empty() || *stop || v < -1000000 || v > 1000000) return std::nullopt;
        out.push_back(static_cast<int>(v));
        at = end + 1;
    }
    if (out.size() != count) return std::nullopt;
    return out;
}

// Reads "begin:end[:angle:angle[:slowIn:slowOut[:centre:centre]]]", with four numbers for each
// rectangle and two for each centre. The optional parts come in pairs, so only 2, 4, 6 or 8 parts
// are accepted. A bad optional part is noticed after the rectangles are stored, so the block's
// contents count only when the result is true.
bool parsePanCrop(const std::string& text, SLIDESHOW::PanCropParams* block) {
    std::vector<std::string> parts;
    for (size_t at = 0;;) {
        const size_t end = text.find(':', at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (parts.size() != 2 && parts.size() != 4 && parts.size() != 6 && parts.size() != 8) return false;
    auto begin = numbers(parts[0], ',', 4), end = numbers(parts[1], ',', 4);
    if (!begin || !end) return false;
    *block = {};
    block->rtBegin = {(*begin)[0], (*begin)[1], (*begin)[2], (*begin)[3]};
    block->rtEnd = {(*end)[0], (*end)[1], (*end)[2], (*end)[3]};
    // Stops before part 6, because the centres hold two numbers each and are read below.
    for (size_t i = 2; i < parts.size() && i < 6; ++i) {
        auto v = numbers(parts[i], ',', 1);
        if (!v) return false;
        if (i == 2) block->lBeginAngle = (*v)[0];
        if (i == 3) block->lEndAngle = (*v)[0];
        if (i == 4) block->bSlowIn = (*v)[0] != 0;
        if (i == 5) block->bSlowOut = (*v)[0] != 0;
    }
    if (parts.size() == 8) {
        auto c0 = numbers(parts[6], ',', 2), c1 = numbers(parts[7], ',', 2);
        if (!c0 || !c1) return false;
        block->ptBeginCenter = {(*c0)[0], (*c0)[1]};
        block->ptEndCenter = {(*c1)[0], (*c1)[1]};
    }
    return true;
}

// Only s is lowered, so tail has to be given in lower case: "A.PNG" ends with ".png", but nothing
// ends with ".PNG". The cast matters because tolower is undefined for negative char values.
bool endsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

bool savePng(platform::ddraw::IDirectDrawSurface* surface, const std::string& path) {
    HGLOBAL dib = slidora::SurfaceToDib(surface);
    DWORD bits = 0;
    slidora::GetSurfaceBitCount(surface, &bits);
    // A 32-bit picture goes through a 24-bit surface before it is saved. The first DIB is freed as
    // soon as that surface is made, so one handle at most is left to free at the end; if the
    // surface or its DIB fails, dib is null and the result is false.
    if (dib && bits == 32) {
        platform::ddraw::IDirectDrawSurface* s24 = slidora::DibToSurface(dib, 24);
        platform::win32::GlobalFree(dib);
        dib = s24 ? slidora::SurfaceToDib(s24) : nullptr;
        slidora::ReleaseSurface(&s24);
    }
    const bool ok = dib && platform::qwikit::QkSaveFile(dib, windowsPathOf(path).c_str(),
                                                        platform::qwikit::QK_FILE_PNG, 0);
    if (dib) platform::win32::GlobalFree(dib);
    return ok;
}

}  // namespace kvslides
