// The album tree and its rows: where nodes go, selection and expansion, deleting with the neighbour
// rules, the window of rows and its scroll bar, clicks and double clicks, renaming, the row's icon,
// decorations and indentation.
#include "app/albums/album_tree.h"

#include <memory>
#include <string>
#include <vector>

#include "album_ui_fixture.h"
#include "platform/glimfold/control.h"
#include "platform/glimfold/glimfold.h"

namespace hubvane::test {
using namespace platform::glimfold;

namespace {

using platform::glimfold::PixObj;
using platform::glimfold::PixValue;
using platform::pixcore::Pix0Inter;

struct Listener final : IAlbumTreeListener {
    std::vector<CAlbumTreeNode*> selected, renamed, deleted;
    int activations = 0;
    bool refuse = false;
    void OnViewActivated(IThumbActivation*) override { ++activations; }
    void OnNodeSelected(CAlbumTreeNode* n) override { selected.push_back(n); }
    void OnNodeRenamed(CAlbumTreeNode* n) override { renamed.push_back(n); }
    int OnNodeDeleted(CAlbumTreeNode* n) override {
        deleted.push_back(n);
        return refuse ? 0 : 1;
    }
    int OnDropItemsOnNode(CAlbumTreeNode*, int, void*) override { return 1; }
};

std::vector<unsigned>& Messages() {
    static std::vector<unsigned> m;
    return m;
}

class AlbumTree : public AlbumUiTest {
  protected:
    void SetUp() override {
        AlbumUiTest::SetUp();
        Messages().clear();
        CAlbumTreeNode::SetMessageForTest([](unsigned id) { Messages().push_back(id); });
        CAlbumTreeNode::ResetClickForTest();
        skin_ = reinterpret_cast<PixObj>(
            platform::glimfold::PixAppInterface(app_, 15, 0, reinterpret_cast<PixValue>(u"capture.lui")));
        ASSERT_TRUE(skin_);
        Pix0Inter(skin_, kPixGroupElement, kPixInsert,
                  reinterpret_cast<PixValue>(AppContext::GetRootControl()), -1);
        panel_ = Find(skin_, "cata_TreePanel");
        AlbumTreeCreateParams p{0, panel_, 1, &listener_};
        tree_ = CAlbumTree::Create(&p);
        ASSERT_TRUE(tree_);
    }
    void TearDown() override {
        if (tree_) tree_->Destroy();
        Pix0Inter(skin_, kPixGroupElement, kPixInsert, 0, 0);
        platform::pixcore::Pix0Release(skin_);
        CAlbumTreeNode::SetMessageForTest(nullptr);
        AlbumUiTest::TearDown();
    }
    static PixObj Find(PixObj under, const char* name) {
        return reinterpret_cast<PixObj>(
            Pix0Inter(under, kPixGroupContainer, kContainerFind, 1, reinterpret_cast<PixValue>(name)));
    }
    CAlbumTreeNode* Add(const char16_t* text, CAlbumTreeNode* parent, CAlbumTreeNode* after, int kind = 0,
                        int selected = 0) {
        AlbumTreeNodeSpec s{};
        s.kind = kind;
        s.selected = selected;
        std::u16string(text).copy(s.text, 259);
        s.parent = parent;
        s.insertAfter = after;
        return tree_->InsertNode(&s);
    }
    // The tree container at this height, measured as the panel's layout event does.
    void Viewport(int height) {
        PixObj tree = Find(panel_, "cata_tree");
        int32_t size[2] = {142, height};
        Pix0Inter(tree, kPixGroupElement, kPixSetSize, 0, reinterpret_cast<PixValue>(size));
        tree_->OnPanelEvent(panel_, platform::glimfold::kEventMoved, 0);
    }
    static bool RowVisible(CAlbumTreeNode* n) {
        return Pix0Inter(n->Row(), kPixGroupElement, kPixIsVisible, 0, 0) != 0;
    }
    void Click(CAlbumTreeNode* n, int x, int y) {
        POINT p{x, y};
        n->OnRowEvent(nullptr, platform::glimfold::kEventMouseDown, reinterpret_cast<PixValue>(&p));
    }
    // The name of the icon button shown in the row.
    static std::string Icon(CAlbumTreeNode* n) {
        PixObj group = Find(n->Row(), "ocat_2");
        for (PixValue i = 0; i < Pix0Inter(group, kPixGroupContainer, kContainerChildCount, 0, 0); ++i) {
            auto b = reinterpret_cast<PixObj>(Pix0Inter(group, kPixGroupContainer, kContainerChild, i, 0));
            if (Pix0Inter(b, kPixGroupElement, kPixIsVisible, 0, 0)) return platform::pixcore::Pix0GetName(b);
        }
        return "";
    }
    static bool Decorated(CAlbumTreeNode* n) {
        auto c = reinterpret_cast<PixObj>(
            Pix0Inter(Find(n->Row(), "cata_2"), kPixGroupContainer, kContainerChild, 0, 0));
        return Pix0Inter(c, kPixGroupElement, kPixIsVisible, 0, 0) != 0;
    }

