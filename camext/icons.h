// The 16 x 16 pictures of the page dialogs' static picture controls, registered under the module.
#pragma once

#include "platform/user/user_types.h"

namespace camext {

// Icon ids of the General and Picture dialogs' rows, from the top.
inline constexpr WORD kGeneralIcons[] = {294, 311, 303, 301, 312, 300};
inline constexpr WORD kPictureIcons[] = {304, 295, 302, 298, 299, 305, 309, 297, 296, 307};
// Every 16 x 16 picture of the module: 294 to 309, 311 and 312.
inline constexpr WORD kIconIds[] = {294, 295, 296, 297, 298, 299, 300, 301, 302,
                                    303, 304, 305, 306, 307, 308, 309, 311, 312};
inline constexpr int kIconSize = 16;
// The wizard's level bars (14 x 97): the off picture, then the pictures of levels 0 to 12. The Audio
// page's volume picture uses the first two of them as its off and on pictures.
inline constexpr WORD kLevelOffIcon = 157, kLevelIcon0 = 158;
inline constexpr int kLevelPictures = 13, kLevelBarWidth = 14, kLevelBarHeight = 97;

// Registers the pictures (once per process).
void RegisterIcons();

}  // namespace camext
