// The console's bus strips: controls, bindings, looks, layout, meters, routing and menus.
#include "ui/views/console/mixer_bus_strip.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/graph/surround_config.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_processor.h"
#include "interfaces/engine_state.h"
#include "interfaces/topology_manager.h"
#include "interfaces/widget_automation_menus.h"
#include "model/seq/bus_routing.h"
#include "model/seq/seq_services.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "resources/string_table.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/framework/controls/nw_sliders.h"
#include "ui/framework/controls/nw_surround.h"
#include "ui/framework/menus/color_menu.h"
#include "ui/framework/props/prop_text.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_fx_bin.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/popup_panner.h"
#include "ui/views/console/strip_controls.h"

namespace {

using namespace bus_strip;

// Keys the layout code hands to the manager's GetModuleState, GetModuleTop and GetModuleHeight.
// They must match the manager's own numbering, because a strip takes both the visibility and the
// vertical place of each of these control groups from the answers.
constexpr int kModOutput = 0, kModFader = 1, kModPan = 2, kModButtons = 3, kModInput = 8;

// Without an engine state this answers FALSE, so routing stays available. The output chooser
// refuses to open while it is TRUE, and the menu builders grey items with it.
BOOL BusRecording() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsRecording() ? TRUE : FALSE;
}

CString BusText(UINT id) { return CString(resources::loadString(id).c_str()); }

using console_strip::ControlSize;
using console_strip::KeepUsableSize;
using console_strip::PlaceControl;
using console_strip::ShowControl;

}  // namespace

// Maps a menu item id to the bus it stands for. The map is one static object shared by all bus
// strips and is cleared and refilled by BuildOutputMenu and PrepareContextMenu, so it describes
// the menu built last. Values of 0 and up are node ids, while -1 means a new stereo bus and -2 a
// new surround bus. RouteOutputTo and OnContextCommand read it after the menu has closed.
std::map<UINT, std::int32_t>& CMixerBusStrip::MenuTargets() {
    static std::map<UINT, std::int32_t> targets;
    return targets;
}

CMixerBusStrip::CMixerBusStrip(IMixerStripPane* pane, CQuorvaneDoc* doc, UINT busId) : CMixerBaseStrip(pane, doc, busId) {}

CMixerBusStrip::~CMixerBusStrip() = default;

HRESULT CMixerBusStrip::GetStripClassId(GUID* id) {
    if (!id)
        return E_POINTER;
    *id = kStripClass;
    return S_OK;
}

// A lookup that succeeds may still leave node null, so callers test the pointer itself. They use
// it at once and do not release it.
IAudioProcessor* CMixerBusStrip::BusNode() {
    ITopologyManager* topology = GetTopology();
    IAudioProcessor* node = nullptr;
    if (!topology || FAILED(topology->GetNode(static_cast<std::int32_t>(m_nId), &node, nullptr)))
        return nullptr;
    return node;
}

// The count is set to 0 before anything can fail, so a caller never reads an unset value. The
// pointer must not be null. A missing topology, node or bus gives E_INVALIDARG, which stops
// CreateControls but merely makes UpdateAll skip the interleave button.
HRESULT CMixerBusStrip::ReadOutputInterleave(std::uint32_t* channels) {
    *channels = 0;
    ITopologyManager* topology = GetTopology();
    IAudioBus* bus = nullptr;
    if (!topology || !BusNode() || FAILED(topology->GetBus(static_cast<std::int32_t>(m_nId), &bus)) || !bus)
        return E_INVALIDARG;
    return bus->GetChannelCount(channels);
}

int CMixerBusStrip::GetStripNumber() {
    ITopologyManager* topology = GetTopology();
    std::uint32_t index = 0;
    if (!topology || FAILED(GetBusIndex(topology, static_cast<std::int32_t>(m_nId), &index, TRUE)))
        return 0;
    return static_cast<int>(index);
}

// Both outputs are written on success alone. A lookup that succeeds with a null bus is turned into
// E_FAIL, so S_OK means that the bus was there. The chain itself may still be null, which is why
// CreateControls tests it before making the effects bin.
HRESULT CMixerBusStrip::GetEffectsChain(void** chain, BOOL* lights) {
    if (!chain || !lights)
        return E_POINTER;
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return E_FAIL;
    IAudioBus* bus = nullptr;
    const HRESULT hr = topology->GetBus(static_cast<std::int32_t>(m_nId), &bus);
    if (FAILED(hr) || !bus)
        return FAILED(hr) ? hr : E_FAIL;
    *chain = bus->GetFxChain();
    *lights = TRUE;
    return S_OK;
}

// Passes the same number for both value arguments of BindControlDefault. The -1 becomes 0xFFFFFFFF
// in the unsigned parameter.
HRESULT CMixerBusStrip::Bind(CNWControl* control, const GUID& param, double value, BOOL toggle) {
    return BindControlDefault(control, GetAudioDocument(), value, value, param, FALSE, static_cast<std::uint32_t>(-1),
                              toggle);
}

// Returns -1 when there is no manager or it has no answer. The value is put back to -1 after a
// failure in case the call wrote to it. ApplyLooks fails on a negative width, and RefreshLooks
// then leaves the bitmaps as they are.
int CMixerBusStrip::WidthState() {
    std::int32_t width = -1;
    if (CMixerManager* m = GetManager())
        if (FAILED(m->GetStripWidthMode(static_cast<std::int32_t>(m_nId), &width)))
            width = -1;
    return width;
}

void CMixerBusStrip::Hint(int hint, std::intptr_t key) {
    if (m_pDoc)
        m_pDoc->Notify(nullptr, hint, key);
}

// ---------------------------------------------------------------- controls