    Listener listener_;
    PixObj skin_ = nullptr, panel_ = nullptr;
    CAlbumTree* tree_ = nullptr;
};

TEST_F(AlbumTree, NodesGoUnderTheHiddenRootOrAfterASibling) {
    CAlbumTreeNode* a = Add(u"A", nullptr, nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(Add(u"B", nullptr, nullptr), nullptr);  // a second top-level node needs one to follow
    CAlbumTreeNode* b = Add(u"B", nullptr, a);
    ASSERT_TRUE(b);
    EXPECT_EQ(tree_->GetDepth(b), 0);
    EXPECT_EQ(tree_->GetNodeStore()->Find(a)->next, tree_->GetNodeStore()->Find(b));
    CAlbumTreeNode* child = Add(u"C", b, nullptr);
    EXPECT_EQ(tree_->GetDepth(child), 1);
    EXPECT_EQ(tree_->HasChildren(b), 1);
    // Rows follow the nodes in pre-order inside cata_tree.
    PixObj container = Find(panel_, "cata_tree");
    ASSERT_EQ(Pix0Inter(container, kPixGroupContainer, kContainerChildCount, 0, 0), 3);
    EXPECT_EQ(reinterpret_cast<PixObj>(Pix0Inter(container, kPixGroupContainer, kContainerChild, 2, 0)),
              child->Row());
    CAlbumTreeNode* between = Add(u"D", nullptr, a);  // after A: its row goes before B's
    EXPECT_EQ(reinterpret_cast<PixObj>(Pix0Inter(container, kPixGroupContainer, kContainerChild, 1, 0)),
              between->Row());
    CAlbumTreeNode stranger(tree_);
    EXPECT_EQ(Add(u"E", nullptr, &stranger), nullptr);
    EXPECT_EQ(tree_->RemoveNode(&stranger), 0);
    EXPECT_EQ(tree_->FindNodeByData(nullptr), a);
}

TEST_F(AlbumTree, ASelectedNewNodeExpandsItsParentAndDeselectsTheOthers) {
    CAlbumTreeNode* top = Add(u"Top", nullptr, nullptr, kTreeKindGroup, 1);
    CAlbumTreeNode* group = Add(u"Group", nullptr, top, kTreeKindGroup);
    group->SetExpanded(0);
    CAlbumTreeNode* hidden = Add(u"Hidden", group, nullptr);
    EXPECT_FALSE(hidden->GetState() & kTreeStateShown);  // the parent is collapsed
    EXPECT_FALSE(RowVisible(hidden));
    CAlbumTreeNode* picked = Add(u"Picked", group, nullptr, 0, 1);
    EXPECT_TRUE(group->GetState() & kTreeStateExpanded);
    EXPECT_EQ(picked->GetState() & 0x17, 0x17);  // Selected, Highlighted, Expanded, Shown
    EXPECT_TRUE(hidden->GetState() & kTreeStateShown);
    EXPECT_EQ(top->GetState() & (kTreeStateSelected | kTreeStateHighlighted), 0);
}

TEST_F(AlbumTree, DeletingTheHighlightedNodeSelectsANeighbour) {
    struct Case {
        int removed;   // index among the group's children (3 = the group's only child case)
        int expected;  // index of the node selected afterwards (-1: the parent)
    };
    for (const Case c : {Case{0, 1}, Case{2, 1}, Case{3, -1}}) {
        CAlbumTreeNode* root = Add(u"Root", nullptr, nullptr, kTreeKindGroup | kTreeKindProtected);
        std::vector<CAlbumTreeNode*> kids;
        if (c.removed < 3) {
            for (const char16_t* t : {u"x", u"y", u"z"}) kids.push_back(Add(t, root, nullptr));
        } else {
            kids.push_back(Add(u"only", root, nullptr));
        }
        CAlbumTreeNode* victim = kids[static_cast<size_t>(c.removed < 3 ? c.removed : 0)];
        victim->SetState(victim->GetState() | kTreeStateSelected | kTreeStateHighlighted);
        listener_.selected.clear();
        EXPECT_EQ(tree_->DeleteSelected(), 1);
        CAlbumTreeNode* expect = c.expected < 0 ? root : kids[static_cast<size_t>(c.expected)];
        ASSERT_EQ(listener_.selected.size(), 1u);
        EXPECT_EQ(listener_.selected[0], expect) << c.removed;
        EXPECT_TRUE(expect->GetState() & kTreeStateHighlighted);
        // The protected root stays whatever is selected.
        root->SetState(root->GetState() | kTreeStateSelected);
        tree_->DeleteSelected();
        EXPECT_TRUE(tree_->GetNodeStore()->Find(root));
        tree_->RemoveNode(root);
    }
    // A listener that refuses keeps the node.
    CAlbumTreeNode* kept = Add(u"Kept", nullptr, nullptr, 0, 1);
    listener_.refuse = true;
    EXPECT_EQ(tree_->DeleteSelected(), 0);
    EXPECT_TRUE(tree_->GetNodeStore()->Find(kept));
}

TEST_F(AlbumTree, TheWindowOfRowsFitsTheViewportAndScrollsOnClicksOnTheLastRow) {
    // Rows of 20 in 70 pixels: 3 full rows and a partly visible fourth.
    PixObj bar = Find(panel_, "vscrl_tree");
    CAlbumTreeNode* prev = nullptr;
    std::vector<CAlbumTreeNode*> n;
    for (int i = 0; i < 3; ++i) n.push_back(prev = Add(u"n", nullptr, prev, 0, i == 0));
    Viewport(70);
    EXPECT_EQ(tree_->RowHeightValue(), 20);
    for (CAlbumTreeNode* x : n) EXPECT_TRUE(RowVisible(x));
    EXPECT_FALSE(platform::glimfold::detail::controlOf(bar)->enabled);  // 3 rows fit
    for (int i = 3; i < 8; ++i) n.push_back(prev = Add(u"n", nullptr, prev));
    EXPECT_TRUE(platform::glimfold::detail::controlOf(bar)->enabled);
    int shown = 0;
    for (CAlbumTreeNode* x : n) shown += RowVisible(x);
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(tree_->ScrollPosition(), 0);
    Click(n[1], 1, 1);  // not the last row of the window: nothing moves
    EXPECT_EQ(tree_->ScrollPosition(), 0);
    Click(n[3], 2, 2);  // the partly visible row: one row down
    EXPECT_EQ(tree_->ScrollPosition(), 1);
    EXPECT_FALSE(RowVisible(n[0]));
    EXPECT_TRUE(RowVisible(n[4]));
    EXPECT_EQ(listener_.selected.back(), n[3]);
}

TEST_F(AlbumTree, ExpandingTheHighlightedGroupShowsItsChildrenButNotPastTheGroup) {
    CAlbumTreeNode* prev = nullptr;
    for (int i = 0; i < 3; ++i) prev = Add(u"n", nullptr, prev);
    CAlbumTreeNode* group = Add(u"G", nullptr, prev, kTreeKindGroup);
    std::vector<CAlbumTreeNode*> kids;
    for (int i = 0; i < 6; ++i) kids.push_back(Add(u"k", group, nullptr));
    group->SetExpanded(0);
    Viewport(70);
    EXPECT_EQ(tree_->GetShownCount(), 4);
    Click(group, 3, 3);  // selects the group (last row of the window: one down)
    const int before = tree_->ScrollPosition();
    Click(group, 4, 4);  // the selected group: expanded
    EXPECT_TRUE(group->GetState() & kTreeStateExpanded);
    EXPECT_EQ(tree_->GetShownCount(), 10);
    EXPECT_GE(tree_->ScrollPosition(), before);
    EXPECT_LE(tree_->ScrollPosition(), 3);  // never past the group itself (index 3)
    EXPECT_TRUE(RowVisible(group));
    // Collapsing hides the whole subtree; children of collapsed children stay hidden.
    CAlbumTreeNode* sub = Add(u"sub", kids[0], nullptr);
    Click(group, 5, 5);
    EXPECT_FALSE(kids[0]->GetState() & kTreeStateShown);
    EXPECT_FALSE(sub->GetState() & kTreeStateShown);
    EXPECT_EQ(tree_->GetShownCount(), 4);
}

TEST_F(AlbumTree, DoubleClicksRenameOnlyRenamableNodesAndThirdClicksStartAgain) {
    CAlbumTreeNode* fixed = Add(u"Fixed", nullptr, nullptr, kTreeKindGroup | kTreeKindProtected, 1);
    CAlbumTreeNode* mine = Add(u"Mine", fixed, nullptr, kTreeKindRenamable);
    Viewport(138);
    platform::user::pumpUntilIdle();
    // On the protected group: the second click neither renames nor toggles.
    Click(fixed, 10, 10);  // already selected: toggles (collapses) on the first click
    const int state = fixed->GetState();
    Click(fixed, 10, 10);  // the second of a double click
    EXPECT_EQ(fixed->GetState(), state);
    Click(fixed, 10, 10);  // a third click is a new single click: toggles again
    EXPECT_NE(fixed->GetState() & kTreeStateExpanded, state & kTreeStateExpanded);
    // On the renamable node: the box opens and the typed name comes back through the listener.
    Click(mine, 20, 30);
    Then([] { platform::user::type(nullptr, u"Trip{ENTER}"); });
    Click(mine, 20, 30);
    platform::user::pumpUntilIdle();
    platform::user::advanceTime(kRenameBoxDelayMs);
    platform::user::pumpUntilIdle();
    ASSERT_EQ(listener_.renamed.size(), 1u);
    EXPECT_EQ(std::u16string(mine->Text()), u"Trip");
    EXPECT_EQ(listener_.activations, 0);  // the tree had the focus from the start
}

TEST_F(AlbumTree, RenamesRefuseBadAndTakenNamesAndLabelsShowAmpersands) {
    CAlbumTreeNode* a = Add(u"Holiday", nullptr, nullptr);
    CAlbumTreeNode* b = Add(u"Rock & Roll", nullptr, a, kTreeKindRenamable);
    EXPECT_EQ(b->CommitRename(u"HOLIDAY"), 0);
    EXPECT_EQ(b->CommitRename(u""), 0);
    EXPECT_EQ(b->CommitRename(u"a:b"), 0);
    EXPECT_EQ(Messages(), (std::vector<unsigned>{0x3F9, 0x3F6, 0x3F6}));
    EXPECT_EQ(b->CommitRename(nullptr), 1);
    EXPECT_EQ(std::u16string(b->Text()), u"Rock & Roll");
    char16_t label[64]{};
    auto button = Find(b->Row(), "butn_11");
    Pix0Inter(button, kPixGroupText, kTextGet, 64, reinterpret_cast<PixValue>(label));
    EXPECT_EQ(std::u16string(label), u"Rock && Roll");  // drawn as one "&"
    EXPECT_EQ(b->CommitRename(u"Beach"), 1);
    EXPECT_EQ(listener_.renamed, (std::vector<CAlbumTreeNode*>{b}));
}

TEST_F(AlbumTree, IconsDecorationsAndIndentationFollowStateKindAndDepth) {
    CAlbumTreeNode* group = Add(u"G", nullptr, nullptr, kTreeKindGroup, 1);
    CAlbumTreeNode* child = Add(u"C", group, nullptr);
    CAlbumTreeNode* grandchild = Add(u"GC", child, nullptr, 0, 1);
    EXPECT_EQ(Icon(group), "butn_3");        // expanded group, not selected
    EXPECT_EQ(Icon(grandchild), "butn_12");  // leaf, selected, the tree focused
    EXPECT_TRUE(Decorated(grandchild));
    // Without the focus the highlighted row keeps its decoration and shows the plain icon.
    EXPECT_EQ(tree_->SetFocus(0), 1);
    EXPECT_EQ(tree_->SetFocus(0), 0);
    EXPECT_EQ(Icon(grandchild), "butn_11");
    EXPECT_TRUE(Decorated(grandchild));
    EXPECT_FALSE(Decorated(child));
    // Depth 2: every layer of the icons moved right by 30 pixels.
    auto button = Find(grandchild->Row(), "butn_5");
    auto layer = reinterpret_cast<PixObj>(Pix0Inter(button, kPixGroupImage, kImageLayer, 0, 0));
    int32_t r[4]{};
    ASSERT_TRUE(Pix0Inter(layer, kPixGroupMargins, kMarginsGet, 0, reinterpret_cast<PixValue>(r)));
    EXPECT_EQ(r[0], 30);
    group->SetExpanded(0);
    EXPECT_EQ(Icon(group), "butn_5");
}

}  // namespace
}  // namespace hubvane::test
