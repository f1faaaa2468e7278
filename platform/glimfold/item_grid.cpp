// Item grids: copies of an item template laid out in cells, with per-item data, selection, the current item,
// visible range, hit-testing and the events of clicks on items.
#include <algorithm>

#include "platform/glimfold/control.h"
#include "platform/glimfold/skin_window.h"

namespace platform::glimfold::detail {

using namespace pixcore;

namespace {

// Entries follow the children (someone may have inserted a child directly).
void syncEntries(Control& c) {
    // Only the length is matched, by adding or dropping entries at the end, so cases 27 and 30 of
    // gridCommand insert and erase at the item's own index.
    c.grid.resize(c.children.size());
}

// Rounds up, so a row that is partly visible counts: an inner height of 100 with cells of 30 gives
// (100 + 29) / 30 = 4. The result is at least 1, even when the margins use up the height.
int visibleRows(const Control& c) {
    int inner = c.height - c.margin[1] - c.margin[3];
    return std::max(1, (inner + c.cellHeight - 1) / std::max(1, c.cellHeight));
}

// Rounds up to count a last row that is not full: 7 children in 3 columns give 9 / 3 = 3 rows, and
// no children give 0.
int rowCount(const Control& c) {
    int cols = gridColumns(c);
    return (static_cast<int>(c.children.size()) + cols - 1) / cols;
}

// The sign is tested before the cast, since a negative index would turn into a huge size_t.
bool valid(const Control& c, PixValue i) {
    return i >= 0 && static_cast<size_t>(i) < c.children.size();
}

// The record lives in this stack frame, so a handler must copy the two numbers if it needs them
// after fire returns.
void fireRecord(PixObj grid, PixValue event, int32_t a, int32_t b) {
    int32_t record[2] = {a, b};
    fire(grid, event, reinterpret_cast<PixValue>(record));
}

}  // namespace

// Rounds down, so a column that does not fit whole is left out: width 200 with side margins of 5
// and cells of 60 gives 190 / 60 = 3. The minimum of 1 lets callers divide by the result.
int gridColumns(const Control& c) {
    return std::max(1, (c.width - c.margin[0] - c.margin[2]) / std::max(1, c.cellWidth));
}

// Places items row by row and shifts them up by firstRow. With 3 columns, item 7 falls in column
// 1, row 2; if firstRow is 1, it sits one cell height below the top margin. Rows above firstRow
// get positions above the margin. Item sizes are left alone.
void layoutGrid(PixObj grid) {
    Control& c = *controlOf(grid);
    syncEntries(c);
    int cols = gridColumns(c);
    for (size_t i = 0; i < c.children.size(); ++i) {
        Control* item = controlOf(c.children[i]);
        int col = static_cast<int>(i) % cols, row = static_cast<int>(i) / cols;
        item->x = c.margin[0] + col * c.cellWidth;
        item->y = c.margin[1] + (row - c.firstRow) * c.cellHeight;
    }
}

// Answers a command sent to the grid. The entries are synchronised first, so the cases below may
// index c.grid with any index that passes valid.
PixValue gridCommand(PixObj grid, uint32_t cmd, PixValue p1, PixValue p2, bool& handled) {
    Control& c = *controlOf(grid);
    syncEntries(c);
    handled = true;
    // Meaningful just for commands that pass an address in p2; cases 27 and 57 take p2 as the
    // item's data value instead.
    auto* ints = reinterpret_cast<int32_t*>(p2);
    switch (cmd) {
        // The lower bound of 1 matters because case 37 divides by the cell sizes directly.
        case 2:
        case 4:
            (cmd == 2 ? c.cellWidth : c.cellHeight) = std::clamp(static_cast<int>(p1), 1, 16384);
            relayout(grid);
            return 1;
        case 13:
            // The height covers every row, not just the visible ones, and leaves the margins out.
            if (ints) ints[0] = c.width, ints[1] = rowCount(c) * c.cellHeight;
            return 1;
        case 15:
            return static_cast<PixValue>(c.children.size());
        case 19:
            return valid(c, p1) ? reinterpret_cast<PixValue>(c.children[p1]) : 0;
        case 20: {
            auto* skin = reinterpret_cast<PixObj>(p2);
            if (!controlOf(skin)) return 0;
            // Retained before the old template is released, so setting the same object again
            // cannot destroy it in between.
            Pix0Retain(skin);
            Pix0Release(c.itemTemplate);
            c.itemTemplate = skin;
            return 1;
        }
        case 22:
            if (ints) std::copy_n(c.margin, 4, ints);
            return ints ? 1 : 0;
        case 25:
            return c.current;
        case 27: {
            if (!c.itemTemplate) return -1;
            PixObj item = Pix0CopyObject(c.itemTemplate);
            if (!item) return -1;
            // An index that names no existing item means append, and insertChild then gets -1
            // instead of a sibling.
            size_t at = valid(c, p1) ? static_cast<size_t>(p1) : c.children.size();
            insertChild(grid, item, at < c.children.size() ? reinterpret_cast<PixValue>(c.children[at]) : -1);
            // Gives up the reference that came with the copy; from here the item depends on the
            // one held through the child list.
            Pix0Release(item);
            c.grid.insert(c.grid.begin() + static_cast<ptrdiff_t>(at), GridEntry{p2, false, false});
            // Keeps the current mark on the same item: with current 4, an insertion at 2 makes it
            // 5. A current of -1 stays, as the index is not negative.
            if (c.current >= static_cast<int>(at)) ++c.current;
            relayout(grid);
            return static_cast<PixValue>(at);
        }
        case 30: {
            if (!valid(c, p1)) return 0;
            PixObj item = c.children[p1];
            // The entry goes while p1 still names the same item in both lists; detaching first
            // would leave the two out of step.
            c.grid.erase(c.grid.begin() + p1);
            detach(item);
            // Removing the current item leaves none current, and removing one before it moves the
            // index down: current 5 becomes 4 when item 2 goes.
            if (c.current == p1)
                c.current = -1;
            else if (c.current > p1)
                --c.current;
            relayout(grid);
            return 1;
        }
        // The index of the first item in the top visible row: firstRow 2 with 3 columns gives 6.
        case 36:
            return static_cast<PixValue>(c.firstRow) * gridColumns(c);
        case 37: {
            auto* out = reinterpret_cast<int32_t*>(p1);
            // Written before the tests, so each miss below leaves -1 in the output.
            if (out) *out = -1;
            if (!ints) return 0;
            int x = ints[0] - c.margin[0], y = ints[1] - c.margin[1];
            // Negative offsets must be refused here because division rounds towards zero and would
            // put them in cell 0. The right-hand limit stops a point beyond the last column from
            // counting as the first item of the next row.
            if (x < 0 || y < 0 || x >= gridColumns(c) * c.cellWidth) return 0;
            int index = (y / c.cellHeight + c.firstRow) * gridColumns(c) + x / c.cellWidth;
            if (!valid(c, index)) return 0;
            if (out) *out = index;
            return 1;
        }
        // Sets state without firing events, unlike gridClick. For 43, a zero flag clears the
        // current item just when the index given is the current one.
        case 42:
        case 43: {
            if (!ints || !valid(c, ints[0])) return 0;
            if (cmd == 42)
                c.grid[ints[0]].selected = ints[1] != 0;
            else if (ints[1])
                c.current = ints[0];
            else if (c.current == ints[0])
                c.current = -1;
            requestRedraw(grid);
            return 1;
        }
        case 46:
            if (!valid(c, p1) || !ints) return 0;
            ints[0] = static_cast<int32_t>(p1 % gridColumns(c));
            // The row is relative to firstRow, so an item scrolled off the top gets a negative
            // row.
            ints[1] = static_cast<int32_t>(p1 / gridColumns(c)) - c.firstRow;
            return 1;
        case 47:
            if (ints) ints[0] = gridColumns(c), ints[1] = visibleRows(c);
            return ints ? 1 : 0;
        case 48: {
            auto* cell = reinterpret_cast<const int32_t*>(p2 ? p2 : p1);
            return cell ? cell[1] * gridColumns(c) + cell[0] : -1;
        }
        case 56:
            return valid(c, p1) ? c.grid[p1].data : 0;
        case 57: {
            if (!valid(c, p1)) return 0;
            PixValue old = c.grid[p1].data;
            c.grid[p1].data = p2;
            return old;
        }
        case 65:
            // Scrolls by the least amount that brings the row into range. With firstRow 0 and 4
            // visible rows, row 6 gives firstRow 6 - 4 + 1 = 3.
            if (valid(c, p1)) {
                int row = static_cast<int>(p1) / gridColumns(c);
                if (row < c.firstRow)
                    c.firstRow = row;
                else if (row >= c.firstRow + visibleRows(c))
                    c.firstRow = row - visibleRows(c) + 1;
                relayout(grid);
            }
            return 1;
        case 66:
            return std::count_if(c.grid.begin(), c.grid.end(), [](const GridEntry& e) { return e.selected; });
        // p1 is the capacity of the output array in numbers; the result is how many indices were
        // written, in ascending order.
        case 67: {
            auto* out = reinterpret_cast<int32_t*>(p2);
            PixValue n = 0;
            for (size_t i = 0; i < c.grid.size() && out && n < p1; ++i)
                if (c.grid[i].selected) out[n++] = static_cast<int32_t>(i);
            return n;
        }
        case 70:
            return valid(c, p1) && c.current == p1 ? 1 : 0;
        case 71:
            if (Control* r = controlOf(rootOf(grid)); r && r->window) r->window->cancelTracking();
            return 1;
        default:
            return 1;  // set-up values (6, 8, 10, 24, 39, 45, 53, 69)
    }
}

// Climbs from a control to the nearest ancestor, or itself, whose parent is a grid, so a click on
// a part inside an item finds the item. Either output may be null, and neither is written when
// there is no such item.
PixObj gridItemOf(PixObj control, PixObj* grid, int* index) {
    for (PixObj o = control; o; o = controlOf(o)->parent) {
        PixObj parent = controlOf(o)->parent;
        if (parent && controlOf(parent)->kind == Kind::Grid) {
            Control& g = *controlOf(parent);
            auto it = std::find(g.children.begin(), g.children.end(), o);
            if (grid) *grid = parent;
            if (index) *index = static_cast<int>(it - g.children.begin());
            return o;
        }
    }
    return nullptr;
}

void gridClick(PixObj grid, int index, bool doubleClick) {
    Control& c = *controlOf(grid);
    syncEntries(c);
    // Handlers run during the events below and may drop the last outside reference; c refers into
    // this object until the end.
    Pix0Retain(grid);
    for (size_t i = 0; i < c.grid.size(); ++i)
        if (c.grid[i].selected && static_cast<int>(i) != index) {
            c.grid[i].selected = false;
            fireRecord(grid, kEventItemSelection, static_cast<int32_t>(i), 0);
        }
    if (valid(c, index)) {
        // Taken before the current item changes: the first click on an item makes it current, and
        // a further single click activates it.
        bool wasCurrent = c.current == index;
        if (!c.grid[index].selected) {
            c.grid[index].selected = true;
            fireRecord(grid, kEventItemSelection, index, 1);
        }
        if (!wasCurrent) {
            // The old item is told that it lost the mark before the new one is told that it has
            // it.
            if (c.current >= 0) fireRecord(grid, kEventItemCurrent, c.current, 0);
            c.current = index;
            fireRecord(grid, kEventItemCurrent, index, 1);
        }
        if (doubleClick)
            fireRecord(grid, kEventGridActivated, index, 0);
        else if (wasCurrent)
            fireRecord(grid, kEventItemActivated, index, 0);
    }
    // A click anywhere in the grid also activates the grid itself.
    if (!doubleClick) fire(grid, kEventClicked, 0);
    requestRedraw(grid);
    Pix0Release(grid);
}

void gridDragStart(PixObj grid, POINT p) {
    fireRecord(grid, kEventDragStart, p.x, p.y);
}

// Asks for the content of visible items the first time they come into range, then goes down the
// tree. With 3 columns, firstRow 1 and 4 visible rows, the range is items 3 to 14. Hidden controls
// are skipped with everything below them.
void fillVisibleItems(PixObj root) {
    Control* c = controlOf(root);
    if (!c || !c->visible) return;
    if (c->kind == Kind::Grid) {
        syncEntries(*c);
        int cols = gridColumns(*c), first = c->firstRow * cols, last = (c->firstRow + visibleRows(*c)) * cols;
        for (int i = first; i < last && valid(*c, i); ++i)
            if (!c->grid[i].filled) {
                // Marked before the event, so a handler that leads back here does not cause a
                // second request for the same item.
                c->grid[i].filled = true;
                int32_t record[1] = {i};
                fire(root, kEventItemContent, reinterpret_cast<PixValue>(record));
                // The handler may have removed children, so the index is tested again before the
                // loop goes on.
                if (!valid(*c, i)) break;
            }
    }
    // Works on a copy with each child retained, because handlers called deeper down may change the
    // list or release a child not yet visited.
    std::vector<PixObj> children = c->children;
    for (PixObj child : children) Pix0Retain(child);
    for (PixObj child : children) {
        fillVisibleItems(child);
        Pix0Release(child);
    }
}

}  // namespace platform::glimfold::detail
