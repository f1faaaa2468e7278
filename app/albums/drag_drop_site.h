// Drag and drop inside the main window: the window is one drop target, rectangular sites inside it (one
// per thumbnail view) get enter, over, leave, end and drop calls with site-relative points. The payload
// of a drag (a kind and a copied block) stays in the process; the data object only carries the
// program's drag signature.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi_types.h"
#include "platform/win32/windef.h"

namespace hubvane {

// Codes of DropCallback: 1 enter, 2 over, 3 leave, 4 drag ended, 5 drop; data points at a site-relative
// POINT (0 for code 4). Non-zero at 1 and 2 accepts.
using DropCallback = int (*)(int code, void* context, const void* data);

class CDragDropSite {
  public:
    CDragDropSite();  // registers the site
    virtual ~CDragDropSite();
    CDragDropSite(const CDragDropSite&) = delete;
    CDragDropSite& operator=(const CDragDropSite&) = delete;

    virtual void SetRect(const RECT& rect);
    virtual RECT GetRect() const { return rect_; }
    virtual void SetEnabled(bool on) { enabled_ = on; }
    virtual bool IsEnabled() const { return enabled_; }
    // Runs the drag with this site as the source; the site keeps the bitmap (deleting the previous one).
    virtual bool DoDragDrop(uint32_t allowedEffects, HBITMAP bitmap, POINT hotSpot);
    virtual void Revoke();
    virtual HBITMAP GetDragBitmap() const { return bitmap_; }
    virtual CDragDropSite* GetDragSource() const;
    virtual bool SetDragData(int kind, uint32_t size, const void* data);
    virtual bool GetDropData(int* kind, uint32_t* size, void* buffer) const;
    virtual void SetCallback(DropCallback callback, void* context);

    // Shared state used by the drop target.
    int Call(int code, const void* data) const { return callback_ ? callback_(code, context_, data) : 0; }
    bool accept_ = true;

  private:
    DropCallback callback_ = nullptr;
    void* context_ = nullptr;
    bool enabled_ = false;
    RECT rect_{};
    HBITMAP bitmap_ = nullptr;
};

// The main window's drop target: OLE initialised, registered for the window. False (everything revoked)
// when registration fails.
bool RegisterMainDropTarget(const HWND* mainWindow);
// Revokes the drop target and forgets the window (program exit, failed registration).
void RevokeAll();
int RegisterSite(CDragDropSite* site);
void UnregisterSite(CDragDropSite* site);
// The first enabled site (registration order) containing the main-window client point.
CDragDropSite* FindSiteAt(POINT point);
// Calls every enabled site with a callback; sites registered or unregistered meanwhile change the list
// after the broadcast.
void BroadcastToSites(int code, const void* data);
// The signature text of this program's drags (56 characters).
const char16_t* DragSignature();

}  // namespace hubvane