void CMixerBusStrip::CreateControls() {
    // A text id of 0 leaves the control without a name here. The name field is added that way,
    // because UpdateAll later fills it with the bus's own name.
    auto add = [this](CNWControl* c, UINT text) {
        if (text)
            c->SetName(BusText(text));
        AddControl(c, TRUE, FALSE);
    };
    // CreateControls returns nothing, so a failure is left in m_hrCreate and the function ends at
    // once. The controls that would follow are then not made and the base class's CreateControls
    // is not reached.
    auto fail = [this](HRESULT hr) { m_hrCreate = hr; };
    m_pFader = new CNWBitmapKnob(this, 1053, console_strip::kFaderFrames, 1, -1, -1);
    SetControlIdentity(m_pFader, kFaderId);
    m_pFader->SetDefaultValue(kUnityGain);
    m_pFader->SetValue(kUnityGain, FALSE);
    add(m_pFader, 16695);
    if (HRESULT hr = Bind(m_pFader, kVolume, kUnityGain, FALSE); FAILED(hr))
        return fail(hr);
    // The value field is bound to kVolume just like the fader, so the two are views of one
    // parameter and need the same default and start value.
    m_pFaderValue = new CNWBitmapEditControl(this, 1030, 7);
    m_pFaderValue->SetDefaultValue(kUnityGain);
    m_pFaderValue->SetValue(kUnityGain, FALSE);
    add(m_pFaderValue, 16695);
    if (HRESULT hr = Bind(m_pFaderValue, kVolume, kUnityGain, FALSE); FAILED(hr))
        return fail(hr);
    // The pan slider is made here but not bound. Whether it or the surround panner drives the bus
    // depends on where the output goes, which BindPanControls settles once all of these controls
    // exist.
    m_pPan = new CNWHorizGradientCtrl(this, 1030, 7, 3);
    SetControlIdentity(m_pPan, kPanId);
    m_pPan->SetValue(0.5, FALSE);
    add(m_pPan, 16696);
    // The panner needs the topology to be built. Without one, BindPanControls finds no panner and
    // returns 1, which is a success code, so creating the strip goes on.
    if (ITopologyManager* topology = GetTopology()) {
        m_pSurroundPanner = new CNWBitmapSurroundCtrl(this, topology, 2285, 37, 0);
        add(m_pSurroundPanner, 18487);
    }
    m_pLfe = new CNWHorizGradientCtrl(this, 1030, 7, 0);
    m_pLfe->SetValue(0.0, FALSE);
    add(m_pLfe, 18478);
    m_pInputGain = new CNWHorizGradientCtrl(this, 1030, 7, 0);
    SetControlIdentity(m_pInputGain, kInputGainId);
    m_pInputGain->SetDefaultValue(kUnityGain);
    m_pInputGain->SetValue(kUnityGain, FALSE);
    add(m_pInputGain, 17586);
    if (HRESULT hr = Bind(m_pInputGain, kInputGain, kUnityGain, FALSE); FAILED(hr))
        return fail(hr);
    m_pInputPan = new CNWHorizGradientCtrl(this, 1030, 7, 3);
    SetControlIdentity(m_pInputPan, kInputPanId);
    m_pInputPan->SetValue(0.5, FALSE);
    add(m_pInputPan, 16696);
    // Unlike the output pan, the input pan does not depend on the kind of output bus, so it is
    // bound once here and BindPanControls leaves it alone.
    if (HRESULT hr = Bind(m_pInputPan, kInputPan, 0.5, FALSE); FAILED(hr))
        return fail(hr);
    for (CNWHorizGradientCtrl* c : {m_pPan, m_pLfe, m_pInputGain, m_pInputPan})
        c->EnableInput(1);
    auto* mute = new CNWBitmapButton(this, 437, 438, 0, TRUE, 0);
    // m_pMute has a more general type than the button, and RefreshLooks casts it back with
    // static_cast. It must therefore always point to a CNWBitmapButton.
    m_pMute = mute;
    add(mute, 18465);
    if (HRESULT hr = Bind(mute, kMute, 0.0, TRUE); FAILED(hr))
        return fail(hr);
    m_pSolo = new CNWBitmapButton(this, 434, 433, 0, TRUE, 0);
    add(m_pSolo, 18466);
    if (HRESULT hr = Bind(m_pSolo, kSolo, 0.0, TRUE); FAILED(hr))
        return fail(hr);
    // Added first: the site owns it even when the bus cannot be read.
    m_pInterleave = new CNWBitmapButton(this, 1037, 1038, 0, TRUE, 0);
    add(m_pInterleave, 0);
    std::uint32_t channels = 0;
    if (HRESULT hr = ReadOutputInterleave(&channels); FAILED(hr))
        return fail(hr);
    // Two channels give 1.0 and any other count gives 0.0. UpdateAll uses the same rule, so the
    // two must be changed together.
    if (HRESULT hr = Bind(m_pInterleave, kInterleave, channels == 2 ? 1.0 : 0.0, TRUE); FAILED(hr))
        return fail(hr);
    m_pMeter = new CNWVertBitmapVUMeter(this, kBmpMeterStereo, 9, 8, 5, 9, 2);
    m_pMeter->SetShowScale(TRUE);
    add(m_pMeter, 0);
    m_pPeakReadout = new CNWMeterTextDisplay(this, 1045, 0, 0, TRUE, 5);
    m_pPeakReadout->SetExtraText(u": ");
    add(m_pPeakReadout, 17305);
    m_pMeter->SetTextDisplay(m_pPeakReadout);
    if (HRESULT hr = RebuildSends(); FAILED(hr))
        return fail(hr);
    // Without the EQ's parameters the module stays empty; the strip goes on.
    CreateEqModule();
    void* chain = nullptr;
    BOOL lights = FALSE;
    if (HRESULT hr = GetEffectsChain(&chain, &lights); FAILED(hr))
        return fail(hr);
    // A null chain means no bin, and a bin that already exists is kept rather than made twice.
    if (chain && !m_pFxBin)
        m_pFxBin = new CMixerFxBin(this, 6, static_cast<IFxChain*>(chain), m_pDoc, lights);
    m_pNameCtrl = new CNWBitmapEditControl(this, 1056, 6);
    SetControlIdentity(m_pNameCtrl, kNameId);
    m_pNameCtrl->EnableInput(1);
    add(m_pNameCtrl, 0);
    // This has to follow the creation of the pan slider, the surround panner and the LFE slider,
    // since it binds or unbinds all three. FAILED lets the value 1, returned when there is no
    // panner, pass.
    const HRESULT pan = BindPanControls();
    if (FAILED(pan))
        return fail(pan);
    CMixerBaseStrip::CreateControls();
}

