// The mixing tab of the apply-plug-in dialog, hosted as the dialog hosts it (through the registered
// page factory and the property-page calls) over a project of the program: the destination list,
// the fall-back to a new track, the mode buttons clicked with the mouse, and the loop-clip rule.
#include "tests/ui/views/console/console_window_fixture.h"

#include <string>

#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "tests/model/stream_imp_test_util.h"
#include "ui/commands/selection.h"
#include "ui/views/console/mixing_prop_page.h"

namespace console_window_test {
namespace {

// Each test makes a project, presets the options record where the case needs it, then calls Open,
// which activates a new page over that record. Results are read from two places: the page's window
// for what the user sees, and props_ for what the page wrote back. A destination that does not fit
// is already replaced in the record while the page opens; the mode and the keep flag are checked
// there after Apply.
class MixingPageTest : public ConsoleWindowTest {
protected:
    void TearDown() override {
        // page_ is null when a test never opened a page or released it itself. The page's window
        // is a child of the host, so the page is deactivated and released before the host window
        // is destroyed, and the project goes last.
        if (page_) {
            if (host_.m_hWnd) page_->Deactivate();
            page_->Release();
        }
        if (host_.m_hWnd) host_.DestroyWindow();
        ConsoleWindowTest::TearDown();
    }

    // Makes the page over the options record and activates it in a window of its own, as the
    // dialog does with its tab area; the page's window.
    HWND Open() {
        // The reference from creation belongs to page_. It must be given back exactly once, by the
        // test or by TearDown.
        page_ = new CMixingPropPage(&props_);
        const RECT frame{100, 100, 600, 400};
        EXPECT_TRUE(host_.CreateEx(0, nullptr, u"host", WS_POPUP | WS_VISIBLE, frame, nullptr, 0));
        const RECT area{0, 0, 400, 250};
        EXPECT_EQ(page_->Activate(host_.m_hWnd, &area, FALSE), S_OK);
        Pump();
        // The page is the host's only child, so the first child is the page's window. It is null
        // if activation made none, which callers check before using it.
        return ::GetWindow(host_.m_hWnd, GW_CHILD);
    }

