// The channel-EQ band selector of a console strip: which of the four bands the strip shows is
// kept per strip by the layout manager (the strip's page); the selector's menu picks a band, its
// up and down steps move by one, and its text names the band shown.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "audio/plugins/eq_proxy.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_bus.h"
#include "interfaces/channel_eq.h"
#include "interfaces/effect_props_views.h"
#include "interfaces/media_params.h"
#include "interfaces/plugin_ref.h"
#include "interfaces/topology_manager.h"
#include "model/seq/track.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"
#include "ui/commands/track_commands.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_eq_plot.h"
#include "ui/shell/quorvane_doc.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/console/mixer_base_strip.h"
#include "ui/views/console/mixer_manager.h"

namespace {

// Runs the channel-EQ part of a strip, from building its controls to carrying out its commands.
// GetChannelEq finds the EQ through the strip's bus and GetEqParams its parameter object; the
// menus, the on/off switch and the property window all start from these two. CreateEqModule makes
// the plot, the switch and the band selector, then four sets of band controls bound to parameters
// 0 to 19. Handlers that return BOOL answer FALSE for a control that is not theirs, so a caller
// can offer it elsewhere. After a change the plot is marked dirty and redrawn.
constexpr UINT kStrEqBandFormat = 17628;
constexpr std::int32_t kEqBandCount = 4;

// Bands count from 0 in the code and from 1 in the text, so band 0 is formatted as 1.
CString EqBandText(std::int32_t band) {
    CString text;
    text.Format(LoadResString(kStrEqBandFormat), static_cast<int>(band + 1));
    return text;
}

}  // namespace

// The clamp lets callers use the result as a band index without checking. A stored page of 7 reads
// as band 3 and one of -1 as band 0. Without a manager, the answer is band 0.
std::int32_t CMixerBaseStrip::GetShownEqBand() const {
    std::int32_t band = 0;
    if (CMixerManager* manager = GetManager())
        manager->GetStripPage(static_cast<std::int32_t>(m_nId), &band);
    return std::clamp(band, 0, kEqBandCount - 1);
}

void CMixerBaseStrip::ShowEqBand(std::int32_t band) {
    CMixerManager* manager = GetManager();
    // Choosing the band already shown returns early and saves a layout and a repaint. The band is
    // stored as given, so callers must pass 0 to 3, as the two handlers below do.
    if (!manager || band == GetShownEqBand())
        return;
    // The page is stored first because UpdateEqBandSelText reads the band back through
    // GetShownEqBand; in the other order the text would name the old band.
    manager->SetStripPage(static_cast<std::int32_t>(m_nId), band);
    UpdateEqBandSelText();
    LayoutEq();
    Invalidate(TRUE);
}

void CMixerBaseStrip::UpdateEqBandSelText() {
    if (!m_pEqBandSel)
        return;
    m_pEqBandSel->SetName(EqBandText(GetShownEqBand()));
    InvalidateControl(m_pEqBandSel);
}

// A menu passed in stays the caller's: it is only attached for the time of the call and detached
// before returning. TRUE means that the control was the band selector, even if nothing was chosen.
BOOL CMixerBaseStrip::OnEqBandSelMenu(CNWControl* control, HMENU given) {
    if (!control || control != m_pEqBandSel)
        return FALSE;
    CMenu menu;
    if (given)
        menu.Attach(given);
    else
        menu.CreatePopupMenu();
    const std::int32_t shown = GetShownEqBand();
    // Item ids are the band plus one, since 0 is what a dismissed menu returns. Choosing the third
    // item gives id 3 and so band 2.
    for (std::int32_t band = 0; band < kEqBandCount; ++band)
        menu.AppendMenu(MF_STRING | (band == shown ? MF_CHECKED : 0u), static_cast<UINT_PTR>(band + 1),
                        EqBandText(band).GetString());
    const UINT id = TrackControlMenu(control, menu);
    if (given)
        menu.Detach();
    if (id >= 1 && id <= static_cast<UINT>(kEqBandCount))
        ShowEqBand(static_cast<std::int32_t>(id) - 1);
    return TRUE;
}

