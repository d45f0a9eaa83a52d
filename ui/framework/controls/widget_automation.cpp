/*
 * Carries automation notifications to a control that only the UI thread may touch. On that thread
 * Notify applies a change at once; on other threads it merges the change into m_pending, puts the
 * object in a shared waiting list and posts a message to a hidden window, whose handler calls
 * DeliverPending. Operations that start on the UI thread deliver pending changes before doing
 * their own work, so older notifications cannot overwrite newer state. Attach must have made the
 * connection before touches, user values or updates can pass through it.
 */
#include "ui/framework/controls/widget_automation.h"

#include <algorithm>
#include <vector>

#include "interfaces/audio_document.h"
#include "platform/ui/application.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/framework/controls/nw_control.h"

namespace {

// The hand-over to the user-interface thread: objects with kept notifications wait in a list,
// and a message to a hidden window of the UI thread makes it deliver them.
constexpr UINT kDeliverMessage = WM_APP + 0x172;

// Guards g_waiting. It is never held together with an object's m_lock, so the two locks cannot
// deadlock against each other.
std::mutex g_waitingLock;
std::vector<CWidgetAutomationImpl*> g_waiting;
// Written on the UI thread and read by whichever thread posts, hence atomic.
std::atomic<HWND> g_sinkWindow{nullptr};

class DeliverySink : public CWnd {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != kDeliverMessage) return CWnd::WindowProc(message, wParam, lParam);
        std::vector<CWidgetAutomationImpl*> ready;
        {
            std::lock_guard<std::mutex> hold(g_waitingLock);
            // Taking the whole list in one swap keeps the lock short: other threads can queue
            // objects while the controls are being updated.
            ready.swap(g_waiting);
        }
        for (CWidgetAutomationImpl* impl : ready) impl->DeliverPending();
        return 0;
    }
};

// Makes the hidden window when there is none (it goes with the UI thread's windows). UI thread.
void ensureSink() {
    // The sink object lives for the whole process, but its window may be destroyed; a later call
    // then gives the same object a new window.
    static DeliverySink* sink = new DeliverySink;
    if (::IsWindow(sink->GetSafeHwnd())) return;
    if (sink->CreateEx(0, nullptr, u"", WS_POPUP, RECT{0, 0, 0, 0}, nullptr, 0))
        g_sinkWindow.store(sink->GetSafeHwnd());
}

// Removes every entry for the object, since it can be listed more than once after a failed post.
void forget(CWidgetAutomationImpl* impl) {
    std::lock_guard<std::mutex> hold(g_waitingLock);
    g_waiting.erase(std::remove(g_waiting.begin(), g_waiting.end(), impl), g_waiting.end());
}

}  // namespace

CWidgetAutomationImpl::CWidgetAutomationImpl(CNWControl* control)
    : m_pControl(control), m_dShownValue(control ? control->GetValue() : 0.0) {
    // A window belongs to the thread that creates it, so the sink is made only when this runs on
    // the UI thread.
    if (platform::ui::isUiThread()) ensureSink();
}

CWidgetAutomationImpl::~CWidgetAutomationImpl() {
    if (m_pConnection) {
        m_pConnection->Detach(FALSE);
        m_pConnection->Release();
        m_pConnection = nullptr;
    }
    // Runs after the detach, so that an entry queued up to that point is removed as well.
    forget(this);
}

bool CWidgetAutomationImpl::OnUiThread() const { return platform::ui::isUiThread(); }

HRESULT CWidgetAutomationImpl::GetRange(double* minimum, double* maximum) {
    if (minimum) *minimum = 0.0;
    if (maximum) *maximum = 1.0;
    return 0;
}

