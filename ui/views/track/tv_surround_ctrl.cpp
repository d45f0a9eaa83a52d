/*
 * Presents one surround panner field backed by five part controls, each holding one parameter:
 * angle, focus, width, a fifth value and the speaker mask. Presses and releases on the field are
 * passed on to the parts, and a part whose value changes repaints the panner and has its text
 * rewritten. Animate works the other way and has the parameter connections update their widgets.
 * MakeForStrip builds a panner for the strip itself or for one of its sends and lets the caller
 * bind each part. The panner owns the parts, and each part points back to it.
 */
#include "ui/views/track/tv_surround_ctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/graph/surround_config.h"
#include "foundation/settings/ui_hooks.h"
#include "foundation/text/colour.h"
#include "interfaces/automation.h"
#include "interfaces/popup_panner.h"
#include "interfaces/topology_manager.h"
#include "interfaces/widget_param_connection.h"
#include "panels/valuetext/param_value_text.h"
#include "platform/ui/gdi.h"
#include "resources/string_table.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_send_buttons.h"
#include "ui/views/track/tv_strip_base.h"

namespace {

constexpr int kColourFieldLight = 42;
constexpr int kColourFieldDark = 41;
constexpr int kColourSpot = 74;
constexpr int kColourSpotGrey = 76;
constexpr int kColourActiveOutline = 70;

// Keeps only the lightness of a colour: 120 becomes 120 * 255 / 240 = 127, since the integer
// division drops the half.
COLORREF GreyOfLightness(COLORREF colour) {
    std::uint8_t hue = 0, lightness = 0, saturation = 0;
    RgbToHls(colour, &hue, &lightness, &saturation);
    // Lightness runs over 0..240; the grey's three components take it over 0..255.
    const int level = lightness * 255 / foundation::kHlsMax;
    return RGB(level, level, level);
}

}  // namespace

// Indexed by part key, as MakeForStrip and FormatPartText do, so the entries must stay in the
// order of the keys.
const GUID CTVSurroundCtrl::kPartParams[5] = {
    platform::com::guidOf("825E90C9-9F03-4873-85BF-94ABCD6D06D2"),
    platform::com::guidOf("3397148B-64E8-4F21-835E-D1BC428B654E"),
    platform::com::guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88"),
    platform::com::guidOf("0564EB7F-C8BE-43C9-8721-6BEBD8CF621E"),
    platform::com::guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B"),
};

// The same five keys for a panner that belongs to a send; the order must match the table above.
const GUID CTVSurroundCtrl::kSendPartParams[5] = {
    platform::com::guidOf("638B2CDA-96FB-412B-81E0-CB9898B6AEBC"),
    platform::com::guidOf("50EF9480-CDBF-4F40-B211-9B22938D6ADA"),
    platform::com::guidOf("33381FE0-87FB-4F44-9C17-3A604E6E2A53"),
    platform::com::guidOf("54F3B435-DDE1-40A7-A260-CB91F1DEC56F"),
    platform::com::guidOf("B49E23AE-221F-4531-9A15-DD636211DF28"),
};

// ---------------------------------------------------------------- the parts

CTVOwnedSurroundCtrl::CTVOwnedSurroundCtrl(CNWControlSite* site, CTVStripBase* strip, CTVSurroundCtrl* owner)
    : CTVControl(site, strip), m_owner(owner) {}

// An unchanged value returns early and costs no repaint. The base stores the value before the text
// is made, because FormatPartText reads it back with GetValue.
void CTVOwnedSurroundCtrl::SetValue(double value, BOOL notify) {
    if (!m_owner || value == GetValue())
        return;
    CTVControl::SetValue(value, notify);
    m_owner->InvalidateSelf();
    m_owner->FormatPartText(this);
}

// The panner draws the field, so a change of the arm state has to repaint the owner, and only when
// the caller asked for a redraw.
HRESULT CTVOwnedSurroundCtrl::SetRecordArm(int state, BOOL apply, BOOL redraw) {
    const HRESULT hr = CTVControl::SetRecordArm(state, apply, redraw);
    if (SUCCEEDED(hr) && m_owner && redraw)
        m_owner->InvalidateSelf();
    return hr;
}

