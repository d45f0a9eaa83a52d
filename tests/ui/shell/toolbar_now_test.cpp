// The now-time toolbar in a frame on the offscreen platform: its fields and slider follow the
// toolbar project, the idle refresh is throttled on the manual clock, playback pushes the now
// time, the slider moves it by beats and measures through real keys and mouse drags, and a
// typed time moves it through the project's document.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <vector>

#include "midi/engine_state.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "tests/platform/ui/ui_test_util.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/cstring_printer.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_property_host.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/transport_test_support.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/shell/toolbar_now.h"

namespace {

using vexil_test::FakeTransportShell;
using vexil_test::pumpAll;

// Lets a test switch the user interface language through `japanese`. The Japanese test flips it
// between two bars, so each bar is built wholly under one setting.
class NowBarApp : public CBaseApp {
public:
    NowBarApp() : CBaseApp(u"Vexil", u"4.0") {}
    BOOL IsJapaneseUI() override { return japanese; }
    BOOL japanese = FALSE;
};

// Holds one project, one shell fake and one manual clock for each test. A test starts without an
// active project: the bar sees `seq_` only after the test stores it in `shell_.active` and runs
// Idle, which is how the cleared state can be checked first.
class ToolBarNowTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        app_ = std::make_unique<NowBarApp>();
        app_->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        ASSERT_EQ(seq_->ConnectHost(), S_OK);
        // The engine state is a global pointer to a member of this fixture, so TearDown has to set
        // it back to null before the fixture goes.
        SetSeqEngineState(&state_);
        timeHost_.host = seq_;
        shell_.timeHost = &timeHost_;
        // This setting is global too, so it is put to a known value before each test.
        GetPropDisplaySettings().smpteDisplay = FALSE;
    }
    // The order matters: the window goes first, then the bar object, then the engine state lets go
    // of the project, and only then is the project destroyed. The app outlives them all.
    void TearDown() override {
        if (frame_ && frame_->m_hWnd)
            frame_->DestroyWindow();
        pumpAll();
        bar_.reset();
        // The playback test makes `seq_` the current project; it is taken out here so that the
        // state holds no pointer to a project about to be destroyed.
        state_.SetCurrentSeq(nullptr, 0);
        SetSeqEngineState(nullptr);
        EXPECT_EQ(CSeq::Destroy(seq_), S_OK);
        UiAppTest::TearDown();
        app_.reset();
    }
    // Builds a real frame with the bar docked at its top, then shows it, lays it out and pumps, so
    // that the rectangles the tests measure and click in are settled. Each call stores a new frame
    // in `frame_`, so an earlier frame must be destroyed before calling again.
    void MakeBar() {
        frame_ = new CFrameWnd;
        ASSERT_TRUE(frame_->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        frame_->SetWindowPos(nullptr, 0, 0, 900, 300, SWP_NOZORDER | SWP_NOACTIVATE);
        bar_ = std::make_unique<CToolBarNow>(ToolbarServices{&shell_, &commands_});
        ASSERT_TRUE(bar_->CreateEx(frame_, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, 59400 + 4));
        ASSERT_TRUE(bar_->CreateBar());
        frame_->ShowWindow(SW_SHOW);
        frame_->RecalcLayout();
        pumpAll();
    }
    // Time moves only here, by `ms`, before the bar's update pass runs. The default of 150 ms is
    // longer than both refresh intervals (100 and 80 ms), so a plain Idle() lets both fields
    // refresh; the throttle test passes smaller steps.
    void Idle(std::uint64_t ms = 150) {
        clock_.advance(ms);
        bar_->OnUpdateCmdUI(frame_, TRUE);
        pumpAll();
    }
    void AddNoteInMeasure(std::int32_t measure) { vexil_test::AddNoteEndingInMeasure(seq_, measure); }
    CString Text(UINT id) {
        CString text;
        bar_->GetField(id).GetWindowText(text);
        return text;
    }

    vexil_test::ScopedConfigFolder home_;
    vexil_test::Journal journal_;
    vexil_test::FakeAudioDocumentFactory factory_{&journal_};
    vexil_test::ClockJournal audioJournal_;
    vexil_test::FakeAudioTransport audio_{&audioJournal_};
    // The bar's throttling is measured against this clock, so the tests don't depend on how long
    // they really take to run.
    platform::ManualClock clock_{200000};
    std::unique_ptr<NowBarApp> app_;
    CEngineState state_;
    CSeq* seq_ = nullptr;
    FakeTransportShell shell_;
    // Built from `shell_`, so it must stay declared after it.
    CTransportCommands commands_{shell_};
    vexil_test::FakeTimeHostProvider timeHost_;
    CFrameWnd* frame_ = nullptr;  // deletes itself with its window
    std::unique_ptr<CToolBarNow> bar_;
};

