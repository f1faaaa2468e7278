// The album table element class 'malb': rows that collapse and expand, stacked and scrolled as one.
#include "app/shell/albums/album_table_class.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell/program/app_context.h"
#include "platform/base/utf16.h"
#include "platform/glimfold/glimfold.h"
#include "platform/glimfold/pix_platform.h"

namespace pixcore = platform::pixcore;
namespace glimfold = platform::glimfold;
using pixcore::Pix0Inter;
using pixcore::Pix0Release;
using pixcore::Pix0Retain;
using pixcore::PixObj;
using pixcore::PixValue;

using namespace platform::glimfold;

namespace hubvane {

namespace {

struct AlbumTableData;

// One row: its controls (found by name in its copy of "cata_item"), state, table and callback.
struct AlbumTableRow {
    // Borrowed pointers into the row's copy, null where the skin lacks the name, which is why the
    // helpers test for null. Only the reference on control is the row's own.
    PixObj placeholder, command2, command1, list, count2, items2, count1, items1;
    PixObj control;  // referenced
    PixObj title2, title1;
    int state;
    // Lets the event handlers, which receive just the row, reach the table's current row and row
    // list.
    AlbumTableData* table;
    pixcore::PixEventProc callback;
    PixValue context;
};

// The table's block in each object: zero after create.
struct AlbumTableData {
    // Found by name in the table's own tree and not referenced, unlike the two templates below.
    PixObj frame, content;
    PixObj itemTemplate;  // referenced
    PixObj rowTemplate;   // referenced, out of the tree
    PixObj scrollBar;
    // 1 keeps the scroll bar in place, enabling or disabling it, and adds the lists' margins to
    // their height; 2 shows or hides the bar instead. With other values layout neither scrolls nor
    // touches the bar.
    int mode;
    // Null until the first insert. Rows are allocated one by one because their addresses serve as
    // callback contexts, which must stay valid when the vector grows or shifts.
    std::vector<AlbumTableRow*>* rows;  // owned, with the rows
    // Row number counted from 1; 0 means no current row.
    int current;
    int layingOut;  // a layout of this table is running
    int initialised;
};

pixcore::PixClassDescriptor g_descriptor{};
constexpr uint32_t kLoaderClass = 0x78;

// Pointers travel through Pix0Inter as plain numbers, so the compiler cannot check that the
// receiver casts back to the same type.
template <class T>
PixValue V(T* p) {
    return reinterpret_cast<PixValue>(p);
}

AlbumTableData* dataOf(PixObj o) {
    return static_cast<AlbumTableData*>(pixcore::Pix0GetObjDataC(&g_descriptor, o));
}

// The parent procedure is known only once registration has filled framework[0]; before that the
// answer is 0.
PixValue parent(PixObj o, uint32_t g, uint32_t c, PixValue p1, PixValue p2) {
    pixcore::PixProc proc = g_descriptor.framework[0];
    return proc ? proc(o, g, c, p1, p2) : 0;
}

PixObj find(PixObj under, const char* name) {
    return under ? reinterpret_cast<PixObj>(Pix0Inter(under, kPixGroupContainer, kContainerFind, 1, V(name)))
                 : nullptr;
}

int rowCount(const AlbumTableData* d) {
    return d->rows ? static_cast<int>(d->rows->size()) : 0;
}

// Turns a row number counted from 1 into a vector index and checks the range, so commands can pass
// a caller's number straight in. With 3 rows, 3 gives index 2, while 0 and 4 give null.
AlbumTableRow* rowAt(const AlbumTableData* d, PixValue n) {
    return n >= 1 && n <= rowCount(d) ? (*d->rows)[static_cast<size_t>(n - 1)] : nullptr;
}

// Searched for on each call, because inserting or removing a row shifts the numbers of those after
// it. A row not yet in the vector gives 0.
int numberOf(const AlbumTableRow* row) {
    const AlbumTableData* d = row->table;
    if (!d->rows) return 0;
    auto it = std::find(d->rows->begin(), d->rows->end(), row);
    return it == d->rows->end() ? 0 : static_cast<int>(it - d->rows->begin()) + 1;
}

void show(PixObj c, bool on) {
    if (c) Pix0Inter(c, kPixGroupElement, kPixShow, on ? 1 : 0, 0);
}
bool visible(PixObj c) {
    return c && Pix0Inter(c, kPixGroupElement, kPixIsVisible, 0, 0) != 0;
}
void check(PixObj c, bool on) {
    if (c) Pix0Inter(c, kPixGroupCheck, kCheckSetState, on ? 1 : 0, 0);
}
bool checked(PixObj c) {
    return c && Pix0Inter(c, kPixGroupCheck, kCheckGetState, 0, 0) != 0;
}

// The size comes back as width and height; a null element counts as height 0.
int heightOf(PixObj c) {
    int32_t s[2]{0, 0};
    if (c) Pix0Inter(c, kPixGroupSize, kPixGetSize, 0, V(s));
    return s[1];
}

// Copies the check mark and the visibility of count and caption from the first set of controls to
// the second. The first set is the one applyState changes, so this has to run after it.
void mirror(AlbumTableRow* r) {
    check(r->command2, checked(r->command1));
    show(r->count2, visible(r->count1));
    show(r->items2, visible(r->items1));
}

// Records the state and sets the first set of controls to match; callers follow with mirror to
// bring the second into line. An unknown state is stored but changes no control.
void applyState(AlbumTableRow* r, int state) {
    r->state = state;
    switch (state) {
        case kRowCollapsed:
            show(r->placeholder, false), show(r->list, false), show(r->title1, true);
            check(r->command1, false);
            show(r->count1, true), show(r->items1, true);
            break;
        case kRowExpanded:
            show(r->placeholder, true), show(r->list, true), show(r->title1, true);
            check(r->command1, true);
            show(r->count1, false), show(r->items1, false);
            break;
        // The count and caption keep whatever visibility the previous state gave them.
        case kRowExpandedOnly:
            show(r->placeholder, true), show(r->list, true), show(r->title1, false), show(r->title2, false);
            check(r->command1, true);
            break;
        case kRowHidden:
        case kRowHiddenChecked:
            show(r->placeholder, false), show(r->list, false), show(r->title1, false), show(r->title2, false);
            check(r->command1, state == kRowHiddenChecked);
            break;
        default:
            break;
    }
}

// Reads the number of items from the list itself and writes it to both sets of controls, so it has
// to be called again after the list's contents change.
void updateCount(AlbumTableRow* r) {
    const PixValue n = r->list ? Pix0Inter(r->list, kPixGroupGrid, kGridItemCount, 0, 0) : 0;
    const std::u16string count = platform::base::toUtf16(std::to_string(n));
    for (PixObj c : {r->count2, r->count1})
        if (c) Pix0Inter(c, kPixGroupText, kTextSet, 0, V(count.c_str()));
    // Zero shares the caption of one: 0 and 1 take kTextOneItem, 2 and more take kTextItems. If
    // the text cannot be loaded, the old caption stays.
    const char16_t* caption = LoadResString(n <= 1 ? kTextOneItem : kTextItems);
    for (PixObj c : {r->items2, r->items1})
        if (c && caption) Pix0Inter(c, kPixGroupText, kTextSet, 0, V(caption));
    if (r->list) Pix0Inter(r->list, kPixGroupElement, kPixRedraw, 0, 0);
}

PixValue callRow(AlbumTableRow* r, PixObj control, PixValue event, PixValue data) {
    return r->callback ? r->callback(control, event, data, r->context) : 0;
}

// Leaves the row's state alone: it hides title2, makes the row current and places command1 in
// global value 2 before the row's callback runs, so the callback finds all three done.
PixValue command2Event(PixObj control, PixValue event, PixValue data, PixValue context) {
    auto* r = reinterpret_cast<AlbumTableRow*>(context);
    if (!r || event != glimfold::kEventClicked) return 0;
    show(r->title2, false);
    r->table->current = numberOf(r);
    pixcore::Pix0SetGValue(2, V(r->command1));
    return callRow(r, control, event, data);
}

PixValue command1Event(PixObj control, PixValue event, PixValue data, PixValue context) {
    auto* r = reinterpret_cast<AlbumTableRow*>(context);
    if (!r) return 0;
    if (event == glimfold::kEventClicked) {
        // The state follows the check mark as it stands when the click arrives: checked expands
        // the row, unchecked collapses it. The callback below then sees the row already changed.
        applyState(r, checked(r->command1) ? kRowExpanded : kRowCollapsed);
        mirror(r);
        r->table->current = numberOf(r);
        return callRow(r, control, event, data);
    }
    // Brings title2 up with the same check mark and count as the first set. This event ends here
    // and does not reach the row's callback.
    if (event == 0x4000000C) {
        show(r->title2, true);
        mirror(r);
    }
    return 0;
}

// Passes each list event on to the row's callback, with the current row updated beforehand when
// the event is 0x804.
PixValue listEvent(PixObj control, PixValue event, PixValue data, PixValue context) {
    auto* r = reinterpret_cast<AlbumTableRow*>(context);
    if (!r) return 0;
    if (event == 0x804) r->table->current = numberOf(r);
    return callRow(r, control, event, data);
}

// The context is the table object. Asking it for a layout is enough, since layout reads the bar's
// position again and moves the content by it.
PixValue scrollEvent(PixObj, PixValue event, PixValue, PixValue context) {
    if (event == glimfold::kEventScrollLine || event == glimfold::kEventScrollTrack)
        Pix0Inter(reinterpret_cast<PixObj>(context), kPixGroupElement, kPixLayout, 0, 0);
    return 0;
}

void loadItemTemplate(AlbumTableData* d) {
    char16_t path[600] = {};
    glimfold::pixGetWorkDirectory(0, path);
    if (char16_t* slash = glimfold::pixStrRChar(path, u'\\')) *slash = 0;
    glimfold::pixStrCat(path, u"\\UI\\capturetable.lui");
    PixObj loader = pixcore::Pix0CreateObj(kLoaderClass);
    if (!loader) return;
    if (Pix0Inter(loader, kPixGroupLoader, kLoaderLoad, 0, V(glimfold::pixStrToCStr(path)))) {
        if (auto top = reinterpret_cast<PixObj>(Pix0Inter(loader, kPixGroupSkin, kSkinTopElement, 0, 0))) {
            // The reference is taken before the element leaves the loaded tree and before the
            // loader is released, so the template outlives both.
            Pix0Retain(top);
            Pix0Inter(top, kPixGroupElement, kPixInsert, 0,
                      0);  // the template stands alone, out of the loaded tree
            d->itemTemplate = top;
        }
    }
    Pix0Release(loader);
}

// Looks up the named parts and hooks the scroll bar; it may run many times, for instance after
// each refresh, and from insertRow when none has happened yet.
void initialise(PixObj o, AlbumTableData* d) {
    d->frame = find(o, "cata_frame");
    d->content = find(o, "cata_content");
    // A repeated initialisation keeps the template it took out of the tree (the rows' copies carry the
    // same name) and the item template it loaded.
    if (!d->rowTemplate)
        if (PixObj item = find(o, "cata_item")) {
            // Retained first, since leaving the tree may drop the last other reference to it.
            Pix0Retain(item);
            Pix0Inter(item, kPixGroupElement, kPixInsert, 0, -1);
            d->rowTemplate = item;
        }
    if (!d->itemTemplate) loadItemTemplate(d);
    d->scrollBar = find(o, "vscrl_album");
    if (d->scrollBar)
        Pix0Inter(d->scrollBar, kPixGroupElement, pixcore::kPixSetCallback, V(scrollEvent), V(o));
    // Each initialisation returns the mode to 1, so a different MALB_SET_LAYOUT mode has to be set
    // after it.
    d->mode = 1;
    d->initialised = 1;
}

// `detach`: take the row out of the content (not while the table itself goes, which would lay out the
// object being destroyed).
void removeRow(AlbumTableData* d, PixValue n, bool detach = true) {
    AlbumTableRow* r = rowAt(d, n);
    if (!r) return;
    if (detach) Pix0Inter(r->control, kPixGroupElement, kPixInsert, 0, -1);
    // These callbacks carry the row as their context, so they are cleared before the row is
    // deleted; the controls themselves may live on if someone else holds a reference.
    for (PixObj c : {r->list, r->command1, r->command2})
        if (c) Pix0Inter(c, kPixGroupElement, pixcore::kPixSetCallback, 0, 0);
    Pix0Release(r->control);
    d->rows->erase(d->rows->begin() + (n - 1));
    delete r;
    // Keeps the number on the same row when an earlier one goes: current 3 becomes 2 when row 2 is
    // removed. Removing the current row moves it to the one before, or to 0 for row 1.
    if (d->current >= n) --d->current;
}

// Copies the row template, wires the copy's controls to a new row and places it before row n.
// Returns 1 on success and 0 when there is no template, n is below 1 or the copy fails.
PixValue insertRow(PixObj o, AlbumTableData* d, PixValue n, const char16_t* title) {
    if (!d->initialised) initialise(o, d);  // a skin built without a refresh yet
    if (!d->rowTemplate || n < 1) return 0;
    PixObj copy = pixcore::Pix0CopyObject(d->rowTemplate);
    if (!copy) return 0;
    if (!d->rows) d->rows = new std::vector<AlbumTableRow*>;
    // Null when n lies past the end, which makes this an append: n = 5 with two rows gives row 3.
    // It is looked up before the vector changes.
    AlbumTableRow* before = rowAt(d, n);
    // The values follow the field order of AlbumTableRow, so a field added or moved there has to
    // be matched here.
    auto* r = new AlbumTableRow{find(copy, "cata_placeholder"),
                                find(copy, "chck_command2"),
                                find(copy, "chck_command1"),
                                find(copy, "albm_item"),
                                find(copy, "view_count2"),
                                find(copy, "view_items2"),
                                find(copy, "view_count1"),
                                find(copy, "view_items1"),
                                copy,
                                find(copy, "cata_title2"),
                                find(copy, "cata_title1"),
                                kRowHidden,
                                d,
                                nullptr,
                                0};
    // The row's own reference, given back by removeRow; the one that came with the copy is
    // released at the end of this function.
    Pix0Retain(copy);
    if (r->list) {
        Pix0Inter(r->list, kPixGroupElement, pixcore::kPixSetCallback, V(listEvent), V(r));
        Pix0Inter(r->list, kPixGroupGrid, kGridTemplate, 0, V(d->itemTemplate));
        Pix0Inter(r->list, kPixGroupGrid, kGridSetting8, 200, 0);
        Pix0Inter(r->list, kPixGroupGrid, kGridSetting10, 0, 0);
    }
    if (r->command2)
        Pix0Inter(r->command2, kPixGroupElement, pixcore::kPixSetCallback, V(command2Event), V(r));
    if (r->command1)
        Pix0Inter(r->command1, kPixGroupElement, pixcore::kPixSetCallback, V(command1Event), V(r));
    // A copy whose command2 is already checked skips this, keeping the skin's own visibility and
    // kRowHidden as its recorded state.
    if (!checked(r->command2)) applyState(r, kRowCollapsed);
    mirror(r);
    updateCount(r);
    for (PixObj c : {r->command2, r->command1})
        if (c && title) Pix0Inter(c, kPixGroupText, kTextSet, 0, V(title));
    // The element goes in front of the same row as in the vector below, or last with -1, so tree
    // order and row numbers stay in step. Without a content element the row is kept but stands in
    // no tree.
    if (d->content)
        Pix0Inter(copy, kPixGroupElement, kPixInsert, V(d->content), before ? V(before->control) : -1);
    if (before)
        d->rows->insert(d->rows->begin() + (n - 1), r);
    else
        d->rows->push_back(r);
    // The new row becomes current. numberOf finds it only because it is in the vector by now.
    d->current = numberOf(r);
    Pix0Release(copy);
    return 1;
}

// The content's height: its own, or what its stacked visible children take when they need more.
int contentHeight(PixObj content) {
    int h = heightOf(content);
    const PixValue n = content ? Pix0Inter(content, kPixGroupContainer, kContainerChildCount, 0, 0) : 0;
    int used = 0;
    for (PixValue i = 0; i < n; ++i) {
        auto c = reinterpret_cast<PixObj>(Pix0Inter(content, kPixGroupContainer, kContainerChild, i, 0));
        // Hidden children take no space, so they do not count towards the height.
        if (!visible(c)) continue;
        int32_t at[2]{0, 0}, pat[2]{0, 0};
        Pix0Inter(c, kPixGroupElement, kPixGetPosition, 0, V(at));
        Pix0Inter(content, kPixGroupElement, kPixGetPosition, 0, V(pat));
        // Positions are compared with the content's own, so just the offset counts: a child at 340
        // with height 60 in a content at 100 reaches down to 300. The lowest edge wins.
        used = std::max(used, at[1] - pat[1] + heightOf(c));
    }
    int32_t m[4]{};
    Pix0Inter(content, kPixGroupMargins, kMarginsGet, 0, V(m));
    // scroll keeps minus the scroll position in the top margin m[1]. With h 400, used 300 and m[1]
    // -50 this is max(400, 350) + 50 = 450.
    return std::max(h, used - m[1]) - m[1];
}

// Makes each placeholder as tall as its list wants to be, then fits the row around its visible
// children. Rows lacking a list or placeholder keep their size. It needs a parent layout before
// it, and another after it to place the rows at their new heights.
void sizePlaceholders(AlbumTableData* d, bool margins) {
    for (int i = rowCount(d); i >= 1; --i) {
        AlbumTableRow* r = rowAt(d, i);
        if (!r->list || !r->placeholder) continue;
        int32_t size[2]{0, 0}, m[4]{};
        Pix0Inter(r->list, kPixGroupGrid, kGridWantedSize, 0, V(size));
        if (margins) {
            Pix0Inter(r->list, kPixGroupGrid, kGridMargins, 0, V(m));
            // Adds the second and fourth margin values to the height: a wanted height of 300 with
            // 4 and 6 gives 310.
            size[1] += m[1] + m[3];
        }
        Pix0Inter(r->placeholder, kPixGroupElement, kPixSetSize, 0, V(size));
        // The row stacks its visible parts; our containers keep their size, so the row takes theirs.
        int32_t rowSize[2]{0, 0};
        Pix0Inter(r->control, kPixGroupSize, kPixGetSize, 0, V(rowSize));
        // Sums the direct children that are visible, so 30 and 310 make a row of 340. A collapsed
        // row shrinks because its hidden placeholder is left out; the width read above is kept.
        int height = 0;
        const PixValue n = Pix0Inter(r->control, kPixGroupContainer, kContainerChildCount, 0, 0);
        for (PixValue k = 0; k < n; ++k) {
            auto c =
                reinterpret_cast<PixObj>(Pix0Inter(r->control, kPixGroupContainer, kContainerChild, k, 0));
            if (visible(c)) height += heightOf(c);
        }
        rowSize[1] = height;
        Pix0Inter(r->control, kPixGroupElement, kPixSetSize, 0, V(rowSize));
    }
}

void scroll(AlbumTableData* d) {
    if (!d->content) return;
    const int pos =
        d->scrollBar ? static_cast<int>(Pix0Inter(d->scrollBar, kPixGroupScrollBar, kScrollGetPosition, 0, 0))
                     : 0;
    // Scrolling is done through the top margin: position 120 becomes -120, which pulls the content
    // up. The other three margins are set to 0.
    int32_t m[4]{}, want[4]{0, -pos, 0, 0};
    Pix0Inter(d->content, kPixGroupMargins, kMarginsGet, 0, V(m));
    // Margins are written only when they differ, so a layout without scrolling leaves the content
    // untouched.
    if (std::memcmp(m, want, sizeof m) != 0) Pix0Inter(d->content, kPixGroupMargins, kMarginsSet, 0, V(want));
}

// Runs the parent's layout up to three times: once so the lists can tell their wanted size, once
// with the rows resized, and in modes 1 and 2 once more after the scroll position is applied. The
// result is that of the last pass.
PixValue layout(PixObj o, AlbumTableData* d, PixValue p1, PixValue p2) {
    // Resizing rows, changing margins or setting the scroll bar below can ask for a layout of this
    // same table. Such a nested call goes to the parent alone, as it would otherwise start the
    // whole sequence again.
    if (d->layingOut) return parent(o, kPixGroupElement, kPixLayout, p1, p2);
    d->layingOut = 1;
    if (d->mode == 2 && d->scrollBar) Pix0Inter(d->scrollBar, kPixGroupElement, kPixScrollBarLayout, 0, 0);
    parent(o, kPixGroupElement, kPixLayout, p1, p2);
    sizePlaceholders(d, d->mode == 1);
    PixValue result = parent(o, kPixGroupElement, kPixLayout, p1, p2);
    if (d->mode == 1 || d->mode == 2) {
        // Measured after the second pass, when the rows stand at their new heights; earlier values
        // would be stale.
        const int content = contentHeight(d->content), frame = heightOf(d->frame);
        if (content > frame) {
            // Places 3 and 5 carry the heights: content 900 in a frame of 600 gives the bar 900
            // and 600.
            int32_t values[8] = {32, 10, 0, content, 0, frame, 0, 0};
            if (d->scrollBar) {
                if (d->mode == 1) Pix0Inter(d->scrollBar, kPixGroupElement, kPixEnable, 1, 0);
                Pix0Inter(d->scrollBar, kPixGroupScrollBar, kScrollSetMaximumAndPage, 0, V(values));
                if (d->mode == 2) show(d->scrollBar, true);
            }
        } else if (d->scrollBar) {
            if (d->mode == 1) {
                // The position goes to 0 before scroll reads it below, so content that fits the
                // frame again returns to the top.
                Pix0Inter(d->scrollBar, kPixGroupScrollBar, kScrollSetPosition, 0, 0);
                Pix0Inter(d->scrollBar, kPixGroupElement, kPixEnable, 0, 0);
            } else {
                show(d->scrollBar, false);
            }
        }
        scroll(d);
        result = parent(o, kPixGroupElement, kPixLayout, p1, p2);
    }
    for (int i = 1; i <= rowCount(d); ++i) {
        AlbumTableRow* r = rowAt(d, i);
        if (!r->list) continue;
        // Done in each mode once the last pass is over; a list of 12 items is given 0 and 12.
        int32_t range[2] = {0, static_cast<int32_t>(Pix0Inter(r->list, kPixGroupGrid, kGridItemCount, 0, 0))};
        Pix0Inter(r->list, kPixGroupGrid, kGridRange, 0, V(range));
    }
    // There is no return between setting this flag and clearing it. An early exit added in between
    // would leave the table with the parent's layout for good.
    d->layingOut = 0;
    return result;
}

// Overwrites the block without freeing anything, which is right only because a new object owns
// nothing yet.
PixValue MalbCreate(PixObj o) {
    if (AlbumTableData* d = dataOf(o)) *d = AlbumTableData{};
    return 1;
}

PixValue MalbDestroy(PixObj o) {
    AlbumTableData* d = dataOf(o);
    if (!d) return 0;
    // Goes from the last row to the first, so the numbers still to come stay valid and nothing has
    // to shift in the vector.
    for (int n = rowCount(d); n >= 1; --n) removeRow(d, n, false);
    delete d->rows;
    Pix0Release(d->rowTemplate);
    // Both templates are released after the rows, whose lists were given the item template. The
    // block is then cleared, so no pointer to the freed rows remains in it.
    Pix0Release(d->itemTemplate);
    *d = AlbumTableData{};
    return 0;
}

// A copy starts empty: the rows and references belong to the original.
PixValue MalbCopy(PixObj, PixObj copy) {
    // Were the original's pointers left in the copy, destroying both objects would free the same
    // rows and release the same templates twice.
    if (AlbumTableData* d = dataOf(copy)) *d = AlbumTableData{};
    return 1;
}

// Handles layout, initialisation and the table's own command group; the rest goes to the parent.
// Some table commands do their work and still pass the call on, so their result is the parent's.
PixValue MalbProc(PixObj o, uint32_t group, uint32_t command, PixValue p1, PixValue p2) {
    AlbumTableData* d = dataOf(o);
    if (!d) return parent(o, group, command, p1, p2);
    if (group == 3 && command == 0x80000000u) return layout(o, d, p1, p2);
    if ((group == 3 || group == 9) && command == 2) {
        // The parent handles the command first, and the named parts are looked up afterwards; its
        // result is kept for the caller.
        PixValue r = parent(o, group, command, p1, p2);
        initialise(o, d);
        return r;
    }
    if (group != kPixGroupAlbumTable || command > MALB_SET_ROW_TITLE)
        return parent(o, group, command, p1, p2);
    switch (command) {
        case MALB_INSERT_ROW:
            return insertRow(o, d, p1, reinterpret_cast<const char16_t*>(p2));
        case MALB_REMOVE_ROW:
            removeRow(d, p1);
            return 1;
        case MALB_GET_ROW_ITEM: {
            AlbumTableRow* r = rowAt(d, p1);
            return r ? V(r->list) : 0;
        }
        case MALB_GET_ROW_STATE:
            // An unknown row leaves the caller's variable unchanged, so it should hold a sensible
            // value beforehand. The return value is the parent's and does not carry the state.
            if (AlbumTableRow* r = rowAt(d, p1))
                if (auto* out = reinterpret_cast<int*>(p2)) *out = r->state;
            return parent(o, group, command, p1, p2);
        case MALB_SET_ROW_STATE:
            if (AlbumTableRow* r = rowAt(d, p1)) {
                applyState(r, static_cast<int>(p2));
                if (p2 != kRowExpandedOnly) show(r->title2, true);
                mirror(r);
            }
            return parent(o, group, command, p1, p2);
        case MALB_SET_LAYOUT:
            // Only recorded here; the scroll bar and margins follow at the next layout.
            d->mode = static_cast<int>(p1);
            return parent(o, group, command, p1, p2);
        case MALB_REFRESH_ROW:
            // A number past the last row is answered with 1 and does nothing. Below 1 the whole
            // frame is redrawn, without reading any row's count again.
            if (p1 > rowCount(d)) return 1;
            if (p1 < 1) {
                if (d->frame) Pix0Inter(d->frame, kPixGroupElement, kPixRedraw, 0, 0);
            } else {
                updateCount(rowAt(d, p1));
            }
            return 1;
        case MALB_GET_ROW_COUNT:
            return rowCount(d);
        case MALB_SET_ROW_CALLBACK: {
            AlbumTableRow* r = rowAt(d, p1);
            auto* pair = reinterpret_cast<const AlbumTableCallback*>(p2);
            if (!r || !pair) return 0;
            // The pair is copied, so the caller's structure may go after the call. What context
            // points to must last until the row is removed or gets another callback.
            r->callback = pair->function;
            r->context = pair->context;
            if (r->list) Pix0Inter(r->list, kPixGroupElement, pixcore::kPixSetCallback, V(listEvent), V(r));
            return 1;
        }
        case MALB_SET_CURRENT_ROW:
            // Returns the accepted number, or 0 for one out of range, which leaves the current row
            // as it was.
            if (p1 < 1 || p1 > rowCount(d)) return 0;
            d->current = static_cast<int>(p1);
            return p1;
        case MALB_GET_CURRENT_ROW:
            return d->current;
        case MALB_SET_ROW_TITLE: {
            AlbumTableRow* r = rowAt(d, p1);
            if (!r || !p2) return 0;
            // Both check boxes carry the title, so it reads the same whichever of them is showing.
            for (PixObj c : {r->command2, r->command1})
                if (c) Pix0Inter(c, kPixGroupText, kTextSet, 0, p2);
            return 1;
        }
        default:
            return parent(o, group, command, p1, p2);
    }
}

}  // namespace

// Meant to be filled before registration: clearing it later would wipe framework[0], and parent
// would answer 0 to everything.
pixcore::PixClassDescriptor* AlbumTableClassDescriptor() {
    g_descriptor = {};
    g_descriptor.size = pixcore::kPixClassDescriptorSize;
    g_descriptor.parentId = glimfold::kClassAlbumBase;
    g_descriptor.classId = kAlbumTableClass;
    // Has to match the structure exactly, since dataOf treats the object's block as an
    // AlbumTableData.
    g_descriptor.dataSize = sizeof(AlbumTableData);
    g_descriptor.create = MalbCreate;
    g_descriptor.destroy = MalbDestroy;
    g_descriptor.copyOnWrite = MalbCopy;
    g_descriptor.proc = MalbProc;
    return &g_descriptor;
}

}  // namespace hubvane
