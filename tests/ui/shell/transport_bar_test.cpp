// The transport bar and the main status bar in a frame on the offscreen platform, driven by
// real Qt input: the bar's fifteen buttons from template 475 and their update rules, Play
// clicked with the mouse playing a project through the engine to a JACK peer and drawn
// pressed, Stop sending the note-offs, the close button, the now-time fields; the status
// bar's panes, its dropout indicator, lamps and meters, painted into its back buffer.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <vector>

#include "interfaces/aud_meters.h"
#include "audio/data/aud_layer.h"
#include "midi/engine_state.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/dock.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/cstring_printer.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_property_host.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/transport_test_support.h"
#include "resources/string_table.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/fake_edit.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/framework/dialogs/bmp_btn.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/key_tables.h"
#include "ui/shell/main_status_bar.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/transport_bar.h"

namespace {

using platform::ui::clientPixel;
using vexil_test::FakeTransportShell;
using vexil_test::pumpAll;

// Faces of the button pictures (COLORREF): normal and checked.
constexpr COLORREF kNormalFace = RGB(58, 62, 70);
constexpr COLORREF kCheckedFace = RGB(36, 150, 72);

// The main frame's share: its handlers are thin calls into the transport commands.
class TransportFrame : public CFrameWnd {
public:
    explicit TransportFrame(CTransportCommands& commands) {
        onCommand(ID_TRANSPORT_PLAY, [&commands] { commands.OnPlay(); });
        onCommand(ID_TRANSPORT_STOP, [&commands] { commands.OnStop(); });
        onCommand(ID_TRANSPORT_REWIND, [&commands] { commands.OnRewind(); });
        onCommand(ID_TRANSPORT_PLAY_STOP, [&commands] { commands.OnPlayStop(); });
        onCommand(ID_TRANSPORT_RECORD_AUTOMATION, [&commands] { commands.OnRecordAutomation(); });
        onCommand(CTransportBar::kMeterCommand, [this] { ++meterDialogs; });
    }
    int meterDialogs = 0;
};

// A frame with the status bar along its bottom and the transport bar floating.
class BarsInFrame {
public:
    BarsInFrame(FakeTransportShell& shell, CTransportCommands& commands)
        : frame(new TransportFrame(commands)), status(shell), bar(shell, &commands) {
        EXPECT_TRUE(frame->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        frame->SetWindowPos(nullptr, 0, 0, 700, 400, SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_TRUE(status.Create(frame));
        EXPECT_TRUE(status.SetIndicators(CMainStatusBar::kIndicators, CMainStatusBar::kPaneCount));
        for (int pane = 1; pane < CMainStatusBar::kPaneCount; ++pane)
            status.SetPaneInfo(pane, CMainStatusBar::kIndicators[pane],
                               pane == CMainStatusBar::kFormat || pane == CMainStatusBar::kPlain ||
                                       pane == CMainStatusBar::kDiskSpace
                                   ? SBPS_NORMAL
                                   : SBPS_OWNERDRAW,
                               pane == CMainStatusBar::kMeters ? 80 : 50);
        frame->EnableDocking(CBRS_ALIGN_ANY);
        created = bar.Create(frame, WS_VISIBLE | CBRS_TOP, 32968);
        if (created) {
            bar.EnableDocking(0);
            frame->FloatControlBar(&bar, POINT{100, 100});
        }
        frame->ShowWindow(SW_SHOW);
        frame->RecalcLayout();
        pumpAll();
    }
    ~BarsInFrame() {
        if (frame->m_hWnd)
            frame->DestroyWindow();
        pumpAll();
    }
    // The application's idle pass: the frame (floating bars) and every window inside it.
    void Idle() {
        frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
        frame->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
        pumpAll();
    }
    void Click(UINT command) {
        CBmpBtn* button = bar.GetButton(command);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(platform::ui::qt::widgetOf(button->m_hWnd), Qt::LeftButton, {}, QPoint(5, 5));
        pumpAll();
    }
    // A pixel of a button's face, inside its edge and away from its picture.
    COLORREF Face(UINT command) {
        CBmpBtn* button = bar.GetButton(command);
        button->UpdateWindow();
        return clientPixel(button->m_hWnd, 2, 2);
    }
    // A pixel of an owner-drawn pane: dx from the left of what the pane draws in, on its
    // last row.
    COLORREF PanePixel(int pane, int dx) {
        status.UpdateWindow();
        const RECT r = PaneInside(pane);
        return clientPixel(status.m_hWnd, r.left + dx, r.bottom - 1);
    }
    // The rectangle an owner-drawn pane is given: inside its border and text margin.
    RECT PaneInside(int pane) {
        RECT r{};
        status.GetItemRect(pane, &r);
        InflateRect(&r, -CStatusBar::kTextMargin, -1);
        return r;
    }
    RECT ButtonRect(UINT command) {
        RECT r{};
        bar.GetButton(command)->GetWindowRect(&r);
        return r;
    }

    TransportFrame* frame;  // deletes itself with its window
    CMainStatusBar status;
    CTransportBar bar;
    BOOL created = FALSE;
};

class TransportBarTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        SetSeqEngineState(&state_);
    }
    void TearDown() override {
        bars_.reset();
        state_.SetCurrentSeq(nullptr, 0);
        SetSeqEngineState(nullptr);
        if (seq_) {
            EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        }
        UiAppTest::TearDown();
    }
    void MakeBars() {
        bars_ = std::make_unique<BarsInFrame>(shell_, commands_);
        ASSERT_TRUE(bars_->created);
    }

