/*
 * Ties one on-screen control to the automation group that holds its parameter's value. Groups and
 * the base class work in normalized values from 0 to 1; the control works in its own range, and
 * the scaling between the two is done here. Notifications from the group travel to the control
 * through the On... methods, while the control's own changes go to the group through NotifyValue.
 * The rest moves the group in and out of gangs and lists gangs and envelopes as menu items. m_lock
 * guards the control pointer and the gang references, and a connection without a control answers
 * most notifications with S_OK.
 */
#include "panels/automation/widget_connection.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/task_mem.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "ui/framework/menus/color_menu.h"

namespace {

using platform::com::ComPtr;

constexpr std::size_t kNameChars = 256;  // with the terminator
constexpr std::size_t kInfoChars = 32;   // the parameter information's text fields

// NaN fails both comparisons, so it is rejected along with values below 0 or above 1.
bool InUnitRange(double value) { return value >= 0.0 && value <= 1.0; }

// Decides the answer of IsContinuousParameter. GetParamInfo does not use this table: it asks the
// control itself whether it is continuous.
bool IsMidiKind(const GUID& type) {
    static constexpr GUID kMidiKinds[] = {
        platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A"),
        platform::com::guidOf("6E8D8B0F-627B-4CA0-81DE-F6712F345D54"),
        platform::com::guidOf("B7BDD95D-001C-11D4-8544-009027DC745A"),
        platform::com::guidOf("B7BDD95C-001C-11D4-8544-009027DC745A"),
        platform::com::guidOf("B05FF56C-C049-4665-8ADC-570BA347D49F"),
    };
    return std::find(std::begin(kMidiKinds), std::end(kMidiKinds), type) != std::end(kMidiKinds);
}

// Affects only the unit text in GetParamInfo; the values stay normalized either way.
bool IsDecibelKind(const GUID& type) {
    static constexpr GUID kGainKinds[] = {
        platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"),
        platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A"),
        platform::com::guidOf("F2E61C62-284F-11D4-8550-009027DC745A"),
    };
    return std::find(std::begin(kGainKinds), std::end(kGainKinds), type) != std::end(kGainKinds);
}

// Copies at most capacity - 1 characters and then terminates, so a 32-character field takes up to
// 31 characters of text. A null source gives an empty string. The capacity must be at least 1,
// since the terminator is written in any case.
void CopyCut(WCHAR* to, std::size_t capacity, const WCHAR* from) {
    std::size_t n = 0;
    while (from && from[n] && n + 1 < capacity) {
        to[n] = from[n];
        ++n;
    }
    to[n] = 0;
}

}  // namespace

// Builds the connection in a fixed order: document, initialization, name and neutral value,
// attributes between Lock(TRUE) and Lock(FALSE), and the control last. On success the caller
// receives the creation reference; on failure the smart pointer releases it and *out stays null.
HRESULT CWidgetConnection::Create(const WidgetConnectionParams& params, CWidgetAdvise* widget,
                                  IAutomationDoc* automation, CWidgetParamConnection** out) {
    if (!widget || !out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!automation)
        return E_POINTER;
    auto* raw = new (std::nothrow) CWidgetConnection;
    if (!raw)
        return E_OUTOFMEMORY;
    ComPtr<CWidgetConnection> connection(raw);  // the creation reference
    HRESULT hr = connection->AttachToDocument(GUID_NULL, automation);
    if (SUCCEEDED(hr))
        hr = connection->Initialize();
    if (FAILED(hr))
        return hr;

    WCHAR name[kNameChars];
    CopyCut(name, kNameChars, params.name);
    hr = connection->SetName(name);
    if (SUCCEEDED(hr))
        hr = connection->SetNeutralValue(params.neutral);
    // The lock result is kept apart so that an earlier failure is the one reported.
    const HRESULT locked = connection->Lock(TRUE);
    if (SUCCEEDED(hr))
        hr = locked;
    // The setters take pointers to writable GUIDs and params is const, so they are given local
    // copies.
    GUID type = params.connectionType, container = params.container, sub = params.containerSub,
         category = params.category, clsid = params.subCategory, parameter = params.parameter;
    if (SUCCEEDED(hr))
        hr = connection->SetConnectionType(&type);
    if (SUCCEEDED(hr))
        hr = connection->SetContainerAttributes(&container, static_cast<INT>(params.containerIndex), &sub);
    if (SUCCEEDED(hr))
        hr = connection->SetCategoryAttributes(&category, &clsid);
    if (SUCCEEDED(hr))
        hr = connection->SetParameterAttributes(&parameter, params.parameterIndex);
    // Runs whatever the setters returned, so a failed attribute does not leave the connection
    // locked. Its own result counts only if nothing failed before.
    const HRESULT unlocked = connection->Lock(FALSE);
    if (SUCCEEDED(hr))
        hr = unlocked;
    if (FAILED(hr))
        return hr;
    {
        // The control is attached only now: until then the handlers see a null m_widget and leave
        // the half-built connection's control alone.
        Held held(connection->m_lock);
        connection->m_widget = widget;
    }
    // Puts the control at the neutral value set above. The result is ignored, so a control that
    // cannot show it does not stop the creation.
    connection->OnReset();
    *out = connection.Detach();
    return S_OK;
}

