// The thumbnail view: the items of one album as a grid of thumbnails in a list element of the panel's
// skin, with clip badges, selection decorations, renaming in place and acting on the selection. All item
// data comes from the owning panel through IThumbViewListener.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/albums/drag_drop_site.h"
#include "app/albums/rename_box.h"
#include "app/shell/main_window/hot_region.h"
#include "platform/glimfold/glimfold.h"
#include "platform/win32/windef.h"

namespace hubvane {

// Kinds of ThumbItemRecord::kind.
constexpr uint32_t kThumbKindPicture = 0x80000000u, kThumbKindClip = 0x40000000u;
constexpr int kThumbBox = 53;
// Clips above this size get the video badge, the others the e-mail badge.
constexpr uint64_t kThumbVideoBadgeAbove = 0x200000;

// The data stored with each element item; owned by the view.
struct ThumbItemRecord {
    char16_t* name;  // heap texts (new[])
    char16_t* path;
    int32_t kind;       // -1 until filled
    HGLOBAL thumbnail;  // from the listener, fitted into the box
    HGLOBAL picture;    // the composed 53 x 53 picture shown
};
// Deletes both texts, frees both pictures and zeroes the record (kind -1).
void FreeThumbItemRecord(ThumbItemRecord* record);

class CThumbView;

class IThumbActivation {
  public:
    virtual bool SetActive(bool on) = 0;
    virtual bool IsActive() const = 0;

  protected:
    ~IThumbActivation() = default;
};

class IThumbViewListener {
  public:
    virtual void OnViewActivated(IThumbActivation* view) = 0;
    virtual ~IThumbViewListener() = default;
    virtual int GetItemCount() = 0;
    // Fills name, path (heap texts), kind and thumbnail.
    virtual bool GetItem(int index, ThumbItemRecord* record) = 0;
    // 2: act on item b; 3: rename item a to the text b; 7: move the items listed in a to index b.
    virtual bool OnItemCommand(int code, intptr_t a, intptr_t b) = 0;
    // 0: current item a state b; 1: item a selected state b; 2: item b opened.
    virtual void OnItemNotify(int code, int a, int b) = 0;
    virtual void OnDropItems(CThumbView* view, int index, int kind, std::vector<int>* list) = 0;
    virtual uint32_t GetDragEffects() = 0;
};

struct ThumbViewCreateParams {
    platform::glimfold::PixObj parent;  // null: the main window's root control
    std::string elementName;
    std::u16string itemSkinFile;
    std::string imagePartName;
    std::string namePartName;
    int option;
};

class CThumbView : public IThumbActivation, public IRenameTarget {
  public:
    CThumbView();
    virtual ~CThumbView();
    CThumbView(const CThumbView&) = delete;
    CThumbView& operator=(const CThumbView&) = delete;

    virtual bool Create(const ThumbViewCreateParams& params);
    virtual bool SetListener(IThumbViewListener* listener);
    // 1 insert (a, select b); 2 delete b; 3, 6 update b; 4 delete all; 5 reload; 7 update a..b.
    virtual bool Command(int code, intptr_t a, intptr_t b);
    virtual void SetShown(bool on);
    virtual bool IsVisible() const;

    bool SetActive(bool on) override;
    bool IsActive() const override { return active_; }
    int CommitRename(const char16_t* text) override;

    void EnableRename(bool on) { renameAllowed_ = on; }
    void EnableDragDrop(bool on, bool force);
    CDragDropSite& site() { return site_; }
    // The site's callback.
    int OnDropEvent(int code, const void* data);
    // The grid index a drop at the element point lands on; -1 without an element.
    int DropIndexFromPoint(int x, int y, bool* onItem) const;
    int GetItemCount() const;
    int GetCurrent() const;
    int GetSelection(int max, int* buffer) const;
    bool IsSelected(int index) const;
    bool IsCurrent(int index) const;
    void Select(int index);
    void SetCurrent(int index);
    void SelectOnly(int index);
    bool ForEachSelected();
    bool Reload();
    bool InsertItem(int index, bool select);
    bool DeleteItem(int index, bool follow);
    void DeleteAllItems();
    bool UpdateItem(int index);

    platform::glimfold::PixObj element() const { return element_; }
    // Event entry of the element (installed by Create).
    platform::glimfold::PixValue OnElementEvent(platform::glimfold::PixObj element,
                                                platform::glimfold::PixValue code,
                                                platform::glimfold::PixValue data);

    // The hot region's mouse callback: a left press activates the view (in capture and monitor mode only
    // inside the mode's thumbnail area).
    void OnRegionMouse(UINT message, WPARAM flags, int x, int y);
    const CHotRegion& hotRegion() const { return region_; }

    // Tests: the refusal messages (resource text ids) instead of message boxes.
    static void SetMessageForTest(void (*show)(unsigned textId));
    // Tests: the main window's mode (null: the main window's own).
    static void SetModeForTest(int (*mode)());

  private:
    void startDrag(int x, int y);
    // The dragged items' pictures inside the 600 x 600 square centred on the element point; null for none.
    HBITMAP makeDragImage(int x, int y);
    void moveDroppedItems(std::vector<int>& list, int index);
    bool fillRecord(int index, ThumbItemRecord* record);
    void setItemPicture(int index, ThumbItemRecord* record);
    void refreshItemState(platform::glimfold::PixValue code, int index, int state);
    void showDecorations(int index, bool focus, bool select, bool unselect);

    ThumbViewCreateParams params_{};
    platform::glimfold::PixObj element_ = nullptr;
    int boxWidth_ = kThumbBox, boxHeight_ = kThumbBox;
    HGLOBAL videoBadge_ = nullptr, emailBadge_ = nullptr;
    int videoBadgeSize_[2]{}, emailBadgeSize_[2]{};
    bool active_ = false;
    bool dragAllowed_ = true;
    bool renameAllowed_ = true;
    int renameIndex_ = -1;
    bool marqueeVisible_ = false;
    bool shown_ = false;
    IThumbViewListener* listener_ = nullptr;
    CDragDropSite site_;
    struct Region : CHotRegion {
        explicit Region(CThumbView* v) : view(v) {}
        void OnRegionMouse(UINT message, WPARAM flags, int x, int y) override {
            view->OnRegionMouse(message, flags, x, y);
        }
        CThumbView* view;
    } region_{this};
};

// The indices of the drag in progress, shared by every view.
std::vector<int>& ThumbDragList();

}  // namespace hubvane