    vexil_test::ScopedConfigFolder home_;
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    vexil_test::ClockJournal audioJournal_;
    vexil_test::FakeAudioTransport audio_{&audioJournal_};
    CEngineState state_;
    CSeq* seq_ = nullptr;
    FakeTransportShell shell_;
    CTransportCommands commands_{shell_};
    std::unique_ptr<BarsInFrame> bars_;
};

TEST_F(TransportBarTest, FifteenButtonsArePlacedByTheirRulesFromTheTemplate) {
    MakeBars();
    for (const CTransportBar::ButtonLayout& layout : CTransportBar::kButtons)
        ASSERT_NE(bars_->bar.GetButton(layout.command), nullptr) << layout.command;
    const RECT rewind = bars_->ButtonRect(ID_TRANSPORT_REWIND), stop = bars_->ButtonRect(ID_TRANSPORT_STOP),
               play = bars_->ButtonRect(ID_TRANSPORT_PLAY), end = bars_->ButtonRect(32909),
               record = bars_->ButtonRect(ID_TRANSPORT_RECORD), options = bars_->ButtonRect(32901),
               fromSelection = bars_->ButtonRect(32976);
    EXPECT_EQ(stop.left, rewind.right);
    EXPECT_EQ(stop.top, rewind.top);
    EXPECT_EQ(play.left, stop.right);
    EXPECT_EQ(play.right - play.left, CTransportBar::kPlayButtonWidth);
    EXPECT_EQ(end.left, play.right);
    EXPECT_EQ(record.left, end.right + 2);
    EXPECT_EQ(fromSelection.left, options.left);
    EXPECT_GT(fromSelection.top, options.top);
    EXPECT_EQ(stop.bottom - stop.top, CTransportBar::kButtonHeight);
}

// A button's tip, asked of the bar's tool-tip control the way it is asked when the tip shows.
std::u16string ButtonTip(CTransportBar& bar, UINT command) {
    CBmpBtn* button = bar.GetButton(command);
    if (!button)
        return u"(no button)";
    WCHAR text[128] = {};
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_IDISHWND;
    info.hwnd = bar.m_hWnd;
    info.uId = reinterpret_cast<UINT_PTR>(button->m_hWnd);
    info.lpszText = text;
    SendMessageW(bar.GetToolTip().m_hWnd, TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&info));
    return text;
}

// Each button's tip is its command's prompt, followed by the keys bound to the command when
// the tip shows: a key bound after the bar was made appears in it.
TEST_F(TransportBarTest, ButtonTipsGiveTheCommandAndTheKeysBoundToIt) {
    MakeBars();
    EXPECT_EQ(bars_->bar.GetToolTip().GetToolCount(), 9 + CTransportBar::kButtonCount);
    for (const CTransportBar::ButtonLayout& layout : CTransportBar::kButtons)
        EXPECT_FALSE(ButtonTip(bars_->bar, layout.command).empty()) << layout.command;
    EXPECT_EQ(ButtonTip(bars_->bar, ID_TRANSPORT_PLAY), u"Play") << "outside the program: the prompt alone";

    shell_test::QuietStartupLog log;
    CQuorvaneApp app(log, CQuorvaneAppParts{});
    EXPECT_EQ(ButtonTip(bars_->bar, ID_TRANSPORT_PLAY), u"Play") << "no key bound yet";
    auto bind = [&app](BYTE flags, WORD key, UINT command) {
        const int pos = shell::keys::KeyPositionOf(shell::keys::KeyCodeOf(flags, key));
        ASSERT_GE(pos, 0);
        (*app.GetKeyBindings().SetOf(0))[static_cast<std::size_t>(shell::CKeyBindings::kMidiTargets + pos)] =
            static_cast<std::uint32_t>(shell::keys::CommandIndexFromId(static_cast<int>(command)));
    };
    bind(0x03, 0x74, ID_TRANSPORT_PLAY);  // F5
    bind(0x0B, 'P', ID_TRANSPORT_PLAY);   // Ctrl+P
    bind(0x07, 0x7B, 32822);              // Shift+F12
    EXPECT_EQ(ButtonTip(bars_->bar, ID_TRANSPORT_PLAY), u"Play, [F5], [Ctrl+P]");
    EXPECT_EQ(ButtonTip(bars_->bar, 32822), u"MIDI Panic, [Shift+F12]");
    EXPECT_EQ(ButtonTip(bars_->bar, ID_TRANSPORT_STOP), u"Stop");
}

// The update rules: with no project only Play may be on (when a play list has entries); a
// running transport enables Stop and presses Play; recording shuts the editing buttons off.
TEST_F(TransportBarTest, UpdateRulesFollowTheProjectAndTheTransport) {
    MakeBars();
    struct Case {
        bool project;
        BOOL playing;
        BOOL recording;
        std::int32_t playList;
        UINT command;
        BOOL enabled;
        BOOL pressed;
    };
    const Case cases[] = {
        {false, 0, 0, 0, ID_TRANSPORT_PLAY, 0, 0},  {false, 0, 0, 2, ID_TRANSPORT_PLAY, 1, 0},
        {false, 0, 0, 2, ID_TRANSPORT_REWIND, 0, 0}, {false, 0, 0, 0, 32901, 0, 0},
        {false, 0, 0, 0, 33614, 0, 0},              {true, 0, 0, 0, ID_TRANSPORT_PLAY, 1, 0},
        {true, 0, 0, 0, ID_TRANSPORT_STOP, 0, 0},   {true, 1, 0, 0, ID_TRANSPORT_PLAY, 1, 1},
        {true, 1, 0, 0, ID_TRANSPORT_STOP, 1, 0},   {true, 1, 0, 0, 33614, 0, 0},
        {true, 0, 0, 0, 33614, 1, 0},               {true, 1, 1, 0, 34087, 0, 0},
        {true, 1, 0, 0, 34087, 1, 0},               {true, 1, 1, 0, 33022, 0, 0},
        {true, 1, 1, 0, ID_TRANSPORT_REWIND, 1, 0}, {true, 0, 0, 0, ID_TRANSPORT_RECORD, 0, 0},
    };
    for (const Case& c : cases) {
        shell_.active = c.project ? seq_ : nullptr;
        shell_.playing = c.playing;
        shell_.recording = c.recording;
        shell_.playListCount = c.playList;
        bars_->Idle();
        CBmpBtn* button = bars_->bar.GetButton(c.command);
        EXPECT_EQ(button->IsWindowEnabled(), c.enabled) << c.command << " case " << (&c - cases);
        EXPECT_EQ(button->GetCheck(), c.pressed) << c.command << " case " << (&c - cases);
    }
    // Armed tracks enable Record; the loop presses loop on/off.
    shell_.active = seq_;
    shell_.playing = shell_.recording = FALSE;
    seq_->AdjustCounter(CSeq::kArmedCounter, 1);
    seq_->SetLoopEnabled(TRUE);
    bars_->Idle();
    EXPECT_TRUE(bars_->bar.GetButton(ID_TRANSPORT_RECORD)->IsWindowEnabled());
    EXPECT_TRUE(bars_->bar.GetButton(34087)->GetCheck());
}

