// The shell folder tree: lazy nodes over the namespace, selection by path or list, and its pop-up host.
#include "app/albums/media_folder_view.h"

#include <algorithm>
#include <map>

#include "app/albums/folder_views.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/paths.h"
#include "platform/shell/file_info.h"
#include "platform/user/messages.h"
#include "platform/user/user.h"
#include "platform/win32/files.h"

namespace hubvane {

namespace user = platform::user;
namespace shell = platform::shell;
namespace win32 = platform::win32;

namespace {

// Presents the shell namespace as a tree whose nodes are read when they expand, inside a pop-up
// host window. The host's procedure forwards the tree's notifications to OnNotify, which supplies
// names and icons, reads or drops children, frees node records and passes a selection to the
// linked views. Selecting a folder walks its item-id list level by level, expanding each node
// found before the next level is sought. Two process-wide maps lead from window handles back to
// objects. The tree has to be emptied while the host still forwards, because the deletion notices
// are what free the records.
std::map<HWND, CMediaFolderView*>& trees() {
    static std::map<HWND, CMediaFolderView*> m;
    return m;
}
// An entry is made after CreateWindowExW has returned, so messages sent during the host's creation
// find none and get default handling.
std::map<HWND, CFolderPopupHost*>& hosts() {
    static std::map<HWND, CFolderPopupHost*> m;
    return m;
}

constexpr const char16_t* kHostClass = u"HubvaneFolderPopupHost";

// The folder's own order of two records' relative lists; a failed comparison counts as equal.
int compareRecords(LPARAM a, LPARAM b, LPARAM) {
    // Siblings carry the same parent folder, so the first record's folder can compare both
    // relative lists.
    auto* x = reinterpret_cast<TreeItemData*>(a);
    auto* y = reinterpret_cast<TreeItemData*>(b);
    if (!x || !y || !x->parent) return 0;
    const HRESULT r = x->parent->CompareIDs(0, x->relative, y->relative);
    if (r < 0) return 0;
    // A successful CompareIDs holds the order as a signed number in its low 16 bits: 0x0000FFFF
    // has to become -1, and without the cast to int16_t it would be 65535 and turn the order
    // round.
    return static_cast<int16_t>(static_cast<uint16_t>(r & 0xFFFF));
}

}  // namespace

// Both lists are freed one after the other, so a record must not hold the same pointer twice. The
// desktop's record has no parent and skips the Release.
void FreeTreeItemData(const CShellItemBase& shell, TreeItemData* data) {
    if (!data) return;
    if (data->parent) data->parent->Release();
    shell.FreeList(data->absolute);
    shell.FreeList(data->relative);
    delete data;
}

CMediaFolderView::CMediaFolderView() {
    std::u16string stored = ReadSettingText(settings::kMediaFolder);
    if (stored.size() > 520) stored.clear();  // longer than the field: not a folder to start from
    if (!stored.empty() && !HasParentStep(stored) && FolderExistsWithFiles(stored)) {
        char16_t drive[8] = {}, folder[520] = {};
        SplitPath(stored.c_str(), drive, folder, nullptr, nullptr);
        // A stored "D:" splits into a drive with no folder and has two characters, so it becomes
        // "D:\". Without the backslash Windows reads "D:" as the current directory of that drive.
        if (!folder[0] && drive[0] && stored.size() <= 2) stored = std::u16string(drive) + u"\\";
        startFolder_ = stored;
    } else {
        char16_t documents[520] = {};
        GetSpecialFolder(documents, 1);
        startFolder_ = documents;
    }
}

// The host may have destroyed the tree already, so the handle is tested first. The map entry goes
// in either case, since Windows can reuse handle values and a stale entry would lead to a dead
// object.
CMediaFolderView::~CMediaFolderView() {
    if (window_) {
        if (user::IsWindow(window_)) {
            // Deleting the root makes the control send TVN_DELETEITEM for its nodes to the host,
            // which must still be forwarding to OnNotify for the records to be freed.
            user::SendMessageW(window_, user::TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(user::TVI_ROOT));
            user::SetWindowLongPtrW(window_, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        }
        trees().erase(window_);
    }
}

// The control is empty after this; Reload fills it. On failure window_ stays null, which Reload
// and SelectItemIdList test for.
HWND CMediaFolderView::Create(HWND host, const RECT& rect, user::HIMAGELIST images, int id) {
    window_ = user::CreateWindowExW(
        0, u"SysTreeView32", u"",
        user::WS_CHILD | user::WS_VISIBLE | user::WS_BORDER | user::WS_TABSTOP | user::TVS_HASBUTTONS,
        rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, host,
        reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), AppContext::GetInstance(), nullptr);
    if (!window_) return nullptr;
    // The entry has to exist before the procedure is swapped: without it TreeProc would hand
    // messages to DefWindowProcW instead of the control's own procedure.
    trees()[window_] = this;
    previous_ = reinterpret_cast<user::WNDPROC>(
        user::SetWindowLongPtrW(window_, user::GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TreeProc)));
    // OnNotify answers with system icon indexes, so `images` has to be the shell's system image
    // list for the icons to match.
    user::SendMessageW(window_, user::TVM_SETIMAGELIST, user::TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
    // OnNotify compares against the wide notification codes, so the control must send those.
    user::SendMessageW(window_, user::CCM_SETUNICODEFORMAT, 1, 0);
    return window_;
}

LRESULT CMediaFolderView::TreeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = trees().find(hwnd);
    if (it == trees().end()) return user::DefWindowProcW(hwnd, message, wParam, lParam);
    CMediaFolderView* self = it->second;
    // The pointer in either message is read while the message is handled, so the sender must keep
    // the memory alive until then. The reply is 1 whether or not the folder was found.
    if (message == kSelectPathMessage) {
        self->SelectPath(reinterpret_cast<const char16_t*>(lParam));
        return 1;
    }
    if (message == kSelectListMessage) {
        self->SelectItemIdList(reinterpret_cast<const ItemIdList*>(wParam));
        return 1;
    }
    return user::CallWindowProcW(self->previous_, hwnd, message, wParam, lParam);
}