CWidgetConnection::~CWidgetConnection() {
    m_gang = nullptr;
    m_rememberedGang = nullptr;
}

// Gives the caller its own reference to the group, or null when the connection is not bound. Every
// method that needs the group has to handle that null, and they answer it differently: S_OK,
// S_FALSE, E_FAIL or E_UNEXPECTED.
ComPtr<IParamConnectionGroup> CWidgetConnection::Group() {
    ComPtr<IParamConnectionGroup> group;
    if (GetConnectionGroup(group.GetAddressOf()) != S_OK)
        return nullptr;
    return group;
}

// The first 32 bits of the connection's id, the same number the control is given in OnAdvise and
// OnUnadvise.
std::uint32_t CWidgetConnection::Token() {
    Held held(m_lock);
    return m_id.Data1;
}

HRESULT CWidgetConnection::ShowNormalized(double value) {
    Held held(m_lock);
    return ShowLocked(value);
}

// The caller must hold m_lock. Scales the normalized value into the control's range: with a range
// of 0 to 127, 0.5 becomes 0 + 127 * 0.5 = 63.5. Without a control there is nothing to show and
// the answer is S_OK.
HRESULT CWidgetConnection::ShowLocked(double value) {
    if (!m_widget)
        return S_OK;
    if (!InUnitRange(value))
        return E_INVALIDARG;
    double minimum = 0.0, maximum = 1.0;
    HRESULT hr = m_widget->GetRange(&minimum, &maximum);
    if (FAILED(hr))
        return hr;
    return m_widget->SetValue(minimum + (maximum - minimum) * value);
}

// Reads the control's range as a start and a width. The outputs are written only on success, and a
// missing control is an error here, unlike in ShowLocked, because the callers cannot scale without
// a range.
HRESULT CWidgetConnection::WidthOf(double* minimum, double* width) {
    Held held(m_lock);
    if (!m_widget)
        return E_POINTER;
    double lo = 0.0, hi = 1.0;
    HRESULT hr = m_widget->GetRange(&lo, &hi);
    if (FAILED(hr))
        return hr;
    *minimum = lo;
    *width = hi - lo;
    return S_OK;
}

// ------------------------------------------------------------ notifications

HRESULT CWidgetConnection::BindToConnectionGroup() {
    HRESULT hr = CParamConnection::BindToConnectionGroup();
    if (FAILED(hr))
        return hr;
    // A switched-off group does not play its value; the control shows where the group stands.
    if (ComPtr<IParamConnectionGroup> group = Group(); group && group->IsGroupEnabled() != S_OK) {
        double value = 0.0;
        if (SUCCEEDED(group->GetCurrentValue(&value)))
            ShowNormalized(value);
    }
    return hr;
}