BOOL CMixerBaseStrip::OnEqBandSelChanged(CNWControl* control) {
    if (!control || control != m_pEqBandSel)
        return FALSE;
    const std::int32_t shown = GetShownEqBand();
    // The control's value serves only as a direction: 0.5 or more steps up, less steps down. The
    // clamp stops at the ends without wrapping, so a step up from band 3 gives 3 again and nothing
    // is redrawn.
    const std::int32_t next = std::clamp(control->GetValue() >= 0.5 ? shown + 1 : shown - 1, 0, kEqBandCount - 1);
    if (next != shown)
        ShowEqBand(next);
    return TRUE;
}

// ---------------------------------------------------------------- the channel-EQ module

namespace {

using platform::com::guidOf;

// The binding of every band control: the EQ parameters' type, container and class.
constexpr GUID kEqParamType = guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");
constexpr GUID kEqContainer = guidOf("934C883E-1D13-11D4-854E-009027DC745A");
constexpr GUID kEqClass = guidOf("9D76D266-608C-42F4-A902-BC5D93ECA862");
constexpr UINT kStrEqOn = 17649, kStrEqOff = 17650, kStrEqName = 17637;
// The texts of filter types 0 to 4.
constexpr UINT kFilterTypeText[] = {17643, 17642, 17644, 17641, 17645};
constexpr int kScreenColourEqFill = 101;
constexpr UINT kBmpEqOn = 1002, kBmpEqOnChecked = 1003, kBmpEqBandSel = 1043;
constexpr UINT kBmpEqGain = 1176, kBmpEqFreq = 1175, kBmpEqQ = 1174, kBmpEqType = 1177;
constexpr UINT kBmpEqBandOff = 1179, kBmpEqBandOn = 1178;

// A type outside the table gives an empty text, so a filter type that the table does not know
// cannot index past its end.
CString FilterTypeText(std::int32_t type) {
    if (type < 0 || type >= static_cast<std::int32_t>(std::size(kFilterTypeText)))
        return CString();
    return LoadResString(kFilterTypeText[type]);
}

}  // namespace

// The strip id doubles as the bus id in the topology. *out is cleared first, so it is null on
// every failure. The pointer handed out is borrowed: the callers in this code do not release it,
// unlike the object from GetEqParams.
HRESULT CMixerBaseStrip::GetChannelEq(IChannelEq** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ITopologyManager* topology = GetTopology();
    if (!topology)
        return E_FAIL;
    IAudioBus* bus = nullptr;
    if (const HRESULT hr = topology->GetBus(static_cast<std::int32_t>(m_nId), &bus); FAILED(hr))
        return hr;
    // An output bus is refused here, and a track that is not an audio track just below. A strip
    // without a track passes that second test, so other buses can still have an EQ.
    if (!bus || bus->GetKind() == IAudioBus::kOutputBus)
        return E_UNEXPECTED;
    if (CTrack* track = GetTrack(); track && !track->IsAudioTrack())
        return E_UNEXPECTED;
    // A node without a channel EQ (no effects chain) has nothing to hand out.
    IChannelEq* eq = bus->GetChannelEq();
    if (!eq)
        return E_FAIL;
    *out = eq;
    return S_OK;
}

// On success the caller owns a reference and must release it, which the callers do by holding it
// in a ComPtr. A failure from GetChannelEq is passed on unchanged, with *out null.
HRESULT CMixerBaseStrip::GetEqParams(IEqProxy** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IChannelEq* eq = nullptr;
    if (const HRESULT hr = GetChannelEq(&eq); FAILED(hr))
        return hr;
    IEqProxy* params = nullptr;
    if (const HRESULT hr = eq->GetEqParams(&params); FAILED(hr))
        return hr;
    *out = params;
    return S_OK;
}