TEST_F(TransportBarTest, PlayShowsTheAlternatePictureWhileAPlaySelectionRuns) {
    MakeBars();
    shell_.active = seq_;
    shell_.playing = TRUE;
    bars_->Idle();
    const COLORREF own = clientPixel(bars_->bar.GetButton(ID_TRANSPORT_PLAY)->m_hWnd, 24, 8);
    shell_.playSelection = TRUE;
    bars_->Idle();
    bars_->bar.GetButton(ID_TRANSPORT_PLAY)->UpdateWindow();
    // The alternate picture has a bar where the own one has face.
    EXPECT_NE(clientPixel(bars_->bar.GetButton(ID_TRANSPORT_PLAY)->m_hWnd, 24, 8), own);
    shell_.playSelection = FALSE;
    bars_->Idle();
    bars_->bar.GetButton(ID_TRANSPORT_PLAY)->UpdateWindow();
    EXPECT_EQ(clientPixel(bars_->bar.GetButton(ID_TRANSPORT_PLAY)->m_hWnd, 24, 8), own);
}

TEST_F(TransportBarTest, TheCloseButtonHidesTheBar) {
    MakeBars();
    ASSERT_TRUE(bars_->bar.IsWindowVisible());
    CWnd* close = bars_->bar.GetDlgItem(static_cast<int>(CTransportBar::kCloseButton));
    ASSERT_NE(close, nullptr);
    RECT r{};
    close->GetClientRect(&r);
    EXPECT_EQ(r.right, 11) << "sized to its picture";
    QTest::mouseClick(platform::ui::qt::widgetOf(close->m_hWnd), Qt::LeftButton, {}, QPoint(5, 5));
    pumpAll();
    EXPECT_FALSE(bars_->bar.IsWindowVisible());
}

// A press on the bar's background drags its floating frame along, keeping its shape; released
// over the frame's top dock side it still floats. FinishSetup takes the caption away.
TEST_F(TransportBarTest, TheBarIsDraggedByItsBackgroundAndNeverDocks) {
    MakeBars();
    bars_->bar.FinishSetup();
    pumpAll();
    auto* mini = dynamic_cast<CMiniDockFrameWnd*>(CWnd::FromHandlePermanent(GetParent(bars_->bar.m_hWnd)));
    ASSERT_NE(mini, nullptr);
    EXPECT_FALSE(mini->HasCaption());
    EXPECT_EQ(SendMessageW(bars_->bar.m_hWnd, WM_NCHITTEST, 0, 0), HTCLIENT);
    RECT before{}, client{};
    mini->GetWindowRect(&before);
    bars_->bar.GetClientRect(&client);
    QWidget* widget = platform::ui::qt::widgetOf(bars_->bar.m_hWnd);
    const QPoint from(client.right - 2, client.bottom - 2);
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    QTest::mouseMove(widget, from + QPoint(40, 25));
    pumpAll();
    // The frame has moved with the mouse: the same screen point is the press point again.
    QTest::mouseRelease(widget, Qt::LeftButton, {}, from);
    pumpAll();
    RECT after{};
    ASSERT_TRUE(bars_->bar.IsFloating());
    mini = dynamic_cast<CMiniDockFrameWnd*>(CWnd::FromHandlePermanent(GetParent(bars_->bar.m_hWnd)));
    ASSERT_NE(mini, nullptr);
    mini->GetWindowRect(&after);
    EXPECT_EQ(after.left - before.left, 40);
    EXPECT_EQ(after.top - before.top, 25);
    EXPECT_EQ(after.right - after.left, before.right - before.left);

    // Dropped on the frame's top dock side, where a dockable bar would dock.
    CWnd* dockTop = bars_->frame->GetControlBar(AFX_IDW_DOCKBAR_TOP);
    ASSERT_NE(dockTop, nullptr);
    RECT side{};
    dockTop->GetWindowRect(&side);
    RECT bar{};
    bars_->bar.GetWindowRect(&bar);
    const QPoint press(client.right - 2, client.bottom - 2);
    const QPoint target(press.x() + (side.left + 20 - (bar.left + press.x())), press.y() + (side.top + 1 - (bar.top + press.y())));
    QTest::mousePress(widget, Qt::LeftButton, {}, press);
    QTest::mouseMove(widget, target);
    pumpAll();
    QTest::mouseRelease(widget, Qt::LeftButton, {}, press);
    pumpAll();
    EXPECT_TRUE(bars_->bar.IsFloating());
}

TEST_F(TransportBarTest, NowFieldsShowMeasuresAndTimeCodeAndChangeOnlyWithTheTick) {
    MakeBars();
    shell_.active = seq_;
    // Measure 2, beat 2, tick 120 in 4/4 at 960 ticks per quarter.
    bars_->bar.UpdateNowDisplay(4 * 960 + 960 + 120, seq_);
    CString mbt, smpte;
    bars_->bar.GetNowField(CTransportBar::kNowMbt)->GetWindowText(mbt);
    bars_->bar.GetNowField(CTransportBar::kNowSmpte)->GetWindowText(smpte);
    EXPECT_EQ(mbt, CString(u"2:2:120"));
    EXPECT_EQ(smpte, CString(u"00:00:03:02"));
    // The same tick again leaves a field alone.
    bars_->bar.GetNowField(CTransportBar::kNowMbt)->SetWindowText(u"x");
    bars_->bar.UpdateNowDisplay(4 * 960 + 960 + 120, seq_);
    bars_->bar.GetNowField(CTransportBar::kNowMbt)->GetWindowText(mbt);
    EXPECT_EQ(mbt, CString(u"x"));
}

