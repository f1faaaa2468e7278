// The select-folder dialog's folder list (rows of a hidden list view shown in a skin list) and its folder
// drop-down (a subclassed ComboBoxEx32 with its edit and inner box).
#include "app/albums/folder_views.h"

#include <algorithm>
#include <map>

#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/paths.h"
#include "platform/glimfold/glimfold.h"
#include "platform/shell/file_info.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"

namespace hubvane {

namespace user = platform::user;
namespace shell = platform::shell;
namespace pixcore = platform::pixcore;
namespace glimfold = platform::glimfold;

namespace {

// The box and its edit are subclassed with different procedures, so each has its own map leading
// to the same object.
std::map<HWND, CFolderTreeView*>& boxes() {
    static std::map<HWND, CFolderTreeView*> m;
    return m;
}
std::map<HWND, CFolderTreeView*>& edits() {
    static std::map<HWND, CFolderTreeView*> m;
    return m;
}

constexpr int kListViewId = 2003;
constexpr int kTextMax = 520;

// The text of a STRRET in a folder, empty when there is none.
std::u16string nameOf(CShellItemBase& shellBase, IShellFolder* folder, const ItemIdList* relative,
                      DWORD flags) {
    // An empty result stands for any failure as well as for a missing name; Populate relies on
    // this and still lists an item whose name it cannot get.
    if (!folder || !relative) return {};
    STRRET ret{};
    if (folder->GetDisplayNameOf(relative, flags, &ret) < 0) return {};
    char16_t* text = nullptr;
    if (shellBase.StrRetToText(&ret, relative, &text) < 0 || !text) return {};
    std::u16string out(text);
    shellBase.FreeText(text);
    return out;
}

bool equalIgnoringAsciiCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, so the result doesn't depend on the locale; accented letters
        // must match exactly.
        auto low = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (low(a[i]) != low(b[i])) return false;
    }
    return true;
}

// Both lists have the same bytes (never reading past the shorter one).
bool sameList(const ItemIdList* a, const ItemIdList* b) {
    return a && b && CShellItemBase::ListSize(a) == CShellItemBase::ListSize(b) &&
           CShellItemBase::SameListBytes(a, b);
}

// CompareIDs puts a signed order in the low 16 bits of a success code: 0x0000FFFF is not negative
// as an HRESULT but means -1 here. A failed comparison counts as equal.
int order16(HRESULT r) {
    if (r < 0) return 0;
    return static_cast<int16_t>(static_cast<uint16_t>(r & 0xFFFF));
}

}  // namespace

// ---- the folder list ----

CFolderListView::~CFolderListView() {
    DeleteAllItems();
    DestroyListView();
}

// What is kept is a key and not a path: Fill picks the stored setting by it in file mode, and
// Populate compares extensions with it, so it has to be set before either runs. Units after the
// fifteenth are dropped, and clearing first leaves no tail of a longer old key.
void CFolderListView::SetRootPath(const char16_t* key) {
    if (!key) return;
    std::fill(std::begin(fileKey_), std::end(fileKey_), u'\0');
    for (int i = 0; i < 15 && key[i]; ++i) fileKey_[i] = key[i];
}

// Fills no rows: it only notes the skin list and the mode and works out rootFolder_. Rows come
// with ShowFolder, which needs both values.
void CFolderListView::Fill(pixcore::PixObj skinList, HWND, int fileMode) {
    skinList_ = skinList;
    fileMode_ = fileMode;
    // Read beyond the 520-unit field so that a longer value is refused whole, never cut to an ancestor.
    const SettingKey key = settings::ChooserPathKey(fileMode_ ? fileKey_ : settings::kSystemFolder.key, 1300);
    rootFolder_ = StartFolderOfStoredValue(ReadSettingText(key));
    // An empty result covers a missing value as well as one that was refused, so either way the
    // list starts in the special folder.
    if (rootFolder_.empty()) {
        char16_t documents[520] = {};
        GetSpecialFolder(documents, 1);
        rootFolder_ = documents;
    }
}