// Builds the module in two stages. The plot, the switch and the band selector are made in any
// case, so the strip has them even without an EQ. The band controls follow only if the parameter
// object was obtained. The result tells the caller whether the whole module was bound.
HRESULT CMixerBaseStrip::CreateEqModule() {
    IAudioDocument* audioDoc = GetAudioDocument();
    IEqProxy* params = nullptr;
    const HRESULT paramsResult = GetEqParams(&params);
    // The chain keeps the parameter object for as long as the node lives; the plot borrows it.
    platform::com::ComPtr<IEqProxy> hold;
    // Takes over the reference from GetEqParams without adding another, so it is released on each
    // of the returns below.
    hold.Attach(params);
    const BOOL haveParams = SUCCEEDED(paramsResult) && params;

    // The plot has to exist before the band controls, because the sliders and the enable buttons
    // take it in their constructors. It accepts null parameters here when the strip has no EQ.
    m_pEqPlot = new CNWEqPlotCtrl(this, params, nullptr);
    AddControl(m_pEqPlot, TRUE, FALSE);
    m_pEqOnOff = new CNWBitmapButton(this, kBmpEqOn, kBmpEqOnChecked, 0, TRUE, 0);
    m_pEqBandSel = new CNWBitmapDropDownCtrl(this, kBmpEqBandSel, kBmpEqBandSel, 0, 10);
    AddControl(m_pEqOnOff, TRUE, FALSE);
    AddControl(m_pEqBandSel, TRUE, FALSE);
    for (CNWControl* c : {static_cast<CNWControl*>(m_pEqPlot), m_pEqOnOff, m_pEqBandSel})
        c->EnableInput(1);
    UpdateEqBandSelText();
    UpdateEqTips();
    // A lookup that succeeded but gave a null object is turned into E_FAIL, so that success is
    // never reported for a module without bands.
    if (!haveParams)
        return FAILED(paramsResult) ? paramsResult : E_FAIL;
    platform::com::ComPtr<IMediaParamInfo> info;
    if (const HRESULT hr = params->QueryInterface(platform::com::uuidof<IMediaParamInfo>(),
                                                  platform::com::ppvArg(info.GetAddressOf()));
        FAILED(hr))
        return hr;

    // The parameters are grouped by kind, four bands to a group: gain 0 to 3, frequency 4 to 7, Q
    // 8 to 11, filter type 12 to 15 and enable 16 to 19. Band 2 therefore uses 2, 6, 10, 14 and
    // 18.
    for (std::int32_t b = 0; b < 4; ++b) {
        m_eqBands.push_back(EQBANDREC{});
        // The band is reached by index, which stays valid if the vector reallocates, where a kept
        // reference would not.
        const std::size_t at = m_eqBands.size() - 1;
        struct Made {
            CNWControl* control;
            std::int32_t index;
            BOOL toggle;
        };
        auto* gain = new CNWEqHorizGradient(this, kBmpEqGain, 12, 3, m_pEqPlot, b);
        m_eqBands[at].pGain = gain;
        auto* freq = new CNWEqHorizGradient(this, kBmpEqFreq, 12, 0, m_pEqPlot, b + 4);
        m_eqBands[at].pFreq = freq;
        auto* q = new CNWEqHorizGradient(this, kBmpEqQ, 12, 0, m_pEqPlot, b + 8);
        m_eqBands[at].pQ = q;
        for (CNWEqHorizGradient* slider : {gain, freq, q})
            slider->SetInsets(11, 0);
        m_eqBands[at].pEnable = new CNWEqBandEnableButton(this, kBmpEqBandOff, kBmpEqBandOn, m_pEqPlot);
        m_eqBands[at].pType = new CNWEqFilterTypeCtrl(this, kBmpEqType, 10, b + 12);
        const Made made[] = {{m_eqBands[at].pGain, b, FALSE},
                             {m_eqBands[at].pFreq, b + 4, FALSE},
                             {m_eqBands[at].pQ, b + 8, FALSE},
                             {m_eqBands[at].pEnable, b + 16, TRUE},
                             {m_eqBands[at].pType, b + 12, FALSE}};
        for (const Made& m : made) {
            m.control->EnableInput(haveParams ? 1 : 0);
            AddControl(m.control, TRUE, FALSE);
            // The label, the range and the neutral value come from the parameter itself. A failure
            // here or in the binding ends the setup at once, and later controls are not bound.
            _MP_PARAMINFO paramInfo{};
            if (const HRESULT hr = info->GetParamInfo(static_cast<std::uint32_t>(m.index), &paramInfo); FAILED(hr))
                return hr;
            m.control->SetName(CString(paramInfo.szLabel));
            const double range = static_cast<double>(paramInfo.mpdMaxValue) - paramInfo.mpdMinValue;
            // Maps the neutral value into the control's 0 to 1 range. A parameter from -18 to 18
            // with neutral 0 gives 18 / 36 = 0.5. A parameter whose minimum equals its maximum
            // gets 0, which avoids dividing by zero.
            const double neutral =
                range != 0.0 ? (static_cast<double>(paramInfo.mpdNeutralValue) - paramInfo.mpdMinValue) / range : 0.0;
            // The control is placed at its neutral position without sending the value on, as no
            // binding exists yet. The same number then goes into the binding.
            m.control->SetValue(neutral, FALSE);
            if (const HRESULT hr = BindControl(m.control, audioDoc, neutral, neutral, kEqParamType, kEqContainer,
                                               kEqClass, GUID_NULL, FALSE, static_cast<std::uint32_t>(m.index),
                                               m.toggle);
                FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

// Can run at any stage of the setup: controls that were not made are null and are skipped.
int CMixerBaseStrip::ApplyEqLooks() {
    for (const EQBANDREC& band : m_eqBands) {
        for (CNWControl* c : {band.pGain, band.pFreq, band.pQ}) {
            if (!c)
                continue;
            c->SetLook(&s_stripLooks[LOOK_F]);
            // The cast depends on the gain, frequency and Q entries holding nothing but the
            // gradient sliders made in CreateEqModule. Putting another control class there would
            // break it.
            static_cast<CNWHorizGradientCtrl*>(c)->SetBarColor(GetColorFromTable(kScreenColourEqFill), 0.2);
        }
        if (band.pType)
            band.pType->SetLook(&s_stripLooks[LOOK_D]);
        if (band.pEnable)
            band.pEnable->SetLook(&s_stripLooks[LOOK_I]);
    }
    if (m_pEqOnOff)
        m_pEqOnOff->SetLook(&s_stripLooks[LOOK_J]);
    if (m_pEqBandSel)
        m_pEqBandSel->SetLook(&s_stripLooks[LOOK_C]);
    return 0;
}

void CMixerBaseStrip::UpdateEqTips() {
    if (!m_pEqOnOff)
        return;
    IChannelEq* eq = nullptr;
    // Despite the method's name, S_OK from IsEqBypassed is treated throughout as the EQ being on.
    // The codes have to be compared exactly, because S_FALSE also passes SUCCEEDED. Without an EQ,
    // the button keeps its state.
    if (SUCCEEDED(GetChannelEq(&eq)))
        static_cast<CNWBitmapButton*>(m_pEqOnOff)->SetCheck(eq->IsEqBypassed() == S_OK, FALSE);
    // The text is chosen from the button's value, so it has to follow SetCheck; otherwise it would
    // describe the state before the change.
    m_pEqOnOff->SetName(LoadResString(m_pEqOnOff->GetValue() >= 0.5 ? kStrEqOn : kStrEqOff));
    InvalidateControl(m_pEqOnOff);
}

void CMixerBaseStrip::ToggleEq() {
    IChannelEq* eq = nullptr;
    if (FAILED(GetChannelEq(&eq)))
        return;
    // Asks for the opposite of the present state: S_OK now means on, so FALSE is passed, and any
    // other code passes TRUE.
    eq->SetEqEnabled(eq->IsEqBypassed() != S_OK ? TRUE : FALSE);
    if (m_pDoc)
        m_pDoc->Notify(nullptr, kHintEqChanged, -1);
    // The switch is read back from the EQ and not flipped directly, so it shows the state the EQ
    // reports, even if the request had no effect.
    UpdateEqTips();
    if (m_pEqPlot) {
        m_pEqPlot->MarkDirty();
        InvalidateControl(m_pEqPlot);
    }
}

// Describes the EQ as a plug-in record, with its class id, a null instance id and a display name,
// and opens the effect property window on it. Each object is fetched before anything is shown, so
// a failure opens no window.
HRESULT CMixerBaseStrip::ShowEqProperties(int tab) {
    IEffectPropsViews* views = GetEffectPropsViews();
    if (!views)
        return E_FAIL;
    IChannelEq* eq = nullptr;
    if (const HRESULT hr = GetChannelEq(&eq); FAILED(hr))
        return hr;
    platform::com::ComPtr<IEqProxy> params;
    if (const HRESULT hr = eq->GetEqParams(params.GetAddressOf()); FAILED(hr))
        return hr;
    PlugInRef record{};
    InitPlugInRefEx(&record);
    record.version = 4;
    IUnknown* filter = nullptr;
    // An EQ without a filter object gives S_FALSE, which passes a SUCCEEDED test. A caller who
    // needs to know that the window opened must compare with S_OK.
    if (FAILED(eq->GetEqFilter(&filter)) || !filter)
        return S_FALSE;
    params->GetEqClassId(&record.clsid);
    record.instanceId = GUID_NULL;
    const std::string name = platform::text::toAnsi(LoadResString(kStrEqName));
    // The record's name is a fixed array of bytes. A longer text is cut to one byte less than the
    // field, and the line below puts the terminator in the last byte.
    std::memcpy(record.name, name.data(), std::min(name.size(), sizeof record.name - 1));
    record.name[sizeof record.name - 1] = 0;
    // The tab is the owner kind the window records (7, a channel EQ); the call takes over the
    // filter's reference.
    views->ShowEffectPropsView(m_pDoc, filter, &record, static_cast<std::uint32_t>(tab));
    return S_OK;
}

BOOL CMixerBaseStrip::DoEqTypeMenu(CNWControl* control, HMENU given) {
    // Finds the band whose type control was clicked; its place in the vector is the band number. A
    // null control never matches, although a band without a type control holds null as well.
    const auto it = std::find_if(m_eqBands.begin(), m_eqBands.end(),
                                 [&](const EQBANDREC& b) { return control && b.pType == control; });
    if (it == m_eqBands.end())
        return FALSE;
    const auto band = static_cast<std::int32_t>(it - m_eqBands.begin());
    platform::com::ComPtr<IEqProxy> params;
    // From here on the control is known to be a type control, so the answer is TRUE even if no
    // menu can be shown. OnEqContextMenu then looks no further.
    if (FAILED(GetEqParams(params.GetAddressOf())) || !params)
        return TRUE;
    std::vector<std::int32_t> types;
    if (FAILED(params->GetBandFilterTypes(band, &types)))
        return TRUE;
    // Starts at -1, which is no filter type, so no item is checked if the query leaves it
    // untouched.
    std::int32_t current = -1;
    params->GetBandFilterType(band, &current);
    CMenu menu;
    if (given)
        menu.Attach(given);
    else
        menu.CreatePopupMenu();
    // Only the types that this band offers are listed. Ids are the type plus one, which keeps type
    // 0 apart from the 0 of a dismissed menu.
    for (std::int32_t type : types)
        menu.AppendMenu(MF_STRING | (type == current ? MF_CHECKED : 0u), static_cast<UINT_PTR>(type + 1),
                        FilterTypeText(type).GetString());
    const UINT id = TrackControlMenu(control, menu);
    if (given)
        menu.Detach();
    else
        menu.DestroyMenu();
    if (id == 0)
        return TRUE;
    const auto type = static_cast<std::int32_t>(id) - 1;
    params->SetBandFilterType(band, type);
    // The same type chosen again still sends the value on: the control is moved off it first.
    const double value = type * 0.25;
    if (control->GetValue() == value)
        control->SetValue(value == 0.0 ? 1.0 : 0.0, FALSE);
    control->SetValue(value, TRUE);
    UpdateControl(control);
    InvalidateControl(control);
    RefreshEqPlot();
    return TRUE;
}

// Neither the band nor the value is used, as the plot is told to refresh as a whole. A new type
// needs MarkBandsChanged as well as the dirty mark that a plain on/off change sets.
void CMixerBaseStrip::OnEqTypeChanged(std::int32_t, double) {
    if (!m_pEqPlot)
        return;
    m_pEqPlot->MarkDirty();
    m_pEqPlot->MarkBandsChanged();
    InvalidateControl(m_pEqPlot);
}

// Sets checks and grey items from the EQ's present state on a freshly loaded menu. On any failure
// the caller does not show the menu, so a half-prepared one is never seen.
HRESULT CMixerBaseStrip::PrepareEqMenu(HMENU menu) {
    IChannelEq* eq = nullptr;
    if (const HRESULT hr = GetChannelEq(&eq); FAILED(hr))
        return hr;
    int mode = 0;
    if (const HRESULT hr = eq->GetEqMode(&mode); FAILED(hr))
        return hr;
    ::CheckMenuItem(menu, mode == 0 ? kCmdEqPreEffects : kCmdEqPostEffects, MF_BYCOMMAND | MF_CHECKED);
    // The properties item is grey when the EQ is off, in line with OnEqCommand and OnEqActivate,
    // which open the window only for S_OK.
    const BOOL bypassed = eq->IsEqBypassed() == S_FALSE;
    if (bypassed)
        ::EnableMenuItem(menu, kCmdEqProperties, MF_BYCOMMAND | MF_GRAYED);
    platform::com::ComPtr<IEqProxy> params;
    if (const HRESULT hr = GetEqParams(params.GetAddressOf()); FAILED(hr))
        return hr;
    // S_FALSE greys the resend item and S_OK lets OnEqCommand carry it out, so the two tests have
    // to change together.
    if (params->IsUnbound() == S_FALSE)
        ::EnableMenuItem(menu, kCmdEqResend, MF_BYCOMMAND | MF_GRAYED);
    if (eq->IsEqBypassed() == S_OK)
        ::CheckMenuItem(menu, kCmdEqEnable, MF_BYCOMMAND | MF_CHECKED);
    return S_OK;
}

// Looks the EQ up again for each command instead of relying on what the menu was prepared with.
// Ids that are not listed do nothing.
void CMixerBaseStrip::OnEqCommand(UINT id) {
    IChannelEq* eq = nullptr;
    switch (id) {
        case kCmdEqPreEffects:
        case kCmdEqPostEffects:
            if (FAILED(GetChannelEq(&eq)))
                return;
            // Mode 0 places the EQ before the effects and 1 after them, matching the check mark
            // set in PrepareEqMenu. The document is marked as modified directly, without an undo
            // record.
            eq->SetEqMode(id == kCmdEqPreEffects ? 0 : 1);
            if (m_pDoc)
                m_pDoc->SetModifiedFlag(TRUE);
            break;
        case kCmdEqProperties:
            if (SUCCEEDED(GetChannelEq(&eq)) && eq->IsEqBypassed() == S_OK)
                ShowEqProperties(kEqPropertiesTab);
            break;
        case kCmdEqResend: {
            platform::com::ComPtr<IEqProxy> params;
            if (SUCCEEDED(GetEqParams(params.GetAddressOf())) && params->IsUnbound() == S_OK)
                params->ResendParams();
            break;
        }
        case kCmdEqEnable: ToggleEq(); break;
        default: break;
    }
}

BOOL CMixerBaseStrip::OnEqContextMenu(CNWControl* control, HMENU menu) {
    if (!control)
        return FALSE;
    // Type controls are tried first and use the menu passed in. Only the plot has the loaded menu,
    // for which that parameter is ignored.
    if (DoEqTypeMenu(control, menu))
        return TRUE;
    if (control != m_pEqPlot)
        return FALSE;
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kEqMenu));
    if (!loaded)
        return TRUE;
    HMENU popup = ::GetSubMenu(loaded, 0);
    UINT id = 0;
    // The popup belongs to the loaded menu, so that menu is destroyed only after the choice has
    // been made. The id is a plain number and remains usable afterwards.
    if (popup && SUCCEEDED(PrepareEqMenu(popup)))
        id = TrackControlMenu(control, popup);
    ::DestroyMenu(loaded);
    if (id != 0)
        OnEqCommand(id);
    return TRUE;
}

BOOL CMixerBaseStrip::OnEqActivate(CNWControl* control) {
    if (!control)
        return FALSE;
    if (control == m_pEqOnOff) {
        ToggleEq();
        return TRUE;
    }
    // The plot opens the property window only while the EQ is on. The activation counts as handled
    // in either case, so it does not pass to another handler.
    if (control == m_pEqPlot) {
        IChannelEq* eq = nullptr;
        if (SUCCEEDED(GetChannelEq(&eq)) && eq->IsEqBypassed() == S_OK)
            ShowEqProperties(kEqPropertiesTab);
        return TRUE;
    }
    return FALSE;
}