// Describes the parameter as normalized, 0 to 1, whatever range the control uses. The block is
// zeroed first, so if GetName fails the label is an empty string; the other fields are filled in
// even then, and the failure is returned.
HRESULT CWidgetConnection::GetParamInfo(_MP_PARAMINFO* info) {
    if (!info)
        return E_INVALIDARG;
    Held held(m_lock);
    if (!m_widget)
        return E_POINTER;
    std::memset(info, 0, sizeof *info);
    info->mpType = m_widget->IsContinuous() ? MPT_FLOAT : MPT_BOOL;
    info->mopCaps = 0;
    info->mpdMinValue = 0.0f;
    info->mpdMaxValue = 1.0f;
    info->mpdNeutralValue = static_cast<float>(m_neutralValue);
    CopyCut(info->szUnitText, kInfoChars,
            IsDecibelKind(param_connection::GuidOf(m_parameterType)) ? u"dB" : u"%");
    LPWSTR name = nullptr;
    const HRESULT hr = GetName(&name);
    if (SUCCEEDED(hr))
        CopyCut(info->szLabel, kInfoChars, name);
    // The name is task memory owned by this method; freeing null is allowed, so the failure path
    // needs no test.
    CoTaskMemFree(name);
    return hr;
}

HRESULT CWidgetConnection::OnAdvise(IParamConnection*) {
    Held held(m_lock);
    // Refreshes the cached flag on each join or leave notice. Only S_OK counts as having an
    // envelope; S_FALSE and errors store false.
    m_groupHasEnvelope.store(GroupHasEnvelope() == S_OK);
    return m_widget ? m_widget->OnAdvise(m_id.Data1) : S_OK;
}

HRESULT CWidgetConnection::OnUnadvise(IParamConnection*) {
    Held held(m_lock);
    m_groupHasEnvelope.store(GroupHasEnvelope() == S_OK);
    return m_widget ? m_widget->OnUnadvise(m_id.Data1) : S_OK;
}

HRESULT CWidgetConnection::OnNotify(double value) {
    Held held(m_lock);
    if (!m_widget)
        return S_OK;
    if (!InUnitRange(value))
        return E_INVALIDARG;
    // The result is dropped: a control that cannot show the value does not turn the group's
    // notification into a failure.
    ShowLocked(value);
    return S_OK;
}

// Brings the control to the group's current value before telling it of the new mode. If that value
// cannot be read or shown, the control is not told. Without a group the mode is passed on
// directly.
HRESULT CWidgetConnection::OnModeChange(std::int32_t offsetMode) {
    CWidgetAdvise* widget = nullptr;
    {
        // Held just long enough to copy the pointer; the group and the control's OnModeChange are
        // called after its release.
        Held held(m_lock);
        widget = m_widget;
    }
    if (!widget)
        return S_OK;
    HRESULT hr = S_OK;
    if (ComPtr<IParamConnectionGroup> group = Group()) {
        double value = 0.0;
        hr = group->GetCurrentValue(&value);
        if (SUCCEEDED(hr))
            hr = ShowNormalized(value);
    }
    return SUCCEEDED(hr) ? widget->OnModeChange(offsetMode) : hr;
}

HRESULT CWidgetConnection::OnReset() {
    // ShowNormalized takes m_lock again on the same thread, so the lock has to allow nested entry.
    Held held(m_lock);
    double neutral = 0.0;
    const HRESULT hr = GetNeutralValue(&neutral);
    if (SUCCEEDED(hr))
        ShowNormalized(neutral);
    return hr;
}

HRESULT CWidgetConnection::OnEnableGroup(std::int32_t enabled) {
    Held held(m_lock);
    return m_widget ? m_widget->OnEnableGroup(enabled) : S_OK;
}

HRESULT CWidgetConnection::OnEnableRecord(std::int32_t enabled) {
    Held held(m_lock);
    return m_widget ? m_widget->OnEnableRecord(enabled) : S_OK;
}

// The punch brackets of every value a group passes on call the control without the lock: the
// control is fixed before the connection is handed out, and the group's own lock keeps its
// members' calls apart from their leaving.
HRESULT CWidgetConnection::OnPunchIn(std::int64_t, PUNCH_TYPE) {
    return m_widget ? m_widget->OnPunch(TRUE) : S_OK;
}

HRESULT CWidgetConnection::OnPunchOut(std::int64_t, PUNCH_TYPE) {
    return m_widget ? m_widget->OnPunch(FALSE) : S_OK;
}

