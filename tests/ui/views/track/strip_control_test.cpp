// The strip control base through a strip's window: values clamped and handed to the connection
// as positions, one touch per change outside a gesture and one per gesture, Ctrl taking the
// parameter out of its gang, values from other threads shown on the user-interface thread,
// record arming, the saved layout record, and renaming in place.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "foundation/settings/reg_key.h"
#include "platform/system/muldiv.h"
#include "tests/support/bare_strip.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/app/product_reg_key.h"
#include "interfaces/widget_automation_menus.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/splash_window.h"
#include "platform/com/memory_stream.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/shell/quiet_startup_log.h"
#include "tests/ui/views/track/strip_view_fixture.h"

namespace strip_test {
namespace {

class ControlTest : public StripViewTest {
protected:
    void SetUp() override {
        StripViewTest::SetUp();
        factory.group = &group;
        strip = view->Strip(0);
        ASSERT_EQ(manager.SetRowHeight(0, 0, 60, kStripUserSized), S_OK);
        view->LayoutStrips(TRUE, 0, FALSE, FALSE);
        stripPump();
    }
    void Bind() {
        ASSERT_EQ(strip->fader->AttachParam(u"Volume", 0.5, 0.25, &CONNTYPE_STRIP, &CONTAINER_TRACK, 1, &kFaderKind,
                                            u"Vol", 0),
                  S_OK);
        connection = factory.last.Get();
        ASSERT_NE(connection, nullptr);
    }
    std::vector<bool> Punches() {
        std::vector<bool> out;
        for (const vexil_test::Punch& p : group.punches)
            out.push_back(p.in);
        return out;
    }