    // The texts come in list order, so an index here means the same entry as the one Selected
    // returns.
    std::vector<std::u16string> Entries(HWND page) {
        const HWND box = ::GetDlgItem(page, CMixingPropPage::kDestination);
        std::vector<std::u16string> texts;
        const int count = static_cast<int>(::SendMessageW(box, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            WCHAR text[128] = {};
            ::SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            texts.emplace_back(text);
        }
        return texts;
    }
    // Gives an entry index, not a track position; CB_GETCURSEL answers -1 when nothing is
    // selected.
    static int Selected(HWND page) {
        return static_cast<int>(::SendDlgItemMessageW(page, CMixingPropPage::kDestination, CB_GETCURSEL, 0, 0));
    }
    // Clicks 6 pixels from the left edge at half height, over the mark of a radio button or check
    // box; a control 20 pixels high is hit at y = 10. Going through the mouse instead of sending
    // BM_CLICK lets a test show that a disabled button does not react.
    void ClickItem(HWND page, int id) {
        CWnd* item = CWnd::FromHandle(::GetDlgItem(page, id));
        RECT r{};
        ::GetClientRect(item->m_hWnd, &r);
        Click(item, POINT{6, (r.bottom - r.top) / 2});
    }
    static bool Enabled(HWND page, int id) { return ::IsWindowEnabled(::GetDlgItem(page, id)) != FALSE; }
    static bool Checked(HWND page, int id) { return ::IsDlgButtonChecked(page, id) == BST_CHECKED; }

    // The page gets the address of this record, so the record has to outlive the page.
    MixingTabProps props_;
    // An owning raw pointer: a test that releases the page must also set this to null, or TearDown
    // would release it again.
    IPropertyPage* page_ = nullptr;
    CWnd host_;
};

TEST_F(MixingPageTest, ListsTheAudioTracksThenANewTrackAndKeepsTheChosenDestination) {
    NewProject(2, 1);  // audio at positions 0 and 1, MIDI at 2
    doc_->GetTrack(0)->SetName(CString(u"Drums"));
    doc_->GetTrack(1)->SetName(CString(u"Bass"));
    props_.trackPosition.CopyFrom(CPropInt(1, INT32_MIN, INT32_MAX));
    const HWND page = Open();
    ASSERT_NE(page, nullptr);
    // Labels count from one over all tracks, MIDI included. The three tracks take positions 0 to
    // 2, so the new one would be position 3 and reads "4: "; the MIDI track's number 3 does not
    // appear in the list.
    const std::u16string newTrack = std::u16string(u"4: ") + LoadResString(CMixingPropPage::kNewTrackText);
    EXPECT_EQ(Entries(page), (std::vector<std::u16string>{u"1: Drums", u"2: Bass", newTrack}));
    EXPECT_EQ(Selected(page), 1);
    // Mix to stereo is the record's mode: the destination controls rest.
    EXPECT_TRUE(Checked(page, CMixingPropPage::kModeSecond));
    EXPECT_FALSE(Enabled(page, CMixingPropPage::kDestination));
    EXPECT_FALSE(Enabled(page, CMixingPropPage::kDestinationLabel));
    EXPECT_FALSE(Enabled(page, CMixingPropPage::kKeep));

    ClickItem(page, CMixingPropPage::kModeOneTrack);
    EXPECT_TRUE(Checked(page, CMixingPropPage::kModeOneTrack));
    EXPECT_TRUE(Enabled(page, CMixingPropPage::kDestination));
    EXPECT_TRUE(Enabled(page, CMixingPropPage::kDestinationLabel));
    EXPECT_TRUE(Enabled(page, CMixingPropPage::kKeep));
    ClickItem(page, CMixingPropPage::kKeep);
    EXPECT_TRUE(Checked(page, CMixingPropPage::kKeep));
    ::SendDlgItemMessageW(page, CMixingPropPage::kDestination, CB_SETCURSEL, 2, 0);
    // Entry 2 is the new track, so Apply has to translate the entry index 2 into track position 3.
    EXPECT_EQ(page_->Apply(), S_OK);
    EXPECT_EQ(props_.mixMode.Get(), kMixToOneTrack);
    EXPECT_EQ(props_.trackPosition.Get(), 3) << "the new track takes the position after the last track";
    EXPECT_TRUE(props_.keep.Get());

    // Leaving the one-track mode clears the keep box and disables it again.
    ClickItem(page, CMixingPropPage::kModeFirst);
    EXPECT_FALSE(Checked(page, CMixingPropPage::kKeep));
    EXPECT_FALSE(Enabled(page, CMixingPropPage::kKeep));
    EXPECT_FALSE(Enabled(page, CMixingPropPage::kDestination));
    // The cleared box has to reach the record too, which still holds keep as true from the first
    // Apply.
    EXPECT_EQ(page_->Apply(), S_OK);
    EXPECT_EQ(props_.mixMode.Get(), kMixToMono);
    EXPECT_FALSE(props_.keep.Get());
}

TEST_F(MixingPageTest, ADestinationThatIsNoAudioTrackFallsBackToTheNewTrack) {
    NewProject(1, 1);  // an audio track at position 0, a MIDI track at 1
    // stored is the track position before opening, selected the expected entry index, and after
    // the position expected in the record once the page is open.
    struct Case {
        const char* name;
        std::int32_t stored;
        int selected;
        std::int32_t after;
    };
    // With two tracks the new track is position 2 but entry 1, because the MIDI track is not
    // listed. A stored 1 therefore selects entry 1 and turns into position 2, while a stored 0
    // stays as it is.
    const Case cases[] = {
        {"the audio track", 0, 0, 0},
        {"the MIDI track", 1, 1, 2},
        {"past the last track", 7, 1, 2},
        {"a negative position", -1, 1, 2},
        {"the new track itself", 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The full 32-bit range keeps -1 and 7 within the property's own limits, so the page is
        // what corrects them.
        props_.trackPosition.CopyFrom(CPropInt(c.stored, INT32_MIN, INT32_MAX));
        const HWND page = Open();
        ASSERT_NE(page, nullptr);
        const auto entries = Entries(page);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].rfind(u"1: ", 0), 0u);
        EXPECT_EQ(entries[1].rfind(u"3: ", 0), 0u);
        EXPECT_EQ(Selected(page), c.selected);
        // Checked before Apply: opening the page alone already corrects the stored position.
        EXPECT_EQ(props_.trackPosition.Get(), c.after);
        ClickItem(page, CMixingPropPage::kModeOneTrack);
        EXPECT_EQ(page_->Apply(), S_OK);
        // Applying in one-track mode maps the selected entry back to the same position, so entry 1
        // gives 2 again.
        EXPECT_EQ(props_.trackPosition.Get(), c.after);
        // The next round opens a new page in the same host_ object, so both the page and the host
        // window must be gone first.
        page_->Deactivate();
        page_->Release();
        page_ = nullptr;
        host_.DestroyWindow();
    }
}

TEST_F(MixingPageTest, WithoutAudioTracksOnlyTheNewTrackIsListed) {
    NewProject(0, 2);
    const HWND page = Open();
    ASSERT_NE(page, nullptr);
    const std::u16string newTrack = std::u16string(u"3: ") + LoadResString(CMixingPropPage::kNewTrackText);
    // The MIDI tracks fill positions 0 and 1, which makes the new track position 2, labelled 3,
    // and the only entry.
    EXPECT_EQ(Entries(page), std::vector<std::u16string>{newTrack});
    EXPECT_EQ(Selected(page), 0);
    EXPECT_EQ(props_.trackPosition.Get(), 2);
}

TEST_F(MixingPageTest, LoopClipsInTheSelectionDisableTheOneTrackMode) {
    NewProject(1, 1);
    CStream* loop = CStream::CreateStream(doc_->GetTrack(1), 0, CStream::kTrackStream);
    ASSERT_NE(loop, nullptr);
    // The clip lies on the MIDI track and gets one event before its loop is switched on.
    ASSERT_TRUE(loop->InsertEventAt(0, vexil_test::NoteAt(0)));
    CStreamLoopRemix* remix = loop->EnsureLoopRemix();
    ASSERT_NE(remix, nullptr);
    remix->SetEnabled(TRUE);
    remix->SetNoAudio(TRUE);
    auto* selection = dynamic_cast<CTrkEvtSelection*>(doc_->GetSelection());
    ASSERT_NE(selection, nullptr);
    // The clip is selected before Open, so the rule already holds when the page is first shown.
    ASSERT_GT(selection->SelectStream(loop), 0);

    const HWND page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Enabled(page, CMixingPropPage::kModeOneTrack));
    // The click on the disabled button must change neither the mode nor the controls that depend
    // on it.
    ClickItem(page, CMixingPropPage::kModeOneTrack);
    EXPECT_FALSE(Checked(page, CMixingPropPage::kModeOneTrack));
    EXPECT_FALSE(Enabled(page, CMixingPropPage::kDestination));
    EXPECT_FALSE(Enabled(page, CMixingPropPage::kDestinationLabel));
    EXPECT_FALSE(Enabled(page, CMixingPropPage::kKeep));