HRESULT CWidgetConnection::OnGangAdvise(IParamConnectionGroup* group, IParamGang* gang) {
    if (!group || !gang)
        return E_INVALIDARG;
    Held held(m_lock);
    // A notice about a group other than the bound one is accepted but changes nothing.
    if (group != m_group.Get())
        return S_OK;
    m_gang = gang;
    void* data = nullptr;
    std::uint32_t size = 0;
    // A gang without data still marks the control as ganged, with no colour.
    std::uint32_t tag = 0;
    if (SUCCEEDED(gang->GetData(&data, &size)) && data && size >= sizeof tag)
        std::memcpy(&tag, data, sizeof tag);
    // GetData hands over task memory, which is freed here once the tag has been copied out.
    CoTaskMemFree(data);
    if (m_widget)
        m_widget->SetGang(&tag);
    return S_OK;
}

HRESULT CWidgetConnection::OnGangUnadvise(IParamConnectionGroup* group, IParamGang*) {
    Held held(m_lock);
    if (!group || group != m_group.Get())
        return S_OK;
    // A null pointer means no gang, whereas OnGangAdvise passes the address of a tag, even a zero
    // one.
    if (m_widget)
        m_widget->SetGang(nullptr);
    return S_OK;
}

// ------------------------------------------------------- the control's side

HRESULT CWidgetConnection::NotifyValue(double value, BOOL echo) {
    if (!InUnitRange(value))
        return E_INVALIDARG;
    ComPtr<IParamConnectionGroup> group;
    HRESULT hr = GetConnectionGroup(group.GetAddressOf());
    if (hr != S_OK || !group)
        return FAILED(hr) ? hr : S_FALSE;
    // A switched-off group does not play its value, so it is switched on before the new one is
    // sent.
    if (FAILED(hr = SetGroupEnabled(TRUE)))
        return hr;
    // Without echo the connection names itself as the sender; with echo it passes null.
    return group->Notify(echo ? nullptr : static_cast<IParamConnection*>(this), value, FALSE);
}

// Pulls the current value into the control, for use when no notification brought it.
// GetWidgetValue takes the lock for itself, so the control is tested again afterwards.
HRESULT CWidgetConnection::UpdateWidget() {
    double value = 0.0;
    HRESULT hr = GetWidgetValue(&value);
    if (FAILED(hr))
        return hr;
    Held held(m_lock);
    if (!m_widget)
        return E_POINTER;
    double shown = 0.0;
    // The control is set only if it shows something else or cannot say what it shows, which spares
    // it a needless update.
    if (FAILED(m_widget->GetValue(&shown)) || shown != value)
        m_widget->SetValue(value);
    return S_OK;
}

// Reads the connection's current value, not the control's, and scales it into the control's range.
// This is the same formula as in ShowLocked: a range of 20 to 120 and a normalized 0.25 give 20 +
// 100 * 0.25 = 45.
HRESULT CWidgetConnection::GetWidgetValue(double* value) {
    if (!value)
        return E_POINTER;
    double minimum = 0.0, width = 0.0;
    HRESULT hr = WidthOf(&minimum, &width);
    if (FAILED(hr))
        return hr;
    double normalized = 0.0;
    if (FAILED(hr = GetCurrentValue(&normalized)))
        return hr;
    if (!InUnitRange(normalized))
        return E_UNEXPECTED;
    *value = minimum + width * normalized;
    return S_OK;
}

// Answers 0 (S_OK) in a gang and 1 (S_FALSE) outside one. Both pass SUCCEEDED, so callers must
// compare with S_OK. Without a group the failure from GetGang is returned.
HRESULT CWidgetConnection::QueryGang() {
    ComPtr<IParamGang> gang;
    const HRESULT hr = GetGang(gang.GetAddressOf());
    if (FAILED(hr))
        return hr;
    return gang ? 0 : 1;
}

HRESULT CWidgetConnection::Detach(BOOL) {
    ComPtr<IParamConnectionGroup> group = Group();
    return group ? group->Unadvise(this) : S_OK;
}

// Remembers the wish in m_recordEnabled even when there is no group or the group refuses; the
// return value tells what the group made of it, S_FALSE meaning there was none.
HRESULT CWidgetConnection::SetRecordEnabled(BOOL enabled) {
    HRESULT hr = S_FALSE;
    if (ComPtr<IParamConnectionGroup> group = Group())
        hr = group->EnableRecord(enabled ? TRUE : FALSE);
    Held held(m_lock);
    m_recordEnabled = enabled;
    return hr;
}