TEST_F(ToolBarNowTest, TheSliderCoversTheMeasuresAndIsClearedWithoutAProject) {
    MakeBar();
    CCDSliderCtrl* slider = bar_->GetSlider();
    ASSERT_NE(slider->m_hWnd, nullptr);
    RECT client{};
    slider->GetClientRect(&client);
    EXPECT_GT(client.right, 40) << "sixteen characters wide";
    Idle();
    EXPECT_FALSE(bar_->GetField(CToolBarNow::kMbtField).IsWindowEnabled());
    EXPECT_FALSE(slider->IsWindowEnabled());
    EXPECT_EQ(slider->GetRangeMax(), 0);

    // A project of one measure still ranges 1 to 3.
    shell_.active = seq_;
    Idle();
    EXPECT_TRUE(bar_->GetField(CToolBarNow::kMbtField).IsWindowEnabled());
    EXPECT_TRUE(slider->IsWindowEnabled());
    EXPECT_EQ(slider->GetRangeMin(), 1);
    EXPECT_EQ(slider->GetRangeMax(), 3);
    EXPECT_EQ(slider->GetPos(), 1);
    EXPECT_EQ(Text(CToolBarNow::kMbtField), CString(u"1:01:000"));
    EXPECT_EQ(Text(CToolBarNow::kSmpteField), CString(u"00:00:00:00"));

    // Gone again: position 0 in an empty range.
    shell_.active = nullptr;
    // The default step lets the throttle expire, so the bar notices the missing project in this
    // one pass.
    Idle();
    EXPECT_EQ(slider->GetPos(), 0);
    EXPECT_EQ(slider->GetRangeMin(), 0);
    EXPECT_EQ(slider->GetRangeMax(), 0);
}

TEST_F(ToolBarNowTest, DuringPlaybackTheSliderIsOffButFollowsThePushedNowTime) {
    AddNoteInMeasure(4);
    MakeBar();
    shell_.active = seq_;
    Idle();
    // The note ends in measure 4 and the range runs one measure past the end, hence 5.
    ASSERT_EQ(bar_->GetSlider()->GetRangeMax(), 5);
    shell_.playing = TRUE;
    ASSERT_EQ(state_.SetCurrentSeq(seq_, 0), S_OK);
    Idle();
    EXPECT_FALSE(bar_->GetSlider()->IsWindowEnabled());
    // Two whole measures of 3840 ticks plus one beat of 960 is measure 3, beat 2, as both count
    // from one. No Idle is needed: the pushed time updates slider and fields at once.
    bar_->SetNowTime(2 * 3840 + 960, seq_);
    EXPECT_EQ(bar_->GetSlider()->GetPos(), 3);
    EXPECT_EQ(Text(CToolBarNow::kMbtField), CString(u"3:02:000"));
    // The same tick again formats nothing.
    bar_->GetField(CToolBarNow::kMbtField).SetWindowText(u"x");
    // The marker texts would be overwritten by any formatting, so finding them intact after the
    // repeated push shows that the fields were not touched.
    bar_->GetField(CToolBarNow::kSmpteField).SetWindowText(u"y");
    bar_->SetNowTime(2 * 3840 + 960, seq_);
    EXPECT_EQ(Text(CToolBarNow::kMbtField), CString(u"x"));
    EXPECT_EQ(Text(CToolBarNow::kSmpteField), CString(u"y"));
    // One tick further is already a different time, so the marker gives way to the new text.
    bar_->SetNowTime(2 * 3840 + 961, seq_);
    EXPECT_EQ(Text(CToolBarNow::kMbtField), CString(u"3:02:001"));
    // The slider moves nothing while the transport plays.
    ASSERT_EQ(seq_->SetNowWholeTicks(3840), S_OK);
    // The scroll message goes straight to the bar because the disabled slider would take no key or
    // mouse input. This way the bar's own handler is tested, and the now time stays at 3840.
    SendMessageW(bar_->m_hWnd, WM_HSCROLL, SB_PAGERIGHT, reinterpret_cast<LPARAM>(bar_->GetSlider()->m_hWnd));
    EXPECT_EQ(seq_->GetNowWholeTicks(), 3840);
}

