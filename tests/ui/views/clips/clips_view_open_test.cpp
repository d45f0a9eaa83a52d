// Hover and double-click in the clips pane of the real track view: the pane's cursor over a
// clip, the arrow with Alt or while recording, the cursor left alone under the mute tool; a
// double-click opening the editor that "MidiViewer" or "AudioViewer" chooses (reusing an open
// one, Ctrl opening a second), clip properties sent to the main window, Shift posting 33746 to
// the frame and changing nothing, the current track kept while playing, nothing for an envelope;
// and command 32791, which runs the track view's options only inside the track view's splitter.

#include "tests/ui/views/clips/clips_input_fixture.h"
#include "tests/ui/views/clips/clips_view_fixture.h"

#include <memory>

#include "foundation/settings/reg_key.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/shell/view_types_fixture.h"
#include "ui/views/track/tv_options_dlg.h"

namespace clips_input_test {
namespace {

constexpr UINT kPianoRollCommand = 32803;

// A stand-in for the piano roll's view type: any number of views per project, each answering
// the piano roll's command.
class OpenTestView : public view_types_test::TestView<'P'> {
public:
    int GetViewCommandId() override { return static_cast<int>(kPianoRollCommand); }
    CBaseAppViewFactory* GetFactory() override;
};
const CRuntimeClass& OpenTestViewClass() {
    static const CRuntimeClass cls("clips_input_test::OpenTestView", []() -> CWnd* { return new OpenTestView; });
    return cls;
}
class OpenTestFactory : public view_types_test::TestFactory<'P'> {
public:
    const CRuntimeClass* GetViewClass() override { return &OpenTestViewClass(); }
};
OpenTestFactory& OpenFactory() {
    static OpenTestFactory f;
    return f;
}
CBaseAppViewFactory* OpenTestView::GetFactory() { return &OpenFactory(); }

// Commands that reach a window, kept instead of handled.
std::vector<UINT> g_keptCommands;
WNDPROC g_mainProc = nullptr;
WNDPROC g_frameProc = nullptr;
LRESULT KeepMainCommands(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_COMMAND && LOWORD(w) == 32789) {
        g_keptCommands.push_back(32789);
        return 0;
    }
    return ::CallWindowProcW(g_mainProc, hwnd, msg, w, l);
}
LRESULT KeepFrameCommands(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_COMMAND && LOWORD(w) == 33746) {
        g_keptCommands.push_back(33746);
        return 0;
    }
    return ::CallWindowProcW(g_frameProc, hwnd, msg, w, l);
}

class ClipsViewOpenTest : public ClipsInputTest {
protected:
    void SetUp() override {
        ClipsInputTest::SetUp();
        if (HasFatalFailure())
            return;
        GUID type{};
        OpenFactory().GetViewTypeGuid(&type);
        CAppRegKey(u"Views", 1, kRegRootCurrentUser, FALSE).SetString(GuidToString(type).GetString(), u"");
        OpenFactory().SetDefaultHost(GUID_NULL);
        ASSERT_TRUE(RegisterAppViewFactory(static_cast<int>(kPianoRollCommand), &OpenFactory()));
        g_keptCommands.clear();
        g_mainProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(main_->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeepMainCommands)));
        g_frameProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(frame_->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeepFrameCommands)));
    }
    void TearDown() override {
        if (g_frameProc && frame_ && ::IsWindow(frame_->m_hWnd))
            ::SetWindowLongPtrW(frame_->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameProc));
        if (g_mainProc && main_ && ::IsWindow(main_->m_hWnd))
            ::SetWindowLongPtrW(main_->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_mainProc));
        g_frameProc = g_mainProc = nullptr;
        ClipsInputTest::TearDown();
    }
    int OpenViews() {
        int n = 0;
        for (CView* v : doc_->GetViews())
            if (dynamic_cast<OpenTestView*>(v))
                ++n;
        return n;
    }
    OpenTestView* FirstView() {
        for (CView* v : doc_->GetViews())
            if (auto* o = dynamic_cast<OpenTestView*>(v))
                return o;
        return nullptr;
    }
    void SetViewers(std::int32_t audio, std::int32_t midi) {
        ClipsPaneOptions o;
        pane_->GetDisplayOptions(&o);
        o.audioViewer = audio;
        o.midiViewer = midi;
        pane_->SetDisplayOptions(o);
    }
};