HRESULT CWidgetConnection::IsRecordEnabled() {
    ComPtr<IParamConnectionGroup> group = Group();
    return group ? group->IsRecordEnabled() : E_FAIL;
}

HRESULT CWidgetConnection::SetGroupEnabled(BOOL enabled) {
    ComPtr<IParamConnectionGroup> group = Group();
    if (!group)
        return S_FALSE;
    // Any answer but S_OK counts as off, errors included. The group is called only if its state
    // has to change, and comparing with FALSE lets any nonzero argument mean on.
    const bool isEnabled = group->IsGroupEnabled() == S_OK;
    if (isEnabled == (enabled != FALSE))
        return S_OK;
    return group->EnableGroup(enabled ? TRUE : FALSE);
}

HRESULT CWidgetConnection::IsGroupEnabled() {
    ComPtr<IParamConnectionGroup> group = Group();
    return group ? group->IsGroupEnabled() : E_FAIL;
}

BOOL CWidgetConnection::IsAlternateConnectionType() {
    Held held(m_lock);
    return param_connection::GuidOf(m_connectionType) == CONNTYPE_NORECORD ? TRUE : FALSE;
}

BOOL CWidgetConnection::IsUnboundType() {
    Held held(m_lock);
    return param_connection::GuidOf(m_connectionType) == CONNTYPE_HIDDEN ? TRUE : FALSE;
}

// Answers 0 (S_OK) for the kinds in the table of IsMidiKind and 1 (S_FALSE) for others, so the
// result must be compared with S_OK.
HRESULT CWidgetConnection::IsContinuousParameter() {
    GUID type = GUID_NULL;
    std::uint32_t number = 0;
    const HRESULT hr = GetParameterAttributes(&type, &number);
    if (FAILED(hr))
        return hr;
    return IsMidiKind(type) ? 0 : 1;
}

HRESULT CWidgetConnection::GroupHasEnvelope() {
    ComPtr<IParamConnectionGroup> group = Group();
    return group ? group->HasEnvelope() : S_FALSE;
}

// --------------------------------------------------------------------- gangs

HRESULT CWidgetConnection::GetGang(IParamGang** gang) {
    if (!gang)
        return E_POINTER;
    *gang = nullptr;
    ComPtr<IParamConnectionGroup> group = Group();
    return group ? group->GetGang(gang) : E_UNEXPECTED;
}

// It is the group that joins the gang, not this connection alone, and it is switched on first.
HRESULT CWidgetConnection::JoinGang(IParamGang* gang) {
    if (!gang)
        return E_INVALIDARG;
    ComPtr<IParamConnectionGroup> group = Group();
    if (!group)
        return E_UNEXPECTED;
    HRESULT hr = SetGroupEnabled(TRUE);
    if (FAILED(hr))
        return hr;
    return gang->Advise(group.Get());
}

HRESULT CWidgetConnection::JoinGangById(IParamGangs* gangs, const GUID& id) {
    if (!gangs)
        return E_INVALIDARG;
    // Find takes a pointer to a writable GUID, hence the copy.
    GUID wanted = id;
    ComPtr<IParamGang> gang;
    HRESULT hr = gangs->Find(&wanted, gang.GetAddressOf());
    if (FAILED(hr))
        return hr;
    return gang ? JoinGang(gang.Get()) : E_INVALIDARG;
}

// The index counts every gang from 0 in enumeration order. A number taken from a menu built with a
// leave-out list does not fit here, since the gangs left out have no number there.
HRESULT CWidgetConnection::JoinGangByIndex(IParamGangs* gangs, std::uint32_t index) {
    if (!gangs)
        return E_INVALIDARG;
    ComPtr<IEnumParamGangs> all;
    HRESULT hr = gangs->Enum(all.GetAddressOf());
    if (FAILED(hr))
        return hr;
    if (!all)
        return E_UNEXPECTED;
    ComPtr<IParamGang> gang;
    // Index 2 takes three steps and keeps the third gang; the earlier ones are released on the
    // way. Running out of gangs first is E_INVALIDARG.
    for (std::uint32_t i = 0; i <= index; ++i)
        if (all->Next(1, gang.ReleaseAndGetAddressOf(), nullptr) != S_OK || !gang)
            return E_INVALIDARG;
    return JoinGang(gang.Get());
}