// Makes the bindings fit the present output: the panner's parts and the LFE for a surround target,
// the plain pan slider otherwise. It reads the current state from the bindings instead of a flag,
// so it can be called again at any time and does nothing for bindings that already fit.
// OnMixerHint calls it again for hints 7 and 9.
HRESULT CMixerBusStrip::BindPanControls() {
    if (!m_pSurroundPanner)
        return 1;
    CNWControl* part0 = m_pSurroundPanner->FindPart(0);
    // Part 0 answers for the whole group, because the panner's parts and the LFE are bound
    // together and unbound together below.
    const bool pannerBound = part0 && GetBinding(part0);
    const bool panBound = GetBinding(m_pPan) != nullptr;
    ITopologyManager* topology = GetTopology();
    if (!IsOutputStereo()) {
        // The pan slider is released before the panner is bound, so the two do not both stay
        // connected to the bus.
        if (panBound)
            if (HRESULT hr = UnbindControl(m_pPan); FAILED(hr))
                return hr;
        if (!pannerBound) {
            CSurroundConfig* config = topology ? topology->GetSurroundConfigPtr() : nullptr;
            if (!config)
                return E_FAIL;
            // The angle is divided by a full circle to get a control value between 0 and 1: 270
            // degrees gives 0.75 and 360 gives 1.0.
            const double wrap = config->GetWrapAngle() / 360.0;
            struct PartBind {
                int part;
                const GUID* param;
                double value;
                BOOL toggle;
            };
            // Each part of the panner is bound to its own parameter and start value. Part 3 is the
            // one bound as a toggle, and ShowPannerMenu leaves it out of its set of connections.
            for (const PartBind& p : {PartBind{0, &kSurround0, 0.5, FALSE}, PartBind{1, &kSurround1, 1.0, FALSE},
                                      PartBind{2, &kSurround2, wrap, FALSE}, PartBind{4, &kSurround4, 0.5, FALSE},
                                      PartBind{3, &kSurround3, 0.0, TRUE}})
                if (HRESULT hr = Bind(m_pSurroundPanner->FindPart(p.part), *p.param, p.value, p.toggle); FAILED(hr))
                    return hr;
            if (HRESULT hr = Bind(m_pLfe, kLfe, 0.0, FALSE); FAILED(hr))
                return hr;
        }
        // A stereo bus is panned as two points, a mono one as one.
        std::uint32_t channels = 0;
        // The channel count is read on each call, even when the panner was bound already, because
        // the bus may have been switched between mono and stereo while its output stayed the same.
        if (HRESULT hr = ReadOutputInterleave(&channels); FAILED(hr))
            return hr;
        m_pSurroundPanner->SetConnectionKind(static_cast<int>(channels));
        return 0;
    }
    if (pannerBound) {
        for (int part : {0, 1, 2, 4, 3})
            if (HRESULT hr = UnbindControl(m_pSurroundPanner->FindPart(part)); FAILED(hr))
                return hr;
        if (HRESULT hr = UnbindControl(m_pLfe); FAILED(hr))
            return hr;
    }
    // Asked afresh instead of assumed, so a pan slider that is already bound keeps its binding
    // when the function runs again for an unchanged stereo output.
    if (!GetBinding(m_pPan))
        if (HRESULT hr = Bind(m_pPan, kPan, 0.5, FALSE); FAILED(hr))
            return hr;
    return 0;
}

// Follows the bus's first output to the node it feeds and asks whether that is a surround bus.
// Whatever cannot be resolved, such as a missing node or an unconnected output, counts as stereo,
// so the strip falls back to the plain pan slider. The results are compared with S_OK because
// S_FALSE would pass a SUCCEEDED test and be taken for yes.
BOOL CMixerBusStrip::IsOutputStereo() {
    ITopologyManager* topology = GetTopology();
    IAudioProcessor* node = BusNode();
    std::int32_t out = -1, target = -1;
    if (!topology || !node || FAILED(node->GetOutputId(0, &out)) ||
        ConnectedPeer(topology, static_cast<std::int32_t>(m_nId), out, &target) != S_OK)
        return TRUE;
    return topology->IsBusSurround(target) == S_OK ? FALSE : TRUE;
}

// ---------------------------------------------------------------- looks

HRESULT CMixerBusStrip::ApplyLooks() {
    // An unknown width ends the function before any control's look is touched.
    const int width = WidthState();
    if (width < 0)
        return E_FAIL;
    // This is a copy because its style bits are changed. GetLook hands out a look by reference,
    // and altering that would change other controls that use it. The name, meter and fader looks
    // below are copied for the same reason.
    NWCTRLLOOK panner = GetLook(LOOK_G);
    panner.style |= 0x100;
    panner.style &= ~0x200u;
    const NWCTRLLOOK& pan = GetLook(width == 0 ? LOOK_G : LOOK_H);
    for (CNWControl* c : {static_cast<CNWControl*>(m_pInputPan), static_cast<CNWControl*>(m_pPan)})
        if (c)
            c->SetLook(&pan);
    if (m_pSurroundPanner)
        m_pSurroundPanner->SetLook(&panner);
    ApplyEqLooks();
    if (m_pFaderValue)
        m_pFaderValue->SetLook(&GetLook(LOOK_A));
    if (m_pInputGain)
        m_pInputGain->SetLook(&GetLook(LOOK_H));
    if (m_pLfe)
        m_pLfe->SetLook(&GetLook(LOOK_H));
    for (CNWControl* c : {m_pMute, static_cast<CNWControl*>(m_pSolo), static_cast<CNWControl*>(m_pInterleave)})
        if (c)
            c->SetLook(&GetLook(LOOK_I));
    if (m_pNameCtrl) {
        // The name's two font values: 6 and 9 narrow, 10 and 15 normal or wide.
        const int size = width == 0 ? 6 : width <= 2 ? 10 : 0;
        NWCTRLLOOK name = GetLook(LOOK_E);
        // The mask bit is set along with the two length fields that follow. A width state above 2
        // gives 0 for both of them.
        name.dwMask |= NWLM_ABBREV;
        name.nAbbrevLength = size;
        name.nLongName = size * 3 / 2;
        m_pNameCtrl->SetLook(&name);
    }
    if (m_pPeakReadout)
        m_pPeakReadout->SetLook(&GetLook(LOOK_A));
    if (m_pMeter) {
        NWCTRLLOOK meter = GetLook(LOOK_J);
        meter.style &= ~0x30u;
        m_pMeter->SetLook(&meter);
    }
    if (m_pFader) {
        NWCTRLLOOK fader = GetLook(LOOK_H);
        fader.style &= ~0x3u;
        m_pFader->SetLook(&fader);
        m_pFader->SetUserWords(8, -6);
    }
    return CMixerBaseStrip::ApplyLooks();
}

void CMixerBusStrip::RefreshLooks() {
    // Width states 1 and 2 share one set of bitmaps and 0 has the narrow set. Any other value,
    // including the -1 of a failed lookup, keeps the present bitmaps, and the base class still
    // runs.
    const int width = WidthState();
    if (width == 0 || width == 1 || width == 2) {
        const bool narrow = width == 0;
        if (m_pMute)
            static_cast<CNWBitmapButton*>(m_pMute)->SetBitmaps(narrow ? 1081 : 437, narrow ? 1080 : 438, 0);
        if (m_pSolo)
            m_pSolo->SetBitmaps(narrow ? 1084 : 434, narrow ? 1071 : 433, 0);
        if (m_pInterleave)
            m_pInterleave->SetBitmaps(narrow ? 1077 : 1037, narrow ? 1078 : 1038, 0);
        if (m_pFader) {
            // A six-channel meter forces the fader's narrow bitmap at every width. At width state
            // 1 a stereo meter therefore gives bitmap 1053 and a six-channel one gives 1069.
            const bool six = m_pMeter && m_pMeter->GetChannelCount() == 6;
            m_pFader->SetBitmap(narrow || six ? 1069 : 1053, console_strip::kFaderFrames, 1);
        }
        if (m_pMeter)
            m_pMeter->SetShowScale(narrow ? FALSE : TRUE);
    }
    CMixerBaseStrip::RefreshLooks();
}

