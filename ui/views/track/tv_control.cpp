/*
 * Implements the common behaviour of the strip controls: holding a value, drawing it, and
 * exchanging it with a parameter connection. AttachParam makes the connection, and until then
 * edits stay local. A user change runs through BeginUserEdit, SetValue with notify and
 * EndUserEdit, which punch the automation group in, send a position and punch out again. Values
 * from the connection come in through the one-argument SetValue; off the user-interface thread
 * they wait in an atomic slot until Refresh shows them. Live controls share one font and one
 * picture list, created and deleted by counting constructions and destructions.
 */
#include "ui/views/track/tv_control.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

#include "foundation/persist/legacy_file.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "interfaces/widget_automation_menus.h"
#include "model/seq/seq.h"
#include "platform/com/unknown.h"
#include "platform/ui/application.h"
#include "platform/system/muldiv.h"
#include "platform/ui/input.h"
#include "resources/string_table.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/bitmap_cache.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_strip_base.h"

namespace {

// Screen colours of the strip controls.
constexpr int kColorText = 64;
constexpr int kColorActiveOutline = 70;
constexpr int kColorValueBack = 73;

// Plain integers without locking, so controls must be constructed and destroyed on one thread. The
// step from 0 to 1 creates the shared font and pictures, and the step back to 0 deletes them.
int g_liveControls = 0;
int g_liveButtons = 0;

// The control font: the strip font's face at 8.5 points (9 in a Japanese interface), made with
// the first control and deleted with the last. Its text height and average character width,
// measured once per process, are the unit the strips size their controls in.
constexpr UINT kControlFontFace = 16203;
HFONT g_controlFont = nullptr;
// These two defaults stand until a measurement succeeds, so layout code gets a usable size even
// when no font could be measured.
int g_controlTextHeight = 13;
int g_controlCharWidth = 6;
bool g_controlFontMeasured = false;

HFONT MakeControlFont() {
    int dpi = 96;
    if (HDC screen = ::CreateCompatibleDC(nullptr)) {
        if (const int d = ::GetDeviceCaps(screen, LOGPIXELSY); d > 0)
            dpi = d;
        ::DeleteDC(screen);
    }
    // The size is in tenths of a point, hence the divisor 720 (72 points an inch times 10). At 96
    // dpi, 85 gives 85 * 96 / 720 = 11 pixels after rounding and 90 gives 12. The negative height
    // asks GDI for character height rather than cell height.
    const int tenths = CLocalization::GetUILanguage() == kLangJapanese ? 90 : 85;
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(tenths, dpi, 720);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    const std::u16string face = resources::loadString(kControlFontFace);
    // Copies at most one character less than the array holds; the zeroed structure then supplies
    // the terminator for a face name that is too long.
    std::copy_n(face.begin(), std::min<std::size_t>(face.size(), sizeof lf.lfFaceName / sizeof lf.lfFaceName[0] - 1), lf.lfFaceName);
    return ::CreateFontIndirectW(&lf);
}

void MeasureControlFont(HFONT font) {
    if (g_controlFontMeasured || !font)
        return;
    CDC screen;
    screen.CreateCompatibleDC(nullptr);
    // The font has to be selected out again before the caller deletes it or the device context
    // goes away, so the previous object is kept here.
    HGDIOBJ before = screen.SelectObject(font);
    TEXTMETRICW metrics{};
    // The flag is set only with two positive metrics. After a failure the next call tries again,
    // while a success fixes the numbers for the rest of the process.
    if (screen.GetTextMetrics(&metrics) && metrics.tmHeight > 0 && metrics.tmAveCharWidth > 0) {
        g_controlTextHeight = metrics.tmHeight;
        g_controlCharWidth = metrics.tmAveCharWidth;
        g_controlFontMeasured = true;
    }
    if (before)
        screen.SelectObject(before);
}

// The controls' picture list: 9-pixel pictures of bitmap 763, white transparent.
constexpr UINT kControlPictures = 763;
constexpr int kControlPictureWidth = 9;
HIMAGELIST g_controlImages = nullptr;

HIMAGELIST MakeControlImages() {
    HBITMAP bitmap = ::LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kControlPictures)));
    BITMAP info{};
    HIMAGELIST list = nullptr;
    if (bitmap && ::GetObjectW(bitmap, sizeof info, &info) && info.bmHeight > 0) {
        // The list takes its picture height from the bitmap itself, so only the width is fixed
        // here. AddMasked then cuts the bitmap into as many 9-pixel pictures as fit.
        list = ImageList_Create(kControlPictureWidth, info.bmHeight, ILC_MASK | ILC_COLOR32, 0, 1);
        // A negative index means nothing was added. The empty list is destroyed so that callers
        // see null instead of a list without pictures. The list keeps its own copy of the pixels,
        // which is why the bitmap is deleted on both paths.
        if (list && ImageList_AddMasked(list, bitmap, RGB(255, 255, 255)) < 0) {
            ImageList_Destroy(list);
            list = nullptr;
        }
    }
    if (bitmap)
        ::DeleteObject(bitmap);
    return list;
}