// ---- Value fields, slider and painting

// A colour table whose bar entries are easy to tell apart.
class BarColours final : public IScreenColorTable {
public:
    COLORREF GetColorFromTable(int index) override {
        switch (index) {
        case 94: return RGB(10, 20, 200);
        case 95: return RGB(250, 250, 0);
        case 193: return tint;
        default: return RGB(0, 0, 0);
        }
    }
    COLORREF tint = RGB(200, 0, 0);
};

class TransportBarFieldsTest : public TransportBarTest {
protected:
    void SetUp() override {
        TransportBarTest::SetUp();
        SetScreenColorTable(&colours_);
        ASSERT_EQ(seq_->ConnectHost(), S_OK);
        timeHost_.host = seq_;
        shell_.timeHost = &timeHost_;
        GetPropDisplaySettings().smpteDisplay = FALSE;
    }
    void TearDown() override {
        TransportBarTest::TearDown();
        SetScreenColorTable(nullptr);
    }
    void AddNoteInMeasure(std::int32_t measure) { vexil_test::AddNoteEndingInMeasure(seq_, measure); }
    CString FieldText(UINT id) {
        CString text;
        bars_->bar.GetField(id)->GetWindowText(text);
        return text;
    }
    // Clicks a field and, inside its editor, types `text` and ends with `key`.
    void EditByTyping(UINT id, const char16_t* text, Qt::Key key = Qt::Key_Return) {
        vexil_test::whenModal({[text, key] {
            HWND editor = GetFocus();
            if (!editor)
                return false;
            SetWindowTextW(editor, text);
            vexil_test::typeKey(editor, key);
            return true;
        }});
        QTest::mouseClick(platform::ui::qt::widgetOf(bars_->bar.GetField(id)->m_hWnd), Qt::LeftButton, {}, QPoint(3, 3));
        pumpAll();
    }
    void Idle(std::uint64_t ms = 150) {
        clock_.advance(ms);
        bars_->Idle();
    }

    platform::ManualClock clock_{100000};
    BarColours colours_;
    vexil_test::FakeTimeHostProvider timeHost_;
};

TEST_F(TransportBarFieldsTest, WithoutAProjectEveryFieldIsOffAndTheSliderIsCleared) {
    MakeBars();
    shell_.active = seq_;
    Idle();
    CSliderCtrlBT* slider = bars_->bar.GetSlider();
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetRangeMax(), 3) << "an empty project still has measures 1 to 3";
    EXPECT_EQ(bars_->bar.GetToolTip().GetToolCount(), 9 + CTransportBar::kButtonCount)
        << "a tip for each field, the meter, the slider and each button";
    EXPECT_TRUE(slider->IsWindowEnabled());
    shell_.active = nullptr;
    shell_.playListCount = 1;
    Idle();
    for (UINT id : CTransportBar::kFields)
        EXPECT_FALSE(bars_->bar.GetField(id)->IsWindowEnabled()) << id;
    EXPECT_FALSE(slider->IsWindowEnabled());
    EXPECT_FALSE(bars_->bar.GetMeterField()->IsWindowEnabled());
    EXPECT_EQ(slider->GetRangeMin(), 0);
    EXPECT_EQ(slider->GetRangeMax(), 0);
    EXPECT_EQ(slider->GetPos(), 0) << "a cleared range holds no position";
    for (const CTransportBar::ButtonLayout& layout : CTransportBar::kButtons)
        EXPECT_EQ(bars_->bar.GetButton(layout.command)->IsWindowEnabled(), layout.command == ID_TRANSPORT_PLAY)
            << layout.command;
}

TEST_F(TransportBarFieldsTest, TheSliderSpansTheProjectsMeasuresPlusOneAndStopsDuringPlayback) {
    AddNoteInMeasure(4);
    MakeBars();
    shell_.active = seq_;
    Idle();
    CSliderCtrlBT* slider = bars_->bar.GetSlider();
    EXPECT_EQ(slider->GetRangeMin(), 1);
    EXPECT_EQ(slider->GetRangeMax(), 5);
    EXPECT_EQ(slider->GetLineSize(), 1);
    EXPECT_EQ(slider->GetPageSize(), 1);
    shell_.playing = TRUE;
    Idle();
    EXPECT_FALSE(slider->IsWindowEnabled());
    EXPECT_FALSE(bars_->bar.GetMeterField()->IsWindowEnabled());
    EXPECT_TRUE(bars_->bar.GetField(CTransportBar::kLoopStart)->IsWindowEnabled());
    EXPECT_EQ(bars_->Face(ID_TRANSPORT_PLAY), kCheckedFace) << "Play drawn pressed";
    // The slider still follows the now time.
    bars_->bar.UpdateNowDisplay(2 * 3840, seq_);
    EXPECT_EQ(slider->GetPos(), 3);
    shell_.recording = TRUE;
    Idle();
    EXPECT_FALSE(bars_->bar.GetField(CTransportBar::kLoopStart)->IsWindowEnabled());
    EXPECT_TRUE(bars_->bar.GetField(CTransportBar::kTempo)->IsWindowEnabled());
}

