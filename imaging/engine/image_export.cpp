// The export's format choice: template files, extensions against the providers' patterns, the save
// parameters of each format and the fit of a picture's depth to a save list.
#include "imaging/engine/image_export.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/engine/palette_reduce.h"
#include "platform/pixfileio/pixfileio.h"

namespace imaging::engine {

namespace pfio = platform::pixfileio;

namespace {

// Chooses how a picture is saved. PrepareSaveOptions asks the template file first, then the file's
// extension, then fills the format's shared parameter record and, where the format calls for it,
// makes a copy with fewer colours. QuerySaveFormat answers a separate question: which entry of a
// provider's save list suits the picture's depth. The parameter records are static, so a pointer
// from FormatSaveParams holds its values only until the next export of that format.
constexpr int32_t kFormats = 10;
constexpr size_t kNameChars = 260;

// One record per format id, reused by every export (each rewrites the words it uses).
SaveParams gSaveParams[kFormats + 1];

// The fallback is used when the property yields no bytes; a stored 0 is a real value and is
// returned.
int32_t PictureInt(PixHandle picture, int32_t id, int32_t fallback) {
    int32_t v = 0;
    return pixGetPictureProperty(picture, id, &v, sizeof(v), nullptr) > 0 ? v : fallback;
}

// Raises only a to z; other characters pass unchanged.
char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Travels through the enumeration as its integer argument. formatId stays 0 until a provider
// matches.
struct ExtensionSearch {
    const char16_t* extension;
    int32_t formatId;
};

// Only a is raised, so b must already be in upper case. Both must end together: ".tif" does not
// match ".TIFF".
bool SameUpper(const char16_t* a, size_t n, const char16_t* b) {
    size_t i = 0;
    for (; i < n && b[i]; ++i)
        if (Upper(a[i]) != b[i]) return false;
    return i == n && b[i] == 0;
}

// Enumeration callback: 1 goes on to the next provider, 0 stops at a match. Providers that cannot
// write are passed over.
int32_t MatchPatterns(const pfio::PlugInfo* info, intptr_t user) {
    auto* search = reinterpret_cast<ExtensionSearch*>(user);
    if (!info->writes) return 1;
    // One character longer than the field and zeroed, so patterns that fill all 260 characters
    // still end in a zero.
    char16_t patterns[kNameChars + 1] = {};
    std::copy_n(info->patterns, kNameChars, patterns);
    const char16_t* p = patterns;
    // Compares the text from each dot to the next semicolon. For "*.tif;*.tiff" and ".TIFF" the
    // first pass compares ".tif" and fails, the second starts after the semicolon and matches
    // ".tiff".
    for (;;) {
        const char16_t* dot = p;
        while (*dot && *dot != u'.') ++dot;
        if (!*dot) return 1;
        const char16_t* end = dot;
        while (*end && *end != u';') ++end;
        if (SameUpper(dot, static_cast<size_t>(end - dot), search->extension)) {
            search->formatId = info->formatId;
            return 0;
        }
        if (!*end) return 1;
        p = end + 1;
    }
}

bool IsBlackAndWhite(const pfio::PaletteBlock& p) {
    // Exactly two entries, in either order; a larger palette that contains black and white does
    // not count.
    if (p.count != 2) return false;
    const auto is = [&](int i, uint8_t v) {
        return p.entries[i][0] == v && p.entries[i][1] == v && p.entries[i][2] == v;
    };
    return (is(0, 255) && is(1, 0)) || (is(0, 0) && is(1, 255));
}

int32_t TemplateEncoding(int32_t code) {
    switch (code) {
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return 3;
        case 5:
            return 6;
        case 6:
        case 7:
            return 4;
        case 8:
            return 5;
        default:
            return 0;
    }
}

// 1 when the template settled the options; a reduction that failed leaves its code in *error.
int32_t TemplateSaveOptions(void* context, const char16_t* templateName, PixHandle picture,
                            PixHandle* reduced, ExportRequest& request, int32_t* error) {
    pfio::ImageInfo info{};
    info.size = sizeof(info);
    // A template that cannot be read leaves the request alone, and the choice falls back to the
    // extension.
    if (pixGetImageInfo(context, templateName, &info) < 0) return 0;
    // Set even when 0 is returned below, so a format found here keeps the extension from being
    // consulted.
    request.formatId = info.formatId;
    const int32_t bits = PictureInt(picture, PIX_PICTURE_BITS, 24);
    if (bits == 24 && info.colorModel == pfio::kModelIndexed) {
        *reduced = IsBlackAndWhite(info.palette)
                       ? ReduceToPalette(picture, kDitherNone, kPaletteBlackWhite, 2, error)
                       : ReduceToPalette(picture, kDitherNone, kPaletteOptimal,
                                         std::clamp(info.palette.count, 1, 256), error);
    } else if (bits == 24 && info.colorModel == pfio::kModelGray) {
        *reduced = ReduceToGray(picture, info.bits);
        // No result counts as a failure only for 8 and 16 bits; at other gray depths the picture
        // is simply left unreduced.
        if (!*reduced && (info.bits == 8 || info.bits == 16)) *error = PIX_ERR_NOMEM;
    }
    // Only this format gets its parameters from the template. The others return 0 and are filled
    // in by PrepareSaveOptions.
    if (request.formatId == pfio::kFormatTiff) {
        SaveParams& s = gSaveParams[pfio::kFormatTiff];
        s = SaveParams{0, TemplateEncoding(info.encoding), 90};
        request.saveParams = &s;
        return 1;
    }
    return 0;
}

}  // namespace

// Returns 1 with the chosen model and bits, or 0 when the list has no fit. The list holds count
// pairs of model and bits, and either output may be null.
int32_t FitSaveDepth(int32_t depth, bool palette, const int32_t* list, int32_t count, int32_t* model,
                     int32_t* bits) {
    const auto take = [&](int32_t m, int32_t b) {
        if (model) *model = m;
        if (bits) *bits = b;
        return 1;
    };
    const auto has = [&](int32_t m, int32_t b) {
        for (int32_t i = 0; i < count; ++i)
            if (list[2 * i] == m && list[2 * i + 1] == b) return true;
        return false;
    };
    switch (depth) {
        case 8:
            // Without a palette 8 bits are taken as gray first and as indexed second; with a
            // palette only indexed will do.
            if (!palette && has(pfio::kModelGray, 8)) return take(pfio::kModelGray, 8);
            return has(pfio::kModelIndexed, 8) ? take(pfio::kModelIndexed, 8) : 0;
        case 16:
            return has(pfio::kModelGray, 16) ? take(pfio::kModelGray, 16) : 0;
        case 24:
        case 48: {
            // Interleaved entries state bits per pixel, planar ones bits per sample. Depth 48 thus
            // fits interleaved 48 or planar 16, and the first fitting entry wins.
            const int32_t sample = depth == 24 ? 8 : 16;
            for (int32_t i = 0; i < count; ++i) {
                const int32_t m = list[2 * i], b = list[2 * i + 1];
                if ((m == pfio::kModelInterleaved && b == depth) || (m == pfio::kModelPlanar && b == sample))
                    return take(m, b);
            }
            return 0;
        }
        default:
            return 0;
    }
}

int32_t FindPlugInByExtension(const char16_t* extension) {
    ExtensionSearch search{extension, 0};
    if (!extension || !extension[0]) return 0;
    pfio::pixIOEnumPlugsInfo(MatchPatterns, reinterpret_cast<intptr_t>(&search));
    return search.formatId;
}

int32_t QuerySaveFormat(void* context, PixHandle picture, int32_t formatId, int32_t* model, int32_t* bits) {
    // The first call only asks for the number of entries; the second fills the list. The smaller
    // of the two counts is used, so reading stays inside the vector even if the second answer is
    // larger.
    const int32_t n = pfio::pixIOGetSaveList(context, formatId, 0, nullptr);
    if (n <= 0) return 0;
    std::vector<int32_t> list(static_cast<size_t>(2 * n));
    const int32_t got = std::min(pfio::pixIOGetSaveList(context, formatId, n, list.data()), n);
    if (got <= 0) return 0;
    const int32_t depth = PictureInt(picture, PIX_PICTURE_BITS, 0);
    const bool palette = PictureInt(picture, PIX_PICTURE_PALETTE, 0) != 0;
    return FitSaveDepth(depth, palette, list.data(), got, model, bits);
}

// Null means the format has no parameters here, and PrepareSaveOptions then finishes without any
// reduction.
SaveParams* FormatSaveParams(int32_t formatId) {
    switch (formatId) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
        case 10:
            return &gSaveParams[formatId];
        default:
            return nullptr;
    }
}

