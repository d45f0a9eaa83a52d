#include <gtest/gtest.h>

#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/dialogs/spin_ctrl.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/props/prop_time.h"
#include "tests/support/fake_time_property_host.h"

namespace {

// A parent window that counts the left-button presses it receives.
class ClickTarget : public CWnd {
public:
    ClickTarget() {
        onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) -> LRESULT {
            ++presses;
            return 0;
        });
    }
    int presses = 0;
};

class PropEditTest : public vexil_test::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        ASSERT_TRUE(parent_.CreateEx(0, nullptr, u"Parent", WS_OVERLAPPED | WS_VISIBLE, RECT{100, 100, 500, 400}, nullptr, 0));
        ASSERT_TRUE(other_.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{200, 200, 300, 260}, &parent_, 77));
    }
    static void pump() {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    static std::u16string textOf(const CWnd& w) { return platform::ui::windowText(w.m_hWnd); }
    static DWORD selection(HWND edit) {
        DWORD start = 0, end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return (end << 16) | (start & 0xFFFF);
    }
    CWnd parent_;
    ClickTarget other_;
};

TEST_F(PropEditTest, KeypadPlusStepsFromTheStoredValueWhenTheTextHoldsLetters) {
    // Letters read as 0 for an integer, which this range refuses, so the text does not parse.
    CPropInt value{3, 1, 10};
    CPropEditCtrl edit(&value, FALSE, nullptr);
    ASSERT_TRUE(edit.CreateEx(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, RECT{4, 4, 80, 24}, &parent_, 10));
    edit.SetWindowText(u"abc");
    edit.SetFocus();
    vexil_test::typeKey(edit.m_hWnd, Qt::Key_Plus, Qt::KeypadModifier);
    pump();
    EXPECT_EQ(textOf(edit), u"4");
    EXPECT_EQ(value.Get(), 3);  // the text carries the step; the property is unchanged
    // ']' steps by the large step; '[' back down.
    vexil_test::typeKey(edit.m_hWnd, Qt::Key_BracketRight);
    pump();
    CPropInt expected{4, 1, 10};
    expected.StepByKey(u']');
    EXPECT_EQ(textOf(edit), expected.Format().str());
    // Letters are swallowed.
    edit.SetWindowText(u"");
    vexil_test::typeKey(edit.m_hWnd, Qt::Key_A);
    pump();
    EXPECT_EQ(textOf(edit), u"");
}

TEST_F(PropEditTest, ShiftedMainKeyboardPlusInsertsThePlusSign) {
    CPropPitchOfs offset{3, -12, 12};
    CPropEditCtrl edit(&offset, FALSE, nullptr);
    ASSERT_TRUE(edit.CreateEx(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, RECT{4, 4, 80, 24}, &parent_, 10));
    edit.SetWindowText(u"5");
    edit.SendMessage(EM_SETSEL, 0, 0);
    edit.SetFocus();
    vexil_test::typeKey(edit.m_hWnd, Qt::Key_Plus, Qt::ShiftModifier);
    pump();
    EXPECT_EQ(textOf(edit), u"+5");  // one '+': the character that follows the key is swallowed
    EXPECT_EQ(offset.Get(), 3);
}

TEST_F(PropEditTest, SpinNextToAnEditAtTheTopIsPushedDownToZero) {
    CPropInt value{3, 0, 10};
    CPropEditCtrl edit(&value, FALSE, nullptr);
    ASSERT_TRUE(edit.CreateEx(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, RECT{4, 0, 80, 6}, &parent_, 10));
    edit.LayoutSpin(TRUE);
    ASSERT_NE(edit.GetSpin(), nullptr);
    RECT spin{}, editRect{};
    GetWindowRect(edit.GetSpin()->m_hWnd, &spin);
    GetWindowRect(edit.m_hWnd, &editRect);
    POINT origin{0, 0};
    ClientToScreen(parent_.m_hWnd, &origin);
    const DisplayFonts& fonts = GetDisplayFonts();
    EXPECT_EQ(spin.top - origin.y, 0);
    EXPECT_EQ(spin.bottom - spin.top, 3 * fonts.lineHeight / 2);
    EXPECT_EQ(spin.right - spin.left, 2 * fonts.avgCharWidth);
    EXPECT_EQ(editRect.right - editRect.left, 76 - 2 * fonts.avgCharWidth);  // narrowed
    EXPECT_EQ(spin.left, editRect.right);
    // The spin's arrows step the edit through scroll messages.
    edit.SetWindowText(u"3");
    edit.SendMessage(WM_VSCROLL, SB_LINEUP, 0);
    EXPECT_EQ(textOf(edit), u"4");
}

