// The drag-image manager behind the object runtime: both sides from one class, bitmap duplicates, the image
// window following the drag of its own data object only, hidden on leave and on request, gone with the drop.
#include "platform/ole/drag_image.h"

#include <gtest/gtest.h>

#include "platform/com/ptr.h"
#include "platform/com/runtime.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace platform::ole {
namespace {

// A 4 x 3 bitmap whose pixel (x, y) is RGB(x * 60, y * 80, 200).
HBITMAP makeBitmap() {
    HDC screen = user::GetDC(nullptr);
    HBITMAP b = gdi::CreateCompatibleBitmap(screen, 4, 3);
    HDC dc = gdi::CreateCompatibleDC(screen);
    HGDIOBJ old = gdi::SelectObject(dc, b);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) gdi::SetPixel(dc, x, y, RGB(x * 60, y * 80, 200));
    // The bitmap must leave the memory context before that is deleted, and before pixelOf can
    // select it into another one.
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    user::ReleaseDC(nullptr, screen);
    return b;
}

COLORREF pixelOf(HBITMAP b, int x, int y) {
    HDC screen = user::GetDC(nullptr);
    HDC dc = gdi::CreateCompatibleDC(screen);
    HGDIOBJ old = gdi::SelectObject(dc, b);
    const COLORREF c = gdi::GetPixel(dc, x, y);
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    user::ReleaseDC(nullptr, screen);
    return c;
}

// Each test starts the OLE layer afresh and takes it down again, so no drag image or
// initialisation count passes from one test to the next.
class OleDragImage : public ::testing::Test {
  protected:
    // S_OK is answered only when the thread's count was 0, so a test that left OLE initialised
    // shows up here.
    void SetUp() override { ASSERT_EQ(OleInitialize(nullptr), S_OK); }
    void TearDown() override {
        // Also clears the image when a test stops halfway at a failed assertion.
        detail::endDragImage(data());
        OleUninitialize();
    }
    // The manager only compares data objects; these addresses stand for two drags.
    static IDataObject* data() { return reinterpret_cast<IDataObject*>(&tokens()[0]); }
    static IDataObject* otherData() { return reinterpret_cast<IDataObject*>(&tokens()[1]); }
    static int* tokens() {
        // The static array gives two distinct addresses that stay the same for the whole run. They
        // are not real objects, so no method may be called through them.
        static int t[2];
        return t;
    }
    // The caller owns the returned reference and hands it to Ptr::adopt. T must be the interface
    // that iid names, since the cast from void* is unchecked.
    template <typename T>
    T* make(const IID& iid) {
        void* p = nullptr;
        EXPECT_EQ(com::CoCreateInstance(CLSID_DragDropHelper, nullptr, com::CLSCTX_INPROC_SERVER, iid, &p),
                  S_OK);
        return static_cast<T*>(p);
    }
};

