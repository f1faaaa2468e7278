// The thumbnail view over its list element: items filled from the listener, pictures composed with
// their badges, selection decorations, element events, renaming and acting on the selection.
#include "app/albums/thumb_view.h"

#include <algorithm>
#include <cstring>

#include "app/albums/image_pixels.h"
#include "app/albums/panel_events.h"
#include "app/albums/shell_item_base.h"
#include "app/shell/main_window/main_window.h"
#include "app/shell/program/app_context.h"
#include "app/shell/util/file_helpers.h"
#include "app/shell/util/packed_picture.h"
#include "app/shell/util/packed_picture_access.h"
#include "app/shell/util/text_helpers.h"
#include "app/shell/windows/skin_message.h"
#include "platform/glimfold/glimfold.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"
#include "platform/win32/strings.h"

using namespace platform::glimfold;

namespace hubvane {

namespace gf = platform::glimfold;
using gf::PixObj;
using gf::PixValue;
using platform::pixcore::Pix0Inter;
using platform::pixcore::Pix0Release;
using platform::win32::GlobalFree;

namespace {

using namespace panel_events;

// Ids of the text resources for the two refusals of CommitRename.
constexpr unsigned kTextBadName = 1014, kTextNameTaken = 1017;

void ShowRefusal(unsigned textId) {
    ShowSkinMessage(nullptr, LoadResString(textId), kMessageOk);
}
// Rename refusals go through this pointer, so SetMessageForTest can catch the text id and no
// window opens. It is one pointer for the whole process, shared by all views.
void (*g_showMessage)(unsigned) = ShowRefusal;

// Gives -1 while there is no main window. OnRegionMouse compares the mode with 0 and 2, so -1
// leads to activation without a check of the area.
int MainWindowMode() {
    const CMainWindow* w = AppContext::GetMainWindow();
    return w ? w->GetCurrentMode() : -1;
}
int (*g_mainMode)() = MainWindowMode;

// Returns a DIB that the caller must free with GlobalFree, or null. On failure size is left as it
// was, so the handle has to be tested before the size is used.
HGLOBAL loadBadge(const char16_t* file, int size[2]) {
    std::u16string path = GetAppFolder();
    path += file;
    HGLOBAL dib = platform::qwikit::QkLoadBmpFileThumbnail(reinterpret_cast<LPCWSTR>(path.c_str()), 0, 0);
    if (dib) platform::qwikit::QkDibGetSize(dib, &size[0], &size[1]);
    return dib;
}

// The result of the query is not checked here or in extent, so callers pass zeroed arrays to have
// defined values either way.
void position(PixObj c, int32_t out[2]) {
    Pix0Inter(c, kPixGroupElement, kPixGetPosition, 0, V(out));
}
void extent(PixObj c, int32_t out[2]) {
    Pix0Inter(c, kPixGroupSize, kPixGetSize, 0, V(out));
}

}  // namespace

// Frees what the record holds but not the record itself; DeleteItem, setItemPicture, InsertItem
// and UpdateItem delete that separately. The texts must come from new[] and the pictures must be
// global memory handles. Because the fields are reset at the end, a second call on the same record
// finds nothing to free.
void FreeThumbItemRecord(ThumbItemRecord* record) {
    if (!record) return;
    delete[] record->name;
    delete[] record->path;
    if (record->thumbnail) GlobalFree(record->thumbnail);
    if (record->picture) GlobalFree(record->picture);
    *record = ThumbItemRecord{nullptr, nullptr, -1, nullptr, nullptr};
}

void CThumbView::SetMessageForTest(void (*show)(unsigned)) {
    g_showMessage = show ? show : ShowRefusal;
}

// One list serves the whole process. A drag carries just the address of this list, so it must be a
// static that outlives the drag, and the view receiving the drop reads the same vector that the
// source filled.
std::vector<int>& ThumbDragList() {
    static std::vector<int> list;
    return list;
}

namespace {
// The context must be the pointer given to SetCallback in the constructor, a CThumbView*, or the
// cast is invalid.
int dropTrampoline(int code, void* context, const void* data) {
    return static_cast<CThumbView*>(context)->OnDropEvent(code, data);
}
}  // namespace

// The site gets its callback before it is enabled. A badge that fails to load stays null, and
// setItemPicture then composes the picture without it.
CThumbView::CThumbView() {
    site_.SetCallback(dropTrampoline, this);
    site_.SetEnabled(true);
    videoBadge_ = loadBadge(u"UI\\icon_video.lui", videoBadgeSize_);
    emailBadge_ = loadBadge(u"UI\\icon_email.lui", emailBadgeSize_);
}

CThumbView::~CThumbView() {
    if (element_) {
        // The callback goes first, so that events raised while the items are deleted no longer
        // reach a view that is being destroyed.
        Pix0Inter(element_, kPixGroupElement, kPixSetCallback, 0, 0);
        DeleteAllItems();
    }
    if (videoBadge_) GlobalFree(videoBadge_);
    if (emailBadge_) GlobalFree(emailBadge_);
}

// Until this succeeds element_ stays null, and the item methods test for that and do nothing. On
// failure no element is kept, although params_ already holds the new values.
bool CThumbView::Create(const ThumbViewCreateParams& params) {
    params_ = params;
    PixObj parent = params.parent ? params.parent : AppContext::GetRootControl();
    PixObj element = findChild(parent, params.elementName.c_str());
    if (!element) return false;
    auto skin = reinterpret_cast<PixObj>(
        gf::PixAppInterface(AppContext::GetUiApp(), 15, 0, V(params.itemSkinFile.c_str())));
    if (!skin) return false;
    if (!Pix0Inter(element, kPixGroupGrid, kGridTemplate, 0, V(skin))) {
        Pix0Release(skin);
        return false;
    }
    // The loaded size of the item skin becomes the cell size of the grid. It has to be read before
    // this reference to the skin is released below.
    int32_t size[2]{};
    Pix0Inter(skin, kPixGroupElement, kPixLoadedSize, 0, V(size));
    Pix0Inter(element, kPixGroupGrid, kGridCellWidth, size[0], 0);
    Pix0Inter(element, kPixGroupGrid, kGridCellHeight, size[1], 0);
    Pix0Release(skin);
    Pix0Inter(element, kPixGroupGrid, kGridSetting6, 1, 0);
    Pix0Inter(element, kPixGroupGrid, kGridSetting8, 20, 0);
    Pix0Inter(element, kPixGroupGrid, kGridSetting39, params.option, 0);
    Pix0Inter(element, kPixGroupGrid, kGridSetting53, 0, 0);
    Pix0Inter(element, kPixGroupGrid, kGridSetting45, 1, 0);
    // element_ must be set before the callback is installed and before the call below, since
    // OnElementEvent reads the member and not its argument.
    element_ = element;
    Pix0Inter(element, kPixGroupElement, kPixSetCallback, reinterpret_cast<PixValue>(viewTrampoline),
              V(this));
    // A move event is simulated once, so the drop site and the hot region get their first
    // rectangle without waiting for a real move.
    OnElementEvent(element, gf::kEventMoved, 0);
    return true;
}

bool CThumbView::SetListener(IThumbViewListener* listener) {
    listener_ = listener;
    return listener != nullptr;
}

// The result is true for any code, even an unknown one or a failed operation, so callers can't
// learn from it whether the grid changed. The index comes in a for an insert but in b for delete
// and update.
bool CThumbView::Command(int code, intptr_t a, intptr_t b) {
    switch (code) {
        case 1:
            InsertItem(static_cast<int>(a), b != 0);
            break;
        case 2:
            DeleteItem(static_cast<int>(b), true);
            break;
        case 3:
        case 6:
            UpdateItem(static_cast<int>(b));
            break;
        case 4:
            DeleteAllItems();
            break;
        case 5:
            Reload();
            break;
        case 7:
            for (intptr_t i = a; i <= b; ++i) UpdateItem(static_cast<int>(i));
            break;
        default:
            break;
    }
    return true;
}

// Drag and drop follows the visibility only while it is allowed: after EnableDragDrop(false,
// true), SetShown(true) leaves the site off. shown_ is stored even without an element, because the
// click event compares it with the real visibility to decide on a reload.
void CThumbView::SetShown(bool on) {
    if (element_) {
        if (dragAllowed_) site_.SetEnabled(on);
        region_.active = on;
    }
    shown_ = on;
}

void CThumbView::SetModeForTest(int (*mode)()) {
    g_mainMode = mode ? mode : MainWindowMode;
}

void CThumbView::OnRegionMouse(UINT message, WPARAM, int x, int y) {
    if (message != platform::user::WM_LBUTTONDOWN) return;
    const int mode = g_mainMode();
    // In these two modes the press must lie inside a named area. The right and bottom edges are
    // excluded: an area at x 10 with width 100 accepts x from 10 to 109. A missing area means no
    // activation. In other modes any left press that arrives here activates the view.
    if (mode == 0 || mode == 2) {
        PixObj parent = params_.parent ? params_.parent : AppContext::GetRootControl();
        PixObj area = findChild(parent, mode == 0 ? "cata_Thumbs" : "cata_MonitorThumbs");
        if (!area) return;
        int32_t p[2]{}, z[2]{};
        position(area, p);
        extent(area, z);
        if (x < p[0] || y < p[1] || x >= p[0] + z[0] || y >= p[1] + z[1]) return;
    }
    // SetActive returns true only on a change, so pressing again in an active view does not notify
    // the listener again.
    if (SetActive(true) && listener_) listener_->OnViewActivated(this);
}

// With force the call changes the lasting permission in dragAllowed_. Without it the site is
// switched just for now, and not at all while the permission is off.
void CThumbView::EnableDragDrop(bool on, bool force) {
    if (force) {
        site_.SetEnabled(on);
        dragAllowed_ = on;
    } else if (dragAllowed_) {
        site_.SetEnabled(on);
    }
}

void CThumbView::startDrag(int x, int y) {
    std::vector<int>& list = ThumbDragList();
    const int n = GetSelection(0, nullptr);
    // The list is sized by the reported count, then cut to the number of indices really delivered,
    // so no leftover zero is taken for item 0.
    list.assign(static_cast<size_t>(n), 0);
    if (n) list.resize(static_cast<size_t>(GetSelection(n, list.data())));
    std::vector<int>* address = &list;
    // The data of the drag is the address of the shared list, not its contents. Kind 1 is what
    // OnDropEvent tests before it reads a vector pointer back.
    site_.SetDragData(1, sizeof address, &address);
    HBITMAP image = makeDragImage(x, y);
    Pix0Inter(element_, kPixGroupGrid, kGridBeforeDrag, 0, 0);
    // The point 300, 300 is the centre of the 600 x 600 image from makeDragImage, where the
    // grabbed point lies. Changing kHalf there means changing it here too. A null image is
    // possible when no dragged picture falls inside the square.
    site_.DoDragDrop(listener_ ? listener_->GetDragEffects() : 0, image, POINT{300, 300});
}

// Works in two passes: the first collects the parts of the pictures that fall into the square, the
// second paints them, so no canvas is made when there is nothing to show. Items that are not
// visible or have no composed picture yet are left out.
HBITMAP CThumbView::makeDragImage(int x, int y) {
    constexpr int kHalf = 300, kSide = 2 * kHalf;
    const RECT area{x - kHalf, y - kHalf, x + kHalf, y + kHalf};
    struct Hit {
        const ThumbItemRecord* record;
        RECT box, cut;
    };
    std::vector<Hit> hits;
    int32_t ep[2]{};
    position(element_, ep);
    for (int index : ThumbDragList()) {
        auto item = reinterpret_cast<PixObj>(Pix0Inter(element_, kPixGroupGrid, kGridItem, index, 0));
        if (!item || !Pix0Inter(item, kPixGroupElement, kPixIsVisible, 0, 0)) continue;
        auto* record =
            reinterpret_cast<const ThumbItemRecord*>(Pix0Inter(element_, kPixGroupGrid, kGridData, index, 0));
        if (!record || !record->picture) continue;
        int32_t ip[2]{};
        position(item, ip);
        // Positions are made relative to the element, as x and y are. With x = 340 the square
        // covers 40 to 640; a picture at 0 to 53 is cut to 40 to 53, so its columns 40 to 52 are
        // pasted at canvas column 0.
        const RECT box{ip[0] - ep[0], ip[1] - ep[1], ip[0] - ep[0] + kThumbBox, ip[1] - ep[1] + kThumbBox};
        const RECT cut{std::max(box.left, area.left), std::max(box.top, area.top),
                       std::min(box.right, area.right), std::min(box.bottom, area.bottom)};
        if (cut.left < cut.right && cut.top < cut.bottom) hits.push_back({record, box, cut});
    }
    if (hits.empty()) return nullptr;
    HGLOBAL canvas = platform::qwikit::QkDibNew(kSide, kSide, 24, 0, 0xFFFFFF);
    if (!canvas) return nullptr;
    for (const Hit& h : hits) {
        const RECT inPicture{h.cut.left - h.box.left, h.cut.top - h.box.top, h.cut.right - h.box.left,
                             h.cut.bottom - h.box.top};
        if (HGLOBAL part = DibCrop(h.record->picture, &inPicture)) {
            DibPaste(canvas, part, h.cut.left - area.left, h.cut.top - area.top);
            GlobalFree(part);
        }
    }
    HDC screen = platform::user::GetDC(AppContext::GetMainHwnd());
    HBITMAP bitmap = platform::qwikit::QkDibDisplay(screen, canvas, 0, 0);
    platform::user::ReleaseDC(AppContext::GetMainHwnd(), screen);
    GlobalFree(canvas);
    return bitmap;
}

// Takes a point relative to the element. A direct hit on an item wins; otherwise the nearest cell
// is worked out from the rows and columns on view. onItem tells the two cases apart, which
// OnDropEvent needs to recognise a drop behind the last item.
int CThumbView::DropIndexFromPoint(int x, int y, bool* onItem) const {
    if (onItem) *onItem = false;
    if (!element_) return -1;
    int32_t hit = -1;
    int32_t pt[2] = {x, y};
    if (Pix0Inter(element_, kPixGroupGrid, kGridHitTest, V(&hit), V(pt)) && hit >= 0) {
        if (onItem) *onItem = true;
        return hit;
    }
    const int count = GetItemCount();
    const int first = static_cast<int>(Pix0Inter(element_, kPixGroupGrid, kGridFirstVisible, 0, 0));
    int32_t range[2]{};
    Pix0Inter(element_, kPixGroupGrid, kGridVisibleRange, 0, V(range));
    // The first row on view may be partly filled: with 5 columns, 7 items and first = 5 only 2
    // columns can be probed. An empty grid gives no columns and so -1.
    const int cols = std::min<int>(range[0], count - first), rows = range[1];
    if (cols < 1 || rows < 1) return -1;
    int32_t ep[2]{};
    position(element_, ep);
    int row = 0, col = 0;
    // Finds the last row that starts at or above y, by the first item of the row. With row tops at
    // 0, 60 and 120, y = 75 gives row 1; a y above the first row keeps row 0. The columns below
    // work the same way with x.
    for (int r = 0; r < rows; ++r) {
        auto item =
            reinterpret_cast<PixObj>(Pix0Inter(element_, kPixGroupGrid, kGridItem, first + r * range[0], 0));
        if (!item) break;
        int32_t ip[2]{};
        position(item, ip);
        if (ip[1] - ep[1] <= y) row = r;
    }
    for (int c = 0; c < cols; ++c) {
        auto item = reinterpret_cast<PixObj>(Pix0Inter(element_, kPixGroupGrid, kGridItem, first + c, 0));
        if (!item) break;
        int32_t ip[2]{};
        position(item, ip);
        if (ip[0] - ep[0] <= x) col = c;
    }
    int32_t cell[2] = {col, row};
    const int index = static_cast<int>(Pix0Inter(element_, kPixGroupGrid, kGridIndexOfCell, 0, V(cell)));
    // The cell index counts from the first visible item. With first = 8, cell 5 and 12 items the
    // sum 13 is past the end, so the last item, 11, is returned.
    if (first + index >= count) return count - 1;
    return index + first;
}

// Moves items within this view. The listener receives the list by address and the entries are read
// again after the call, so the selection is rebuilt from whatever indices the listener leaves in
// it.
void CThumbView::moveDroppedItems(std::vector<int>& list, int index) {
    const int count = GetItemCount();
    // An index equal to the count is valid and stands for the end; anything outside the range is
    // turned into it.
    if (index < 0 || index > count) index = count;
    const int current = GetCurrent();
    const auto at = std::find(list.begin(), list.end(), current);
    // The place of the current item in the list is remembered, not its index, so the same entry
    // can be made current after the move. If the current item was not dragged, the first entry
    // takes over.
    const size_t noted = at == list.end() ? 0 : static_cast<size_t>(at - list.begin());
    if (listener_) listener_->OnItemCommand(7, reinterpret_cast<intptr_t>(&list), index);
    SelectOnly(-1);
    if (noted < list.size()) {
        int32_t pair[2] = {list[noted], 1};
        Pix0Inter(element_, kPixGroupGrid, kGridCurrentState, 0, V(pair));
    }
    for (int i : list) Select(i);
}

int CThumbView::OnDropEvent(int code, const void* data) {
    switch (code) {
        case 1: {
            int kind = 0;
            uint32_t size = 0;
            // Without a buffer this asks for the kind and size alone; only lists of item indices,
            // kind 1, are accepted.
            return site_.GetDropData(&kind, &size, nullptr) && kind == 1 ? 1 : 0;
        }
        case 5: {
            int kind = 0;
            std::vector<int>* list = nullptr;
            uint32_t size = sizeof list;
            if (!site_.GetDropData(&kind, &size, &list) || kind != 1 || !list || !data) return 1;
            const auto* p = static_cast<const POINT*>(data);
            bool onItem = false;
            int index = DropIndexFromPoint(p->x, p->y, &onItem);
            // A drag that started at this view's own site is a move inside the album; one from
            // another site is handed to the listener as a drop of foreign items.
            if (site_.GetDragSource() == &site_) {
                moveDroppedItems(*list, index);
            } else {
                // DropIndexFromPoint answers with the last item for free space behind it as well.
                // When no item was hit, that answer is changed to -1, so the listener can tell
                // this from a drop on the last item.
                if (!onItem && index == GetItemCount() - 1) index = -1;
                if (listener_) listener_->OnDropItems(this, index, 1, list);
            }
            return 1;
        }
        default:
            return 1;
    }
}

bool CThumbView::IsVisible() const {
    return element_ && Pix0Inter(element_, kPixGroupElement, kPixIsVisible, 0, 0) != 0;
}

int CThumbView::GetItemCount() const {
    return element_ ? static_cast<int>(Pix0Inter(element_, kPixGroupGrid, kGridItemCount, 0, 0)) : 0;
}
int CThumbView::GetCurrent() const {
    return element_ ? static_cast<int>(Pix0Inter(element_, kPixGroupGrid, kGridCurrent, 0, 0)) : -1;
}

// Called with a null buffer it returns the number of selected items; callers use that to size a
// buffer and call again. The buffer must have room for max entries. The indices pass through an
// int32_t vector because that is the type the grid writes.
int CThumbView::GetSelection(int max, int* buffer) const {
    if (!element_) return 0;
    const int n = static_cast<int>(Pix0Inter(element_, kPixGroupGrid, kGridSelectedCount, 0, 0));
    if (n < 1) return 0;
    if (!buffer) return n;
    std::vector<int32_t> got(static_cast<size_t>(std::max(max, 0)));
    const int m =
        static_cast<int>(Pix0Inter(element_, kPixGroupGrid, kGridSelectedIndices, max, V(got.data())));
    for (int i = 0; i < m; ++i) buffer[i] = got[static_cast<size_t>(i)];
    return m;
}

bool CThumbView::IsSelected(int index) const {
    const int n = GetSelection(0, nullptr);
    std::vector<int> sel(static_cast<size_t>(n));
    const int m = n ? GetSelection(n, sel.data()) : 0;
    return std::find(sel.begin(), sel.begin() + m, index) != sel.begin() + m;
}

bool CThumbView::IsCurrent(int index) const {
    return element_ && Pix0Inter(element_, kPixGroupGrid, kGridIsCurrent, index, 0) != 0;
}

// Adds the item to the selection and leaves the others selected; SelectOnly is the one that clears
// them. An index out of range is ignored, so Reload may pass -1 here.
void CThumbView::Select(int index) {
    if (index < 0 || index >= GetItemCount()) return;
    int32_t pair[2] = {index, 1};
    Pix0Inter(element_, kPixGroupGrid, kGridSelectedState, 0, V(pair));
    refreshItemState(0, index, 1);
}

void CThumbView::SetCurrent(int index) {
    if (index < 0 || index >= GetItemCount()) return;
    int32_t pair[2] = {index, 1};
    Pix0Inter(element_, kPixGroupGrid, kGridCurrentState, 0, V(pair));
    refreshItemState(0, index, 1);
}

// Works from a copy of the selection, since the selection shrinks during the loop. An item already
// selected is not switched off and on again. With -1, as in moveDroppedItems, everything is
// deselected.
void CThumbView::SelectOnly(int index) {
    if (!element_) return;
    const int n = GetSelection(0, nullptr);
    std::vector<int> sel(static_cast<size_t>(n));
    const int m = n ? GetSelection(n, sel.data()) : 0;
    for (int k = 0; k < m; ++k) {
        if (sel[static_cast<size_t>(k)] == index) continue;
        int32_t pair[2] = {sel[static_cast<size_t>(k)], 0};
        Pix0Inter(element_, kPixGroupGrid, kGridSelectedState, 0, V(pair));
        refreshItemState(0, pair[0], 0);
    }
    if (index >= 0 && index < GetItemCount()) {
        int32_t pair[2] = {index, 1};
        Pix0Inter(element_, kPixGroupGrid, kGridSelectedState, 0, V(pair));
        refreshItemState(0, index, 1);
    }
}

// Sends command 2 for the selected items and the current one, from the highest index down, so that
// a listener removing the item does not shift those still to come. With no selection the current
// item alone is used.
bool CThumbView::ForEachSelected() {
    if (!element_ || !listener_) return false;
    const int current = GetCurrent();
    const int n = GetSelection(0, nullptr);
    if (n < 1) {
        if (current < 0) return false;
        listener_->OnItemCommand(2, 0, current);
        return true;
    }
    std::vector<int> sel(static_cast<size_t>(n));
    const int m = GetSelection(n, sel.data());
    bool currentDone = current < 0;
    for (int k = m - 1; k >= 0; --k) {
        const int index = sel[static_cast<size_t>(k)];
        // The current item is merged in at its place, which relies on the grid giving ascending
        // indices. Selection 2 and 5 with current 3 yields 5, 3, 2; with current 5 it yields 5, 2,
        // without a repeat.
        if (!currentDone && index <= current) {
            listener_->OnItemCommand(2, 0, current);
            currentDone = true;
            if (index == current) continue;
        }
        listener_->OnItemCommand(2, 0, index);
    }
    if (!currentDone) listener_->OnItemCommand(2, 0, current);
    return true;
}

// Needs a listener, which both callers check first. If the listener fails, whatever it had already
// filled in is freed, and the caller deletes the empty record. If resizing fails, the thumbnail
// stays at its original size.
bool CThumbView::fillRecord(int index, ThumbItemRecord* record) {
    *record = ThumbItemRecord{nullptr, nullptr, -1, nullptr, nullptr};
    if (!listener_->GetItem(index, record)) {
        FreeThumbItemRecord(record);
        return false;
    }
    if (record->thumbnail) {
        if (HGLOBAL fitted = DibResize(record->thumbnail, boxWidth_, boxHeight_, 1, 1)) {
            GlobalFree(record->thumbnail);
            record->thumbnail = fitted;
        }
    }
    return true;
}

// The grid item takes over the record as its data; DeleteItem or setItemPicture frees it later. No
// picture is made here: that happens when the grid sends kEventItemContent.
bool CThumbView::InsertItem(int index, bool select) {
    if (!element_ || !listener_) return false;
    auto* record = new ThumbItemRecord;
    if (!fillRecord(index, record)) {
        delete record;
        return false;
    }
    const int count = GetItemCount();
    // Past the end the item is appended. During Reload this keeps things going when an item can't
    // be filled: if item 3 fails, item 4 meets a count of 3 and goes to the end.
    if (index <= count) {
        Pix0Inter(element_, kPixGroupGrid, kGridInsert, index, V(record));
        if (select) Pix0Inter(element_, kPixGroupGrid, kGridReveal, index, 0);
    } else {
        Pix0Inter(element_, kPixGroupGrid, kGridInsert, -1, V(record));
        if (select) {
            index = GetItemCount() - 1;
            Pix0Inter(element_, kPixGroupGrid, kGridReveal, index, 0);
        }
    }
    if (select) {
        int32_t pair[2] = {index, 1};
        Pix0Inter(element_, kPixGroupGrid, kGridCurrentState, 0, V(pair));
        // Current state comes first, then the selection is reduced to this item.
        SelectOnly(index);
    }
    return true;
}

bool CThumbView::UpdateItem(int index) {
    if (!element_ || !listener_ || index < 0 || index >= GetItemCount()) return false;
    auto* record = new ThumbItemRecord;
    if (!fillRecord(index, record)) {
        delete record;
        return false;
    }
    // From here the grid owns the new record, and setItemPicture frees the one it replaces.
    setItemPicture(index, record);
    return true;
}

bool CThumbView::DeleteItem(int index, bool follow) {
    if (!element_ || index < 0 || index >= GetItemCount()) return false;
    auto* record =
        reinterpret_cast<ThumbItemRecord*>(Pix0Inter(element_, kPixGroupGrid, kGridData, index, 0));
    FreeThumbItemRecord(record);
    delete record;
    // The data is cleared before the item is removed, so that a lookup during the removal finds
    // null and not the freed record.
    Pix0Inter(element_, kPixGroupGrid, kGridSetData, index, 0);
    Pix0Inter(element_, kPixGroupGrid, kGridRemove, index, 0);
    // With follow the view keeps a selection: if none is left, the item that is now current gets
    // selected. The item that moved up into the freed index is redecorated too.
    if (follow) {
        const int current = GetCurrent();
        if (current >= 0 && GetSelection(0, nullptr) == 0) {
            int32_t pair[2] = {current, 1};
            Pix0Inter(element_, kPixGroupGrid, kGridSelectedState, 0, V(pair));
            refreshItemState(0, current, 1);
        }
        if (index < GetItemCount()) refreshItemState(0, index, 0);
    }
    return true;
}

void CThumbView::DeleteAllItems() {
    if (!element_) return;
    // Runs from the end so that the remaining indices stay valid, and without follow so that no
    // item is selected just to be deleted next.
    for (int i = GetItemCount() - 1; i >= 0; --i) DeleteItem(i, false);
    Pix0Inter(element_, kPixGroupGrid, kGridAllRemoved, 0, 0);
}

bool CThumbView::Reload() {
    if (!element_ || !listener_) return false;
    DeleteAllItems();
    // The old items are gone by now, so an empty album leaves an empty grid, and the listener is
    // told that nothing is selected.
    const int n = listener_->GetItemCount();
    if (n < 1) {
        listener_->OnItemNotify(1, -1, 0);
        return false;
    }
    for (int i = 0; i < n; ++i) InsertItem(i, false);
    if (GetCurrent() < 0) SetCurrent(0);
    if (GetSelection(0, nullptr) == 0) {
        const int current = GetCurrent();
        Select(current);
        listener_->OnItemNotify(1, current, 1);
    }
    return true;
}

// Stores the record, composes its picture if there is none yet, and updates the item's parts. It
// serves both a fresh record from UpdateItem and the stored one on kEventItemContent.
void CThumbView::setItemPicture(int index, ThumbItemRecord* record) {
    auto* old = reinterpret_cast<ThumbItemRecord*>(
        Pix0Inter(element_, kPixGroupGrid, kGridSetData, index, V(record)));
    // On a content event the stored record is passed in again and comes back as old; without the
    // second test it would be freed while in use.
    if (old && old != record) {
        FreeThumbItemRecord(old);
        delete old;
    }
    if (!record->thumbnail) return;
    auto item = reinterpret_cast<PixObj>(Pix0Inter(element_, kPixGroupGrid, kGridItem, index, 0));
    PixObj image = findChild(item, params_.imagePartName.c_str());
    // The composed picture is kept in the record, so later content events reuse it. A changed
    // thumbnail or badge therefore needs a new record.
    if (!record->picture) {
        WORD w = 0, h = 0;
        DibGetSize(record->thumbnail, &w, &h);
        HGLOBAL picture = platform::qwikit::QkDibNew(kThumbBox, kThumbBox, 24, 0, 0);
        if (!picture) return;
        // Centres the thumbnail: one of 53 x 40 is pasted at 0, 6, leaving 6 rows above and 7
        // below.
        DibPaste(picture, record->thumbnail, (kThumbBox - w) / 2, (kThumbBox - h) / 2);
        // The unfilled kind -1 has all bits set and would pass the clip test, so it is excluded
        // first. The badge sits in the lower left corner: with a height of 16 it starts at row 37.
        if (static_cast<uint32_t>(record->kind) != 0xFFFFFFFFu && (record->kind & kThumbKindClip)) {
            const bool big = GetFileSize64(record->path) > kThumbVideoBadgeAbove;
            HGLOBAL badge = big ? videoBadge_ : emailBadge_;
            const int bh = big ? videoBadgeSize_[1] : emailBadgeSize_[1];
            if (badge) DibPasteTransparent(picture, badge, 0, kThumbBox - bh, 0xFF);
        }
        record->picture = picture;
    }
    if (image) {
        PutPictureOnImage(image, record->picture);
        // The tooltip: the file's name with every "&" doubled.
        std::u16string tip = record->path ? record->path : u"";
        const size_t slash = tip.find_last_of(u"\\/");
        if (slash != std::u16string::npos) tip.erase(0, slash + 1);
        EscapeAmpersands(tip);
        Pix0Inter(image, kPixGroupElement, kPixSetTooltip, 0, V(tip.c_str()));
    }
    if (PixObj name = findChild(item, params_.namePartName.c_str()))
        Pix0Inter(name, kPixGroupText, kTextSet, 0, V(record->name ? record->name : u""));
}

void CThumbView::showDecorations(int index, bool focus, bool select, bool unselect) {
    auto item = reinterpret_cast<PixObj>(Pix0Inter(element_, kPixGroupGrid, kGridItem, index, 0));
    if (!item) return;
    if (PixObj c = findChild(item, "Focus")) Pix0Inter(c, kPixGroupElement, kPixShow, focus ? 1 : 0, 0);
    if (PixObj c = findChild(item, "Select")) Pix0Inter(c, kPixGroupElement, kPixShow, select ? 1 : 0, 0);
    if (PixObj c = findChild(item, "Unselect")) Pix0Inter(c, kPixGroupElement, kPixShow, unselect ? 1 : 0, 0);
}

// For a current or selection event the new state is taken from the event; the other state, or both
// for different codes, is asked from the grid. The current item shows Focus in an active view and
// Select in an inactive one, whether or not it is selected.
void CThumbView::refreshItemState(PixValue code, int index, int state) {
    if (!element_) return;
    const bool focused = code == gf::kEventItemCurrent ? state != 0 : IsCurrent(index);
    const bool selected = code == gf::kEventItemSelection ? state != 0 : IsSelected(index);
    if (focused && active_)
        showDecorations(index, true, false, false);
    else if (focused)
        showDecorations(index, false, true, false);
    else
        showDecorations(index, false, selected, !selected);
}

bool CThumbView::SetActive(bool on) {
    if (active_ == on) return false;
    active_ = on;
    // Only the look of the current item depends on active_, so no other item needs redecorating.
    const int current = GetCurrent();
    if (current >= 0) showDecorations(current, on, !on, false);
    return true;
}

// Returns 1 only if the listener carried out the rename of renameIndex_, which the activation
// event sets before the rename box opens.
int CThumbView::CommitRename(const char16_t* text) {
    if (!element_ || !text) return 0;
    if (!*text || !IsValidFileName(text)) {
        g_showMessage(kTextBadName);
        return 0;
    }
    const int n = GetItemCount();
    if (n < 1) return 0;
    for (int i = 0; i < n; ++i) {
        auto* record =
            reinterpret_cast<ThumbItemRecord*>(Pix0Inter(element_, kPixGroupGrid, kGridData, i, 0));
        // The comparison is case-sensitive, so "Beach" and "beach" count as different names.
        if (record && record->name &&
            platform::win32::lstrcmpW(reinterpret_cast<LPCWSTR>(record->name),
                                      reinterpret_cast<LPCWSTR>(text)) == 0) {
            g_showMessage(kTextNameTaken);
            return 0;
        }
    }
    return listener_ && listener_->OnItemCommand(3, renameIndex_, reinterpret_cast<intptr_t>(text)) ? 1 : 0;
}

PixValue CThumbView::OnElementEvent(PixObj, PixValue code, PixValue data) {
    const auto* rec = reinterpret_cast<const int32_t*>(data);
    switch (code) {
        case gf::kEventItemActivated: {
            if (!rec || !listener_) break;
            const int index = rec[0];
            renameIndex_ = index;
            auto item = reinterpret_cast<PixObj>(Pix0Inter(element_, kPixGroupGrid, kGridItem, index, 0));
            PixObj name = findChild(item, params_.namePartName.c_str());
            if (!item || !name) break;
            // The mouse point through the window chain, in the main window's client coordinates.
            POINT p{};
            platform::user::GetCursorPos(&p);
            platform::user::ScreenToClient(AppContext::GetMainHwnd(), &p);
            int32_t ip[2]{}, is[2]{}, np[2]{}, ns[2]{};
            position(item, ip);
            extent(item, is);
            position(name, np);
            extent(name, ns);
            // The band that starts a rename is as wide as the item but as high as its name part.
            // With the item at x 100, width 80, and the name at y 160, height 16, it covers x 100
            // to 179 and y 160 to 175. Activation elsewhere opens the item.
            const bool inBand = p.x >= ip[0] && p.x < ip[0] + is[0] && p.y >= np[1] && p.y < np[1] + ns[1];
            if (inBand) {
                // With renaming off, an activation on the name does nothing; it does not fall back
                // to opening the item.
                if (!renameAllowed_) break;
                RenameRequest r{};
                r.x = ip[0], r.y = np[1], r.width = is[0], r.height = ns[1];
                Pix0Inter(name, kPixGroupText, kTextGet, 260, V(r.initialText));
                // Ensures the text ends inside its 260 characters. The copy below stops at 259,
                // and the zeroed request supplies its terminator.
                r.initialText[259] = 0;
                std::u16string(u"Editor_Thumb.lui").copy(r.skinFile, 259);
                r.target = this;
                StartRenameBox(&r);
            } else {
                listener_->OnItemNotify(2, 0, index);
            }
            break;
        }
        case gf::kEventClicked:
        case gf::kEventGridActivated:
            if (SetActive(true) && listener_) listener_->OnViewActivated(this);
            if (code == gf::kEventClicked) {
                // The reload must come before SetShown, because shown_ still holds the earlier
                // state here. It thus runs when the view has become visible, not on further clicks
                // while it is shown.
                if (!shown_ && IsVisible()) Reload();
                SetShown(IsVisible());
            }
            break;
        case gf::kEventMoved: {
            int32_t p[2]{}, z[2]{};
            position(element_, p);
            extent(element_, z);
            // The drop site and the hot region take the same rectangle and must stay in step, or
            // drops and presses would be matched against different areas.
            site_.SetRect(RECT{p[0], p[1], p[0] + z[0], p[1] + z[1]});
            region_.rectangle = RECT{p[0], p[1], p[0] + z[0], p[1] + z[1]};
            break;
        }
        case gf::kEventDragStart:
            if (site_.IsEnabled()) startDrag(rec ? rec[0] : 0, rec ? rec[1] : 0);
            break;
        case gf::kEventItemContent:
            if (!rec) break;
            if (auto* record = reinterpret_cast<ThumbItemRecord*>(
                    Pix0Inter(element_, kPixGroupGrid, kGridData, rec[0], 0)))
                setItemPicture(rec[0], record);
            refreshItemState(code, rec[0], 0);
            break;
        case gf::kEventItemSelection:
            if (!rec) break;
            refreshItemState(code, rec[0], rec[1]);
            if (listener_) listener_->OnItemNotify(1, rec[0], rec[1]);
            // While the marquee is visible, a newly selected item becomes current if the present
            // current item is not selected.
            if (marqueeVisible_ && rec[1] && !IsSelected(GetCurrent())) SetCurrent(rec[0]);
            break;
        case gf::kEventItemCurrent:
            if (!rec) break;
            refreshItemState(code, rec[0], rec[1]);
            if (listener_) listener_->OnItemNotify(0, rec[0], rec[1]);
            break;
        case 2059:
            // Remembers the marquee's visibility for the selection events above.
            marqueeVisible_ =
                Pix0Inter(findChild(element_, "viewMarquee"), kPixGroupElement, kPixIsVisible, 0, 0) != 0;
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace hubvane