// Every scroll code from the slider, reached by keys and by dragging the thumb.
TEST_F(TransportBarFieldsTest, SliderScrollCodesMoveTheNowTimeByBeatsAndMeasures) {
    AddNoteInMeasure(4);
    MakeBars();
    shell_.active = seq_;
    Idle();
    CSliderCtrlBT* slider = bars_->bar.GetSlider();
    const std::int32_t beat = 960, measure = 3840;
    struct Case {
        std::int32_t from;
        Qt::Key key;
        std::int32_t to;
    };
    const Case cases[] = {
        {measure + 2 * beat + 10, Qt::Key_Left, measure + 2 * beat},  // into the current beat's start
        {measure + 2 * beat, Qt::Key_Left, measure + beat},           // already on one: the beat before
        {measure + 10, Qt::Key_Right, measure + beat},
        {measure + beat, Qt::Key_PageUp, measure},
        {measure, Qt::Key_PageUp, 0},  // on a measure start: the previous measure
        {measure + 5, Qt::Key_PageDown, 2 * measure},
        {2 * measure + 7, Qt::Key_Home, 0},
        {5, Qt::Key_End, seq_->GetEndTicks(0)},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(seq_->SetNowWholeTicks(c.from), S_OK);
        Idle();
        slider->SetFocus();
        vexil_test::typeKey(slider->m_hWnd, c.key);
        pumpAll();
        EXPECT_EQ(seq_->GetNowWholeTicks(), c.to) << "from " << c.from << " key " << c.key;
    }
    EXPECT_EQ(seq_->GetEndTicks(0), 3 * measure + beat + 480);
    // A video running longer than the tracks moves the project end, not the slider's bottom.
    factory_.last->videoLength = 600000000;  // a minute, in 100-ns units
    ASSERT_GT(seq_->GetEndTicks(0), 3 * measure + beat + 480);
    ASSERT_EQ(seq_->SetNowWholeTicks(5), S_OK);
    Idle();
    slider->SetFocus();
    vexil_test::typeKey(slider->m_hWnd, Qt::Key_End);
    pumpAll();
    EXPECT_EQ(seq_->GetNowWholeTicks(), 3 * measure + beat + 480) << "the latest end of the tracks";
    factory_.last->videoLength = 0;

    // Dragging the thumb to measure 3 puts the now time at its start; the release changes
    // nothing more.
    ASSERT_EQ(seq_->SetNowWholeTicks(beat + 7), S_OK);
    Idle();
    RECT thumb{}, channel{};
    slider->GetThumbRect(&thumb);
    slider->GetChannelRect(&channel);
    QWidget* widget = platform::ui::qt::widgetOf(slider->m_hWnd);
    const int y = (thumb.top + thumb.bottom) / 2;
    const int span = channel.right - channel.left - 1;
    const int x3 = channel.left + span * 2 / 4;  // position 3 of 1..5
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint((thumb.left + thumb.right) / 2, y));
    QTest::mouseMove(widget, QPoint(x3, y));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x3, y));
    pumpAll();
    EXPECT_EQ(seq_->GetNowWholeTicks(), 2 * measure);
    EXPECT_EQ(FieldText(CTransportBar::kNowMbt), CString(u"3:1:000"));

    // While playing the slider moves nothing.
    shell_.playing = TRUE;
    ASSERT_EQ(seq_->SetNowWholeTicks(measure), S_OK);
    SendMessageW(bars_->bar.m_hWnd, WM_HSCROLL, SB_PAGEDOWN, reinterpret_cast<LPARAM>(slider->m_hWnd));
    EXPECT_EQ(seq_->GetNowWholeTicks(), measure);
}

TEST_F(TransportBarFieldsTest, TypedLoopAndRangeTimesKeepTheirOrder) {
    vexil_test::FakeProjectDocument document(seq_);
    shell_.document = &document;
    MakeBars();
    shell_.active = seq_;
    seq_->SetLoopStart(std::int64_t{2 * 3840} << 16);
    seq_->SetLoopEnd(std::int64_t{3 * 3840} << 16);
    Idle();
    EXPECT_EQ(FieldText(CTransportBar::kLoopEnd), CString(u"4:01:000"));

    // A loop start after the end takes the end with it.
    EditByTyping(CTransportBar::kLoopStart, u"5:1:000");
    EXPECT_EQ(seq_->GetLoopStart(), std::int64_t{4 * 3840} << 16);
    EXPECT_EQ(seq_->GetLoopEnd(), std::int64_t{4 * 3840} << 16);
    ASSERT_FALSE(shell_.allDocHints.empty());
    EXPECT_EQ(shell_.allDocHints.back(), (std::pair<std::int32_t, std::int64_t>{1, -1}));
    Idle();
    EXPECT_EQ(FieldText(CTransportBar::kLoopEnd), CString(u"5:01:000"));
    // A loop end before the start takes the start with it.
    EditByTyping(CTransportBar::kLoopEnd, u"2:1:000");
    EXPECT_EQ(seq_->GetLoopStart(), std::int64_t{3840} << 16);

    // A range start onto the end: the end becomes one tick later, through the range command.
    CSeqShuttleProps range = seq_->GetShuttleProps();
    range.from = 0;
    range.thru = std::int64_t{3840} << 16;
    seq_->SetShuttleProps(range);
    Idle();
    EditByTyping(CTransportBar::kRangeStart, u"2:1:000");
    EXPECT_EQ(seq_->GetShuttleProps().from, std::int64_t{3840} << 16);
    EXPECT_EQ(seq_->GetShuttleProps().thru, (std::int64_t{3840} << 16) + CSeqShuttleProps::kOneTick);
    // Escape changes nothing.
    EditByTyping(CTransportBar::kRangeEnd, u"1:1:000", Qt::Key_Escape);
    EXPECT_EQ(seq_->GetShuttleProps().from, std::int64_t{3840} << 16);
    EXPECT_TRUE(bars_->bar.GetField(CTransportBar::kRangeEnd)->IsWindowVisible()) << "the field shows again";
}

TEST_F(TransportBarFieldsTest, TabAfterTheLoopStartOpensTheLoopEnd) {
    MakeBars();
    shell_.active = seq_;
    Idle();
    UINT secondEditor = 0;
    vexil_test::whenModal({
        [] {
            HWND editor = GetFocus();
            SetWindowTextW(editor, u"2:1:000");
            vexil_test::typeKey(editor, Qt::Key_Tab);
            return true;
        },
        [&] {
            CWnd* editor = bars_->bar.GetFieldEditor();
            if (!editor || !editor->m_hWnd)
                return false;
            secondEditor = bars_->bar.GetField(CTransportBar::kLoopEnd)->IsWindowVisible() ? 0 : CTransportBar::kLoopEnd;
            SetWindowTextW(GetFocus(), u"3:1:000");
            vexil_test::typeKey(GetFocus(), Qt::Key_Return);
            return true;
        },
    });
    QTest::mouseClick(platform::ui::qt::widgetOf(bars_->bar.GetField(CTransportBar::kLoopStart)->m_hWnd), Qt::LeftButton,
                      {}, QPoint(3, 3));
    pumpAll();
    EXPECT_EQ(secondEditor, CTransportBar::kLoopEnd) << "the loop end's field was hidden under the second editor";
    EXPECT_EQ(seq_->GetLoopStart(), std::int64_t{3840} << 16);
    EXPECT_EQ(seq_->GetLoopEnd(), std::int64_t{2 * 3840} << 16);
}

