// CDeferredNotify: the program-wide channel through which a control that got a value on another
// thread is refreshed on the user-interface thread. Controls register while they want
// refreshes; NotifyWidget calls the control's Refresh at once on the user-interface thread and
// posts it there from any other thread; a posted refresh reaches only a control that is still
// registered when the message is handled.
// Threads: made, registered and destroyed on the user-interface thread (its messages are
// handled there); Register and Unregister on that thread; NotifyWidget from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <unordered_set>

#include "foundation/threads/thread_msg.h"
#include "interfaces/widget_automation_menus.h"

class CDeferredNotify final : public IDeferredNotify, private CThreadMsg {
public:
    static constexpr const WCHAR* kMessageName = u"CDeferredNotify";

    // isUiThread answers whether the caller is the user-interface thread (the window layer's
    // test unless given).
    explicit CDeferredNotify(std::function<bool()> isUiThread = {});
    ~CDeferredNotify() override;

    void Register(CWidgetAdvise* widget) override;
    void Unregister(CWidgetAdvise* widget) override;
    HRESULT NotifyWidget(CWidgetAdvise* widget) override;

    bool IsListening() const { return IsRegistered(); }

private:
    void OnThreadMessage(WPARAM wParam, LPARAM lParam) override;
    bool IsRegisteredWidget(CWidgetAdvise* widget);

    std::function<bool()> m_isUiThread;
    // Changed on the user-interface thread, read from any thread by NotifyWidget.
    std::mutex m_lock;
    std::unordered_set<CWidgetAdvise*> m_widgets;
};
