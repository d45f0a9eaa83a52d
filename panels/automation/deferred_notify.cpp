/*
 * Refreshes a control directly on the user-interface thread, or posts its raw pointer there as a
 * message. The set of registered controls decides whether that pointer may be used: it is looked
 * up before sending and again on arrival.
 */
#include "panels/automation/deferred_notify.h"

#include "platform/ui/application.h"

CDeferredNotify::CDeferredNotify(std::function<bool()> isUiThread)
    : CThreadMsg(kMessageName), m_isUiThread(std::move(isUiThread)) {
    if (!m_isUiThread)
        m_isUiThread = [] { return platform::ui::isUiThread(); };
}

CDeferredNotify::~CDeferredNotify() = default;

void CDeferredNotify::Register(CWidgetAdvise* widget) {
    if (!widget)
        return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_widgets.insert(widget);
}

void CDeferredNotify::Unregister(CWidgetAdvise* widget) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_widgets.erase(widget);
}

// The lock ends with this call, so Refresh runs without it and may itself register or unregister a
// control; the mutex is not recursive.
bool CDeferredNotify::IsRegisteredWidget(CWidgetAdvise* widget) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_widgets.count(widget) != 0;
}

HRESULT CDeferredNotify::NotifyWidget(CWidgetAdvise* widget) {
    if (!widget || !IsRegisteredWidget(widget))
        return 1;
    if (m_isUiThread())
        return widget->Refresh();
    return Post(reinterpret_cast<WPARAM>(widget), 0) ? 0 : E_FAIL;
}

void CDeferredNotify::OnThreadMessage(WPARAM wParam, LPARAM) {
    auto* widget = reinterpret_cast<CWidgetAdvise*>(wParam);
    // The control may have gone since the refresh was posted.
    if (IsRegisteredWidget(widget))
        widget->Refresh();
}