// Having no group or no gang is not an error and gives S_OK.
HRESULT CWidgetConnection::LeaveGang() {
    ComPtr<IParamConnectionGroup> group = Group();
    ComPtr<IParamGang> gang;
    {
        Held held(m_lock);
        gang = m_gang;
    }
    HRESULT hr = S_OK;
    if (group && gang)
        hr = gang->Unadvise(group.Get());
    Held held(m_lock);
    // The lock was free during Unadvise, so m_gang is cleared only if it still holds the gang just
    // left. It is cleared even when Unadvise failed.
    if (m_gang.Get() == gang.Get())
        m_gang = nullptr;
    return hr;
}

// Leaves the gang but keeps a reference for RejoinRememberedGang. Answers 1 (S_FALSE) when there
// is nothing to leave.
HRESULT CWidgetConnection::LeaveGangTemporarily() {
    {
        Held held(m_lock);
        // A gang already remembered is not overwritten, so a second call before the rejoin changes
        // nothing.
        if (m_rememberedGang)
            return 1;
    }
    ComPtr<IParamConnectionGroup> group = Group();
    if (!group)
        return 1;
    ComPtr<IParamGang> gang;
    if (FAILED(group->GetGang(gang.GetAddressOf())) || !gang)
        return 1;
    {
        Held held(m_lock);
        m_rememberedGang = gang;
        if (m_gang.Get() == gang.Get())
            m_gang = nullptr;
    }
    return gang->Unadvise(group.Get());
}

// Counterpart of LeaveGangTemporarily; answers 1 (S_FALSE) when no gang is remembered. The memory
// is cleared only after a successful join, so a failed one can be tried again.
HRESULT CWidgetConnection::RejoinRememberedGang() {
    ComPtr<IParamGang> gang;
    {
        Held held(m_lock);
        gang = m_rememberedGang;
    }
    if (!gang)
        return 1;
    const HRESULT hr = JoinGang(gang.Get());
    if (FAILED(hr))
        return hr;
    Held held(m_lock);
    m_rememberedGang = nullptr;
    return hr;
}

HRESULT CWidgetConnection::GetGangMappedRange(double* minimum, double* maximum) {
    if (!minimum || !maximum)
        return E_POINTER;
    double lo = 0.0, width = 0.0;
    HRESULT hr = WidthOf(&lo, &width);
    if (FAILED(hr))
        return hr;
    ComPtr<IParamConnectionGroup> group = Group();
    if (!group)
        return E_UNEXPECTED;
    double mappedMin = 0.0, mappedMax = 0.0;
    if (FAILED(hr = group->GetMappedMin(&mappedMin)) || FAILED(hr = group->GetMappedMax(&mappedMax)))
        return hr;
    // Scaled by the width only: for the usual controls the minimum is 0.
    *minimum = mappedMin * width;
    *maximum = mappedMax * width;
    return S_OK;
}

// Inverse of GetGangMappedRange: the ends are divided by the width alone, so a width of 200 turns
// 50 into 0.25. The two must keep the same scaling, because SetGangEndToCurrent passes the result
// of one to the other.
HRESULT CWidgetConnection::SetGangMappedRange(double minimum, double maximum) {
    double lo = 0.0, width = 0.0;
    HRESULT hr = WidthOf(&lo, &width);
    if (FAILED(hr))
        return hr;
    // A control whose range has no width would divide by zero below.
    if (width == 0.0)
        return E_INVALIDARG;
    ComPtr<IParamConnectionGroup> group = Group();
    if (!group)
        return E_UNEXPECTED;
    // The gang is put in custom mapping mode before the ends are set. A group without a gang skips
    // this and still gets its ends.
    ComPtr<IParamGang> gang;
    if (SUCCEEDED(group->GetGang(gang.GetAddressOf())) && gang &&
        FAILED(hr = gang->SetMappingMode(GANG_MAPPINGMODE_CUSTOM)))
        return hr;
    if (FAILED(hr = group->SetMappedMin(minimum / width)))
        return hr;
    return group->SetMappedMax(maximum / width);
}

