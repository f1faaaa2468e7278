// One node of the album tree with its row on screen: a "TreeItem.lui" skin attached to the tree's
// container, drawn from the node's state and kind (icon, highlight, indentation), turning clicks into
// selection, expand and collapse, double-click rename and drops.
#pragma once

#include "app/albums/drag_drop_site.h"
#include "app/albums/rename_box.h"
#include "platform/glimfold/glimfold.h"

namespace hubvane {

class CAlbumTree;
struct AlbumTreeEntry;

// AlbumTreeKind bits (set by the panel).
constexpr int kTreeKindGroup = 0x01, kTreeKindProtected = 0x02, kTreeKindRenamable = 0x04,
              kTreeKindDropTarget = 0x10;
// AlbumTreeState bits (kept by each node).
constexpr int kTreeStateSelected = 0x01, kTreeStateHighlighted = 0x02, kTreeStateExpanded = 0x04,
              kTreeStateDropHighlight = 0x08, kTreeStateShown = 0x10, kTreeStateAlternate = 0x20;
// Pixels of indentation per depth level, and the rename box's offset from it.
constexpr int kTreeIndent = 15, kTreeRenameOffset = 13;

class CAlbumTreeNode : public IRenameTarget {
  public:
    explicit CAlbumTreeNode(CAlbumTree* tree);
    virtual int GetState() const { return state_; }
    // Stores the state and redraws the row.
    virtual void SetState(int state);
    virtual int GetKind() const { return kind_; }
    virtual void SetKind(int kind) { kind_ = kind; }
    virtual void* GetData() const { return data_; }
    virtual void SetData(void* data) { data_ = data; }
    // Copies the text into a buffer of 260 characters; a null buffer is ignored.
    virtual void GetText(char16_t* buffer) const;
    virtual ~CAlbumTreeNode();
    // Shows the row as state and kind say; `renaming` hides the decorations and the selected icon.
    virtual void Update(int renaming);

    CAlbumTreeNode(const CAlbumTreeNode&) = delete;
    CAlbumTreeNode& operator=(const CAlbumTreeNode&) = delete;

    // Loads the row skin and attaches it before `next` (null: at the end); 0 when the skin cannot load.
    int CreateRow(platform::glimfold::PixObj next);
    void SetText(const char16_t* text, bool redraw);
    const char16_t* Text() const { return text_; }
    void SetExpanded(int expand);
    void BeginRename();
    int CommitRename(const char16_t* text) override;
    // Shows or hides the row for the tree's window of rows (the shown count is left alone).
    void ShowRow(int show);
    // Shows or hides the row, keeping the tree's shown count.
    void SetRowShown(int shown);
    int RowShown() const { return rowShown_; }
    // The row skin's height; -1 without a row.
    int RowHeight() const;
    platform::glimfold::PixObj Row() const { return row_; }
    CDragDropSite& Site() { return site_; }

    platform::glimfold::PixValue OnRowEvent(platform::glimfold::PixObj control,
                                            platform::glimfold::PixValue code,
                                            platform::glimfold::PixValue data);
    int OnDropEvent(int code, const void* data);

    // Tests: the refusal messages (resource text ids) instead of message boxes.
    static void SetMessageForTest(void (*show)(unsigned textId));
    // Forgets the last click (tests start each case afresh).
    static void ResetClickForTest();

  private:
    void setLabel();
    void indent();

    platform::glimfold::PixObj boundRow_ = nullptr;
    int kind_ = 0;
    int state_ = 0;
    char16_t text_[260]{};
    void* data_ = nullptr;
    CAlbumTree* tree_;
    platform::glimfold::PixObj row_ = nullptr;
    int rowShown_ = -1;
    bool renamePending_ = false;
    bool indented_ = false;
    CDragDropSite site_;
};

// Sets or clears Shown on the children of `entry`, and on the children of those that are Expanded.
void SetSubtreeShown(AlbumTreeEntry* entry, bool shown);

}  // namespace hubvane