// ---------------------------------------------------------------- layout

void CMixerBusStrip::LayoutInputModule(int left, int width) {
    // The manager is used without a test here and in the fader and button helpers, so they may be
    // called only after RecalcLayout has checked it.
    CMixerManager* m = GetManager();
    const bool shown = m->GetModuleState(kModInput) != 0;
    ShowControl(m_pInputGain, shown);
    ShowControl(m_pInputPan, shown);
    if (!shown)
        return;
    const int top = m->GetModuleTop(kModInput) + 2;
    PlaceControl(m_pInputGain, left, top, width);
    // The pan goes directly under the gain. With the module at 100 and a gain control 14 high, the
    // gain is placed at 102 and the pan at 116.
    PlaceControl(m_pInputPan, left, top + ControlSize(m_pInputGain).cy, width);
}

void CMixerBusStrip::LayoutFaderModule(int left) {
    CMixerManager* m = GetManager();
    KeepUsableSize(m_pFaderValue, 40, 14);
    const bool shown = m->GetModuleState(kModFader) != 0;
    ShowControl(m_pFader, shown);
    ShowControl(m_pFaderValue, shown);
    if (!shown)
        return;
    const int top = m->GetModuleTop(kModFader) + 2;
    PlaceControl(m_pFader, left, top);
    // The value field sits right below the fader and takes the fader's width, not the width of the
    // strip, so it follows when RefreshLooks changes the fader's bitmap.
    PlaceControl(m_pFaderValue, left, top + ControlSize(m_pFader).cy, ControlSize(m_pFader).cx);
}

void CMixerBusStrip::LayoutMeterModule() {
    // The options start from the defaults, so the meter can be laid out even when there is no
    // manager. The result of the lookup is deliberately not needed.
    METEROPTS opts = DefaultMeterOpts(0);
    if (CMixerManager* m = GetManager())
        m->GetStripViewState(static_cast<std::int32_t>(m_nId), &opts);
    if (m_pMeter)
        LayoutMeter(&opts, m_pMeter, m_pPeakReadout, ControlSize(m_pFader).cy);
}

void CMixerBusStrip::LayoutButtonRow() {
    CMixerManager* m = GetManager();
    for (CNWControl* c : {m_pMute, static_cast<CNWControl*>(m_pSolo), static_cast<CNWControl*>(m_pInterleave)})
        KeepUsableSize(c, 22, 14);
    const bool shown = m->GetModuleState(kModButtons) != 0;
    for (CNWControl* c : {m_pMute, static_cast<CNWControl*>(m_pSolo), static_cast<CNWControl*>(m_pInterleave)})
        ShowControl(c, shown);
    if (!shown)
        return;
    // Mute and solo share a row at the bottom of the module, and interleave goes above solo in the
    // same column. With the module at 200, a height of 40 and a mute button of 22 by 14, t is 202,
    // the row is at 202 + 40 - 1 - 14 = 227, solo starts at x = 30 and interleave is at y = 203.
    const int t = m->GetModuleTop(kModButtons) + 2;
    const int h = m->GetModuleHeight(kModButtons);
    const int y = t + h - 1 - ControlSize(m_pMute).cy;
    PlaceControl(m_pMute, 7, y);
    PlaceControl(m_pSolo, 7 + ControlSize(m_pMute).cx + 1, y);
    PlaceControl(m_pInterleave, 7 + ControlSize(m_pMute).cx + 1, t + 1);
}

void CMixerBusStrip::RecalcLayout() {
    CMixerManager* m = GetManager();
    // Until the controls, the manager and the window all exist, only the base class's layout runs.
    // The helpers called below rely on this test.
    if (!m_bControlsCreated || !m || !GetSafeHwnd()) {
        CMixerBaseStrip::RecalcLayout();
        return;
    }
    RECT rc{};
    // The strip keeps a margin of 2 pixels on each side, so a client area 84 wide gives x = 2 and
    // a width of 80.
    GetClientRect(&rc);
    ::InflateRect(&rc, -2, -2);
    const int x = rc.left;
    const int width = rc.right - rc.left;
    LayoutInputModule(x, width);
    const bool output = m->GetModuleState(kModOutput) != 0;
    ShowControl(m_pDestChooser, output);
    if (output)
        PlaceControl(m_pDestChooser, x, m->GetModuleTop(kModOutput) + 2, width);
    LayoutFaderModule(x);
    const bool panModule = m->GetModuleState(kModPan) != 0;
    const int panTop = m->GetModuleTop(kModPan) + 2;
    // Exactly one kind of pan control may show. This branch hides the slider and the other hides
    // the panner and LFE, asking IsOutputStereo just as BindPanControls does, so the control on
    // screen is the one meant to be bound.
    if (!IsOutputStereo()) {
        ShowControl(m_pPan, false);
        ShowControl(m_pSurroundPanner, panModule);
        ShowControl(m_pLfe, panModule && m_pSurroundPanner && m_pSurroundPanner->HasLfe());
        if (panModule && m_pSurroundPanner) {
            const SIZE ps = ControlSize(m_pSurroundPanner);
            // The panner is centred: in a width of 80, a panner 60 wide starts 10 pixels in from
            // x. AdvanceLayout receives the point by address, and the LFE slider then takes its y
            // from it.
            POINT at{x + (width - ps.cx) / 2, panTop};
            AdvanceLayout(m_pSurroundPanner, &at, 0, 1);
            SIZE ls = ControlSize(m_pLfe);
            ls.cx = width;
            m_pLfe->SetSize(&ls, FALSE);
            PlaceControl(m_pLfe, x, at.y);
        }
    } else {
        ShowControl(m_pSurroundPanner, false);
        ShowControl(m_pLfe, false);
        ShowControl(m_pPan, panModule);
        if (panModule)
            PlaceControl(m_pPan, x, panTop, width);
    }
    LayoutMeterModule();
    LayoutButtonRow();
    LayoutEq();
    LayoutSends();
    LayoutFxBin();
    KeepUsableSize(m_pNameCtrl, width, 16);
    CMixerBaseStrip::RecalcLayout();
}

// ---------------------------------------------------------------- hints and meters

void CMixerBusStrip::OnMixerHint(int code) {
    // Whatever the strip does for a hint itself, the code also goes on to the base class at the
    // end.
    switch (code) {
        case 5:
        case 8: UpdateAll(); break;
        case 6:
            if (m_pEqPlot)
                InvalidateControl(reinterpret_cast<CNWControl*>(m_pEqPlot));
            UpdateAll();
            break;
        case 7:
        case 9:
            // These hints may mean that the output changed between stereo and surround. Rebinding
            // and the new layout belong together, because doing one without the other could show a
            // pan control that has no binding.
            BindPanControls();
            if (m_pSurroundPanner)
                InvalidateControl(m_pSurroundPanner);
            RecalcLayout();
            UpdateAll();
            break;
        case 21:
        case 22:
            RebuildSends();
            UpdateAll();
            break;
        case 31: RefreshLooks(); break;
        default: break;
    }
    CMixerBaseStrip::OnMixerHint(code);
}