// Returns 0 or an error code. On success *reduced holds the picture with fewer colours if one was
// made.
int32_t PrepareSaveOptions(void* context, const char16_t* fileName, PixHandle picture, PixHandle* reduced,
                           ExportRequest& request) {
    int32_t error = 0;
    // The buffer is zeroed and the read is given one character less than its size, so the name is
    // always terminated.
    char16_t templateName[kNameChars] = {};
    if (pixGetPictureProperty(picture, PIX_SAVE_TEMPLATE, templateName,
                              sizeof(templateName) - sizeof(char16_t), nullptr) > 0 &&
        templateName[0] && TemplateSaveOptions(context, templateName, picture, reduced, request, &error) == 1)
        return error;
    // A failed reduction for the template ends the export setup here, even though the template did
    // not settle the options.
    if (error) return error;
    if (request.formatId == 0) {
        // The extension is the text from the last '.' of the file's own name.
        const char16_t* dot = nullptr;
        // A slash forgets the dot found so far, so dots in folder names do not count:
        // "/old.d/scan.tif" gives ".TIF" and "/old.d/scan" gives nothing.
        for (const char16_t* c = fileName; *c; ++c) {
            if (*c == u'.') dot = c;
            if (*c == u'/') dot = nullptr;
        }
        if (!dot) return 0;
        char16_t extension[kNameChars] = {};
        // Raised here because SameUpper raises only the pattern's side. Longer text is cut at 259
        // characters to keep the final zero.
        for (size_t i = 0; dot[i] && i + 1 < kNameChars; ++i) extension[i] = Upper(dot[i]);
        request.formatId = FindPlugInByExtension(extension);
    }
    int32_t word = 0;
    if (pixGetPictureProperty(picture, PIX_SAVE_CALLER_WORD, &word, sizeof(word), nullptr) > 0)
        request.callerWord = word;
    // Parameters that are already set win, and then no reduction is made either.
    if (request.saveParams) return 0;
    SaveParams* s = FormatSaveParams(request.formatId);
    if (!s) return 0;
    const int32_t depth = PictureInt(picture, PIX_PICTURE_BITS, 24);
    const int32_t quality = PictureInt(picture, PIX_SAVE_QUALITY, 90);
    const int32_t flag = PictureInt(picture, PIX_SAVE_FLAG, 0);
    bool reduce = false;
    int32_t bits = depth;
    switch (request.formatId) {
        case 2:
            // Decides the reduction below: 4 on a 24-bit picture gives 1 << 4 = 16 colours.
            // Without the property bits equals the depth, 24, and nothing is reduced.
            bits = PictureInt(picture, PIX_SAVE_PALETTE_BITS, depth);
            *s = SaveParams{0, bits, flag};
            reduce = true;
            break;
        case 3:
            *s = SaveParams{0, flag != 0 ? 5 : 0, quality};
            break;
        case 4:
            bits = PictureInt(picture, PIX_SAVE_PALETTE_BITS, depth);
            *s = SaveParams{0, PictureInt(picture, PIX_SAVE_GIF_WORD, 0), 0};
            reduce = true;
            break;
        case 7:
            *s = SaveParams{0, depth, flag};
            break;
        // The quality counts only when the flag is set; otherwise 100 is stored.
        case 8:
            *s = SaveParams{0, flag != 0 ? quality : 100, 0};
            break;
        default:
            *s = SaveParams{0, quality, 0};
            break;
    }
    request.saveParams = s;
    // A template's reduction already stands.
    if (reduce && depth == 24 && bits <= 8 && !*reduced) {
        *reduced =
            ReduceToPalette(picture, PictureInt(picture, PIX_SAVE_DITHER, 0),
                            PictureInt(picture, PIX_SAVE_PALETTE_KIND, 0), 1 << std::max(bits, 1), &error);
        // A reduction that fails without a code of its own is reported as out of memory.
        if (!*reduced) return error ? error : PIX_ERR_NOMEM;
    }
    return 0;
}

}  // namespace imaging::engine
