/*
 * Runs the window behind a console strip: it creates and lays out the controls, ties them to
 * automatable parameters and paints the module bands. WM_CREATE builds the controls, then the
 * looks, the names and the drop target. A user's change goes through OnControlValueChanged to the
 * CStripBinding kept in m_bindings, while clicks and right clicks are offered to sends, EQ and
 * effects bin before the binding is asked. Module states, tops and heights come from the mixer
 * manager, so layout, painting and the bin agree on the same bands. Looks and outline pen are
 * static, shared by the strips and counted by s_nStripCount.
 */
#include "ui/views/console/mixer_base_strip.h"

#include <algorithm>
#include <cmath>

#include "audio/plugins/eq_proxy.h"
#include "foundation/text/colour.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_document.h"
#include "interfaces/media_params.h"
#include "interfaces/topology_manager.h"
#include "interfaces/widget_automation_menus.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/draw_helpers.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_eq_plot.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/framework/controls/nw_surround.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/menus/color_menu.h"
#include "ui/framework/props/prop_gain.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/shell/about_box.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_base_view.h"
#include "ui/views/console/mixer_fx_bin.h"
#include "ui/views/console/mixer_manager.h"
#include "ui/views/console/popup_panner.h"
#include "ui/views/console/strip_send_params.h"

using platform::com::guidOf;

namespace {

// Parameter identifiers of the strips' controls.
constexpr GUID kParamVolume = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kParamPan = guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kParamController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kParam14BitA = guidOf("B7BDD95C-001C-11D4-8544-009027DC745A");
constexpr GUID kParam14BitB = guidOf("B7BDD95D-001C-11D4-8544-009027DC745A");
constexpr GUID kParamSigned = guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");
constexpr GUID kParamSendLevel = strip_send::kLevel;
constexpr GUID kParamSendPan = strip_send::kPan;
constexpr GUID kParamInputGain = guidOf("F2E61C62-284F-11D4-8550-009027DC745A");
constexpr GUID kParamInputPan = guidOf("F70B12D4-284F-11D4-8550-009027DC745A");
constexpr GUID kParamOutputGainA = guidOf("28B80E49-CF8F-4511-A108-572CC16F2419");
constexpr GUID kParamOutputGainB = guidOf("57140374-FA16-48C5-8B89-A2755F74CD93");
constexpr GUID kParamTrim = guidOf("54ED9816-EF8E-4A21-A138-768A2BC3FA9B");
constexpr GUID kParamPhase = guidOf("EBE055F2-439C-42C2-9A9F-32F00FE49A0C");
constexpr GUID kParamInterleave = guidOf("4243FE6A-92BB-47A3-89B5-43598BF077FB");
constexpr GUID kParamInputEcho = guidOf("2C55C121-7653-42F6-8609-890F2F9EF8BF");
constexpr GUID kParamSendEnable = strip_send::kEnable;
constexpr GUID kParamSendPrePost = strip_send::kPrePost;
constexpr GUID kParamLfe = guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D");
constexpr GUID kParamSendLfe = strip_send::kLfe;
// Channel EQ controls are recognised by this sub-category (classId), not by their parameter type,
// so the tests against it stand after the type tests in OnControlClicked and FormatControlValue.
constexpr GUID kCategoryChannelEq = guidOf("9D76D266-608C-42F4-A902-BC5D93ECA862");
// BindControlDefault passes this as its container argument, but BindControl stores that argument
// in the connection's category field; the connection's own container is the strip's class id.
constexpr GUID kContainerDefault = guidOf("B7BDD966-001C-11D4-8544-009027DC745A");
// BindControl writes one of these two as the connection type: this one when modeFlag is set,
// kModeStrip otherwise.
constexpr GUID kModeNoRecord = guidOf("86FB67FF-6838-415D-AADE-E48E4E03E5F7");
constexpr GUID kModeStrip = guidOf("B7BDD956-001C-11D4-8544-009027DC745A");

// Strings of the value texts.
constexpr UINT kStrPhaseOn = 18220, kStrPhaseOff = 18221, kStrStereo = 18253, kStrMono = 18254;
constexpr UINT kStrEchoOn = 18443, kStrEchoOff = 18444, kStrEchoAuto = 18446;
constexpr UINT kStrSendOn = 18222, kStrSendOff = 18239, kStrSendPost = 18240, kStrSendPre = 18241;
constexpr UINT kStrSwitchOn = 18268, kStrSwitchOff = 18269;
// Filter-type names by filter code 0 to 4.
constexpr UINT kStrFilterType[5] = {17643, 17642, 17644, 17641, 17645};

// Screen colours the strips use.
constexpr int kColourText = 100, kColourTextAlt = 99, kColourFrame = 142;

bool IsOneOf(const GUID& g, std::initializer_list<GUID> list) {
    return std::find(list.begin(), list.end(), g) != list.end();
}

// Cuts toward zero, so rounding is up to the caller: add 0.5 for values that cannot be negative,
// and subtract 0.5 for negative ones, as the signed parameter's text does.
int Truncate(double v) { return static_cast<int>(v); }

// The format comes from the string table and must have exactly one place for a string, which
// receives arg.
CString FormatOf(const WCHAR* format, const CString& arg) {
    CString out;
    out.Format(format, arg.GetString());
    return out;
}

}  // namespace

// Number of living strips. The first constructor fills the shared looks and makes the pen, and the
// last destructor deletes the pen, so a console that is closed and opened again starts with fresh
// ones.
int CMixerBaseStrip::s_nStripCount = 0;
std::array<NWCTRLLOOK, CMixerBaseStrip::kLookCount> CMixerBaseStrip::s_stripLooks = [] {
    std::array<NWCTRLLOOK, kLookCount> looks;
    looks.fill(DefaultNWLook());
    return looks;
}();
HPEN CMixerBaseStrip::s_hStripPen = nullptr;

// ---- construction and shared looks

void CMixerBaseStrip::ReadLookColours() {
    // Touches the text colour alone and leaves styles and margins as FillLooks set them, which
    // lets the colour hint call it at any time. LOOK_E takes the alternate colour, the other looks
    // the normal one.
    for (int i = 0; i < kLookCount; ++i)
        s_stripLooks[i].crText = GetColorFromTable(i == LOOK_E ? kColourTextAlt : kColourText);
}

void CMixerBaseStrip::FillLooks() {
    // Replaces the low 16 bits of the style and keeps the high ones, so whatever the default look
    // or a copied look carries up there survives.
    auto set = [](NWCTRLLOOK& look, DWORD style, int value1, int value2, DWORD mask) {
        look.style = (look.style & ~0xFFFFu) | style;
        look.nAlign = value1;
        look.nMargin = value2;
        look.dwMask = mask;
    };
    auto fresh = [&](int i, DWORD style, int v1, int v2, DWORD mask) {
        s_stripLooks[i] = DefaultNWLook();
        set(s_stripLooks[i], style, v1, v2, mask);
    };
    // K and J first, I from K, G, H from G, F from H, then B, D, C, then A and E.
    fresh(LOOK_K, 0x1151, 0, 0, 0x0348);
    fresh(LOOK_J, 0x0150, 0, 0, 0x8348);
    s_stripLooks[LOOK_I] = s_stripLooks[LOOK_K];
    // Clears the two lowest style bits of the copy, turning 0x1151 into 0x1150; the rest of the
    // look stays that of K.
    s_stripLooks[LOOK_I].style &= ~3u;
    fresh(LOOK_G, 0x1141, 0, 4, 0x27C8);
    s_stripLooks[LOOK_H] = s_stripLooks[LOOK_G];
    set(s_stripLooks[LOOK_H], 0x1045, 0, 4, 0x27C8);
    // Copied after H has received its own style: H is 0x1045 by now, so clearing the two lowest
    // bits gives F 0x1044. Copied earlier, F would inherit G's 0x1141.
    s_stripLooks[LOOK_F] = s_stripLooks[LOOK_H];
    s_stripLooks[LOOK_F].style &= ~3u;
    fresh(LOOK_B, 0x1151, 0, 5, 0x3348);
    fresh(LOOK_D, 0x1154, 0, 4, 0x3388);
    fresh(LOOK_C, 0x1151, 0, 4, 0x3348);
    fresh(LOOK_A, 0x1154, 1, 0, 0x13C8);
    fresh(LOOK_E, 0x1551, 1, 0, 0x1B48);
    // Must come last: fresh() starts again from the default look and would wipe colours read
    // before it.
    ReadLookColours();
}