int CMixerBusStrip::EnableMeters(BOOL connect) {
    // Connects the meter to the bus's levels, or cuts it off. The options in opts.f are used by
    // index: 0 goes to the meter client, 1 is the mode, 2 the hold display, 3 the range, and 4
    // must be nonzero for a connection at all.
    METEROPTS opts = DefaultMeterOpts(0);
    CMixerManager* m = GetManager();
    if (!m)
        return E_FAIL;
    if (HRESULT hr = m->GetStripViewState(static_cast<std::int32_t>(m_nId), &opts); FAILED(hr))
        return hr;
    if (!m_pMeter)
        return 0;
    IVUMeter* client = opts.f[4] != 0 && connect
                           ? CreateMeterClient(static_cast<std::int32_t>(m_nId), static_cast<std::uint32_t>(opts.f[0]))
                           : nullptr;
    // A null client is passed on purpose when metering is off, since that takes the previous one
    // away from the meter. This function's own reference is then released, so client must not be
    // used afterwards.
    m_pMeter->SetVUMeter(client);
    if (client)
        client->Release();
    m_pMeter->SetRange(opts.f[3]);
    m_pMeter->SetHoldDisplay(opts.f[2]);
    m_pMeter->SetMeterMode(opts.f[1]);
    // LayoutMeterModule reads the same view options, so a change to them has to be followed by a
    // new layout.
    RecalcLayout();
    return 0;
}

void CMixerBusStrip::UpdateMeters() {
    // A hidden meter is skipped, which saves the work of reading levels nobody sees.
    if (m_pMeter && m_pMeter->GetField(kNWStateVisible) != 0)
        m_pMeter->UpdateLevels();
}

void CMixerBusStrip::UpdateEqPlot() {}

int CMixerBusStrip::ResetMeterPeaks() {
    if (m_pMeter)
        m_pMeter->ResetPeaks();
    return 0;
}

void CMixerBusStrip::UpdateAll() {
    ITopologyManager* topology = GetTopology();
    if (topology && m_bControlsCreated) {
        const auto id = static_cast<std::int32_t>(m_nId);
        std::u16string name;
        // If the name cannot be read, the field keeps its old text. The output chooser below
        // behaves differently and is emptied when its target cannot be found, so it does not go on
        // showing a bus that is no longer connected.
        if (m_pNameCtrl && SUCCEEDED(topology->GetNodeName(id, &name)))
            m_pNameCtrl->SetName(CString(name.c_str()));
        if (m_pDestChooser) {
            std::u16string target;
            std::int32_t out = -1, peer = -1;
            IAudioProcessor* node = BusNode();
            if (node && SUCCEEDED(node->GetOutputId(0, &out)) && ConnectedPeer(topology, id, out, &peer) == S_OK &&
                SUCCEEDED(topology->GetNodeName(peer, &target)))
                m_pDestChooser->SetName(CString(target.c_str()));
            else
                m_pDestChooser->SetName(CString());
        }
        std::uint32_t channels = 0;
        if (m_pInterleave && SUCCEEDED(ReadOutputInterleave(&channels)))
            m_pInterleave->SetValue(channels == 2 ? 1.0 : 0.0, FALSE);
    }
    CMixerBaseStrip::UpdateAll();
}

// ---------------------------------------------------------------- routing and menus

HRESULT CMixerBusStrip::BuildOutputMenu(HMENU menu) {
    ITopologyManager* topology = GetTopology();
    IAudioProcessor* node = BusNode();
    if (!topology || !node)
        return E_INVALIDARG;
    auto& targets = MenuTargets();
    // Item ids start at 1 because 0 is the answer for a menu closed without a choice. With three
    // buses, ids 1 to 3 are the buses, 4 is the new stereo bus (-1) and 5 the new surround bus
    // (-2).
    targets.clear();
    CBusEnum buses(topology);
    std::uint32_t count = 0;
    if (FAILED(buses.Enumerate(static_cast<std::int32_t>(m_nId), 0xF, -1)) || FAILED(buses.GetCount(&count)))
        return S_FALSE;
    const UINT grey = BusRecording() ? MF_GRAYED : MF_ENABLED;
    std::uint32_t lastCategory = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        CString name;
        std::int32_t id = -1;
        std::uint32_t category = 0;
        if (HRESULT hr = buses.GetItem(i, &name, &id, &category); FAILED(hr))
            return hr;
        // A separator goes between groups of different category. The test on i keeps one from
        // appearing above the first item, whose category may differ from the initial 0.
        if (i > 0 && category != lastCategory)
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        lastCategory = category;
        ::AppendMenuW(menu, MF_STRING | grey, i + 1, name.GetString());
        targets[i + 1] = id;
    }
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, count + 1, BusText(kNewStereoText).GetString());
    ::AppendMenuW(menu, MF_STRING, count + 2, BusText(kNewSurroundText).GetString());
    targets[count + 1] = -1;
    targets[count + 2] = -2;
    return S_OK;
}

HRESULT CMixerBusStrip::RouteOutputTo(UINT item) {
    const auto it = MenuTargets().find(item);
    ITopologyManager* topology = GetTopology();
    if (it == MenuTargets().end() || !topology)
        return E_INVALIDARG;
    std::int32_t target = it->second;
    if (target < 0) {
        // A bus that cannot be made leaves the routing as it was (no route to a marker).
        std::int32_t made = -1;
        // The bus is made before anything is rerouted. The marker -1 asks for kind 1 and -2 for
        // kind 3, the same values InsertBus gets in OnContextCommand.
        if (HRESULT hr = CreateBusNode(topology, 0, target == -1 ? 1u : 3u, &made, nullptr); FAILED(hr) || made < 0)
            return FAILED(hr) ? hr : E_FAIL;
        target = made;
        Hint(kHintBusCreated, -1);
    }
    IAudioProcessor* node = BusNode();
    std::int32_t out = -1;
    if (!node || FAILED(node->GetOutputId(0, &out)))
        return E_FAIL;
    topology->BeginEdit(1);
    // The result is kept instead of returned at once, because EndEdit has to close the edit even
    // when the assignment fails. The hint also goes out in both cases.
    const HRESULT hr = AssignTrackOutputBus(topology, static_cast<std::int32_t>(m_nId), out, target, nullptr);
    topology->EndEdit();
    Hint(kHintRouted, static_cast<std::intptr_t>(m_nId));
    return hr;
}