namespace {
// The mask part's range ends at this mask.
constexpr std::uint32_t kFullSurroundMask = 0xFFFF;
}  // namespace

// The mask part maps the mask's integer, not its stored value, onto 0..1: 0xFFFF gives 1.0 and
// 0x00FF gives 255 / 65535, about 0.0039. Bits above the low sixteen are dropped. The other parts
// use the base's mapping.
double CTVOwnedSurroundCtrl::ParamPositionOf(double value) const {
    if (!m_owner || m_owner->GetPart(kSurroundMask) != this)
        return CTVControl::ParamPositionOf(value);
    return static_cast<double>(SurroundValueToMask(value) & kFullSurroundMask) / kFullSurroundMask;
}

// The inverse for the mask part. Positions outside 0..1 are clamped, and rounding brings each mask
// back exactly where truncation could land one lower. A position of 0.5 gives 32767.5, which
// rounds to 0x8000.
double CTVOwnedSurroundCtrl::ValueOfParamPosition(double position) const {
    if (!m_owner || m_owner->GetPart(kSurroundMask) != this)
        return CTVControl::ValueOfParamPosition(position);
    return SurroundMaskToValue(
        static_cast<std::uint32_t>(std::lround(std::clamp(position, 0.0, 1.0) * kFullSurroundMask)));
}

// ---------------------------------------------------------------- the panner

CTVSurroundCtrl::CTVSurroundCtrl(CNWControlSite* site, CTVStripBase* strip, int height, ITopologyManager* topology)
    : CNWSurroundCtrl(site, height, 0, topology), m_strip(strip) {
    // The parts share the panner's site and strip but are owned here, so their pointer back to the
    // panner does not outlive it.
    for (std::int32_t key = 0; key < 5; ++key)
        m_tvParts[static_cast<std::size_t>(key)] = std::make_unique<CTVOwnedSurroundCtrl>(site, strip, this);
    // Where the field starts before the strip binds the parts: the centre in front, fully
    // focused, the format's own width, all speakers, the fifth value halfway.
    m_tvParts[kSurroundFocus]->SetDefaultValue(1.0);
    m_tvParts[kSurroundWidth]->SetDefaultValue(0.25);
    m_tvParts[kSurroundFifth]->SetDefaultValue(0.5);
    m_tvParts[kSurroundMask]->SetDefaultValue(0.0);
    // The range is in stored values, so its upper end is the full mask after conversion.
    m_tvParts[kSurroundMask]->SetRange(0.0, SurroundMaskToValue(kFullSurroundMask));
    UpdateColors();
}

CTVSurroundCtrl::~CTVSurroundCtrl() = default;

// Null for a key outside 0..4, so callers with an unchecked key must test the result.
CTVOwnedSurroundCtrl* CTVSurroundCtrl::GetPart(std::int32_t key) const {
    return key >= 0 && key < 5 ? m_tvParts[static_cast<std::size_t>(key)].get() : nullptr;
}

CNWControl* CTVSurroundCtrl::SurroundPart(std::int32_t key) { return GetPart(key); }

// Capability 0 is always present; 1 to 3 read bits 0 to 2 of the mask. With a mask of 2,
// capability 2 is TRUE while 1 and 3 are FALSE.
BOOL CTVSurroundCtrl::GetCapability(int which) {
    if (which == 0)
        return TRUE;
    if (which >= 1 && which <= 3)
        return (m_capabilities >> (which - 1)) & 1 ? TRUE : FALSE;
    return FALSE;
}

void CTVSurroundCtrl::UpdateColors() {
    // State 0 turns the two field colours into greys of the same lightness and takes the grey spot
    // colour, so the panner looks inactive.
    if (GetEditState() == 0) {
        m_first = GreyOfLightness(GetColorFromTable(kColourFieldLight));
        m_second = GreyOfLightness(GetColorFromTable(kColourFieldDark));
        m_third = DarkenColor(GetColorFromTable(kColourSpotGrey), 0.2);
    } else {
        m_first = LightenColor(GetColorFromTable(kColourFieldLight), 0.3);
        m_second = LightenColor(GetColorFromTable(kColourFieldDark), 0.1);
        m_third = DarkenColor(GetColorFromTable(kColourSpot), 0.2);
    }
}

