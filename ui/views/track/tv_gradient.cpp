/*
 * Implements a horizontal value bar of a track strip and its variants for levels, trims, pans,
 * sends and MIDI values. The bar holds a position, by default from 0 to 1, and each variant
 * supplies the text, limits, defaults and colours that turn it into something readable. Drags,
 * double-clicks, key steps and typed entries end in SetValue with notify set; the two trims also
 * store the result in the track's strip settings. Typed entry builds a property in shown units,
 * lets the strip edit it and converts the result back to a position. Send variants ask the
 * topology for their target bus, which decides their colour and tooltip name.
 */
#include "ui/views/track/tv_gradient.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "audio/data/laws/gain_law.h"
#include "foundation/text/colour.h"
#include "foundation/text/string_helpers.h"
#include "foundation/ui/drawing.h"
#include "interfaces/audio_bus.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/variant.h"
#include "platform/ui/input.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/props/prop_gain.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_strip_base.h"

namespace {

// Screen colours of the value bars.
constexpr int kGradColourVolume = 40;
constexpr int kGradColourPan = 41;
constexpr int kGradColourTrim = 42;
// First of eight consecutive entries, 43 to 50: SendColour adds the target's position modulo 8.
constexpr int kGradColourSendLevel = 43;
// First of eight entries as well, 51 to 58, chosen in the same way.
constexpr int kGradColourSendPan = 51;
constexpr int kGradColourText = 64;
constexpr int kGradColourBusInputPan = 75;
constexpr int kGradColourGreyText = 76;

// Texts of the kinds.
constexpr std::uint32_t kIdsVolume = 16695;
constexpr std::uint32_t kIdsPan = 16696;
constexpr std::uint32_t kIdsVolumeTrim = 17079;
constexpr std::uint32_t kIdsVelocityTrim = 17080;
constexpr std::uint32_t kIdsSendPanTip = 17082;
constexpr std::uint32_t kIdsVelocityTrimTip = 17085;
constexpr std::uint32_t kIdsVolumeTrimTip = 17086;
constexpr std::uint32_t kIdsSendLevelTip = 17087;
constexpr std::uint32_t kIdsLfe = 18478;

constexpr double kGradDarken = 0.3;
constexpr double kFaderMinDb = -144.0;
constexpr double kFaderMaxDb = 6.0;
// Lower limit for typed LFE levels only; the shown text still comes from DbText with kFaderMinDb
// as its floor.
constexpr double kLfeMinDb = -75.1;

// Fader position of gain 1.0, which is 0 dB. The fader curve is not linear in dB, so the position
// is computed, not written as a constant.
double UnityPosition() { return GainToFaderPosition(1.0f); }

// Rounds half away from zero.
int RoundAway(double v) { return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The number a typed text starts with; FALSE when it starts with none.
bool GradLeadingNumber(const WCHAR* text, double* out) {
    // Characters outside ASCII become '?', which strtod cannot read, so the number ends there
    // instead of being misread.
    std::string narrow;
    for (const WCHAR* p = text; p && *p; ++p)
        narrow.push_back(*p < 128 ? static_cast<char>(*p) : '?');
    const char* begin = narrow.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // strtod also accepts words such as "inf" and turns an overflow like "1e999" into infinity;
    // neither counts as a number here.
    if (end == begin || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// A typed-entry property that holds a number beyond either end of its range to that end,
// instead of refusing it.
template <class Prop, class Value>
class CGradLimited final : public Prop {
public:
    // The limits are kept here as well because Parse needs them after the base property has
    // refused a text.
    CGradLimited(Value value, Value lo, Value hi) : Prop(value, lo, hi), m_lo(lo), m_hi(hi) {}
    BOOL Parse(const WCHAR* text) override {
        // The property's own parser goes first, so its special spellings still work; the fallback
        // sees only what it refused. With limits of -144 and 6, a refused "12" is read as 12 and
        // stored as 6.
        if (Prop::Parse(text))
            return TRUE;
        double v = 0.0;
        if (!GradLeadingNumber(text, &v))
            return FALSE;
        VARIANT held{};
        // The integer case compares as double before converting, so a huge entry such as "1e12"
        // becomes the upper limit and never overflows the 32-bit value.
        if constexpr (std::is_integral_v<Value>)
            vexil_props::PutI4(&held, static_cast<std::int32_t>(v < m_lo ? m_lo : v > m_hi ? m_hi : RoundAway(v)));
        else
            vexil_props::PutR8(&held, std::clamp(v, static_cast<double>(m_lo), static_cast<double>(m_hi)));
        return Prop::SetValue(held);
    }

private:
    Value m_lo;
    Value m_hi;
};
using GradDbProp = CGradLimited<CPropDBFine, double>;
using GradIntProp = CGradLimited<CPropInt, std::int32_t>;
using GradDoubleProp = CGradLimited<CPropDouble, double>;

// The property serves only as a converter: it takes a fader position and formats it as dB, so the
// bar shows the same text that typed entry starts with.
CString DbText(double position) {
    CPropDBFine db(0, kFaderMinDb, kFaderMaxDb);
    db.SetFaderPos(position);
    CString out;
    db.Format(out);
    return out;
}

// Parentheses around the text mark a value whose automation reading is suspended; callers pass
// m_readSuspended.
CString PanText(double position, BOOL suspended) {
    CPropPan pan(position, 0.0, 1.0);
    CString text;
    pan.Format(text);
    if (!suspended)
        return text;
    CString wrapped(u"(");
    wrapped += text;
    wrapped += u")";
    return wrapped;
}

// Rounds before formatting, so 100.6 reads "101", or "(101)" while suspended.
CString NumberText(double shown, BOOL suspended) {
    CString out;
    out.Format(suspended ? u"(%d)" : u"%d", RoundAway(shown));
    return out;
}

// Null when there is no strip or the strip has no track, so callers must test it; the trims then
// work on the bar's value alone.
CStrip* StripSettingsOf(CTVStripBase* strip) {
    CTrack* track = strip ? strip->GetTrack() : nullptr;
    return track ? &track->GetStrip() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- send targets

BOOL FindSendTarget(CTVStripBase* strip, std::int32_t sourceId, std::int32_t sendIndex, TVSendTarget* out) {
    *out = TVSendTarget{};
    CQuorvaneDoc* document = strip ? strip->GetDocument() : nullptr;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!topology)
        return FALSE;
    std::int32_t target = -1, second = 0;
    if (FAILED(topology->FindSend(sourceId, sendIndex, &target, &second)))
        return FALSE;
    // Stored before the position is looked up, so a caller can use the bus even when the function
    // returns FALSE because none of the three lists holds it.
    out->bus = target;
    // The bus's position within the list of its kind.
    for (std::int32_t list = 0; list <= 2; ++list) {
        std::int32_t position = 0;
        // The first list that knows the bus wins, and its number is not reported.
        if (SUCCEEDED(topology->GetBusIndex(list, target, &position))) {
            out->position = position;
            return TRUE;
        }
    }
    return FALSE;
}

namespace {

CString SendTargetName(CTVStripBase* strip, std::int32_t sourceId, std::int32_t sendIndex) {
    TVSendTarget target;
    // The result is ignored on purpose: the name needs only the bus, which may be known without a
    // list position. With no topology or a negative bus the name stays empty.
    FindSendTarget(strip, sourceId, sendIndex, &target);
    CQuorvaneDoc* document = strip ? strip->GetDocument() : nullptr;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    std::u16string name;
    if (topology && target.bus >= 0)
        topology->GetBusName(target.bus, &name);
    return CString(name.c_str());
}

// The colour of a send slider from the position of its target, or nothing without a topology.
bool SendColour(CTVStripBase* strip, std::int32_t sourceId, std::int32_t sendIndex, int base, COLORREF* out) {
    CQuorvaneDoc* document = strip ? strip->GetDocument() : nullptr;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!seq || !seq->GetTopology())
        return false;
    TVSendTarget target;
    // A failed lookup leaves the default position in target, which is still usable. The double
    // modulo below keeps negative positions in range too: 10 gives entry 2 and -1 gives entry 7.
    FindSendTarget(strip, sourceId, sendIndex, &target);
    *out = GetColorFromTable(base + ((target.position % 8) + 8) % 8);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- the bar

CTVHorizGradient::CTVHorizGradient(CNWControlSite* site, CTVStripBase* strip, int barStyle)
    : CTVControl(site, strip), m_barStyle(barStyle) {
    // Derived constructors run after this and replace only what differs, mostly the defaults and
    // the shown range.
    m_dMin = 0.0;
    m_dMax = 1.0;
    m_dValue = 0.0;
    m_shown = 0.0;
    m_dDefault = 0.5;
    m_dAltDefault = 0.5;
}

// A bar destroyed in the middle of a drag must not leave the pointer hidden.
CTVHorizGradient::~CTVHorizGradient() { ShowDragCursor(); }

// Windows counts ShowCursor calls, so each hide needs exactly one matching show. The flag makes
// repeated calls harmless and keeps the counter balanced.
void CTVHorizGradient::HideDragCursor() {
    if (m_cursorHidden)
        return;
    m_cursorHidden = TRUE;
    ::ShowCursor(FALSE);
}

// Reached from the button release, the cancelled press and the destructor, so it must do nothing
// when the pointer is already visible.
void CTVHorizGradient::ShowDragCursor() {
    if (!m_cursorHidden)
        return;
    m_cursorHidden = FALSE;
    ::ShowCursor(TRUE);
}

// Only stores the colours; the dark one is derived here so that both ends of the gradient stay in
// step. Nothing is repainted.
void CTVHorizGradient::SetBarColors(COLORREF colour, double fraction) {
    m_barColour = colour;
    m_darkColour = DarkenColor(colour, fraction);
}

// Keeps only the lightness and uses it for the three channels, so a lightness of 120 gives
// RGB(120, 120, 120) whatever the hue.
COLORREF CTVHorizGradient::GreyOf(COLORREF colour) {
    std::uint8_t hue = 0, lightness = 0, saturation = 0;
    RgbToHls(colour, &hue, &lightness, &saturation);
    return RGB(lightness, lightness, lightness);
}

void CTVHorizGradient::SetTitleId(std::uint32_t id) { SetName(CString(LoadResString(id))); }

void CTVHorizGradient::SetEditState(int state) { EnableInput(state); }

// Overrides must also store the text in m_strValueText, as this one does; KeepText does both steps
// for them.
CString CTVHorizGradient::FormatValue(CString& out, double position) {
    out.Format(u"%3.1lf", position);
    m_strValueText = out;
    return out;
}

// Measured from the press point, because OnMouseMove puts the pointer back there after each move.
// 255 pixels cover half the range, so 51 pixels on a 0 to 1 bar change the value by 0.1.
double CTVHorizGradient::GetDragDelta(POINT point) {
    return (point.x - m_ptAnchor.x) * (m_dMax - m_dMin) * 0.5 / 255.0;
}

// Returns FALSE without a strip or while a drag runs, and the callers then leave the value alone.
// The edit box is two pixels taller than the bar above and below.
BOOL CTVHorizGradient::EditProperty(CProperty* property) {
    if (!m_strip || GetField(kNWStateDrag) != 0)
        return FALSE;
    RECT r = m_rect;
    r.top -= 2;
    r.bottom += 2;
    CString text;
    property->Format(text);
    // The editor parses the accepted text into the property.
    return m_strip->EditControlText(property, r, &text);
}

CString CTVHorizGradient::KeepText(CString& out, const CString& text) {
    out = text;
    m_strValueText = out;
    return out;
}

// Formats the current value through FormatValue, so m_strValueText is refreshed as well. The
// previous content of text is replaced.
void CTVHorizGradient::TipWithValue(const CString& prefix, const char16_t* separator, CString* text) {
    CString value;
    FormatValue(value, m_dValue);
    *text = prefix;
    *text += separator;
    *text += value;
}

// The property works in dB while the bar keeps a fader position, so SetFaderPos and GetFaderPos
// convert on the way in and out. The 0 given to the constructor is overwritten at once.
BOOL CTVHorizGradient::EditFaderLevel(double floorDb) {
    GradDbProp property(0, floorDb, kFaderMaxDb);
    property.SetFaderPos(m_dValue);
    if (!EditProperty(&property))
        return FALSE;
    ApplyEnteredPosition(property.GetFaderPos());
    return TRUE;
}

// Typed values take the same route as drags and key steps, with notify set, so they count as a
// user's change.
void CTVHorizGradient::ApplyEnteredPosition(double position) {
    SetValue(position, TRUE);
    Redraw();
}

BOOL CTVHorizGradient::EditValue() {
    if (GetField(kNWStateDrag) != 0)
        return FALSE;
    double lo = 0, hi = 0;
    // In offset mode (m_mode not 0) the offset limits apply instead of the display limits.
    // GradIntProp holds an entry beyond them, so 200 typed into a 0 to 127 range becomes 127.
    if (m_mode == 0) {
        lo = m_displayMin;
        hi = m_displayMax;
    } else {
        lo = m_offsetMin;
        hi = m_offsetMax;
    }
    GradIntProp property(RoundAway(ShownValue(m_dValue)), static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi));
    if (!EditProperty(&property))
        return FALSE;
    // The entry is in shown units and must be converted back before it can be stored as a
    // position.
    ApplyEnteredPosition(ValueToPosition(property.Get()));
    return TRUE;
}

// Lays out the gang strip, label and bar from m_rect. With a left edge of 100 and an average
// character width of 6, the label spans 102 to 126 and the bar starts at 128; a gang strip moves
// these to 108, 132 and 134. Without a name the label stays empty, which Draw tests.
void CTVHorizGradient::OnRectChanged() {
    m_gangRect = m_rect;
    m_gangRect.right = m_rect.left + 6;
    m_barRect = m_rect;
    m_barRect.right -= 2;
    m_labelRect = RECT{};
    if (!m_strName.IsEmpty()) {
        m_labelRect = RECT{m_rect.left + 2, m_rect.top, m_rect.left + 5 * CTVStripBase::GetAverageCharWidth() - 4,
                           m_rect.bottom};
        if (m_hasGang) {
            m_labelRect.left += 6;
            m_labelRect.right += 6;
        }
        m_barRect.left = m_labelRect.right + 2;
    }
}

void CTVHorizGradient::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect))
        return;
    if (m_framed)
        DrawSplitBox(dc, &m_rect);
    // The saved state is restored at the end, so the background mode and colours set here do not
    // leak into the next control's painting.
    const int saved = dc->SaveDC();
    dc->SetBkMode(TRANSPARENT);
    RECT r{m_rect.left + 1, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1};
    if (!IsRectEmpty(&m_labelRect))
        r.left = m_labelRect.right + 1;
    // Kept because r is narrowed to the bar below, while the offset mark still needs the full
    // area.
    const RECT work = r;
    const COLORREF textBefore = dc->GetTextColor();
    // The value text turns grey when reading is suspended or the bar cannot be edited.
    if (m_readSuspended || GetEditState() == 0)
        dc->SetTextColor(GetColorFromTable(kGradColourGreyText));

    const double span = m_dMax - m_dMin;
    const double p = m_dValue;
    // An empty range would divide by zero, so the bar is left out and only the text and frame are
    // drawn.
    if (span > 0.0) {
        if (m_barStyle == kBarFromLeft) {
            const int w = r.right - r.left;
            // The length is the share of the range: 200 pixels at position 0.25 of a 0 to 1 range
            // give 50. At the minimum the width is zero and nothing is filled.
            r.right = r.left + static_cast<int>(w * (p - m_dMin) / span);
            if (r.right > r.left)
                FillGradientRect(dc, &r, m_darkColour, m_barColour, 0xFFFFFFFF);
        } else if (m_barStyle == kBarMarker) {
            const int w = r.right - r.left;
            // Centres a four-pixel marker on the value: with 100 pixels and position 0.5 it covers
            // 48 to 52.
            r.left += static_cast<int>(w * p / span - 2.0);
            r.right = r.left + 4;
            // FillSolidRect changes the background colour of the DC, so the old colour is put
            // back.
            const COLORREF back = dc->GetBkColor();
            dc->FillSolidRect(&r, m_barColour);
            dc->SetBkColor(back);
        } else {
            // The inset leaves room for the two pixels by which the bar reaches past both its
            // ends.
            r.left += 2;
            r.right -= 2;
            const int w = r.right - r.left;
            const double half = span * 0.5;
            // The bar runs between the middle and the value. With 100 pixels from 0, position 0.75
            // gives centre 50 and value 75, so the bar covers 48 to 77; position 0.25 covers 23 to
            // 52.
            const int centre = r.left + static_cast<int>(w * half / span);
            const int at = r.left + static_cast<int>(w * p / span);
            RECT bar = r;
            if (p > half) {
                bar.left = centre - 2;
                bar.right = at + 2;
            } else {
                bar.left = at - 2;
                bar.right = centre + 2;
            }
            // At the centre the bar is only about four pixels long, too short for a gradient, so
            // it becomes a plain dark mark.
            if (p <= half && p >= 0.49751244 * span && p <= 0.50251256 * span) {
                const COLORREF back = dc->GetBkColor();
                dc->FillSolidRect(&bar, m_darkColour);
                dc->SetBkColor(back);
            } else if (bar.right > bar.left) {
                FillGradientRect(dc, &bar, m_darkColour, m_barColour, 0xFFFFFFFF);
            }
        }
    }

    HFONT font = ControlFont();
    // Without a font the DC keeps its own, and nothing has to be selected back later.
    HGDIOBJ fontBefore = font ? dc->SelectObject(font) : nullptr;
    CString text;
    // Calls the variant's text, which also refreshes m_strValueText during painting.
    FormatValue(text, m_dValue);
    const SIZE extent = dc->GetTextExtent(text);
    const int height = m_rect.bottom - m_rect.top;
    // Right-aligned three pixels from the edge and centred vertically, on top of the bar.
    dc->TextOut(m_rect.right - 3 - extent.cx, m_rect.top + (height - extent.cy) / 2, text);
    // The plus sign tells the user that the bar shows an offset, not the value itself.
    if (m_mode != 0)
        dc->TextOut(work.left + 1, work.top, CString(u"+"));
    if (!IsRectEmpty(&m_labelRect) && dc->RectVisible(&m_labelRect)) {
        // The label keeps the normal text colour even when the value is grey.
        dc->SetTextColor(GetColorFromTable(kGradColourText));
        RECT label = m_labelRect;
        dc->DrawText(m_strName, &label, DT_VCENTER | DT_SINGLELINE);
    }
    if (fontBefore)
        dc->SelectObject(fontBefore);
    dc->SetTextColor(textBefore);
    // Drawn after the bar, because an unnamed control has no label column and its bar begins
    // underneath the gang strip.
    if (m_hasGang) {
        dc->FillSolidRect(&m_gangRect, m_gangColor);
        dc->Draw3dRect(&m_gangRect, GetColorFromTable(kGradColourText), GetColorFromTable(kGradColourText));
    }
    DrawFrame(dc);
    if (GetRecordState() != 0)
        DrawOutline(dc);
    dc->RestoreDC(saved);
    m_dirty = FALSE;
}

// ---------------------------------------------------------------- mouse and keys

void CTVHorizGradient::OnLButtonDown(UINT flags, POINT* point) {
    // A bar that cannot be edited ignores the press before the pointer is hidden, so no drag
    // starts.
    if (GetEditState() == 0)
        return;
    HideDragCursor();
    CTVControl::OnLButtonDown(flags, point);
}

// Only sideways movement during a drag counts. Putting the pointer back causes a move of its own
// at the press point; its change is zero, but it resets m_ptLast, so a second movement of the same
// size is not mistaken for a repeat.
void CTVHorizGradient::OnMouseMove(UINT flags, POINT* point) {
    if (GetField(kNWStateDrag) == 0 || point->x == m_ptLast.x)
        return;
    // The pointer goes back to the press point, so a drag never runs out of screen.
    POINT screen = m_ptAnchor;
    m_pSite->ClientToScreen(&screen);
    ::SetCursorPos(screen.x, screen.y);
    const double change = GetDragDelta(*point);
    // With Shift held the pointer is still put back but the value stays.
    if (!(flags & MK_SHIFT))
        SetValue(GetValue() + change, TRUE);
    m_ptLast = *point;
}

void CTVHorizGradient::OnLButtonUp(UINT flags, POINT* point) {
    ShowDragCursor();
    CTVControl::OnLButtonUp(flags, point);
}

// A press that ends without a button release passes through here, and the pointer must come back
// then too.
void CTVHorizGradient::ClearPressState() {
    ShowDragCursor();
    CTVControl::ClearPressState();
}

void CTVHorizGradient::OnLButtonDblClk(UINT flags, POINT* point) {
    if (GetEditState() == 0)
        return;
    HideDragCursor();
    // Offset mode has its own default, because the neutral offset is usually a different position
    // from the neutral value.
    SetValue(m_mode != 0 ? m_dAltDefault : m_dDefault, TRUE);
    // Dragging on from the double-click moves from the default.
    CTVControl::OnLButtonDblClk(flags, point);
}

// The step is applied first, then the base class gets the same command and its result is returned.
BOOL CTVHorizGradient::StepValue(int command) {
    if (GetEditState() == 0)
        return FALSE;
    switch (command) {
        case kNWCmdStepDown: SetValue(m_dValue - GetSmallStep(), TRUE); break;
        case kNWCmdStepUp: SetValue(m_dValue + GetSmallStep(), TRUE); break;
        case kNWCmdLargeStepDown: SetValue(m_dValue - GetLargeStep(), TRUE); break;
        case kNWCmdLargeStepUp: SetValue(m_dValue + GetLargeStep(), TRUE); break;
        // For this command the result tells whether a typed value was accepted, so the base
        // class's answer is dropped.
        case kNWCmdActivate: {
            const BOOL entered = EditValue();
            CTVControl::StepValue(command);
            return entered;
        }
        default: break;
    }
    return CTVControl::StepValue(command);
}

// ---------------------------------------------------------------- volume

CTVVolumeControl::CTVVolumeControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVHorizGradient(site, strip, kBarFromLeft) {
    SetTitleId(kIdsVolume);
    // Both modes return to 0 dB on a double-click.
    SetDefaults(UnityPosition(), UnityPosition());
    SetSteps(127, 30);
    // Named with its class because a virtual call in a constructor cannot reach an override in a
    // derived class.
    CTVVolumeControl::UpdateColors(0);
}

void CTVVolumeControl::UpdateColors(int) { SetBarColors(GetColorFromTable(kGradColourVolume), kGradDarken); }

CString CTVVolumeControl::FormatValue(CString& out, double position) {
    return KeepText(out, DbText(position));
}

BOOL CTVVolumeControl::EditValue() {
    return EditFaderLevel(kFaderMinDb);
}

void CTVVolumeControl::GetToolTipText(CString* text) {
    TipWithValue(CString(m_strName), u"=", text);
}

// ---------------------------------------------------------------- MIDI volume

CTVMidiVolumeControl::CTVMidiVolumeControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVHorizGradient(site, strip, kBarFromLeft) {
    SetTitleId(kIdsVolume);
    // Display and offset limits are the same, so typed entry accepts 0 to 127 in both modes.
    m_displayMin = m_offsetMin = 0.0;
    m_displayMax = m_offsetMax = 127.0;
    SetDefaults(101.0 / 127.0, 101.0 / 127.0);
    SetSteps(127, 30);
    CTVMidiVolumeControl::UpdateColors(0);
}

void CTVMidiVolumeControl::UpdateColors(int) { SetBarColors(GetColorFromTable(kGradColourVolume), kGradDarken); }

CString CTVMidiVolumeControl::FormatValue(CString& out, double position) {
    return KeepText(out, NumberText(ShownValue(position), m_readSuspended));
}

void CTVMidiVolumeControl::GetToolTipText(CString* text) {
    TipWithValue(CString(m_strName), u" = ", text);
}

// ---------------------------------------------------------------- volume trim

CTVVolumeTrimControl::CTVVolumeTrimControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVHorizGradient(site, strip, kBarFromLeft) {
    SetTitleId(kIdsVolumeTrim);
    m_displayMin = -18.0;
    m_displayMax = 18.0;
    SetDefaults(0.5, 0.5);
    SetSteps(127, 30);
    // The stored gain is already a position from 0 to 1, not dB, so it is only clamped. Without a
    // track the bar stays at 0.
    if (CStrip* settings = StripSettingsOf(strip))
        m_dValue = std::clamp(settings->GetGain(), 0.0, 1.0);
    m_shown = m_dValue;
    CTVVolumeTrimControl::UpdateColors(0);
}

void CTVVolumeTrimControl::UpdateColors(int) { SetBarColors(GetColorFromTable(kGradColourTrim), kGradDarken); }

// The strip's gain is written whether or not notify is set; notify only decides whether the
// project may be marked as modified.
void CTVVolumeTrimControl::SetValue(double value, BOOL notify) {
    const double position = std::clamp(value, 0.0, 1.0);
    if (CStrip* settings = StripSettingsOf(m_strip)) {
        // Compared before the write, since afterwards the old value is gone. Setting the same
        // position again leaves the project unmodified.
        const bool changed = settings->GetGain() != position;
        settings->SetGain(position);
        // A user change of the stored trim is a change of the project.
        if (notify && changed)
            m_pSite->MarkModified();
    }
    CTVHorizGradient::SetValue(value, notify);
}

CString CTVVolumeTrimControl::FormatValue(CString& out, double position) {
    out.Format(u"%.1f dB", ShownValue(position));
    m_strValueText = out;
    return out;
}

BOOL CTVVolumeTrimControl::EditValue() {
    // Limits match the display range, so an entry of 30 is held at 18.
    GradDoubleProp property(ShownValue(m_dValue), -18.0, 18.0);
    if (!EditProperty(&property))
        return FALSE;
    ApplyEnteredPosition(ValueToPosition(property.Get()));
    return TRUE;
}

void CTVVolumeTrimControl::GetToolTipText(CString* text) {
    // The resource text must contain a floating-point conversion, since a double is passed to a
    // variadic Format.
    text->Format(LoadResString(kIdsVolumeTrimTip), ShownValue(m_dValue));
}

// ---------------------------------------------------------------- velocity trim

CTVVelocityTrimControl::CTVVelocityTrimControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVHorizGradient(site, strip, kBarFromLeft) {
    SetTitleId(kIdsVelocityTrim);
    m_displayMin = -127.0;
    m_displayMax = 127.0;
    SetDefaults(0.5, 0.5);
    SetSteps(254, 64);
    if (CStrip* settings = StripSettingsOf(strip))
        m_dValue = (settings->velocityOffset.load() + 127) / 254.0;
    m_shown = m_dValue;
    CTVVelocityTrimControl::UpdateColors(0);
}

void CTVVelocityTrimControl::UpdateColors(int) { SetBarColors(GetColorFromTable(kGradColourTrim), kGradDarken); }

double CTVVelocityTrimControl::GetDragDelta(POINT point) {
    // One pixel is 0.002 of the range, about half a velocity step, so the full range takes 500
    // pixels.
    return (point.x - m_ptAnchor.x) * 0.002 * (m_dMax - m_dMin);
}

void CTVVelocityTrimControl::SetValue(double value, BOOL notify) {
    // The base class goes first because the stored offset is computed from m_dValue, which it
    // updates.
    CTVHorizGradient::SetValue(value, notify);
    // Unlike the volume trim, nothing is written to the strip for a silent change, so a refresh
    // cannot feed back into the project.
    if (!notify)
        return;
    if (CStrip* settings = StripSettingsOf(m_strip)) {
        // The strip holds whole velocities, so the position is rounded; the document is then told
        // so that the current track's strip can follow.
        settings->SetVelocityOffset(RoundAway(ShownValue(m_dValue)));
        if (CQuorvaneDoc* document = m_strip->GetDocument())
            document->RefreshCurrentTrackStrip(m_strip->GetObjectId());
        m_pSite->MarkModified();
    }
}

HRESULT CTVVelocityTrimControl::Refresh() {
    CTVHorizGradient::Refresh();
    // Reads the offset back from the strip, which may have been changed elsewhere. The base
    // version of SetValue is called directly with notify off, so the value is not stored again.
    if (CStrip* settings = StripSettingsOf(m_strip))
        CTVHorizGradient::SetValue((settings->velocityOffset.load() + 127) / 254.0, FALSE);
    return 0;
}

CString CTVVelocityTrimControl::FormatValue(CString& out, double position) {
    out.Format(u"%d", RoundAway(ShownValue(position)));
    m_strValueText = out;
    return out;
}

void CTVVelocityTrimControl::GetToolTipText(CString* text) {
    // An int is passed here, so this resource text needs an integer conversion, unlike the volume
    // trim's.
    text->Format(LoadResString(kIdsVelocityTrimTip), RoundAway(ShownValue(m_dValue)));
}

// ---------------------------------------------------------------- pans

CTVBasePanControl::CTVBasePanControl(CNWControlSite* site, CTVStripBase* strip, int barStyle)
    : CTVHorizGradient(site, strip, barStyle) {
    // Position 0.5 is the centre of the pan range in both modes.
    SetDefaults(0.5, 0.5);
    SetSteps(200, 20);
}

CString CTVBasePanControl::FormatValue(CString& out, double position) {
    return KeepText(out, PanText(position, m_readSuspended));
}

BOOL CTVBasePanControl::EditValue() {
    // The property uses the same 0 to 1 positions as the bar, so nothing is converted. It is a
    // plain CPropPan without the limit-holding wrapper, so the property itself decides what to do
    // with entries out of range.
    CPropPan property(m_dValue, 0.0, 1.0);
    if (!EditProperty(&property))
        return FALSE;
    ApplyEnteredPosition(property.Get());
    return TRUE;
}

CTVTrackPanControl::CTVTrackPanControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVBasePanControl(site, strip, kBarFromCentre) {
    SetTitleId(kIdsPan);
    CTVTrackPanControl::UpdateColors(0);
}

void CTVTrackPanControl::UpdateColors(int) { SetBarColors(GetColorFromTable(kGradColourPan), kGradDarken); }

void CTVTrackPanControl::GetToolTipText(CString* text) {
    TipWithValue(CString(m_strName), u" = ", text);
}

CTVBusPanControl::CTVBusPanControl(CNWControlSite* site, CTVStripBase* strip, std::int32_t sourceId,
                                   std::int32_t sendIndex)
    : CTVBasePanControl(site, strip, kBarFromCentre) {
    m_framed = FALSE;
    // The source and send index must be stored before UpdateColors, which uses them to find the
    // target bus.
    m_param1 = sourceId;
    m_param2 = sendIndex;
    CTVBusPanControl::UpdateColors(0);
}

void CTVBusPanControl::UpdateColors(int) {
    COLORREF colour = 0;
    // Without a topology the previous colours stay.
    if (!SendColour(m_strip, m_param1, m_param2, kGradColourSendPan, &colour))
        return;
    // A locked pan keeps its lightness but loses its hue.
    SetBarColors(GetEditState() == 0 ? GreyOf(colour) : colour, kGradDarken);
}

void CTVBusPanControl::SetEditState(int state) {
    // The colour depends on the edit state, so only a real change needs new colours; the new state
    // is set first because UpdateColors reads it.
    if (state == GetEditState())
        return;
    CTVBasePanControl::SetEditState(state);
    Redraw();
    UpdateColors(1);
}

void CTVBusPanControl::GetToolTipText(CString* text) {
    CString prefix;
    // The target is looked up for each tooltip, so a renamed or rerouted bus shows correctly. The
    // temporary string lives until the end of this statement, which keeps the pointer valid during
    // Format.
    prefix.Format(LoadResString(kIdsSendPanTip), SendTargetName(m_strip, m_param1, m_param2).GetString());
    TipWithValue(prefix, u" = ", text);
}

// ---------------------------------------------------------------- send level

CTVBusControl::CTVBusControl(CNWControlSite* site, CTVStripBase* strip, std::int32_t sourceId, std::int32_t sendIndex)
    : CTVHorizGradient(site, strip, kBarFromLeft) {
    m_framed = FALSE;
    // Stored before UpdateColors, which needs both to find the target.
    m_param1 = sourceId;
    m_param2 = sendIndex;
    SetDefaults(UnityPosition(), UnityPosition());
    SetSteps(127, 30);
    CTVBusControl::UpdateColors(0);
}

void CTVBusControl::UpdateColors(int) {
    COLORREF colour = 0;
    // The send level keeps its target's colour even when it cannot be edited, unlike the send pan.
    if (SendColour(m_strip, m_param1, m_param2, kGradColourSendLevel, &colour))
        SetBarColors(colour, kGradDarken);
}

CString CTVBusControl::FormatValue(CString& out, double position) {
    return KeepText(out, DbText(position));
}

BOOL CTVBusControl::EditValue() {
    return EditFaderLevel(kFaderMinDb);
}

void CTVBusControl::GetToolTipText(CString* text) {
    CString prefix;
    prefix.Format(LoadResString(kIdsSendLevelTip), SendTargetName(m_strip, m_param1, m_param2).GetString());
    TipWithValue(prefix, u" = ", text);
}

// ---------------------------------------------------------------- LFE

CTVLfeControl::CTVLfeControl(CNWControlSite* site, CTVStripBase* strip) : CTVHorizGradient(site, strip, kBarFromLeft) {
    m_framed = FALSE;
    SetTitleId(kIdsLfe);
    SetDefaults(UnityPosition(), UnityPosition());
    SetSteps(127, 30);
    CTVLfeControl::UpdateColors(0);
}

void CTVLfeControl::UpdateColors(int) {
    const COLORREF colour = GetColorFromTable(kGradColourTrim);
    // Grey when not editable, so SetEditState must recolour the bar after a change.
    SetBarColors(GetEditState() == 0 ? GreyOf(colour) : colour, kGradDarken);
}

void CTVLfeControl::SetEditState(int state) {
    // Repeated calls with the same state cost no repaint.
    if (state == GetEditState())
        return;
    CTVHorizGradient::SetEditState(state);
    Redraw();
    UpdateColors(1);
}

CString CTVLfeControl::FormatValue(CString& out, double position) {
    return KeepText(out, DbText(position));
}

BOOL CTVLfeControl::EditValue() {
    // Entries below -75.1 dB are held at that level, while the other faders accept down to -144.
    return EditFaderLevel(kLfeMinDb);
}

void CTVLfeControl::GetToolTipText(CString* text) {
    TipWithValue(CString(LoadResString(kIdsLfe)), u" = ", text);
}

// ---------------------------------------------------------------- generic MIDI

CTVGenericMidiControl::CTVGenericMidiControl(CNWControlSite* site, CTVStripBase* strip, std::uint32_t titleId,
                                             int colourIndex)
    : CTVHorizGradient(site, strip, kBarFromLeft) {
    // The two parameters hold the title's string id and the colour index here, not a send's source
    // and index. UpdateColors and the tooltip read them back.
    m_param1 = static_cast<int>(titleId);
    m_param2 = colourIndex;
    SetTitleId(titleId);
    m_displayMin = 0.0;
    m_displayMax = 127.0;
    // The value default is 100 of 127; in offset mode a double-click goes to the middle instead.
    SetDefaults(100.0 / 127.0, 0.5);
    SetSteps(127, 30);
    CTVGenericMidiControl::UpdateColors(0);
}

void CTVGenericMidiControl::UpdateColors(int) { SetBarColors(GetColorFromTable(m_param2), kGradDarken); }

CString CTVGenericMidiControl::FormatValue(CString& out, double position) {
    return KeepText(out, NumberText(ShownValue(position), m_readSuspended));
}

void CTVGenericMidiControl::GetToolTipText(CString* text) {
    TipWithValue(CString(LoadResString(static_cast<std::uint32_t>(m_param1))), u" = ", text);
}

// ---------------------------------------------------------------- bus input

CTVBusInputGainControl::CTVBusInputGainControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVVolumeControl(site, strip) {}

// Differs from the volume bar only in colour; text, limits and typed entry are inherited.
void CTVBusInputGainControl::UpdateColors(int) { SetBarColors(GetColorFromTable(kGradColourTrim), kGradDarken); }

CTVBusInputPanControl::CTVBusInputPanControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVTrackPanControl(site, strip) {}

// Likewise a track pan with a colour of its own.
void CTVBusInputPanControl::UpdateColors(int) {
    SetBarColors(GetColorFromTable(kGradColourBusInputPan), kGradDarken);
}
