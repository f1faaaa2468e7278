// The select-folder dialog: the three shell views built and linked, the drop-down placed over its skin
// control, and the commands Up, open, Select and Cancel.
#include "app/shell/dialogs/select_folder_dialog.h"

#include <algorithm>

#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/windows/skin_message.h"
#include "platform/glimfold/glimfold.h"
#include "platform/user/controls.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

using namespace platform::glimfold;
using namespace platform::pixcore;

namespace hubvane {

namespace user = platform::user;

namespace {

// Lets the user pick a folder or file through three linked shell views: a skin list, a hidden tree
// and a native drop-down. The constructor links the views, and SetUp then creates their windows
// and selects the starting folder in the tree. Going up a level moves only the tree's selection
// and leaves the rest to the links. OnSelect either opens the chosen item or keeps its path,
// stores it and ends with 1; OnCancel ends with 2. The drop-down is a real window above a skin
// control, so it must be moved and destroyed separately.
constexpr int kDropDownId = 2001;
// The client-area line the opened list reaches down to. A combo box's creation height includes its
// dropped list, so a control at top 60 gives a height of 340.
constexpr int kDropDownBottom = 400;
constexpr unsigned kNoSelectionText = 0x3FB;

// Five rows and a null terminator; the table below must name the same controls, as Bind takes one
// count for both.
SkinEventBinding g_bindings[] = {
    {"cata_Folders", CSelectFolderDialog::OnLayout, 0},  {"LevelUp", CSelectFolderDialog::OnLevelUp, 0},
    {"list_Folder", CSelectFolderDialog::OnOpenItem, 0}, {"butn_Select", CSelectFolderDialog::OnSelect, 0},
    {"butn_Cancel", CSelectFolderDialog::OnCancel, 0},   {nullptr, nullptr, 0}};
const SkinEventBinding g_unbindings[] = {{"cata_Folders", nullptr, 0}, {"LevelUp", nullptr, 0},
                                         {"list_Folder", nullptr, 0},  {"butn_Select", nullptr, 0},
                                         {"butn_Cancel", nullptr, 0},  {nullptr, nullptr, 0}};
constexpr int kBindingCount = 5;

// The control's rectangle in its window's client area; empty for none.
RECT controlRect(PixObj control) {
    RECT r{};
    if (!control) return r;
    int32_t at[2] = {0, 0}, size[2] = {0, 0};
    Pix0Inter(control, kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(at));
    Pix0Inter(control, kPixGroupSize, kPixGetSize, 0, reinterpret_cast<PixValue>(size));
    r = {at[0], at[1], at[0] + size[0], at[1] + size[1]};
    return r;
}

}  // namespace

CSelectFolderDialog::CSelectFolderDialog(int mode, HWND owner, const char16_t* key)
    : CSkinDialog(owner, 1), mode_(mode) {
    skinFile_ = u"SelectFolder.lui";
    // The key matters only in mode 1, where it chooses the setting that remembers the path; null
    // or empty falls back to "wav".
    if (mode_ == 1) key_ = key && key[0] ? key : u"wav";
    list_.SetLinkedTree(&tree_);
    tree_.LinkViews(&list_, &dropDownView_);
}

// The list's items and the windows go before the bindings. After Select or Cancel the drop-down is
// already gone, and DestroyDropDown then does nothing.
CSelectFolderDialog::~CSelectFolderDialog() {
    list_.DeleteAllItems();
    DestroyDropDown();
    host_.Destroy();
    list_.DestroyListView();
    binding_.Unbind();
}

int CSelectFolderDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (!root_) return 0;
    binding_.Bind(root_, g_bindings, g_unbindings, kBindingCount, reinterpret_cast<PixValue>(this));
    // Must be set before SetUp, which makes this window the parent of the views.
    dialogWindow_ = GetHwnd();
    SetUp();
    return 1;
}

void CSelectFolderDialog::SetUp() {
    PixObj folders = FindSkinControl(root_, "cata_Folders");
    largeImages_ = GetSystemImageList(true);
    smallImages_ = GetSystemImageList(false);

    // The root path is set before Fill and is read back through RootFolder at the end of SetUp.
    list_.SetRootPath(key_.c_str());
    list_.Fill(FindSkinControl(root_, "list_Folder"), dialogWindow_, mode_);
    list_.CreateListView(dialogWindow_, largeImages_, smallImages_);

    // The tree is the hidden hub: its host gets an empty rectangle.
    host_.Create(dialogWindow_, largeImages_, smallImages_, RECT{});
    tree_.Reload();
    // The tree's window is fetched after the host is created, and handed to the drop-down's view
    // before that view is attached to its combo.
    treeWindow_ = tree_.GetWindow();
    dropDownView_.SetTreeWindow(treeWindow_);

    RECT r = controlRect(folders);
    // Without the skin control the rectangle is empty, and the height is set to 0 to match.
    const int height = folders ? kDropDownBottom - r.top : 0;
    dropDown_ = user::CreateWindowExW(
        0, u"ComboBoxEx32", u"", 0x40200002, r.left, r.top, r.right - r.left, height, dialogWindow_,
        reinterpret_cast<HMENU>(static_cast<intptr_t>(kDropDownId)), AppContext::GetInstance(), nullptr);
    if (dropDown_) {
        user::UpdateWindow(dropDown_);
        user::ShowWindow(dropDown_, user::SW_SHOW);
        dropDownView_.Attach(dropDown_);
    }
    // Comes last, when the list, tree and drop-down are all in place to follow the selection.
    tree_.SelectPath(list_.RootFolder().c_str());
}