CMixerBaseStrip::CMixerBaseStrip(IMixerStripPane* view, CQuorvaneDoc* doc, UINT id)
    : m_nId(id), m_pView(view), m_pDoc(doc) {
    // The test uses the count before the increment, so the block runs for the first living strip
    // and the others reuse its looks and pen.
    if (s_nStripCount++ == 0) {
        FillLooks();
        if (s_hStripPen)
            ::DeleteObject(s_hStripPen);
        s_hStripPen = ::CreatePen(PS_SOLID, 1, ShadeColor(GetColorFromTable(kColourFrame), 0.25));
    }
    m_pDropTarget = new CMixerBinDropTarget();
    m_bmpModuleA.id = kBmpModuleA;
    m_bmpModuleB.id = kBmpModuleB;
    m_bmpModuleC.id = kBmpModuleC;
    // The three module backgrounds are loaded through the shared cache, and the destructor
    // releases the same three ids. Adding a bitmap here needs a matching release there.
    CBitmapCache* cache = CBitmapCache::GetInstance();
    HDC screen = ::GetDC(nullptr);
    CDC dc;
    dc.Attach(screen);
    for (STRIPBITMAP* bmp : {&m_bmpModuleA, &m_bmpModuleB, &m_bmpModuleC}) {
        cache->LoadBitmap(bmp->id, nullptr, &dc, GetColorFromTable(kColourFrame), 0);
        BITMAP info{};
        // The size is read once and kept, as TileBitmap steps by it. A bitmap that cannot be
        // loaded leaves the size as it was, and TileBitmap skips sizes of zero or less.
        if (CBitmap* b = cache->GetBitmap(bmp->id); b && ::GetObjectW(*b, sizeof info, &info)) {
            bmp->cx = info.bmWidth;
            bmp->cy = info.bmHeight;
        }
    }
    // The wrapper has to let go of the screen DC before ReleaseDC returns it, because the handle
    // is borrowed from the system and must not be deleted.
    dc.Detach();
    ::ReleaseDC(nullptr, screen);
}

// The controls go first, while the drop target still exists, since DeleteAllControls takes the bin
// away from it. The drop target is deleted last, after the window it was registered for is gone.
// Virtual calls made from here reach this class's versions and not those of a derived strip.
CMixerBaseStrip::~CMixerBaseStrip() {
    DeleteAllControls();
    CBitmapCache* cache = CBitmapCache::GetInstance();
    for (const STRIPBITMAP* bmp : {&m_bmpModuleA, &m_bmpModuleB, &m_bmpModuleC})
        cache->Release(bmp->id);
    if (--s_nStripCount == 0 && s_hStripPen) {
        ::DeleteObject(s_hStripPen);
        s_hStripPen = nullptr;
    }
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    delete m_pDropTarget;
}

BOOL CMixerBaseStrip::CreateStrip(CWnd* parent, const RECT& rect, UINT childId) {
    return CreateEx(0, nullptr, u"strip", WS_CHILD | WS_VISIBLE, rect, parent, childId);
}

CMixerManager* CMixerBaseStrip::GetManager() const { return m_pView ? m_pView->GetMixerManager() : nullptr; }

// Null without a document or sequence, so callers test the result before each use.
ITopologyManager* CMixerBaseStrip::GetTopology() const {
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    return seq ? seq->GetTopology() : nullptr;
}

// Asks the topology for a meter on the node id at the given metering point, then gives it the
// program's meter options. Null when there is no topology or the meter cannot be made; without an
// application object the meter is returned without options.
IVUMeter* CMixerBaseStrip::CreateMeterClient(std::int32_t id, std::uint32_t point) const {
    ITopologyManager* topology = GetTopology();
    IVUMeter* client = nullptr;
    if (!topology || FAILED(topology->CreateMeter(id, point, &client)))
        return nullptr;
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ApplyMeterOptions(client);
    return client;
}

IAudioDocument* CMixerBaseStrip::GetAudioDocument() const {
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    return seq ? seq->GetAudioDocument() : nullptr;
}

// The strip's id doubles as the track id here, so the result depends on the document knowing a
// track by that id and may be null; callers check it.
CTrack* CMixerBaseStrip::GetTrack() { return m_pDoc ? m_pDoc->GetTrackById(static_cast<std::int32_t>(m_nId)) : nullptr; }

// ---- hints and refreshes

void CMixerBaseStrip::OnMixerHint(int code) {
    // Maps a hint to the smallest refresh that answers it. The colour hint re-reads the shared
    // looks before ApplyLooks hands them to the controls; in the other order the controls would
    // get the previous colours.
    switch (code) {
        case kHintColours:
            ReadLookColours();
            ApplyLooks();
            Invalidate(TRUE);
            break;
        case kHintResetPeaks: ResetMeterPeaks(); break;
        case kHintSendNames: UpdateSendTips(); break;
        case kHintSendStatesA:
            UpdateSendStates();
            UpdateEqTips();  // the channel EQ was switched on or off
            break;
        case kHintSendStatesB:
        case kHintSendStatesC: UpdateSendStates(); break;
        case CMixerFxBin::kHintEffects: RefreshFxBin(); break;
        case kHintPlugInLists:
            if (m_pFxBin)
                m_pFxBin->ReleaseMenu();
            break;
        default: break;
    }
}

// Returns 1 when the strip has no bin and 0 once it was rebuilt. New rows have no place yet, so
// the layout runs after the rebuild and the whole strip is repainted after that.
int CMixerBaseStrip::RefreshFxBin() {
    if (!m_pFxBin)
        return 1;
    m_pFxBin->RebuildRows();
    RecalcLayout();
    Invalidate(TRUE);
    return 0;
}

// Full refresh. The layout is the last step, because the steps before it may change which controls
// exist, how they look and therefore how large they are.
void CMixerBaseStrip::RefreshAll() {
    EnableMeters(TRUE);
    if (m_pFxBin)
        m_pFxBin->RebuildParamControls();
    RefreshLooks();
    OnAfterRefresh();
    RecalcLayout();
}

// The stamp tells one refresh pass from the next: when a strip is called again with the stamp it
// has already handled, it returns at once. A null stamp does nothing. The stamp is stored after
// the widgets were updated.
void CMixerBaseStrip::RefreshFromParams(const std::int32_t* stamp) {
    if (!stamp || *stamp == m_nRefreshStamp)
        return;
    for (auto& [control, binding] : m_bindings)
        binding->UpdateWidget();
    RefreshEqPlot();
    m_nRefreshStamp = *stamp;
}

void CMixerBaseStrip::RefreshEqPlot() {
    if (!m_pEqPlot)
        return;
    for (const EQBANDREC& band : m_eqBands)
        if (band.pQ && band.pQ->GetField(kNWStateFocus) != 0) {
            m_pEqPlot->MarkDirty();
            InvalidateControl(band.pQ);
        }
}

void CMixerBaseStrip::SetHighlighted(BOOL on) {
    // Reduced to TRUE or FALSE first, because the comparison below is by value: a caller passing 2
    // would otherwise look different from a stored TRUE and repaint for nothing.
    on = on ? TRUE : FALSE;
    if (on == m_bHighlighted)
        return;
    m_bHighlighted = on;
    Invalidate(TRUE);
}

// ---- controls

void CMixerBaseStrip::CreateControls() {
    auto* chooser = new CNWBitmapDropDownCtrl(this, kBmpDestChooser, kBmpDestChooser, 0, 0);
    chooser->SetName(LoadResString(17306));
    m_pDestChooser = chooser;
    m_pSendUp = new CNWBitmapButton(this, kBmpSendUp, 0, 0, TRUE, 1);
    m_pSendDown = new CNWBitmapButton(this, kBmpSendDown, 0, 0, TRUE, 1);
    AddControl(m_pDestChooser, TRUE, FALSE);
    AddControl(m_pSendUp, FALSE, FALSE);
    AddControl(m_pSendDown, FALSE, FALSE);
    // Hidden from the start: the two scroll buttons are shown by LayoutSends when there are more
    // sends than rows.
    for (CNWControl* c : {m_pDestChooser, m_pSendUp, m_pSendDown})
        c->SetVisible(0);
    m_bControlsCreated = TRUE;
}