HWND CFolderListView::CreateListView(HWND parent, user::HIMAGELIST large, user::HIMAGELIST small) {
    listView_ = user::CreateWindowExW(
        user::WS_EX_CLIENTEDGE, u"SysListView32", u"", 0x46010049, 0, 0, 150, 200, parent,
        reinterpret_cast<HMENU>(static_cast<intptr_t>(kListViewId)), AppContext::GetInstance(), nullptr);
    if (!listView_) return nullptr;
    // The list view stays hidden: it holds and sorts the rows, and FillSkinList copies them to the
    // list the user sees.
    user::ShowWindow(listView_, user::SW_HIDE);
    user::SendMessageW(listView_, user::LVM_SETIMAGELIST, user::LVSIL_SMALL, reinterpret_cast<LPARAM>(small));
    user::SendMessageW(listView_, user::LVM_SETIMAGELIST, user::LVSIL_NORMAL,
                       reinterpret_cast<LPARAM>(large));
    user::SendMessageW(listView_, user::LVM_DELETEALLITEMS, 0, 0);
    return listView_;
}

void CFolderListView::DestroyListView() {
    // The parent may have destroyed the list view already, so the handle is checked before use and
    // dropped in either case.
    if (listView_ && user::IsWindow(listView_)) {
        user::SendMessageW(listView_, user::LVM_DELETEALLITEMS, 0, 0);
        user::DestroyWindow(listView_);
    }
    listView_ = nullptr;
}

int CFolderListView::RowCount() const {
    return listView_ && user::IsWindow(listView_)
               ? static_cast<int>(user::SendMessageW(listView_, user::LVM_GETITEMCOUNT, 0, 0))
               : 0;
}

