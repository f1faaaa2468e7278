// The state every skin control keeps (the element class's data block points at it); internal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/glimfold/glimfold.h"
#include "platform/glimfold/skin_format.h"

namespace platform::glimfold::detail {

class SkinWindow;

enum class Kind {
    Element,
    Container,
    Button,
    Check,
    Radio,
    RadioGroup,
    Text,
    ScrollBar,
    Edit,
    List,
    Combo,
    Menu,
    MenuItem,
    Image,
    Grid
};
enum class Layout { None, Vertical, Horizontal };

// A picture of a control: top-down rows of 0x00RRGGBB.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

struct ListItem {
    std::u16string text;
    PixValue data = 0;
};

// One entry of an item grid: its control is the grid's child at the same index.
struct GridEntry {
    PixValue data = 0;
    bool selected = false;
    bool filled = false;  // 2053 was sent for it
};

struct Control {
    PixObj self = nullptr;
    Kind kind = Kind::Element;
    PixObj parent = nullptr;       // not retained
    std::vector<PixObj> children;  // retained
    int x = 0, y = 0, width = 0, height = 0;
    int skinWidth = 0, skinHeight = 0;  // as the skin file gave them
    bool visible = true, enabled = true;
    std::u16string text, tooltip;
    uint32_t colour = kNoColour, textColour = 0x000000, borderColour = kNoColour;
    int fontSize = 12;
    bool bold = false;
    int align = 0;  // 0 left, 1 centre, 2 right
    Layout layout = Layout::None;
    int spacing = 0;
    int margin[4]{};
    int state = 0;  // check and radio; the mark of a button
    bool marked = false;
    std::string popup;  // a button's menu
    int scrollPos = 0, scrollMin = 0, scrollMax = 100, scrollPage = 10, scrollLine = 1, scrollPageStep = 10;
    int editLimit = 0;
    bool password = false;
    bool editable = false;        // a combo with a text box
    bool doubleActivate = false;  // a list: a click selects, a double click activates
    HWND editWindow = nullptr;
    std::vector<ListItem> items;
    int current = -1;
    bool menuOpen = false;
    int cursorKind = 0;
    std::shared_ptr<const Picture> picture;  // layer 0: the skin's picture
    std::shared_ptr<const Picture> content;  // layer 1: pixels written by the program (5/8)
    RECT layerRect[2]{};                     // empty: the whole control
    PixObj layerObject[2]{};                 // made on first use, retained
    PixObj shownPicture = nullptr;           // image controls: the picture object shown (100/8), retained
    PixValue* cursorVariable = nullptr;      // 3/62
    // Item grids.
    std::vector<GridEntry> grid;
    PixObj itemTemplate = nullptr;  // retained
    int cellWidth = 64, cellHeight = 64;
    int firstRow = 0;
    SkinWindow* window = nullptr;  // only on a root shown in a window
    bool pressed = false, hot = false;
};

// The control of an element object (null for other objects).
Control* controlOf(PixObj object);
// Creates an object of the kind's class (or `classId` when non-zero) with its control.
PixObj createControl(Kind kind, uint32_t classId = 0);
Kind kindOf(const std::string& skinKind);
uint32_t classOf(Kind kind);

// Tree helpers.
PixObj rootOf(PixObj object);
PixObj findDescendant(PixObj object, std::string_view name);
void insertChild(PixObj parent, PixObj child, PixValue before);
void detach(PixObj child);
POINT clientPosition(PixObj object);
bool effectivelyVisible(PixObj object);
// Lays the tree out again and asks its window to repaint.
void relayout(PixObj object);
void layoutTree(PixObj root);
void requestRedraw(PixObj object);
// Sets up the window's own child windows (edits) after the tree is placed.
void syncChildWindows(PixObj root);

// Fires an event with the object retained around the call. When the outermost event returns, every
// control marked meanwhile (39/1) and still marked gets event 16.
PixValue fire(PixObj object, PixValue event, PixValue data);
// A control was marked: its event 16 follows once the running event returns (at once when none runs).
void scheduleMarked(PixObj object);

// Pictures, layers and picture objects (pictures.cpp).
void registerPictureClasses();
PixObj layerOf(PixObj control, int index);
void releaseLayers(Control* c);
// The picture an image object or a picture object holds (null when none).
std::shared_ptr<const Picture> pictureOfObject(PixObj object);

// Item grids (item_grid.cpp).
PixValue gridCommand(PixObj grid, uint32_t cmd, PixValue p1, PixValue p2, bool& handled);
void layoutGrid(PixObj grid);
int gridColumns(const Control& c);
// The grid item that holds `control` (itself or an ancestor), and its index; null when none.
PixObj gridItemOf(PixObj control, PixObj* grid, int* index);
void gridClick(PixObj grid, int index, bool doubleClick);
void gridDragStart(PixObj grid, POINT p);
// Sends 2053 for items shown for the first time.
void fillVisibleItems(PixObj root);

// The control's text: its edit window's when it has one (control_button.cpp).
std::u16string controlText(const Control& c);
// A combo's text (its text box's too) after an item was chosen.
void setComboText(Control* c, const std::u16string& text);

// Lets the automation's scripts name skin controls ("WINDOW/@name", drawn_controls.cpp).
void registerDrawnControlFinder();

// Outside element classes lay themselves out through 3/3 and 3/0x80000000.
bool isOutsideClass(PixObj object);
void layoutChildren(PixObj object);

// Drawing: the tree into a surface context at its client position; open menus and popups last.
void drawTree(HDC hdc, PixObj root);
// Deepest visible control under the client point, or null.
PixObj hitTest(PixObj root, POINT point);

}  // namespace platform::glimfold::detail

namespace platform::glimfold::detail {
// Where a scroll bar's parts lie along its length: arrows, thumb start and thumb length.
struct ScrollGeometry {
    bool vertical;
    int length, arrow, thumbAt, thumb;
};
ScrollGeometry scrollGeometry(const Control& c);
int scrollPositionAt(const Control& c, int along);
}  // namespace platform::glimfold::detail
