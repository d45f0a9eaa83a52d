/*
 * Carries what the strips of the track view have in common: size state, name width, focus, meter
 * settings, a saved record and window messages. A size change is kept in the strip and then handed
 * to the owning view through ApplyStripSizeState, which is skipped when there is no view. Meter
 * setters store their value first and then push it to the two meters or reconnect them, so the
 * members stay right while no meters exist. Bitmaps and the header icon size are shared by all
 * strips and hang on a count of live strips. Values from other threads arrive by a posted message,
 * so controls are refreshed in the window's own thread.
 */
#include "ui/views/track/tv_strip_base.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "foundation/persist/le_words.h"
#include "foundation/persist/legacy_file.h"
#include "foundation/settings/reg_key.h"
#include "model/automation/named_connection.h"
#include "model/seq/track.h"
#include "platform/system/text.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/app/product_reg_key.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/controls/draw_helpers.h"
#include "ui/framework/controls/nw_meter.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_base_view.h"
#include "ui/views/track/tv_control.h"
#include "ui/views/track/tv_drop_target.h"
#include "ui/views/track/tv_name_controls.h"

namespace {

// Live strips. The step from 0 to 1 loads the shared bitmaps and the default height, and the step
// back to 0 releases the bitmaps.
int g_strips = 0;
// A width set in place of the control font's (0: the font's).
int g_averageCharWidth = 0;
// The shared bitmaps the first strip takes and the last one gives back; only those that
// loaded are given back.
constexpr UINT kSharedBitmaps[] = {0x933, 0x935, 0x934, 0x955, 0x954, 0x3FF};
std::set<UINT> g_heldBitmaps;

constexpr LPCWSTR kTrackViewKey = u"Track View";
constexpr LPCWSTR kDefaultHeightValue = u"DefaultStripHeight";
// The face of the strips' shared font, in the application key; string 16203 without it.
constexpr LPCWSTR kStripFontValue = u"FontTVStrip";
constexpr UINT kStripFontName = 16203;
// The header icon picture whose size the kinds lay their header icon out by, measured when
// the first strip is made.
constexpr UINT kHeaderIconBitmap = 757;
SIZE g_headerIcon{16, 14};
bool g_headerIconMeasured = false;

void MeasureHeaderIcon() {
    if (g_headerIconMeasured)
        return;
    // Set before the load, so a picture that cannot be loaded is not tried again on each call; the
    // size held so far, at first 16 by 14, then stays in use.
    g_headerIconMeasured = true;
    HBITMAP picture = ::LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kHeaderIconBitmap)));
    BITMAP info{};
    if (picture && ::GetObjectW(picture, sizeof info, &info) && info.bmWidth > 0 && info.bmHeight > 0)
        g_headerIcon = SIZE{info.bmWidth, info.bmHeight};
    if (picture)
        ::DeleteObject(picture);
}

struct WidgetName {
    TVWidgetId id;
    const char16_t* name;
};
// These spellings are matched, ignoring case, against the W0, W1 and later entries of a stored
// widget order. Renaming one makes each stored order that uses it fall back to the defaults.
constexpr WidgetName kWidgetNames[] = {
    {kWidgetVolume, u"volume"},   {kWidgetPan, u"pan"},         {kWidgetTrim, u"Trim"},
    {kWidgetInput, u"Input"},     {kWidgetOutput, u"Output"},   {kWidgetChannel, u"Channel"},
    {kWidgetBank, u"Bank"},       {kWidgetPatch, u"Patch"},     {kWidgetKey, u"Key"},
    {kWidgetTime, u"Time"},       {kWidgetChorus, u"Chorus"},   {kWidgetReverb, u"Reverb"},
    {kWidgetFx, u"FX"},           {kWidgetInterleave, u"Interleave"}, {kWidgetAux, u"Aux"},
    {kWidgetInputGain, u"inputgain"}, {kWidgetInputPan, u"inputpan"},
};

// The message that has a strip show the values other threads handed to its controls.
UINT DeferredApplyMessage() {
    // The message number is handed out at run time, the same one for the same string, so it is
    // asked for once and kept.
    static const UINT message = ::RegisterWindowMessageW(u"VexilStripDeferredApply");
    return message;
}

// Little-endian field writers and readers of the strip-state record.
using le_words::GetU32;
using le_words::PutU32;

}  // namespace

