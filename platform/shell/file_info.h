// SHGetFileInfoW over the namespace, and the system image list: one small (16 x 16) and one large
// (32 x 32) list with the same index per kind of item; extensions get theirs when first asked for.
#pragma once

#include "platform/shell/shell_folder.h"
#include "platform/user/user_types.h"
#include "platform/win32/paths.h"

namespace platform::shell {

constexpr UINT SHGFI_LARGEICON = 0x0, SHGFI_SMALLICON = 0x1, SHGFI_OPENICON = 0x2, SHGFI_SHELLICONSIZE = 0x4,
               SHGFI_PIDL = 0x8, SHGFI_USEFILEATTRIBUTES = 0x10, SHGFI_ICON = 0x100,
               SHGFI_DISPLAYNAME = 0x200, SHGFI_TYPENAME = 0x400, SHGFI_ATTRIBUTES = 0x800,
               SHGFI_ICONLOCATION = 0x1000, SHGFI_EXETYPE = 0x2000, SHGFI_SYSICONINDEX = 0x4000,
               SHGFI_LINKOVERLAY = 0x8000, SHGFI_SELECTED = 0x10000, SHGFI_ATTR_SPECIFIED = 0x20000;

// Fixed indices of the system image list; extensions follow from kIconFirstExtension.
constexpr int kIconFile = 0, kIconFolder = 1, kIconFolderOpen = 2, kIconDrive = 3, kIconComputer = 4,
              kIconDesktop = 5, kIconFirstExtension = 6;

struct SHFILEINFOW {
    HICON hIcon;  // never made here: the views draw from the image list
    int iIcon;
    DWORD dwAttributes;
    char16_t szDisplayName[win32::MAX_PATH];
    char16_t szTypeName[80];
};

// `path` is a Windows path (it must exist unless SHGFI_USEFILEATTRIBUTES, which takes `fileAttributes`
// instead of the disk), or with SHGFI_PIDL an absolute item-id list. With SHGFI_SYSICONINDEX the answer is
// the image list (small with SHGFI_SMALLICON), else non-zero; 0 when the item is not found. LINKOVERLAY and
// SELECTED change nothing.
DWORD_PTR SHGetFileInfoW(LPCWSTR path, DWORD fileAttributes, SHFILEINFOW* info, UINT infoSize, UINT flags);

}  // namespace platform::shell