HRESULT CMixerBaseStrip::ApplyLooks() {
    if (m_pDestChooser)
        m_pDestChooser->SetLook(&s_stripLooks[LOOK_D]);
    // A local copy, so clearing bits 6 and 7 (0x1151 becomes 0x1111) affects the scroll buttons
    // and not the shared look K.
    NWCTRLLOOK scroll = s_stripLooks[LOOK_K];
    scroll.style &= ~(3u << 6);
    for (CNWControl* c : {m_pSendUp, m_pSendDown})
        if (c)
            c->SetLook(&scroll);
    CMixerManager* manager = GetManager();
    std::int32_t width = 1;
    // The width mode is needed for the knobs below. Without a manager, or when the mode cannot be
    // read, the method returns the failure with the chooser and scroll buttons done but the send
    // controls and the bin untouched.
    const HRESULT hr = manager ? manager->GetStripWidthMode(static_cast<std::int32_t>(m_nId), &width) : E_FAIL;
    if (FAILED(hr))
        return hr;
    NWCTRLLOOK knob = s_stripLooks[LOOK_H];
    // Bits 8 and 9 follow the strip's width: mode 0 sets both, so H's 0x1045 becomes 0x1345, and
    // any other mode clears them. The change is made on a copy, as strips of different widths
    // share the table.
    knob.style = (knob.style & ~(3u << 8)) | (width == 0 ? (3u << 8) : 0u);
    for (const SENDREC& s : m_sends) {
        for (CNWControl* c : {s.pLevel, s.pPan})
            if (c)
                c->SetLook(&knob);
        for (CNWControl* c : {s.pLevelText, s.pPanText})
            if (c)
                c->SetLook(&s_stripLooks[LOOK_A]);
        for (CNWControl* c : {s.pEnable, s.pPrePost})
            if (c)
                c->SetLook(&s_stripLooks[LOOK_I]);
        if (s.pDest)
            s.pDest->SetLook(&s_stripLooks[LOOK_C]);
        if (s.pLfe)
            s.pLfe->SetLook(&s_stripLooks[LOOK_H]);
    }
    if (m_pFxBin)
        m_pFxBin->ApplyLooks();
    return S_OK;
}

// Lets the Tab key reach exactly the controls that are visible now. It has to run after the
// visibility of the controls was settled, otherwise hidden ones keep their tab stop.
void CMixerBaseStrip::ResetControlStates() {
    for (CNWControl* c : GetControls())
        c->SetField(kNWStateTabStop, c->GetField(kNWStateVisible));
    InvalidateTabOrder();
}

// Common last part of the layout: places the name below the module area, settles the tab stops and
// repaints. It does nothing before the window exists, since there is no client area to measure.
void CMixerBaseStrip::RecalcLayout() {
    if (!m_hWnd)
        return;
    RECT r{};
    GetClientRect(&r);
    // The name sits under the modules, two pixels inside the strip: with a module area ending at
    // 400 its top is 402. Without a manager it goes to the top of the strip.
    if (CMixerManager* manager = GetManager())
        r.top = manager->GetModuleAreaBottom();
    ::InflateRect(&r, -2, -2);
    if (m_pNameCtrl) {
        SIZE size{};
        m_pNameCtrl->GetSize(&size);
        size.cx = r.right - r.left;
        m_pNameCtrl->SetSize(&size, FALSE);
        const POINT at{r.left, r.top};
        m_pNameCtrl->SetPosition(&at, FALSE);
    }
    // In the inspector, controls whose top lies above -2 are hidden, so they are neither drawn nor
    // reached by Tab. The name is exempt, having just been placed above.
    if (m_bInInspector)
        for (CNWControl* c : GetControls())
            if (c != m_pNameCtrl && c->GetRect().top < -2)
                c->SetVisible(0);
    ResetControlStates();
    // The plot is told that its picture and its bands are out of date, so it is worked out again
    // for the new size at the next paint.
    if (m_pEqPlot) {
        m_pEqPlot->MarkDirty();
        m_pEqPlot->MarkBandsChanged();
    }
    Invalidate(TRUE);
}

void CMixerBaseStrip::UpdateAll() {
    ITopologyManager* topology = GetTopology();
    // A destination keeps its previous name when the topology is missing or cannot name the bus;
    // the text is replaced on success alone.
    for (const SENDREC& s : m_sends) {
        std::u16string name;
        if (s.pDest && topology && SUCCEEDED(topology->GetBusName(s.nDestId, &name)))
            s.pDest->SetName(CString(name.c_str()));
    }
    if (m_pFxBin)
        m_pFxBin->UpdateRowStates();
    CNWControlSite::UpdateAll();
}

void CMixerBaseStrip::SetFocusControl(CNWControl* control, BOOL byUser) {
    // Read before the base call changes the focus, since the view is told only when the focus
    // really moves to another control. The bin, in contrast, hears of it even when the control
    // already had the focus.
    CNWControl* before = GetFocusControl();
    CNWControlSite::SetFocusControl(control, byUser);
    // A control that takes the focus brings its strip into view.
    if (control && control != before && m_pView)
        m_pView->OnStripControlFocus(this);
    if (control && m_pFxBin)
        m_pFxBin->OnRowFocus(control);
}

void CMixerBaseStrip::DeleteAllControls() {
    // Bindings hold pointers to their controls, so they are destroyed before the controls are.
    // After that the bin and the kept pointers are cleared, which makes a second call harmless.
    m_bindings.clear();
    CNWControlSite::DeleteAllControls();
    // The bin's rows and buttons went with the site's controls.
    if (m_pDropTarget)
        m_pDropTarget->SetBin(nullptr);
    delete m_pFxBin;
    m_pFxBin = nullptr;
    m_pDestChooser = m_pSendUp = m_pSendDown = m_pNameCtrl = m_pMute = nullptr;
    m_pEqOnOff = m_pEqBandSel = nullptr;
    m_pEqPlot = nullptr;
    m_eqBands.clear();
}

void CMixerBaseStrip::RemoveControl(CNWControl* control) {
    // The binding goes first, while the control is still part of the site. A control without a
    // binding is normal and simply skips this.
    if (m_bindings.count(control))
        UnbindControl(control);
    CNWControlSite::RemoveControl(control);
    m_controlIds.erase(control);
    // The caller deletes the control: forget it wherever the strip keeps it.
    for (CNWControl** field : {&m_pDestChooser, &m_pSendUp, &m_pSendDown, &m_pNameCtrl, &m_pMute, &m_pEqOnOff,
                               &m_pEqBandSel})
        if (*field == control)
            *field = nullptr;
    for (EQBANDREC& band : m_eqBands)
        for (CNWControl** field : {&band.pGain, &band.pFreq, &band.pQ, &band.pEnable, &band.pType})
            if (*field == control)
                *field = nullptr;
    if (control == m_pEqPlot)
        m_pEqPlot = nullptr;
}

void CMixerBaseStrip::ClientToScreen(POINT* p) { ::ClientToScreen(m_hWnd, p); }
void CMixerBaseStrip::ScreenToClient(POINT* p) { ::ScreenToClient(m_hWnd, p); }

// ---- bindings

HRESULT CMixerBaseStrip::BindControl(CNWControl* control, IAudioDocument* audioDoc, double value,
                                     double connectionValue, const GUID& paramType, const GUID& container,
                                     const GUID& classId, const GUID& fourth, BOOL modeFlag, std::uint32_t paramIndex,
                                     BOOL toggle) {
    // Creates the binding, stores it under its control and attaches it to the parameter. A binding
    // the control already had is replaced and destroyed. The new entry stays in m_bindings even
    // when Attach fails, and the caller gets that failure.
    if (!control)
        return E_POINTER;
    auto binding = std::make_unique<CStripBinding>(control, toggle);
    // Taken before the move below leaves the local pointer empty; the object stays at the same
    // address, now owned by the map.
    CStripBinding* raw = binding.get();
    m_bindings[control] = std::move(binding);
    GUID stripKind = GUID_NULL;
    GetStripClassId(&stripKind);
    const CString name = control->GetText();
    WidgetConnectionParams params;
    params.name = name.GetString();
    params.neutral = connectionValue;
    params.connectionType = modeFlag ? kModeNoRecord : kModeStrip;
    params.container = stripKind;
    // m_nBindContainer overrides the index the connection is filed under when it is zero or more;
    // a negative value means the strip's own id.
    params.containerIndex = m_nBindContainer >= 0 ? static_cast<std::uint32_t>(m_nBindContainer) : m_nId;
    params.containerSub = fourth;
    params.category = container;
    params.subCategory = classId;
    params.parameter = paramType;
    params.parameterIndex = paramIndex;
    return raw->Attach(audioDoc, params, value, FALSE);
}

HRESULT CMixerBaseStrip::BindControlDefault(CNWControl* control, IAudioDocument* audioDoc, double value,
                                            double connectionValue, const GUID& paramType, BOOL modeFlag,
                                            std::uint32_t paramIndex, BOOL toggle) {
    // Shorthand for parameters that belong to the strip itself: the default category and no
    // sub-category or container part.
    return BindControl(control, audioDoc, value, connectionValue, paramType, kContainerDefault, GUID_NULL, GUID_NULL,
                       modeFlag, paramIndex, toggle);
}

// Erasing the map entry destroys the binding. E_INVALIDARG tells the caller that the control had
// none.
HRESULT CMixerBaseStrip::UnbindControl(CNWControl* control) {
    const auto it = m_bindings.find(control);
    if (it == m_bindings.end())
        return E_INVALIDARG;
    m_bindings.erase(it);
    return S_OK;
}