// Leaves *id untouched when it answers FALSE, so callers must test the result before using the id.
BOOL WidgetIdFromName(const CString& name, TVWidgetId* id) {
    for (const WidgetName& w : kWidgetNames)
        if (name.CompareNoCase(w.name) == 0) {
            *id = w.id;
            return TRUE;
        }
    return FALSE;
}

int CTVStripBase::InstanceCount() { return g_strips; }
SIZE CTVStripBase::GetHeaderIconSize() {
    MeasureHeaderIcon();
    return g_headerIcon;
}
// Rounds up, so an odd height gives the larger half: 14 gives 7 and 15 gives 8.
int CTVStripBase::GetHeaderIconHalfHeight() { return (GetHeaderIconSize().cy + 1) / 2; }
int CTVStripBase::GetAverageCharWidth() {
    return g_averageCharWidth > 0 ? g_averageCharWidth : CTVControl::ControlCharWidth();
}
// Zero and negative widths are ignored, so once a width is set this call cannot bring back the
// font's own. Strips already made keep the name width they have.
void CTVStripBase::SetAverageCharWidth(int width) {
    if (width > 0)
        g_averageCharWidth = width;
}

CTVStripBase::CTVStripBase(std::int32_t objectId, CTVBaseView* view, CQuorvaneDoc* document)
    : m_view(view), m_objectId(objectId), m_document(document), m_dropTarget(std::make_unique<CTVDropTarget>()) {
    // Only the strip that finds no other alive does this set-up; the destructor's count must stay
    // paired with it.
    if (g_strips++ == 0) {
        CMeklaRegKey key(kTrackViewKey, 0, kRegRootCurrentUser, FALSE);
        // The stored height counts only above the minimised height and below 0x10000; otherwise
        // the minimised height is used. The comparison is unsigned, so a negative number stored as
        // a DWORD is very large and is refused too.
        const std::uint32_t height = key.GetDWord(kDefaultHeightValue, kMinimizedStripHeight);
        SetDefaultStripHeightValue(height > static_cast<std::uint32_t>(kMinimizedStripHeight) && height < 0x10000
                                       ? static_cast<std::int32_t>(height)
                                       : kMinimizedStripHeight);
        if (CBitmapCache* cache = CBitmapCache::GetInstance())
            for (const UINT id : kSharedBitmaps)
                if (cache->LoadBitmap(id, nullptr, nullptr, 0, id == 0x3FF ? RGB(255, 0, 255) : 0))
                    g_heldBitmaps.insert(id);
        // The flag outlives the strips, so it is cleared to have the icon measured afresh when a
        // first strip is made again.
        g_headerIconMeasured = false;
        MeasureHeaderIcon();
    }
    // Every strip holds the shared strip font; the first holder names its face.
    if (!GetSharedStripFont()) {
        CMeklaRegKey app(nullptr, 0, kRegRootCurrentUser, FALSE);
        CString face;
        app.GetString(kStripFontValue, resources::loadString(kStripFontName).c_str(), &face);
        AddSharedStripFont(face.IsEmpty() ? nullptr : face.GetString());
    } else {
        AddSharedStripFont(nullptr);
    }
    // A packed width: the low 16 bits are the width and the high 16 bits the height. The high half
    // is 0 here, which SetNameWidth takes as leaving the control's height alone.
    m_nameWidth = 14 * GetAverageCharWidth();
    const SIZE buttonSize{CTVSizeButton::kWidth, CTVSizeButton::kHeight};
    m_minimize = std::make_unique<CTVMinimizeButton>(this, this);
    m_maximize = std::make_unique<CTVMaximizeButton>(this, this);
    m_minimize->SetSize(&buttonSize, FALSE);
    m_maximize->SetSize(&buttonSize, FALSE);
    AddControl(m_minimize.get(), TRUE, FALSE);
    AddControl(m_maximize.get(), TRUE, FALSE);
}

CTVStripBase::~CTVStripBase() {
    // The two buttons belong to unique_ptr members, so they leave the control list before
    // DeleteAllControls runs and are freed by the resets after it.
    RemoveControl(m_minimize.get());
    RemoveControl(m_maximize.get());
    DeleteAllControls();
    m_minimize.reset();
    m_maximize.reset();
    if (--g_strips == 0) {
        if (CBitmapCache* cache = CBitmapCache::GetInstance())
            for (const UINT id : g_heldBitmaps)
                cache->Release(id);
        // Emptied so that the next first strip records only its own loads and no bitmap is
        // released twice.
        g_heldBitmaps.clear();
    }
    ReleaseSharedStripFont();
}

