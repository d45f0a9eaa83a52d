// The surround linker's page: its rows and locked cells for a bus and its instances, what its
// cells and the relink button ask of the linker, and its life as a component page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/plugins/ui/surround_linker_prop_page.h"
#include "platform/com/task_mem.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "tests/support/fake_linker_properties.h"
#include "tests/ui/framework/dialogs_fixture.h"

namespace {

using vexil_test::FakeLinkerProperties;

// Drives a real page window against a fake linker and checks both directions: which rows and locks
// the linker's data produce, and which calls a toggle, a choice or the relink button leaves in the
// fake's log. SetUp creates the parent frame and the page; open() then hands over the linker with
// SetObjects before Activate builds the window, and empties the log so that a test sees its own
// calls. Tests change the fake's data in place and call OnChanged to make the page read it again.
constexpr RECT kPageRect{0, 0, 542, 310};

// A site that only counts its references.
struct CountingSite final : IPropertyPageSite {
    // Starts at 1 for the test's own reference, so a page that holds the site shows 2 and one that
    // has let go shows 1.
    ULONG refs = 1;
    // Refusing every interface also lets this struct stand in for an object that is not a linker,
    // which SetObjects must reject.
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // Counts down without deleting, since the sites are locals of a test.
    ULONG Release() override { return --refs; }
    HRESULT OnStatusChange(DWORD) override { return S_OK; }
    HRESULT GetLocaleID(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
};

// Six channels, four instances: 0 on L/R (all linked), 1 on C (partly linked, bypassed),
// 2 on LFE (none linked), 3 on Ls/Rs.
void fiveOne(FakeLinkerProperties& props) {
    // A position in this list is the channel index that the instances and the choice lists use.
    props.channelNames = {u"Left", u"Right", u"Center", u"LFE", u"Left Surround", u"Right Surround"};
    // Each entry is first channel, second channel (-1 for none), link state (0 all linked, 1 some,
    // 2 none) and bypass.
    props.instances = {{0, 1, 0, 0}, {2, -1, 1, 1}, {3, -1, 2, 0}, {4, 5, 0, 0}};
}

class SurroundLinkerPage : public vexil_test::DialogsTest {
protected:
    // A fatal failure here skips the test body but still runs TearDown, so page_ can be null
    // there.
    void SetUp() override {
        DialogsTest::SetUp();
        ASSERT_TRUE(parent_.CreateEx(0, nullptr, u"Frame", WS_OVERLAPPED | WS_VISIBLE, RECT{0, 0, 600, 400}, nullptr, 0));
        ASSERT_EQ(CreateSurroundLinkerPage(&page_), S_OK);
        ASSERT_NE(page_, nullptr);
        // Filled but not yet handed over, so tests can check the page before it has a linker or
        // change the data first.
        fiveOne(props_);
    }
    void TearDown() override {
        if (page_) {
            // The window goes first, then the linker reference, then the page itself. On a page
            // without a window Deactivate just answers S_FALSE, so tests that already closed it
            // need no special case.
            page_->Deactivate();
            page_->SetObjects(0, nullptr);
            page_->Release();
        }
        // Comes after the page is closed, because the page's window is a child of this one.
        parent_.DestroyWindow();
        DialogsTest::TearDown();
    }
    // An unchecked downcast, valid because CreateSurroundLinkerPage made the object.
    CSurroundLinkerPropPage* impl() const { return static_cast<CSurroundLinkerPropPage*>(page_); }
    void open() {
        IUnknown* objects[] = {&props_};
        ASSERT_EQ(page_->SetObjects(1, objects), S_OK);
        ASSERT_EQ(page_->Activate(parent_.m_hWnd, &kPageRect, FALSE), S_OK);
        // Drops whatever binding and first filling logged, so expected logs start from an empty
        // list.
        props_.log.clear();
    }
    HWND list(int id) const { return ::GetDlgItem(impl()->m_hWnd, id); }
    int rows(int id) const { return static_cast<int>(::SendMessageW(list(id), LVM_GETITEMCOUNT, 0, 0)); }
    // Reads the text the list control really holds, not the page's data. The zeroed buffer makes
    // an empty cell come back as an empty string, and longer texts are cut at 63 characters.
    std::u16string cell(int id, int row, int column) const {
        WCHAR buffer[64] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 64;
        ::SendMessageW(list(id), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        return buffer;
    }
    // Which of the five cells of a row are locked, as "01011".
    std::string locked(int row) {
        // Columns run number, first channel, second channel, link, active, so "00011" means just
        // link and active are locked.
        std::string out;
        for (int c = 0; c < 5; ++c) out += impl()->InstancesList().IsCellDisabled(row, c) ? '1' : '0';
        return out;
    }
    // Calls the page's handler directly, past the list's own click handling, so a locked cell can
    // be toggled here too.
    void toggle(int row, int column) {
        CEIPListCtrl::Cell c{row, column, -1};
        impl()->OnToggle(CSurroundLinkerPropPage::kInstances, c);
    }
    void select(int id, int row) {
        LVITEMW item{};
        // Only the bits in the mask change and other rows are not touched, so two calls leave two
        // rows selected.
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        ::SendMessageW(list(id), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }

    CWnd parent_;
    IPropertyPage* page_ = nullptr;
    FakeLinkerProperties props_;
};

TEST_F(SurroundLinkerPage, SixChannelsAndFourInstancesGiveSixRowsTheFifthOnlyChoosingAndTheSixthLocked) {
    open();
    const int id = CSurroundLinkerPropPage::kInstances;
    // The row count follows the six channels, not the four instances; adding a fifth instance
    // later leaves it at six.
    ASSERT_EQ(rows(id), 6);
    const std::vector<std::vector<std::u16string>> texts = {
        {u"1", u"Left", u"Right"}, {u"2", u"Center", u""}, {u"3", u"LFE", u""},
        {u"4", u"Left Surround", u"Right Surround"}, {u"5", u"", u""}, {u"6", u"", u""}};
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(cell(id, r, c), texts[r][c]) << r << "," << c;
    }
    for (int r = 0; r < 4; ++r) EXPECT_EQ(locked(r), "00000") << r;
    // One row past the last instance: channels can be chosen to create it, but there is nothing
    // yet to link or bypass. The row after that is fully locked, so instances are added strictly
    // in order.
    EXPECT_EQ(locked(4), "00011");
    EXPECT_EQ(locked(5), "11111");

    // Link: all linked checked, some indeterminate, none clear; active unless bypassed.
    CEIPListCtrl& l = impl()->InstancesList();
    EXPECT_EQ(l.GetCellValue(0, 3), 1);
    EXPECT_EQ(l.GetCellValue(1, 3), 2);
    EXPECT_EQ(l.GetCellValue(2, 3), 0);
    EXPECT_EQ(l.GetCellValue(0, 4), 1);
    EXPECT_EQ(l.GetCellValue(1, 4), 0);

    // The locked row draws in the grey of disabled cells, an open one in white.
    RedrawWindow(list(id), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    RECT open{}, shut{};
    l.GetCellRect(3, 1, &open);
    l.GetCellRect(5, 1, &shut);
    HDC dc = GetDC(list(id));
    // Probes three pixels inside the cell at mid height. The point has to hit background, since
    // row 3 holds text in this column.
    EXPECT_EQ(GetPixel(dc, open.left + 3, (open.top + open.bottom) / 2), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, shut.left + 3, (shut.top + shut.bottom) / 2), RGB(0xE6, 0xE6, 0xE6));
    ReleaseDC(list(id), dc);
}

TEST_F(SurroundLinkerPage, ChoosingAChannelAssignsItAndTheFifthRowAddsAnInstance) {
    open();
    // Row 4 is the fifth, empty row. GetChoices takes the cell by reference and writes the current
    // choice into selection.
    CEIPListCtrl::Cell wanted{4, CSurroundLinkerPropPage::kFirstChannel, -1};
    std::vector<CString> choices;
    impl()->GetChoices(CSurroundLinkerPropPage::kInstances, wanted, choices);
    // The whole list in channel order, so a selection index is a channel index and channels
    // already in use are still offered.
    EXPECT_EQ(choices, props_.channelNames);
    EXPECT_EQ(wanted.selection, -1) << "the new row has no channel yet";

    CEIPListCtrl::Cell current{0, CSurroundLinkerPropPage::kSecondChannel, -1};
    choices.clear();
    impl()->GetChoices(CSurroundLinkerPropPage::kInstances, current, choices);
    // Row 0 has Right, channel 1, as its second channel; the -1 passed in shows that the value was
    // written by the call.
    EXPECT_EQ(current.selection, 1);

    CEIPListCtrl::Cell chosen{4, CSurroundLinkerPropPage::kSecondChannel, 3};
    impl()->OnChoice(CSurroundLinkerPropPage::kInstances, chosen);
    impl()->OnChanged();
    // Instance 4, slot 1 (the second channel), channel 3, which is LFE.
    EXPECT_EQ(props_.log, (std::vector<std::string>{"assign 4,1,3", "refresh 1"}));
    EXPECT_EQ(rows(CSurroundLinkerPropPage::kInstances), 6);
    EXPECT_EQ(cell(CSurroundLinkerPropPage::kInstances, 4, 2), u"LFE");
    EXPECT_EQ(locked(4), "00000") << "now a fifth instance";
    // The row that adds an instance has moved down by one, from index 4 to index 5.
    EXPECT_EQ(locked(5), "00011");

    // Channel data that disagree offer nothing to choose, and a refill stops before any row.
    props_.channelCountSkew = 1;
    choices.clear();
    impl()->GetChoices(CSurroundLinkerPropPage::kInstances, wanted, choices);
    EXPECT_TRUE(choices.empty());
    impl()->OnChanged();
    // The six rows shown before must be gone too, not left over from the last good fill.
    EXPECT_EQ(rows(CSurroundLinkerPropPage::kInstances), 0);
}

TEST_F(SurroundLinkerPage, LockingFollowsMonoModeFixedLinkingAndAPlugInWithoutParameters) {
    struct Case {
        const char* name;
        std::int32_t mono, fixed, hasParams;
        // Expected locks of row 0, an instance on two channels: mono locks the second channel, the
        // other two cases lock the link cell.
        std::string row0;
    };
    const Case cases[] = {
        {"mono", 1, 0, 1, "00100"},
        {"fixed linking", 0, 1, 1, "00010"},
        {"no parameters", 0, 0, 0, "00010"},
    };
    for (const Case& k : cases) {
        // Each case has its own linker and page, and the page is shut down inside the loop because
        // props dies at its end.
        FakeLinkerProperties props;
        fiveOne(props);
        props.mono = k.mono;
        props.linkingFixed = k.fixed;
        props.hasParameters = k.hasParams;
        IPropertyPage* page = nullptr;
        ASSERT_EQ(CreateSurroundLinkerPage(&page), S_OK);
        IUnknown* objects[] = {&props};
        ASSERT_EQ(page->SetObjects(1, objects), S_OK);
        ASSERT_EQ(page->Activate(parent_.m_hWnd, &kPageRect, FALSE), S_OK);
        auto* p = static_cast<CSurroundLinkerPropPage*>(page);
        std::string row0;
        for (int c = 0; c < 5; ++c) row0 += p->InstancesList().IsCellDisabled(0, c) ? '1' : '0';
        EXPECT_EQ(row0, k.row0) << k.name;

        // Toggling the link of fixed linking does nothing.
        props.log.clear();
        CEIPListCtrl::Cell link{0, CSurroundLinkerPropPage::kLink, -1};
        // The handler is called directly, so the page itself has to refuse; the cell's lock is not
        // what stops the call.
        p->OnToggle(CSurroundLinkerPropPage::kInstances, link);
        if (k.fixed) {
            EXPECT_TRUE(props.log.empty()) << k.name;
        }

        if (k.mono) {
            // A mono page's channel cells open no choices: a double-click on them is ignored.
            LVITEMW item{};
            // HandleCellClick gets no position, so the focused row and the current column are set
            // up beforehand.
            item.stateMask = LVIS_FOCUSED;
            item.state = LVIS_FOCUSED;
            ::SendMessageW(p->InstancesList().m_hWnd, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
            // In mono the first channel cell is not locked ("00100"), so the lock cannot be what
            // keeps the choices shut.
            p->InstancesList().SetCurrentColumn(CSurroundLinkerPropPage::kFirstChannel);
            props.log.clear();
            p->InstancesList().HandleCellClick(CEIPListCtrl::kReasonDouble);
            EXPECT_TRUE(props.log.empty()) << "no choice list, so no refresh either";
        }
        page->Deactivate();
        page->SetObjects(0, nullptr);
        // Zero shows that neither the window nor the linker still holds the page.
        EXPECT_EQ(page->Release(), 0u);
        EXPECT_EQ(props.refs, 1u) << k.name << ": the page gave back its reference";
    }
}

TEST_F(SurroundLinkerPage, TogglingLinkAndActiveCallsTheLinkerAndRefillsTheRows) {
    open();
    toggle(0, CSurroundLinkerPropPage::kLink);  // all linked: unlink
    toggle(1, CSurroundLinkerPropPage::kLink);  // partly linked: unlink the rest
    toggle(2, CSurroundLinkerPropPage::kLink);  // none linked: relink
    // Instance 1 starts bypassed, so this clears the bypass: the linker gets 0 and the active cell
    // goes from 0 to 1.
    toggle(1, CSurroundLinkerPropPage::kActive);
    // Each link change is followed by a refresh, the bypass change by none. The whole log is
    // compared, so an extra or reordered call fails.
    EXPECT_EQ(props_.log, (std::vector<std::string>{"unlinkAll 0", "refresh 0", "unlinkAll 1", "refresh 0",
                                                    "relinkAll 2", "refresh 0", "bypass 1,0"}));
    CEIPListCtrl& l = impl()->InstancesList();
    EXPECT_EQ(l.GetCellValue(1, 3), 0);
    EXPECT_EQ(l.GetCellValue(2, 3), 1);
    EXPECT_EQ(l.GetCellValue(1, 4), 1);
}

TEST_F(SurroundLinkerPage, RelinkIsEnabledOnlyWithUnlinkedParametersAndRelinksTheSelectedOnesFromTheLast) {
    open();
    HWND relink = ::GetDlgItem(impl()->m_hWnd, CSurroundLinkerPropPage::kRelink);
    EXPECT_FALSE(IsWindowEnabled(relink));
    EXPECT_EQ(rows(CSurroundLinkerPropPage::kUnlinked), 0);

    // Pairs of zero-based instance and parameter name; the list shows the instance one-based, so 3
    // appears as "4".
    props_.copies = {{1, u"Gain"}, {1, u"Pan"}, {3, u"Delay"}};
    impl()->OnChanged();
    EXPECT_TRUE(IsWindowEnabled(relink));
    ASSERT_EQ(rows(CSurroundLinkerPropPage::kUnlinked), 3);
    EXPECT_EQ(cell(CSurroundLinkerPropPage::kUnlinked, 2, 0), u"4");
    EXPECT_EQ(cell(CSurroundLinkerPropPage::kUnlinked, 2, 1), u"Delay");

    select(CSurroundLinkerPropPage::kUnlinked, 0);
    // Rows 0 and 2 are merged indexes 3 and 5. If 3 were relinked first, Delay would slide from 5
    // to 4 and the second call would miss it.
    select(CSurroundLinkerPropPage::kUnlinked, 2);
    props_.log.clear();
    // Sent as the button itself would send it. SendMessage returns after the handler has run, so
    // the log is complete on the next line.
    SendMessageW(impl()->m_hWnd, WM_COMMAND, MAKEWPARAM(CSurroundLinkerPropPage::kRelink, BN_CLICKED),
                 reinterpret_cast<LPARAM>(relink));
    // Merged indexes follow the plug-in's three parameters; the last row goes first so that the
    // earlier row's index still holds.
    EXPECT_EQ(props_.log, (std::vector<std::string>{"relink 5", "relink 3", "refresh 0"}));
    ASSERT_EQ(rows(CSurroundLinkerPropPage::kUnlinked), 1);
    EXPECT_EQ(cell(CSurroundLinkerPropPage::kUnlinked, 0, 1), u"Pan");
}

TEST_F(SurroundLinkerPage, AnswersAsAComponentPage) {
    CountingSite site;
    EXPECT_EQ(page_->SetPageSite(nullptr), E_UNEXPECTED) << "no site to release";
    EXPECT_EQ(page_->SetPageSite(&site), S_OK);
    EXPECT_EQ(page_->SetPageSite(&site), E_UNEXPECTED) << "a site is already set";
    // Two, not three: the refused second call took no reference.
    EXPECT_EQ(site.refs, 2u);

    // Before a window exists.
    EXPECT_EQ(page_->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page_->Move(&kPageRect), E_UNEXPECTED);
    // The pointer is checked before the window, so null gives E_POINTER even though no window
    // exists.
    EXPECT_EQ(page_->Move(nullptr), E_POINTER);
    EXPECT_EQ(page_->Apply(), E_UNEXPECTED);
    EXPECT_EQ(page_->Deactivate(), S_FALSE);
    EXPECT_EQ(page_->Activate(parent_.m_hWnd, nullptr, FALSE), E_POINTER);
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page_->TranslateAccelerator(nullptr), E_NOTIMPL);

    // Objects: one linker only.
    IUnknown* none[] = {nullptr};
    EXPECT_EQ(page_->SetObjects(1, nullptr), E_POINTER);
    // A null entry is refused just like a null array.
    EXPECT_EQ(page_->SetObjects(1, none), E_POINTER);
    IUnknown* two[] = {&props_, &props_};
    // The count alone decides here, as both entries are a valid linker.
    EXPECT_EQ(page_->SetObjects(2, two), E_UNEXPECTED);
    CountingSite notALinker;
    IUnknown* wrong[] = {&notALinker};
    EXPECT_EQ(page_->SetObjects(1, wrong), E_FAIL);

    // Works after all the refusals above, so a failed SetObjects leaves the page usable.
    open();
    EXPECT_TRUE(IsWindowVisible(impl()->m_hWnd));
    EXPECT_TRUE(GetWindowLongW(impl()->m_hWnd, GWL_EXSTYLE) & 0x10000);
    RECT r{};
    GetClientRect(impl()->m_hWnd, &r);
    EXPECT_EQ(r.right, 542);
    EXPECT_EQ(r.bottom, 310);
    EXPECT_EQ(page_->Show(3), E_INVALIDARG);
    EXPECT_EQ(page_->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(impl()->m_hWnd));
    EXPECT_EQ(page_->Apply(), S_OK);
    EXPECT_EQ(page_->IsPageDirty(), S_FALSE);

    EXPECT_EQ(page_->Deactivate(), S_OK);
    // Deactivate destroys the window but not the page, which goes on answering calls.
    EXPECT_EQ(impl()->m_hWnd, nullptr);
    EXPECT_EQ(page_->Deactivate(), S_FALSE);
    // TearDown does not clear the site, and site is a local, so the page has to let go of it here.
    EXPECT_EQ(page_->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(site.refs, 1u);
    EXPECT_EQ(page_->Apply(), E_UNEXPECTED);

    void* face = nullptr;
    EXPECT_EQ(page_->QueryInterface(ILinkerProperties::iid, &face), E_NOINTERFACE);
    EXPECT_EQ(page_->QueryInterface(IUnknown::iid, &face), S_OK);
    EXPECT_EQ(face, static_cast<void*>(page_));
    // Gives back the reference QueryInterface added; the remaining one belongs to TearDown.
    EXPECT_EQ(page_->Release(), 1u);
}

TEST_F(SurroundLinkerPage, PageInfoHasTheTitleAndSizeInTaskMemory) {
    EXPECT_EQ(page_->GetPageInfo(nullptr), E_POINTER);
    PROPPAGEINFO info{};
    ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Surround Linker");
    EXPECT_EQ(info.size.cx, 542);
    EXPECT_EQ(info.size.cy, 310);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    EXPECT_EQ(info.pszHelpFile, nullptr);
    EXPECT_EQ(info.dwHelpContext, 0u);
    // The title is allocated for the caller, who frees it. That happens before the failing call
    // below, which gets the same struct.
    CoTaskMemFree(info.pszTitle);

    platform::com::TaskMemFailureGuard failing(0);
    EXPECT_EQ(page_->GetPageInfo(&info), E_OUTOFMEMORY);
}

TEST_F(SurroundLinkerPage, OneReleaseOfACreatedPageDestroysItWindowAndAll) {
    open();
    HWND window = impl()->m_hWnd;
    ASSERT_TRUE(IsWindow(window));
    // One reference is the test's, the other the page's.
    EXPECT_EQ(props_.refs, 2u);
    // Release without the orderly shutdown: the window and the linker reference go with the page.
    EXPECT_EQ(page_->Release(), 0u);
    // The object is gone, so TearDown must find null and skip its calls.
    page_ = nullptr;
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(props_.refs, 1u);

    EXPECT_EQ(CreateSurroundLinkerPage(nullptr), E_POINTER);
}

}  // namespace