CStripBinding* CMixerBaseStrip::GetBinding(CNWControl* control) const {
    const auto it = m_bindings.find(control);
    return it == m_bindings.end() ? nullptr : it->second.get();
}

void CMixerBaseStrip::OnControlValueChanged(CNWControl* control) {
    // The EQ band selector picks what is shown and is no parameter, so it is dealt with before the
    // bindings.
    if (OnEqBandSelChanged(control))
        return;
    if (CStripBinding* b = GetBinding(control))
        b->SetUserValue(control->GetValue());
}

void CMixerBaseStrip::OnBeginControlEdit(CNWControl* control) {
    // Opens the touch that OnEndControlEdit closes. The values written in between belong to one
    // gesture, so the two calls must come in pairs.
    if (CStripBinding* b = GetBinding(control))
        b->BeginTouch();
}

void CMixerBaseStrip::OnEndControlEdit(CNWControl* control) {
    if (CStripBinding* b = GetBinding(control)) {
        b->EndTouch();
        // The document is marked as changed when the gesture ends, whether or not the value ended
        // up different. Controls without a binding never mark it here.
        if (m_pDoc)
            m_pDoc->SetModifiedFlag(TRUE);
    }
}

// ---- context menus

UINT CMixerBaseStrip::SendsRebuildMessage() {
    // The number is known at run time only, which is why WindowProc compares it with an if before
    // the switch rather than in a case label. The static keeps the registration to one call.
    static const UINT message = ::RegisterWindowMessageW(u"strip_sends_rebuild");
    return message;
}

UINT CMixerBaseStrip::InspectorPickerMessage() {
    static const UINT message = ::RegisterWindowMessageW(u"insp_picker");
    return message;
}

void CMixerBaseStrip::OnControlContextMenu(CNWControl* control, UINT, HMENU menu) {
    if (!control)
        return;
    // The specialised handlers are asked in turn, and the first one that takes the control ends
    // the call. What remains gets the automation menu through its binding or, for the name in the
    // inspector, the picker.
    if (OnSendContextMenu(control, menu))
        return;
    if (OnEqBandSelMenu(control, menu))
        return;
    if (OnEqContextMenu(control, menu))
        return;
    if (m_pFxBin && m_pFxBin->OnRowContextMenu(control))
        return;
    if (CStripBinding* b = GetBinding(control)) {
        GUID type = GUID_NULL;
        std::uint32_t index = 0;
        b->GetParameterAttributes(&type, &index);
        // Controls of a track the transport skips offer no automation, except the unbound kind.
        if (type != guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F"))
            if (CTrack* track = GetTrack(); track && track->GetStrip().archived)
                return;
        HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kControlMenu));
        if (!loaded)
            return;
        CMenu popup;
        // The submenu still belongs to the loaded menu. It is therefore detached from the wrapper
        // before DestroyMenu(loaded) below, so that it is not destroyed twice.
        popup.Attach(::GetSubMenu(loaded, 1));
        CColorMenu gangs(FALSE);
        gangs.CreatePopupMenu();
        AppendSendPanLinkItem(b, popup);
        IWidgetAutomationMenus* menus = GetWidgetAutomationMenus();
        if (menus)
            menus->AppendWidgetAutomationMenu(m_pDoc, b->GetConnection(), &popup, &gangs, FALSE, nullptr);
        // The parameter's envelopes, when it has any, in a submenu of their own.
        IWidgetAutomationContext* context = GetWidgetAutomationContext();
        CMenu envelopes;
        envelopes.CreatePopupMenu();
        const std::u16string envelopesLabel = resources::loadString(kEnvelopesLabel);
        if (context && envelopes.GetSafeHmenu() &&
            SUCCEEDED(context->AppendWidgetEnvelopeMenu(m_pDoc, b->GetConnection(), &envelopes, kFirstEnvelopeId)) &&
            envelopes.GetMenuItemCount() > 0) {
            popup.AppendMenu(MF_SEPARATOR);
            // The popup owns it from here on.
            popup.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(envelopes.Detach()), envelopesLabel.c_str());
        } else {
            envelopes.DestroyMenu();
        }
        // A parameter slider of the effects bin lists every parameter of its plug-in, to show
        // another one (commands 1 and up).
        CMenu params;
        params.CreatePopupMenu();
        const BOOL paramItems = m_pFxBin && params.GetSafeHmenu() && m_pFxBin->FillParamMenu(control, &params) &&
                                params.GetMenuItemCount() > 0;
        // Doubles as a flag: a menu command is never 0 at the test below, so a count of 0 makes
        // "id <= paramCount" fail and m_pFxBin is not touched when it gave no items.
        const UINT paramCount = paramItems ? static_cast<UINT>(params.GetMenuItemCount()) : 0;
        if (paramItems) {
            popup.AppendMenu(MF_SEPARATOR);
            const int n = params.GetMenuItemCount();
            for (int i = 0; i < n; ++i) {
                // Items are copied one by one with their id and check mark, as params is destroyed
                // before the popup opens. Labels are cut to 63 characters.
                WCHAR label[64] = {};
                ::GetMenuStringW(params, static_cast<UINT>(i), label, 64, MF_BYPOSITION);
                const UINT itemId = ::GetMenuItemID(params, i);
                const UINT state = ::GetMenuState(params, static_cast<UINT>(i), MF_BYPOSITION);
                popup.AppendMenu(MF_STRING | (state & MF_CHECKED), itemId, label);
            }
        }
        params.DestroyMenu();
        POINT at{control->GetRect().left, control->GetRect().top};
        ClientToScreen(&at);
        // With TPM_RETURNCMD the chosen id is returned and no WM_COMMAND is sent; 0 means the menu
        // was closed without a choice.
        const UINT id = static_cast<UINT>(
            ::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
        popup.Detach();
        ::DestroyMenu(loaded);
        if (id == 0)
            return;
        // The ids decide who answers, in this order: the envelope block, the automation menu, the
        // bin's parameters, the pan link, the value write. The later steps are skipped once the
        // automation menu reports the command as handled, so new ids must not overlap those
        // ranges.
        if (context && id >= kFirstEnvelopeId && id < kFirstEnvelopeId + CWidgetParamConnection::kEnvelopeMenuBlock) {
            context->ChooseWidgetEnvelope(m_pDoc, b->GetConnection(), id - kFirstEnvelopeId);
            return;
        }
        BOOL handled = FALSE;
        if (menus)
            menus->HandleWidgetAutomationCommand(id, m_pDoc, b->GetConnection(), &handled);
        if (!handled && id <= paramCount) {
            m_pFxBin->OnParamMenuCommand(control, id);
            return;
        }
        if (!handled && (id == kCmdLinkBusPan || id == kCmdLinkTrackPan)) {
            ToggleSendPanLink(b);
            return;
        }
        if (!handled && id == kCmdWriteValue) {
            // The control's own SetValue skips an unchanged value: write it as one gesture.
            control->BeginUserEdit();
            OnControlValueChanged(control);
            control->EndUserEdit();
        }
        return;
    }
    if (control == m_pNameCtrl && m_bInInspector) {
        RECT r = control->GetRect();
        // A RECT is two points in memory, left/top and right/bottom, so each half is converted to
        // screen coordinates in place.
        ClientToScreen(reinterpret_cast<POINT*>(&r.left));
        ClientToScreen(reinterpret_cast<POINT*>(&r.right));
        if (CWnd* parent = GetParent())
            ::PostMessageW(parent->m_hWnd, InspectorPickerMessage(), 0,
                           MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.bottom)));
    }
}

// ---- typed values

BOOL CMixerBaseStrip::BeginValueEdit(CProperty* property, const RECT& rect) {
    CCellPropEditCtrl editor(nullptr, property, -1);
    return editor.EditCell(this, rect, WS_BORDER | ES_AUTOHSCROLL, 0, 0, nullptr, 1, nullptr);
}

void CMixerBaseStrip::OnControlActivated(CNWControl* control) { OnEqActivate(control); }

