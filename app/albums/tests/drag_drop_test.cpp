// Drag and drop inside the main window: an injected drag from one thumbnail view reaching the other
// view's OnDropItems, a drag inside one view moving its items, disabled sites, foreign drags, the sites'
// order and broadcast, the payload and the data object's contracts.
#include "app/albums/drag_data_object.h"
#include "app/albums/drag_drop_site.h"
#include "platform/com/ptr.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/glimfold/glimfold.h"
#include "platform/ole/drag_image.h"
#include "platform/ole/ole.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/win32/memory.h"
#include "thumb_view_fixture.h"

namespace hubvane::test {
using namespace platform::glimfold;

namespace {

using namespace platform::ole;
using namespace platform::user;

class AlbumDragDrop : public ThumbViewFixture {
  protected:
    void SetUp() override {
        ThumbViewFixture::SetUp();
        MakeView();
        other_.items = {album_.items[0], album_.items[1]};
        view2_ = MakeViewOn("abm_Monitor", &other_);
        // The panels show their views; a first click on a view not yet shown reloads it.
        view_->SetShown(true);
        view2_->SetShown(true);
        hwnd_ = AppContext::GetMainHwnd();
        ASSERT_TRUE(RegisterMainDropTarget(&hwnd_));
    }
    void TearDown() override {
        RevokeAll();
        view2_.reset();
        ThumbViewFixture::TearDown();
    }
    POINT Screen(int x, int y) {
        POINT p{x, y};
        ClientToScreen(hwnd_, &p);
        return p;
    }
    // A press on item `index` of `view` (it becomes selected alone and current), a move past the grid's
    // threshold (the grid starts the drag), then inside the drag loop a move to `to` and the release.
    void Drag(CThumbView& view, int index, POINT to, std::function<void()> over = nullptr) {
        const POINT from = Cell(view, index);
        Then([=, this] {
            mouseMove(Screen(from.x, from.y));
            mouseButton(Screen(from.x, from.y), WM_LBUTTONDOWN);
        });
        Then([=, this, &view] {
            EXPECT_EQ(view.GetCurrent(), index);
            mouseMove(Screen(from.x + 6, from.y));
        });
        Then([=, this] {
            mouseMove(Screen(to.x, to.y));
            if (over) over();
            mouseButton(Screen(to.x, to.y), WM_LBUTTONUP);
        });
        Drive();
    }
    // Runs the steps from the program's loop: queued messages first, then the next step.
    void Drive() {
        MSG m{};
        for (int guard = 0; guard < 1000; ++guard) {
            if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
                continue;
            }
            if (steps_.empty()) break;
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
        }
    }
    // A point inside the picture of item i of the view (columns past the last item: `after` cells on).
    static POINT Cell(CThumbView& view, int i, int after = 0) {
        auto item = reinterpret_cast<PixObj>(Pix0Inter(view.element(), kPixGroupGrid, kGridItem, i, 0));
        int32_t pos[2]{};
        Pix0Inter(item, kPixGroupElement, kPixGetPosition, 0, reinterpret_cast<PixValue>(pos));
        return {pos[0] + 30 + after * 96, pos[1] + 20};
    }
    FakeAlbum other_;
    std::unique_ptr<CThumbView> view2_;
    HWND hwnd_ = nullptr;
};

TEST_F(AlbumDragDrop, ADragFromOneViewReachesTheOtherViewsDropItems) {
    struct Case {
        POINT to;
        int index;
    };
    const std::vector<Case> cases = {
        {Cell(*view2_, 1, 2), -1},  // the empty area after the last item: append
        {Cell(*view2_, 1), 1},      // the last item itself
        {Cell(*view2_, 0), 0},
    };
    for (const Case& c : cases) {
        other_.drops.clear();
        Drag(*view_, 5, c.to);
        ASSERT_EQ(other_.drops.size(), 1u) << c.index;
        EXPECT_EQ(other_.drops[0].view, view2_.get());
        EXPECT_EQ(other_.drops[0].index, c.index);
        EXPECT_EQ(other_.drops[0].kind, 1);
        EXPECT_EQ(other_.drops[0].list, (std::vector<int>{5}));
        EXPECT_TRUE(album_.drops.empty());
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_NE(view_->site().GetDragBitmap(), nullptr);  // the dragged picture
    }
}

// The drag image follows the cursor over the window, the press point at its hot spot (300, 300), and goes
// with the drop.
TEST_F(AlbumDragDrop, TheDragImageFollowsTheCursor) {
    const POINT to = Cell(*view2_, 0);
    bool seen = false;
    Drag(*view_, 5, to, [&] {
        HWND image = dragImageWindow();
        ASSERT_NE(image, nullptr);
        seen = true;
        RECT r{};
        GetWindowRect(image, &r);
        const POINT at = Screen(to.x, to.y);
        EXPECT_EQ(r.left, at.x - 300);
        EXPECT_EQ(r.top, at.y - 300);
        EXPECT_EQ(r.right - r.left, 600);
        EXPECT_EQ(r.bottom - r.top, 600);
        const platform::gdi::Surface* s = windowSurface(image);
        ASSERT_NE(s, nullptr);
        const COLORREF item5 = album_.items[5].colour;  // 0x00BBGGRR
        const uint32_t want = GetRValue(item5) << 16 | GetGValue(item5) << 8 | GetBValue(item5);
        EXPECT_EQ(s->pixel(300, 300) & 0xFFFFFF, want);
        // The white around the dragged pictures is the colour key: not part of the window's shape.
        HRGN shape = platform::gdi::CreateRectRgn(0, 0, 0, 0);
        ASSERT_NE(GetWindowRgn(image, shape), 0);
        EXPECT_FALSE(platform::gdi::PtInRegion(shape, 5, 5));
        EXPECT_TRUE(platform::gdi::PtInRegion(shape, 300, 300));
        platform::gdi::DeleteObject(shape);
    });
    EXPECT_TRUE(seen);
    ASSERT_EQ(other_.drops.size(), 1u);
    EXPECT_EQ(dragImageWindow(), nullptr);
    EXPECT_EQ(dragImageBitmap(), nullptr);
    // Cancelled with Escape: the image goes too.
    const POINT from = Cell(*view_, 3);
    Then([=, this] {
        mouseMove(Screen(from.x, from.y));
        mouseButton(Screen(from.x, from.y), WM_LBUTTONDOWN);
    });
    Then([=, this] { mouseMove(Screen(to.x, to.y)); });
    Then([&] {
        EXPECT_NE(dragImageWindow(), nullptr);
        PostMessageW(GetCapture(), WM_KEYDOWN, VK_ESCAPE, 0);
    });
    Then([=, this] { mouseButton(Screen(to.x, to.y), WM_LBUTTONUP); });
    Drive();
    EXPECT_EQ(other_.drops.size(), 1u);
    EXPECT_EQ(dragImageWindow(), nullptr);
    EXPECT_EQ(dragImageBitmap(), nullptr);
}

TEST_F(AlbumDragDrop, ADragInsideOneViewMovesItsItems) {
    album_.commands.clear();
    Drag(*view_, 2, Cell(*view_, 6));
    ASSERT_FALSE(album_.commands.empty());
    EXPECT_EQ(album_.commands.back()[0], 7);
    EXPECT_EQ(album_.commands.back()[2], 6);
    EXPECT_TRUE(other_.drops.empty());
    EXPECT_TRUE(view_->IsSelected(2));
}

TEST_F(AlbumDragDrop, ADisabledViewTakesNoDrop) {
    view2_->EnableDragDrop(false, true);
    Drag(*view_, 5, Cell(*view2_, 0));
    EXPECT_TRUE(other_.drops.empty());
    // Nor does it start drags.
    album_.commands.clear();
    Drag(*view2_, 0, Cell(*view_, 1));
    EXPECT_TRUE(album_.drops.empty());
    EXPECT_TRUE(album_.commands.empty());
}

// A data object of another program: plain text only.
TEST_F(AlbumDragDrop, ForeignTextIsRefusedEvenOverASite) {
    auto data = platform::com::Ptr<IDataObject>::adopt(CreateDragDataObject());
    HGLOBAL block = platform::win32::GlobalAlloc(platform::win32::GHND, 16);
    std::memcpy(platform::win32::GlobalLock(block), u"hello", 12);
    platform::win32::GlobalUnlock(block);
    FORMATETC f{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = block;
    ASSERT_EQ(data->SetData(&f, &m, TRUE), S_OK);
    struct Source final : IDropSource {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
        HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
            return escape ? DRAGDROP_S_CANCEL : (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
        }
        HRESULT GiveFeedback(DWORD e) override {
            effects.push_back(e);
            return DRAGDROP_S_USEDEFAULTCURSORS;
        }
        std::vector<DWORD> effects;
    } source;
    const POINT at = Screen(Cell(*view2_, 0).x, Cell(*view2_, 0).y);
    mouseMove(at);
    mouseButton(at, WM_LBUTTONDOWN);
    Then([&] { mouseMove(POINT{at.x + 2, at.y}); });
    Then([&] { mouseButton(at, WM_LBUTTONUP); });
    DWORD effect = 99;
    EXPECT_EQ(platform::ole::DoDragDrop(data.get(), &source, DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, DROPEFFECT_NONE);
    for (DWORD e : source.effects) EXPECT_EQ(e, DROPEFFECT_NONE);
    EXPECT_TRUE(other_.drops.empty());
}

TEST_F(AlbumDragDrop, SitesPayloadAndBroadcast) {
    // Two overlapping enabled sites: the first registered wins; a disabled one is never found.
    CDragDropSite a, b;
    a.SetRect({500, 500, 600, 600});
    b.SetRect({550, 550, 650, 650});
    b.SetEnabled(true);
    EXPECT_EQ(FindSiteAt({560, 560}), &b);
    a.SetEnabled(true);
    EXPECT_EQ(FindSiteAt({560, 560}), &a);
    EXPECT_EQ(FindSiteAt({640, 640}), &b);
    EXPECT_EQ(FindSiteAt({700, 700}), nullptr);

    const uint32_t four = 0x01020304;
    a.SetDragData(7, 4, &four);
    int kind = 0;
    uint32_t out = 0, size = 4;
    EXPECT_TRUE(b.GetDropData(&kind, &size, &out));
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(out, four);
    size = 2;
    EXPECT_FALSE(b.GetDropData(&kind, &size, &out));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(b.GetDragSource(), &a);

    // A site registered from a callback during the broadcast takes effect after it.
    static CDragDropSite* late;
    static int lateCalls;
    static std::unique_ptr<CDragDropSite> made;
    lateCalls = 0;
    a.SetCallback(
        [](int code, void*, const void*) {
            if (code == 4 && !made) {
                made = std::make_unique<CDragDropSite>();
                late = made.get();
                late->SetEnabled(true);
                late->SetCallback([](int, void*, const void*) { return ++lateCalls; }, nullptr);
            }
            return 1;
        },
        nullptr);
    BroadcastToSites(4, nullptr);
    EXPECT_EQ(lateCalls, 0);  // added after the broadcast, not called by it
    late->SetRect({0, 0, 1, 1});
    EXPECT_EQ(FindSiteAt({0, 0}), late);
    made.reset();
}

TEST_F(AlbumDragDrop, TheDataObjectKeepsItsFormatContracts) {
    auto data = platform::com::Ptr<IDataObject>::adopt(CreateDragDataObject());
    HGLOBAL block = platform::win32::GlobalAlloc(platform::win32::GHND, 8);
    FORMATETC text{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    m.tymed = TYMED_HGLOBAL;
    m.hGlobal = block;
    EXPECT_EQ(data->SetData(&text, &m, FALSE), E_NOTIMPL);
    ASSERT_EQ(data->SetData(&text, &m, TRUE), S_OK);

    DVTARGETDEVICE device{};
    struct Case {
        FORMATETC f;
        HRESULT want;
    };
    const std::vector<Case> cases = {
        {text, S_OK},
        {{CF_TEXT, &device, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, DV_E_DVTARGETDEVICE},
        {{CF_TEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_FILE}, DV_E_TYMED},
        {{CF_BITMAP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}, DV_E_FORMATETC},
        {{CF_TEXT, nullptr, DVASPECT_CONTENT, 0, TYMED_HGLOBAL}, DV_E_FORMATETC},
    };
    for (const Case& c : cases) EXPECT_EQ(data->QueryGetData(&c.f), c.want) << c.f.cfFormat;
    // Handed out by reference: the caller's release leaves the data intact.
    for (int round = 0; round < 2; ++round) {
        STGMEDIUM got{};
        ASSERT_EQ(data->GetData(&text, &got), S_OK);
        EXPECT_EQ(got.hGlobal, block);
        ReleaseStgMedium(&got);
    }
    FORMATETC canonical{};
    EXPECT_EQ(data->GetCanonicalFormatEtc(&text, &canonical), DATA_S_SAMEFORMATETC);
    EXPECT_EQ(data->GetDataHere(nullptr, &m), E_INVALIDARG);
    EXPECT_EQ(data->GetDataHere(&text, &m), E_NOTIMPL);
    EXPECT_EQ(data->DAdvise(&text, 0, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(data->EnumDAdvise(nullptr), OLE_E_ADVISENOTSUPPORTED);

    // The enumerator over three formats.
    const FORMATETC three[3] = {text, {CF_BITMAP, nullptr, 1, -1, TYMED_GDI}, {49000, nullptr, 1, -1, 1}};
    auto e = platform::com::Ptr<IEnumFORMATETC>::adopt(CreateFormatEnumerator(three, 3));
    FORMATETC got[4]{};
    ULONG n = 9;
    EXPECT_EQ(e->Next(2, got, nullptr), S_FALSE);  // more than one without a count
    EXPECT_EQ(e->Next(0, got, &n), S_FALSE);
    EXPECT_EQ(e->Next(2, got, &n), S_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(got[1].cfFormat, CF_BITMAP);
    platform::com::Ptr<IEnumFORMATETC> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    EXPECT_EQ(e->Next(4, got, &n), S_FALSE);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(got[0].cfFormat, 49000);
    EXPECT_EQ(e->Next(1, got, &n), S_FALSE);
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK);  // the clone kept position 2
    EXPECT_EQ(got[0].cfFormat, 49000);
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(2), S_OK);
    EXPECT_EQ(e->Skip(1), S_FALSE);  // would reach the end: position unchanged
    EXPECT_EQ(e->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0].cfFormat, 49000);
}

}  // namespace
}  // namespace hubvane::test
