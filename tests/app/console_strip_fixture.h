// A console strip on a real project: the shell's project document whose audio document carries
// the real automation library, the program's widget connection registered as app/ registers it,
// a layout manager over a fake console frame, and a test strip kind with a volume knob, a trim
// slider, a meter and a meter readout. Helpers drive the strip with Qt's mouse and keys.
#pragma once

#include <QTest>

#include "panels/automation/widget_connection.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/ui/framework/nw_test_host.h"
#include "tests/ui/shell/project_doc_fixture.h"
#include "tests/ui/views/console/console_fakes.h"
#include "audio/plugins/eq_proxy.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/views/console/mixer_base_strip.h"
#include "ui/views/console/mixer_manager.h"

namespace console_test {

using platform::com::ComPtr;
using platform::com::guidOf;

// The knob's parameter; TestStrip::CreateControls binds the knob to it with index 0.
inline constexpr GUID kVolumeParam = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
inline constexpr GUID kTrimParam = guidOf("54ED9816-EF8E-4A21-A138-768A2BC3FA9B");
inline constexpr std::int32_t kStripId = 12;

// Audio documents over the real automation library.
class PelmoxaAudioDocuments final : public IAudioDocumentFactory {
public:
    // Registers itself as the process-wide audio document factory, so it must exist before a
    // project document is created. The library is borrowed and has to outlive this object.
    explicit PelmoxaAudioDocuments(vexil_test::PelmoxaDocuments* library) : library_(library) {
        SetAudioDocumentFactory(this);
    }
    // Sets the factory to null instead of putting an earlier one back, so keep one instance alive
    // at a time.
    ~PelmoxaAudioDocuments() { SetAudioDocumentFactory(nullptr); }
    // Negative rate and bits mean "use the default": -1 and 24 give 44100 Hz at 24 bits, while 0
    // is passed on as it is. Without an automation document one is made from the library, using
    // this object's clock.
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t rate, std::int32_t bits,
                                        std::uint32_t) override {
        if (!automationDoc) {
            automations.push_back(library_->NewDocument(&time));
            // Get() hands out a bare pointer; the entry in automations is what this factory holds
            // the new document by.
            automationDoc = automations.back().Get();
        }
        auto* doc = new vexil_test::FakeAudioDocument(&journal, automationDoc, rate < 0 ? 44100 : rate,
                                                      bits < 0 ? 16 : bits);
        // All documents from this factory share one topology, until a fixture such as StripSends
        // points a document at its own.
        doc->topologyOverride = &topology;
        return doc;
    }
    vexil_test::PelmoxaDocuments* library_;
    vexil_test::FakeTimeConvert time;
    vexil_test::Journal journal;
    ConsoleTopology topology;
    std::vector<ComPtr<IAutomationDoc>> automations;
};

