// The piano roll window's layout toggles and saved state: the controller pane button and the
// track list command hide and restore their sizes; a state written by one piano roll and read by
// another brings back tracks, zooms, tool, grid, widths and the pattern choice.
#include "tests/ui/views/midi/pr_window_fixture.h"

#include <filesystem>

#include "foundation/persist/legacy_file.h"
#include "foundation/settings/reg_key.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/system_info.h"
#include "tests/ui/views/midi/pattern_files.h"
#include "tests/ui/views/midi/pr_state_stream.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/views/midi/pr_state.h"

namespace pr_window_test {
namespace {

class PianoRollStateWindowTest : public PianoRollWindowTest {
protected:
    void SetUp() override {
        PianoRollWindowTest::SetUp();
        folder_.Write("Grooves.mid",
                      MakeSmf(IntroVerseEnd(), {{0, 60, 240, 90}, {4000, 62, 240, 90}}));
    }
    static CChkBit* ControllerButton(CPianoRollViewFrame* frame) {
        return dynamic_cast<CChkBit*>(frame->GetControl(ID_PR_CONTROLLER_PANE));
    }
    void ClickControl(CWnd* control) {
        RECT r{};
        ::GetClientRect(control->m_hWnd, &r);
        Click(control, Centre(r));
    }
    // Reads the stream into the frame with the current layout's GUID.
    BOOL Load(CPianoRollViewFrame* frame, PrsStream& s, int mode) {
        s.Rewind();
        return frame->LoadState(s.file.get(), &kPianoRollStateGuidA, s.Size(), mode);
    }
    PatternFolder folder_;
};

TEST_F(PianoRollStateWindowTest, ControllerButtonAndTrackListCommandRestoreTheirSizes) {
    const auto ids = NewProject(2);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CChkBit* button = ControllerButton(frame);
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(frame->GetControllerRowHeight(), 0);
    const int rollBefore = frame->GetInnerSplitter().RowInfo(2).nCurSize;

    ClickControl(button);
    const int opened = frame->GetControllerRowHeight();
    EXPECT_EQ(opened, 128 + 2 * GetSystemMetrics(SM_CYBORDER));
    EXPECT_EQ(button->GetCheck(), 1);
    EXPECT_LT(frame->GetInnerSplitter().RowInfo(2).nCurSize, rollBefore);  // the roll gives way

    // A height the user dragged to is the one the pane comes back at.
    frame->GetInnerSplitter().SetRowInfo(3, 90, 0);
    frame->GetInnerSplitter().RecalcLayout();
    ClickControl(button);
    EXPECT_EQ(frame->GetControllerRowHeight(), 0);
    EXPECT_EQ(button->GetCheck(), 0);
    Command(frame, ID_PR_CONTROLLER_PANE);
    EXPECT_EQ(frame->GetControllerRowHeight(), 90);

    const int listWidth = frame->GetTrackListWidth();
    ASSERT_GT(listWidth, 0);
    Command(frame, ID_PR_TRACK_LIST);
    EXPECT_EQ(frame->GetTrackListWidth(), 0);
    Command(frame, ID_PR_TRACK_LIST);
    EXPECT_EQ(frame->GetTrackListWidth(), listWidth);
}

TEST_F(PianoRollStateWindowTest, AStateReadBackRestoresTheWindowAndModeTwoKeepsTheTracks) {
    const auto ids = NewProject(3);
    AddNotes(ids[0], {{0, 480, 60}});
    CPianoRollViewFrame* first = OpenOnAll({ids[0], ids[2]});
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->GetTrackList(), (std::vector<std::int32_t>{ids[0], ids[2]}));
    // The erase-mode switch puts new draw tools in; the line tool is chosen after it.
    Command(first, ID_PR_DRAW_ERASE_MODE);
    EXPECT_EQ(first->GetCheckedTool(), CPianoRollViewFrame::kToolDraw);
    Command(first, ID_PR_TOOL_LINE);
    Command(first, ID_PR_ZOOM_OUT);
    Command(first, ID_PR_GRID_320);
    const int zoom = first->GetVerticalZoom(CPianoRollViewFrame::kNoteKind);
    ASSERT_NE(zoom, 2);
    // The pattern choice, as the pattern menu leaves it.
    CStyle* style = nullptr;
    GetPatternLibrary().EnsureScanned();
    ASSERT_EQ(GetPatternLibrary().FindStyleByName(u"Grooves", &style), S_OK);
    ASSERT_TRUE(style->EnsureLoaded());
    first->SetCurrentPattern(*style->GetPattern(1));
    first->SetBuiltInPattern(FALSE);
    first->GetRecentPatterns().AddRecent(*style->GetPattern(1));
    const int gridWidth = first->GetOuterSplitter().ColumnInfo(0).nCurSize;