TEST_F(ClipsViewOpenTest, HoverShowsThePanesCursorOverAClipUnlessAltRecordingOrTheMuteTool) {
    Clip(101, 2, 4);
    const HCURSOR arrow = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW));
    const HCURSOR cross = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_CROSS));
    ASSERT_NE(pane_->GetDefaultCursor(), nullptr) << "picture 1345 of the resources";
    ASSERT_NE(pane_->GetDefaultCursor(), arrow);
    auto hover = [&](QPoint at) {
        ::SetCursor(cross);
        QTest::mouseMove(W(), at);
        Pump();
        return ::GetCursor();
    };
    EXPECT_EQ(hover(QPoint(X(3), Y(0))), pane_->GetDefaultCursor());
    EXPECT_EQ(hover(QPoint(X(8), Y(0))), arrow) << "no clip there";
    EXPECT_EQ(hover(QPoint(X(2.2), Y(0))), ::LoadCursorW(nullptr, MAKEINTRESOURCEW(1350)))
        << "the crop tool's start edge";
    EXPECT_EQ(hover(QPoint(X(2.2), Y(0, 2))), arrow) << "within the 4-pixel inset of a 40-pixel row";
    HoldKeys(Qt::AltModifier);
    EXPECT_EQ(hover(QPoint(X(3.5), Y(0))), arrow);
    ReleaseKeys();
    GetQuorvaneApp()->m_bRecording = 1;
    EXPECT_EQ(hover(QPoint(X(3), Y(0))), arrow);
    GetQuorvaneApp()->m_bRecording = 0;
    std::vector<std::pair<int, char>> log;
    pane_->SetTool(std::make_unique<RecordingTool>(CMouseTool::kMuteTool, &log));
    pane_->OnToolCommand(CClipsView::kCmdMuteTool);
    EXPECT_EQ(hover(QPoint(X(3.5), Y(0))), cross) << "the mute tool's cursor is its own";
}

TEST_F(ClipsViewOpenTest, DoubleClickOpensTheChosenEditorAndCtrlASecondOne) {
    SetViewers(1, 4);
    CStream* a = Clip(102, 2, 4);
    CStream* other = Clip(101, 6, 2);
    Sel()->SelectClip(other);
    DoubleClick(QPoint(X(3), Y(1)));
    ASSERT_EQ(OpenViews(), 1) << "the piano roll's view type";
    EXPECT_EQ(SelectedOf({a, other}), std::set<CStream*>{a}) << "the clip alone is selected";
    EXPECT_EQ(doc_->GetCurrentTrack(), 102);
    const int shown = FirstView()->shows;
    // Plainly again: the open one comes forward.
    DoubleClick(QPoint(X(3), Y(1)));
    EXPECT_EQ(OpenViews(), 1);
    EXPECT_EQ(FirstView()->shows, shown + 1);
    // Ctrl: a second one even though one is open.
    DoubleClick(QPoint(X(3), Y(1)), Qt::ControlModifier);
    EXPECT_EQ(OpenViews(), 2);
    // A viewer value that names nothing opens nothing.
    SetViewers(1, 0);
    DoubleClick(QPoint(X(3), Y(1)), Qt::ControlModifier);
    EXPECT_EQ(OpenViews(), 2);
    EXPECT_TRUE(g_keptCommands.empty());
}

TEST_F(ClipsViewOpenTest, ClipPropertiesShiftAndPlayingAndEnvelopes) {
    CStream* a = Clip(102, 2, 4);
    // An audio clip (a wave event) on track 101.
    CStream* audio = CStream::CreateStream(Track(101), 0, CStream::kTrackStream);
    ASSERT_NE(audio, nullptr);
    CEvent wave(CEvent::WAVE);
    wave.SetTick(10 * 960);
    ASSERT_EQ(audio->InsertEvent(0, wave), 1);
    audio->SetOffset(CXTime(Seq()->GetTimeServer(), 10 * kQuarter));
    audio->SetLength(CXTime(Seq()->GetTimeServer(), 2 * kQuarter), 0);
    vexil_test::AttachNewClip(audio, -1);
    ASSERT_EQ(audio->GetStreamClass(), CStream::kClassAudio);
    // "AudioViewer" 6: clip properties, sent to the main window; no view opens. A MIDI clip
    // takes "MidiViewer".
    SetViewers(6, 0);
    DoubleClick(QPoint(X(11), Y(0)));
    EXPECT_EQ(g_keptCommands, std::vector<UINT>{32789});
    EXPECT_EQ(OpenViews(), 0);
    EXPECT_TRUE(Selected(audio));
    DoubleClick(QPoint(X(3), Y(1)));
    EXPECT_EQ(g_keptCommands, std::vector<UINT>{32789}) << "the MIDI clip's viewer opens nothing";

    // Shift: 33746 to the frame and nothing else changes.
    SetViewers(1, 4);
    g_keptCommands.clear();
    CStream* other = Clip(101, 6, 2);
    Sel()->SelectNone();
    Sel()->SelectClip(other);
    doc_->SetCurrentTrack(101, FALSE);
    Click(QPoint(X(7), Y(0)), Qt::ShiftModifier);  // the first click of the pair, on the selected clip
    DoubleClick(QPoint(X(3), Y(1)), Qt::ShiftModifier);
    EXPECT_EQ(g_keptCommands, std::vector<UINT>{33746});
    EXPECT_EQ(OpenViews(), 0);
    EXPECT_EQ(doc_->GetCurrentTrack(), 101);

    // While playing the editor opens but the current track stays.
    GetQuorvaneApp()->m_bPlaying = 1;
    DoubleClick(QPoint(X(3), Y(1)));
    EXPECT_EQ(OpenViews(), 1);
    EXPECT_TRUE(Selected(a));
    EXPECT_EQ(doc_->GetCurrentTrack(), 101);
    GetQuorvaneApp()->m_bPlaying = 0;

    // An envelope (neither audio nor MIDI) opens nothing.
    CStream* envelope = CStream::CreateStream(Track(103), 0, CStream::kTrackStream);
    ASSERT_NE(envelope, nullptr);
    CEvent node(CEvent::SHAPE);
    node.SetTick(2 * 960);
    ASSERT_EQ(envelope->InsertEvent(0, node), 1);
    envelope->SetOffset(CXTime(Seq()->GetTimeServer(), 2 * kQuarter));
    envelope->SetLength(CXTime(Seq()->GetTimeServer(), 4 * kQuarter), 0);
    vexil_test::AttachNewClip(envelope, -1);
    ASSERT_EQ(envelope->GetStreamClass(), CStream::kClassAutomation);
    DoubleClick(QPoint(X(3), Y(2)));
    EXPECT_EQ(OpenViews(), 1);
    EXPECT_EQ(doc_->GetCurrentTrack(), 101);
}