// A strip kind with a volume knob (module 1), a trim slider (module 3), a meter and its readout.
class TestStrip final : public CMixerBaseStrip {
public:
    using CMixerBaseStrip::CMixerBaseStrip;
    // Answers as a track container.
    HRESULT GetStripClassId(GUID* id) override {
        *id = CONTAINER_TRACK;
        return S_OK;
    }
    // State 0 is 55 wide, state 2 is 92, and any other state, 1 included, is 76, the width
    // StripTest gives the frame area.
    int GetStripWidth(int state) override { return state == 0 ? 55 : state == 2 ? 92 : 76; }
    // The base creates its controls first, then the test's four are added. Only the knob and the
    // slider are bound to parameters; the knob's result stays in bindResult for a test to check.
    void CreateControls() override {
        CMixerBaseStrip::CreateControls();
        knob = new CNWBitmapKnob(this, 1406, 1, 1, 20, 20);
        knob->SetName(u"Volume");
        AddControl(knob, TRUE, FALSE);
        knob->SetValue(0.5, FALSE);
        bindResult = BindControlDefault(knob, GetAudioDocument(), 0.5, 0.5, kVolumeParam, FALSE, 0, FALSE);
        slider = new CNWHorizGradientCtrl(this, 1043, 2, 0);
        slider->SetName(u"Trim");
        slider->EnableInput(1);
        AddControl(slider, TRUE, FALSE);
        BindControlDefault(slider, GetAudioDocument(), 0.5, 0.5, kTrimParam, FALSE, 0, FALSE);
        meter = new CNWVertBitmapVUMeter(this, 1406, 9, 8, 2, 2, 2);
        AddControl(meter, FALSE, FALSE);
        readout = new CNWBitmapButton(this, 1045, 0, 0, TRUE, 1);
        AddControl(readout, FALSE, FALSE);
    }
    // Places the controls relative to the manager's module tops, so it has to run again after a
    // module changes height.
    void RecalcLayout() override {
        CMixerBaseStrip::RecalcLayout();
        CMixerManager* manager = GetManager();
        // There is nothing to place until CreateControls has run; the knob is tested on behalf of
        // all four controls, which are made together.
        if (!knob || !manager)
            return;
        // A 20 by 20 square starting 10 below the top of module 1, matching the size set next.
        const RECT k{10, manager->GetModuleTop(1) + 10, 30, manager->GetModuleTop(1) + 30};
        const SIZE ks{20, 20};
        knob->SetSize(&ks, FALSE);
        const POINT ka{k.left, k.top};
        knob->SetPosition(&ka, FALSE);
        const SIZE ss{50, 14};
        slider->SetSize(&ss, FALSE);
        const POINT sa{10, manager->GetModuleTop(3) + 10};
        slider->SetPosition(&sa, FALSE);
        LayoutMeter(&meterOpts, meter, readout, 100);
    }
    using CMixerBaseStrip::GetBinding;
    // Counts the request before the base handles it, so editors also includes edits the base turns
    // down.
    BOOL BeginValueEdit(CProperty* property, const RECT& rect) override {
        ++editors;
        return CMixerBaseStrip::BeginValueEdit(property, rect);
    }
    // Hands out the test's proxy when one is set, otherwise the base's answer.
    HRESULT GetEqParams(IEqProxy** out) override {
        if (!eq)
            return CMixerBaseStrip::GetEqParams(out);
        // By COM rule the caller releases what it receives, so each hand-out takes its own
        // reference.
        eq->AddRef();
        *out = eq;
        return S_OK;
    }
    // A slider bound to a parameter, placed in module 4's band, holding a value.
    CNWHorizGradientCtrl* AddBound(const GUID& param, std::uint32_t index, double value, BOOL toggle = FALSE,
                                   const GUID& classId = GUID_NULL) {
        auto* c = new CNWHorizGradientCtrl(this, 1043, 2, 0);
        c->EnableInput(1);
        AddControl(c, TRUE, FALSE);
        const SIZE size{50, 14};
        c->SetSize(&size, FALSE);
        // The spot is the same on every call: the slider covers 10..60 by 40..54, with its centre
        // at (35, 47). Two of them on one strip overlap.
        const POINT at{10, 40};
        c->SetPosition(&at, FALSE);
        c->SetValue(value, FALSE);
        // The method returns the control, so the binding's result goes to lastBind, where a test
        // can assert it.
        lastBind = BindControl(c, GetAudioDocument(), value, value, param, guidOf("B7BDD966-001C-11D4-8544-009027DC745A"),
                               classId, GUID_NULL, FALSE, index, toggle);
        return c;
    }
    // Fills in just the type control of the band record; the other four stay null.
    void AddEqBand(CNWControl* type) { m_eqBands.push_back(EQBANDREC{nullptr, nullptr, nullptr, nullptr, type}); }
    using CMixerBaseStrip::m_sends;
    using CMixerBaseStrip::m_nFirstSend;
    using CMixerBaseStrip::m_pSendDown;
    using CMixerBaseStrip::m_pSendUp;
    using CMixerBaseStrip::m_eqBands;
    using CMixerBaseStrip::m_pEqBandSel;
    using CMixerBaseStrip::m_bInInspector;
    using CMixerBaseStrip::m_pNameCtrl;
    // A stereo send with every control of its row.
    SENDREC& AddSend() {
        // Builds the row by hand, with no send in the audio graph and no bindings, which is enough
        // for focus and scroll tests. The reference returned points into m_sends, so fetch it
        // again after adding another send.
        SENDREC s;
        s.pLevel = new CNWBitmapKnob(this, 1406, 1, 1, 16, 16);
        s.pPan = new CNWBitmapKnob(this, 1406, 1, 1, 16, 16);
        s.pLevelText = new CNWBitmapEditControl(this, 1045, 1);
        s.pPanText = new CNWBitmapEditControl(this, 1045, 1);
        s.pEnable = new CNWBitmapButton(this, 1010, 0, 0, TRUE, 1);
        s.pPrePost = new CNWBitmapButton(this, 1011, 0, 0, TRUE, 1);
        s.pDest = new CNWBitmapDropDownCtrl(this, 1043, 1043, 0, 0);
        for (CNWControl* c : {s.pLevel, s.pPan, s.pLevelText, s.pPanText, s.pEnable, s.pPrePost, s.pDest})
            AddControl(c, TRUE, FALSE);
        m_sends.push_back(s);
        return m_sends.back();
    }