CTrack* CTVStripBase::GetTrack() { return m_document ? m_document->GetTrackById(m_objectId) : nullptr; }

// ---------------------------------------------------------------- size

int CTVStripBase::SetStripSizeState(SIZE size, int state) {
    // Too small a height wins over the requested state, except for maximised. A user-sized request
    // with height 10 becomes minimised, so the user-sized case below does not run and m_normal
    // keeps the earlier, usable size.
    if (size.cy < kMinimizedStripHeight + 1) {
        if (state != kStripMaximized)
            state = kStripMinimized;
        size.cy = kMinimizedStripHeight;
    }
    switch (state) {
        case kStripMaximized:
            m_maximize->ShowRestore(TRUE);
            m_minimize->ShowRestore(FALSE);
            break;
        case kStripMinimized:
            m_maximize->ShowRestore(FALSE);
            m_minimize->ShowRestore(TRUE);
            break;
        case kStripUserSized:
            m_normal = size;
            m_maximize->ShowRestore(FALSE);
            m_minimize->ShowRestore(FALSE);
            break;
        case kStripEnlarged:
            m_maximize->ShowRestore(FALSE);
            m_minimize->ShowRestore(FALSE);
            // Keep the size to go back to from the first enlargement only.
            if (m_state != kStripEnlarged)
                m_normal = m_size;
            break;
        default:
            m_maximize->ShowRestore(FALSE);
            m_minimize->ShowRestore(FALSE);
            break;
    }
    // Stored after the switch, because the enlarged case still needs the old m_size and m_state to
    // remember where to go back to.
    m_size = size;
    m_state = state;
    return state;
}

// Sets the state alone; the view works out the height that goes with it. Minimize and
// RestoreNormal follow the same pattern.
void CTVStripBase::Maximize() {
    m_state = kStripMaximized;
    if (m_view)
        m_view->ApplyStripSizeState(this);
}

void CTVStripBase::Minimize() {
    m_state = kStripMinimized;
    if (m_view)
        m_view->ApplyStripSizeState(this);
}

void CTVStripBase::RestoreNormal() {
    m_state = kStripNormal;
    if (m_view)
        m_view->ApplyStripSizeState(this);
}

SIZE CTVStripBase::GetNormalSize() {
    // A height of 0 means no normal size is known yet. It is then taken from the lowest control
    // edge: bottoms of 20, 44 and 38 give 44. The result is kept, so controls added later do not
    // change it; with no controls it stays 0 and is worked out again on the next call.
    if (m_normal.cy == 0) {
        int bottom = 0;
        for (CNWControl* c : GetControls())
            bottom = std::max(bottom, static_cast<int>(c->GetRect().bottom));
        m_normal = SIZE{0, bottom};
    }
    return m_normal;
}

// Null takes the present size as the normal one.
void CTVStripBase::SetNormalSize(const SIZE* size) { m_normal = size ? *size : m_size; }

void CTVStripBase::SetVisible(BOOL visible, BOOL relayout) {
    m_visible = visible;
    if (relayout && m_view)
        m_view->LayoutStrips(TRUE, 0, FALSE, FALSE);
}

void CTVStripBase::SetDefaultStripHeight(int height) {
    SetDefaultStripHeightValue(height);
    CMeklaRegKey key(kTrackViewKey, 1, kRegRootCurrentUser, FALSE);
    // The value written is at least the minimised height, whatever was passed in.
    key.SetDWord(kDefaultHeightValue, static_cast<std::uint32_t>(std::max(kMinimizedStripHeight, height)));
}

CString CTVStripBase::GetGuidNameString(const GUID& id) {
    CString name;
    // A failed lookup may have left text behind, so the name is emptied and callers see a blank
    // string.
    if (FAILED(GetGuidNameInto(id, &name)))
        name.Empty();
    return name;
}

CString CTVStripBase::GetName() {
    CTVNameControl* name = GetNameControl();
    return name ? CString(name->GetDisplayName()) : CString();
}

// ---------------------------------------------------------------- widget order