// Measures once, with a font of its own when no control holds the shared one.
void EnsureControlFontMeasured() {
    if (g_controlFontMeasured)
        return;
    if (g_controlFont) {
        MeasureControlFont(g_controlFont);
        return;
    }
    // This font lives just for the measurement. It is not stored in g_controlFont, because that
    // handle belongs to the counting in the constructor and destructor and would be overwritten
    // there.
    if (HFONT font = MakeControlFont()) {
        MeasureControlFont(font);
        ::DeleteObject(font);
    }
}

}  // namespace

HIMAGELIST CTVControl::ControlImages() { return g_controlImages; }
// Ask for the font at each use rather than keeping the handle: the shared one is deleted with the
// last control.
HFONT CTVControl::ControlFont() { return g_controlFont ? g_controlFont : NormalFont(); }
int CTVControl::ControlTextHeight() {
    EnsureControlFontMeasured();
    return g_controlTextHeight;
}
int CTVControl::ControlCharWidth() {
    EnsureControlFontMeasured();
    return g_controlCharWidth;
}

int CTVControl::LiveCount() { return g_liveControls; }
int CTVButtonControl::LiveButtons() { return g_liveButtons; }

CTVControl::CTVControl(CNWControlSite* site, CTVStripBase* strip) : CNWControl(site), m_strip(strip) {
    // The post-increment makes this true for the first live control only. Measuring goes through
    // ControlFont(), so the plain controls' font is measured when the shared one could not be
    // made.
    if (g_liveControls++ == 0) {
        g_controlFont = MakeControlFont();
        MeasureControlFont(ControlFont());
        g_controlImages = MakeControlImages();
    }
    // The starting range is 0..127. Derived constructors run after this and may narrow it, as the
    // button class does with a maximum of 1.
    m_dValue = 0.0;
    m_shown = 0.0;
    m_dMin = 0.0;
    m_dMax = 127.0;
    if (IDeferredNotify* notify = GetDeferredNotify())
        notify->Register(this);
}

CTVControl::~CTVControl() {
    // Unregistering comes first, so the notifier no longer holds this control while its connection
    // and bitmap are being given up.
    if (IDeferredNotify* notify = GetDeferredNotify())
        notify->Unregister(this);
    // The connection was given a raw pointer to this control in AttachParam. Detach precedes
    // Release because others may hold the connection longer than the control lives.
    if (m_connection) {
        m_connection->Detach(FALSE);
        m_connection->Release();
        m_connection = nullptr;
    }
    if (m_bitmapId != 0)
        if (CBitmapCache* cache = CBitmapCache::GetInstance())
            cache->Release(m_bitmapId);
    // Runs for the last live control. The handles are cleared after deletion so that ControlFont()
    // falls back and ControlImages() answers null until a new control is made.
    if (--g_liveControls == 0) {
        if (g_controlFont)
            ::DeleteObject(g_controlFont);
        if (g_controlImages)
            ImageList_Destroy(g_controlImages);
        g_controlFont = nullptr;
        g_controlImages = nullptr;
    }
}

// ---------------------------------------------------------------- the connection's side