// A note source that reports one played note until it is read with both pointers null.
class PlayedNote : public IPropNoteSource {
public:
    BOOL GetLastNote(BYTE* pitch, BYTE* velocity) override {
        if (!pitch && !velocity) {
            pending = false;
            ++resets;
            return FALSE;
        }
        if (!pending) return FALSE;
        if (pitch) *pitch = note;
        if (velocity) *velocity = vel;
        return TRUE;
    }
    bool pending = false;
    BYTE note = 0, vel = 0;
    int resets = 0;
};

TEST_F(PropEditTest, PlayedNotesChangeOnlyTheTextAndVelocitiesKeepToTheRange) {
    platform::ManualClock clock(0);
    PlayedNote source;
    CPropPitch pitch{60, 0, 0, 127};
    CPropEditCtrl pitchEdit(&pitch, FALSE, &source);
    ASSERT_TRUE(pitchEdit.CreateEx(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, RECT{4, 4, 80, 24}, &parent_, 10));
    pitchEdit.SetWindowText(pitch.Format());
    pitchEdit.SetFocus();
    pump();
    EXPECT_TRUE(g_bPropEditHasFocus);
    EXPECT_EQ(source.resets, 1);  // a note played before the focus is discarded
    source.pending = true;
    source.note = 62;
    clock.advance(200);
    pump();
    CPropPitch shown{62, 0, 0, 127};
    EXPECT_EQ(textOf(pitchEdit), shown.Format().str());
    EXPECT_EQ(pitch.Get(), 60);

    // The velocity kind leaves note input off; an owner that wants it says so.
    struct PlayableVel : CPropVel {
        using CPropVel::CPropVel;
        BOOL AcceptsNoteInput() const override { return TRUE; }
    } velocity{64, 1, 100};
    CPropEditCtrl velEdit(&velocity, FALSE, &source);
    ASSERT_TRUE(velEdit.CreateEx(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, RECT{4, 30, 80, 50}, &parent_, 11));
    velEdit.SetWindowText(u"64");
    velEdit.SetFocus();
    pump();
    source.pending = true;
    source.vel = 120;  // outside 1..100
    clock.advance(200);
    pump();
    EXPECT_EQ(textOf(velEdit), u"64");
    source.vel = 90;
    clock.advance(200);
    pump();
    EXPECT_EQ(textOf(velEdit), u"90");
    EXPECT_EQ(velocity.Get(), 64);
    SetFocus(parent_.m_hWnd);
    pump();
    EXPECT_FALSE(g_bPropEditHasFocus);
}

class CellEditTest : public PropEditTest {
protected:
    BOOL run(CCellPropEditCtrl& cell, LPCWSTR start, std::vector<vexil_test::ModalStep> steps) {
        vexil_test::whenModal(std::move(steps));
        return cell.EditCell(&parent_, RECT{10, 10, 110, 30}, WS_BORDER | ES_AUTOHSCROLL, 0, 0, nullptr, 1, start);
    }
    static HWND editor() { return GetFocus(); }
};