void CTVStripBase::ReadWidgetOrder(LPCWSTR section, int count, const std::vector<TVWidgetId>& defaults) {
    // An order already present is kept, so the settings are read once and later calls have no
    // effect.
    if (!m_widgetOrder.empty())
        return;
    CBaseApp* app = GetBaseApp();
    bool complete = app != nullptr;
    for (int i = 0; complete && i < count; ++i) {
        CString key;
        key.Format(u"W%d", i);
        CString value;
        app->GetIniString(value, key.GetString(), u"", section);
        TVWidgetId id;
        if (value.IsEmpty() || !WidgetIdFromName(value, &id)) {
            complete = false;
            break;
        }
        m_widgetOrder.push_back(id);
    }
    // One missing or unknown entry discards the whole stored order, including the entries already
    // pushed. With W0 valid and W1 empty, the single entry read is replaced by the full defaults,
    // so a partly filled order is not left behind.
    if (!complete)
        m_widgetOrder = defaults;
}

// ---------------------------------------------------------------- hints, animation, focus

void CTVStripBase::OnNowChanged(const std::int64_t* value) {
    // Controls are animated once per change of time; a repeated value or a null pointer does
    // nothing.
    if (!value || *value == m_lastNow)
        return;
    for (CNWControl* c : GetControls())
        if (auto* animated = dynamic_cast<ITVAnimatedCtrl*>(c))
            animated->Animate();
    m_lastNow = *value;
}

HRESULT CTVStripBase::SetRecordArmAll(int state) {
    // Stops at the first control that fails and returns its code; controls before it keep the new
    // arm state.
    for (CNWControl* c : GetControls())
        if (auto* control = dynamic_cast<CTVControl*>(c))
            if (HRESULT hr = control->SetRecordArm(state, TRUE, TRUE); FAILED(hr))
                return hr;
    return 0;
}

void CTVStripBase::SetHighlighted(BOOL on) {
    // Compared as truth values, since a BOOL may hold any non-zero number for true. Without this
    // test each repeated call would repaint the strip at once.
    if ((on != FALSE) == (m_highlighted != FALSE))
        return;
    m_highlighted = on;
    if (GetSafeHwnd()) {
        Invalidate(TRUE);
        UpdateWindow();
    }
}

void CTVStripBase::SetNameWidth(std::int32_t packedWidth) {
    if (packedWidth == -1)
        packedWidth = GetDefaultNameWidth();
    m_nameWidth = packedWidth;
    if (CTVNameControl* name = GetNameControl()) {
        name->SetNameWidthField(packedWidth);
        // Unpacks the two halves: 0x00140070 is width 112 and height 20. A height half of 0 keeps
        // the control's current height, so a plain width such as 112 changes the width alone.
        const SIZE size{static_cast<std::int16_t>(packedWidth & 0xFFFF),
                        static_cast<std::int16_t>((packedWidth >> 16) & 0xFFFF)};
        SIZE current;
        name->GetSize(&current);
        const SIZE apply{size.cx, size.cy != 0 ? size.cy : current.cy};
        name->SetSize(&apply, FALSE);
    }
    RecalcLayout();
    InvalidateHost();
}

int CTVStripBase::GetMinNameWidth() { return 3 * GetAverageCharWidth(); }
int CTVStripBase::GetDefaultNameWidth() { return 14 * GetAverageCharWidth(); }

void CTVStripBase::SetAltNameLayout(BOOL on) {
    const BOOL changed = (on != FALSE) != (m_altNameLayout != FALSE);
    m_altNameLayout = on;
    if (changed)
        RecalcLayout();
}

void CTVStripBase::OnStripActivate(BOOL activate, BOOL) {
    if (!activate) {
        ShowFocus(0);
        // The high bit of GetKeyState means the button is down. An enlarged strip shrinks back to
        // m_normal when it loses activation, but not while a mouse button is held; it then stays
        // enlarged and this call does not retry.
        const bool buttonDown = (::GetKeyState(VK_LBUTTON) & 0x8000) || (::GetKeyState(VK_RBUTTON) & 0x8000);
        if (m_state == kStripEnlarged && !buttonDown) {
            m_state = kStripUserSized;
            SetStripSize(m_normal);
            if (m_view)
                m_view->ApplyStripSizeState(this);
        }
        return;
    }
    // Focus goes to the name control unless this strip holds the mouse capture and already has a
    // focus control; that control then keeps the focus and is only shown as focused.
    if (::GetCapture() != GetSafeHwnd() || !GetFocusControl()) {
        if (CTVNameControl* name = GetNameControl())
            SetFocusControl(name, FALSE);
    } else {
        ShowFocus(1);
    }
}