HRESULT CTVControl::GetRange(double* minimum, double* maximum) {
    // Goes through the virtual GetValueRange, so a derived control that reports another range is
    // heard by the connection too.
    GetValueRange(minimum, maximum);
    return 0;
}

HRESULT CTVControl::SetValue(double value) {
    if (platform::ui::isUiThread()) {
        // FALSE keeps the value from being sent back to the connection it has just come from.
        SetValue(value, FALSE);
        return 0;
    }
    DeferValue(value);
    return 0;
}

HRESULT CTVControl::GetValue(double* value) {
    // Reads the atomic copy instead of m_dValue, since the caller may be on another thread than
    // the one that writes the value.
    if (!value)
        return E_POINTER;
    *value = m_shown.load();
    return 0;
}

HRESULT CTVControl::OnEnableRecord(std::int32_t enabled) {
    // The state comes from the connection, so apply is FALSE: the control only shows it and does
    // not call SetRecordEnabled in return.
    if (IsAutomated())
        SetRecordArm(enabled, FALSE, TRUE);
    return 0;
}

HRESULT CTVControl::SetGang(const std::uint32_t* tag) {
    m_hasGang = tag != nullptr;
    // Keeps the low 24 bits, the part a COLORREF uses: a tag of 0x12FF8040 becomes 0xFF8040, which
    // is blue 255, green 128 and red 64.
    m_gangColor = tag ? static_cast<COLORREF>(*tag & 0xFFFFFF) : 0;
    m_dirty = TRUE;
    SIZE size;
    GetSize(&size);
    SetField(kNWStateRedraw, 1);  // the same size still recomputes the inner areas
    SetSize(&size, TRUE);
    return 0;
}

HRESULT CTVControl::OnEnableGroup(std::int32_t enabled) {
    // The stored flag is the inverse of the argument: enabling the group ends the suspension.
    // SetValue and Animate both consult it.
    const BOOL suspended = enabled ? FALSE : TRUE;
    if (suspended != m_readSuspended)
        m_dirty = TRUE;
    m_readSuspended = suspended;
    Redraw();
    return 0;
}

HRESULT CTVControl::OnPunch(BOOL in) {
    // The connection can open or close the touch as well, and BeginUserEdit and EndUserEdit go by
    // this same flag. The redraw is limited to a non-zero record state, but the dirty mark is set
    // regardless.
    m_touching = in;
    m_dirty = TRUE;
    if (GetRecordState() != 0)
        Redraw();
    return 0;
}

HRESULT CTVControl::OnModeChange(std::int32_t mode) {
    if (mode == m_mode)
        return 0;
    // Takes over the group's current position before the mode changes. With a range of 0..127 a
    // position of 0.5 is shown as 63.5; if either call fails, the old value stays.
    if (m_connection) {
        platform::com::ComPtr<IParamConnectionGroup> group;
        double position = 0.0;
        if (SUCCEEDED(m_connection->GetConnectionGroup(group.GetAddressOf())) && group &&
            SUCCEEDED(group->GetCurrentValue(&position)))
            SetValue(ValueOfParamPosition(position), FALSE);
    }
    // The two low bits are kept, so the stored mode is 0 to 3. It selects the range used by
    // ValueToPosition and PositionToValue, and Animate updates in mode 0 only.
    m_mode = mode & 3;
    m_dirty = TRUE;
    Redraw();
    return 0;
}

HRESULT CTVControl::Refresh() {
    // The flag is cleared before the value is read. A value arriving in between sets the flag
    // again and is shown by the next Refresh; clearing afterwards could lose it. Several values
    // handed over before one Refresh collapse into the latest.
    if (m_deferredPending.exchange(false))
        SetValue(m_deferred.load(), FALSE);
    return 0;
}

void CTVControl::DeferValue(double value) {
    if (m_skipSameDeferred && value == m_shown.load())
        return;
    // The value must be stored before the flag is raised, or Refresh could see the flag and pick
    // up the previous value.
    m_deferred = value;
    m_deferredPending = true;
    if (IDeferredNotify* notify = GetDeferredNotify())
        notify->NotifyWidget(this);
    else if (m_strip)
        m_strip->PostDeferredApply();
}