TEST_F(TransportBarFieldsTest, ATypedTempoIsOneUndoableChangeInHundredths) {
    vexil_test::FakeProjectDocument document(seq_);
    shell_.document = &document;
    MakeBars();
    shell_.active = seq_;
    Idle();
    EXPECT_EQ(FieldText(CTransportBar::kTempo), CString(u"100.00"));
    EditByTyping(CTransportBar::kTempo, u"99.99");
    EXPECT_EQ(seq_->GetTempoMap()->GetEntry(0)->tempo, 9999);
    ASSERT_FALSE(shell_.hints.empty());
    EXPECT_EQ(shell_.hints.back(), (std::pair<std::int32_t, std::int64_t>{2, 0}));
    Idle();
    EXPECT_EQ(FieldText(CTransportBar::kTempo), CString(u"99.99"));
    ASSERT_TRUE(document.history.Undo());
    EXPECT_EQ(seq_->GetTempoMap()->GetEntry(0)->tempo, 10000);
    Idle();
    EXPECT_EQ(FieldText(CTransportBar::kTempo), CString(u"100.00"));
    ASSERT_TRUE(document.history.Redo());
    EXPECT_EQ(seq_->GetTempoMap()->GetEntry(0)->tempo, 9999);
    // Below 8.00 is refused; the editor stays until a valid value or Escape.
    const int before = document.history.GetCount();
    vexil_test::whenModal({
        [] {
            SetWindowTextW(GetFocus(), u"7.99");
            vexil_test::typeKey(GetFocus(), Qt::Key_Return);
            return true;
        },
        [] {
            vexil_test::typeKey(GetFocus(), Qt::Key_Escape);
            return true;
        },
    });
    bars_->bar.EditField(CTransportBar::kTempo);
    EXPECT_EQ(seq_->GetTempoMap()->GetEntry(0)->tempo, 9999);
    EXPECT_EQ(document.history.GetCount(), before);
}

TEST_F(TransportBarFieldsTest, TheNowFieldsMoveTheNowTimeThroughTheDocument) {
    MakeBars();
    shell_.active = seq_;
    Idle();
    EditByTyping(CTransportBar::kNowMbt, u"3:2:000");
    ASSERT_EQ(shell_.nowTimesSet, 1);
    EXPECT_EQ(seq_->GetNowWholeTicks(), 2 * 3840 + 960);
    Idle();
    EXPECT_EQ(FieldText(CTransportBar::kNowMbt), CString(u"3:2:000"));
    EXPECT_EQ(bars_->bar.GetSlider()->GetPos(), 3);
    // Time code: 9.6 s is measure 5 at the project's 100 beats per minute.
    EditByTyping(CTransportBar::kNowSmpte, u"00:00:09:18");
    ASSERT_EQ(shell_.nowTimesSet, 2);
    EXPECT_EQ(seq_->GetNowWholeTicks(), 4 * 3840);
}

// A click on the meter asks the frame for the meter dialog, only while stopped.
TEST_F(TransportBarFieldsTest, TheMeterFieldOpensTheMeterCommandWhileStopped) {
    MakeBars();
    shell_.active = seq_;
    Idle();
    QWidget* meter = platform::ui::qt::widgetOf(bars_->bar.GetMeterField()->m_hWnd);
    QTest::mouseClick(meter, Qt::LeftButton, {}, QPoint(4, 4));
    pumpAll();
    EXPECT_EQ(bars_->frame->meterDialogs, 1);
    shell_.playing = TRUE;
    Idle();
    SendMessageW(bars_->bar.GetMeterField()->m_hWnd, WM_LBUTTONDOWN, 0, 0);
    pumpAll();
    EXPECT_EQ(bars_->frame->meterDialogs, 1);
}

// The bar's background is colour 94, its texts colour 95, its group pictures tinted with 193.
TEST_F(TransportBarFieldsTest, PaintingUsesTheBarsScreenColours) {
    MakeBars();
    shell_.active = seq_;
    CSeqShuttleProps range = seq_->GetShuttleProps();
    range.flag1 = range.flag3 = TRUE;
    seq_->SetShuttleProps(range);
    Idle();
    bars_->bar.UpdateWindow();
    HWND bar = bars_->bar.m_hWnd;
    RECT client{};
    GetClientRect(bar, &client);
    EXPECT_EQ(clientPixel(bar, client.right - 2, client.bottom - 2), colours_.GetColorFromTable(94));
    EXPECT_EQ(bars_->bar.GetRecordModeText(), CString(resources::loadString(17233).c_str()));
    // Some pixel of each text is in the text colour.
    RECT text{};
    HWND placeholderless = bar;
    auto anyPixel = [&](const RECT& r, COLORREF colour) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (clientPixel(placeholderless, x, y) == colour)
                    return true;
        return false;
    };
    (void)text;
    EXPECT_TRUE(anyPixel(client, colours_.GetColorFromTable(95))) << "the record-mode and range texts";
    // The now-time group's picture shows between its fields, tinted: a changed tint changes it.
    RECT mbt{}, smpte{};
    bars_->bar.GetField(CTransportBar::kNowMbt)->GetWindowRect(&mbt);
    bars_->bar.GetField(CTransportBar::kNowSmpte)->GetWindowRect(&smpte);
    MapWindowPoints(nullptr, bar, reinterpret_cast<POINT*>(&mbt), 2);
    MapWindowPoints(nullptr, bar, reinterpret_cast<POINT*>(&smpte), 2);
    ASSERT_LT(mbt.bottom, smpte.top);
    const COLORREF between = clientPixel(bar, mbt.left + 3, mbt.bottom);
    EXPECT_NE(between, colours_.GetColorFromTable(94));
    bars_.reset();
    CBitmapCache::FreeInstance();
    colours_.tint = RGB(0, 0, 200);
    MakeBars();
    bars_->Idle();
    bars_->bar.UpdateWindow();
    EXPECT_NE(clientPixel(bars_->bar.m_hWnd, mbt.left + 3, mbt.bottom), between);

    // The slider: background 94, its channel a one-pixel line 2 below the channel's top, its
    // thumb as tall as its picture.
    CSliderCtrlBT* slider = bars_->bar.GetSlider();
    slider->UpdateWindow();
    RECT sliderClient{}, channel{}, thumb{};
    slider->GetClientRect(&sliderClient);
    slider->GetChannelRect(&channel);
    slider->GetThumbRect(&thumb);
    EXPECT_EQ(thumb.bottom - thumb.top, 16);
    EXPECT_EQ(clientPixel(slider->m_hWnd, sliderClient.right - 1, sliderClient.bottom - 1), colours_.GetColorFromTable(94));
    EXPECT_EQ(clientPixel(slider->m_hWnd, channel.right - 3, channel.top + 2), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(clientPixel(slider->m_hWnd, channel.right - 3, channel.top + 3), colours_.GetColorFromTable(94));
}