    vexil_test::FakeParamGroup group{platform::com::guidOf("5B7A21E0-3C44-4E19-9D0A-6E7F11C2A001")};
    vexil_test::FakeWidgetConnectionFactory factory;
    vexil_test::FakeWidgetConnection* connection = nullptr;
    TestStrip* strip = nullptr;
};

TEST_F(ControlTest, BindingMakesOneConnectionInTheStripCategory) {
    Bind();
    EXPECT_EQ(connection->binds, 1);
    EXPECT_EQ(connection->initialOffset, 0.25);
    EXPECT_EQ(connection->params.category, CTVControl::kStripCategory);
    EXPECT_EQ(connection->params.containerIndex, 1u);
    EXPECT_TRUE(strip->fader->HasParamGuid(kFaderKind));
    EXPECT_FALSE(strip->fader->HasParamGuid(GUID_NULL));
    // A second binding changes nothing.
    EXPECT_EQ(strip->fader->AttachParam(u"Pan", 0.5, 0, &CONNTYPE_STRIP, &CONTAINER_TRACK, 1, &kFaderKind, u"", 0), 0);
    EXPECT_EQ(factory.creations, 1);
}

TEST_F(ControlTest, UserValuesAreClampedAndEachChangeIsOneTouch) {
    // Unbound: the value is kept and nothing is reported.
    strip->fader->SetValue(200.0, TRUE);
    EXPECT_EQ(strip->fader->GetValue(), 127.0);
    EXPECT_EQ(strip->fader->SetParamValue(3.0), E_NOINTERFACE);
    Bind();
    strip->fader->SetValue(300.0, TRUE);
    strip->fader->SetValue(-5.0, TRUE);
    EXPECT_EQ(strip->fader->GetValue(), 0.0);
    EXPECT_EQ(connection->userValues, (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(Punches(), (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(doc->IsModified());
    // A value the connection shows is not reported back.
    strip->fader->SetValue(64.0, FALSE);
    EXPECT_EQ(connection->userValues.size(), 2u);
}

TEST_F(ControlTest, AMouseGestureIsOneTouchAndCtrlLeavesTheGangForIt) {
    Bind();
    strip->fader->SetValue(10.0, FALSE);
    Press(strip, QPoint(10, 34), Qt::ControlModifier);
    EXPECT_EQ(connection->gangLeaves, 1);
    EXPECT_TRUE(strip->fader->IsTouching());
    Move(strip, QPoint(10, 30));
    Move(strip, QPoint(10, 24));
    Release(strip, QPoint(10, 24), Qt::ControlModifier);
    EXPECT_EQ(strip->fader->GetValue(), 20.0);
    EXPECT_EQ(connection->userValues.size(), 2u);
    EXPECT_EQ(Punches(), (std::vector<bool>{true, false}));
    EXPECT_EQ(connection->gangRejoins, 1);
    EXPECT_FALSE(strip->fader->IsTouching());
}

// The end of a drag shows the control's tip where the program's hint mode says: nowhere (0),
// as the pane's window text (1), or in the program's hint window (above 1).
TEST_F(ControlTest, AGestureEndShowsTheControlsHintByTheHintMode) {
    vexil_test::ScopedRegistryFolder home;
    shell_test::QuietStartupLog log;
    CQuorvaneApp app(log, {});
    ASSERT_EQ(GetQuorvaneApp(), &app);
    shell::CAccessibilityWnd* hints = shell::EnsureHintWindow(2);
    ASSERT_NE(hints, nullptr);
    Bind();
    strip->fader->SetName(CString(u"Fader"));
    auto drag = [&] {
        view->SetWindowText(u"pane");
        hints->SetWindowText(u"hint");
        Press(strip, QPoint(10, 34));
        Move(strip, QPoint(10, 30));
        Release(strip, QPoint(10, 30));
        CString tip, pane, hint;
        strip->fader->GetTipText(&tip);
        view->GetWindowText(pane);
        hints->GetWindowText(hint);
        EXPECT_FALSE(tip.IsEmpty());
        return std::make_pair(pane == tip ? CString(u"tip") : pane, hint == tip ? CString(u"tip") : hint);
    };
    struct Case {
        std::uint32_t mode;
        const char16_t* pane;
        const char16_t* hint;
    } const cases[] = {
        {0, u"pane", u"hint"},
        {1, u"tip", u"hint"},
        {2, u"pane", u"tip"},
        {3, u"pane", u"tip"},
    };
    for (const Case& c : cases) {
        app.SetAccessibilityMode(c.mode);
        const auto [pane, hint] = drag();
        EXPECT_EQ(pane, CString(c.pane)) << c.mode;
        EXPECT_EQ(hint, CString(c.hint)) << c.mode;
    }
    shell::DestroyHintWindow();
}

// The strip answers its tool tip's text request for a control: the control's tip, cut to the
// 79 characters the request's buffer holds; nothing for a hidden control.
TEST_F(ControlTest, ToolTipRequestsAreAnsweredWithTheControlsTipCut) {
    auto ask = [&](UINT id) {
        NMTTDISPINFOW info{};
        info.hdr.code = TTN_GETDISPINFOW;
        info.hdr.idFrom = id;
        ::SendMessageW(strip->GetSafeHwnd(), WM_NOTIFY, id, reinterpret_cast<LPARAM>(&info));
        return CString(info.lpszText ? info.lpszText : u"");
    };
    const UINT id = strip->fader->GetId();
    strip->fader->SetName(CString(u"Fader"));
    CString tip;
    strip->fader->GetToolTipText(&tip);
    ASSERT_FALSE(tip.IsEmpty());
    EXPECT_EQ(ask(id), tip);
    const std::u16string longName(120, u'x');
    strip->fader->SetName(CString(longName.c_str()));
    strip->fader->GetToolTipText(&tip);
    ASSERT_GT(tip.GetLength(), 79);
    EXPECT_EQ(ask(id), CString(std::u16string(tip.GetString(), 79).c_str()));
    strip->fader->SetVisible(0);
    EXPECT_EQ(ask(id), CString());
    strip->fader->SetVisible(1);
}

// The pointer resting on a control shows the control's tip in the tooltip window, below the
// pointer; moving off every control hides it, and a control the layout moved shows its tip at
// its new place only.
TEST_F(ControlTest, ThePointerRestingOnAControlShowsItsTipInTheTooltipWindow) {
    strip->fader->SetName(CString(u"Fader"));
    CString tip;
    strip->fader->GetToolTipText(&tip);
    ASSERT_FALSE(tip.IsEmpty());
    COurToolTipCtrl* tooltip = strip->GetToolTipObject();
    ASSERT_TRUE(tooltip && tooltip->GetSafeHwnd());
    const HWND window = tooltip->GetSafeHwnd();
    // A short initial delay keeps the test quick; the waits below are bounded, not timed.
    ::SendMessageW(window, TTM_SETDELAYTIME, TTDT_INITIAL, 20);
    // Rests the pointer at a point: up to three seconds for a tip that should show (the wait
    // ends as soon as it does), ten initial delays for one that should not.
    auto shownAfterRest = [&](QPoint at, bool expected) {
        Move(strip, at);
        const int rounds = expected ? 600 : 40;
        for (int i = 0; i < rounds && !::IsWindowVisible(window); ++i) {
            QTest::qWait(5);
            stripPump();
        }
        return ::IsWindowVisible(window) != FALSE;
    };
    auto inkPixels = [&] {
        RECT client{};
        ::GetClientRect(window, &client);
        HDC dc = ::GetDC(window);
        const COLORREF paper = ::GetSysColor(COLOR_INFOBK);
        int ink = 0;
        for (int y = client.top + 2; y < client.bottom - 2; ++y)
            for (int x = client.left + 4; x < client.right - 4; ++x)
                ink += (::GetPixel(dc, x, y) & 0xFFFFFF) != (paper & 0xFFFFFF);
        const COLORREF corner = ::GetPixel(dc, client.left + 1, client.top + 1);
        ::ReleaseDC(window, dc);
        EXPECT_EQ(corner & 0xFFFFFF, paper & 0xFFFFFF);
        return ink;
    };

    EXPECT_FALSE(shownAfterRest(QPoint(150, 50), false));  // the body, no control
    ASSERT_TRUE(shownAfterRest(QPoint(20, 34), true));    // the fader
    RECT placed{};
    ::GetWindowRect(window, &placed);
    POINT pointer{20, 34};
    ::ClientToScreen(strip->GetSafeHwnd(), &pointer);
    EXPECT_GT(placed.top, pointer.y);
    EXPECT_GT(inkPixels(), 0);
    const int shortWidth = placed.right - placed.left;

    Move(strip, QPoint(150, 50));
    EXPECT_FALSE(::IsWindowVisible(window));

    // The layout moves the fader to the right: its old place shows nothing, its new place the tip.
    strip->fader->SetName(CString(u"Fader with a longer name"));
    const POINT movedTo{100, 26};
    strip->fader->SetPosition(&movedTo, TRUE);
    strip->RecalcLayout();
    EXPECT_FALSE(shownAfterRest(QPoint(20, 34), false));
    ASSERT_TRUE(shownAfterRest(QPoint(110, 34), true));
    // Its width follows the text it shows: the longer tip makes a wider window.
    ::GetWindowRect(window, &placed);
    EXPECT_GT(placed.right - placed.left, shortWidth);
    Move(strip, QPoint(150, 50));
}

TEST_F(ControlTest, CtrlPlusLeavesTheGangWithoutStepping) {
    Bind();
    strip->fader->SetValue(10.0, FALSE);
    Press(strip, QPoint(10, 34));
    Release(strip, QPoint(10, 34));
    ASSERT_EQ(strip->GetFocusControl(), strip->fader);
    QTest::keyClick(Widget(strip), Qt::Key_Plus, Qt::ControlModifier);
    stripPump();
    EXPECT_EQ(connection->gangLeaves, 1);
    EXPECT_EQ(strip->fader->GetValue(), 10.0);
    // Without Ctrl the command is taken and nothing leaves.
    QTest::keyClick(Widget(strip), Qt::Key_Plus);
    stripPump();
    EXPECT_EQ(connection->gangLeaves, 1);
    EXPECT_EQ(strip->fader->GetValue(), 10.0);
}

TEST_F(ControlTest, ValuesFromOtherThreadsAreShownOnTheUserInterfaceThread) {
    Bind();
    std::thread engine([&] { strip->fader->SetValue(77.0); });
    engine.join();
    EXPECT_EQ(strip->fader->GetValue(), 0.0);  // not touched from the engine's thread
    stripPump();
    EXPECT_EQ(strip->fader->GetValue(), 77.0);

    // A registered notifier gets the request; a button skips the value it already shows.
    struct Notifier final : IDeferredNotify {
        void Register(CWidgetAdvise*) override {}
        void Unregister(CWidgetAdvise*) override {}
        HRESULT NotifyWidget(CWidgetAdvise* w) override {
            notified.push_back(w);
            return 0;
        }
        std::vector<CWidgetAdvise*> notified;
    } notifier;
    SetDeferredNotify(&notifier);
    auto* button = new TestButton(strip, strip);
    strip->AddControl(button, TRUE, FALSE);
    std::thread same([&] { button->SetValue(0.0); });
    same.join();
    EXPECT_TRUE(notifier.notified.empty());
    std::thread other([&] { button->SetValue(1.0); });
    other.join();
    EXPECT_EQ(notifier.notified, (std::vector<CWidgetAdvise*>{static_cast<CWidgetAdvise*>(button)}));
    button->Refresh();
    EXPECT_EQ(button->GetValue(), 1.0);
    strip->RemoveControl(button);
    delete button;
    SetDeferredNotify(nullptr);
}

TEST_F(ControlTest, PlayingRefreshesBoundControlsFromTheirEnvelopes) {
    Bind();
    connection->groupValue = 99.0;
    auto nowHint = [&](std::intptr_t ticks) {
        doc->UpdateAllViews(nullptr, 14, reinterpret_cast<CObject*>(ticks));
        return strip->fader->GetValue();
    };
    // No envelope in the group: nothing to read.
    EXPECT_EQ(nowHint(100), 0.0);
    connection->hadEnvelope = TRUE;
    EXPECT_EQ(nowHint(200), 99.0);
    // The same now time again animates nothing; suspended reading neither.
    connection->groupValue = 50.0;
    EXPECT_EQ(nowHint(200), 99.0);
    strip->fader->OnEnableGroup(FALSE);
    EXPECT_EQ(nowHint(300), 99.0);
    // A user change enables the group again.
    strip->fader->SetValue(10.0, TRUE);
    EXPECT_EQ(connection->groupEnabled, (std::vector<BOOL>{TRUE}));
    EXPECT_FALSE(strip->fader->IsReadSuspended());
    EXPECT_EQ(nowHint(400), 50.0);
    // In an offset mode positions map over -127..127.
    strip->fader->OnModeChange(1);
    EXPECT_EQ(strip->fader->PositionToValue(0.5), 0.0);
    EXPECT_EQ(nowHint(500), 50.0);  // not refreshed while the mode is not 0
}

TEST_F(ControlTest, RecordArmGoesToTheConnectionUnlessTouching) {
    EXPECT_EQ(strip->fader->SetRecordArm(1, TRUE, TRUE), 1);  // unbound: stored only
    EXPECT_EQ(strip->fader->GetRecordState(), 1);
    Bind();
    doc->SetModifiedFlag(FALSE);
    EXPECT_EQ(strip->SetRecordArmAll(1), S_OK);
    EXPECT_EQ(connection->recordEnabled, (std::vector<BOOL>{1}));
    EXPECT_TRUE(doc->IsModified());
    strip->fader->OnPunch(TRUE);
    EXPECT_EQ(strip->fader->SetRecordArm(0, TRUE, TRUE), 1);
    EXPECT_EQ(connection->recordEnabled.size(), 1u);
}

TEST_F(ControlTest, LayoutRecordOfAnotherTagLeavesTheFileWhereItWas) {
    std::vector<std::uint8_t> bytes(40, 0x11);
    platform::com::ComPtr<IStream> stream;
    platform::com::CreateMemoryStream(bytes, stream.GetAddressOf());
    CFile file(stream.Get());
    const RECT before = strip->fader->GetRect();
    EXPECT_FALSE(strip->fader->LoadState(&file));
    EXPECT_EQ(file.Seek(0), 0);
    // A record written by one control moves another to its place; a cut one changes nothing.
    platform::com::ComPtr<IStream> saved;
    platform::com::CreateMemoryStream(saved.GetAddressOf());
    CFile out(saved.Get());
    strip->fader->SetHeaderState(1);
    ASSERT_TRUE(strip->fader->SaveState(&out));
    std::vector<std::uint8_t> record;
    platform::com::GetMemoryStreamBytes(saved.Get(), &record);
    ASSERT_EQ(record.size(), 40u);
    for (std::size_t cut = 16; cut < 40; ++cut) {
        platform::com::ComPtr<IStream> part;
        platform::com::CreateMemoryStream(std::span(record.data(), cut), part.GetAddressOf());
        CFile in(part.Get());
        EXPECT_FALSE(strip->name->LoadState(&in)) << cut;
        EXPECT_EQ(in.Seek(0), 0) << cut;
    }
    platform::com::ComPtr<IStream> whole;
    platform::com::CreateMemoryStream(record, whole.GetAddressOf());
    CFile in(whole.Get());
    ASSERT_TRUE(strip->name->LoadState(&in));
    EXPECT_TRUE(EqualRect(&strip->name->GetRect(), &before));
    EXPECT_EQ(strip->name->GetHeaderState(), 1);
}

TEST_F(ControlTest, RenamingInPlaceChangesTheTrackAndMarksTheDocument) {
    doc->SetModifiedFlag(FALSE);
    const std::size_t steps = manager.GetUndoCount();
    CString started = u"x";
    vexil_test::whenModal({[&] {
        HWND editor = ::GetFocus();
        if (!editor || editor == strip->GetSafeHwnd()) return false;
        WCHAR text[64] = {};
        ::GetWindowTextW(editor, text, 64);
        started = text;
        ::SetWindowTextW(editor, u"Lead");
        vexil_test::typeKey(editor, Qt::Key_Return);
        return true;
    }});
    QTest::mouseDClick(Widget(strip), Qt::LeftButton, {}, QPoint(8, 8));
    stripPump();
    EXPECT_EQ(started, CString(u""));  // an unnamed track's editor starts empty
    EXPECT_EQ(doc->GetTrackById(1)->GetName(FALSE), CString(u"Lead"));
    EXPECT_EQ(strip->GetName(), CString(u"Lead"));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(manager.GetUndoCount(), steps);  // a rename is no layout step

    // Leaving the editor unchanged (Enter or F2 to open it) changes nothing.
    doc->SetModifiedFlag(FALSE);
    vexil_test::whenModal({[&] {
        HWND editor = ::GetFocus();
        if (!editor || editor == strip->GetSafeHwnd()) return false;
        vexil_test::typeKey(editor, Qt::Key_Escape);
        return true;
    }});
    strip->SetFocusControl(strip->name, FALSE);
    QTest::keyClick(Widget(strip), Qt::Key_F2);
    stripPump();
    EXPECT_EQ(doc->GetTrackById(1)->GetName(FALSE), CString(u"Lead"));
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(ControlTest, ANameControlWhoseTrackIsGoneShowsAndRenamesNothing) {
    TestStrip orphan(99, view, doc.get());
    ASSERT_TRUE(orphan.Create(nullptr, u"strip", WS_CHILD, RECT{0, 0, 100, 18}, view, 901));
    EXPECT_EQ(orphan.GetName(), CString(u""));
    EXPECT_FALSE(orphan.name->EditName());  // no editor opens
    EXPECT_EQ(vexil_test::visibleTopLevel<QMenu>(), nullptr);
    orphan.DestroyWindow();
}

using ControlFontTest = vexil_test::UiAppTest;

// The first strip control makes the control font: 8.5 points, 9 in a Japanese interface. The
// sizes measured from the first font the process made stay, whatever the later fonts.
TEST_F(ControlFontTest, AJapaneseInterfaceMakesTheControlFontAtNinePoints) {
    ASSERT_EQ(CTVControl::LiveCount(), 0);
    const int height = CTVControl::ControlTextHeight(), width = CTVControl::ControlCharWidth();
    vexil_test::ScopedRegistryFolder registry;
    BuildProductRegKeys(u"Vexil", u"4.0");
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    const int dpi = screen.GetDeviceCaps(LOGPIXELSY);
    for (const auto& [language, tenths] : {std::pair{u"Japanese", 90}, std::pair{u"English", 85}}) {
        SCOPED_TRACE(tenths);
        {
            CMeklaRegKey key(nullptr, 1, kRegRootLocalMachine, FALSE);
            ASSERT_TRUE(key.IsOpen());
            key.SetString(u"Language", language);
        }
        {
            vexil_test::BareStrip strip;
            LOGFONTW lf{};
            ASSERT_GT(::GetObjectW(CTVControl::ControlFont(), sizeof lf, &lf), 0);
            EXPECT_EQ(lf.lfHeight, -MulDiv(tenths, dpi, 720));
            EXPECT_EQ(CTVControl::ControlTextHeight(), height);
            EXPECT_EQ(CTVControl::ControlCharWidth(), width);
        }
        EXPECT_EQ(CTVControl::LiveCount(), 0);
    }
}

}  // namespace
}  // namespace strip_test