// ---------------------------------------------------------------- own operations

HRESULT CTVControl::SetRecordArm(int state, BOOL apply, BOOL redraw) {
    // The comparison needs the old state, so it comes before SetField.
    if (GetRecordState() != state)
        m_dirty = TRUE;
    SetField(kNWStateOutline, state);
    // With apply the state goes on to the connection, and the call returns without a redraw of its
    // own. Without a connection or during a touch it answers 1 and sends nothing, though the
    // outline field has already taken the new state.
    if (apply) {
        if (!m_connection || m_touching)
            return 1;
        const HRESULT hr = m_connection->SetRecordEnabled(state);
        m_pSite->MarkModified();
        return hr;
    }
    if (redraw)
        Redraw();
    return 0;
}

BOOL CTVControl::IsAutomated() { return m_connection && !m_connection->IsUnboundType(); }

BOOL CTVControl::GetCapability(int which) {
    if (which == 0)
        return TRUE;
    // Capabilities 1 to 3 are bits 0 to 2 of the mask, and 0 is granted always. A mask of 5
    // (binary 101) allows 1 and 3 but not 2; the default of 7 allows all three.
    if (which >= 1 && which <= 3)
        return (m_capabilities >> (which - 1)) & 1 ? TRUE : FALSE;
    return FALSE;
}

void CTVControl::GetValueRange(double* minimum, double* maximum) {
    if (minimum)
        *minimum = m_dMin;
    if (maximum)
        *maximum = m_dMax;
}

void CTVControl::GetDisplayRange(double* minimum, double* maximum) {
    if (minimum)
        *minimum = m_displayMin;
    if (maximum)
        *maximum = m_displayMax;
}

BOOL CTVControl::SaveState(CFile* file) {
    // Fixed layout of 40 bytes: tag at 0, version at 16, the four rectangle edges at 20 to 35 and
    // the header state at 36. LoadState reads the same offsets, so both must change together.
    std::uint8_t record[40];
    std::memcpy(record, &kStateTag, 16);
    const std::uint32_t version = kStateVersion;
    std::memcpy(record + 16, &version, 4);
    const std::int32_t fields[5] = {m_rect.left, m_rect.top, m_rect.right, m_rect.bottom, m_headerState};
    std::memcpy(record + 20, fields, sizeof fields);
    return file && file->Write(record, sizeof record) == S_OK;
}

BOOL CTVControl::LoadState(CFile* file) {
    if (!file)
        return FALSE;
    std::uint8_t record[40];
    std::uint32_t got = file->Read(record, 16);
    // The tag is read alone first, so that a foreign record costs just these bytes. Seeking back
    // by the count actually read restores the position even near the end of the file.
    if (got < 16 || std::memcmp(record, &kStateTag, 16) != 0) {
        file->Seek(-static_cast<std::int64_t>(got));
        return FALSE;
    }
    got += file->Read(record + 16, 24);
    if (got < sizeof record) {
        // A cut record changes nothing.
        file->Seek(-static_cast<std::int64_t>(got));
        return FALSE;
    }
    std::int32_t fields[5];
    std::memcpy(fields, record + 20, sizeof fields);
    // A rectangle turned inside out, or wider than a coordinate can hold, is no layout.
    const std::int64_t width = std::int64_t{fields[2]} - fields[0];
    // Differences are taken in 64 bits because 32 could overflow: a left edge of -2147483648 and a
    // right edge of 2147483647 are 4294967295 apart, which the check below rejects.
    const std::int64_t height = std::int64_t{fields[3]} - fields[1];
    if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) {
        file->Seek(-static_cast<std::int64_t>(got));
        return FALSE;
    }
    const SIZE size{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    const POINT at{fields[0], fields[1]};
    // Reached only after every check has passed, so a refused record leaves size, position and
    // header state as they were.
    SetSize(&size, FALSE);
    SetPosition(&at, FALSE);
    m_headerState = fields[4];
    return TRUE;
}