// The idle refresh: the measure field at most every 100 ms, the SMPTE field every 80 ms.
TEST_F(ToolBarNowTest, TheIdleRefreshIsThrottledPerField) {
    MakeBar();
    shell_.active = seq_;
    Idle();
    ASSERT_EQ(Text(CToolBarNow::kMbtField), CString(u"1:01:000"));
    // Sixteen beats on, which is measure 5. At 100 beats a minute that is 9.6 seconds, or 9
    // seconds and 18 frames at 30 frames a second.
    ASSERT_EQ(seq_->SetNowWholeTicks(4 * 3840), S_OK);
    Idle(50);
    EXPECT_EQ(Text(CToolBarNow::kMbtField), CString(u"1:01:000"));
    EXPECT_EQ(Text(CToolBarNow::kSmpteField), CString(u"00:00:00:00"));
    // The steps add up from the last refresh: 85 ms is past the SMPTE field's 80 but short of the
    // measure field's 100, so only one of the two changes.
    Idle(35);  // 85 ms
    EXPECT_EQ(Text(CToolBarNow::kMbtField), CString(u"1:01:000"));
    EXPECT_EQ(Text(CToolBarNow::kSmpteField), CString(u"00:00:09:18"));
    Idle(20);  // 105 ms
    EXPECT_EQ(Text(CToolBarNow::kMbtField), CString(u"5:01:000"));
    EXPECT_EQ(bar_->GetSlider()->GetPos(), 3) << "limited to the end measure + 1";
}

TEST_F(ToolBarNowTest, SliderKeysAndDragMoveTheNowTimeByBeatsAndMeasures) {
    AddNoteInMeasure(4);
    MakeBar();
    shell_.active = seq_;
    Idle();
    CCDSliderCtrl* slider = bar_->GetSlider();
    const std::int32_t beat = 960, measure = 3840;
    struct Case {
        std::int32_t from;
        Qt::Key key;
        std::int32_t to;
    };
    // Left and Right go to the nearest beat line before or after, the page keys do the same with
    // measures. From 4805, Left lands on 4800; from 4800, already on a beat, it goes on to 3840.
    // End goes to 12960, where the note in measure 4 ends.
    const Case cases[] = {
        {measure + beat + 5, Qt::Key_Left, measure + beat},
        {measure + beat, Qt::Key_Left, measure},
        {measure + 3, Qt::Key_Right, measure + beat},
        {2 * measure, Qt::Key_PageUp, measure},  // on a measure start: the previous one
        {2 * measure + 9, Qt::Key_PageUp, 2 * measure},
        {measure, Qt::Key_PageDown, 2 * measure},
        {2 * measure, Qt::Key_Home, 0},
        {0, Qt::Key_End, 3 * measure + beat + 480},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(seq_->SetNowWholeTicks(c.from), S_OK);
        // The bar takes over the new start time before the key is sent, so the slider's position
        // fits `from`.
        Idle();
        slider->SetFocus();
        vexil_test::typeKey(slider->m_hWnd, c.key);
        pumpAll();
        EXPECT_EQ(seq_->GetNowWholeTicks(), c.to) << "from " << c.from << " key " << c.key;
    }
    ASSERT_EQ(seq_->SetNowWholeTicks(beat), S_OK);
    Idle();
    RECT thumb{}, channel{};
    slider->GetThumbRect(&thumb);
    slider->GetChannelRect(&channel);
    QWidget* widget = platform::ui::qt::widgetOf(slider->m_hWnd);
    const int y = (thumb.top + thumb.bottom) / 2;
    // Position 4 lies (4 - 1) / (5 - 1) = 3/4 along the channel. The drag starts from tick 960 and
    // ends on 3 * 3840, the start of measure 4: the beat offset is not carried along.
    const int x4 = channel.left + (channel.right - channel.left - 1) * 3 / 4;  // position 4 of 1..5
    QTest::mousePress(widget, Qt::LeftButton, {}, QPoint((thumb.left + thumb.right) / 2, y));
    QTest::mouseMove(widget, QPoint(x4, y));
    QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x4, y));
    pumpAll();
    EXPECT_EQ(seq_->GetNowWholeTicks(), 3 * measure);

    // A video running longer than the tracks: End still goes to the latest end of the tracks.
    factory_.last->videoLength = 600000000;  // a minute, in 100-ns units
    // Makes sure the video really lengthens the project's end; otherwise the End key would give
    // the same result whether or not it ignored the video.
    ASSERT_GT(seq_->GetEndTicks(0), 3 * measure + beat + 480);
    ASSERT_EQ(seq_->SetNowWholeTicks(0), S_OK);
    Idle();
    slider->SetFocus();
    vexil_test::typeKey(slider->m_hWnd, Qt::Key_End);
    pumpAll();
    EXPECT_EQ(seq_->GetNowWholeTicks(), 3 * measure + beat + 480);
    factory_.last->videoLength = 0;
}