// May be called repeatedly: the handle is cleared, which also makes OnLayout ignore later moves.
// The window test covers a drop-down already destroyed with its parent.
void CSelectFolderDialog::DestroyDropDown() {
    if (dropDown_ && user::IsWindow(dropDown_)) user::DestroyWindow(dropDown_);
    dropDown_ = nullptr;
}

// -1 stands for no selection, and also for a missing list control.
int CSelectFolderDialog::SelectedIndex() const {
    PixObj list = FindSkinControl(root_, "list_Folder");
    return list ? static_cast<int>(Pix0Inter(list, kPixGroupSkinList, kSkinListSelected, 0, 0)) : -1;
}

// Keeps the native drop-down on its skin control whenever the layout moves that control.
PixValue CSelectFolderDialog::OnLayout(PixObj control, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CSelectFolderDialog*>(context);
    if (!d || event != kEventMoved || !d->dropDown_) return 0;
    const RECT wanted = controlRect(control);
    RECT now{};
    user::GetWindowRect(d->dropDown_, &now);
    // The window's rectangle comes in screen coordinates; mapping its two corners to the dialog's
    // client area makes it comparable with the control's.
    user::MapWindowPoints(nullptr, d->dialogWindow_, reinterpret_cast<POINT*>(&now), 2);
    // The bottom edge is left out because the combo keeps its own height. With a wanted span of 10
    // to 310 and a current one of 10 to 290, only the width changes, to 300.
    if (now.left != wanted.left || now.top != wanted.top || now.right != wanted.right)
        user::SetWindowPos(d->dropDown_, nullptr, wanted.left, wanted.top, wanted.right - wanted.left,
                           now.bottom - now.top, user::SWP_NOZORDER | user::SWP_NOACTIVATE);
    return 0;
}

PixValue CSelectFolderDialog::OnLevelUp(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CSelectFolderDialog*>(context);
    if (!d || event != kEventClicked || !d->treeWindow_) return 0;
    auto selected = reinterpret_cast<user::HTREEITEM>(
        user::SendMessageW(d->treeWindow_, user::TVM_GETNEXTITEM, user::TVGN_CARET, 0));
    // Nothing selected, or an item at the top without a parent, leaves everything as it is.
    if (!selected) return 0;
    auto parent = reinterpret_cast<user::HTREEITEM>(user::SendMessageW(
        d->treeWindow_, user::TVM_GETNEXTITEM, user::TVGN_PARENT, reinterpret_cast<LPARAM>(selected)));
    if (parent)
        user::SendMessageW(d->treeWindow_, user::TVM_SELECTITEM, user::TVGN_CARET,
                           reinterpret_cast<LPARAM>(parent));
    return 0;
}

PixValue CSelectFolderDialog::OnOpenItem(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CSelectFolderDialog*>(context);
    if (!d || event != kEventItemActivated) return 0;
    const int index = d->SelectedIndex();
    // Activation can arrive with no item selected, so -1 is ignored.
    if (index != -1) d->list_.OpenItem(index);
    return 0;
}

PixValue CSelectFolderDialog::OnSelect(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CSelectFolderDialog*>(context);
    if (!d || event != kEventClicked) return 0;
    const int index = d->SelectedIndex();
    if (index == -1) {
        ShowSkinMessage(d->GetHwnd(), LoadResString(kNoSelectionText), kMessageOk);
        return 0;
    }
    // In mode 1 a file is wanted, so Select on a folder goes into it and the dialog stays open.
    if (d->mode_ == 1 && d->list_.IsFolderItem(index)) {
        d->list_.OpenItem(index);
        return 0;
    }
    char16_t path[260] = {};
    // An item that yields no path cannot be the result; it is opened instead.
    if (!d->list_.GetItemPath(index, path)) {
        d->list_.OpenItem(index);
        return 0;
    }
    // The path is copied out before the list is emptied. All 260 characters are copied, so chosen_
    // must hold at least that many.
    std::copy(std::begin(path), std::end(path), d->chosen_);
    d->list_.DeleteAllItems();
    // Mode 1 remembers a path for each key, while other modes share one setting.
    if (d->mode_ == 1) {
        WriteSettingText(settings::ChooserPathKey(d->key_.c_str()), d->chosen_);
    } else {
        WriteSettingText(settings::kSystemFolder, d->chosen_);
    }
    // The drop-down is taken down before the modal loop is told to end.
    d->DestroyDropDown();
    d->EndModal(1);
    return 1;
}

PixValue CSelectFolderDialog::OnCancel(PixObj, PixValue event, PixValue, PixValue context) {
    auto* d = reinterpret_cast<CSelectFolderDialog*>(context);
    if (!d || event != kEventClicked) return 0;
    // The same teardown as in OnSelect, but no path is kept or stored.
    d->list_.DeleteAllItems();
    d->DestroyDropDown();
    d->EndModal(2);
    return 1;
}

int RunSelectFolderDialog(HWND owner, std::u16string& folder) {
    CSelectFolderDialog dialog(0, owner);
    // The caller's string is changed only on success; after a cancel or with an empty path it
    // keeps its value and the answer is 0.
    if (dialog.DoModal(1) != 1 || !dialog.GetChosenPath()[0]) return 0;
    folder = dialog.GetChosenPath();
    return 1;
}

}  // namespace hubvane
