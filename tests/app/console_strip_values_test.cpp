// A console strip's typed values (F2 on a bound control opens the in-place editor in the
// parameter's units), its value texts as one table, the meter bitmaps by channel count, and the
// painted module backgrounds, frame and highlight.
#include <gtest/gtest.h>

#include <QTest>

#include "foundation/text/colour.h"
#include "interfaces/media_params.h"
#include "platform/ui/gdi.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/app/console_strip_fixture.h"
#include "tests/support/window_pixels.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/props/prop_gain.h"

namespace {

using namespace console_test;

// These ids choose the units a bound control is expected to show. kGeneric has none of its own
// here: with GUID_NULL as class it reads as a percentage or On/Off, and with kEqClass the texts
// come from the EQ object below.
constexpr GUID kSendLevel = guidOf("934C883C-1D13-11D4-854E-009027DC745A");
constexpr GUID kPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kSigned = guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");
constexpr GUID kGeneric = guidOf("0A0B0C0D-1111-2222-3333-444455556666");
constexpr GUID kEqClass = guidOf("9D76D266-608C-42F4-A902-BC5D93ECA862");

// The channel EQ's parameter object as the strip asks it: kinds by index, band filter types, and
// the display values of its value map (index 0 gain ±18 dB, 1 a frequency scale, 2 Q).
class StripEq final : public IEqProxy, public IMediaParamValueMap {
public:
    // The class has two interface bases, so a request for IUnknown always goes through the
    // IEqProxy side. That gives callers one stable identity pointer whichever interface they
    // started from.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == platform::com::uuidof<IMediaParamValueMap>())
            *out = static_cast<IMediaParamValueMap*>(this);
        else if (riid == platform::com::uuidof<IEqProxy>() || riid == platform::com::uuidof<IUnknown>())
            *out = static_cast<IEqProxy*>(this);
        else
            return E_NOINTERFACE;
        // Each successful query counts as one reference, which the caller has to give back through
        // Release.
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    // Release never deletes, because the tests keep this object on the stack. The count only shows
    // whether the strip has given back what it took, and the tests expect it to end at 0.
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT MapToDisplayValue(std::uint32_t index, float v, float* display) override {
        *display = index == 1 ? frequencyAt(v) : index == 0 ? v * 36 - 18 : v * 10;
        return S_OK;
    }
    // This is the inverse of the gain line above: typing 9 gives (9 + 18) / 36 = 0.75. The other
    // indexes refuse and leave the output untouched, so only a gain can be typed through this
    // object.
    HRESULT MapFromDisplayValue(std::uint32_t index, float display, float* v) override {
        if (index != 0)
            return E_NOTIMPL;
        *v = (display + 18) / 36;
        return S_OK;
    }
    // Kinds 0 to 3 equal the index and every other index is kind 4. The text table relies on this:
    // index 3 is shown as a filter type name and index 4 as On or Off.
    HRESULT GetParamKind(std::int32_t index, std::int32_t* kind) override {
        *kind = index == 0 ? 0 : index == 1 ? 1 : index == 2 ? 2 : index == 3 ? 3 : 4;
        return S_OK;
    }
    // Only band 0 has a list. The codes are deliberately not in numeric order, so a strip that
    // used the list position as the code would show the wrong name: position 2 holds code 0.
    HRESULT GetBandFilterTypes(std::int32_t band, std::vector<std::int32_t>* types) override {
        if (band != 0)
            return E_INVALIDARG;
        *types = {3, 1, 0, 2, 4};
        return S_OK;
    }
    // From here on the answers are fixed. State questions return S_OK or S_FALSE, while the
    // E_NOTIMPL methods write nothing to their outputs.
    HRESULT HasHiddenChanges() override { return S_FALSE; }
    HRESULT ResetHiddenParams() override { return E_NOTIMPL; }
    HRESULT SetBandFilterType(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetBandFilterType(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT IsParamUsedByFilterType(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetResponseCurve(float*, std::int32_t, float*) override { return E_NOTIMPL; }
    HRESULT CheckClientDirty(std::uint32_t) override { return S_FALSE; }
    HRESULT IsEqActive() override { return S_OK; }
    HRESULT GetProxyClassId(GUID*) override { return E_NOTIMPL; }
    HRESULT GetEqClassId(GUID*) override { return E_NOTIMPL; }
    HRESULT GetParamLabel(std::int32_t, WCHAR*, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetParamValueText(std::int32_t, float, WCHAR*, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetParamValue(std::int32_t, float*) override { return E_NOTIMPL; }
    HRESULT SetParamValue(std::int32_t, std::int32_t, float) override { return E_NOTIMPL; }
    HRESULT EditParam(std::int32_t, BOOL) override { return E_NOTIMPL; }
    HRESULT GetParamConnection(std::int32_t, IParamConnectionGroup**) override { return E_NOTIMPL; }
    HRESULT GetProxyParamCount(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT LoadEqState(HGLOBAL) override { return E_NOTIMPL; }
    HRESULT IsUnbound() override { return S_FALSE; }
    HRESULT ResendParams() override { return S_FALSE; }
    HRESULT SaveEqState(HGLOBAL) override { return E_NOTIMPL; }
    HRESULT RefreshFromEq() override { return E_NOTIMPL; }

    // v = 0.25 is 999.96 Hz, v = 0.5 is 1000 Hz, v = 0.7 is 1500 Hz.
    static float frequencyAt(float v) {
        // The steps sit on both sides of the switch from Hz to K. 999.96 is still below 1000, so
        // it is expected as 1000.0Hz after rounding to one decimal, while exactly 1000 is expected
        // as 1.00K.
        return v < 0.3f ? 999.96f : v < 0.6f ? 1000.0f : v < 0.8f ? 1500.0f : 12345.0f;
    }
    int refs = 0;
};

// Types into the strip's in-place editor while that editor runs its own loop. Offered and Type
// build the steps, and TypeInto queues them, presses F2 and checks that exactly one editor opened.
class StripValues : public StripTest {
protected:
    // F2 on the control; each step runs inside the in-place editor's loop.
    void TypeInto(TestStrip* strip, CNWControl* control, std::vector<vexil_test::ModalStep> steps) {
        ::SetFocus(strip->m_hWnd);
        strip->SetFocusControl(control, TRUE);
        const int editors = strip->editors;
        // The steps must be queued before F2 is sent, since the key press does not come back to
        // the test until the editor's loop has ended.
        vexil_test::whenModal(std::move(steps));
        vexil_test::typeKey(strip->m_hWnd, Qt::Key_F2);
        Pump();
        // A fatal assertion inside a helper leaves only the helper, so the calling test still runs
        // its later checks after this failure.
        ASSERT_EQ(strip->editors, editors + 1) << "no editor opened";
    }
    // The step keeps only the pointer, so the caller's string must outlive the editor. Reading
    // changes nothing, which lets a Type step follow in the same editor.
    static vexil_test::ModalStep Offered(std::u16string* text) {
        return [text] {
            WCHAR buffer[64] = {};
            ::GetWindowTextW(::GetFocus(), buffer, 64);
            *text = buffer;
            return true;
        };
    }
    // Replaces the whole text of the focused editor and then presses the end key: Return to
    // accept, Escape to cancel. The text is held as a bare pointer, so pass a literal or something
    // that lives as long as the step.
    static vexil_test::ModalStep Type(const char16_t* text, Qt::Key end = Qt::Key_Return) {
        return [text, end] {
            ::SetWindowTextW(::GetFocus(), text);
            vexil_test::typeKey(::GetFocus(), end);
            return true;
        };
    }
};

TEST_F(StripValues, TypedValuesUseTheParametersUnitsAndLimits) {
    TestStrip* strip = MakeStrip();
    CPropDBFine zeroDb(0.0, -144.0, 6.0);
    // The 0 dB position is computed from the -144 to 6 dB range instead of being written as a
    // number, and serves as the expected result for the typed 0 below.
    const double zeroDbPos = zeroDb.GetFaderPos();

    // Send level: a decibel editor up to +6 dB; 7 dB is refused and the edit stays open.
    CNWControl* send = strip->AddBound(kSendLevel, 0, 0.2);
    ASSERT_EQ(strip->lastBind, S_OK);
    bool stillOpen = false;
    TypeInto(strip, send, {Type(u"7"), [&] {
                               // Focus that has not returned to the strip's window means the
                               // refused 7 left the editor open, so the following step can type
                               // into the same one.
                               stillOpen = ::GetFocus() != strip->m_hWnd;
                               return true;
                           },
                           Type(u"0")});
    EXPECT_TRUE(stillOpen);
    EXPECT_NEAR(send->GetValue(), zeroDbPos, 1e-6);
    // The control and its parameter are checked separately, because a control could show the new
    // value without having written it.
    ComPtr<IParamConnectionGroup> group = GroupOf(strip->GetBinding(send));
    double current = 0;
    ASSERT_EQ(group->GetCurrentValue(&current), S_OK);
    EXPECT_NEAR(current, zeroDbPos, 1e-6);

    // Signed MIDI value 0.25 is offered as -64; controller 7 as 0..127; trim from -18 to 18.
    std::u16string offered;
    // The signed scale runs from -127 to 127, so 0.25 stands for 0.25 * 254 - 127 = -63.5, which
    // is offered as -64. Typing 127 reaches the top of the range, 1.0.
    CNWControl* sign = strip->AddBound(kSigned, 0, 0.25);
    TypeInto(strip, sign, {Offered(&offered), Type(u"127")});
    EXPECT_EQ(offered, u"-64");
    EXPECT_DOUBLE_EQ(sign->GetValue(), 1.0);
    CNWControl* cc7 = strip->AddBound(kController, 7, 1.0);
    TypeInto(strip, cc7, {Offered(&offered), Type(u"64")});
    EXPECT_EQ(offered, u"127");
    ASSERT_EQ(GroupOf(strip->GetBinding(cc7))->GetCurrentValue(&current), S_OK);
    EXPECT_DOUBLE_EQ(current, 64.0 / 127.0);
    // The middle of the trim range is offered as 0.000, and -9 becomes (-9 + 18) / 36 = 0.25. The
    // cancel check further down starts from this value.
    TypeInto(strip, strip->slider, {Offered(&offered), Type(u"-9")});
    EXPECT_EQ(offered, u"0.000");
    EXPECT_DOUBLE_EQ(strip->slider->GetValue(), 0.25);
    CNWControl* pan = strip->AddBound(kPan, 0, 0.5);
    TypeInto(strip, pan, {Offered(&offered), Type(u"C", Qt::Key_Escape)});
    EXPECT_EQ(offered, u"C");

    // Cancel changes neither the control nor the parameter.
    ASSERT_EQ(strip->GetBinding(strip->slider)->GetConnection()->GetConnectionGroup(group.ReleaseAndGetAddressOf()),
              S_OK);
    // Had it been accepted, 5 would have become (5 + 18) / 36, about 0.64, so a cancel that still
    // wrote would be noticed against 0.25.
    TypeInto(strip, strip->slider, {Type(u"5", Qt::Key_Escape)});
    EXPECT_DOUBLE_EQ(strip->slider->GetValue(), 0.25);
    ASSERT_EQ(group->GetCurrentValue(&current), S_OK);
    EXPECT_DOUBLE_EQ(current, 0.25);

    // Another controller and a two-state control offer no editor.
    const int editors = strip->editors;
    // The same parameter id had an editor with index 7, so the controller number decides this and
    // not the id alone.
    CNWControl* cc10 = strip->AddBound(kController, 10, 0.5);
    strip->SetFocusControl(cc10, TRUE);
    // No steps are queued for these two key presses, since no editor loop should start. The
    // unchanged editor count afterwards covers both controls.
    vexil_test::typeKey(strip->m_hWnd, Qt::Key_F2);
    CNWControl* button = strip->AddBound(kGeneric, 0, 0.0, TRUE);
    strip->SetFocusControl(button, TRUE);
    vexil_test::typeKey(strip->m_hWnd, Qt::Key_F2);
    Pump();
    EXPECT_EQ(strip->editors, editors);
    EXPECT_DOUBLE_EQ(cc10->GetValue(), 0.5);

    // An EQ gain is typed in the EQ's own units.
    StripEq eq;
    strip->eq = &eq;
    CNWControl* gain = strip->AddBound(kGeneric, 0, 0.5, FALSE, kEqClass);
    // The EQ's map turns 0.5 into 0.5 * 36 - 18 = 0, hence the offered text, and turns the typed 9
    // back into 0.75.
    TypeInto(strip, gain, {Offered(&offered), Type(u"9")});
    EXPECT_EQ(offered, u"0.000");
    EXPECT_DOUBLE_EQ(gain->GetValue(), 0.75);
    // The strip belongs to the fixture and outlives this local object, so its pointer has to be
    // cleared before the object goes out of scope.
    strip->eq = nullptr;
    EXPECT_EQ(eq.refs, 0);
}

// One case of the text table: param, index and classId say what the control is bound to, toggle
// makes it two-state, and text is the exact string expected for value.
struct TextRow {
    GUID param;
    std::uint32_t index;
    double value;
    BOOL toggle;
    GUID classId;
    std::u16string text;
};

TEST_F(StripValues, ValueTextsFollowTheBoundParameter) {
    TestStrip* strip = MakeStrip();
    StripEq eq;
    strip->eq = &eq;
    CPropDBFine zeroDb(0.0, -144.0, 6.0);
    // The values sit at ends, centres and switching points. A two-state control turns On at 0.5
    // and is still Off at 0.49, 50.5 percent reads 50%, and an EQ gain of 0.25 is 0.25 * 36 - 18 =
    // -9.0dB.
    const TextRow rows[] = {
        {kVolumeParam, 0, 0.0, FALSE, GUID_NULL, u"-INF"},
        {kVolumeParam, 0, zeroDb.GetFaderPos(), FALSE, GUID_NULL, u"0.0"},
        {kController, 10, 0.5, FALSE, GUID_NULL, u"C"},
        {kController, 7, 1.0, FALSE, GUID_NULL, u"127"},
        {kTrimParam, 0, 0.5, FALSE, GUID_NULL, u"0.0"},
        {kTrimParam, 0, 0.0, FALSE, GUID_NULL, u"-18.0"},
        {kTrimParam, 0, 1.0, FALSE, GUID_NULL, u"18.0"},
        {kSigned, 0, 0.0, FALSE, GUID_NULL, u"-127"},
        {kSigned, 0, 0.5, FALSE, GUID_NULL, u"0"},
        {kSigned, 0, 1.0, FALSE, GUID_NULL, u"127"},
        {kGeneric, 0, 0.505, FALSE, GUID_NULL, u"50%"},
        {kGeneric, 0, 0.5, TRUE, GUID_NULL, u"On"},
        {kGeneric, 0, 0.49, TRUE, GUID_NULL, u"Off"},
        {kGeneric, 1, 0.25, FALSE, kEqClass, u"1000.0Hz"},
        {kGeneric, 1, 0.5, FALSE, kEqClass, u"1.00K"},
        {kGeneric, 1, 0.7, FALSE, kEqClass, u"1.50K"},
        {kGeneric, 0, 0.25, FALSE, kEqClass, u"-9.0dB"},
        {kGeneric, 4, 0.5, FALSE, kEqClass, u"On"},
    };
    for (const TextRow& row : rows) {
        CNWControl* c = strip->AddBound(row.param, row.index, row.value, row.toggle, row.classId);
        // The value is set again after binding, so the text is checked against the row's own value
        // whatever the binding did to the control.
        c->SetValue(row.value, FALSE);
        // The starting text matches no row, so a formatter that writes nothing fails instead of
        // passing by chance.
        CString text(u"unchanged");
        strip->FormatControlValue(c, &text);
        EXPECT_EQ(std::u16string(text.GetString()), row.text) << row.index << " at " << row.value;
    }
    // A filter type with five codes at 0.5 shows the middle code's name (code 0: Peak).
    CNWControl* type = strip->AddBound(kGeneric, 3, 0.5, FALSE, kEqClass);
    strip->AddEqBand(type);
    CString text;
    strip->FormatControlValue(type, &text);
    EXPECT_EQ(std::u16string(text.GetString()), u"Peak");
    // An unbound control keeps its text.
    text = u"kept";
    strip->FormatControlValue(strip->GetDestChooser(), &text);
    EXPECT_EQ(std::u16string(text.GetString()), u"kept");
    strip->eq = nullptr;
    EXPECT_EQ(eq.refs, 0);
}

TEST_F(StripValues, TheMeterBitmapFollowsTheChannelCountAndMetersCanBeOff) {
    TestStrip* strip = MakeStrip();
    // Four and six channels share a bitmap, and a count without one of its own, such as 3, is
    // expected to use the two-channel bitmap.
    for (auto [channels, bitmap] : {std::pair{2, 1406u}, {4, 2287u}, {6, 2287u}, {8, 2375u}, {3, 1406u}}) {
        strip->meter->SetChannelCount(channels);
        // The bitmap is checked only after a new layout, so changing the channel count has to be
        // followed by RecalcLayout.
        strip->RecalcLayout();
        EXPECT_EQ(strip->meter->GetMeterBitmap(), bitmap) << channels;
        EXPECT_TRUE(strip->meter->IsVisible());
    }
    const RECT& m = strip->meter->GetRect();
    EXPECT_EQ(m.top, manager.GetModuleTop(1) + 2);
    EXPECT_EQ(m.bottom - m.top, 100);
    // Clearing this option takes effect at the next layout and hides the meter together with its
    // readout.
    strip->meterOpts.f[4] = 0;
    strip->RecalcLayout();
    EXPECT_FALSE(strip->meter->IsVisible());
    EXPECT_FALSE(strip->readout->IsVisible());
}

TEST_F(StripValues, SendRowsFollowTheWindowTheModuleAndTheWidth) {
    manager.SetModuleState(4, 1);
    // The height is read after the module has been shown, so that the window area has room for it.
    frame.area.bottom = manager.GetStripsHeight();
    TestStrip* strip = MakeStrip();
    for (int i = 0; i < 5; ++i)
        strip->AddSend();
    frame.panes[0].sends = 2;
    // With five sends and two visible rows the last valid first row is 5 - 2 = 3, so the layout
    // has to pull 4 back to 3 and store it.
    strip->m_nFirstSend = 4;
    strip->LayoutSends();
    EXPECT_EQ(strip->m_nFirstSend, 3);
    std::vector<int> shownRows;
    for (int i = 0; i < 5; ++i)
        if (strip->m_sends[static_cast<std::size_t>(i)].pLevel->IsVisible())
            shownRows.push_back(i);
    EXPECT_EQ(shownRows, (std::vector<int>{3, 4}));
    const SENDREC& first = strip->m_sends[3];
    const SENDREC& second = strip->m_sends[4];
    // Rows stack down from module 4's top by its height over two rows.
    const int top = manager.GetModuleTop(4) + 2;
    EXPECT_EQ(first.pDest->GetRect().top, top + 2);
    // 171 is the module height expected here. Integer division gives 171 / 2 = 85 for each of the
    // two rows, so the second one starts 85 pixels below the first.
    EXPECT_EQ(second.pDest->GetRect().top, top + 2 + 171 / 2);
    EXPECT_TRUE(first.pLevelText->IsVisible());
    EXPECT_EQ(first.pPrePost->GetRect().top, first.pEnable->GetRect().top);  // side by side
    // The up button shows (earlier sends exist), the down button does not.
    CNWControl* up = strip->m_pSendUp;
    EXPECT_TRUE(up->IsVisible());
    EXPECT_FALSE(strip->m_pSendDown->IsVisible());
    EXPECT_EQ(up->GetRect().top, top + 2);
    EXPECT_EQ(strip->m_pSendDown->GetRect().bottom, top + 171 - 2);

    // Narrow: the value fields go and pre/post stacks under the enable button.
    ASSERT_EQ(manager.SetStripWidthMode(kStripId, 0), S_OK);
    strip->LayoutSends();
    EXPECT_FALSE(first.pLevelText->IsVisible());
    EXPECT_FALSE(first.pPanText->IsVisible());
    EXPECT_EQ(first.pPrePost->GetRect().top, first.pEnable->GetRect().bottom);
    EXPECT_EQ(first.pPrePost->GetRect().left, first.pEnable->GetRect().left);

    // Module 4 hidden: the pane shows no sends and nothing is in the window.
    manager.SetModuleState(4, 0);
    frame.panes[0].sends = 0;
    // This is a copy, not a reference, so the last check can tell that hiding the sends left their
    // rectangles where they were.
    const RECT before = first.pDest->GetRect();
    strip->LayoutSends();
    for (const SENDREC& s : strip->m_sends)
        for (CNWControl* c : {s.pLevel, s.pPan, s.pLevelText, s.pPanText, s.pEnable, s.pPrePost, s.pDest})
            EXPECT_FALSE(c->IsVisible());
    EXPECT_FALSE(up->IsVisible());
    EXPECT_TRUE(::EqualRect(&before, &first.pDest->GetRect()));
}

TEST_F(StripValues, TheEqModuleShowsTheChosenBandOrAllBands) {
    manager.SetModuleState(6, 1);
    frame.area.bottom = manager.GetStripsHeight();
    TestStrip* strip = MakeStrip();
    for (int b = 0; b < 4; ++b) {
        EQBANDREC band;
        // The loop walks over the addresses of the band's fields so that each new control is
        // stored in the record. The record must be complete before push_back, which copies it.
        for (CNWControl** c : {&band.pGain, &band.pFreq, &band.pQ, &band.pEnable, &band.pType}) {
            *c = new CNWBitmapButton(strip, 1010, 0, 0, TRUE, 1);
            strip->AddControl(*c, TRUE, FALSE);
        }
        strip->m_eqBands.push_back(band);
    }
    // In module state 1 the strip's page number is the index of the only band shown. State 2 below
    // ignores the page and shows all four.
    ASSERT_EQ(manager.SetStripPage(kStripId, 2), S_OK);
    strip->LayoutEq();
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(strip->m_eqBands[static_cast<std::size_t>(b)].pGain->IsVisible() != FALSE, b == 2) << b;
    EXPECT_EQ(strip->m_eqBands[2].pFreq->GetRect().top, manager.GetModuleTop(6) + 2);
    manager.SetModuleState(6, 2);
    strip->LayoutEq();
    for (const EQBANDREC& band : strip->m_eqBands)
        EXPECT_TRUE(band.pQ->IsVisible());
    // Bands are placed from the last one down.
    EXPECT_LT(strip->m_eqBands[3].pFreq->GetRect().top, strip->m_eqBands[0].pFreq->GetRect().top);
    manager.SetModuleState(6, 0);
    strip->LayoutEq();
    for (const EQBANDREC& band : strip->m_eqBands)
        EXPECT_FALSE(band.pType->IsVisible());
}

class StripPainting : public StripTest {
protected:
    // Reading a pixel repaints the window first, so calls to this must stay out of the stretches
    // where repaints are counted.
    static COLORREF PixelOf(CWnd* w, int x, int y) { return vexil_test::repaintedPixel(w->m_hWnd, x, y); }
};

TEST_F(StripPainting, ModulesFrameAndHighlightArePaintedAndAnUnchangedHighlightDoesNotRepaint) {
    manager.SetModuleState(4, 1);
    manager.SetModuleState(6, 1);
    frame.area.bottom = manager.GetStripsHeight();
    ::MoveWindow(parent.m_hWnd, 50, 20, 200, frame.area.bottom + 20, TRUE);
    TestStrip* strip = MakeStrip();
    const int x = 4;  // left of the controls, inside the frame
    struct Band {
        int module;
        UINT bitmap;
    };
    // Each background is a 16-pixel tile that starts again at its module's top. Sampling rows 1
    // and 9 at the same x catches a tile that is laid from the strip's top instead.
    for (const Band band : {Band{0, 1064}, Band{1, 1067}, Band{2, 1065}, Band{3, 1064}, Band{4, 1065}, Band{5, 1064},
                            Band{6, 1065}, Band{8, 1064}}) {
        const int top = manager.GetModuleTop(band.module);
        for (int dy : {1, 9}) {
            EXPECT_EQ(PixelOf(strip, x, top + dy), vexil_test::cachedPicturePixel(band.bitmap, x % 16, dy % 16))
                << "module " << band.module << " row " << dy;
        }
    }
    // The name area below module 0 uses the plain panel.
    const int bottom = frame.area.bottom;
    // The name area begins 19 pixels below module 0's top, and its tile is counted from there.
    EXPECT_EQ(PixelOf(strip, x, bottom - 10), vexil_test::cachedPicturePixel(1064, x % 16, (bottom - 10 - (manager.GetModuleTop(0) + 19)) % 16));

    LOGPEN pen{};
    ASSERT_NE(::GetObjectW(CMixerBaseStrip::GetStripPen(), sizeof pen, &pen), 0);
    EXPECT_EQ(PixelOf(strip, 75, 200), pen.lopnColor);
    EXPECT_EQ(PixelOf(strip, 0, 200), pen.lopnColor);
    EXPECT_EQ(PixelOf(strip, 30, bottom - 1), pen.lopnColor);
    // If the frame and highlight colours were equal, the highlight checks below would prove
    // nothing.
    EXPECT_NE(PixelOf(strip, 75, 200), CMixerBaseStrip::kHighlightColour);

    // Paints still waiting are finished first, so the count that follows rises only because of the
    // highlight.
    Pump();
    int paints = strip->GetRepaintCount();
    strip->SetHighlighted(TRUE);
    Pump();
    EXPECT_EQ(strip->GetRepaintCount(), paints + 1);
    paints = strip->GetRepaintCount();
    // Setting the state it already has must cost no repaint. The count is compared before any
    // pixel is read, because reading would repaint.
    strip->SetHighlighted(TRUE);
    Pump();
    EXPECT_EQ(strip->GetRepaintCount(), paints);
    EXPECT_EQ(PixelOf(strip, 75, 200), CMixerBaseStrip::kHighlightColour);
    EXPECT_EQ(PixelOf(strip, 0, 200), CMixerBaseStrip::kHighlightColour);
    EXPECT_EQ(PixelOf(strip, 30, 0), CMixerBaseStrip::kHighlightColour);
    strip->SetHighlighted(FALSE);
    EXPECT_EQ(PixelOf(strip, 75, 200), pen.lopnColor);
}

}  // namespace