TEST_F(CellEditTest, LeftAtPositionZeroEndsTheEditWithExitKeyLeft) {
    CPropInt value{12, 0, 99};
    CCellPropEditCtrl cell(nullptr, &value, -1);
    DWORD caretAfterFirstLeft = 0;
    const BOOL changed = run(cell, nullptr, {
        [&] {
            SendMessageW(editor(), EM_SETSEL, 1, 1);
            vexil_test::typeKey(editor(), Qt::Key_Left);
            return true;
        },
        [&] {
            caretAfterFirstLeft = selection(editor());
            vexil_test::typeKey(editor(), Qt::Key_Left);
            return true;
        },
    });
    EXPECT_EQ(caretAfterFirstLeft, 0u);  // the first Left only moved the caret
    EXPECT_EQ(cell.GetExitKey(), VK_LEFT);
    EXPECT_FALSE(changed);  // committed with the start text
    EXPECT_EQ(cell.GetFinalText().str(), u"12");
    EXPECT_EQ(cell.m_hWnd, nullptr);
}

TEST_F(CellEditTest, EnterWithInvalidTextKeepsEditingWithTheTextSelected) {
    CPropInt value{5, 0, 10};
    CCellPropEditCtrl cell(nullptr, &value, -1);
    bool stillOpen = false;
    DWORD selected = 0;
    const BOOL changed = run(cell, nullptr, {
        [&] {
            SetWindowTextW(editor(), u"99");
            vexil_test::typeKey(editor(), Qt::Key_Return);
            return true;
        },
        [&] {
            stillOpen = cell.m_hWnd != nullptr && IsWindowVisible(cell.m_hWnd);
            selected = selection(cell.m_hWnd);
            SetWindowTextW(cell.m_hWnd, u"7");
            vexil_test::typeKey(cell.m_hWnd, Qt::Key_Tab);
            return true;
        },
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(selected, static_cast<DWORD>(2u << 16));
    EXPECT_TRUE(changed);
    EXPECT_EQ(cell.GetExitKey(), 9);
    EXPECT_EQ(value.Get(), 7);
}

TEST_F(CellEditTest, ClickElsewhereWithInvalidTextDropsTheEditAndTheClickArrives) {
    CPropInt value{5, 0, 10};
    CCellPropEditCtrl cell(nullptr, &value, -1);
    const BOOL changed = run(cell, nullptr, {[&] {
        SetWindowTextW(editor(), u"99");
        platform::ui::QueueMouseButton(other_.m_hWnd, POINT{5, 5}, VK_LBUTTON, true);
        platform::ui::QueueMouseButton(other_.m_hWnd, POINT{5, 5}, VK_LBUTTON, false);
        return true;
    }});
    EXPECT_FALSE(changed);
    EXPECT_EQ(value.Get(), 5);
    EXPECT_EQ(other_.presses, 0);  // left in the queue for after the editor
    pump();
    EXPECT_EQ(other_.presses, 1);
}

TEST_F(CellEditTest, TheSameTextAnswersFalseAndEscapeDrops) {
    CPropInt value{5, 0, 10};
    {
        CCellPropEditCtrl cell(nullptr, &value, -1);
        EXPECT_FALSE(run(cell, u"5", {[&] {
            vexil_test::typeKey(editor(), Qt::Key_Return);
            return true;
        }}));
        EXPECT_EQ(cell.GetExitKey(), 13);
    }
    {
        CCellPropEditCtrl cell(nullptr, &value, -1);
        EXPECT_FALSE(run(cell, nullptr, {[&] {
            SetWindowTextW(editor(), u"8");
            vexil_test::typeKey(editor(), Qt::Key_Escape);
            return true;
        }}));
        EXPECT_EQ(value.Get(), 5);
    }
    {
        CCellPropEditCtrl cell(nullptr, &value, -1);
        EXPECT_TRUE(run(cell, nullptr, {[&] {
            SetWindowTextW(editor(), u"8");
            vexil_test::typeKey(editor(), Qt::Key_Up);
            return true;
        }}));
        EXPECT_EQ(cell.GetExitKey(), VK_UP);
        EXPECT_EQ(value.Get(), 8);
    }
}

}  // namespace

namespace {

TEST_F(CellEditTest, SpaceAndHyphenEndALyricUnlessKeptAndCtrlEnterInsertsThePilcrow) {
    struct Case {
        bool lyric;
        BOOL keep;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int exitKey;
        const char16_t* finalText;
    } const cases[] = {
        {true, FALSE, Qt::Key_Space, Qt::NoModifier, ' ', u"lo"},
        // The minus key inserts the hyphen on key-down; its character then ends the edit.
        {true, FALSE, Qt::Key_Minus, Qt::NoModifier, '-', u"lo-"},
        {true, TRUE, Qt::Key_Space, Qt::NoModifier, 13, u"lo "},
        {true, TRUE, Qt::Key_Minus, Qt::NoModifier, 13, u"lo-"},
        {false, FALSE, Qt::Key_Space, Qt::NoModifier, 13, u"lo "},
        {true, FALSE, Qt::Key_Return, Qt::ControlModifier, 13, u"lo\u00B6"},
        {false, FALSE, Qt::Key_Return, Qt::ControlModifier, 10, u"lo"},
    };
    for (const Case& c : cases) {
        CPropLyric lyric(u"la", 32);
        CPropText text(u"la", 32);
        CProperty* prop = c.lyric ? static_cast<CProperty*>(&lyric) : &text;
        CCellPropEditCtrl cell(nullptr, prop, -1);
        cell.SetKeepSpaceAndHyphen(c.keep);
        const BOOL changed = run(cell, nullptr, {[&] {
            SetWindowTextW(editor(), u"lo");
            SendMessageW(editor(), EM_SETSEL, 2, 2);
            vexil_test::typeKey(editor(), c.key, c.modifiers);
            // Ends the edit when the key above did not.
            vexil_test::typeKey(editor(), Qt::Key_Return);
            return true;
        }});
        pump();
        SCOPED_TRACE(testing::Message() << "key " << c.key << " lyric " << c.lyric << " keep " << c.keep);
        EXPECT_EQ(cell.GetExitKey(), c.exitKey);
        EXPECT_EQ(cell.GetFinalText().str(), c.finalText);
        EXPECT_TRUE(changed);
    }
}

// An application whose marker picker answers a fixed tick (or nothing).
class MarkerApp : public CBaseApp {
public:
    MarkerApp() : CBaseApp(u"Vexil", u"4.0") {}
    int PickMarkerTime(void*, void* tick) override {
        if (!picks) return 0;
        *static_cast<std::int32_t*>(tick) = 960;
        return 1;
    }
    bool picks = true;
};

TEST_F(CellEditTest, F5WithATimeHostInsertsThePickedMarkerTimeAndCommits) {
    app_.reset();
    auto owned = std::make_unique<MarkerApp>();
    MarkerApp* app = owned.get();
    app_ = std::move(owned);
    app_->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
    vexil_test::FakeTimeHostProvider provider;
    const std::u16string picked = CPropTime(&provider, 960, 0, 0x7FFFFFFF, FALSE).Format().str();
    for (bool picks : {true, false}) {
        app->picks = picks;
        CPropTime time(&provider, 0, 0, 0x7FFFFFFF, FALSE);
        CCellPropEditCtrl cell(&provider, &time, -1);
        cell.SetParseOnCommit(FALSE);
        const BOOL changed = run(cell, u"start", {[&] {
            vexil_test::typeKey(editor(), Qt::Key_F5);
            // Drops the edit when F5 did not end it.
            vexil_test::typeKey(editor(), Qt::Key_Escape);
            return true;
        }});
        pump();
        SCOPED_TRACE(picks ? "picked" : "nothing picked");
        if (picks) {
            EXPECT_EQ(cell.GetExitKey(), 13);
            EXPECT_EQ(cell.GetFinalText().str(), picked);
            EXPECT_NE(picked, u"start");
            EXPECT_TRUE(changed);
        } else {
            EXPECT_NE(cell.GetExitKey(), 13);
            EXPECT_FALSE(changed);
        }
    }
}

}  // namespace