void CTVSurroundCtrl::GetFieldColours(COLORREF* fill, COLORREF* ring, COLORREF* spot) {
    *fill = m_first;
    *ring = m_second;
    *spot = m_third;
}

void CTVSurroundCtrl::SetEditState(int state) {
    if (state == GetEditState())
        return;
    // Has to come before UpdateColors, which chooses the palette from GetEditState.
    EnableInput(state);
    InvalidateSelf();
    UpdateColors();
}

void CTVSurroundCtrl::FormatPartText(CTVOwnedSurroundCtrl* part) {
    if (!part)
        return;
    std::int32_t key = -1;
    // Finds the key by identity. A control that is not one of this panner's parts leaves it at -1
    // and gets no text.
    for (std::int32_t k = 0; k < 5; ++k)
        if (m_tvParts[static_cast<std::size_t>(k)].get() == part)
            key = k;
    // The mask has no single number to show, so its text is left alone.
    if (key < 0 || key == kSurroundMask)
        return;
    const double position = part->GetValue();
    // Focus is shown as a percentage, so 0.25 reads "25.0". The other parts are converted by their
    // parameter's own scale.
    const double shown = key == kSurroundFocus
                             ? position * 100.0
                             : ParamValueToUserValue(static_cast<float>(position), kPartParams[key],
                                                     static_cast<std::uint32_t>(-1));
    CString text;
    text.Format(u"%.1f", shown);
    part->SetValueText(text);
}

HRESULT CTVSurroundCtrl::Animate() {
    if (!IsVisible())
        return 0;
    CWidgetParamConnection* connections[4] = {};
    int n = 0;
    // All four connections are collected before one is updated, so a missing one fails the call
    // with nothing changed. The mask is not among them. The array above has room for exactly these
    // four.
    for (std::int32_t key : {kSurroundAngle, kSurroundFocus, kSurroundWidth, kSurroundFifth}) {
        CTVOwnedSurroundCtrl* part = GetPart(key);
        CWidgetParamConnection* connection = part ? part->GetParamConnection() : nullptr;
        if (!connection)
            return E_FAIL;
        connections[n++] = connection;
    }
    for (CWidgetParamConnection* connection : connections) {
        IParamConnectionGroup* group = nullptr;
        // The group is asked for only to learn whether the connection has one, and the reference
        // is given back at once. A connection that does not answer S_OK is skipped, not treated as
        // an error.
        const HRESULT bound = connection->GetConnectionGroup(&group);
        if (group)
            group->Release();
        if (bound != S_OK)
            continue;
        if (const HRESULT hr = connection->UpdateWidget(); FAILED(hr))
            return hr;
    }
    return 0;
}

void CTVSurroundCtrl::Draw(CDC* dc) {
    CNWSurroundCtrl::Draw(dc);
    if (!IsVisible() || GetField(kNWStateFocus) == 0)
        return;
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, GetColorFromTable(kColourActiveOutline));
    HGDIOBJ before = dc->SelectObject(pen);
    // A rectangle's right and bottom edges lie just outside it, so the outline is pulled in by
    // one: a right of 20 draws at 19.
    const RECT r{m_rect.left, m_rect.top, m_rect.right - 1, m_rect.bottom - 1};
    dc->MoveTo(r.left, r.top);
    dc->LineTo(r.right, r.top);
    dc->LineTo(r.right, r.bottom);
    dc->LineTo(r.left, r.bottom);
    dc->LineTo(r.left, r.top);
    // The old pen goes back before the local one is destroyed, since GDI does not delete a pen
    // that is still selected.
    dc->SelectObject(before);
}

void CTVSurroundCtrl::OnLButtonDown(UINT flags, POINT* point) {
    CNWSurroundCtrl::OnLButtonDown(flags, point);
    // With input off, the press stops at the base and the parts open nothing.
    if (!IsInputEnabled())
        return;
    // The field moves the parts; the parts are the strip controls that hold the parameters.
    for (auto& part : m_tvParts)
        part->OnLButtonDown(flags, point);
}

void CTVSurroundCtrl::OnLButtonUp(UINT flags, POINT* point) {
    CNWSurroundCtrl::OnLButtonUp(flags, point);
    // Closes what the press opened, also when input was switched off meanwhile.
    for (auto& part : m_tvParts)
        part->OnLButtonUp(flags, point);
}