void CMixerBusStrip::OnControlContextMenu(CNWControl* control, UINT flags, HMENU menu) {
    if (control && control == m_pDestChooser) {
        if (BusRecording())
            return;
        // A menu is created only when the caller brought none, and only that one is destroyed
        // here. Routing can safely wait until after that, as it needs just the chosen id and
        // MenuTargets.
        HMENU own = menu ? nullptr : ::CreatePopupMenu();
        HMENU use = menu ? menu : own;
        BuildOutputMenu(use);
        const RECT& r = control->GetRect();
        const UINT chosen = TrackMenuAt(use, r.right, r.bottom);
        if (own)
            ::DestroyMenu(own);
        if (chosen != 0)
            RouteOutputTo(chosen);
        return;
    }
    if (control && control == m_pMeter) {
        ShowMeterMenu(m_pMeter, TRUE);
        return;
    }
    // The panner is tested for null first because IsPannerPart uses it without a check. A click on
    // one of its parts opens the same menu as a click on the panner itself.
    if (control && m_pSurroundPanner && (control == m_pSurroundPanner || IsPannerPart(control))) {
        ShowPannerMenu();
        return;
    }
    CMixerBaseStrip::OnControlContextMenu(control, flags, menu);
}

// The returned submenu belongs to the menu stored in holder, so the caller must keep holder until
// the menu has closed and then destroy that one. If loading fails, both are null.
HMENU CMixerBusStrip::LoadContextMenu(HMENU* holder) {
    *holder = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kStripMenu));
    return *holder ? ::GetSubMenu(*holder, kStripSubMenu) : nullptr;
}

void CMixerBusStrip::PrepareContextMenu(HMENU menu, const POINT* point) {
    if (!menu)
        return;
    // Builds the list of send targets with the same numbering as the output menu. The ids mean
    // something else here, though: OnContextCommand adds a send to the chosen bus and does not
    // reroute the output.
    auto& targets = MenuTargets();
    targets.clear();
    HMENU popup = ::CreatePopupMenu();
    std::uint32_t count = 0;
    if (ITopologyManager* topology = GetTopology()) {
        CBusEnum buses(topology);
        buses.Enumerate(static_cast<std::int32_t>(m_nId), 0xF, -1);
        if (FAILED(buses.GetCount(&count)))
            count = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            CString name;
            std::int32_t id = -1;
            // A bus that cannot be read is left out. The ids of the others still follow their
            // index, so the menu and the map stay in step across the gap.
            if (FAILED(buses.GetItem(i, &name, &id, nullptr)))
                continue;
            ::AppendMenuW(popup, MF_STRING, i + 1, name.GetString());
            targets[i + 1] = id;
        }
    }
    const UINT grey = BusRecording() ? MF_GRAYED : MF_ENABLED;
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(popup, MF_STRING | grey, count + 1, BusText(kNewStereoText).GetString());
    ::AppendMenuW(popup, MF_STRING | grey, count + 2, BusText(kNewSurroundText).GetString());
    targets[count + 1] = -1;
    targets[count + 2] = -2;
    // The item's caption is read first because ModifyMenuW replaces the whole item and needs the
    // text again. From then on the popup belongs to menu and is destroyed with it, so it is not
    // destroyed here.
    WCHAR text[256] = {};
    ::GetMenuStringW(menu, kSendTargetPosition, text, 255, MF_BYPOSITION);
    ::ModifyMenuW(menu, kSendTargetPosition, MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), text);
    ::EnableMenuItem(menu, kSendTargetPosition, MF_BYPOSITION | MF_ENABLED);
    METEROPTS opts = DefaultMeterOpts(0);
    if (CMixerManager* m = GetManager())
        m->GetStripViewState(static_cast<std::int32_t>(m_nId), &opts);
    ::CheckMenuItem(menu, kCmdMetersB, MF_BYCOMMAND | (opts.f[4] != 0 ? MF_CHECKED : MF_UNCHECKED));
    CMixerBaseStrip::PrepareContextMenu(menu, point);
}

void CMixerBusStrip::OnContextCommand(UINT command) {
    ITopologyManager* topology = GetTopology();
    const auto id = static_cast<std::int32_t>(m_nId);
    // Target ids are looked up before the fixed commands, so the fixed command ids must lie above
    // the range 1 to count + 2 that PrepareContextMenu gives out. Command 0, no choice, is never
    // treated as a target.
    if (const auto it = MenuTargets().find(command); command != 0 && it != MenuTargets().end()) {
        if (!topology)
            return;
        const std::int32_t target = it->second;
        IAudioBus* bus = nullptr;
        if (target >= 0 && (FAILED(topology->GetBus(target, &bus)) || !bus))
            return;
        // For a negative target the bus pointer stays null, and the flags tell AddSend which kind
        // is wanted: 2 for surround, 0 for stereo. These are not the 1 and 3 that CreateBusNode
        // takes.
        const std::uint32_t flags = target == -2 ? 2u : 0u;
        if (FAILED(AddSend(topology, id, bus, 0, flags, nullptr, nullptr)))
            return;
        Hint(kHintSendAdded, -1);
        if (target < 0)
            Hint(kHintBusCreated, -1);
        return;
    }
    CMixerManager* m = GetManager();
    switch (command) {
        case kCmdHideStrip: {
            BOOL shown = TRUE;
            if (m && SUCCEEDED(m->IsStripShown(id, &shown)))
                m->SetStripShown(id, shown ? FALSE : TRUE);
            return;
        }
        case kCmdInsertStereo:
        case kCmdInsertSurround:
            // Inserting and deleting need the concrete document class. With another kind of
            // document, or none, the cast gives null and the command does nothing.
            if (auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(m_pDoc)) {
                const int position = GetStripNumber();
                doc->InsertBus(nullptr, 0, position, command == kCmdInsertStereo ? 1u : 3u);
            }
            return;
        case kCmdDeleteBus:
            if (auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(m_pDoc))
                doc->DeleteBus(static_cast<std::uint32_t>(GetStripNumber()));
            return;
        default: CMixerBaseStrip::OnContextCommand(command); return;
    }
}

BOOL CMixerBusStrip::IsPannerPart(CNWControl* control) {
    // The caller must have made sure that the panner exists.
    for (int part : {0, 1, 2, 3, 4})
        if (control == m_pSurroundPanner->FindPart(part))
            return TRUE;
    return FALSE;
}