    PrsStream saved;
    ASSERT_TRUE(first->SaveState(saved.file.get(), 0));

    SelectInTrackView({ids[1]});
    Strips()->SetItemSelected(ids[0], FALSE);
    Strips()->SetItemSelected(ids[2], FALSE);
    // Ctrl asks for a new window rather than reusing the open one.
    QTest::keyPress(platform::ui::qt::widgetOf(main_->m_hWnd), Qt::Key_Control);
    CPianoRollViewFrame* second = OpenPianoRoll();
    QTest::keyRelease(platform::ui::qt::widgetOf(main_->m_hWnd), Qt::Key_Control);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, first);
    ::MoveWindow(second->GetHostWindow()->m_hWnd, 0, 0, 900, 600, TRUE);
    Pump();
    ASSERT_EQ(second->GetTrackList(), (std::vector<std::int32_t>{ids[1]}));

    // Mode 2 (the view type's defaults) leaves the track list alone.
    ASSERT_TRUE(Load(second, saved, kStateViewData));
    EXPECT_EQ(second->GetTrackList(), (std::vector<std::int32_t>{ids[1]}));
    EXPECT_EQ(second->GetCheckedTool(), CPianoRollViewFrame::kToolLine);

    ASSERT_TRUE(Load(second, saved, kStateProjectData));
    Pump();
    EXPECT_EQ(second->GetTrackList(), (std::vector<std::int32_t>{ids[0], ids[2]}));
    EXPECT_EQ(Entries(second), (std::vector<std::int32_t>{ids[0], ids[2], -1}));
    EXPECT_EQ(second->GetVerticalZoom(CPianoRollViewFrame::kNoteKind), zoom);
    EXPECT_EQ(second->GetCheckedTool(), CPianoRollViewFrame::kToolLine);
    EXPECT_TRUE(second->IsEraseMode());
    EXPECT_EQ(second->GetGridTicks(), 320);
    EXPECT_EQ(second->GetOuterSplitter().ColumnInfo(0).nCurSize, gridWidth);
    EXPECT_FALSE(second->IsBuiltInPattern());
    EXPECT_EQ(second->GetCurrentPattern().GetName(), CString(u"Verse"));
    ASSERT_GE(second->GetRecentPatterns().GetCount(), 1);
    EXPECT_EQ(second->GetRecentPatterns().GetAt(0)->GetName(), CString(u"Verse"));
}

