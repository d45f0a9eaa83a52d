// The console window in the program: View > Console (32809) opens the project's console with the
// module labels, one strip per track in project order, the buses and the outputs; reordering
// tracks keeps the strips' windows; a strip dragged onto another moves its track as one undo step
// (undone and redone by key); the module toggles work from the frame whichever pane is active;
// the label column keeps its width; the state record restores what it saved, skips older
// records and refuses every cut one.
#include "tests/ui/views/console/console_window_fixture.h"

#include <algorithm>

#include "foundation/persist/legacy_file.h"
#include "model/undo/undo_history.h"
#include "platform/com/memory_stream.h"
#include "platform/com/unknown.h"
#include "ui/views/console/console_state_record.h"
#include "ui/views/console/mixer_audio_track_strip.h"
#include "ui/views/console/mixer_bus_view.h"
#include "ui/views/console/mixer_midi_track_strip.h"
#include "ui/views/console/mixer_output_strip.h"

namespace {

using console_window_test::ConsoleWindowTest;


std::vector<std::uint8_t> ConsoleBytes(CMixerViewFrame* frame) {
    std::vector<std::uint8_t> out;
    platform::com::ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(stream.GetAddressOf())))
        return out;
    {
        CFile file(stream.Get());
        if (!frame->SaveState(&file, kStateLayoutFile))
            return out;
    }
    platform::com::GetMemoryStreamBytes(stream.Get(), &out);
    return out;
}

BOOL LoadConsoleBytes(CMixerViewFrame* frame, const std::vector<std::uint8_t>& bytes, const GUID& guid,
                      std::uint32_t length) {
    platform::com::ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(bytes, stream.GetAddressOf())))
        return FALSE;
    CFile file(stream.Get());
    return frame->LoadState(&file, &guid, length, kStateLayoutFile);
}

// A point of the strip where it has no control (where a press starts a strip drag).
POINT EmptyPointOf(CMixerBaseStrip* strip) {
    RECT client{};
    strip->GetClientRect(&client);
    for (int y = client.top + 1; y < client.bottom; y += 2)
        for (int x = client.left + 2; x < client.right - 2; x += 3)
            if (!strip->ControlFromPoint(POINT{x, y}))
                return POINT{x, y};
    return POINT{-1, -1};
}

std::int32_t WordAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

TEST_F(ConsoleWindowTest, ViewConsoleOpensTheProjectsConsoleWithAStripPerTrackBusAndOutput) {
    const auto ids = NewProject(3, 2);
    ASSERT_EQ(ids.size(), 5u);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(dynamic_cast<CMixerViewMDIFrame*>(frame), nullptr) << "the MDI host by default";
    ASSERT_NE(frame->GetLabelPane(), nullptr);
    ASSERT_NE(frame->GetTrackPane(), nullptr);
    ASSERT_NE(dynamic_cast<CMixerBusView*>(frame->GetBusPane()), nullptr);
    ASSERT_NE(frame->GetMainsPane(), nullptr);

    // One strip per track in project order, of the track's kind.
    CMixerBaseView* tracks = frame->GetTrackPane();
    EXPECT_EQ(StripIds(tracks), ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        CMixerBaseStrip* s = tracks->GetStrips()[i];
        if (i < 3)
            EXPECT_NE(dynamic_cast<CMixerAudioTrackStrip*>(s), nullptr) << i;
        else
            EXPECT_NE(dynamic_cast<CMixerMidiTrackStrip*>(s), nullptr) << i;
        EXPECT_TRUE(s->IsWindowVisible()) << "laid out and shown " << i;
        auto* track = dynamic_cast<CMixerTrackStrip*>(s);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->GetCreateResult(), S_OK) << i;
        EXPECT_TRUE(track->AreControlsCreated()) << i;
    }
    // The mains: one output strip with a column for each output pair past the first.
    ASSERT_EQ(frame->GetMainsPane()->GetStrips().size(), 1u);
    auto* out = dynamic_cast<CMixerOutputStrip*>(frame->GetMainsPane()->GetStrips()[0]);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetColumnCount(), 2u);
    EXPECT_EQ(out->GetLevels().size(), 4u);
    EXPECT_EQ(out->GetMeters().size(), 2u);

    // The title names the project and the console; a second command reuses the window.
    CString caption;
    frame->GetHostWindow()->GetWindowText(caption);
    EXPECT_NE(std::u16string(caption.GetString()).find(u" - Console"), std::u16string::npos);
    EXPECT_EQ(OpenConsole(), frame);

    // The label column cannot be resized: its bar reports no hit and a drag leaves it.
    CMixerSplitterWnd& splitter = frame->GetSplitter();
    int label = 0, minimum = 0;
    splitter.GetColumnInfo(0, label, minimum);
    EXPECT_EQ(label, 5 * GetDisplayFonts().avgCharWidth);
    RECT inside{};
    splitter.GetInsideRect(inside);
    const POINT bar{inside.left + label + splitter.m_cxSplitterGap / 2, (inside.top + inside.bottom) / 2};
    EXPECT_EQ(splitter.HitTest(bar), CSplitterWnd::hsNone);
    QTest::mousePress(WidgetOf(&splitter), Qt::LeftButton, {}, QPoint(bar.x, bar.y));
    QTest::mouseMove(WidgetOf(&splitter), QPoint(bar.x + 60, bar.y));
    QTest::mouseRelease(WidgetOf(&splitter), Qt::LeftButton, {}, QPoint(bar.x + 60, bar.y));
    Pump();
    int after = 0;
    splitter.GetColumnInfo(0, after, minimum);
    EXPECT_EQ(after, label);
    // The next bar (tracks | buses) does answer.
    int tracksWidth = 0;
    splitter.GetColumnInfo(1, tracksWidth, minimum);
    const POINT next{bar.x + splitter.m_cxSplitterGap + tracksWidth, bar.y};
    EXPECT_NE(splitter.HitTest(next), CSplitterWnd::hsNone);
}