BOOL CMixerBusStrip::ShowPannerMenu() {
    // Only a panner whose parts and LFE are bound (the bus feeds a surround bus) has a menu.
    CWidgetParamConnection* connections[IWidgetAutomationMenus::kMultiParameters] = {};
    // The order of these five entries is the order of the connections handed to the automation
    // menus. The loops run to kMultiParameters, so the array must have at least that many entries.
    CNWControl* bound[] = {m_pSurroundPanner->FindPart(0), m_pSurroundPanner->FindPart(1),
                           m_pSurroundPanner->FindPart(2), m_pSurroundPanner->FindPart(4), m_pLfe};
    for (int i = 0; i < IWidgetAutomationMenus::kMultiParameters; ++i) {
        // One missing binding ends the function before any menu has been loaded, so there is
        // nothing to clean up on this path.
        CStripBinding* b = bound[i] ? GetBinding(bound[i]) : nullptr;
        if (!b)
            return FALSE;
        connections[i] = b->GetConnection();
    }
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kControlMenu));
    if (!loaded)
        return FALSE;
    CMenu popup;
    popup.Attach(::GetSubMenu(loaded, kPannerSubMenu));
    // The gang menus have to live until the popup has closed and its command has been handled.
    // Each is a separate heap object, so the plain pointers in gangMenus stay valid while the
    // vector grows.
    std::vector<std::unique_ptr<CColorMenu>> gangs;
    CColorMenu* gangMenus[IWidgetAutomationMenus::kMultiParameters] = {};
    for (int i = 0; i < IWidgetAutomationMenus::kMultiParameters; ++i) {
        gangs.push_back(std::make_unique<CColorMenu>(FALSE));
        gangs.back()->CreatePopupMenu();
        gangMenus[i] = gangs.back().get();
    }
    IWidgetAutomationMenus* menus = GetWidgetAutomationMenus();
    if (menus)
        menus->AppendWidgetAutomationMenuMulti(m_pDoc, connections, &popup, gangMenus);
    m_pSurroundPanner->FillContextMenu(-1, popup);
    const RECT& r = m_pSurroundPanner->GetRect();
    const UINT id = TrackMenuAt(popup, r.right, r.bottom);
    // The popup is a submenu of loaded, which destroys it. The wrapper must let go of it first, or
    // it would still hold a handle that no longer exists.
    popup.Detach();
    ::DestroyMenu(loaded);
    // Ids within the panner's own range go to the panner and other nonzero ids to the automation
    // menus. The result is TRUE even when nothing was chosen, since it reports that a menu was
    // shown.
    if (id >= kPannerCmdFirst && id <= kPannerCmdLast) {
        m_pSurroundPanner->OnSpeakerCommand(id);
    } else if (id != 0 && menus) {
        BOOL handled = FALSE;
        menus->HandleWidgetAutomationCommandMulti(id, m_pDoc, connections, &handled);
    }
    return TRUE;
}

void CMixerBusStrip::RenameInPlace() {
    ITopologyManager* topology = GetTopology();
    std::u16string name;
    // Editing starts from the name in the topology instead of the control's text, because the look
    // set in ApplyLooks has abbreviation lengths for the field.
    if (!topology || !m_pNameCtrl || FAILED(topology->GetNodeName(static_cast<std::int32_t>(m_nId), &name)))
        return;
    CPropText text(CString(name.c_str()), 0x7FFFFFFF);
    if (!BeginValueEdit(&text, m_pNameCtrl->GetRect()))
        return;
    // The node is looked up again once the edit has ended, not held across it. The strip then
    // refreshes itself before the others are told.
    if (IAudioProcessor* node = BusNode()) {
        node->SetName(text.Get().GetString());
        UpdateAll();
        Hint(kHintRenamed, -1);
    }
}

void CMixerBusStrip::ToggleInterleave() {
    ITopologyManager* topology = GetTopology();
    std::uint32_t channels = 0;
    if (topology && SUCCEEDED(ReadOutputInterleave(&channels))) {
        topology->BeginEdit(1);
        // One channel becomes two, and any other count becomes one. The hint below is sent even
        // when the count could not be read.
        topology->SetBusInterleave(static_cast<std::int32_t>(m_nId), channels == 1 ? 2 : 1);
        topology->EndEdit();
    }
    Hint(kHintMuteOrInterleave, static_cast<std::intptr_t>(m_nId));
}

void CMixerBusStrip::OnControlClicked(CNWControl* control, UINT flags) {
    if (!control)
        return;
    if (control == m_pSolo) {
        if (ITopologyManager* topology = GetTopology())
            topology->SetBusSolo(static_cast<std::int32_t>(m_nId), m_pSolo->GetValue() >= 0.5 ? TRUE : FALSE);
        return;
    }
    if (control == m_pInterleave) {
        ToggleInterleave();
        return;
    }
    if (control == m_pNameCtrl) {
        RenameInPlace();
        return;
    }
    // The mute value is carried by the binding to kMute made in CreateControls, so all that is
    // left to do here is to tell the others. Solo, in contrast, is also written to the topology
    // above.
    if (control == m_pMute) {
        Hint(kHintMuteOrInterleave, static_cast<std::intptr_t>(m_nId));
        return;
    }
    if (control == m_pSurroundPanner) {
        // Activated (Enter on the focused panner): the popup panner opens on the bus's path,
        // once the panner is bound to it.
        CNWControl* angle = m_pSurroundPanner->FindPart(kSurroundAngle);
        if (CStripBinding* binding = angle ? GetBinding(angle) : nullptr; binding && binding->GetConnection())
            OpenPopupPannerForConnection(m_pDoc, binding->GetConnection());
        return;
    }
    CMixerBaseStrip::OnControlClicked(control, flags);
}

void CMixerBusStrip::OnControlActivated(CNWControl* control) {
    // The meter and its peak readout act as one target. The peaks of this strip are reset
    // directly, and the notice then carries the bus id and names the parent pane as sender.
    if (control && (control == m_pMeter || control == m_pPeakReadout)) {
        ResetMeterPeaks();
        if (m_pDoc)
            m_pDoc->Notify(dynamic_cast<CWnd*>(GetParent()), kHintPeaksReset, static_cast<std::intptr_t>(m_nId));
        return;
    }
    CMixerBaseStrip::OnControlActivated(control);
}

// ---------------------------------------------------------------- the surround bus strip