void CMixerBaseStrip::OnControlClicked(CNWControl* control, UINT) {
    // Sends, the EQ switch and the bin get the click first. What is left opens a typed-value field
    // over the control, provided it has a binding and is not a toggle.
    if (OnSendActivate(control))
        return;
    if (control && control == m_pEqOnOff) {
        OnEqActivate(control);
        return;
    }
    if (m_pFxBin) {
        if (m_pFxBin->OnRowClicked(control) || m_pFxBin->OnScrollButton(control))
            return;
        if (m_pFxBin->OnBypassButton(control)) {
            if (m_pDoc)
                m_pDoc->Notify(nullptr, CMixerFxBin::kHintEffects, -1);
            return;
        }
    }
    CStripBinding* b = GetBinding(control);
    if (!b || b->IsToggle())
        return;
    const double v = control->GetValue();
    GUID type = GUID_NULL, category = GUID_NULL, classId = GUID_NULL;
    std::uint32_t index = 0;
    if (FAILED(b->GetParameterAttributes(&type, &index)))
        return;
    b->GetCategoryAttributes(&category, &classId);
    const RECT rect = control->GetRect();
    // Runs the edit on the property, then asks back() for the result as a 0 to 1 position, so
    // back() must read the same property. A refused edit leaves the control alone; a result such
    // as 1.2 is held to 1.0.
    auto edit = [&](CProperty& prop, auto back) {
        if (BeginValueEdit(&prop, rect))
            control->SetValue(std::clamp(back(), 0.0, 1.0), TRUE);
    };
    if (IsOneOf(type, {kParamVolume, kParamSendLevel, kParamInputGain})) {
        CPropDBFine db(0.0, -144.0, 6.0);
        // The control's position is not linear in decibels, so the property converts both ways:
        // fader position in here, fader position out after the edit.
        db.SetFaderPos(v);
        edit(db, [&] { return db.GetFaderPos(); });
    } else if (IsOneOf(type, {kParamPan, kParamSendPan, kParamInputPan})) {
        CPropPan pan(v, 0.0, 1.0);
        edit(pan, [&] { return pan.Get(); });
    } else if (IsOneOf(type, {kParamLfe, kParamSendLfe})) {
        CPropDBFine db(0.0, -75.1, 6.0);
        db.SetFaderPos(v);
        edit(db, [&] { return db.GetFaderPos(); });
    } else if (type == kParamController) {
        // Of the controller parameters, number 7 alone can be typed; a click on another one does
        // nothing.
        if (index != 7)
            return;
        // The position is rounded to a MIDI step and divided back: 0.5 gives 63.5 + 0.5 = 64, and
        // leaving 64 in place returns 64 / 127, about 0.504.
        CPropInt n(Truncate(v * 127 + 0.5), 0, 127);
        edit(n, [&] { return n.Get() / 127.0; });
    } else if (IsOneOf(type, {kParam14BitA, kParam14BitB})) {
        // Same scheme over 14 bits: 0.5 gives 8191.5 + 0.5 = 8192 out of 16383.
        CPropRPN n(Truncate(v * 16383 + 0.5), 0);
        edit(n, [&] { return n.Get() / 16383.0; });
    } else if (type == kParamTrim) {
        // The range 0 to 1 covers -18 to +18: position 0.75 shows 9, and typing 9 gives (9 + 18) /
        // 36 = 0.75 again.
        CPropDouble x(v * 36 - 18, -18, 18);
        edit(x, [&] { return (x.Get() + 18) / 36; });
    } else if (type == kParamSigned) {
        // The range 0 to 1 covers -127 to 127 with 0.5 at zero. std::round is used here because
        // the value may be negative, where adding 0.5 and cutting would round the wrong way.
        CPropInt n(static_cast<std::int32_t>(std::round(v * 254 - 127)), -127, 127);
        edit(n, [&] { return (n.Get() + 127) / 254.0; });
    } else if (classId == kCategoryChannelEq) {
        IEqProxy* eq = nullptr;
        if (FAILED(GetEqParams(&eq)) || !eq)
            return;
        IMediaParamValueMap* map = nullptr;
        if (SUCCEEDED(eq->QueryInterface(platform::com::uuidof<IMediaParamValueMap>(), reinterpret_cast<void**>(&map))) &&
            map) {
            // The limits offered to the user are the display values of positions 0 and 1, so the
            // EQ's own map decides the range and unit. The typed number goes back through the same
            // map, and the control is left alone if that fails.
            float lo = 0, hi = 0, now = 0;
            map->MapToDisplayValue(index, 0.0f, &lo);
            map->MapToDisplayValue(index, 1.0f, &hi);
            map->MapToDisplayValue(index, static_cast<float>(v), &now);
            CPropDouble x(now, lo, hi);
            if (BeginValueEdit(&x, rect)) {
                float back = 0;
                if (SUCCEEDED(map->MapFromDisplayValue(index, static_cast<float>(x.Get()), &back)))
                    control->SetValue(std::clamp(static_cast<double>(back), 0.0, 1.0), TRUE);
            }
            map->Release();
        }
        eq->Release();
    }
}

// ---- value texts

void CMixerBaseStrip::FormatControlValue(CNWControl* control, CString* text) {
    if (!text)
        return;
    CStripBinding* b = GetBinding(control);
    if (!b)
        return;
    const double v = control->GetValue();
    GUID type = GUID_NULL, category = GUID_NULL, classId = GUID_NULL;
    std::uint32_t index = 0;
    b->GetParameterAttributes(&type, &index);
    b->GetCategoryAttributes(&category, &classId);
    // The low byte of the index holds the controller number; number 10, MIDI pan, is written as a
    // pan position and the others as 0 to 127.
    const int controller = static_cast<int>(index & 0xFF);

    if (IsOneOf(type, {kParamVolume, kParamOutputGainA, kParamOutputGainB, kParamSendLevel, kParamInputGain,
                       kParamLfe, kParamSendLfe})) {
        CPropDBFine db(0.0, -144.0, 6.0);
        db.SetFaderPos(v);
        db.Format(*text);
    } else if (IsOneOf(type, {kParamPan, kParamSendPan, kParamInputPan}) ||
               (type == kParamController && controller == 10)) {
        CPropPan(v, 0.0, 1.0).Format(*text);
    } else if (type == kParamController) {
        text->Format(u"%d", Truncate(v * 127 + 0.5));
    } else if (IsOneOf(type, {kParam14BitA, kParam14BitB})) {
        text->Format(u"%d", Truncate(v * 16383 + 0.5));
    } else if (type == kParamTrim) {
        text->Format(u"%.1f", v * 36 - 18);
    } else if (type == kParamSigned) {
        const double w = control->GetValue() * 254 - 127;
        // Rounds away from zero on both sides, matching std::round in the typed edit: position
        // 0.25 gives -63.5 and shows -64.
        text->Format(u"%d", w >= 0 ? Truncate(w + 0.5) : Truncate(w - 0.5));
    } else if (type == kParamPhase) {
        *text = LoadResString(v < 0.5 ? kStrPhaseOff : kStrPhaseOn);
    } else if (type == kParamInterleave) {
        *text = LoadResString(v < 0.5 ? kStrMono : kStrStereo);
    } else if (type == kParamInputEcho) {
        UINT id = kStrEchoOn;
        if (v < 0.5) {
            CTrack* track = GetTrack();
            // An echo that is off still shows as automatic when the program echoes the current
            // track and this strip is that track. Audio tracks are excluded and show plain off.
            const bool autoEcho = track && !track->IsAudioTrack() && GetAlwaysEchoCurrentTrack() && m_pDoc &&
                                  m_pDoc->GetCurrentTrack() == static_cast<std::int32_t>(m_nId);
            id = autoEcho ? kStrEchoAuto : kStrEchoOff;
        }
        *text = LoadResString(id);
    } else if (IsOneOf(type, {kParamSendEnable, kParamSendPrePost})) {
        const bool enable = type == kParamSendEnable;
        // The binding does not say which send it serves, so the send is found by comparing the
        // control pointer; its destination's name then fills the text. An unknown control leaves
        // the text unchanged.
        const auto it = std::find_if(m_sends.begin(), m_sends.end(), [&](const SENDREC& s) {
            return (enable ? s.pEnable : s.pPrePost) == control;
        });
        if (it == m_sends.end())
            return;
        std::u16string name;
        if (ITopologyManager* topology = GetTopology())
            topology->GetBusName(it->nDestId, &name);
        const UINT id = enable ? (v < 0.5 ? kStrSendOff : kStrSendOn) : (v < 0.5 ? kStrSendPost : kStrSendPre);
        *text = FormatOf(LoadResString(id), CString(name.c_str()));
    } else if (classId == kCategoryChannelEq) {
        IEqProxy* eq = nullptr;
        if (FAILED(GetEqParams(&eq)) || !eq)
            return;
        float real = 0.0f;
        IMediaParamValueMap* map = nullptr;
        if (SUCCEEDED(eq->QueryInterface(platform::com::uuidof<IMediaParamValueMap>(), reinterpret_cast<void**>(&map))) &&
            map)
            map->MapToDisplayValue(index, static_cast<float>(v), &real);
        std::int32_t kind = -1;
        eq->GetParamKind(static_cast<std::int32_t>(index), &kind);
        // The EQ reports what sort of value the parameter is, and that selects unit and precision.
        // Frequencies switch at 1000: 440 shows as 440.0Hz and 2500 as 2.50K.
        switch (kind) {
            case 0: text->Format(u"%.1fdB", real); break;
            case 1:
                if (real < 1000.0f)
                    text->Format(u"%.1fHz", real);
                else
                    text->Format(u"%.2fK", real * 0.001);
                break;
            case 2: text->Format(u"%.1f", real); break;
            case 3: {
                const auto band = std::find_if(m_eqBands.begin(), m_eqBands.end(),
                                               [&](const EQBANDREC& r) { return r.pType == control; });
                // The position selects one of the filter types this band supports. With three
                // codes n is 2, so 0.5 gives 1.5, cut to index 1. The band's place in m_eqBands
                // serves as its number in the EQ, so the two orders must match.
                std::vector<std::int32_t> codes;
                if (band != m_eqBands.end() &&
                    SUCCEEDED(eq->GetBandFilterTypes(static_cast<std::int32_t>(band - m_eqBands.begin()), &codes)) &&
                    !codes.empty()) {
                    const int n = static_cast<int>(codes.size()) - 1;
                    const int code = codes[static_cast<std::size_t>(std::clamp(Truncate(n * v + 0.5), 0, n))];
                    // The name table has five entries, so a code outside 0 to 4 leaves the text
                    // unchanged instead of reading past it.
                    if (code >= 0 && code < 5)
                        *text = LoadResString(kStrFilterType[code]);
                }
                break;
            }
            case 4: *text = LoadResString(v < 0.5 ? kStrSwitchOff : kStrSwitchOn); break;
            default: break;
        }
        if (map)
            map->Release();
        eq->Release();
    } else if (!b->IsContinuous()) {
        *text = LoadResString(v < 0.5 ? kStrSwitchOff : kStrSwitchOn);
    } else {
        text->Format(u"%d%%", Truncate(v * 100 + 0.05));
    }
}