TEST_F(PianoRollStateWindowTest, StoredSizesAreBoundedAndAMissingPatternGivesTheBuiltInBrush) {
    const auto ids = NewProject(2);
    CPianoRollViewFrame* frame = OpenOnAll(ids);
    ASSERT_NE(frame, nullptr);
    CStyle* style = nullptr;
    GetPatternLibrary().EnsureScanned();
    ASSERT_EQ(GetPatternLibrary().FindStyleByName(u"Grooves", &style), S_OK);
    ASSERT_TRUE(style->EnsureLoaded());
    frame->SetCurrentPattern(*style->GetPattern(0));
    frame->SetBuiltInPattern(FALSE);
    PrsStream saved;
    ASSERT_TRUE(frame->SaveState(saved.file.get(), 0));

    // A controller row stored at 300 opens at 128; a track list width of 0 hides the list.
    saved.Patch(8 + pr_state::kControllerHeight, 300);
    saved.Patch(8 + pr_state::kTrackListWidth, 0);
    // The pattern file is gone by the time the state is read.
    std::filesystem::remove(folder_.Dir() / "Grooves.mid");
    GetPatternLibrary().Clear();
    ASSERT_TRUE(Load(frame, saved, kStateProjectData));
    EXPECT_EQ(frame->GetControllerRowHeight(), 128);
    EXPECT_EQ(ControllerButton(frame)->GetCheck(), 1);
    EXPECT_EQ(frame->GetTrackListWidth(), 0);
    EXPECT_TRUE(frame->IsBuiltInPattern());

    // A position beyond the project's tracks, or one listed twice, refuses the state.
    saved.Patch(8 + 200, 7);
    EXPECT_FALSE(Load(frame, saved, kStateProjectData));
    saved.Patch(8 + 200, 1);
    saved.Patch(8 + 204, 1);
    EXPECT_FALSE(Load(frame, saved, kStateProjectData));
    // A cut stream changes nothing, not even the track list.
    SelectInTrackView(ids);
    frame->Tracks().AddTracks(ids, false);
    PrsStream cut;
    ASSERT_TRUE(frame->SaveState(cut.file.get(), 0));
    ULARGE_INTEGER cutSize{};
    cutSize.QuadPart = 100;
    cut.stream->SetSize(cutSize);
    EXPECT_FALSE(Load(frame, cut, kStateProjectData));
    EXPECT_EQ(frame->GetTrackList(), ids);
}