// Moves one end to the current value and writes the other back as read. With a range of 0 to 100,
// ends at 0.2 and 0.8 and a current value of 50, the minimum case reads 20 and 80, passes 50 and
// 80, and stores 0.5 and 0.8.
HRESULT CWidgetConnection::SetGangEndToCurrent(bool maximum) {
    double lo = 0.0, hi = 0.0, value = 0.0;
    HRESULT hr = GetGangMappedRange(&lo, &hi);
    if (SUCCEEDED(hr))
        hr = GetWidgetValue(&value);
    if (FAILED(hr))
        return hr;
    return maximum ? SetGangMappedRange(lo, value) : SetGangMappedRange(value, hi);
}

HRESULT CWidgetConnection::SetGangMinToCurrent() { return SetGangEndToCurrent(false); }

HRESULT CWidgetConnection::SetGangMaxToCurrent() { return SetGangEndToCurrent(true); }

// Lists the gangs with consecutive ids from firstId and checks the one the group is in. Gangs in
// leaveOut take neither an id nor a position: if the second of three is left out, the third gets
// firstId + 1. Without a group, a menu or an enumeration nothing is added and the answer is S_OK.
HRESULT CWidgetConnection::AppendGangMenuItems(CColorMenu* menu, std::uint32_t firstId, IParamGangs* gangs,
                                               const std::vector<GUID>* leaveOut) {
    if (!gangs)
        return E_INVALIDARG;
    ComPtr<IParamConnectionGroup> group = Group();
    if (!group || !menu)
        return S_OK;
    ComPtr<IParamGang> current;
    group->GetGang(current.GetAddressOf());
    GUID currentId = GUID_NULL;
    if (current)
        current->GetID(&currentId);
    ComPtr<IEnumParamGangs> all;
    if (FAILED(gangs->Enum(all.GetAddressOf())) || !all)
        return S_OK;
    std::uint32_t listed = 0;
    int checked = -1;
    ComPtr<IParamGang> gang;
    // Only one block of command ids is ours: the ids after it belong to other commands.
    while (listed < kGangMenuBlock && all->Next(1, gang.ReleaseAndGetAddressOf(), nullptr) == S_OK && gang) {
        GUID id = GUID_NULL;
        gang->GetID(&id);
        if (leaveOut && std::find(leaveOut->begin(), leaveOut->end(), id) != leaveOut->end())
            continue;
        void* data = nullptr;
        std::uint32_t size = 0;
        // Stays 0 when the gang has no data or too little of it, as the tag does in OnGangAdvise.
        COLORREF colour = 0;
        if (SUCCEEDED(gang->GetData(&data, &size)) && data && size >= sizeof colour)
            std::memcpy(&colour, data, sizeof colour);
        CoTaskMemFree(data);
        LPWSTR name = nullptr;
        gang->GetName(&name);
        menu->AppendColorItem(firstId + listed, colour, name ? name : u"", FALSE, 0);
        CoTaskMemFree(name);
        // Testing current keeps a null id from matching when the group has no gang.
        if (current && id == currentId)
            checked = static_cast<int>(listed);
        ++listed;
    }
    // The check goes by position, counted from 0 over the gangs listed here, so the menu must be
    // empty on entry.
    if (checked >= 0)
        ::CheckMenuItem(menu->GetSafeHmenu(), static_cast<UINT>(checked), MF_BYPOSITION | MF_CHECKED);
    return S_OK;
}