void CMixerBaseStrip::ShowControlStatus(CNWControl* control) {
    CQuorvaneApp* app = GetQuorvaneApp();
    // Skips working out the tip text unless the accessibility mode is 2 or higher, the levels at
    // which it is put into the hint window.
    if (!app || !control || app->GetAccessibilityMode() < 2)
        return;
    CString text;
    control->GetTipText(&text);
    app->SetHintWindowText(text.GetString());
}

// ---- module layout

void CMixerBaseStrip::LayoutMeter(const METEROPTS* opts, CNWBitmapVUMeter* meter, CNWControl* text, int height) {
    CMixerManager* manager = GetManager();
    if (!meter || !text || !manager)
        return;
    // The meter and its readout hide together when module 1 is closed, when there is no record, or
    // when the record's fifth field is zero.
    if (manager->GetModuleState(1) == 0 || !opts || opts->f[4] == 0) {
        meter->SetVisible(0);
        text->SetVisible(0);
        return;
    }
    meter->SetVisible(1);
    text->SetVisible(1);
    const int channels = meter->GetChannelCount();
    // More channels get narrower bars so that the meter still fits the strip: up to 3 channels use
    // the stereo picture, 4 to 6 the next one, 7 and more the narrowest.
    if (channels < 4)
        meter->SetMeterBitmap(kBmpMeterStereo, 9, 8);
    else if (channels <= 6)
        meter->SetMeterBitmap(kBmpMeterSix, 6, 5);
    else
        meter->SetMeterBitmap(kBmpMeterMany, 4, 3);
    std::int32_t widthMode = 1;
    manager->GetStripWidthMode(static_cast<std::int32_t>(m_nId), &widthMode);
    const int charWidth = std::max(1, GetDisplayFonts().avgCharWidth);
    // Outside width mode 0 the meter gets room for two more characters. With a thickness of 18 and
    // characters 6 wide it is 30, and the readout below is max(24, 32) = 32; in the narrow mode
    // they are 18 and max(24, 20) = 24.
    SIZE meterSize{meter->GetMeterThickness() + (widthMode != 0 ? 2 * charWidth : 0), height};
    meter->SetSize(&meterSize, FALSE);
    SIZE textSize{};
    text->GetSize(&textSize);
    textSize.cx = std::max(4 * charWidth, meterSize.cx + 2);
    text->SetSize(&textSize, FALSE);
    RECT r{};
    GetClientRect(&r);
    ::InflateRect(&r, -2, -2);
    r.top = manager->GetModuleTop(1) + 2;
    // Both are aligned to the right edge, and the readout starts exactly where the meter's height
    // ends.
    const POINT meterAt{r.right - meterSize.cx - 2, r.top};
    meter->SetPosition(&meterAt, FALSE);
    const POINT textAt{r.right - textSize.cx, r.top + height};
    text->SetPosition(&textAt, FALSE);
}

void CMixerBaseStrip::LayoutSends() {
    CMixerManager* manager = GetManager();
    if (!manager)
        return;
    const std::int32_t state = manager->GetModuleState(4);
    const bool shown = state != 0;
    // State 1 splits the module into two rows and the larger states into four; a closed module has
    // none, and the shown test below keeps the division away from zero.
    const int rows = state == 0 ? 0 : state == 1 ? 2 : 4;
    const int visible = m_pView ? m_pView->GetVisibleSendCount() : 0;
    const int height = manager->GetModuleHeight(4);
    const int top = manager->GetModuleTop(4) + 2;
    const int rowHeight = shown && rows > 0 ? height / rows : 0;
    const int count = static_cast<int>(m_sends.size());
    // Sends may have been removed since the last scroll, so the first row is pulled back: with 6
    // sends and 4 visible it can be 0 to 2, and with fewer sends than rows it is 0.
    m_nFirstSend = std::clamp(m_nFirstSend, 0, std::max(0, count - visible));

    RECT r{};
    GetClientRect(&r);
    ::InflateRect(&r, -2, -2);
    SIZE up{};
    if (m_pSendUp)
        m_pSendUp->GetSize(&up);
    // The width of the scroll buttons is kept free at the right edge even while they are hidden,
    // so the rows do not change width when the buttons appear.
    const int u = up.cx;
    if (m_pSendUp && m_pSendDown) {
        if (shown && count > visible) {
            // The arrows show where there is more: up when a send is scrolled off above, down when
            // first + visible is still below the count. With 6 sends, 4 visible and first 0, only
            // down is shown.
            m_pSendUp->SetVisible(m_nFirstSend > 0 ? 1 : 0);
            const POINT upAt{r.right - u, top + 2};
            m_pSendUp->SetPosition(&upAt, FALSE);
            SIZE down{};
            m_pSendDown->GetSize(&down);
            m_pSendDown->SetVisible(m_nFirstSend + visible < count ? 1 : 0);
            const POINT downAt{r.right - u, top + height - down.cy - 2};
            m_pSendDown->SetPosition(&downAt, FALSE);
        } else {
            m_pSendUp->SetVisible(0);
            m_pSendDown->SetVisible(0);
        }
    }

    std::int32_t width = 1;
    manager->GetStripWidthMode(static_cast<std::int32_t>(m_nId), &width);
    int rowY = top + 2;
    int lastY = top + 2;
    for (int i = 0; i < count; ++i) {
        SENDREC& s = m_sends[static_cast<std::size_t>(i)];
        // A send is placed when it is inside the scrolled window and the row before it did not
        // already reach the module's bottom. Sends outside still pass through the visibility calls
        // below, which hide them.
        const bool inWindow = i >= m_nFirstSend && i < m_nFirstSend + visible && lastY < top + height;
        const int on = inWindow && shown && rowY > -2 ? 1 : 0;
        for (CNWControl* c : {s.pLevel, s.pEnable, s.pPrePost, s.pDest})
            if (c)
                c->SetVisible(on);
        // A send has either the surround panner or the plain pan in use. The other one is hidden
        // explicitly, because the send may hold both controls.
        if (s.bSurround) {
            if (s.pSurround)
                s.pSurround->SetVisible(on);
            if (s.pPan)
                s.pPan->SetVisible(0);
        } else if (s.pPan) {
            s.pPan->SetVisible(on);
        }
        for (CNWControl* c : {s.pLevelText, s.pPanText})
            if (c)
                c->SetVisible(on && width != 0 && (c == s.pLevelText || !s.bSurround) ? 1 : 0);
        if (s.pLfe)
            s.pLfe->SetVisible(on && s.pSurround && s.pSurround->HasLfe() ? 1 : 0);
        // Skipping does not advance rowY, so the first send in the window lands in the first row
        // however far the list is scrolled.
        if (!inWindow || !s.pDest || !s.pLevel || !s.pEnable || !s.pPrePost)
            continue;

        int y = rowY;
        SIZE dest{}, knob{}, text{}, enable{};
        s.pDest->GetSize(&dest);
        dest.cx = r.right - u - r.left;
        s.pDest->SetSize(&dest, FALSE);
        const POINT destAt{r.left, y};
        s.pDest->SetPosition(&destAt, FALSE);
        y += dest.cy + 2;
        s.pLevel->GetSize(&knob);
        const POINT knobAt{r.left, y};
        s.pLevel->SetPosition(&knobAt, FALSE);
        if (s.pLevelText) {
            s.pLevelText->GetSize(&text);
            text.cx = r.right - knob.cx - u - r.left;
            s.pLevelText->SetSize(&text, FALSE);
            const POINT textAt{r.left + knob.cx, y};
            s.pLevelText->SetPosition(&textAt, FALSE);
            if (s.pPanText)
                s.pPanText->SetSize(&text, FALSE);
        }
        const int x = r.left + knob.cx;
        s.pEnable->GetSize(&enable);
        // Outside width mode 0 the two buttons sit side by side under the level text; in the
        // narrow mode that text is hidden, so they stack beside the knob.
        if (width != 0) {
            const POINT enableAt{x, y + text.cy + 3};
            s.pEnable->SetPosition(&enableAt, FALSE);
            const POINT prePostAt{x + enable.cx + 2, y + text.cy + 3};
            s.pPrePost->SetPosition(&prePostAt, FALSE);
        } else {
            const POINT enableAt{x, y + 4};
            s.pEnable->SetPosition(&enableAt, FALSE);
            const POINT prePostAt{x, y + 4 + enable.cy};
            s.pPrePost->SetPosition(&prePostAt, FALSE);
        }
        POINT at{r.left, y + knob.cy + 2};
        if (!s.bSurround && s.pPan) {
            SIZE pan{};
            s.pPan->GetSize(&pan);
            s.pPan->SetPosition(&at, FALSE);
            if (s.pPanText) {
                SIZE panText{};
                s.pPanText->GetSize(&panText);
                // The pan text is lined up with the bottom of the pan control: with a pan 20 high
                // and text 12 high it starts 8 pixels below the pan's top.
                const POINT panTextAt{at.x + pan.cx, at.y + pan.cy - panText.cy};
                s.pPanText->SetPosition(&panTextAt, FALSE);
            }
        } else if (s.bSurround && s.pSurround) {
            SIZE panner{};
            s.pSurround->GetSize(&panner);
            // Worked out before AdvanceLayout, which receives a pointer to the same point; the LFE
            // control below is lined up with this bottom edge and takes the rest of the width.
            const int pannerBottom = at.y + panner.cy;
            AdvanceLayout(s.pSurround, &at, 1, 0);
            if (s.pLfe) {
                SIZE lfe{};
                s.pLfe->GetSize(&lfe);
                lfe.cx = r.right - at.x;
                s.pLfe->SetSize(&lfe, FALSE);
                NWCTRLLOOK look{};
                s.pLfe->GetLook(&look);
                look.style = (look.style & ~3u) | (width != 0 ? 1u : 0u);
                s.pLfe->SetLook(&look);
                const POINT lfeAt{at.x, pannerBottom - lfe.cy};
                s.pLfe->SetPosition(&lfeAt, FALSE);
            }
        }
        // Holds the knob line of the row just placed, not its top, which is what the next pass
        // compares with the module's bottom.
        lastY = y;
        rowY += rowHeight;
    }
}

