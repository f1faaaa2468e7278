// Skin files: the text format of a control tree and its parser (no drawing, no framework objects).
//
// A skin is an XML document whose root element is <skin>; every element below it is one control:
//
//   <skin width="320" height="200" colour="#D8DCE4">
//     <container name="DlgTitleBar" x="0" y="0" width="320" height="24" colour="#30466E">
//       <text name="text_Title" x="8" y="4" width="200" height="16" text="Message" textcolour="#FFFFFF"/>
//       <button name="butn_Close" x="296" y="2" width="20" height="20" text="x"/>
//     </container>
//     <radiogroup name="grp_mode" layout="horizontal" spacing="4">
//       <radio name="rado_a" width="60" height="20" text="A" state="1"/>
//     </radiogroup>
//     <combo name="cmbo_size"><item text="640x480"/></combo>
//     <element class="vcap" name="webcam" .../>
//   </skin>
//
// Kinds (element names): skin (the root container), container, button, check, radio, radiogroup, text,
// scrollbar, edit, list, combo, menu, menuitem, image, grid (an item grid: cellwidth, cellheight), element (a
// plain element or, with class="xxxx", an object of a registered element class), item (an entry of a list or
// combo, only there). Attributes (all optional): name, class, x, y, width, height (pixels, 0..16384; x, y may
// be negative), text, tooltip, colour, textcolour, bordercolour ("#RRGGBB" or "none"), fontsize (6..72), bold
// (0/1), align (left, centre, right), visible, enabled (0/1), layout (none, vertical, horizontal: stacked
// children where hidden ones take no room), spacing, margin ("left,top,right,bottom"), state (check and
// radio), picture (a ".lui" picture file of the skin folder, BMP or layered PSD content), min, max, pos,
// page, line (scroll bars), password, limit (edits), editable (a combo with a text box the user types into),
// dblactivate (a list whose items a double click activates, a click only selects), popup (a button that opens
// the named menu), data (item), cellwidth, cellheight (grids). A file that does not parse, an unknown kind or
// attribute, or a bad value is refused with "FILE:LINE: reason". Limits: 64 levels, 4096 controls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::glimfold {

struct SkinNode {
    std::string kind;  // element name
    int line = 0;
    std::map<std::string, std::string> attributes;
    std::vector<SkinNode> children;

    const std::string* attribute(const std::string& key) const {
        auto it = attributes.find(key);
        return it == attributes.end() ? nullptr : &it->second;
    }
    int number(const std::string& key, int fallback) const;            // values were checked by the parser
    uint32_t colour(const std::string& key, uint32_t fallback) const;  // 0xFFFFFFFF for "none"
};

constexpr uint32_t kNoColour = 0xFFFFFFFF;

// Parses a skin; on failure `error` is "FILE:LINE: reason" and nothing is returned.
std::optional<SkinNode> parseSkin(std::string_view text, std::string_view fileName, std::string& error);

// What a ".lui" file holds, told by its first bytes, never by its name.
enum class LuiContent { Unknown, SkinTree, Bitmap, LayeredPsd };
LuiContent sniffLui(std::string_view firstBytes);

}  // namespace platform::glimfold