void CMediaFolderView::Reload() {
    if (!window_) return;
    user::SendMessageW(window_, user::TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(user::TVI_ROOT));
    FillRoot();
    user::SendMessageW(window_, user::TVM_SETSCROLLTIME, 100, 0);
}

void CMediaFolderView::FillRoot() {
    ItemIdList* desktop = nullptr;
    if (shell::SHGetSpecialFolderLocation(nullptr, shell::CSIDL_DESKTOP, &desktop) < 0 || !desktop) return;
    // The record owns both lists: the shell's list becomes the relative one and a duplicate the
    // absolute one, so that freeing the record frees two separate blocks.
    auto* data = new TreeItemData{nullptr, DuplicateList(desktop), desktop};
    user::TVINSERTSTRUCTW insert{};
    insert.hParent = user::TVI_ROOT;
    insert.hInsertAfter = user::TVI_LAST;
    insert.item.mask = user::TVIF_TEXT | user::TVIF_IMAGE | user::TVIF_SELECTEDIMAGE | user::TVIF_CHILDREN |
                       user::TVIF_PARAM;
    // The callback values make the control ask through TVN_GETDISPINFOW when it needs a name or
    // icon, so nothing is looked up at insertion.
    insert.item.pszText = user::LPSTR_TEXTCALLBACKW;
    insert.item.iImage = insert.item.iSelectedImage = user::I_IMAGECALLBACK;
    // Claiming a child lets the node expand before any child has been inserted.
    insert.item.cChildren = 1;
    insert.item.lParam = reinterpret_cast<LPARAM>(data);
    auto root = reinterpret_cast<user::HTREEITEM>(
        user::SendMessageW(window_, user::TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    if (!root) {
        // A node that was not inserted brings no TVN_DELETEITEMW, so its record is freed here.
        FreeTreeItemData(*this, data);
        return;
    }
    // This raises TVN_ITEMEXPANDINGW, whose handler calls Populate, so the first level is read the
    // same way as the deeper ones.
    user::SendMessageW(window_, user::TVM_EXPAND, user::TVE_EXPAND, reinterpret_cast<LPARAM>(root));
}

TreeItemData* CMediaFolderView::DataOf(user::HTREEITEM node) const {
    if (!node) return nullptr;
    user::TVITEMW item{};
    item.mask = user::TVIF_PARAM | user::TVIF_HANDLE;
    item.hItem = node;
    if (!user::SendMessageW(window_, user::TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
    return reinterpret_cast<TreeItemData*>(item.lParam);
}

// Reads one node's subfolders into the tree. When the folder cannot be bound or enumerated the
// node gets no children, but cursor and redrawing are still restored.
void CMediaFolderView::Populate(user::HTREEITEM node, TreeItemData* data) {
    if (!data) return;
    HCURSOR previousCursor = user::SetCursor(user::LoadCursorW(nullptr, user::IDC_WAIT));
    user::SendMessageW(window_, user::WM_SETREDRAW, 0, 0);
    IShellFolder* folder = nullptr;
    if (data->parent) {
        void* out = nullptr;
        if (data->parent->BindToObject(data->relative, nullptr, shell::IID_IShellFolder, &out) >= 0)
            folder = static_cast<IShellFolder*>(out);
    } else if (Desktop()) {
        // The desktop's record has no parent to bind through, so the desktop folder itself is
        // enumerated. The added reference balances the Release shared with the bound case.
        folder = Desktop();
        folder->AddRef();
    }
    shell::IEnumIDList* items = nullptr;
    if (folder &&
        folder->EnumObjects(nullptr, shell::SHCONTF_FOLDERS | shell::SHCONTF_INCLUDEHIDDEN, &items) >= 0 &&
        items) {
        ItemIdList* id = nullptr;
        ULONG fetched = 0;
        while (items->Next(1, &id, &fetched) == 0 && fetched == 1 && id) {
            // The call takes the flags asked for and leaves those the item has. After a failure
            // none count, and the node gets no expand button.
            ULONG attributes = shell::SFGAO_HASSUBFOLDER | shell::SFGAO_SHARE;
            const ItemIdList* one = id;
            if (folder->GetAttributesOf(1, &one, &attributes) < 0) attributes = 0;
            // Each child record holds its own reference to the folder, given back by
            // FreeTreeItemData, or by the failed insertion's clean-up below.
            folder->AddRef();
            // The record takes over `id` as its relative list, which is why the loop clears the
            // pointer without freeing it.
            auto* child = new TreeItemData{folder, ConcatLists(data->absolute, id), id};
            user::TVINSERTSTRUCTW insert{};
            insert.hParent = node;
            insert.hInsertAfter = user::TVI_LAST;
            insert.item.mask = user::TVIF_TEXT | user::TVIF_IMAGE | user::TVIF_SELECTEDIMAGE |
                               user::TVIF_CHILDREN | user::TVIF_PARAM;
            insert.item.pszText = user::LPSTR_TEXTCALLBACKW;
            insert.item.iImage = insert.item.iSelectedImage = user::I_IMAGECALLBACK;
            insert.item.cChildren = (attributes & shell::SFGAO_HASSUBFOLDER) ? 1 : 0;
            insert.item.lParam = reinterpret_cast<LPARAM>(child);
            if (!user::SendMessageW(window_, user::TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)))
                FreeTreeItemData(*this, child);
            id = nullptr;
            fetched = 0;
        }
        items->Release();
        user::TVSORTCB sort{node, &compareRecords, 0};
        user::SendMessageW(window_, user::TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort));
    }
    if (folder) folder->Release();
    user::SendMessageW(window_, user::WM_SETREDRAW, 1, 0);
    user::SetCursor(previousCursor);
}

bool CMediaFolderView::OnNotify(user::NMHDR* header, LRESULT& result) {
    // The result stays 0 for each code; for TVN_ITEMEXPANDINGW that lets the expansion or collapse
    // go ahead.
    result = 0;
    if (!header) return false;
    if (header->code == user::TVN_GETDISPINFOW) {
        auto* info = reinterpret_cast<user::NMTVDISPINFOW*>(header);
        auto* data = reinterpret_cast<TreeItemData*>(info->item.lParam);
        if (!data) return true;
        if ((info->item.mask & user::TVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
            std::u16string name;
            GetFileInfoName(data->absolute, name);
            // One place is kept for the terminating zero: with room for 260 characters at most 259
            // are copied.
            const size_t n = std::min(name.size(), static_cast<size_t>(info->item.cchTextMax - 1));
            std::copy_n(name.begin(), n, info->item.pszText);
            info->item.pszText[n] = 0;
        }
        shell::SHFILEINFOW file{};
        // With SHGFI_PIDL the first argument is read as an item-id list, hence the cast to a
        // string pointer.
        const auto pidl = reinterpret_cast<LPCWSTR>(data->absolute);
        if (info->item.mask & user::TVIF_IMAGE) {
            info->item.iImage = shell::SHGetFileInfoW(pidl, 0, &file, sizeof file,
                                                      shell::SHGFI_PIDL | shell::SHGFI_SYSICONINDEX |
                                                          shell::SHGFI_SMALLICON | shell::SHGFI_LINKOVERLAY)
                                    ? file.iIcon
                                    : 0;
        }
        if (info->item.mask & user::TVIF_SELECTEDIMAGE) {
            info->item.iSelectedImage =
                shell::SHGetFileInfoW(pidl, 0, &file, sizeof file,
                                      shell::SHGFI_PIDL | shell::SHGFI_SYSICONINDEX | shell::SHGFI_SMALLICON |
                                          shell::SHGFI_OPENICON)
                    ? file.iIcon
                    : 0;
        }
        return true;
    }
    if (header->code == user::TVN_ITEMEXPANDINGW) {
        auto* tree = reinterpret_cast<user::NMTREEVIEWW*>(header);
        // The low two bits of the action tell collapse from expand; the mask drops further flags
        // that may be set beside them.
        if ((tree->action & 3) == user::TVE_COLLAPSE) {
            // The children go and are read again at the next expansion.
            user::SendMessageW(window_, user::TVM_EXPAND, user::TVE_COLLAPSE | user::TVE_COLLAPSERESET,
                               reinterpret_cast<LPARAM>(tree->itemNew.hItem));
        } else if ((tree->action & 3) == user::TVE_EXPAND) {
            Populate(tree->itemNew.hItem, reinterpret_cast<TreeItemData*>(tree->itemNew.lParam));
        }
        return true;
    }
    if (header->code == user::TVN_DELETEITEMW) {
        auto* tree = reinterpret_cast<user::NMTREEVIEWW*>(header);
        FreeTreeItemData(*this, reinterpret_cast<TreeItemData*>(tree->itemOld.lParam));
        return true;
    }
    if (header->code == user::TVN_SELCHANGEDW) {
        auto* tree = reinterpret_cast<user::NMTREEVIEWW*>(header);
        auto* data = reinterpret_cast<TreeItemData*>(tree->itemNew.lParam);
        // When there is no new item DataOf gives null too, and the linked views keep what they
        // show.
        if (!data) data = DataOf(tree->itemNew.hItem);
        if (data) {
            if (linkedList_) linkedList_->ShowFolder(data);
            if (linkedTree_) linkedTree_->ShowFolder(data->absolute);
        }
        // The tree's parent is the pop-up host, and GetParent of a pop-up gives its owner. Posting
        // lets the tree finish this notification before the dialog reacts.
        HWND dialog = user::GetParent(user::GetParent(window_));
        if (dialog) user::PostMessageW(dialog, kFolderSelectedMessage, kFolderTreeId, 0);
        return false;
    }
    return false;
}

bool CMediaFolderView::SelectPath(const char16_t* path) {
    ItemIdList* list = nullptr;
    if (path) ParsePath(path, &list);
    const bool selected = list && SelectItemIdList(list);
    FreeList(list);
    return selected;
}

// A list of three ids is looked up as its first id, its first two, then all three. If a level is
// missing the result is false and no node is selected, though levels expanded on the way stay
// open.
bool CMediaFolderView::SelectItemIdList(const ItemIdList* list) {
    if (!window_ || !list) return false;
    const int n = CountIds(list);
    user::SendMessageW(window_, user::WM_SETREDRAW, 0, 0);
    user::HTREEITEM node = nullptr;
    ItemIdList* prefix = nullptr;
    for (int i = 1; i <= n; ++i) {
        ItemIdList* id = CopyId(list, i);
        ItemIdList* longer = ConcatLists(prefix, id);
        FreeList(id);
        FreeList(prefix);
        prefix = longer;
        node = ExpandTo(prefix);
        if (!node) break;
    }
    bool selected = false;
    // An empty list means the desktop, which is the root node. FindItem looks below the root and
    // would not find it.
    if (n == 0) {
        node = reinterpret_cast<user::HTREEITEM>(
            user::SendMessageW(window_, user::TVM_GETNEXTITEM, user::TVGN_ROOT, 0));
        selected = node != nullptr;
    } else if (node) {
        TreeItemData* data = DataOf(node);
        selected = data && SameItem(nullptr, data->absolute, list);
    }
    if (selected)
        user::SendMessageW(window_, user::TVM_SELECTITEM, user::TVGN_CARET, reinterpret_cast<LPARAM>(node));
    user::SendMessageW(window_, user::WM_SETREDRAW, 1, 0);
    FreeList(prefix);
    return selected;
}

// The expansion is sent, so the children have been read by the time this returns and the next,
// longer prefix can be found among them.
user::HTREEITEM CMediaFolderView::ExpandTo(const ItemIdList* list) {
    auto root = reinterpret_cast<user::HTREEITEM>(
        user::SendMessageW(window_, user::TVM_GETNEXTITEM, user::TVGN_ROOT, 0));
    user::HTREEITEM found = FindItem(root, list);
    if (found)
        user::SendMessageW(window_, user::TVM_EXPAND, user::TVE_EXPAND, reinterpret_cast<LPARAM>(found));
    return found;
}

// Goes depth first through nodes already loaded: a child, its subtree, then the next sibling.
// `parent` itself is not compared and nothing is expanded, so a folder not yet read gives null.
user::HTREEITEM CMediaFolderView::FindItem(user::HTREEITEM parent, const ItemIdList* list) {
    if (!parent) return nullptr;
    auto child = reinterpret_cast<user::HTREEITEM>(user::SendMessageW(
        window_, user::TVM_GETNEXTITEM, user::TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
    while (child) {
        TreeItemData* data = DataOf(child);
        if (data && SameItem(nullptr, data->absolute, list)) return child;
        if (user::HTREEITEM deeper = FindItem(child, list)) return deeper;
        child = reinterpret_cast<user::HTREEITEM>(user::SendMessageW(
            window_, user::TVM_GETNEXTITEM, user::TVGN_NEXT, reinterpret_cast<LPARAM>(child)));
    }
    return nullptr;
}

CFolderPopupHost::~CFolderPopupHost() {
    Destroy();
}

HWND CFolderPopupHost::Create(HWND parent, user::HIMAGELIST, user::HIMAGELIST small, RECT rect) {
    // Registration runs once per process, and a failure is remembered, so later calls return null
    // as well.
    static const bool registered = [] {
        user::WNDCLASSW wc{};
        wc.lpfnWndProc = &HostProc;
        wc.hInstance = AppContext::GetInstance();
        wc.lpszClassName = kHostClass;
        return user::RegisterClassW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    rect.bottom = rect.top + 200;
    window_ = user::CreateWindowExW(0, kHostClass, u"",
                                    user::WS_POPUP | user::WS_CLIPSIBLINGS | user::WS_CLIPCHILDREN, rect.left,
                                    rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr,
                                    AppContext::GetInstance(), nullptr);
    if (!window_) return nullptr;
    // The entry must precede the tree, whose notifications HostProc can forward only through it.
    hosts()[window_] = this;
    RECT client{};
    user::GetClientRect(window_, &client);
    view_.Create(window_, client, small, kFolderTreeId);
    // The size message of the host's creation came before the map entry, so the tree is fitted
    // explicitly.
    FitTree();
    user::ShowWindow(view_.GetWindow(), user::SW_SHOW);
    return window_;
}

// A second call finds window_ null and does nothing, so the destructor may follow an explicit
// Destroy. The view must outlive the host, since its tree is emptied here.
void CFolderPopupHost::Destroy() {
    if (!window_) return;
    // The nodes' records are freed through the host's notifications, before it goes.
    if (HWND tree = view_.GetWindow(); tree && user::IsWindow(tree))
        user::SendMessageW(tree, user::TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(user::TVI_ROOT));
    // This follows the emptying of the tree, because HostProc stops forwarding once the entry is
    // gone.
    hosts().erase(window_);
    if (user::IsWindow(window_)) user::DestroyWindow(window_);
    window_ = nullptr;
}

void CFolderPopupHost::FitTree() {
    if (!window_ || !view_.GetWindow()) return;
    RECT client{};
    user::GetClientRect(window_, &client);
    user::SetWindowPos(view_.GetWindow(), nullptr, 0, 0, client.right, client.bottom,
                       user::SWP_NOZORDER | user::SWP_NOACTIVATE);
}

LRESULT CFolderPopupHost::HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = hosts().find(hwnd);
    if (it != hosts().end()) {
        CFolderPopupHost* self = it->second;
        if (message == user::WM_SIZE) {
            self->FitTree();
            return 0;
        }
        if (message == user::WM_NOTIFY) {
            auto* header = reinterpret_cast<user::NMHDR*>(lParam);
            // Notifications from a control with another id fall through to default handling.
            if (header && header->idFrom == static_cast<UINT_PTR>(kFolderTreeId)) {
                LRESULT result = 0;
                self->view_.OnNotify(header, result);
                return result;
            }
        }
    }
    return user::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace hubvane