void CMixerBaseStrip::LayoutEq() {
    CMixerManager* manager = GetManager();
    if (!manager)
        return;
    const std::int32_t state = manager->GetModuleState(6);
    if (state == 0) {
        // A closed module hides its controls and needs no positions; the plot belongs to module 7
        // and is handled on its own at the end.
        for (const EQBANDREC& band : m_eqBands)
            for (CNWControl* c : {band.pGain, band.pFreq, band.pQ, band.pEnable, band.pType})
                if (c)
                    c->SetVisible(0);
        for (CNWControl* c : {m_pEqOnOff, m_pEqBandSel})
            if (c)
                c->SetVisible(0);
    } else {
        // Stays 0 when the page cannot be read, so the compact view falls back to the first band.
        std::int32_t selected = 0;
        manager->GetStripPage(static_cast<std::int32_t>(m_nId), &selected);
        RECT r{};
        GetClientRect(&r);
        ::InflateRect(&r, -2, -2);
        r.top = manager->GetModuleTop(6) + 2;
        POINT at{r.left, r.top};
        // Bands are placed from the last to the first, putting the highest index at the top. State
        // 2 shows them all, other open states the selected one. The running point moves for bands
        // that were placed, so the switch row follows directly below them.
        for (int b = static_cast<int>(m_eqBands.size()) - 1; b >= 0; --b) {
            const EQBANDREC& band = m_eqBands[static_cast<std::size_t>(b)];
            const bool shown = state == 2 || b == selected;
            for (CNWControl* c : {band.pGain, band.pFreq, band.pQ, band.pEnable, band.pType})
                if (c)
                    c->SetVisible(shown ? 1 : 0);
            if (!shown || !band.pFreq || !band.pGain || !band.pQ || !band.pEnable || !band.pType)
                continue;
            SIZE size{};
            band.pFreq->GetSize(&size);
            // The height of the frequency control is used for all three sliders, which keeps the
            // rows of a band equal.
            size.cx = r.right - r.left;
            for (CNWControl* c : {band.pFreq, band.pGain, band.pQ}) {
                c->SetSize(&size, FALSE);
                c->SetPosition(&at, FALSE);
                at.y += size.cy;
            }
            band.pEnable->SetPosition(&at, FALSE);
            SIZE enable{}, type{};
            band.pEnable->GetSize(&enable);
            band.pType->GetSize(&type);
            type.cx = r.right - (at.x + enable.cx);
            band.pType->SetSize(&type, FALSE);
            const POINT typeAt{at.x + enable.cx, at.y};
            band.pType->SetPosition(&typeAt, FALSE);
            at.y += type.cy + 2;
            at.x = r.left;
        }
        if (m_pEqOnOff) {
            m_pEqOnOff->SetVisible(1);
            m_pEqOnOff->SetPosition(&at, FALSE);
            if (m_pEqBandSel) {
                // Choosing a band makes sense only where a single one is shown, so the selector
                // appears in state 1 alone. It is still sized and placed in the other states.
                m_pEqBandSel->SetVisible(state == 1 ? 1 : 0);
                SIZE onOff{}, sel{};
                m_pEqOnOff->GetSize(&onOff);
                m_pEqBandSel->GetSize(&sel);
                sel.cx = r.right - (at.x + onOff.cx);
                m_pEqBandSel->SetSize(&sel, FALSE);
                const POINT selAt{at.x + onOff.cx, at.y};
                m_pEqBandSel->SetPosition(&selAt, FALSE);
            }
        }
    }
    if (m_pEqPlot) {
        if (manager->GetModuleState(7) == 0) {
            m_pEqPlot->SetVisible(0);
        } else {
            RECT r{};
            GetClientRect(&r);
            ::InflateRect(&r, -2, -2);
            SIZE size{};
            m_pEqPlot->GetSize(&size);
            size.cx = r.right - r.left;
            // The curve stays inside its module: a taller background would cover the bands.
            size.cy = std::min<LONG>(size.cy, std::max(0, manager->GetModuleHeight(7) - 4));
            m_pEqPlot->SetSize(&size, TRUE);
            m_pEqPlot->SetVisible(1);
            const POINT at{r.left, manager->GetModuleTop(7) + 2};
            m_pEqPlot->SetPosition(&at, FALSE);
        }
    }
}

// ---- painting

void CMixerBaseStrip::LayoutFxBin() {
    CMixerManager* manager = GetManager();
    if (!m_pFxBin || !manager || !m_hWnd)
        return;
    // The same band is worked out again when painting, so a change here has to be made in the
    // WM_PAINT branch too, or the bin's controls and its drawing drift apart.
    RECT band{};
    GetClientRect(&band);
    band.top = manager->GetModuleTop(5);
    band.bottom = band.top + manager->GetModuleHeight(5);
    m_pFxBin->Layout(manager->GetModuleState(5), &band);
}