HRESULT CTVControl::Animate() {
    if (!m_connection)
        return 0;
    // The answer 1 tells the caller that the parameter has no envelope. The 0 further down covers
    // controls that are hidden, unbound, suspended or in another mode, for which no update is
    // requested.
    if (!m_connection->GroupHadEnvelope())
        return 1;
    if (m_mode == 0 && IsVisible() && IsAutomated() && !m_readSuspended)
        return m_connection->UpdateWidget();
    return 0;
}

// ---------------------------------------------------------------- gestures

void CTVControl::OnLButtonDown(UINT flags, POINT* point) {
    BeginUserEdit();
    // Holding Ctrl takes the control out of its gang for this gesture, so that the drag moves it
    // alone. OnLButtonUp has it rejoin.
    if ((flags & MK_CONTROL) && m_connection)
        m_connection->LeaveGangTemporarily();
    m_ptAnchor = m_ptLast = *point;
    SetField(kNWStateDrag, 1);
}

void CTVControl::OnLButtonUp(UINT, POINT*) {
    // The touch is closed before the gang is rejoined, so the whole gesture ends under the
    // membership it ran with.
    EndUserEdit();
    if (m_connection)
        m_connection->RejoinRememberedGang();
    SetField(kNWStateDrag, 0);
}

void CTVControl::OnRButtonDown(UINT, POINT* point) { m_ptAnchor = m_ptLast = *point; }

void CTVControl::OnLButtonDblClk(UINT, POINT* point) {
    BeginUserEdit();
    m_ptAnchor = m_ptLast = *point;
    SetField(kNWStateDrag, 1);
}

void CTVControl::OnMouseMove(UINT, POINT* point) { m_ptLast = *point; }

namespace {
// Relies on the step commands being numbered without gaps from kNWCmdStepDown to
// kNWCmdLargeStepUp.
bool IsStepCommand(int command) { return command >= kNWCmdStepDown && command <= kNWCmdLargeStepUp; }
bool CtrlDown() { return (::GetKeyState(VK_CONTROL) & 0x8000) != 0; }
}  // namespace

BOOL CTVControl::StepValue(int command) {
    // Step commands are claimed here without changing the value; that is left to derived classes.
    // Other commands go to the plain control.
    if (IsStepCommand(command)) {
        if (CtrlDown() && m_connection)
            m_connection->LeaveGangTemporarily();
        return TRUE;
    }
    return CNWControl::StepValue(command);
}

BOOL CTVControl::OnCommand(int command) {
    if (!IsStepCommand(command))
        return FALSE;
    // Counterpart of StepValue: after a step made with Ctrl held, the connection returns to the
    // gang it left.
    if (CtrlDown() && m_connection)
        m_connection->RejoinRememberedGang();
    return TRUE;
}

BOOL CTVControl::BeginUserEdit() {
    // Without a connection there is nothing to punch, and a touch already open must not be punched
    // in twice. Both answer 1 and leave m_baseEditOpen alone.
    if (!m_connection || m_touching)
        return 1;
    HRESULT begin = E_FAIL;
    platform::com::ComPtr<IParamConnectionGroup> group;
    if (SUCCEEDED(m_connection->GetConnectionGroup(group.GetAddressOf())) && group)
        begin = group->PunchIn(m_connection, 0, PUNCH_NOW);
    if (SUCCEEDED(begin)) {
        m_touching = TRUE;
        m_dirty = TRUE;
        Redraw();
    }
    // Set even when the punch-in failed, because the plain control's gesture is started either way
    // and EndUserEdit has to close it.
    m_baseEditOpen = TRUE;
    const BOOL base = CNWControl::BeginUserEdit();
    if (base)
        return base;
    return FAILED(begin) ? TRUE : FALSE;
}

BOOL CTVControl::EndUserEdit() {
    if (m_connection && m_touching) {
        platform::com::ComPtr<IParamConnectionGroup> group;
        // The touching flag drops only once the group has accepted the punch-out.
        if (SUCCEEDED(m_connection->GetConnectionGroup(group.GetAddressOf())) && group &&
            SUCCEEDED(group->PunchOut(m_connection, 0, PUNCH_NOW))) {
            m_touching = FALSE;
            m_dirty = TRUE;
            Redraw();
        }
    }
    m_pSite->MarkModified();
    // Closes the plain control's gesture only if BeginUserEdit started it, so an extra EndUserEdit
    // does not end it twice.
    if (!m_baseEditOpen)
        return FALSE;
    m_baseEditOpen = FALSE;
    return CNWControl::EndUserEdit();
}