TEST_F(ConsoleWindowTest, ReorderedTracksKeepTheirStripsAndADraggedStripMovesItsTrackAsOneUndoStep) {
    const auto ids = NewProject(3, 1);
    ASSERT_EQ(ids.size(), 4u);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    CMixerBaseView* tracks = frame->GetTrackPane();
    const std::vector<CMixerBaseStrip*> before = tracks->GetStrips();
    ASSERT_EQ(before.size(), 4u);

    // The project reorders its tracks: the strips follow without new windows.
    ASSERT_EQ(doc_->GetSeq()->MoveTrack(0, 3), S_OK);
    doc_->Notify(nullptr, 20, -1);
    Pump();
    const std::vector<std::int32_t> moved{ids[1], ids[2], ids[3], ids[0]};
    EXPECT_EQ(StripIds(tracks), moved);
    EXPECT_EQ(tracks->GetStrips()[3], before[0]) << "the same strip object";
    EXPECT_EQ(tracks->GetStrips()[0], before[1]);

    // Drag strip 0 by its empty top onto strip 2: its track goes to position 2.
    ::MoveWindow(frame->GetHostWindow()->m_hWnd, 0, 0, 1200, 900, TRUE);
    Pump();
    CMixerBaseStrip* first = tracks->GetStrips()[0];
    CMixerBaseStrip* third = tracks->GetStrips()[2];
    RECT r0{}, r2{};
    first->GetWindowRect(&r0);
    third->GetWindowRect(&r2);
    POINT from{r0.left + 5, r0.top + 3};
    POINT to{(r2.left + r2.right) / 2, r0.top + 3};
    ASSERT_NE(first, third);
    ::ScreenToClient(tracks->m_hWnd, &from);
    ::ScreenToClient(tracks->m_hWnd, &to);
    const POINT empty = EmptyPointOf(first);
    ASSERT_GE(empty.x, 0);
    QTest::mousePress(WidgetOf(first), Qt::LeftButton, {}, QPoint(empty.x, empty.y));
    Pump();
    ASSERT_EQ(tracks->GetDragState(), 1) << "a press where the strip has no control";
    QTest::mouseMove(WidgetOf(tracks), QPoint(from.x + 10, from.y));
    Pump();
    QTest::mouseMove(WidgetOf(tracks), QPoint(to.x, to.y));
    Pump();
    EXPECT_TRUE(third->IsHighlighted());
    QTest::mouseRelease(WidgetOf(tracks), Qt::LeftButton, {}, QPoint(to.x, to.y));
    Pump();
    const std::vector<std::int32_t> dragged{ids[2], ids[3], ids[1], ids[0]};
    EXPECT_EQ(Order(), dragged);
    EXPECT_EQ(StripIds(tracks), dragged);

    // Undo and redo by key.
    auto* project = dynamic_cast<CQuorvaneMFCDoc*>(doc_);
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->GetUndoHistory()->GetCount(), 1) << "one undo step";
    ASSERT_TRUE(project->GetUndoHistory()->CanUndo());
    // Ctrl+Z and Ctrl+Y typed into the pane.
    ::SetFocus(tracks->m_hWnd);
    vexil_test::typeKey(tracks->m_hWnd, Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(Order(), moved);
    EXPECT_EQ(StripIds(tracks), moved);
    vexil_test::typeKey(tracks->m_hWnd, Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(Order(), dragged);
    EXPECT_EQ(StripIds(tracks), dragged);
}

TEST_F(ConsoleWindowTest, CurrentStripFollowsTheCurrentTrack) {
    const auto ids = NewProject(2, 1);
    ASSERT_EQ(ids.size(), 3u);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    CMixerBaseView* tracks = frame->GetTrackPane();
    doc_->SetCurrentTrack(ids[1], FALSE);
    ASSERT_EQ(tracks->RebuildStrips(), S_OK);
    EXPECT_EQ(tracks->GetActiveStrip(), tracks->GetStrips()[1]);
    doc_->SetCurrentTrack(ids[2], FALSE);
    ASSERT_EQ(tracks->RebuildStrips(), S_OK);
    EXPECT_EQ(tracks->GetActiveStrip(), tracks->GetStrips()[2]);
    // The current track leaves the project: the document names a track it no longer has, and
    // no strip is current.
    // The project hands the removed track back to its remover.
    CTrack* gone = doc_->GetTrackById(ids[2]);
    ASSERT_NE(gone, nullptr);
    ASSERT_EQ(doc_->GetSeq()->RemoveTrack(gone), S_OK);
    const bool stale = !doc_->HasTrack(doc_->GetCurrentTrack());
    const HRESULT rebuilt = tracks->RebuildStrips();
    CTrack::DestroyTrack(gone);
    ASSERT_TRUE(stale);
    ASSERT_EQ(rebuilt, S_OK);
    EXPECT_EQ(tracks->GetStrips().size(), 2u);
    EXPECT_EQ(tracks->GetActiveStrip(), nullptr);
}

TEST_F(ConsoleWindowTest, ModuleTogglesPressTheLabelButtonsWhicheverPaneIsActive) {
    NewProject(2, 0);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    CMixerManager& m = frame->GetManager();
    CMixerModuleLabelView* labels = frame->GetLabelPane();
    ASSERT_NE(labels, nullptr);
    ASSERT_EQ(m.GetModuleState(3), 1);
    // From the frame, with the track pane active.
    frame->GetHostWindow()->SetActiveView(frame->GetTrackPane(), FALSE);
    Command(frame, 34070);
    EXPECT_EQ(m.GetModuleState(3), 0);
    EXPECT_EQ(labels->GetModuleButton(3)->GetValue(), 0.0) << "the button follows the module";
    // With the label pane active.
    frame->GetHostWindow()->SetActiveView(labels, FALSE);
    Command(frame, 34070);
    EXPECT_EQ(m.GetModuleState(3), 1);
    // Module 4 cycles through three states by its command, module 0 through two.
    const std::vector<std::int32_t> sends{1, 2, 0};
    for (std::int32_t want : sends) {
        Command(frame, 34071);
        EXPECT_EQ(m.GetModuleState(4), want);
    }
    for (std::int32_t want : {0, 1}) {
        Command(frame, 34067);
        EXPECT_EQ(m.GetModuleState(0), want);
    }
    // Clicks on module 5's button (command 34066's) make the effects module tall, then hide it.
    CNWControl* effects = labels->GetModuleButton(5);
    ASSERT_TRUE(effects->IsVisible());
    Click(labels, Centre(effects->GetRect()));
    EXPECT_EQ(m.GetModuleState(5), 2);
    Click(labels, Centre(effects->GetRect()));
    EXPECT_EQ(m.GetModuleState(5), 0);
    EXPECT_EQ(labels->GetModuleButton(5)->GetValue(), 0.0);
}

// The console's keys, typed into a strip pane of the MDI child and into the main window while the
// console is its active child: Alt with a module's digit presses that module's label button,
// Ctrl+Shift+W the width button and Ctrl+Shift+M the all-meters button; the floating host
// takes the same keys.
TEST_F(ConsoleWindowTest, ConsoleKeysPressTheLabelButtonsFromAPaneAndFromTheMainWindow) {
    NewProject(1, 1);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    CMixerManager& m = frame->GetManager();
    CMixerModuleLabelView* labels = frame->GetLabelPane();
    CMixerBaseView* tracks = frame->GetTrackPane();
    ASSERT_NE(labels, nullptr);
    ASSERT_NE(tracks, nullptr);
    frame->GetHostWindow()->SetActiveView(tracks, FALSE);
    auto typeIntoPane = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        ::SetFocus(tracks->m_hWnd);
        vexil_test::typeKey(tracks->m_hWnd, key, modifiers);
        Pump();
    };

    ASSERT_EQ(m.GetModuleState(3), 1);
    typeIntoPane(Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(m.GetModuleState(3), 0);
    EXPECT_EQ(labels->GetModuleButton(3)->GetValue(), 0.0) << "the button follows the module";
    // Module 4 cycles through its three states, module 0 through two; other modules stay.
    const std::vector<std::int32_t> before = [&] {
        std::vector<std::int32_t> s;
        for (int i = 0; i < CMixerModuleLabelView::kModules; ++i)
            s.push_back(m.GetModuleState(i));
        return s;
    }();
    for (std::int32_t want : {1, 2, 0}) {
        typeIntoPane(Qt::Key_4, Qt::AltModifier);
        EXPECT_EQ(m.GetModuleState(4), want);
    }
    typeIntoPane(Qt::Key_0, Qt::AltModifier);
    EXPECT_EQ(m.GetModuleState(0), before[0] ? 0 : 1);
    for (int i : {1, 2, 5, 6, 7, 8})
        EXPECT_EQ(m.GetModuleState(i), before[static_cast<std::size_t>(i)]) << "module " << i;
    // The digit without Alt presses nothing.
    typeIntoPane(Qt::Key_3, Qt::NoModifier);
    EXPECT_EQ(m.GetModuleState(3), 0);

    // Typed into the main window, the active console's keys come first.
    Key(Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(m.GetModuleState(3), 1);

    // From wide, the width key makes every pane narrow, as the button does.
    ASSERT_EQ(m.SetPaneWidthMode(CMixerManager::kPaneTracks, 2), S_OK);
    typeIntoPane(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    for (int pane = 0; pane < 3; ++pane)
        EXPECT_EQ(frame->GetPane(pane)->GetDefaultWidthMode(), 0) << "pane " << pane;
    // The all-meters key clears the meters of every record while one shows them.
    METEROPTS shown{};
    frame->GetPane(0)->GetViewState(&shown);
    ASSERT_NE(shown.f[4], 0);
    typeIntoPane(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    for (int pane = 0; pane < 3; ++pane) {
        METEROPTS o{};
        frame->GetPane(pane)->GetViewState(&o);
        EXPECT_EQ(o.f[4], 0) << "pane " << pane;
    }
    EXPECT_EQ(labels->GetAllMetersButton()->GetValue(), 0.0);

    // The floating host takes the same keys.
    auto* mdi = dynamic_cast<CMixerViewMDIFrame*>(frame);
    ASSERT_NE(mdi, nullptr);
    const RECT at{100, 100, 1300, 800};
    mdi->FloatAt(&at);
    Pump();
    CMixerViewFrame* floating = Console();
    ASSERT_NE(dynamic_cast<CMixerViewFloatingFrame*>(floating), nullptr);
    CMixerBaseView* floatingTracks = floating->GetTrackPane();
    ASSERT_NE(floatingTracks, nullptr);
    const std::int32_t module3 = floating->GetManager().GetModuleState(3);
    ::SetFocus(floatingTracks->m_hWnd);
    vexil_test::typeKey(floatingTracks->m_hWnd, Qt::Key_3, Qt::AltModifier);
    Pump();
    EXPECT_EQ(floating->GetManager().GetModuleState(3), module3 ? 0 : 1);
}

TEST_F(ConsoleWindowTest, StateRecordRestoresModulesWidthsAndPlacementAndRefusesEveryCut) {
    NewProject(2, 1);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    CMixerManager& m = frame->GetManager();
    CMixerSplitterWnd& splitter = frame->GetSplitter();
    m.SetModuleState(4, 2);
    m.SetModuleState(8, 0);
    splitter.SetColumnInfo(1, 310, CMixerViewFrame::kPaneColumnMin);
    splitter.SetColumnInfo(2, 120, CMixerViewFrame::kPaneColumnMin);
    splitter.SetColumnInfo(3, 150, CMixerViewFrame::kPaneColumnMin);
    splitter.RecalcLayout();
    ::SetWindowPos(frame->GetHostWindow()->m_hWnd, nullptr, 20, 30, 900, 700, SWP_NOZORDER);
    Pump();
    int w1 = 0, w2 = 0, w3 = 0, minimum = 0;
    splitter.GetColumnInfo(1, w1, minimum);
    splitter.GetColumnInfo(2, w2, minimum);
    splitter.GetColumnInfo(3, w3, minimum);
    const std::vector<std::uint8_t> bytes = ConsoleBytes(frame);
    ASSERT_GT(bytes.size(), 20u + 16u + console_state::kBlockBytes);

    // Golden bytes of what the record holds besides the layout records: the count and four spare
    // words, then after layout record 0 four spare words and the 76-byte block.
    EXPECT_EQ(WordAt(bytes, 0), 1);
    for (std::size_t w = 1; w < 5; ++w)
        EXPECT_EQ(WordAt(bytes, 4 * w), 0);
    const std::size_t paneBytes = CMixerTrackView::kPaneStateBytes + 2 * CMixerBaseView::kStateBytes;
    const std::size_t layout1 = 7 * 4;  // record 1: seven words
    const std::size_t block = bytes.size() - layout1 - paneBytes - console_state::kBlockBytes;
    for (std::size_t w = 0; w < 4; ++w)
        EXPECT_EQ(WordAt(bytes, block - 16 + 4 * w), 0);
    EXPECT_EQ(WordAt(bytes, block), 44) << "the placement's length";
    for (std::size_t w = 0; w < 5; ++w)
        EXPECT_EQ(WordAt(bytes, block + 44 + 4 * w), 0) << "spare " << w;
    EXPECT_EQ(WordAt(bytes, block + 64), w3) << "mains first";
    EXPECT_EQ(WordAt(bytes, block + 68), w1);
    EXPECT_EQ(WordAt(bytes, block + 72), w2);
    WINDOWPLACEMENT saved{};
    ::GetWindowPlacement(frame->GetHostWindow()->m_hWnd, &saved);
    EXPECT_EQ(WordAt(bytes, block + 28), saved.rcNormalPosition.left);
    EXPECT_EQ(WordAt(bytes, block + 40), saved.rcNormalPosition.bottom);

    // Change everything, then load the record back.
    m.SetModuleState(4, 0);
    m.SetModuleState(8, 1);
    splitter.SetColumnInfo(1, 200, CMixerViewFrame::kPaneColumnMin);
    ::SetWindowPos(frame->GetHostWindow()->m_hWnd, nullptr, 60, 70, 500, 400, SWP_NOZORDER);
    Pump();
    ASSERT_TRUE(LoadConsoleBytes(frame, bytes, kMixerViewTypeGuid, static_cast<std::uint32_t>(bytes.size())));
    Pump();
    EXPECT_EQ(m.GetModuleState(4), 2);
    EXPECT_EQ(m.GetModuleState(8), 0);
    splitter.GetColumnInfo(1, w1, minimum);
    EXPECT_EQ(splitter.ColumnInfo(1).nIdealSize, WordAt(bytes, block + 68));
    WINDOWPLACEMENT restored{};
    ::GetWindowPlacement(frame->GetHostWindow()->m_hWnd, &restored);
    // The placement comes back; the height is then fitted to the strips, keeping the bottom.
    EXPECT_EQ(restored.rcNormalPosition.left, saved.rcNormalPosition.left);
    EXPECT_EQ(restored.rcNormalPosition.right, saved.rcNormalPosition.right);
    EXPECT_EQ(restored.rcNormalPosition.bottom, saved.rcNormalPosition.bottom);

    // Every cut of the record is refused and changes no module state; the strips stay built.
    m.SetModuleState(4, 1);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(LoadConsoleBytes(frame, part, kMixerViewTypeGuid, static_cast<std::uint32_t>(cut))) << cut;
        ASSERT_EQ(m.GetModuleState(4), 1) << cut;
    }
    EXPECT_EQ(frame->GetTrackPane()->GetStrips().size(), 3u);
}

TEST_F(ConsoleWindowTest, AnOlderConsoleRecordIsSkippedByItsLengthAndTheStripsRebuilt) {
    const auto ids = NewProject(2, 0);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    // The strips are gone; an older record brings them back from the project.
    frame->GetTrackPane()->DestroyAllStrips();
    const std::vector<std::uint8_t> older = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xEE, 0xEF};
    platform::com::ComPtr<IStream> stream;
    ASSERT_EQ(platform::com::CreateMemoryStream(older, stream.GetAddressOf()), S_OK);
    CFile file(stream.Get());
    EXPECT_TRUE(frame->LoadState(&file, &kMixerOlderGuids[1], 10, kStateLayoutFile));
    std::uint8_t next[2] = {};
    EXPECT_EQ(file.Read(next, 2), 2u);
    EXPECT_EQ(next[0], 0xEE) << "the file is left after the record";
    EXPECT_EQ(StripIds(frame->GetTrackPane()), ids);
    // An unknown GUID is refused before anything is read.
    const GUID unknown = platform::com::guidOf("{00000001-0000-0000-0000-000000000000}");
    EXPECT_FALSE(frame->LoadState(&file, &unknown, 0, kStateLayoutFile));
}

TEST_F(ConsoleWindowTest, MovingBetweenMdiAndFloatingKeepsTheLayout) {
    NewProject(2, 1);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    ::SetWindowPos(frame->GetHostWindow()->m_hWnd, nullptr, 0, 0, 1200, 700, SWP_NOZORDER);
    frame->GetManager().SetModuleState(6, 2);
    frame->GetSplitter().SetColumnInfo(1, 260, CMixerViewFrame::kPaneColumnMin);
    frame->GetSplitter().RecalcLayout();
    Pump();
    ASSERT_EQ(frame->GetSplitter().ColumnInfo(1).nCurSize, 260);
    auto* mdi = dynamic_cast<CMixerViewMDIFrame*>(frame);
    ASSERT_NE(mdi, nullptr);
    const RECT at{100, 100, 1300, 800};
    mdi->FloatAt(&at);
    Pump();
    CMixerViewFrame* floating = Console();
    ASSERT_NE(floating, nullptr);
    ASSERT_NE(dynamic_cast<CMixerViewFloatingFrame*>(floating), nullptr);
    EXPECT_EQ(floating->GetManager().GetModuleState(6), 2);
    EXPECT_EQ(floating->GetSplitter().ColumnInfo(1).nIdealSize, 260);
    EXPECT_EQ(floating->GetTrackPane()->GetStrips().size(), 3u);
    dynamic_cast<CMixerViewFloatingFrame*>(floating)->AttachToHost(&kMdiHostGuid);
    Pump();
    CMixerViewFrame* back = Console();
    ASSERT_NE(back, nullptr);
    EXPECT_NE(dynamic_cast<CMixerViewMDIFrame*>(back), nullptr);
    EXPECT_EQ(back->GetManager().GetModuleState(6), 2);
    EXPECT_EQ(back->GetSplitter().ColumnInfo(1).nIdealSize, 260);
}

TEST_F(ConsoleWindowTest, HeightFitKeepsTheBottomAndAtLeastEighteenLinesUnlessShiftOrMaximised) {
    NewProject(1, 0);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    CWnd* host = frame->GetHostWindow();
    // Few modules: the fit is at least 18 text lines tall.
    CMixerManager& m = frame->GetManager();
    for (int i = 0; i < CMixerManager::kModuleCount; ++i)
        m.SetModuleState(i, i == 3 ? 1 : 0);
    ::SetWindowPos(host->m_hWnd, nullptr, 10, 10, 600, 900, SWP_NOZORDER);
    Pump();
    RECT before{};
    ::GetWindowRect(host->m_hWnd, &before);
    frame->FitHeightToStrips();
    RECT fitted{};
    ::GetWindowRect(host->m_hWnd, &fitted);
    EXPECT_EQ(fitted.bottom, before.bottom) << "the bottom stays";
    const int lines = CMixerViewFrame::kMinFitLines * GetDisplayFonts().lineHeight;
    EXPECT_EQ(fitted.bottom - fitted.top, std::max(frame->GetRequiredHeight(), lines));
    EXPECT_GE(fitted.bottom - fitted.top, lines);
    // With Shift held the height stays.
    ::SetWindowPos(host->m_hWnd, nullptr, 10, 10, 600, 900, SWP_NOZORDER);
    QTest::keyPress(WidgetOf(main_), Qt::Key_Shift);
    Pump();
    ASSERT_LT(GetKeyState(VK_SHIFT), 0);
    frame->FitHeightToStrips();
    QTest::keyRelease(WidgetOf(main_), Qt::Key_Shift);
    RECT kept{};
    ::GetWindowRect(host->m_hWnd, &kept);
    EXPECT_EQ(kept.bottom - kept.top, 900);
    // With the MDI children maximised too.
    main_->MDIMaximize(host);
    Pump();
    ::GetWindowRect(host->m_hWnd, &before);
    frame->FitHeightToStrips();
    ::GetWindowRect(host->m_hWnd, &kept);
    EXPECT_EQ(kept.bottom - kept.top, before.bottom - before.top);
}

}  // namespace

namespace {

TEST_F(ConsoleWindowTest, StripsScrolledOutOfTheirPaneAreNotPainted) {
    NewProject(8, 0);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    ::SetWindowPos(frame->GetHostWindow()->m_hWnd, nullptr, 0, 0, 700, 800, SWP_NOZORDER);
    Pump();
    CMixerBaseView* tracks = frame->GetTrackPane();
    std::vector<int> before;
    for (CMixerBaseStrip* s : tracks->GetStrips())
        before.push_back(s->GetRepaintCount());
    ::RedrawWindow(frame->GetHostWindow()->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    int inside = 0, outside = 0;
    for (std::size_t i = 0; i < tracks->GetStrips().size(); ++i) {
        CMixerBaseStrip* s = tracks->GetStrips()[i];
        const bool painted = s->GetRepaintCount() != before[i];
        EXPECT_EQ(painted, s->IsInParentView() != FALSE) << i;
        (s->IsInParentView() ? inside : outside) += 1;
    }
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0) << "the pane is narrower than its eight strips";
}

}  // namespace

namespace {

void PutConsoleWord(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

TEST_F(ConsoleWindowTest, StoredColumnWidthsAreHeldWithinTheSplittersRange) {
    NewProject(1, 0);
    CMixerViewFrame* frame = OpenConsole();
    ASSERT_NE(frame, nullptr);
    std::vector<std::uint8_t> bytes = ConsoleBytes(frame);
    const std::size_t paneBytes = CMixerTrackView::kPaneStateBytes + 2 * CMixerBaseView::kStateBytes;
    const std::size_t block = bytes.size() - 7 * 4 - paneBytes - console_state::kBlockBytes;
    ASSERT_EQ(WordAt(bytes, block), 44);
    // Mains far too wide, tracks negative, buses zero.
    PutConsoleWord(bytes, block + 64, 1 << 30);
    PutConsoleWord(bytes, block + 68, -500);
    PutConsoleWord(bytes, block + 72, 0);
    ASSERT_TRUE(LoadConsoleBytes(frame, bytes, kMixerViewTypeGuid, static_cast<std::uint32_t>(bytes.size())));
    const CMixerSplitterWnd& splitter = frame->GetSplitter();
    EXPECT_EQ(splitter.ColumnInfo(3).nIdealSize, 32767);
    EXPECT_EQ(splitter.ColumnInfo(1).nIdealSize, CMixerViewFrame::kPaneColumnMin);
    EXPECT_EQ(splitter.ColumnInfo(2).nIdealSize, CMixerViewFrame::kPaneColumnMin);
    // A placement block whose length field is not 44 is a damaged record.
    PutConsoleWord(bytes, block, 40);
    frame->GetManager().SetModuleState(6, 2);
    EXPECT_FALSE(LoadConsoleBytes(frame, bytes, kMixerViewTypeGuid, static_cast<std::uint32_t>(bytes.size())));
    EXPECT_EQ(frame->GetManager().GetModuleState(6), 2) << "nothing taken from it";
}

}  // namespace