void CWidgetAutomationImpl::Notify(const Pending& change) {
    if (OnUiThread()) {
        // Earlier changes from other threads go first, so that this newer one ends up on the
        // control.
        DeliverPending();
        if (change.hasValue) ApplyValue(change.value);
        if (change.hasTag) m_pControl->SetIndicatorColor(change.tag);
        for (int f = 0; f < kFieldCount; ++f)
            if (change.hasField[f]) ApplyField(static_cast<Field>(f), change.field[f]);
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (change.hasValue) {
            m_pending.hasValue = true;
            m_pending.value = change.value;
        }
        if (change.hasTag) {
            m_pending.hasTag = true;
            m_pending.tag = change.tag;
        }
        for (int f = 0; f < kFieldCount; ++f) {
            if (!change.hasField[f]) continue;
            m_pending.hasField[f] = true;
            m_pending.field[f] = change.field[f];
        }
        // Only the first change since the last delivery posts a message. If 100 values arrive
        // before the UI thread runs, one message is sent and the last value is applied.
        post = !m_bQueued;
        m_bQueued = true;
    }
    if (!post) return;
    {
        std::lock_guard<std::mutex> hold(g_waitingLock);
        g_waiting.push_back(this);
    }
    if (!::PostMessageW(g_sinkWindow.load(), kDeliverMessage, 0, 0)) {
        // No window to wake: the next user-interface call of this object delivers.
        std::lock_guard<std::mutex> hold(m_lock);
        // Lets the next notification queue the object and try to post again.
        m_bQueued = false;
    }
}

void CWidgetAutomationImpl::DeliverPending() {
    Pending change;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The changes are copied and cleared under the lock but applied after it is released. The
        // mutex is not recursive, so a control call that led back into Notify would otherwise
        // deadlock.
        change = m_pending;
        m_pending = Pending{};
        m_bQueued = false;
    }
    if (change.hasValue) ApplyValue(change.value);
    if (change.hasTag) m_pControl->SetIndicatorColor(change.tag);
    for (int f = 0; f < kFieldCount; ++f)
        if (change.hasField[f]) ApplyField(static_cast<Field>(f), change.field[f]);
}

void CWidgetAutomationImpl::ApplyValue(double value) {
    m_pControl->SetValue(value, FALSE);
    // Reads the value back, so that other threads see what the control holds rather than what was
    // asked for.
    m_dShownValue.store(m_pControl->GetValue());
}

void CWidgetAutomationImpl::ApplyField(Field field, int value) {
    switch (field) {
        case kMode: m_pControl->SetAltRange(value); break;
        case kGang: m_pControl->ShowIndicator(value); break;
        case kRecord: m_pControl->SetOutline(value); break;
        case kTouch: m_pControl->SetThickOutline(value); break;
        case kGroup: m_pControl->SetPlainText(value); break;
        default: break;
    }
}

HRESULT CWidgetAutomationImpl::SetValue(double value) {
    Pending change;
    change.hasValue = true;
    change.value = value;
    // Off the UI thread the control changes later; storing the value now lets GetValue return it
    // before delivery.
    if (!OnUiThread()) m_dShownValue.store(value);
    Notify(change);
    return 0;
}

HRESULT CWidgetAutomationImpl::GetValue(double* value) {
    if (!value) return E_POINTER;
    if (OnUiThread()) {
        DeliverPending();
        m_dShownValue.store(m_pControl->GetValue());
    }
    *value = m_dShownValue.load();
    return 0;
}

namespace {
// Pending is a private nested type that a free function cannot name, so the member functions pass
// it in as a template argument.
template <class Pending>
Pending fieldChange(int field, int value) {
    Pending change;
    change.hasField[field] = true;
    change.field[field] = value;
    return change;
}
}  // namespace

HRESULT CWidgetAutomationImpl::OnEnableRecord(std::int32_t enabled) {
    Notify(fieldChange<Pending>(kRecord, enabled));
    return 0;
}

HRESULT CWidgetAutomationImpl::SetGang(const std::uint32_t* tag) {
    // Leaving a gang clears the indicator and keeps the last tag.
    Pending change = fieldChange<Pending>(kGang, tag ? 1 : 0);
    if (tag) {
        change.hasTag = true;
        change.tag = *tag;
    }
    Notify(change);
    return 0;
}

HRESULT CWidgetAutomationImpl::OnEnableGroup(std::int32_t enabled) {
    Notify(fieldChange<Pending>(kGroup, enabled));
    return 0;
}

HRESULT CWidgetAutomationImpl::OnPunch(BOOL in) {
    Notify(fieldChange<Pending>(kTouch, in));
    return 1;
}