void CTVStripBase::SetFocusControl(CNWControl* control, BOOL reveal) {
    CNWControlSite::SetFocusControl(control, FALSE);
    if (control)
        ShowFocus(1);
    if (!reveal || !control || !m_view)
        return;
    auto* tv = dynamic_cast<CTVControl*>(control);
    const int margin = GetMeterWidth() + 2;
    bool enlarged = false;
    // Growing the strip relays out its controls and may move this one, so a second pass checks
    // again; two passes bound the work. With a margin of 10, a strip of height 40 and a control
    // from 30 to 50, the middle at 40 lies below 30, so the height becomes 60. If the control has
    // not moved, 40 is within 50 and the loop ends.
    for (int pass = 0; pass < 2; ++pass) {
        if (tv && tv->GetHeaderState() != 0)
            break;
        const RECT& r = control->GetRect();
        if ((r.top + r.bottom) / 2 <= m_size.cy - margin)
            break;
        const SIZE size{m_size.cx, r.bottom + margin};
        if (size.cy != m_size.cy) {
            SetStripSizeState(size, kStripEnlarged);
            enlarged = true;
        }
        RecalcLayout();
    }
    // The view is told once, after the passes, so the other strips are not moved for an
    // intermediate height.
    if (enlarged)
        m_view->ApplyStripSizeState(this);
}

void CTVStripBase::RemoveControl(CNWControl* control) {
    if (!control)
        return;
    // The focus and hover pointers are dropped before the control leaves the list, so neither is
    // left pointing at a control its owner may then free.
    if (GetFocusControl() == control)
        CNWControlSite::SetFocusControl(nullptr, FALSE);
    if (m_hover == control)
        m_hover = nullptr;
    CNWControlSite::RemoveControl(control);
}

CNWControl* CTVStripBase::FindControlOfKind(const GUID& kind, const GUID&, int) {
    if (kind == kMinimizeKind)
        return m_minimize.get();
    if (kind == kMaximizeKind)
        return m_maximize.get();
    return nullptr;
}