void CTVControl::SetValue(double value, BOOL notify) {
    // The bounds are sorted first because a range may run downwards, and std::clamp is undefined
    // when its lower bound exceeds the upper one.
    value = std::clamp(value, std::min(m_dMin, m_dMax), std::max(m_dMin, m_dMax));
    if (value != m_dValue)
        m_dirty = TRUE;
    // A user change on a suspended control switches its group on again before the value is sent.
    if (notify && m_connection && m_readSuspended)
        m_connection->SetGroupEnabled(TRUE);
    // Both copies are written before the connection is notified, so a GetValue call made from
    // there already gets the new value.
    m_dValue = value;
    m_shown = value;
    if (notify && m_connection) {
        // Outside a gesture, such as for a single key step, the change gets a touch of its own.
        // During a drag the open touch is used and left open, so the whole drag stays one touch.
        const BOOL wasTouching = m_touching;
        if (!wasTouching)
            BeginUserEdit();
        SetParamValue(value);
        if (!wasTouching)
            EndUserEdit();
    }
    if (IsVisible())
        m_pSite->InvalidateControl(this);
}

HRESULT CTVControl::SetParamValue(double value) {
    if (!m_connection)
        return E_NOINTERFACE;
    return m_connection->NotifyValue(ParamPositionOf(value), FALSE);
}

double CTVControl::ParamPositionOf(double value) const {
    const double span = std::fabs(m_dMax - m_dMin);
    // In a range of -20..20 the value 10 gives 30 / 40 = 0.75, and ValueOfParamPosition turns 0.75
    // back into 10. An empty range yields 0 instead of dividing by zero.
    return span > 0.0 ? (value - m_dMin) / span : 0.0;
}

double CTVControl::ValueOfParamPosition(double position) const { return m_dMin + position * (m_dMax - m_dMin); }

double CTVControl::ValueToPosition(double value) const {
    const double lo = m_mode == 0 ? m_displayMin : m_offsetMin;
    const double hi = m_mode == 0 ? m_displayMax : m_offsetMax;
    // With the default ranges 63.5 lies at 0.5 in mode 0 (0..127) but at 190.5 / 254 = 0.75 in the
    // other modes (-127..127). The result is not clamped, so a value outside the range gives a
    // position outside 0..1.
    return hi == lo ? 0.0 : (value - lo) / (hi - lo);
}

double CTVControl::PositionToValue(double position) const {
    const double lo = m_mode == 0 ? m_displayMin : m_offsetMin;
    const double hi = m_mode == 0 ? m_displayMax : m_offsetMax;
    return lo + position * (hi - lo);
}

void CTVControl::DrawFrame(CDC* dc) {
    if (GetField(kNWStateFocus) == 0)
        return;
    const RECT r{m_rect.left, m_rect.top, m_rect.right - 1, m_rect.bottom - 1};
    dc->Draw3dRect(&r, GetColorFromTable(kColorActiveOutline), GetColorFromTable(kColorActiveOutline));
}

// ---------------------------------------------------------------- binding