// A value under "Track View", or 77 when there is none.
std::uint32_t StoredOption(const char16_t* name) {
    return CAppRegKey(u"Track View", 0, kRegRootCurrentUser, FALSE).GetDWord(name, 77);
}

TEST_F(ClipsViewOpenTest, TheOptionsCommandRunsOnlyInTheTrackViewsSplitter) {
    pane_->SetFocus();
    Pump();
    // Cancel: nothing changes, nothing is written.
    dialog_input::WhenDialogWith(CTrackViewOptionsDlg::kClipNames,
                                 {[](HWND d) { dialog_input::ClickEditDialogButton(d, CTrackViewOptionsDlg::kClipNames); },
                                  [](HWND d) { dialog_input::ClickEditDialogButton(d, IDCANCEL); }});
    pane_->OnCmdMsg(32791, CN_COMMAND, nullptr, nullptr);
    Pump();
    ClipsPaneOptions options;
    pane_->GetDisplayOptions(&options);
    EXPECT_TRUE(options.drawClipNames);
    for (const char16_t* name : {u"DrawClipNames", u"DrawClipContents", u"AudioViewer", u"MidiViewer"})
        EXPECT_EQ(StoredOption(name), 77u);
    // OK without changes: the four values are written and both panes repaint.
    dialog_input::WhenDialogWith(CTrackViewOptionsDlg::kClipNames,
                                 {[](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); }});
    pane_->UpdateWindow();
    pane_->OnCmdMsg(32791, CN_COMMAND, nullptr, nullptr);
    RECT dirty{};
    EXPECT_TRUE(::GetUpdateRect(pane_->m_hWnd, &dirty, FALSE)) << "the clips pane repaints";
    Pump();
    EXPECT_EQ(StoredOption(u"DrawClipNames"), 1u);
    EXPECT_EQ(StoredOption(u"DrawClipContents"), 1u);
    EXPECT_EQ(StoredOption(u"AudioViewer"), static_cast<std::uint32_t>(options.audioViewer));
    EXPECT_EQ(StoredOption(u"MidiViewer"), static_cast<std::uint32_t>(options.midiViewer));
}

// The pane in a splitter of a plain window, not a track view's.
using ClipsViewOptionsOutsideTest = clips_view_test::ClipsViewTest;

TEST_F(ClipsViewOptionsOutsideTest, OutsideTheTrackViewsSplitterTheCommandDoesNothing) {
    // A guard that cancels the dialog should one open (it would otherwise wait for ever).
    auto shown = std::make_shared<bool>(false);
    auto tries = std::make_shared<int>(0);
    auto done = std::make_shared<bool>(false);
    vexil_test::whenModal({[shown, tries, done] {
        if (HWND d = dialog_input::FindEditDialog(CTrackViewOptionsDlg::kClipNames)) {
            *shown = true;
            dialog_input::ClickEditDialogButton(d, IDCANCEL);
        } else if (++*tries < 20) {
            return false;
        }
        *done = true;
        return true;
    }});
    view->OnCmdMsg(32791, CN_COMMAND, nullptr, nullptr);
    for (int i = 0; i < 400 && !*done; ++i)
        QTest::qWait(5);
    EXPECT_TRUE(*done);
    EXPECT_FALSE(*shown);
    EXPECT_EQ(CAppRegKey(u"Track View", 0, kRegRootCurrentUser, FALSE).GetDWord(u"DrawClipNames", 77), 77u);
}

}  // namespace
}  // namespace clips_input_test