    // Without the loop the mode can be chosen again.
    doc_->GetSelection()->SelectNone();
    // The page is taken down and activated again so that it looks at the emptied selection.
    page_->Deactivate();
    const RECT area{0, 0, 400, 250};
    ASSERT_EQ(page_->Activate(host_.m_hWnd, &area, FALSE), S_OK);
    // The window is fetched anew because the earlier handle belonged to the window that Deactivate
    // took away.
    EXPECT_TRUE(Enabled(::GetWindow(host_.m_hWnd, GW_CHILD), CMixingPropPage::kModeOneTrack));
}

TEST_F(MixingPageTest, PageCallsAnswerAsAPropertyPage) {
    NewProject(1, 0);
    // Made directly instead of through Open, so that the calls meet a page without a window.
    page_ = new CMixingPropPage(&props_);
    // Before it is shown the page has no window to apply or let go.
    EXPECT_EQ(page_->Apply(), E_UNEXPECTED);
    EXPECT_EQ(page_->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(page_->Activate(nullptr, nullptr, FALSE), E_POINTER);
    EXPECT_EQ(page_->Move(nullptr), E_POINTER);

    PROPPAGEINFO info{};
    ASSERT_EQ(page_->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    ASSERT_NE(info.pszTitle, nullptr);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Mixing");
    EXPECT_GT(info.size.cx, 100);
    EXPECT_GT(info.size.cy, 0);
    // By the COM rules the caller owns the returned title and frees it with the task allocator.
    CoTaskMemFree(info.pszTitle);

    void* face = nullptr;
    // A refused interface must also leave the out pointer null, as COM requires.
    EXPECT_EQ(page_->QueryInterface(IPersistStream::iid, &face), E_NOINTERFACE);
    EXPECT_EQ(face, nullptr);
    ASSERT_EQ(page_->QueryInterface(IID_IUnknown, &face), S_OK);
    EXPECT_EQ(face, static_cast<IUnknown*>(page_));
    // Two references are given back: the one QueryInterface added and the one from creation. Open
    // then starts with a fresh page.
    page_->Release();
    page_->Release();
    page_ = nullptr;

    const HWND page = Open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(::IsWindowVisible(page));
    // The page sits inside the dialog's tab area, so its window must not bring a caption of its
    // own.
    EXPECT_EQ(::GetWindowLongW(page, GWL_STYLE) & static_cast<LONG>(WS_CAPTION), 0);
    // Only hide, show-normal and show are taken; anything else leaves the page as it was.
    for (const UINT bad : {8u, 2u, 3u, 9u}) EXPECT_EQ(page_->Show(bad), E_INVALIDARG) << bad;
    EXPECT_TRUE(::IsWindowVisible(page));
    EXPECT_EQ(page_->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(::IsWindowVisible(page));
    EXPECT_EQ(page_->Show(SW_SHOW), S_OK);
    EXPECT_TRUE(::IsWindowVisible(page));
    // The rectangle is in the host's client coordinates and makes the page 300 wide and 200 high.
    const RECT moved{10, 20, 310, 220};
    EXPECT_EQ(page_->Move(&moved), S_OK);
    RECT r{};
    ::GetWindowRect(page, &r);
    // GetWindowRect answers in screen coordinates, so the host's client origin is subtracted to
    // get back the 10 that was passed to Move.
    POINT origin{0, 0};
    ::ClientToScreen(host_.m_hWnd, &origin);
    EXPECT_EQ(r.left - origin.x, 10);
    EXPECT_EQ(r.bottom - r.top, 200);
}

}  // namespace
}  // namespace console_window_test