// ---- Status bar

TEST_F(TransportBarTest, KilohertzTextHasAtMostTwoDecimals) {
    const std::pair<std::int32_t, const char16_t*> cases[] = {
        {44100, u"44.1"}, {22050, u"22.05"}, {11025, u"11.02"}, {48000, u"48"}, {88200, u"88.2"}, {8000, u"8"}};
    for (const auto& [rate, text] : cases)
        EXPECT_EQ(CMainStatusBar::FormatKilohertz(rate), CString(text)) << rate;
}

TEST_F(TransportBarTest, StatusPanesShowTheMessageAndTheActiveProjectsFormat) {
    MakeBars();
    CMainStatusBar& status = bars_->status;
    ASSERT_EQ(status.GetCount(), CMainStatusBar::kPaneCount);
    EXPECT_EQ(status.GetItemID(CMainStatusBar::kMeters), CMainStatusBar::ID_INDICATOR_METERS);
    EXPECT_TRUE(status.SetPaneText(0, u"Playing"));
    EXPECT_EQ(status.GetPaneText(0), CString(u"Playing"));
    RECT message{}, plain{};
    status.GetItemRect(0, &message);
    status.GetItemRect(1, &plain);
    EXPECT_GT(message.right - message.left, plain.right - plain.left) << "the message pane stretches";

    factory_.last->sampleRate = 44100;
    factory_.last->bitDepth = 24;
    shell_.active = seq_;
    bars_->Idle();
    EXPECT_EQ(status.GetPaneText(CMainStatusBar::kFormat), CString(u"44.1 kHz, 24-bit"));
}

TEST_F(TransportBarTest, ADropoutWhilePlayingShowsWhiteOnRedUntilItIsAcknowledged) {
    MakeBars();
    CMainStatusBar& status = bars_->status;
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    status.ResetDropoutCount();
    EXPECT_FALSE(status.IsDropoutPending());

    factory_.last->dropoutCount = 3;
    shell_.playing = TRUE;
    status.CheckDropouts();
    EXPECT_TRUE(status.IsDropoutPending());
    EXPECT_TRUE(status.IsDropoutWhilePlaying());
    EXPECT_FALSE(audioJournal_.Contains("audio stop")) << "playback stops the audio side itself";
    EXPECT_EQ(bars_->PanePixel(CMainStatusBar::kDropout, 0), CMainStatusBar::kRed);

    // Acknowledged: the pane is blank, or says the audio engine runs.
    status.ResetDropoutCount();
    EXPECT_FALSE(status.IsDropoutPending());
    EXPECT_EQ(bars_->PanePixel(CMainStatusBar::kDropout, 0), GetSysColor(COLOR_BTNFACE));
    // A dropout while stopped: dark red text on the face.
    factory_.last->dropoutCount = 4;
    shell_.playing = FALSE;
    status.CheckDropouts();
    EXPECT_TRUE(status.IsDropoutPending());
    EXPECT_FALSE(status.IsDropoutWhilePlaying());
    EXPECT_TRUE(audioJournal_.Contains("audio stop"));
    EXPECT_EQ(bars_->PanePixel(CMainStatusBar::kDropout, 0), GetSysColor(COLOR_BTNFACE));
}

TEST_F(TransportBarTest, LampsFollowTheProjectsCounters) {
    MakeBars();
    shell_.active = seq_;
    bars_->Idle();
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(bars_->PanePixel(CMainStatusBar::kMute, 0), face);
    seq_->AdjustCounter(CSeq::kMutedCounter, 1);
    seq_->AdjustCounter(CSeq::kArmedCounter, 1);
    bars_->Idle();
    EXPECT_EQ(bars_->PanePixel(CMainStatusBar::kMute, 0), CMainStatusBar::kYellow);
    EXPECT_EQ(bars_->PanePixel(CMainStatusBar::kSolo, 0), face);
    EXPECT_EQ(bars_->PanePixel(CMainStatusBar::kArm, 0), CMainStatusBar::kRed);
    EXPECT_EQ(bars_->status.GetArmLamp(), 1);
    seq_->AdjustCounter(CSeq::kMutedCounter, -1);
    bars_->Idle();
    EXPECT_EQ(bars_->PanePixel(CMainStatusBar::kMute, 0), face);
}

class FixedLoad final : public IAudProcessorMeter, public IAudDiskMeter {
public:
    HRESULT GetLoad(float* value) override {
        *value = load;
        return S_OK;
    }
    float load = 0.0f;
};