TEST_F(OleDragImage, DuplicatesKeepSizeAndPixels) {
    HBITMAP b = makeBitmap();
    auto copy = static_cast<HBITMAP>(OleDuplicateData(b, CF_BITMAP, 0));
    ASSERT_NE(copy, nullptr);
    // The duplicate is a separate bitmap, so both handles are deleted at the end.
    EXPECT_NE(copy, b);
    gdi::BITMAP info{};
    ASSERT_TRUE(gdi::GetObjectW(copy, sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmHeight, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(pixelOf(copy, x, y), pixelOf(b, x, y)) << x << "," << y;
    EXPECT_EQ(OleDuplicateData(b, CF_TEXT, 0), nullptr);
    EXPECT_EQ(OleDuplicateData(nullptr, CF_BITMAP, 0), nullptr);
    gdi::DeleteObject(copy);
    gdi::DeleteObject(b);
}

TEST_F(OleDragImage, TheImageFollowsItsOwnDragOnly) {
    auto source = com::Ptr<IDragSourceHelper>::adopt(make<IDragSourceHelper>(IID_IDragSourceHelper));
    auto target = com::Ptr<IDropTargetHelper>::adopt(make<IDropTargetHelper>(IID_IDropTargetHelper));
    ASSERT_TRUE(source.get() && target.get());
    // A zero width together with a null bitmap.
    SHDRAGIMAGE bad{{0, 3}, {1, 1}, nullptr, 0};
    EXPECT_EQ(source->InitializeFromBitmap(nullptr, data()), E_INVALIDARG);
    EXPECT_EQ(source->InitializeFromBitmap(&bad, data()), E_INVALIDARG);
    // The key is the colour of pixel (0, 0): the window's shape leaves that pixel out.
    SHDRAGIMAGE image{{4, 3}, {1, 2}, makeBitmap(), RGB(0, 0, 200)};
    // The manager owns the bitmap from here on, so the test never deletes it.
    ASSERT_EQ(source->InitializeFromBitmap(&image, data()), S_OK);
    EXPECT_EQ(dragImageBitmap(), image.hbmpDragImage);

    POINT at{100, 50};
    // A foreign data object is answered with S_OK, but no window appears.
    EXPECT_EQ(target->DragEnter(nullptr, otherData(), &at, 0), S_OK);
    EXPECT_EQ(dragImageWindow(), nullptr);  // another drag
    target->DragEnter(nullptr, data(), &at, 0);
    HWND w = dragImageWindow();
    ASSERT_NE(w, nullptr);
    RECT r{};
    user::GetWindowRect(w, &r);
    // The window's corner is the cursor minus the offset: 100 - 1 = 99 across and 50 - 2 = 48
    // down.
    EXPECT_EQ(r.left, 99);
    EXPECT_EQ(r.top, 48);
    EXPECT_EQ(r.right - r.left, 4);
    EXPECT_EQ(r.bottom - r.top, 3);
    const gdi::Surface* s = user::windowSurface(w);
    ASSERT_NE(s, nullptr);
    // Pixel (2, 1) was drawn as RGB(120, 80, 200). The surface keeps red in the high byte, unlike
    // COLORREF, and the mask ignores the top byte.
    EXPECT_EQ(s->pixel(2, 1) & 0xFFFFFF, 120u << 16 | 80u << 8 | 200u);
    // GetWindowRgn fills an existing region, so an empty one is made first.
    HRGN shape = gdi::CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(user::GetWindowRgn(w, shape), 0);
    EXPECT_FALSE(gdi::PtInRegion(shape, 0, 0));
    // The neighbours differ from the key in one channel only: (1, 0) has red 60 and (0, 1) has
    // green 80, so both stay in the shape.
    EXPECT_TRUE(gdi::PtInRegion(shape, 1, 0));
    EXPECT_TRUE(gdi::PtInRegion(shape, 0, 1));
    EXPECT_TRUE(gdi::PtInRegion(shape, 3, 2));
    gdi::DeleteObject(shape);
    at = {140, 60};
    target->DragOver(&at, 0);
    user::GetWindowRect(w, &r);
    // 140 - 1 = 139.
    EXPECT_EQ(r.left, 139);
    target->Show(FALSE);
    EXPECT_EQ(dragImageWindow(), nullptr);
    // Moving the cursor must not bring back an image hidden on request.
    target->DragOver(&at, 0);
    EXPECT_EQ(dragImageWindow(), nullptr);
    target->Show(TRUE);
    target->DragOver(&at, 0);
    // The same window returns; hiding did not destroy it.
    EXPECT_EQ(dragImageWindow(), w);
    target->DragLeave();
    EXPECT_EQ(dragImageWindow(), nullptr);
    target->DragEnter(nullptr, data(), &at, 0);
    // Unlike leaving, the drop ends the image for good: the window is destroyed and the bitmap is
    // no longer reported.
    EXPECT_EQ(target->Drop(data(), &at, 0), S_OK);
    EXPECT_EQ(dragImageWindow(), nullptr);
    EXPECT_EQ(dragImageBitmap(), nullptr);
    EXPECT_FALSE(user::IsWindow(w));
}

}  // namespace
}  // namespace platform::ole