TEST_F(ToolBarNowTest, TheSliderIsDrawnWithTheBarsColoursAndItsThumbPicture) {
    MakeBar();
    shell_.active = seq_;
    Idle();
    CCDSliderCtrl* slider = bar_->GetSlider();
    // Paints what is pending, so the pixels read below show the current state.
    slider->UpdateWindow();
    RECT thumb{}, channel{}, client{};
    slider->GetThumbRect(&thumb);
    slider->GetChannelRect(&channel);
    slider->GetClientRect(&client);
    EXPECT_EQ(thumb.bottom - thumb.top, 18) << "the thumb is as long as its picture";
    using platform::ui::clientPixel;
    // The client area's last corner lies outside both channel and thumb, so it shows the plain
    // background. The next sample is taken near the channel's right end, away from the thumb,
    // which stands at position 1 on the left.
    EXPECT_EQ(clientPixel(slider->m_hWnd, client.right - 1, client.bottom - 1), GetColorFromTable(94));
    EXPECT_EQ(clientPixel(slider->m_hWnd, channel.right - 4, (channel.top + channel.bottom) / 2), GetColorFromTable(1))
        << "inside the sunken channel";
    // The thumb's corner colour is transparent: the background shows there.
    EXPECT_EQ(clientPixel(slider->m_hWnd, thumb.left, thumb.top), GetColorFromTable(94));
    EXPECT_EQ(clientPixel(slider->m_hWnd, thumb.left + 2, thumb.top + 9), RGB(120, 128, 140)) << "the picture's body";
}

TEST_F(ToolBarNowTest, ATypedNowTimeMovesTheProjectThroughItsDocument) {
    MakeBar();
    shell_.active = seq_;
    Idle();
    // Set up before the click because the edit runs modally: the callback has to type while the
    // click is still being handled. It returns false as long as no window has the focus.
    vexil_test::whenModal({[] {
        HWND editor = GetFocus();
        if (!editor)
            return false;
        SetWindowTextW(editor, u"2:3:000");
        vexil_test::typeKey(editor, Qt::Key_Return);
        return true;
    }});
    QTest::mouseClick(platform::ui::qt::widgetOf(bar_->GetField(CToolBarNow::kMbtField).m_hWnd), Qt::LeftButton, {},
                      QPoint(3, 3));
    pumpAll();
    EXPECT_EQ(shell_.nowTimesSet, 1);
    // Measure 2, beat 3 is one full measure plus two full beats, 5760 ticks.
    EXPECT_EQ(seq_->GetNowWholeTicks(), 3840 + 2 * 960);
    // Escape in the SMPTE field changes nothing.
    vexil_test::whenModal({[] {
        HWND editor = GetFocus();
        if (!editor)
            return false;
        SetWindowTextW(editor, u"00:00:09:00");
        vexil_test::typeKey(editor, Qt::Key_Escape);
        return true;
    }});
    bar_->EditNowField(CToolBarNow::kSmpteField);
    // The count still stands at 1 from the first edit, so the cancelled one set no time.
    EXPECT_EQ(shell_.nowTimesSet, 1);
    EXPECT_TRUE(bar_->GetField(CToolBarNow::kSmpteField).IsWindowVisible());
}

// In a Japanese user interface both now fields are two characters wider; the slider keeps its
// sixteen characters.
TEST_F(ToolBarNowTest, AJapaneseUserInterfaceMakesBothFieldsTwoCharactersWider) {
    auto widths = [this] {
        std::vector<int> out;
        for (CWnd* control : {static_cast<CWnd*>(&bar_->GetField(CToolBarNow::kMbtField)),
                              static_cast<CWnd*>(&bar_->GetField(CToolBarNow::kSmpteField)),
                              static_cast<CWnd*>(bar_->GetSlider())}) {
            RECT r{};
            control->GetWindowRect(&r);
            out.push_back(r.right - r.left);
        }
        return out;
    };
    MakeBar();
    const std::vector<int> english = widths();
    // The first bar is taken down completely before the language changes; MakeBar then points
    // `frame_` at the new frame, which TearDown destroys.
    frame_->DestroyWindow();
    pumpAll();
    bar_.reset();
    app_->japanese = TRUE;
    MakeBar();
    const std::vector<int> japanese = widths();
    const int oneChar = GetDisplayFonts().avgCharWidth;
    ASSERT_GT(oneChar, 0);
    ASSERT_EQ(english.size(), japanese.size());
    std::vector<int> wider;
    // Dividing the pixel difference by the average character width gives whole characters, in the
    // order `widths` collects them: measure field, SMPTE field, slider.
    for (std::size_t i = 0; i < english.size(); ++i)
        wider.push_back((japanese[i] - english[i]) / oneChar);
    EXPECT_EQ(wider, (std::vector<int>{2, 2, 0}));
}

}  // namespace