TEST_F(TransportBarTest, MetersFillTheirThreeZonesUpToTheLoad) {
    MakeBars();
    FixedLoad processor, disk;
    SetProcessorMeter(&processor);
    SetDiskMeter(&disk);
    processor.load = 0.5f;
    disk.load = 1.0f;
    bars_->status.RefreshMeters();
    // The meters sit 1 pixel inside the pane, the processor's left of the middle, the disk's
    // right of it.
    RECT inside = bars_->PaneInside(CMainStatusBar::kMeters);
    InflateRect(&inside, -1, -1);
    const int middle = (inside.left + inside.right) / 2;
    const int width = middle - 1 - inside.left;
    auto at = [&](int x) {
        bars_->status.UpdateWindow();
        return clientPixel(bars_->status.m_hWnd, x, inside.bottom - 1);
    };
    EXPECT_EQ(at(inside.left + width * 3 / 10), COLORREF{0x5AF050}) << "lit green";
    EXPECT_EQ(at(inside.left + width * 6 / 10), COLORREF{0x607B60}) << "dark green past the load";
    EXPECT_EQ(at(inside.left + width * 8 / 10), COLORREF{0x656678}) << "grey, the dark light red";
    EXPECT_EQ(at(inside.left + width * 19 / 20), COLORREF{0x000080}) << "dark red";
    // The disk meter is full: red to its end.
    EXPECT_EQ(at(inside.right - 1), COLORREF{0x4020FF});
    SetProcessorMeter(nullptr);
    SetDiskMeter(nullptr);
}

// ---- Play through the bar, to a JACK peer

using vexil_test::TransportJackTest;

TEST_F(TransportJackTest, ClickingPlayPlaysThroughTheEngineAndDrawsThePlayButtonPressed) {
    BuildProject({{0, 60, 9600}});
    BarsInFrame bars(shell_, commands_);
    ASSERT_TRUE(bars.created);
    bars.Idle();
    EXPECT_EQ(bars.Face(ID_TRANSPORT_PLAY), kNormalFace);

    bars.Click(ID_TRANSPORT_PLAY);
    ASSERT_TRUE(shell_.playing) << "the click did not reach the play command";
    ASSERT_GE(peer_->WaitForSink(3).size(), 3u);
    bars.Idle();
    EXPECT_EQ(bars.Face(ID_TRANSPORT_PLAY), kCheckedFace);
    EXPECT_TRUE(bars.bar.GetButton(ID_TRANSPORT_STOP)->IsWindowEnabled());

    bars.Click(ID_TRANSPORT_STOP);
    EXPECT_FALSE(shell_.playing);
    const std::vector<std::uint8_t> got = Normalised(peer_->WaitForSink(6), 6);
    bars.Idle();
    EXPECT_EQ(bars.Face(ID_TRANSPORT_PLAY), kNormalFace);
    SKIP_ON_XRUN();
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0x90, 60, 100, 0x80, 60, 0}));
}

// Automation write play: pressed while the project plays, the bar's button stops it, leaving
// the now time where playback stopped even with "StickyNow" on, and starts again from there
// with the engine's request to write automation standing (the button drawn pressed); pressed
// again it stops as a plain stop does ("StickyNow" on: back to where that run started) and the
// request goes with the stop. An armed track disables it.
TEST_F(TransportJackTest, AutomationWritePlayRunsWithTheRequestAndPressedAgainStops) {
    shell_.sticky = TRUE;
    BuildProject({{0, 60, 19200}});
    BarsInFrame bars(shell_, commands_);
    ASSERT_TRUE(bars.created);
    bars.Idle();
    EXPECT_FALSE(bars.bar.GetButton(ID_TRANSPORT_RECORD_AUTOMATION)->IsWindowEnabled())
        << "no automation is armed";
    EXPECT_FALSE(commands_.GetCommandState(ID_TRANSPORT_RECORD_AUTOMATION).enabled);
    shell_.automationArmed = TRUE;
    bars.Idle();
    ASSERT_TRUE(bars.bar.GetButton(ID_TRANSPORT_RECORD_AUTOMATION)->IsWindowEnabled());
    EXPECT_EQ(bars.Face(ID_TRANSPORT_RECORD_AUTOMATION), kNormalFace);

    bars.Click(ID_TRANSPORT_PLAY);
    ASSERT_TRUE(shell_.playing);
    EXPECT_FALSE(GetTransportControl()->IsAutomationWriteRequested()) << "a plain play writes nothing";
    ASSERT_TRUE(WaitForNowPast(480));
    bars.Click(ID_TRANSPORT_RECORD_AUTOMATION);
    ASSERT_TRUE(shell_.playing) << "the click did not start the pass";
    ASSERT_FALSE(shell_.auxTimes.empty()) << "the stop before the pass keeps the now time";
    const std::int32_t passStart = static_cast<std::int32_t>(shell_.auxTimes.back() >> 16);
    EXPECT_GT(passStart, 480);
    EXPECT_TRUE(GetTransportControl()->IsAutomationWriteRequested());
    EXPECT_TRUE(commands_.GetCommandState(ID_TRANSPORT_RECORD_AUTOMATION).checked);
    ASSERT_TRUE(WaitForNowPast(passStart + 240));
    bars.Idle();
    EXPECT_EQ(bars.Face(ID_TRANSPORT_RECORD_AUTOMATION), kCheckedFace);

    bars.Click(ID_TRANSPORT_RECORD_AUTOMATION);
    EXPECT_FALSE(shell_.playing);
    EXPECT_FALSE(GetTransportControl()->IsAutomationWriteRequested()) << "the stop ends the request";
    EXPECT_FALSE(commands_.GetCommandState(ID_TRANSPORT_RECORD_AUTOMATION).checked);
    EXPECT_EQ(seq_->GetNowWholeTicks(), passStart) << "back to where the pass started";
    bars.Idle();
    EXPECT_EQ(bars.Face(ID_TRANSPORT_RECORD_AUTOMATION), kNormalFace);

    CTrack* track = nullptr;
    ASSERT_EQ(seq_->GetTrackById(1, &track), S_OK);
    track->SetRecordArm(TRUE);
    bars.Idle();
    EXPECT_FALSE(bars.bar.GetButton(ID_TRANSPORT_RECORD_AUTOMATION)->IsWindowEnabled())
        << "an armed track records instead";
    EXPECT_FALSE(commands_.GetCommandState(ID_TRANSPORT_RECORD_AUTOMATION).enabled);
}

}  // namespace