HRESULT CTVControl::AttachParam(const WCHAR* name, double neutralValue, double initialOffset,
                                const GUID* connectionType, const GUID* container, std::uint32_t containerIndex,
                                const GUID* parameter, const WCHAR*, std::uint32_t parameterIndex) {
    // A control is bound once; later calls leave the existing connection and the remembered
    // parameter untouched.
    if (m_connection)
        return 0;
    CQuorvaneDoc* document = m_strip ? m_strip->GetDocument() : nullptr;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    IAudioDocument* audio = seq ? seq->GetAudioDocument() : nullptr;
    if (!audio)
        return E_ACCESSDENIED;
    m_paramGuid = parameter ? *parameter : GUID_NULL;
    m_paramIndex = parameterIndex;
    IWidgetParamConnectionFactory* factory = GetWidgetParamConnectionFactory();
    if (!factory)
        return E_NOINTERFACE;
    platform::com::ComPtr<IAutomationDoc> automation;
    audio->GetAutomationDoc(automation.GetAddressOf());
    WidgetConnectionParams params;
    params.name = name;
    params.neutral = neutralValue;
    // The range is copied into the connection's parameters here, so it should be set before the
    // control is attached.
    params.minimum = m_dMin;
    params.maximum = m_dMax;
    params.connectionType = connectionType ? *connectionType : GUID_NULL;
    params.container = container ? *container : GUID_NULL;
    params.containerIndex = containerIndex;
    params.category = kStripCategory;
    params.parameter = m_paramGuid;
    params.parameterIndex = parameterIndex;
    CWidgetParamConnection* made = nullptr;
    const HRESULT hr = factory->CreateWidgetParamConnection(params, this, automation.Get(), &made);
    if (FAILED(hr))
        return hr;
    // Stored only on success, so after a failed creation the control is still unbound and
    // AttachParam can be called again.
    m_connection = made;
    // The offset is set before binding. A hidden connection stops after this step: it exists but
    // joins no connection group.
    m_connection->SetInitialOffset(initialOffset);
    if (params.connectionType == CONNTYPE_HIDDEN)
        return hr;
    return m_connection->BindToConnectionGroup();
}

BOOL CTVControl::HasParamGuid(const GUID& parameter) const {
    // The null check keeps two unset identifiers from counting as a match.
    return m_paramGuid != GUID_NULL && m_paramGuid == parameter;
}

void CTVControl::Show(BOOL show, BOOL animate) {
    if (show && animate)
        Animate();
    SetVisible(show ? 1 : 0);
}

void CTVControl::SetBitmap(UINT id) {
    CBitmapCache* cache = CBitmapCache::GetInstance();
    if (!cache)
        return;
    if (m_bitmapId != 0)
        cache->Release(m_bitmapId);
    // Remembers 0 when loading fails, so neither the destructor nor the next SetBitmap releases a
    // bitmap that was not obtained.
    m_bitmapId = cache->LoadBitmap(id, nullptr, nullptr, 0, RGB(255, 0, 255)) ? id : 0;
}

void CTVControl::Redraw() {
    if (IsVisible() && m_pSite->GetLiveHostWindow())
        m_pSite->InvalidateControl(this);
}

// ---------------------------------------------------------------- drawing helpers

void CTVControl::DrawCutFrame(CDC* dc, const RECT* r) {
    // The far edges are exclusive in a RECT, hence the -1. LineTo leaves out its end point: for a
    // box of 0,0,10,8 the top line covers x 1 to 8 and the right one y 1 to 6, and the inset
    // corner pixels are (1,1), (8,1), (8,6) and (1,6).
    const int l = r->left, t = r->top, rt = r->right - 1, b = r->bottom - 1;
    // Straight edges without their corner pixels, and each corner one pixel further in.
    dc->MoveTo(l + 1, t);
    dc->LineTo(rt, t);
    dc->MoveTo(rt, t + 1);
    dc->LineTo(rt, b);
    dc->MoveTo(rt - 1, b);
    dc->LineTo(l, b);
    dc->MoveTo(l, b - 1);
    dc->LineTo(l, t);
    const COLORREF pen = GetColorFromTable(kColorText);
    dc->SetPixel(l + 1, t + 1, pen);
    dc->SetPixel(rt - 1, t + 1, pen);
    dc->SetPixel(rt - 1, b - 1, pen);
    dc->SetPixel(l + 1, b - 1, pen);
}

void CTVControl::DrawButtonBox(CDC* dc, const RECT* r) {
    const RECT inner{r->left + 1, r->top + 1, r->right - 1, r->bottom - 1};
    // Filled before the frame is drawn, because the frame's inset corner pixels lie inside this
    // area and would be painted over.
    dc->FillSolidRect(&inner, GetColorFromTable(kColorValueBack));
    DrawCutFrame(dc, r);
}