    CNWBitmapKnob* knob = nullptr;
    CNWHorizGradientCtrl* slider = nullptr;
    CNWVertBitmapVUMeter* meter = nullptr;
    CNWBitmapButton* readout = nullptr;
    METEROPTS meterOpts = DefaultMeterOpts(1);
    // Both results start as failures, so a test that checks one before any binding was made does
    // not pass by accident.
    HRESULT bindResult = E_FAIL;
    HRESULT lastBind = E_FAIL;
    int editors = 0;
    // Borrowed: the strip never releases it, so the test that sets it keeps it alive.
    IEqProxy* eq = nullptr;
};

// Keeps a project document, a fake console frame with its layout manager, and a parent window for
// the strips. Tests call MakeStrip, drive the strip through its Qt widget and call Pump to let
// posted work run.
class StripTest : public shell_doc_test::ProjectDocTest {
protected:
    // Both factories are registered before New(), because the project document gets its audio
    // document from the registered factory. The strip id is registered with the manager before any
    // strip is made for it.
    void SetUp() override {
        shell_doc_test::ProjectDocTest::SetUp();
        ASSERT_TRUE(library.Registered());
        docs = std::make_unique<PelmoxaAudioDocuments>(&library);
        SetWidgetParamConnectionFactory(&connections);
        doc = New();
        ASSERT_NE(doc, nullptr);
        frame.area = RECT{0, 0, 76, 386};
        for (auto& pane : frame.panes)
            pane.manager = &manager;
        ASSERT_EQ(manager.RegisterStrip(kStripId, MIXSTRIPREC{1, 1, 1, 0}, DefaultMeterOpts(1), nullptr, nullptr),
                  S_OK);
        // A visible popup of 200 by 450, which holds the 76 by 386 strip area.
        parent.CreateEx(0, nullptr, u"pane", WS_POPUP | WS_VISIBLE, RECT{50, 50, 250, 500}, nullptr, 0);
    }
    // Takes things down in reverse order of use: strips, their parent window, then the documents.
    // The factories go last, because docs owns the topology and the clock the documents were
    // given.
    void TearDown() override {
        strips.clear();
        if (parent.m_hWnd)
            parent.DestroyWindow();
        CloseAll();
        SetWidgetParamConnectionFactory(nullptr);
        docs.reset();
        shell_doc_test::ProjectDocTest::TearDown();
    }

    // The strip belongs to strips and lives until that is cleared. SetUp registers kStripId only,
    // so another id needs its own RegisterStrip first. Window ids count from 101.
    TestStrip* MakeStrip(std::int32_t id = kStripId) {
        strips.push_back(std::make_unique<TestStrip>(&frame.panes[0], doc, id));
        TestStrip* strip = strips.back().get();
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(strip->CreateStrip(&parent, frame.area, 100 + static_cast<UINT>(strips.size())));
        strip->RecalcLayout();
        Pump();
        return strip;
    }
    // The project's audio document (the fake the factory made).
    vexil_test::FakeAudioDocument* ProjectAudio() {
        return static_cast<vexil_test::FakeAudioDocument*>(doc->GetSeq()->GetAudioDocument());
    }
    static void Pump() { nw_test::nwPumpAll(); }
    static QWidget* WidgetOf(CWnd* w) { return platform::ui::qt::widgetOf(w->GetSafeHwnd()); }
    // Reads the laid-out rectangle, so call it after layout. The result is used directly as a
    // position in the strip's widget; a knob spanning 10..30 gives x = 20.
    static POINT CentreOf(CNWControl* c) {
        const RECT& r = c->GetRect();
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The group the control's binding joined.
    static ComPtr<IParamConnectionGroup> GroupOf(CStripBinding* binding) {
        // Stays empty for a null binding or one without a connection.
        ComPtr<IParamConnectionGroup> group;
        if (binding && binding->GetConnection())
            binding->GetConnection()->GetConnectionGroup(group.GetAddressOf());
        return group;
    }

    // Members are destroyed from the bottom up, so the order matters: library outlives docs, frame
    // outlives the manager that points to it, and strips go first.
    vexil_test::PelmoxaDocuments library;
    std::unique_ptr<PelmoxaAudioDocuments> docs;
    CWidgetConnectionFactory connections;
    CQuorvaneMFCDoc* doc = nullptr;
    FakeFrame frame;
    CMixerManager manager{&frame};
    CWnd parent;
    std::vector<std::unique_ptr<TestStrip>> strips;
};

}  // namespace console_test