// Gathers the envelopes of this parameter, matched by type and number. kOwnEnvelopes also requires
// the same container and container number; kKindEnvelopes takes them from any container. The menu
// and GetListedEnvelope both number envelopes by this order, so a change here affects both alike.
HRESULT CWidgetConnection::CollectEnvelopes(IParamConnectionEnvelopes* envelopes, std::int32_t selection,
                                            std::vector<ComPtr<IParamConnectionEnvelope>>* out) {
    if (!envelopes || (selection != kOwnEnvelopes && selection != kKindEnvelopes))
        return E_INVALIDARG;
    GUID type = GUID_NULL, container = GUID_NULL, containerId = GUID_NULL;
    std::uint32_t number = 0;
    INT containerNumber = 0;
    HRESULT hr = GetParameterAttributes(&type, &number);
    if (FAILED(hr) || FAILED(hr = GetContainerAttributes(&container, &containerNumber, &containerId)))
        return hr;
    ComPtr<IEnumParamConnectionEnvelopes> all;
    if (FAILED(hr = envelopes->Enum(all.GetAddressOf())))
        return hr;
    if (!all)
        return E_UNEXPECTED;
    ComPtr<IParamConnectionEnvelope> envelope;
    // Only one block of command ids is ours.
    while (out->size() < kEnvelopeMenuBlock &&
           all->Next(1, envelope.ReleaseAndGetAddressOf(), nullptr) == S_OK && envelope) {
        GUID itsType = GUID_NULL;
        std::uint32_t itsNumber = 0;
        // An envelope that cannot name its parameter is passed over rather than ending the search.
        if (FAILED(envelope->GetParameterAttributes(&itsType, &itsNumber)) || itsType != type || itsNumber != number)
            continue;
        if (selection == kOwnEnvelopes) {
            GUID itsContainer = GUID_NULL, itsId = GUID_NULL;
            INT itsContainerNumber = 0;
            if (FAILED(envelope->GetContainerAttributes(&itsContainer, &itsContainerNumber, &itsId)) ||
                itsContainer != container || itsContainerNumber != containerNumber)
                continue;
        }
        out->push_back(envelope);
    }
    return S_OK;
}

HRESULT CWidgetConnection::AppendEnvelopeMenuItems(CMenu* menu, std::uint32_t firstId,
                                                   IParamConnectionEnvelopes* envelopes, std::int32_t selection) {
    if (!envelopes)
        return E_INVALIDARG;
    if (!menu)
        return E_POINTER;
    std::vector<ComPtr<IParamConnectionEnvelope>> listed;
    HRESULT hr = CollectEnvelopes(envelopes, selection, &listed);
    if (FAILED(hr))
        return hr;
    // An envelope without a name of its own takes its parameter's, else this control's; when
    // several are listed they are told apart by their number.
    LPWSTR own = nullptr;
    GetName(&own);
    const std::u16string fallback = own ? own : u"";
    CoTaskMemFree(own);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        IParamConnectionEnvelope* envelope = listed[i].Get();
        std::u16string text;
        LPWSTR name = nullptr;
        if (SUCCEEDED(envelope->GetName(&name)) && name)
            text = name;
        CoTaskMemFree(name);
        // Reset so that a GetParameterName that fails without writing it does not lead to freeing
        // the first string twice.
        name = nullptr;
        if (text.empty() && SUCCEEDED(envelope->GetParameterName(&name)) && name)
            text = name;
        CoTaskMemFree(name);
        if (text.empty())
            text = fallback;
        // Two nameless envelopes on a control called Pan become "Pan 1" and "Pan 2"; a single one
        // stays "Pan".
        if (listed.size() > 1) {
            text += u" ";
            for (const char c : std::to_string(i + 1))
                text.push_back(static_cast<char16_t>(c));
        }
        ComPtr<IParamConnectionGroup> group;
        // An envelope is checked while its own group is switched on.
        const bool playing = SUCCEEDED(envelope->GetConnectionGroup(group.GetAddressOf())) && group &&
                             group->IsGroupEnabled() == S_OK;
        menu->AppendMenu(MF_STRING | (playing ? MF_CHECKED : MF_UNCHECKED), firstId + static_cast<std::uint32_t>(i),
                         text.c_str());
    }
    return S_OK;
}

// Turns a menu choice back into its envelope, n being the command id less firstId. The list is
// collected afresh, so the selection must be the one the menu was built with and the envelopes
// must not have changed since. The caller receives a reference to release.
HRESULT CWidgetConnection::GetListedEnvelope(IParamConnectionEnvelopes* envelopes, std::int32_t selection,
                                             std::uint32_t n, IParamConnectionEnvelope** envelope) {
    if (!envelope)
        return E_POINTER;
    *envelope = nullptr;
    std::vector<ComPtr<IParamConnectionEnvelope>> listed;
    const HRESULT hr = CollectEnvelopes(envelopes, selection, &listed);
    if (FAILED(hr))
        return hr;
    if (n >= listed.size())
        return E_INVALIDARG;
    *envelope = listed[n].Detach();
    return S_OK;
}