void CTVControl::DrawSplitBox(CDC* dc, const RECT* r) {
    constexpr int kColorLabelBack = 72;
    // With an average character width of 6 the separator stands 26 pixels from the left edge. In a
    // box 20 wide the label is cut to the inner edge at 19, the value panel comes out empty, and
    // both it and the separator are skipped.
    const int split = r->left + 5 * CTVStripBase::GetAverageCharWidth() - 4;
    const RECT label{r->left + 1, r->top + 1, std::min<int>(split, r->right - 1), r->bottom - 1};
    const RECT value{std::max<int>(label.right, r->left + 1), r->top + 1, r->right - 1, r->bottom - 1};
    if (label.right > label.left && label.bottom > label.top)
        dc->FillSolidRect(&label, GetColorFromTable(kColorLabelBack));
    if (value.right > value.left && value.bottom > value.top)
        dc->FillSolidRect(&value, GetColorFromTable(kColorValueBack));
    DrawCutFrame(dc, r);
    if (split > r->left && split < r->right - 1) {
        dc->MoveTo(split, r->top + 1);
        dc->LineTo(split, r->bottom - 1);
    }
}

void CTVControl::Draw3dFrame(CDC* dc, const RECT* r) {
    dc->Draw3dRect(r, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
}

// ---------------------------------------------------------------- buttons

CTVButtonControl::CTVButtonControl(CNWControlSite* site, CTVStripBase* strip) : CTVControl(site, strip) {
    ++g_liveButtons;
    m_displayMin = 0.0;
    m_displayMax = 1.0;
    // A button runs from 0 to 1, replacing the base's 127. The switch flag makes IsContinuous
    // answer FALSE.
    m_dMax = 1.0;
    m_switch = TRUE;
    m_skipSameDeferred = TRUE;
}

CTVButtonControl::~CTVButtonControl() { --g_liveButtons; }

void CTVButtonControl::UpdateRects() {
    m_whole = m_rect;
    // The gang marker is the rightmost 6 pixels at full height. A narrower button limits it to its
    // own left edge: edges 10 and 13 give a marker from 10, not from 7.
    m_marker = RECT{std::max(m_rect.left, m_rect.right - 6), m_rect.top, m_rect.right, m_rect.bottom};
}

void CTVButtonControl::SetSize(const SIZE* size, BOOL redraw) {
    // The base goes first because the marker is derived from m_rect. SetGang also arrives here
    // through its SetSize call.
    CTVControl::SetSize(size, redraw);
    UpdateRects();
}

void CTVButtonControl::SetPosition(const POINT* point, BOOL redraw) {
    CTVControl::SetPosition(point, redraw);
    UpdateRects();
}

void CTVButtonControl::OnLButtonUp(UINT flags, POINT* point) {
    auto inside = [this](POINT p) {
        return p.x >= m_rect.left && p.x < m_rect.right && p.y >= m_rect.top && p.y < m_rect.bottom;
    };
    // Press and release must both fall inside, so dragging off the button cancels the click.
    // OnClick runs before the base closes the gesture, so a value it sets belongs to the touch
    // opened by the press.
    if (inside(*point) && inside(m_ptAnchor))
        OnClick();
    CTVControl::OnLButtonUp(flags, point);
}

BOOL CTVButtonControl::StepValue(int command) {
    // The keyboard route calls OnClick directly, without a mouse gesture around it.
    if (command == kNWCmdActivate) {
        OnClick();
        return TRUE;
    }
    return CTVControl::StepValue(command);
}

void CTVButtonControl::DrawGangMarker(CDC* dc) {
    if (!m_hasGang)
        return;
    dc->FillSolidRect(&m_marker, m_gangColor);
    dc->Draw3dRect(&m_marker, GetColorFromTable(kColorText), GetColorFromTable(kColorText));
}

void CTVButtonControl::Draw(CDC* dc) {
    // Painted from back to front: the box fills the area, then come the gang marker, the focus
    // outline and the hover frame, each over the one before.
    DrawButtonBox(dc, &m_rect);
    DrawGangMarker(dc);
    DrawFrame(dc);
    if (GetField(kNWStateHot) != 0)
        Draw3dFrame(dc, &m_rect);
    m_dirty = FALSE;
}