void CTVSurroundCtrl::OnLButtonDblClk(UINT, POINT*) {
    // Resets all five parts, the mask included, to the defaults that MakeForStrip set last, and
    // notifies for each one that changes.
    for (auto& part : m_tvParts)
        part->SetValue(part->GetDefaultValue(), TRUE);
    InvalidateSelf();
}

BOOL CTVSurroundCtrl::StepValue(int command) {
    // Command 7 opens the popup and is still passed to the base, whose result is returned.
    if (command == 7)
        OpenPopupPanner();
    return CNWControl::StepValue(command);
}

void CTVSurroundCtrl::OpenPopupPanner() {
    // The angle part speaks for the whole panner: its connection supplies the owner and the index
    // that identify what to open.
    CTVOwnedSurroundCtrl* angle = GetPart(kSurroundAngle);
    CWidgetParamConnection* connection = angle ? angle->GetParamConnection() : nullptr;
    IPopupPannerService* panner = GetPopupPannerService();
    CQuorvaneDoc* document = m_strip ? m_strip->GetDocument() : nullptr;
    if (!connection || !panner || !document)
        return;
    GUID container = GUID_NULL, id = GUID_NULL, parameter = GUID_NULL;
    INT owner = -1;
    std::uint32_t parameterIndex = 0;
    // Nothing opens unless both queries succeed. An index of 0xFFFFFFFF marks a parameter without
    // a send and is passed as -1; a send's index goes through unchanged.
    if (SUCCEEDED(connection->GetContainerAttributes(&container, &owner, &id)) &&
        SUCCEEDED(connection->GetParameterAttributes(&parameter, &parameterIndex)))
        panner->OpenPopupPannerFor(document, owner,
                                   parameterIndex == 0xFFFFFFFFu ? -1 : static_cast<std::int32_t>(parameterIndex));
}

void CTVSurroundCtrl::OnRectChanged() {
    CNWSurroundCtrl::OnRectChanged();
    // Copied after the base call, so that it takes the field as it stands for the new rectangle.
    m_inner = m_rcField;
}

// A negative send means the strip's own panner and selects kPartParams; zero and up select
// kSendPartParams. The mask part is bound with the toggle type, the other four with the continuous
// one. The panner is returned as a plain pointer, so the caller takes it over.
CTVSurroundCtrl* CTVSurroundCtrl::MakeForStrip(
    CNWControlSite* site, CTVStripBase* strip, ITopologyManager* topology, int send, const GUID& continuous,
    const GUID& toggle, const std::function<void(CTVOwnedSurroundCtrl*, const PartBinding&)>& bind) {
    constexpr UINT kPannerTitle = 18487;
    auto* panner = new CTVSurroundCtrl(site, strip, TVStripFontHeight() - 2, topology);
    panner->SetCapabilityMask(send < 0 ? 1 : 2);
    panner->SetName(CString(resources::loadString(kPannerTitle).c_str()));
    CSurroundConfig config;
    // The width starts at the format's wrap angle as a share of the circle: 90 degrees gives 0.25.
    // Without a topology or a configuration it is 0.0.
    const double width =
        topology && topology->GetSurroundConfig(&config) == S_OK ? config.GetWrapAngle() / 360.0 : 0.0;
    const GUID* params = send < 0 ? kPartParams : kSendPartParams;
    const PartBinding parts[] = {
        {kSurroundAngle, &params[kSurroundAngle], &continuous, 0.5},
        {kSurroundFocus, &params[kSurroundFocus], &continuous, 1.0},
        {kSurroundWidth, &params[kSurroundWidth], &continuous, width},
        {kSurroundFifth, &params[kSurroundFifth], &continuous, 0.5},
        {kSurroundMask, &params[kSurroundMask], &toggle, 0.0},
    };
    for (const PartBinding& b : parts) {
        CTVOwnedSurroundCtrl* part = panner->GetPart(b.key);
        part->SetCapabilities(send < 0 ? 1 : 2);
        bind(part, b);
        // Set after bind, so the table's value is the default that remains and the one a double
        // click restores.
        part->SetDefaultValue(b.value);
    }
    return panner;
}
