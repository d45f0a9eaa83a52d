// The windowless control base: stepping and setting values, the user-edit bracket, the press on
// an interactive control, tip texts, the state word's signed fields, the shared fonts, and the
// pixels of the decorations every kind draws.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/text/colour.h"
#include "platform/ui/system_info.h"
#include "tests/ui/framework/nw_test_host.h"
#include "ui/framework/app/base_app.h"

using nw_test::NwTestControl;
using nw_test::NwTestHost;
using nw_test::nwPumpAll;

namespace {

class NwControl : public vexil_test::UiAppTest {};

std::string nwIdOf(const CNWControl* c) { return std::to_string(c->GetId()); }

TEST_F(NwControl, StepValueClampsAndAlwaysNotifies) {
    NwTestHost host;
    NwTestControl c(&host);
    struct Case {
        double start;
        int command;
        double expected;
        bool handled;
    };
    // The range is 0 to 1, the small step 1/127 of it and the large step 1/30. So 0.995 + 0.0079
    // would pass 1 and 0.01 - 0.0333 would fall below 0; both stop at the limit. kNWCmdActivate is
    // not a step and is left unhandled.
    const Case cases[] = {
        {0.995, kNWCmdStepUp, 1.0, true},         // not 1.0029
        {0.0, kNWCmdStepDown, 0.0, true},         // stays, still a user change
        {0.5, kNWCmdLargeStepUp, 0.5 + 1.0 / 30, true},
        {0.01, kNWCmdLargeStepDown, 0.0, true},
        {0.3, kNWCmdMinimum, 0.0, true},
        {0.3, kNWCmdMaximum, 1.0, true},
        {0.3, kNWCmdActivate, 0.3, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        // The start value is set without notification and the log is cleared, so the entries
        // counted below come from StepValue alone.
        c.SetValue(k.start, FALSE);
        host.log.clear();
        EXPECT_EQ(c.StepValue(k.command), k.handled ? TRUE : FALSE);
        EXPECT_DOUBLE_EQ(c.GetValue(), k.expected);
        if (k.handled) {
            EXPECT_EQ(host.count("begin:" + nwIdOf(&c)), 1);
            EXPECT_EQ(host.count("end:" + nwIdOf(&c)), 1);
        } else {
            EXPECT_TRUE(host.log.empty());
        }
    }
    // StepValue (3) at 0.0: bracketed, but no value change to report.
    c.SetValue(0.0, FALSE);
    host.log.clear();
    c.StepValue(kNWCmdStepDown);
    EXPECT_EQ(host.log, (std::vector<std::string>{"begin:" + nwIdOf(&c), "end:" + nwIdOf(&c)}));
    // Without input a step is not handled at all, whatever the value.
    c.EnableInput(0);
    EXPECT_FALSE(c.StepValue(kNWCmdStepUp));
}

TEST_F(NwControl, SetValueWithAndWithoutNotification) {
    NwTestHost host;
    NwTestControl c(&host);
    c.EnableInput(0);
    // A notifying change counts as the user's, so it is refused while input is off. Nothing is
    // stored, and the value text stays empty as well.
    c.SetValue(0.3, TRUE);
    EXPECT_DOUBLE_EQ(c.GetValue(), 0.0);
    EXPECT_TRUE(host.log.empty());
    EXPECT_TRUE(c.GetValueText().IsEmpty());
    // Without notification the value is set even though input is off, and the text is formatted
    // from it.
    c.SetValue(0.3, FALSE);
    EXPECT_DOUBLE_EQ(c.GetValue(), 0.3);
    EXPECT_EQ(c.GetValueText(), CString(u"0.300"));
    EXPECT_TRUE(host.log.empty());
    c.EnableInput(1);
    c.SetValue(0.4, TRUE);
    // The change must lie between begin and end, so that the host can treat the three as one edit.
    EXPECT_EQ(host.log, (std::vector<std::string>{"begin:" + nwIdOf(&c), "changed:" + nwIdOf(&c), "end:" + nwIdOf(&c)}));
    // Values are stored unclamped.
    c.SetValue(7.0, FALSE);
    EXPECT_DOUBLE_EQ(c.GetValue(), 7.0);
}

// The control counts open edits. The host hears begin when the depth leaves 0 and end when it
// returns to 0, so the first EndUserEdit below only closes the inner level.
TEST_F(NwControl, NestedBracketsGiveOneBeginAndOneEnd) {
    NwTestHost host;
    NwTestControl c(&host);
    c.BeginUserEdit();
    c.BeginUserEdit();
    c.SetValue(0.2, TRUE);  // inside a gesture: no bracket of its own
    c.EndUserEdit();
    EXPECT_EQ(host.count("end:" + nwIdOf(&c)), 0);
    c.EndUserEdit();
    EXPECT_EQ(host.log, (std::vector<std::string>{"begin:" + nwIdOf(&c), "changed:" + nwIdOf(&c), "end:" + nwIdOf(&c)}));
    // Without input both do nothing and answer TRUE.
    c.EnableInput(0);
    EXPECT_TRUE(c.BeginUserEdit());
    EXPECT_EQ(c.GetEditDepth(), 0);
}

TEST_F(NwControl, PressOnAnInteractiveControlFillsTheTextAndBrackets) {
    NwTestHost host;
    NwTestControl c(&host);
    POINT p{3, 3};
    // The qualified name skips any override in NwTestControl and runs the base handler. The press
    // writes the text of the current value, although that value has not changed, and opens an
    // edit.
    c.CNWControl::OnLButtonDown(0, &p);
    EXPECT_EQ(c.GetValueText(), CString(u"0.000"));
    EXPECT_EQ(host.log, (std::vector<std::string>{"begin:" + nwIdOf(&c)}));
    // The release closes the edit that the press opened, so each press needs its release.
    c.CNWControl::OnLButtonUp(0, &p);
    EXPECT_EQ(host.log, (std::vector<std::string>{"begin:" + nwIdOf(&c), "end:" + nwIdOf(&c)}));
    // A double-click restores the default as a user change.
    c.SetDefaultValue(0.75);
    // A double-click opens an edit as a press does. It needs the release that follows, which is
    // why two ends are counted below.
    c.CNWControl::OnLButtonDblClk(0, &p);
    c.CNWControl::OnLButtonUp(0, &p);
    EXPECT_DOUBLE_EQ(c.GetValue(), 0.75);
    EXPECT_EQ(host.count("changed:" + nwIdOf(&c)), 1);
    EXPECT_EQ(host.count("end:" + nwIdOf(&c)), 2);
}

TEST_F(NwControl, TipTexts) {
    NwTestHost host;
    NwTestControl c(&host);
    struct Case {
        const char16_t* name;
        const char16_t* value;
        const char16_t* tip;
    };
    // The separator stands only between two texts that are both present. If the name or the value
    // is empty, the tip is the other one alone.
    for (const Case& k : {Case{u"Vol", u"-3.0", u"Vol = -3.0"}, Case{u"", u"0.5 dB", u"0.5 dB"},
                          Case{u"Pan", u"", u"Pan"}}) {
        c.SetName(CString(k.name));
        c.SetValueText(CString(k.value));
        CString tip;
        c.GetTipText(&tip);
        EXPECT_EQ(tip, CString(k.tip));
        // At -1 the host adds nothing, so both calls give the same text. Index 0 below adds @1,
        // counting from one.
        host.index = -1;
        c.GetToolTipText(&tip);
        EXPECT_EQ(tip, CString(k.tip));
    }
    c.SetSeparator(CString(u": "));
    c.SetName(CString(u"Vol"));
    c.SetValueText(CString(u"-3.0"));
    host.index = 0;
    CString tip;
    c.GetToolTipText(&tip);
    EXPECT_EQ(tip, CString(u"Vol: -3.0@1"));
}

TEST_F(NwControl, SignedStateFieldsAndInactiveHitTest) {
    NwTestHost host;
    NwTestControl c(&host, RECT{0, 0, 10, 10});
    // The whole word is compared, so a changed default or a moved field fails here even if its
    // getter still agrees.
    EXPECT_EQ(c.GetStateWord(), 0x40041050u);
    // The field has two bits and is read as signed, so a stored 3 comes back as -1 and a stored 2
    // as -2.
    c.SetUserState(3);
    EXPECT_EQ(c.GetUserState(), -1);
    c.SetField(kNWStateOutline, 2);
    EXPECT_EQ(c.GetOutline(), -2);
    POINT inside{5, 5};
    // The rectangle runs from 0 to 10 and leaves out its right edge, so x = 10 is outside.
    POINT edge{10, 5};
    EXPECT_TRUE(c.HitTest(&inside));
    EXPECT_FALSE(c.HitTest(&edge));
    c.SetVisible(0);
    EXPECT_FALSE(c.HitTest(&inside));
    // A right press marks the press field; the release clears it.
    c.OnRButtonDown(0, &inside);
    // The handler does not ask whether the control is visible; finding the right control is left
    // to the caller's hit test.
    EXPECT_EQ(c.GetDragState(), 1);
    c.OnRButtonUp(0, &inside);
    EXPECT_EQ(c.GetDragState(), 0);
    EXPECT_FALSE(c.OnCommand(kNWCmdActivate));
}

// A control that overrides nothing but Draw, to show what kinds inherit.
class PlainControl : public CNWControl {
public:
    using CNWControl::CNWControl;
    void Draw(CDC*) override {}
    // These readers expose inherited members, so the tests can check what a call stored.
    POINT anchor() const { return m_ptAnchor; }
    POINT last() const { return m_ptLast; }
    const CString& separator() const { return m_strSeparator; }
    int indicatorWidth() const { return m_nIndicatorWidth; }
    int indicatorHeight() const { return m_nIndicatorHeight; }
    // Writes the text straight to the member, so no setter can redraw or notify along the way.
    void setValueText(const CString& t) { m_strValueText = t; }
};

// Counts the redraw requests and then passes them on, so the host behaves as usual. Tests set the
// count to 0 just before the calls they watch.
class CountingHost : public NwTestHost {
public:
    void InvalidateControl(CNWControl* c, const RECT* area) override {
        ++invalidations;
        NwTestHost::InvalidateControl(c, area);
    }
    int invalidations = 0;
};

TEST_F(NwControl, StateFieldGettersReadSignedTwoBitValues) {
    NwTestHost host;
    PlainControl c(&host);
    struct Case {
        const char* name;
        int bit;
        std::function<int(PlainControl&)> get;
    };
    const Case cases[] = {
        {"GetStateField0", kNWStateUser, [](PlainControl& k) { return k.GetStateField0(); }},
        {"GetPressState", kNWStateDrag, [](PlainControl& k) { return k.GetPressState(); }},
        {"GetValueFlags", kNWStateInput, [](PlainControl& k) { return k.GetValueFlags(); }},
        {"GetRecordState", kNWStateOutline, [](PlainControl& k) { return k.GetRecordState(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Two bits hold 0 to 3, read as signed: the upper bit counts as -2, so 2 reads as -2 and 3
        // as -1.
        for (const auto& [stored, read] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{2, -2}, std::pair{3, -1}}) {
            c.SetField(k.bit, stored);
            EXPECT_EQ(k.get(c), read);
        }
        // Clearing the field means that a later getter which reads the wrong one finds 0 and not
        // the stored value.
        c.SetField(k.bit, 0);
    }
    // The older names read the same fields.
    c.SetField(kNWStateDrag, 3);
    EXPECT_EQ(c.GetDragState(), -1);
    // Both bits of the field, mask 0xC, must go. Clearing the lower one alone would turn 3 into 2,
    // which still reads as pressed.
    c.ClearPressState();
    EXPECT_EQ(c.GetStateWord() & 0xCu, 0u);
    c.SetField(kNWStateInput, 0);
    EXPECT_FALSE(c.IsInputEnabled());
}

TEST_F(NwControl, DefaultOperationsOfAPlainControl) {
    CountingHost host;
    PlainControl c(&host);
    const POINT corner{10, 20};
    c.SetPosition(&corner, FALSE);
    SIZE size{30, 8};
    // The control now covers (10, 20) to (40, 28), the rectangle behind the points and edges used
    // below.
    c.SetSize(&size, FALSE);
    host.invalidations = 0;

    // Field 0 is stored without a redraw; the neighbouring fields stay as they were.
    const DWORD before = c.GetStateWord();
    c.SetStateField0(3);
    EXPECT_EQ(c.GetStateField0(), -1);
    // Field 0 is the lowest two bits. Comparing the rest with the earlier word shows that the
    // write did not spill into the next field.
    EXPECT_EQ(c.GetStateWord(), (before & ~3u) | 3u);
    EXPECT_EQ(host.invalidations, 0);

    // HitTest: inside the rectangle only while the active (visible) field is set.
    POINT inside{15, 25};
    // y = 28 is the bottom edge, which is not part of the control.
    POINT below{15, 28};
    EXPECT_TRUE(c.HitTest(&inside));
    EXPECT_FALSE(c.HitTest(&below));
    c.SetField(kNWStateVisible, 0);
    EXPECT_FALSE(c.HitTest(&inside));
    c.SetField(kNWStateVisible, 3);  // any non-zero value is active
    EXPECT_TRUE(c.HitTest(&inside));

    // Right button and move: points stored, press field pressed (bit 2 only) then cleared.
    c.OnRButtonDown(0, &inside);
    EXPECT_EQ(c.GetPressState(), 1);
    EXPECT_EQ(c.GetStateWord() & 0xCu, 0x4u);
    EXPECT_EQ(c.anchor().x, 15);
    EXPECT_EQ(c.anchor().y, 25);
    // A move updates the last point only. The anchor stays where the press was, so the distance
    // dragged can still be measured from it.
    c.OnMouseMove(0, &below);
    EXPECT_EQ(c.last().y, 28);
    EXPECT_EQ(c.anchor().y, 25);
    c.OnRButtonUp(0, &below);
    EXPECT_EQ(c.GetPressState(), 0);

    // Hooks that do nothing and queries that answer their neutral value.
    c.OnHostEvent(7);
    c.OnKeyHook(13);
    c.ShowDropHighlight(TRUE);
    EXPECT_TRUE(c.CanTakeFocus(0));
    EXPECT_FALSE(c.OnCommand(kNWCmdActivate));
    EXPECT_FALSE(c.OnDragEnter(&inside, nullptr));
    EXPECT_FALSE(c.OnDragOver(&inside, nullptr));
    EXPECT_FALSE(c.OnDrop(&inside, nullptr, DROPEFFECT_COPY));
    // None of the calls so far, the right press and release included, has told the host of an edit
    // or a change.
    EXPECT_TRUE(host.log.empty());

    // Texts: the control text is the name; the caption is the value text, twice.
    c.SetName(CString(u"Pan"));
    c.setValueText(CString(u"C"));
    EXPECT_EQ(c.GetText(), CString(u"Pan"));
    EXPECT_EQ(c.GetCaption(), CString(u"C"));
    EXPECT_EQ(c.GetCaptionRef(), CString(u"C"));
    // Despite its name, this call sets the separator that tip texts place between name and value.
    c.SetExtraText(CString(u" - "));
    EXPECT_EQ(c.separator(), CString(u" - "));

    // Words, identifier, range and steps, stored as given.
    c.SetUserWords(-5, 6);
    EXPECT_EQ(c.indicatorWidth(), -5);
    EXPECT_EQ(c.indicatorHeight(), 6);
    // -1 stands for no command until one is set.
    EXPECT_EQ(c.GetCommandId(), -1);
    c.SetCommandId(4242);
    EXPECT_EQ(c.GetCommandId(), 4242);
    c.SetValue(9.0, FALSE);
    host.invalidations = 0;
    // The range is 4 wide, so the steps become 4/127 and 4/30. The value 9 lies outside it and is
    // neither moved nor redrawn.
    c.SetRange(-2.0, 2.0);
    EXPECT_EQ(host.invalidations, 0);
    EXPECT_DOUBLE_EQ(c.GetValue(), 9.0);  // not clamped
    EXPECT_DOUBLE_EQ(c.GetSmallStep(), 4.0 / 127.0);
    EXPECT_DOUBLE_EQ(c.GetLargeStep(), 4.0 / 30.0);
    // In the base the shown value and the stored value are the same; a kind with its own scale has
    // to override both directions together.
    EXPECT_DOUBLE_EQ(c.ValueToDisplay(-0.25), -0.25);
    EXPECT_DOUBLE_EQ(c.DisplayToValue(1.5), 1.5);
    EXPECT_EQ(c.GetRect().left, 10);
    EXPECT_EQ(c.GetRect().bottom, 28);
    c.GetSize(&size);
    EXPECT_EQ(size.cx, 30);
    EXPECT_EQ(size.cy, 8);
}

TEST_F(NwControl, DisplayNameAndLookCopying) {
    NwTestHost host;
    NwTestControl c(&host);
    c.SetName(CString(u"Reverb Send 12"));
    // The name has 14 characters; without any look set, the display name is cut to 8.
    EXPECT_EQ(c.GetDisplayName().GetLength(), 8);
    NWCTRLLOOK look{};
    // Only what the mask names is copied. The colours in this look are 0 but not named, so the
    // control keeps its system colours, as the checks below show.
    look.dwMask = NWLM_ABBREV | NWLM_BOLD;
    // Both lengths travel with NWLM_ABBREV. The display name then follows the abbreviated length
    // of 4.
    look.nAbbrevLength = 4;
    look.nLongName = 12;
    look.style = 1u << kNWStyleBold;
    c.SetLook(&look);
    EXPECT_EQ(c.GetDisplayName().GetLength(), 4);
    NWCTRLLOOK now{};
    c.GetLook(&now);
    EXPECT_EQ(now.style, 0x1110u | (1u << kNWStyleBold));  // only the bold field was copied
    EXPECT_EQ(now.crBack, ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(now.crTextDisabled, ::GetSysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(now.nLongName, 12);

    // With a Japanese user interface the display name is the name.
    struct JapaneseApp : CBaseApp {
        JapaneseApp() : CBaseApp(u"Vexil", u"4.0") {}
        // The object is never handed to the control. Its existence is enough for GetDisplayName to
        // ask it, so it must still be alive at the last check.
        BOOL IsJapaneseUI() override { return TRUE; }
    } app;
    c.SetName(CString(u"Reverb Send 13"));
    EXPECT_EQ(c.GetDisplayName(), CString(u"Reverb Send 13"));
}

TEST_F(NwControl, SharedFontsFollowTheInstanceCount) {
    struct Face : CBaseApp {
        Face() : CBaseApp(u"Vexil", u"4.0") {}
    } app;
    // The face has to be set before the first control is made, because the shared fonts take it
    // from the app when they are created.
    app.CreateDisplayFonts(8, 0, FW_BOLD, u"DejaVu Sans", nullptr);
    ASSERT_EQ(app.GetFaceName(), CString(u"DejaVu Sans"));
    NwTestHost host;
    // Made with new so that the test can choose the moment when the last control goes.
    auto* first = new NwTestControl(&host);
    HFONT normal = CNWControl::NormalFont();
    ASSERT_NE(normal, nullptr);
    struct Case {
        HFONT font;
        LONG height;
        LONG weight;
    };
    for (const Case& k : {Case{CNWControl::SmallFont(), 10, FW_NORMAL}, Case{normal, 11, FW_NORMAL},
                          Case{CNWControl::LargeFont(), 13, FW_NORMAL}, Case{CNWControl::BoldFont(), 13, FW_BOLD}}) {
        LOGFONTW lf{};
        ASSERT_GT(::GetObjectW(k.font, sizeof(lf), &lf), 0);
        EXPECT_EQ(lf.lfHeight, k.height);
        EXPECT_EQ(lf.lfWeight, k.weight);
        EXPECT_EQ(std::u16string(lf.lfFaceName), std::u16string(app.GetFaceName().GetString()));
    }
    delete first;
    // The count covers the whole process, so a control left alive by another test would fail here
    // and would keep the fonts too.
    EXPECT_EQ(CNWControl::InstanceCount(), 0);
    EXPECT_EQ(CNWControl::NormalFont(), nullptr);
    LOGFONTW gone{};
    EXPECT_EQ(::GetObjectW(normal, sizeof(gone), &gone), 0);  // deleted with the last control
    // The next first control has to create the fonts again. The handle is also queried, since a
    // stale one would not be null either.
    NwTestControl again(&host);
    EXPECT_NE(CNWControl::NormalFont(), nullptr);
    EXPECT_GT(::GetObjectW(CNWControl::NormalFont(), sizeof(gone), &gone), 0);
}

TEST_F(NwControl, DecorationPixels) {
    const COLORREF back = RGB(10, 20, 30);
    const COLORREF frame = RGB(0, 255, 0);
    const COLORREF red = RGB(255, 0, 0);
    const COLORREF ind = RGB(0, 0, 200);
    // The indicator's border is its own colour darkened by a fifth, so edge and inside can be told
    // apart.
    const COLORREF indEdge = DarkenColor(ind, 0.2);
    // System colours are read while running, so the test does not depend on the values of one
    // theme.
    const COLORREF hi = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    struct Pixel {
        int x, y;
        COLORREF colour;
    };
    // Pixels are in window coordinates. The last pixel of the control is (49, 39), so the raised
    // edge and the focus frame lie on 10 and 49 or 39. The outline and the indicator keep one
    // pixel of distance and start at (11, 11).
    struct Case {
        const char* name;
        std::function<void(NwTestControl&)> setup;
        std::vector<Pixel> pixels;
    };
    // The control covers (10, 10) to (50, 40).
    const Case cases[] = {
        {"raised edge while hot", [](NwTestControl& c) { c.OnMouseEnter(); },
         {{10, 10, hi}, {48, 10, hi}, {10, 38, hi}, {49, 39, shadow}, {49, 10, shadow}, {11, 11, back}}},
        {"focus frame", [](NwTestControl& c) { c.SetFocusState(1, FALSE); },
         {{10, 10, frame}, {49, 39, frame}, {30, 10, frame}, {11, 11, back}}},
        {"focus state without the frame option", [](NwTestControl& c) {
             NWCTRLLOOK off{};
             // The common set-up below switches the frame option on. Naming it here with a zero
             // style switches it off again, so the focus state alone draws nothing.
             off.dwMask = NWLM_FOCUSFRAME;
             c.SetLook(&off);
             c.SetFocusState(1, FALSE);
         },
         {{10, 10, back}}},
        {"one-pixel outline", [](NwTestControl& c) { c.SetOutline(1); },
         {{11, 11, red}, {48, 11, red}, {48, 38, red}, {11, 38, red}, {10, 10, back}, {12, 12, back}, {49, 39, back}}},
        {"two-pixel outline", [](NwTestControl& c) { c.SetOutline(1); c.SetThickOutline(1); },
         {{11, 11, red}, {12, 12, red}, {13, 13, back}, {47, 37, red}, {48, 38, red}, {49, 39, back}}},
        {"indicator at the top-left", [](NwTestControl& c) { c.ShowIndicator(1); },
         {{11, 11, indEdge}, {15, 14, indEdge}, {13, 12, ind}, {16, 12, back}, {13, 15, back}, {10, 10, back}}},
        {"indicator width -5 at the top-right", [](NwTestControl& c) {
             c.ShowIndicator(1);
             // A negative width is measured from the right: five pixels, x 44 to 48, with one
             // pixel left free at 49. A positive width of 5 covers 11 to 15.
             c.SetIndicatorSize(-5, 4);
         },
         {{48, 11, indEdge}, {44, 11, indEdge}, {46, 12, ind}, {43, 12, back}, {49, 11, back}}},
        {"indicator height -4 at the bottom", [](NwTestControl& c) {
             c.ShowIndicator(1);
             c.SetIndicatorSize(5, -4);
         },
         {{11, 38, indEdge}, {11, 35, indEdge}, {13, 36, ind}, {13, 34, back}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new host and control for each case keep hot, focus and outline states from carrying
        // over.
        NwTestHost host;
        auto* c = new NwTestControl(&host, RECT{10, 10, 50, 40});
        host.AddControl(c, TRUE, FALSE);
        NWCTRLLOOK look{};
        look.dwMask = NWLM_BACK | NWLM_FRAME | NWLM_FOCUSFRAME;
        look.crBack = back;
        look.crFrame = frame;
        look.style = 1u << kNWStyleFocusFrame;
        c->SetLook(&look);
        c->SetIndicatorColor(ind);
        // Runs after the common look, so that a case can undo a part of it.
        k.setup(*c);
        // Paints that the set-up asked for are finished first, so the pixels read below come from
        // the direct Draw call.
        nwPumpAll();
        HDC dc = ::GetDC(host.GetSafeHwnd());
        CDC cdc;
        cdc.Attach(dc);
        c->Draw(&cdc);
        for (const Pixel& p : k.pixels) EXPECT_EQ(::GetPixel(dc, p.x, p.y), p.colour) << p.x << "," << p.y;
        // The window's context is only borrowed by the wrapper, so it is detached before it is
        // released.
        cdc.Detach();
        ::ReleaseDC(host.GetSafeHwnd(), dc);
    }
}

}  // namespace