void CMixerBaseStrip::TileBitmap(CDC* dc, const RECT* rc, const STRIPBITMAP* bmp) {
    CBitmap* bitmap = CBitmapCache::GetInstance()->GetBitmap(bmp->id);
    // The size check also keeps the loops below finite, as they advance by the bitmap's width and
    // height.
    if (!bitmap || bmp->cx <= 0 || bmp->cy <= 0)
        return;
    CDC source;
    if (!source.CreateCompatibleDC(dc))
        return;
    const HGDIOBJ old = source.SelectObject(*bitmap);
    for (int y = rc->top; y < rc->bottom; y += bmp->cy)
        for (int x = rc->left; x < rc->right; x += bmp->cx)
            dc->BitBlt(x, y, std::max(0, std::min(bmp->cx, static_cast<int>(rc->right) - x)),
                       std::max(0, std::min(bmp->cy, static_cast<int>(rc->bottom) - y)), &source, 0, 0, SRCCOPY);
    // The cached bitmap is taken out of the DC before the DC goes away, since the cache keeps
    // using it.
    source.SelectObject(old);
}

void CMixerBaseStrip::DrawModuleBackgrounds(CDC* dc) {
    CMixerManager* manager = GetManager();
    RECT client{};
    GetClientRect(&client);
    if (manager) {
        for (int m = 0; m < CMixerManager::kModuleCount; ++m) {
            if (manager->GetModuleState(m) == 0)
                continue;
            const STRIPBITMAP* bmp = m == 1 ? &m_bmpModuleA
                                     : (m == 2 || m == 4 || m == 6) ? &m_bmpModuleC
                                                                     : &m_bmpModuleB;
            const int top = manager->GetModuleTop(m);
            const RECT band{client.left, top, client.right, top + manager->GetModuleHeight(m)};
            TileBitmap(dc, &band, bmp);
        }
        // The modules stack with 8 at the top and 0 at the bottom, so what lies above module 8 and
        // below module 0 is filled separately.
        const RECT above{client.left, client.top, client.right, manager->GetModuleTop(8)};
        const RECT below{client.left, manager->GetModuleTop(0) + manager->GetModuleHeight(0), client.right,
                         client.bottom};
        TileBitmap(dc, &above, &m_bmpModuleB);
        TileBitmap(dc, &below, &m_bmpModuleB);
    }
    // The first corner is repeated to close the frame, as Polyline does not join the last point to
    // the first. Right and bottom lie one pixel inside the client area.
    const POINT outline[5] = {{client.left, 0},
                              {client.right - 1, 0},
                              {client.right - 1, client.bottom - 1},
                              {client.left, client.bottom - 1},
                              {client.left, 0}};
    const HGDIOBJ oldPen = dc->SelectObject(s_hStripPen);
    dc->Polyline(outline, 5);
    if (m_bHighlighted) {
        const HPEN highlight = ::CreatePen(PS_SOLID, 2, kHighlightColour);
        dc->SelectObject(highlight);
        dc->Polyline(outline, 5);
        // The old pen goes back in before the highlight pen is deleted, because GDI does not
        // delete a pen that is still selected.
        dc->SelectObject(oldPen);
        ::DeleteObject(highlight);
    }
    dc->SelectObject(oldPen);
}

LRESULT CMixerBaseStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Decoded for all messages but meaningful only for some: the point belongs to the mouse
    // messages, and flags holds the virtual key in WM_KEYDOWN.
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const UINT flags = static_cast<UINT>(wParam);
    if (message == SendsRebuildMessage()) {
        RebuildSends();
        return 0;
    }
    switch (message) {
        case WM_CREATE: {
            const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
            if (r == -1)
                return -1;
            // The order matters: looks need the controls, the names need the send controls, and
            // the drop target is given whatever bin exists by then, null included. Register comes
            // last, when drops can already be answered.
            CreateControls();
            RefreshFxBin();
            ApplyLooks();
            RefreshLooks();
            UpdateAll();
            m_pDropTarget->SetBin(m_pFxBin);
            m_pDropTarget->Register(this);
            return 0;
        }
        case WM_SIZE:
            CWnd::WindowProc(message, wParam, lParam);
            RecalcLayout();
            return 0;
        // Reports the background as erased, because painting draws the background itself into a
        // memory DC; erasing first would flicker.
        case WM_ERASEBKGND: return TRUE;
        case WM_PAINT: {
            // Created before the visibility test, since its constructor and destructor validate
            // the window. Returning without it would make Windows send WM_PAINT again and again.
            CPaintDC paint(this);
            // A strip scrolled out of its pane shows nothing: no need to draw it.
            if (!IsInParentView())
                return 0;
            ++m_nRepaints;
            shell::CMemDC mem(&paint);
            CAutoDCRestorer restore(&mem, CAutoDCRestorer::kPen | CAutoDCRestorer::kBrush);
            DrawModuleBackgrounds(&mem);
            // Drawn over the backgrounds and under the controls, and skipped when the module is
            // closed or its top lies above the strip.
            if (CMixerManager* manager = GetManager(); m_pFxBin && manager && manager->GetModuleState(5) != 0 &&
                                                       manager->GetModuleTop(5) > -2) {
                RECT band{};
                GetClientRect(&band);
                band.top = manager->GetModuleTop(5);
                band.bottom = band.top + manager->GetModuleHeight(5);
                m_pFxBin->Draw(&band, &mem);
            }
            DrawAll(&mem);
            return 0;
        }
        case WM_DESTROY:
            if (::GetCapture() == m_hWnd)
                ::ReleaseCapture();
            break;
        case WM_LBUTTONDOWN: OnStripLButtonDown(flags, pt); return 0;
        case WM_LBUTTONUP: OnStripLButtonUp(flags, pt); return 0;
        case WM_MOUSEMOVE:
            TrackMouseHover(pt);
            // Moves go to the control with the focus, not to the one under the pointer, so a drag
            // keeps working after the pointer has left the control.
            if (GetFocusControl())
                GetFocusControl()->OnMouseMove(flags, &pt);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (!m_bInInspector && m_pView)
                m_pView->SetActiveStrip(this, TRUE);
            // FocusControlAt both tests the point and moves the focus, so the control read next is
            // the one that was hit. Strips in the inspector skip the activation above.
            if (FocusControlAt(pt)) {
                CNWControl* focus = GetFocusControl();
                focus->OnLButtonDblClk(flags, &pt);
                OpenPopupPannerAfterDoubleClick(focus, pt);
            } else {
                OnBackgroundDoubleClick(flags, pt);
            }
            return 0;
        case WM_MOUSELEAVE: OnHostMouseLeave(); return 0;
        case WM_RBUTTONUP: OnStripRButtonUp(flags, pt); return 0;
        case WM_CAPTURECHANGED: CancelDrag(); break;
        case WM_KEYDOWN:
        case WM_KEYUP: {
            // Inside a console pane the pane handles the keyboard.
            if (CWnd* parent = GetParent(); parent && dynamic_cast<CMixerBaseView*>(parent))
                return parent->SendMessage(message, wParam, lParam);
            if (message == WM_KEYUP)
                break;
            // For strips elsewhere, such as in the inspector, a key that maps to a value command
            // is used up if a control takes it; other keys get the default handling.
            const int command = KeyToCommand(flags);
            if (command != 0 && SendValueCommand(command))
                return 0;
            break;
        }
        case WM_NOTIFY:
            if (OnToolTipText(reinterpret_cast<NMHDR*>(lParam)))
                return 0;
            break;
        default: break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CMixerBaseStrip::IsInParentView() const {
    HWND parent = ::GetParent(m_hWnd);
    if (!parent)
        return TRUE;
    RECT mine{}, area{};
    ::GetWindowRect(m_hWnd, &mine);
    ::GetClientRect(parent, &area);
    // The strip's rectangle is in screen coordinates and the parent's client area is not, so its
    // corners are converted before comparing. A strip that merely touches the edge counts as
    // outside.
    POINT tl{area.left, area.top}, br{area.right, area.bottom};
    ::ClientToScreen(parent, &tl);
    ::ClientToScreen(parent, &br);
    return mine.right > tl.x && mine.left < br.x && mine.bottom > tl.y && mine.top < br.y ? TRUE : FALSE;
}

void CMixerBaseStrip::OpenPopupPannerAfterDoubleClick(CNWControl* control, POINT point) {
    // Only a double click the panner did not take itself: outside its circle, on no speaker.
    auto* panner = dynamic_cast<CNWSurroundCtrl*>(control);
    if (!panner || !panner->IsInputEnabled() || panner->IsInsideField(point.x, point.y))
        return;
    if (auto* bitmap = dynamic_cast<CNWBitmapSurroundCtrl*>(panner); bitmap && bitmap->HitTestSpeaker(point) >= 0)
        return;
    // A surround panner is bound through its parts, so the connection for the popup is found from
    // the angle part. Without a binding or a connection no window opens.
    CNWControl* angle = panner->FindPart(kSurroundAngle);
    CStripBinding* binding = angle ? GetBinding(angle) : nullptr;
    if (binding && binding->GetConnection())
        OpenPopupPannerForConnection(m_pDoc, binding->GetConnection());
}