void CMixerSurroundBusStrip::CreateControls() {
    // Builds its own set instead of calling the bus strip's version: there is no pan slider,
    // surround panner, LFE, input pan or interleave button. Inherited methods that may touch these
    // must therefore go on testing them for null.
    auto add = [this](CNWControl* c, UINT text) {
        if (text)
            c->SetName(BusText(text));
        AddControl(c, TRUE, FALSE);
    };
    auto fail = [this](HRESULT hr) { m_hrCreate = hr; };
    m_pOutput = new CNWBitmapDropDownCtrl(this, 1043, 1043, 0, 0);
    SetControlIdentity(m_pOutput, kOutputId);
    add(m_pOutput, 17306);
    m_pFader = new CNWBitmapKnob(this, 1053, console_strip::kFaderFrames, 1, -1, -1);
    SetControlIdentity(m_pFader, kFaderId);
    m_pFader->SetDefaultValue(kUnityGain);
    m_pFader->SetValue(kUnityGain, FALSE);
    add(m_pFader, 16695);
    if (HRESULT hr = Bind(m_pFader, kVolume, kUnityGain, FALSE); FAILED(hr))
        return fail(hr);
    m_pFaderValue = new CNWBitmapEditControl(this, 1030, 7);
    m_pFaderValue->SetDefaultValue(kUnityGain);
    m_pFaderValue->SetValue(kUnityGain, FALSE);
    add(m_pFaderValue, 16695);
    if (HRESULT hr = Bind(m_pFaderValue, kVolume, kUnityGain, FALSE); FAILED(hr))
        return fail(hr);
    m_pInputGain = new CNWHorizGradientCtrl(this, 1030, 7, 0);
    SetControlIdentity(m_pInputGain, kInputGainId);
    m_pInputGain->SetDefaultValue(kUnityGain);
    m_pInputGain->SetValue(kUnityGain, FALSE);
    m_pInputGain->EnableInput(1);
    add(m_pInputGain, 17586);
    if (HRESULT hr = Bind(m_pInputGain, kInputGain, kUnityGain, FALSE); FAILED(hr))
        return fail(hr);
    auto* mute = new CNWBitmapButton(this, 437, 438, 0, TRUE, 0);
    m_pMute = mute;
    add(mute, 18465);
    if (HRESULT hr = Bind(mute, kMute, 0.0, TRUE); FAILED(hr))
        return fail(hr);
    m_pSolo = new CNWBitmapButton(this, 434, 433, 0, TRUE, 0);
    add(m_pSolo, 18466);
    if (HRESULT hr = Bind(m_pSolo, kSolo, 0.0, TRUE); FAILED(hr))
        return fail(hr);
    m_pMeter = new CNWVertBitmapVUMeter(this, kBmpMeterStereo, 9, 8, 5, 9, 2);
    m_pMeter->SetShowScale(TRUE);
    add(m_pMeter, 0);
    m_pPeakReadout = new CNWMeterTextDisplay(this, 1045, 0, 0, TRUE, 5);
    m_pPeakReadout->SetExtraText(u": ");
    add(m_pPeakReadout, 17305);
    m_pMeter->SetTextDisplay(m_pPeakReadout);
    CreateEqModule();
    void* chain = nullptr;
    BOOL lights = FALSE;
    if (HRESULT hr = GetEffectsChain(&chain, &lights); FAILED(hr))
        return fail(hr);
    if (chain && !m_pFxBin)
        m_pFxBin = new CMixerFxBin(this, 6, static_cast<IFxChain*>(chain), m_pDoc, lights);
    m_pNameCtrl = new CNWBitmapEditControl(this, 1056, 6);
    SetControlIdentity(m_pNameCtrl, kNameId);
    m_pNameCtrl->EnableInput(1);
    add(m_pNameCtrl, 0);
    CMixerBaseStrip::CreateControls();
    // With the flag down, RecalcLayout and UpdateAll do only their base part, so a call made while
    // the sends are being rebuilt does not work on a half-built strip. If the rebuild fails, the
    // flag stays down.
    m_bControlsCreated = FALSE;
    // The output control starts hidden, and RecalcLayout shows it when the output module is on.
    m_pOutput->SetVisible(0);
    if (HRESULT hr = RebuildSends(); FAILED(hr))
        return fail(hr);
    m_bControlsCreated = TRUE;
}

HRESULT CMixerSurroundBusStrip::ApplyLooks() {
    if (m_pOutput)
        m_pOutput->SetLook(&GetLook(LOOK_D));
    return CMixerBusStrip::ApplyLooks();
}

void CMixerSurroundBusStrip::RefreshLooks() {
    // Goes straight to the base class at the end, not through the bus strip's version. The fader's
    // bitmap therefore depends on the width alone, and the number of meter channels plays no part.
    const int width = WidthState();
    if (width == 0 || width == 1 || width == 2) {
        const bool narrow = width == 0;
        if (m_pMute)
            static_cast<CNWBitmapButton*>(m_pMute)->SetBitmaps(narrow ? 1081 : 437, narrow ? 1080 : 438, 0);
        if (m_pSolo)
            m_pSolo->SetBitmaps(narrow ? 1084 : 434, narrow ? 1071 : 433, 0);
        if (m_pFader)
            m_pFader->SetBitmap(narrow ? 1069 : 1053, console_strip::kFaderFrames, 1);
        if (m_pMeter)
            m_pMeter->SetShowScale(narrow ? FALSE : TRUE);
    }
    CMixerBaseStrip::RefreshLooks();
}

void CMixerSurroundBusStrip::RecalcLayout() {
    CMixerManager* m = GetManager();
    // The same guard as in the bus strip, needed again because this version replaces that one and
    // calls the shared fader and meter helpers itself.
    if (!m_bControlsCreated || !m || !GetSafeHwnd()) {
        CMixerBaseStrip::RecalcLayout();
        return;
    }
    RECT rc{};
    GetClientRect(&rc);
    ::InflateRect(&rc, -2, -2);
    const int x = rc.left;
    const int width = rc.right - rc.left;
    const bool input = m->GetModuleState(kModInput) != 0;
    ShowControl(m_pInputGain, input);
    if (input)
        PlaceControl(m_pInputGain, x, m->GetModuleTop(kModInput) + 2, width);
    const bool output = m->GetModuleState(kModOutput) != 0;
    ShowControl(m_pOutput, output);
    if (output)
        PlaceControl(m_pOutput, x, m->GetModuleTop(kModOutput) + 2, width);
    LayoutFaderModule(x);
    LayoutMeterModule();
    // The button row sits on the module's bottom edge.
    const bool buttons = m->GetModuleState(kModButtons) != 0;
    ShowControl(m_pMute, buttons);
    ShowControl(m_pSolo, buttons);
    KeepUsableSize(m_pMute, 22, 14);
    KeepUsableSize(m_pSolo, 22, 14);
    if (buttons) {
        // This is the bus strip's formula written without t: a module at 200 with a height of 40
        // and a button 14 high gives 200 + 40 - 14 + 1 = 227 in both, so the rows line up across
        // the console.
        const int y = m->GetModuleTop(kModButtons) + m->GetModuleHeight(kModButtons) - ControlSize(m_pMute).cy + 1;
        PlaceControl(m_pMute, 7, y);
        PlaceControl(m_pSolo, 7 + ControlSize(m_pMute).cx + 1, y);
    }
    LayoutEq();
    LayoutSends();
    LayoutFxBin();
    KeepUsableSize(m_pNameCtrl, width, 16);
    CMixerBaseStrip::RecalcLayout();
}