HRESULT CWidgetAutomationImpl::OnModeChange(std::int32_t mode) {
    Notify(fieldChange<Pending>(kMode, mode));
    return 1;
}

HRESULT CWidgetAutomationImpl::Attach(IAudioDocument* document, const WidgetConnectionParams& params,
                                      double currentValue, BOOL disabled) {
    m_bDisabled = disabled ? 1 : 0;
    if (m_pConnection) return 0;
    if (!document) return E_ACCESSDENIED;
    m_paramId = params.parameter;
    m_nParamIndex = params.parameterIndex;
    IAutomationDoc* automation = nullptr;
    HRESULT hr = document->GetAutomationDoc(&automation);
    if (FAILED(hr)) return hr;
    IWidgetParamConnectionFactory* factory = GetWidgetParamConnectionFactory();
    CWidgetParamConnection* connection = nullptr;
    WidgetConnectionParams widget = params;
    // Replaces the range in the caller's parameters with the widget's own; the rest of params is
    // passed on as it came.
    GetRange(&widget.minimum, &widget.maximum);
    hr = factory ? factory->CreateWidgetParamConnection(widget, this, automation, &connection) : E_FAIL;
    // A factory that reports success but yields no connection counts as a failure too. The
    // document's automation reference is released on this path as on the successful one.
    if (FAILED(hr) || !connection) {
        if (automation) automation->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    m_pConnection = connection;
    // The connection gets the control's current value before it is bound to a group.
    connection->SetInitialOffset(currentValue);
    m_pControl->ShowIndicator(connection->QueryGang() == 0 ? 1 : 0);
    hr = params.connectionType == kUnboundWidgetParamClass ? 0 : connection->BindToConnectionGroup();
    if (automation) automation->Release();
    return hr;
}

HRESULT CWidgetAutomationImpl::Touch(bool begin) {
    DeliverPending();
    if (!m_pConnection) return E_UNEXPECTED;
    IParamConnectionGroup* group = nullptr;
    HRESULT hr = m_pConnection->GetConnectionGroup(&group);
    if (hr != 0) return hr;
    if (!group) return E_UNEXPECTED;
    hr = begin ? group->PunchIn(m_pConnection, 0, PUNCH_NOW)
               : group->PunchOut(m_pConnection, 0, PUNCH_NOW);
    group->Release();
    // The outline follows the gesture whatever the punch call returned; hr still reports that
    // result.
    m_pControl->SetThickOutline(begin ? 1 : 0);
    return hr;
}

HRESULT CWidgetAutomationImpl::BeginTouch() { return Touch(true); }
HRESULT CWidgetAutomationImpl::EndTouch() { return Touch(false); }

HRESULT CWidgetAutomationImpl::SetUserValue(double value) {
    DeliverPending();
    if (!m_pConnection) return E_UNEXPECTED;
    // Stored before the connection is told, so that a read from another thread during the call
    // already gets the new value. The control itself is not changed here.
    m_dShownValue.store(value);
    return m_pConnection->NotifyValue(value, FALSE);
}

HRESULT CWidgetAutomationImpl::UpdateWidget() {
    DeliverPending();
    if (!m_pConnection) return E_UNEXPECTED;
    IParamConnectionGroup* group = nullptr;
    if (m_pConnection->GetConnectionGroup(&group) != 0 || !group) return 1;
    // The group is fetched only to learn whether there is one, so its reference is dropped at
    // once.
    group->Release();
    return m_pConnection->UpdateWidget();
}

HRESULT CWidgetAutomationImpl::GetParameterAttributes(GUID* parameter, std::uint32_t* index) {
    if (!parameter || !index) return E_POINTER;
    if (!m_pConnection) return E_UNEXPECTED;
    return m_pConnection->GetParameterAttributes(parameter, index);
}

HRESULT CWidgetAutomationImpl::GetCategoryAttributes(GUID* category, GUID* classId) {
    if (!category || !classId) return E_POINTER;
    if (!m_pConnection) return E_UNEXPECTED;
    return m_pConnection->GetCategoryAttributes(category, classId);
}