TEST_F(PianoRollStateWindowTest, FloatingAndDockingKeepEverythingAndTheNextOpensAlike) {
    const auto ids = NewProject(3);
    CPianoRollViewFrame* frame = OpenOnAll({ids[0], ids[2]});
    ASSERT_NE(dynamic_cast<CPianoRollViewMDIFrame*>(frame), nullptr);
    Command(frame, ID_PR_TOOL_ERASE);
    Command(frame, ID_PR_ZOOM_OUT);
    Command(frame, ID_PR_GRID_320);
    Command(frame, ID_PR_TRACK_LIST);  // the list hidden
    CStyle* style = nullptr;
    GetPatternLibrary().EnsureScanned();
    ASSERT_EQ(GetPatternLibrary().FindStyleByName(u"Grooves", &style), S_OK);
    ASSERT_TRUE(style->EnsureLoaded());
    frame->SetCurrentPattern(*style->GetPattern(1));
    frame->SetBuiltInPattern(FALSE);
    const int zoom = frame->GetVerticalZoom(CPianoRollViewFrame::kNoteKind);
    auto expectKept = [&](CPianoRollViewFrame* f, const char* where) {
        ASSERT_NE(f, nullptr) << where;
        EXPECT_EQ(f->GetTrackList(), (std::vector<std::int32_t>{ids[0], ids[2]})) << where;
        EXPECT_EQ(f->GetCheckedTool(), CPianoRollViewFrame::kToolErase) << where;
        EXPECT_EQ(f->GetVerticalZoom(CPianoRollViewFrame::kNoteKind), zoom) << where;
        EXPECT_EQ(f->GetGridTicks(), 320) << where;
        EXPECT_EQ(f->GetTrackListWidth(), 0) << where;
        EXPECT_FALSE(f->IsBuiltInPattern()) << where;
        EXPECT_EQ(f->GetCurrentPattern().GetName(), CString(u"Verse")) << where;
    };

    // The system menu's lock option goes along as well.
    ::SendMessageW(frame->GetHostWindow()->m_hWnd, WM_SYSCOMMAND, ID_FRAME_LOCK, 0);
    auto lockOf = [](CPianoRollViewFrame* f) {
        auto* app = dynamic_cast<CBaseAppFrame*>(f->GetHostWindow());
        return app ? app->GetLockState() : 99u;
    };
    ASSERT_EQ(lockOf(frame), 1u);

    // The system menu's Float: one piano roll, floating, with everything it had.
    ::SendMessageW(frame->GetHostWindow()->m_hWnd, WM_SYSCOMMAND, ID_FRAME_FLOAT, 0);
    Pump();
    ASSERT_EQ(PianoRolls().size(), 1u);
    CPianoRollViewFrame* floated = PianoRolls().front();
    EXPECT_NE(dynamic_cast<CPianoRollViewFloatingFrame*>(floated), nullptr);
    expectKept(floated, "floated");
    EXPECT_EQ(lockOf(floated), 1u) << "floated";
    EXPECT_TRUE(GetPianoRollViewFactory()->GetDefaultHost() == kFloatingHostGuid);

    // Docked again: an MDI piano roll with everything, and the next one opens docked.
    ::SendMessageW(floated->GetHostWindow()->m_hWnd, WM_SYSCOMMAND, ID_FRAME_DOCK, 0);
    Pump();
    ASSERT_EQ(PianoRolls().size(), 1u);
    CPianoRollViewFrame* docked = PianoRolls().front();
    EXPECT_NE(dynamic_cast<CPianoRollViewMDIFrame*>(docked), nullptr);
    expectKept(docked, "docked");
    EXPECT_EQ(lockOf(docked), 1u) << "docked";
    EXPECT_TRUE(GetPianoRollViewFactory()->GetDefaultHost() == kMdiHostGuid);

    // Closing stores the window's state as the view type's "View Data".
    ::SendMessageW(docked->GetHostWindow()->m_hWnd, WM_CLOSE, 0, 0);
    Pump();
    ASSERT_TRUE(PianoRolls().empty());
    CAppRegKey key(GuidToString(kPianoRollViewTypeGuid).GetString(), 0, kRegRootCurrentUser,
                   FALSE);
    const std::uint32_t size = key.GetBinarySize(u"View Data");
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> bytes(size);
    ASSERT_EQ(key.GetBinary(u"View Data", bytes.data(), size), size);
    platform::com::ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(bytes, stream.GetAddressOf()), S_OK);
    CFile file(stream.Get());
    CPianoRollState stored;
    ASSERT_TRUE(ReadPianoRollState(file, kPianoRollStateGuidA, size, 400, 7, stored));
    EXPECT_EQ(stored.record.Get(pr_state::kTool), CPianoRollViewFrame::kToolErase);
    EXPECT_EQ(stored.record.Get(pr_state::kPianoRollZoom), zoom);
    EXPECT_EQ(stored.record.Get(pr_state::kGridTicks), 320);
    EXPECT_EQ(stored.pattern.patternName, CString(u"Verse"));

    // The next piano roll opens like the one closed, but on the tracks it is opened for (the
    // selection now holds all three), not the stored list.
    CPianoRollViewFrame* next = OpenOnAll({ids[1]});
    ASSERT_NE(next, nullptr);
    EXPECT_NE(dynamic_cast<CPianoRollViewMDIFrame*>(next), nullptr);
    EXPECT_EQ(next->GetTrackList(), ids);
    EXPECT_EQ(next->GetCheckedTool(), CPianoRollViewFrame::kToolErase);
    EXPECT_EQ(next->GetVerticalZoom(CPianoRollViewFrame::kNoteKind), zoom);
    EXPECT_EQ(next->GetGridTicks(), 320);
    EXPECT_EQ(next->GetTrackListWidth(), 0);
    EXPECT_FALSE(next->IsBuiltInPattern());
    EXPECT_EQ(next->GetCurrentPattern().GetName(), CString(u"Verse"));
}

}  // namespace
}  // namespace pr_window_test