void CTVStripBase::OnViewHint(int hint) {
    switch (hint) {
        case 5:
            if (CTVNameControl* name = GetNameControl())
                InvalidateControl(name);
            UpdateSendNames();
            break;
        case 6:
        case 7:
        case 9:
            UpdateSendControlStates();
            break;
        // Reads the colours from the table again. The name uses text 83 on 87 for audio tracks and
        // 82 on 86 for other tracks; 85 on 81 remains when the strip's id finds no track.
        case 26: {
            if (m_meters[1])
                m_meters[1]->SetIndicatorColor(GetColorFromTable(72));
            if (CTVNameControl* name = GetNameControl()) {
                int text = 85, back = 81;
                if (CTrack* track = GetTrack()) {
                    if (track->IsAudioTrack()) {
                        text = 83;
                        back = 87;
                    } else {
                        text = 82;
                        back = 86;
                    }
                }
                name->SetColors(GetColorFromTable(text), GetColorFromTable(back));
            }
            InvalidateHost();
            break;
        }
        case 31:
            MeterConnect(FALSE);
            MeterConnect(TRUE);
            break;
        case 37:
            ResetMeters();
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- meters

void CTVStripBase::SetMeterFlag(BOOL* flag, BOOL on, BOOL redraw) {
    // Layout and repainting follow a real change only, while the connection below is looked at on
    // every call.
    if ((on != FALSE) != (*flag != FALSE)) {
        *flag = on;
        if (redraw) {
            RecalcLayout();
            InvalidateHost();
        }
    }
    // The flag must be stored before this point, because the test reads both members. Turning
    // record meters off while playback meters are on keeps the connection; it is dropped when both
    // are off.
    if (on)
        MeterConnect(TRUE);
    else if (!m_playbackMeters && !m_recordMeters)
        MeterConnect(FALSE);
}

void CTVStripBase::SetPlaybackMeters(BOOL on, BOOL redraw) { SetMeterFlag(&m_playbackMeters, on, redraw); }
void CTVStripBase::SetRecordMeters(BOOL on, BOOL redraw) { SetMeterFlag(&m_recordMeters, on, redraw); }

void CTVStripBase::SetMeterDisplayFlags(int flags) {
    m_displayFlags = flags;
    ApplyMeterSettings();
}

void CTVStripBase::SetMeterRange(int index) {
    m_meterRange = index;
    ApplyMeterSettings();
}

void CTVStripBase::SetMeterMode(int mode) {
    m_meterMode = mode;
    ApplyMeterSettings();
}

void CTVStripBase::SetMeterTap(int tap) {
    // The tap is not among the settings pushed to the meters, so the connection is dropped and
    // made again once the new value is stored.
    m_meterTap = tap;
    MeterConnect(FALSE);
    MeterConnect(TRUE);
}

void CTVStripBase::ApplyMeterSettings() { ApplyMeterSettingsOf(m_displayFlags, m_meterRange, m_meterMode); }

void CTVStripBase::ApplyMeterSettingsOf(int displayFlags, int range, int mode) {
    // Both meters are needed here. Until they exist the values wait in the members, and
    // ApplyMeterSettings has to run again after the meters are made.
    if (!m_meters[0] || !m_meters[1])
        return;
    for (CNWMeterCtrl* meter : m_meters) {
        meter->SetHoldDisplay(displayFlags);
        meter->SetRange(range);
        meter->SetMeterMode(mode);
    }
    RecalcLayout();
    InvalidateHost();
}

void CTVStripBase::ResetMeters() {
    if (!m_meters[0])
        return;
    for (CNWMeterCtrl* meter : m_meters)
        if (meter)
            meter->ResetPeaks();
}

void CTVStripBase::UpdateMeterValues() {
    if ((!m_playbackMeters && !m_recordMeters) || !m_meters[0])
        return;
    // At most one meter is updated per call. The second gets its turn only when the first is
    // hidden, and with record meters on it is updated even while hidden itself.
    if (m_meters[0]->IsVisible())
        m_meters[0]->UpdateLevels();
    else if (m_meters[1] && (m_meters[1]->IsVisible() || m_recordMeters))
        m_meters[1]->UpdateLevels();
}

// The track flag is the track's own clip-layers switch, so every view of the track sees it.
void CTVStripBase::SetTrackFlag(BOOL on) {
    // Without a track the switch is dropped, and GetTrackFlag answers FALSE.
    if (CTrack* track = GetTrack())
        track->SetLayersOn(on ? 1 : 0);
}

BOOL CTVStripBase::GetTrackFlag() {
    const CTrack* track = GetTrack();
    return track && track->LayersOn() != 0 ? TRUE : FALSE;
}

// ---------------------------------------------------------------- the strip-state record

namespace {
// Bytes of the record after its size field, by version.
constexpr std::uint32_t kFieldsV1 = 4 + 8 + 4 + 4;
// Each version appends to the one before, so old offsets stay valid: version 1 has 20 bytes,
// version 2 has 36, version 3 has 40 and version 4 has 60. New fields must go at the end.
constexpr std::uint32_t kFieldsV2 = kFieldsV1 + 16;
constexpr std::uint32_t kFieldsV3 = kFieldsV2 + 4;
constexpr std::uint32_t kFieldsV4 = kFieldsV3 + 4 + 4 + 12;
// The stored meter flags hold the two display-flag bits exchanged.
int SwapLowBits(int flags) { return (flags & ~3) | ((flags & 1) << 1) | ((flags >> 1) & 1); }
}  // namespace

BOOL CTVStripBase::SaveState(CFile* file) {
    if (!file)
        return FALSE;
    // Zeroed first, because the last 12 bytes of the version 4 fields are not filled below. The
    // whole record is 84 bytes: a 16-byte tag, version, size and 60 bytes of fields.
    std::uint8_t record[24 + kFieldsV4] = {};
    std::memcpy(record, &kStateId, 16);
    PutU32(record + 16, kStateVersion);
    PutU32(record + 20, kFieldsV4);
    std::uint8_t* at = record + 24;
    PutU32(at, static_cast<std::uint32_t>(m_visible));
    std::memcpy(at + 4, &m_scale, 8);
    PutU32(at + 12, static_cast<std::uint32_t>(m_size.cy));
    PutU32(at + 16, static_cast<std::uint32_t>(m_state));
    // The display flags are stored twice. This word has the two low bits exchanged and nothing
    // else, and the one at 40 has the flags as they are: flags of 5 give 2 here and 5 there.
    PutU32(at + 20, static_cast<std::uint32_t>(SwapLowBits(m_displayFlags) & 3));
    PutU32(at + 24, static_cast<std::uint32_t>(m_meterTap));
    // Stored in decibels instead of as an index; LoadState turns it back with
    // MeterRangeIndexFromDb.
    PutU32(at + 28, static_cast<std::uint32_t>(GetMeterRangeDb(m_meterRange)));
    PutU32(at + 32, static_cast<std::uint32_t>(m_meterMode));
    PutU32(at + 36, static_cast<std::uint32_t>(m_playbackMeters));
    PutU32(at + 40, static_cast<std::uint32_t>(m_displayFlags));
    PutU32(at + 44, static_cast<std::uint32_t>(GetTrackFlag()));
    return file->Write(record, sizeof record) == S_OK;
}

std::uint32_t StripRecordWord(const std::uint8_t* at) { return GetU32(at); }

void PutStripRecordWord(std::uint8_t* at, std::uint32_t value) { PutU32(at, value); }

// Answers 1 when the record was read, 0 when another tag stands here and -1 when the record is cut
// or short. For 0 and -1 the file is put back where it started, so the caller can try another
// reader; for 1 it stands after the whole record. The fields buffer must hold capacity bytes and
// may be partly overwritten on -1.
int ReadStripRecord(CFile* file, const GUID& tag, std::uint32_t (*need)(std::uint32_t version), std::uint8_t* fields,
                    std::uint32_t capacity, std::uint32_t* version) {
    std::uint8_t head[24];
    std::uint64_t got = file->Read(head, 16);
    if (got < 16 || std::memcmp(head, &tag, 16) != 0) {
        file->Seek(-static_cast<std::int64_t>(got));
        return 0;
    }
    got += file->Read(head + 16, 8);
    *version = GetU32(head + 16);
    const std::uint32_t size = GetU32(head + 20);
    const std::uint32_t wanted = std::min(need(*version), capacity);
    // The fields this version has must lie within the record's size and the file.
    const std::uint32_t read = got == 24 && size >= wanted ? file->Read(fields, wanted) : 0;
    // Counts every byte taken from the file, so that a failure can step back by exactly that much.
    got += read;
    if (got < 24 || size < wanted || read < wanted) {
        file->Seek(-static_cast<std::int64_t>(got));
        return -1;
    }
    // Bytes beyond the known fields are read and thrown away, which lets longer records from later
    // versions pass. A size of 600 with 60 wanted leaves 540, read as 256, 256 and 28. Reading
    // them also shows whether the file ends inside the record.
    std::uint64_t rest = size - wanted;
    while (rest > 0) {
        std::uint8_t scratch[256];
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(rest, sizeof scratch));
        const std::uint32_t n = file->Read(scratch, chunk);
        got += n;
        rest -= n;
        if (n < chunk) {
            file->Seek(-static_cast<std::int64_t>(got));
            return -1;
        }
    }
    return 1;
}

BOOL CTVStripBase::LoadState(CFile* file) {
    if (!file)
        return FALSE;
    std::uint8_t fields[kFieldsV4] = {};
    std::uint32_t version = 0;
    // Versions 0 and 1 share the shortest layout, and versions above 4 are read as version 4 with
    // their extra bytes skipped.
    auto need = [](std::uint32_t v) {
        return v <= 1 ? kFieldsV1 : v == 2 ? kFieldsV2 : v == 3 ? kFieldsV3 : kFieldsV4;
    };
    // A cut or short record fails and leaves the strip as it was.
    if (ReadStripRecord(file, kStateId, need, fields, kFieldsV4, &version) != 1)
        return FALSE;
    m_visible = static_cast<BOOL>(GetU32(fields));
    std::memcpy(&m_scale, fields + 4, 8);
    // The record holds a height but no width, so the strip keeps its present width.
    SetStripSize(SIZE{m_size.cx, static_cast<std::int32_t>(GetU32(fields + 12))});
    m_state = static_cast<std::int32_t>(GetU32(fields + 16));
    if (version >= 2) {
        int displayFlags = SwapLowBits(static_cast<std::int32_t>(GetU32(fields + 20)) & 3);
        int tap = static_cast<std::int32_t>(GetU32(fields + 24));
        const int rangeDb = static_cast<std::int32_t>(GetU32(fields + 28));
        const int mode = static_cast<std::int32_t>(GetU32(fields + 32));
        // Taps outside 0 to 3 fall back to 0 before they reach the meter connection.
        if (tap < 0 || tap > 3)
            tap = 0;
        // Version 4 has the full flags, which replace the two bits recovered from the older word.
        if (version >= 4)
            displayFlags = static_cast<std::int32_t>(GetU32(fields + 40));
        SetMeterRange(MeterRangeIndexFromDb(rangeDb));
        SetMeterDisplayFlags(displayFlags);
        SetMeterMode(mode);
        SetMeterTap(tap);
    }
    if (version >= 3)
        m_playbackMeters = static_cast<BOOL>(GetU32(fields + 36));
    // This goes to the track itself, so loading a strip's record changes the switch for every view
    // of that track.
    if (version >= 4)
        SetTrackFlag(static_cast<BOOL>(GetU32(fields + 44)));
    return TRUE;
}

// ---------------------------------------------------------------- values from other threads

void CTVStripBase::PostDeferredApply() {
    // Posting returns without waiting for the strip, so the calling thread is not held up. With no
    // window nothing is posted.
    if (HWND hwnd = GetSafeHwnd())
        ::PostMessageW(hwnd, DeferredApplyMessage(), 0, 0);
}

void CTVStripBase::ApplyDeferredValues() {
    for (CNWControl* c : GetControls())
        if (auto* control = dynamic_cast<CTVControl*>(c))
            control->Refresh();
}

LRESULT CTVStripBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const UINT flags = static_cast<UINT>(wParam);
    // Tested ahead of the switch because a registered message number is not a constant and cannot
    // be a case label.
    if (message == DeferredApplyMessage()) {
        ApplyDeferredValues();
        return 0;
    }
    switch (message) {
        case WM_CREATE:
            // The base class goes first, and its -1 is passed on, which makes Windows abandon the
            // window before OnCreate sets anything up.
            if (CWnd::WindowProc(message, wParam, lParam) == -1)
                return -1;
            return OnCreate();
        case WM_DESTROY:
            // A window handle may be given out again: the target goes with this window.
            m_dropTarget->Revoke();
            break;
        case WM_SIZE:
            // The base call is made here and the case returns, so the shared call at the end does
            // not handle the message a second time.
            CWnd::WindowProc(message, wParam, lParam);
            OnSize(LOWORD(lParam), HIWORD(lParam));
            return 0;
        // TRUE ends the handling of both messages: the class cursor is not put back, and Windows
        // takes the background as already erased, so painting has to cover the whole strip.
        case WM_SETCURSOR:
        case WM_ERASEBKGND:
            return TRUE;
        case WM_LBUTTONDOWN:
            OnLButtonDown(flags, pt);
            break;
        case WM_MOUSEMOVE:
            OnMouseMove(flags, pt);
            break;
        case WM_LBUTTONUP:
            OnLButtonUp(flags, pt);
            break;
        case WM_LBUTTONDBLCLK:
            OnLButtonDblClk(flags, pt);
            break;
        case WM_RBUTTONUP:
            OnRButtonUp(flags, pt);
            break;
        case WM_MOUSELEAVE:
            OnMouseLeaveStrip();
            break;
        case WM_KEYDOWN:
            // The site's key map turns keys into control commands; the pane has the other keys.
            if (const int command = KeyToCommand(flags); command != kNWCmdNone && SendValueCommand(command))
                return 0;
            // Keys that no control used go to the view, whose answer is returned; the default
            // handling applies only when the view has no window.
            if (m_view && m_view->GetSafeHwnd())
                return m_view->SendMessage(message, wParam, lParam);
            break;
        case WM_KEYUP:
            if (m_view && m_view->GetSafeHwnd())
                return m_view->SendMessage(message, wParam, lParam);
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == kCmdHideStrip) {
                SetVisible(FALSE, TRUE);
                return 0;
            }
            break;
        case WM_NOTIFY:
            if (AnswerToolTipRequest(reinterpret_cast<NMHDR*>(lParam)))
                return 0;
            break;
        default:
            break;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

int CTVStripBase::OnCreate() {
    // Runs once the window exists, since the client size, tool tip and drop target all need it.
    // The drop target registered here is revoked on WM_DESTROY.
    LoadWidgetOrder();
    RECT r;
    GetClientRect(&r);
    SetStripSize(SIZE{r.right - r.left, r.bottom - r.top});
    CreateToolTip();
    m_dropTarget->Register(this);
    return 0;
}