// The record still belongs to records_ and is good only until the next DeleteAllItems. A row out
// of range, or a list view that is gone, gives null.
TreeItemData* CFolderListView::Row(int row) const {
    if (!listView_ || row < 0 || row >= RowCount()) return nullptr;
    user::LVITEMW item{};
    item.mask = user::LVIF_PARAM;
    item.iItem = row;
    if (!user::SendMessageW(listView_, user::LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<TreeItemData*>(item.lParam);
}

void CFolderListView::DeleteAllItems() {
    // The records are kept beside the rows too: the list view may have gone with its parent already.
    for (TreeItemData* record : records_) FreeTreeItemData(*this, record);
    records_.clear();
    if (listView_ && user::IsWindow(listView_)) user::SendMessageW(listView_, user::LVM_DELETEALLITEMS, 0, 0);
    // Populate takes one more reference for each record, so this gives back only the view's own.
    if (folder_) folder_->Release();
    folder_ = nullptr;
    FreeList(folderList_);
    folderList_ = nullptr;
}

// The rows are freed before the record is read, so the record must not be one of this list's own.
void CFolderListView::ShowFolder(const TreeItemData* record) {
    DeleteAllItems();
    if (!record) return;
    void* out = nullptr;
    // A record without a parent stands for the desktop, which has no folder to bind from. If
    // binding fails, folder_ stays null and the function stops below with both lists empty.
    if (record->parent &&
        record->parent->BindToObject(record->relative, nullptr, shell::IID_IShellFolder, &out) >= 0)
        folder_ = static_cast<IShellFolder*>(out);
    else if (!record->parent && shell::SHGetDesktopFolder(&folder_) < 0)
        folder_ = nullptr;
    folderList_ = DuplicateList(record->absolute);
    // Cleared before the early return, so that a folder that can't be opened shows as empty and
    // not with the previous folder's rows.
    if (skinList_) pixcore::Pix0Inter(skinList_, glimfold::kPixGroupSkinList, glimfold::kSkinListClear, 0, 0);
    if (listView_) user::SendMessageW(listView_, user::LVM_DELETEALLITEMS, 0, 0);
    if (!folder_ || !listView_) return;
    HCURSOR previousCursor = user::SetCursor(user::LoadCursorW(nullptr, user::IDC_WAIT));
    Populate();
    // Sorting must come before FillSkinList, which copies the rows in their current order and
    // passes the row numbers along.
    user::SendMessageW(listView_, user::LVM_SORTITEMS, reinterpret_cast<WPARAM>(this),
                       reinterpret_cast<LPARAM>(&CompareItems));
    FillSkinList();
    user::SetCursor(previousCursor);
}

void CFolderListView::Populate() {
    DWORD flags = shell::SHCONTF_FOLDERS | shell::SHCONTF_INCLUDEHIDDEN;
    // Without file mode only folders are enumerated, hidden ones included.
    if (fileMode_) flags |= shell::SHCONTF_NONFOLDERS;
    shell::IEnumIDList* items = nullptr;
    if (folder_->EnumObjects(nullptr, flags, &items) < 0 || !items) return;
    ItemIdList* id = nullptr;
    ULONG fetched = 0;
    int row = 0;
    // Next returns 0 only when it delivered the one item asked for; the end of the list and an
    // error both stop the loop.
    while (items->Next(1, &id, &fetched) == 0 && fetched == 1 && id) {
        folder_->AddRef();
        // The record takes over the folder reference, the joined list and id itself, so from here
        // on a dropped item is released through FreeTreeItemData alone.
        auto* record = new TreeItemData{folder_, ConcatLists(folderList_, id), id};
        const std::u16string name =
            nameOf(*this, folder_, id, shell::SHGDN_INFOLDER | shell::SHGDN_FORPARSING);
        bool listed = true;
        // File-system folders are listed whatever their name. Anything else with a name needs an
        // extension equal to fileKey_; a name of 520 units or more leaves the extension empty, so
        // it passes only with an empty key.
        if (!IsFileSystemFolder(folder_, id) && !name.empty()) {
            char16_t extension[520] = {};
            if (name.size() < 520) GetFileExtension(name.c_str(), extension);
            listed = equalIgnoringAsciiCase(extension, fileKey_);
        }
        if (listed) {
            user::LVITEMW item{};
            item.mask = user::LVIF_TEXT | user::LVIF_IMAGE | user::LVIF_PARAM;
            item.iItem = row;
            // Text and image are left to callbacks: the list view asks its parent for them when it
            // needs them.
            item.pszText = user::LPSTR_TEXTCALLBACKW;
            item.iImage = user::I_IMAGECALLBACK;
            item.lParam = reinterpret_cast<LPARAM>(record);
            // The row number moves on and the record is kept only after a successful insert, so a
            // failed one leaves neither a gap nor a record without an owner.
            if (user::SendMessageW(listView_, user::LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)) >=
                0) {
                ++row;
                records_.push_back(record);
            } else
                FreeTreeItemData(*this, record);
        } else {
            FreeTreeItemData(*this, record);
        }
        id = nullptr;
        fetched = 0;
    }
    items->Release();
}

int CFolderListView::CompareItems(LPARAM a, LPARAM b, LPARAM) {
    auto* x = reinterpret_cast<TreeItemData*>(a);
    auto* y = reinterpret_cast<TreeItemData*>(b);
    // Both records come from the same folder, so the parent of the first can compare the two
    // relative lists.
    if (!x || !y || !x->parent) return 1;
    const int order = order16(x->parent->CompareIDs(0, x->relative, y->relative));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::u16string CFolderListView::RowName(int row) {
    TreeItemData* record = Row(row);
    return record ? nameOf(*this, record->parent, record->relative, shell::SHGDN_NORMAL) : std::u16string();
}

void CFolderListView::FillSkinList() {
    const int n = RowCount();
    for (int i = 0; i < n; ++i) {
        TreeItemData* record = Row(i);
        if (!record) break;
        const std::u16string name = nameOf(*this, record->parent, record->relative, shell::SHGDN_NORMAL);
        // The pair is the row number and a kind, 0 for a file-system folder and 1 for anything
        // else. Rows are added in order, so a skin list row has the same number as its list view
        // row, which GetItemPath and OpenItem take.
        int32_t pair[2] = {i, IsFileSystemFolder(record->parent, record->relative) ? 0 : 1};
        if (skinList_)
            pixcore::Pix0Inter(skinList_, glimfold::kPixGroupSkinList, glimfold::kSkinListAdd,
                               reinterpret_cast<pixcore::PixValue>(pair),
                               reinterpret_cast<pixcore::PixValue>(name.c_str()));
    }
}

bool CFolderListView::GetItemPath(int row, char16_t* path) const {
    TreeItemData* record = Row(row);
    if (!record || !path) return false;
    // The shell call is given no buffer size, so the caller must provide at least MAX_PATH (260)
    // units. Items without a file-system path give false.
    return shell::SHGetPathFromIDListW(record->absolute, reinterpret_cast<LPWSTR>(path)) != 0;
}

// The list does not change folder by itself: it asks the tree to select the item. Files, and rows
// that don't exist, are ignored.
void CFolderListView::OpenItem(int row) {
    TreeItemData* record = Row(row);
    if (record && tree_ && IsFileSystemFolder(record->parent, record->relative))
        tree_->SelectItemIdList(record->absolute);
}

bool CFolderListView::IsFolderItem(int row) const {
    TreeItemData* record = Row(row);
    return record && IsFileSystemFolder(record->parent, record->relative);
}

// ---- the folder drop-down ----

CFolderTreeView::~CFolderTreeView() {
    FreeChain();
    for (FolderNode& node : base_) FreeTreeItemData(*this, node.record);
    base_.clear();
    FreeList(myComputer_);
    Detach();
}

// Only the box is subclassed here; its edit and inner combo box follow at the first ShowFolder.
bool CFolderTreeView::Attach(HWND box) {
    if (!box || box_ || boxes().count(box)) return false;
    box_ = box;
    boxes()[box] = this;
    previous_ = reinterpret_cast<user::WNDPROC>(
        user::SetWindowLongPtrW(box, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BoxProc)));
    return true;
}

// Box and edit are undone separately, since the edit may never have been found. WM_DESTROY and the
// destructor both come here, and the second call finds nothing left to do.
void CFolderTreeView::Detach() {
    if (edit_) {
        if (user::IsWindow(edit_))
            user::SetWindowLongPtrW(edit_, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editPrevious_));
        edits().erase(edit_);
        edit_ = nullptr;
    }
    if (box_) {
        if (user::IsWindow(box_))
            user::SetWindowLongPtrW(box_, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        boxes().erase(box_);
        box_ = nullptr;
    }
}

// The chain holds the records of the folders between a base entry and the shown folder. It is
// rebuilt at each fill, while the base records last as long as the object.
void CFolderTreeView::FreeChain() {
    for (TreeItemData* record : chain_) FreeTreeItemData(*this, record);
    chain_.clear();
}

// The edit, the image list and the base list are set up once, on first need, and a step that
// failed is tried again at the next call. Only the fill runs each time.
void CFolderTreeView::ShowFolder(const ItemIdList* absolute) {
    if (!box_) return;
    if (!edit_) {
        edit_ = reinterpret_cast<HWND>(user::SendMessageW(box_, user::CBEM_GETEDITCONTROL, 0, 0));
        if (edit_) {
            edits()[edit_] = this;
            editPrevious_ = reinterpret_cast<user::WNDPROC>(
                user::SetWindowLongPtrW(edit_, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EditProc)));
        }
        frame_.LoadSkin();
        // A ComboBoxEx32 is a container; the button belongs to the combo box inside it, so the
        // frame goes on that one. When the block runs again for want of an edit, a frame already
        // attached refuses the second Attach.
        frame_.Attach(reinterpret_cast<HWND>(user::SendMessageW(box_, user::CBEM_GETCOMBOCONTROL, 0, 0)));
    }
    if (!images_) {
        shell::SHFILEINFOW info{};
        // This is the system image list, shared within the process, so it is used but must not be
        // destroyed.
        images_ = reinterpret_cast<user::HIMAGELIST>(shell::SHGetFileInfoW(
            u"C:\\", 0, &info, sizeof info, shell::SHGFI_SYSICONINDEX | shell::SHGFI_SMALLICON));
        if (images_) user::ImageList_SetBkColor(images_, user::CLR_NONE);
        user::SendMessageW(box_, user::CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
    }
    if (base_.empty()) BuildBaseList();
    FillDropDown(absolute);
}

void CFolderTreeView::BuildBaseList() {
    ItemIdList* desktopList = nullptr;
    if (shell::SHGetSpecialFolderLocation(nullptr, shell::CSIDL_DESKTOP, &desktopList) < 0 || !desktopList)
        return;
    FreeList(myComputer_);
    myComputer_ = nullptr;
    // The call may fail and leave myComputer_ null, so each use tests it first.
    shell::SHGetSpecialFolderLocation(nullptr, shell::CSIDL_DRIVES, &myComputer_);
    FolderNode desktopNode;
    // The desktop has no parent folder and must be the first base entry: FillDropDown selects
    // entry 0 for an empty target list.
    desktopNode.record = new TreeItemData{nullptr, DuplicateList(desktopList), CopyId(desktopList, 0)};
    GetFileInfoName(desktopList, desktopNode.name);
    GetIconIndices(desktopList, desktopNode.image, desktopNode.selectedImage);
    base_.push_back(std::move(desktopNode));
    if (Desktop()) AddChildFolders(Desktop(), desktopList, 1);
    FreeList(desktopList);
}

// One level is collected and sorted before any of it is appended. The sub-folders of the
// myComputer_ entry are added straight after that entry, which gives the drop-down its tree order;
// no other entry is expanded.
void CFolderTreeView::AddChildFolders(IShellFolder* folder, const ItemIdList* folderList, int indent) {
    std::vector<FolderNode> found;
    shell::IEnumIDList* items = nullptr;
    if (folder->EnumObjects(nullptr, shell::SHCONTF_FOLDERS | shell::SHCONTF_INCLUDEHIDDEN, &items) < 0 ||
        !items)
        return;
    ItemIdList* id = nullptr;
    ItemIdList* last = nullptr;
    ULONG fetched = 0;
    while (items->Next(1, &id, &fetched) == 0 && fetched == 1 && id) {
        // An enumerator that hands out the same item twice running would never end, so a repeat
        // stops the loop.
        if (last && sameList(last, id)) {
            FreeList(id);
            break;
        }
        FreeList(last);
        // A copy, because id goes to a node or is freed before the next comparison.
        last = DuplicateList(id);
        // On input these are the bits asked for, on output the ones the item has. The three flags
        // tested below all lie in the top four bits, so they must stay in this mask.
        ULONG attributes = 0xF0000000u;
        const ItemIdList* one = id;
        // Anything but plain success ends the enumeration; the items found so far are kept.
        if (folder->GetAttributesOf(1, &one, &attributes) != 0) {
            FreeList(id);
            break;
        }
        const bool passes = (attributes & shell::SFGAO_FOLDER) &&
                            (attributes & (shell::SFGAO_FILESYSTEM | shell::SFGAO_FILESYSANCESTOR));
        if (passes && IsFileSystemFolder(folder, id)) {
            FolderNode node;
            node.name = nameOf(*this, folder, id, shell::SHGDN_INFOLDER);
            folder->AddRef();
            node.record = new TreeItemData{folder, ConcatLists(folderList, id), id};
            // Borrowed from the record, which owns id; it must not be freed through the node.
            node.relative = id;
            node.indent = indent;
            GetIconIndices(node.record->absolute, node.image, node.selectedImage);
            found.push_back(std::move(node));
        } else {
            FreeList(id);
        }
        id = nullptr;
        fetched = 0;
    }
    FreeList(last);
    items->Release();
    // A failed comparison counts as equal, and the stable sort then leaves those items in the
    // order the shell gave them.
    std::stable_sort(found.begin(), found.end(), [folder](const FolderNode& a, const FolderNode& b) {
        return order16(folder->CompareIDs(0, a.relative, b.relative)) < 0;
    });
    for (FolderNode& node : found) {
        const bool isMyComputer = myComputer_ && SameItem(folder, node.record->relative, myComputer_);
        IShellFolder* computer = nullptr;
        if (isMyComputer) {
            void* out = nullptr;
            if (folder->BindToObject(node.record->relative, nullptr, shell::IID_IShellFolder, &out) >= 0)
                computer = static_cast<IShellFolder*>(out);
        }
        // Taken before the node is moved into base_, as the node is not to be read after that.
        ItemIdList* computerList = isMyComputer ? DuplicateList(node.record->absolute) : nullptr;
        base_.push_back(std::move(node));
        if (computer) {
            AddChildFolders(computer, computerList, indent + 1);
            computer->Release();
        }
        FreeList(computerList);
    }
}

// Appends at the end and returns the new index, or -1 on failure. The item carries the record's
// pointer, which NotifyTree reads back, so the record has to live as long as the item.
int CFolderTreeView::InsertNode(const FolderNode& node) {
    user::COMBOBOXEXITEMW item{};
    item.mask = user::CBEIF_TEXT | user::CBEIF_IMAGE | user::CBEIF_SELECTEDIMAGE | user::CBEIF_INDENT |
                user::CBEIF_LPARAM;
    item.iItem = -1;
    // A local copy, because the item structure wants a writable buffer.
    std::u16string name = node.name;
    item.pszText = reinterpret_cast<LPWSTR>(name.data());
    item.cchTextMax = static_cast<int>(name.size());
    item.iImage = node.image;
    item.iSelectedImage = node.selectedImage;
    item.iIndent = node.indent;
    item.lParam = reinterpret_cast<LPARAM>(node.record);
    return static_cast<int>(
        user::SendMessageW(box_, user::CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void CFolderTreeView::FillDropDown(const ItemIdList* target) {
    user::SendMessageW(box_, user::CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
    // The items go before the chain's records are freed, so no item is left pointing at a freed
    // record.
    user::SendMessageW(box_, user::CB_RESETCONTENT, 0, 0);
    FreeChain();
    // The number of steps below the desktop: 0 is the desktop itself, 1 an item on it.
    const int n = CountIds(target);
    std::u16string text;
    int selection = -1;
    for (size_t k = 0; k < base_.size(); ++k) {
        const FolderNode& node = base_[k];
        const int i = InsertNode(node);
        const int d = node.indent ? node.indent : 1;
        ItemIdList* idD = CopyId(target, d);
        if (n == 0 && k == 0) {
            selection = i;
            text = node.name;
        } else if (n == 1 && node.relative && SameItem(nullptr, node.relative, target)) {
            selection = i;
            // An entry directly on the desktop is selected as it stands, with nothing inserted
            // under it.
            text = node.name;
        } else if (node.relative && idD && sameList(node.relative, idD) &&
                   !(myComputer_ && sameList(node.record->absolute, myComputer_)) && n >= d &&
                   node.record->absolute && CountIds(node.record->absolute) == d) {
            int lastIndex = i;
            for (int j = d + 1; j <= n; ++j) {
                ItemIdList* prefix = FirstIds(target, j);
                if (!prefix) continue;
                FolderNode entry;
                GetFileInfoName(prefix, entry.name);
                text = entry.name;
                GetIconIndices(prefix, entry.image, entry.selectedImage);
                entry.indent = j;
                // The new record needs a folder reference of its own, and it takes over prefix, so
                // neither is released here.
                if (node.record->parent) node.record->parent->AddRef();
                entry.record = new TreeItemData{node.record->parent, prefix, CopyId(prefix, 0)};
                chain_.push_back(entry.record);
                lastIndex = InsertNode(entry);
            }
            // The first match wins. If the target is the base entry itself, the loop above has not
            // run, lastIndex is still i, and the empty text is replaced by the entry's own name.
            if (selection == -1) {
                selection = lastIndex;
                // A name starting with "::" is the shell's class-id form and not fit to show, so
                // the name is asked for once more with the whole target.
                if (text.rfind(u"::", 0) == 0) GetFileInfoName(target, text);
                if (text.empty()) text = node.name;
            }
        }
        FreeList(idD);
    }
    // CB_SETCURSEL sends no selection notice, so filling the box doesn't lead back into
    // NotifyTree. Without a match nothing is selected and the edit is emptied.
    if (selection >= 0) user::SendMessageW(box_, user::CB_SETCURSEL, selection, 0);
    if (edit_) user::SetWindowTextW(edit_, reinterpret_cast<LPCWSTR>(text.c_str()));
}

void CFolderTreeView::NotifyTree(bool typed) {
    char16_t text[kTextMax + 1] = {};
    if (edit_) user::GetWindowTextW(edit_, reinterpret_cast<LPWSTR>(text), kTextMax);
    editText_ = text;
    if (!treeWindow_) return;
    if (typed) {
        // Sent and not posted, so editText_ is still unchanged when the receiver reads the
        // pointer.
        user::SendMessageW(treeWindow_, kSelectPathMessage, 0, reinterpret_cast<LPARAM>(editText_.c_str()));
        return;
    }
    ItemIdList* copy = nullptr;
    const auto at = static_cast<int>(user::SendMessageW(box_, user::CB_GETCURSEL, 0, 0));
    if (at != -1) {
        auto* record = reinterpret_cast<TreeItemData*>(user::SendMessageW(box_, user::CB_GETITEMDATA, at, 0));
        // The tree gets a copy: if its handler calls ShowFolder on this box, the chain's records
        // are freed while the list is still in use. CB_GETITEMDATA reports an error as -1, hence
        // the second test.
        if (record && record != reinterpret_cast<TreeItemData*>(-1)) copy = DuplicateList(record->absolute);
    }
    user::SendMessageW(treeWindow_, kSelectListMessage, reinterpret_cast<WPARAM>(copy),
                       reinterpret_cast<LPARAM>(editText_.c_str()));
    FreeList(copy);
}

// Puts the text of the tree's selected node back, which drops typed text that was never confirmed.
// It runs when the list opens, on Escape and when the edit loses the focus.
void CFolderTreeView::RestoreEditText() {
    if (!treeWindow_ || !user::IsWindow(treeWindow_) || !edit_) return;
    auto node = reinterpret_cast<user::HTREEITEM>(
        user::SendMessageW(treeWindow_, user::TVM_GETNEXTITEM, user::TVGN_CARET, 0));
    if (!node) return;
    char16_t shown[kTextMax + 1] = {}, nodeText[kTextMax + 1] = {};
    user::GetWindowTextW(edit_, reinterpret_cast<LPWSTR>(shown), kTextMax);
    user::TVITEMW item{};
    item.mask = user::TVIF_TEXT | user::TVIF_HANDLE;
    item.hItem = node;
    item.pszText = reinterpret_cast<LPWSTR>(nodeText);
    item.cchTextMax = kTextMax;
    user::SendMessageW(treeWindow_, user::TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // Writes only on a real difference, so text that differs in ASCII case alone stays as typed.
    if (!equalIgnoringAsciiCase(shown, nodeText))
        user::SetWindowTextW(edit_, reinterpret_cast<LPCWSTR>(nodeText));
}

LRESULT CFolderTreeView::BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = boxes().find(hwnd);
    if (it == boxes().end()) return user::DefWindowProcW(hwnd, message, wParam, lParam);
    return it->second->OnBoxMessage(message, wParam, lParam);
}

LRESULT CFolderTreeView::OnBoxMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Copies, because Detach clears box_ during WM_DESTROY and the message still has to be
    // forwarded.
    HWND box = box_;
    user::WNDPROC previous = previous_;
    switch (message) {
        case kSelectPathMessage:
            NotifyTree(true);
            return 1;
        case user::WM_DESTROY:
            // The box lets go of the shared image list while it is still whole; after Detach,
            // later messages go straight to the old procedure.
            user::SendMessageW(box, user::CBEM_SETIMAGELIST, 0, 0);
            Detach();
            return user::CallWindowProcW(previous, box, message, wParam, lParam);
        case user::WM_SETFOCUS:
            user::SendMessageW(box, user::CB_SETEDITSEL, 0, static_cast<LPARAM>(0xFFFFFFFF));
            return 0;
        case user::WM_KILLFOCUS:
            user::SendMessageW(box, user::CB_SETEDITSEL, 0, static_cast<LPARAM>(0x0000FFFF));
            return 0;
        case user::WM_COMMAND:
            if (HIWORD(wParam) == user::CBN_DROPDOWN) {
                // Notes the selection as the list opens. If 2 was selected and 2 is picked again,
                // nothing is sent at CBN_SELENDOK; picking 3 notifies the tree.
                remembered_ = static_cast<int>(user::SendMessageW(box, user::CB_GETCURSEL, 0, 0));
                RestoreEditText();
            } else if (HIWORD(wParam) == user::CBN_SELENDOK) {
                if (static_cast<int>(user::SendMessageW(box, user::CB_GETCURSEL, 0, 0)) != remembered_)
                    NotifyTree(false);
            }
            break;
        default:
            break;
    }
    return user::CallWindowProcW(previous, box, message, wParam, lParam);
}

LRESULT CFolderTreeView::EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = edits().find(hwnd);
    if (it == edits().end()) return user::DefWindowProcW(hwnd, message, wParam, lParam);
    return it->second->OnEditMessage(message, wParam, lParam);
}

LRESULT CFolderTreeView::OnEditMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND edit = edit_;
    if (message == user::WM_CHAR) {
        // The check takes a string, so the character is passed as a text of one unit.
        const char16_t one[2] = {static_cast<char16_t>(wParam), 0};
        if (HasInvalidNameChar(one)) return 0;  // not inserted
        // Posted and not sent, so the edit finishes this keystroke before the tree is notified and
        // perhaps replaces its text.
        if (wParam == 13) user::PostMessageW(box_, kSelectPathMessage, 0, 0);
        if (wParam == 27) RestoreEditText();
    } else if (message == user::WM_KILLFOCUS) {
        RestoreEditText();
    } else if (message == user::WM_COMMAND) {
        // Edit commands are carried out as messages to the edit itself; an unlisted one goes on to
        // the old procedure.
        switch (LOWORD(wParam)) {
            case 0xE120:
                return user::SendMessageW(edit, user::WM_CLEAR, 0, 0);
            case 0xE121:
                // WM_CLEAR deletes only the selection, so everything is selected first to empty
                // the edit.
                user::SendMessageW(edit, user::EM_SETSEL, 0, -1);
                return user::SendMessageW(edit, user::WM_CLEAR, 0, 0);
            case 0xE122:
                return user::SendMessageW(edit, user::WM_COPY, 0, 0);
            case 0xE123:
                return user::SendMessageW(edit, user::WM_CUT, 0, 0);
            case 0xE125:
                return user::SendMessageW(edit, user::WM_PASTE, 0, 0);
            case 0xE12A:
                user::SendMessageW(edit, user::EM_SETSEL, 0, -1);
                return user::SendMessageW(edit, user::EM_SCROLLCARET, 0, 0);
            case 0xE12B:
                return user::SendMessageW(edit, user::EM_UNDO, 0, 0);
            default:
                break;
        }
    }
    return user::CallWindowProcW(editPrevious_, edit, message, wParam, lParam);
}

}  // namespace hubvane
