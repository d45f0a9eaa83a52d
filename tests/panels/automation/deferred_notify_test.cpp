// The deferred refresh of controls: at once on the user-interface thread, posted to it from
// other threads, and never for a control that left before the posted refresh was handled.
#include <gtest/gtest.h>

#include <thread>

#include "foundation/threads/thread_msg.h"
#include "panels/automation/deferred_notify.h"
#include "platform/ui/message_loop.h"
#include "tests/panels/automation/widget_connection_fixture.h"
#include "tests/support/ui_app_fixture.h"

namespace panels_test {
namespace {

class DeferredNotifyTest : public vexil_test::UiAppTest {
protected:
    // Hands the UI thread's queued thread messages to their receivers.
    static int PumpThreadMessages() {
        int handled = 0;
        MSG msg{};
        while (::PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE))
            if (CThreadMsg::DispatchThreadMessage({msg.message, msg.wParam, msg.lParam}))
                ++handled;
        return handled;
    }
    static HRESULT FromAnotherThread(CDeferredNotify& notify, CWidgetAdvise* widget) {
        HRESULT hr = E_UNEXPECTED;
        std::thread([&] { hr = notify.NotifyWidget(widget); }).join();
        return hr;
    }
};

TEST_F(DeferredNotifyTest, OnTheUserInterfaceThreadTheControlRefreshesAtOnce) {
    CDeferredNotify notify;
    ASSERT_TRUE(notify.IsListening());
    RecordingWidget widget, stranger;
    EXPECT_EQ(notify.NotifyWidget(nullptr), 1);
    EXPECT_EQ(notify.NotifyWidget(&widget), 1);  // not registered
    notify.Register(&widget);
    EXPECT_EQ(notify.NotifyWidget(&widget), S_OK);
    EXPECT_EQ(widget.refreshes, 1);
    EXPECT_EQ(notify.NotifyWidget(&stranger), 1);
    EXPECT_EQ(stranger.refreshes, 0);
    notify.Unregister(&widget);
}

TEST_F(DeferredNotifyTest, FromAnotherThreadTheRefreshIsPostedAndDroppedOnceTheControlLeaves) {
    CDeferredNotify notify;
    RecordingWidget kept, leaving;
    notify.Register(&kept);
    notify.Register(&leaving);
    EXPECT_EQ(FromAnotherThread(notify, &kept), 0);
    EXPECT_EQ(FromAnotherThread(notify, &leaving), 0);
    EXPECT_EQ(FromAnotherThread(notify, nullptr), 1);
    EXPECT_EQ(kept.refreshes, 0);  // nothing before the UI thread handles the message
    notify.Unregister(&leaving);
    EXPECT_EQ(PumpThreadMessages(), 2);
    EXPECT_EQ(kept.refreshes, 1);
    EXPECT_EQ(leaving.refreshes, 0);
    EXPECT_EQ(FromAnotherThread(notify, &leaving), 1);
    notify.Unregister(&kept);
}

TEST_F(DeferredNotifyTest, APostThatCannotBeMadeAnswersFailure) {
    RecordingWidget widget;
    HRESULT hr = S_OK;
    // Made on a thread without a message queue, which has ended when the refresh comes.
    std::unique_ptr<CDeferredNotify> notify;
    std::thread([&] { notify = std::make_unique<CDeferredNotify>([] { return false; }); }).join();
    notify->Register(&widget);
    hr = notify->NotifyWidget(&widget);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(widget.refreshes, 0);
}

TEST_F(DeferredNotifyTest, AConnectionsControlRefreshesThroughTheChannel) {
    // A control that repaints asks for its refresh whenever the engine sets its value.
    struct Repainting : RecordingWidget {
        explicit Repainting(IDeferredNotify* n) : notify(n) {}
        HRESULT SetValue(double v) override {
            RecordingWidget::SetValue(v);
            return notify->NotifyWidget(this);
        }
        IDeferredNotify* notify;
    };
    CDeferredNotify notify;
    Repainting widget(&notify);
    notify.Register(&widget);
    vexil_test::PelmoxaDocuments library;
    ASSERT_TRUE(library.Registered());
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> doc = library.NewDocument(&time);
    ASSERT_TRUE(doc);
    CWidgetParamConnection* raw = nullptr;
    ASSERT_EQ(CWidgetConnection::Create(StripParams(kPanKind), &widget, doc.Get(), &raw), S_OK);
    ComPtr<CWidgetParamConnection> c;
    c.Attach(raw);
    ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
    const int before = widget.refreshes;
    std::thread([&] { EXPECT_EQ(c->OnNotify(0.2), S_OK); }).join();
    EXPECT_EQ(widget.value, 0.2);
    EXPECT_EQ(widget.refreshes, before);
    PumpThreadMessages();
    EXPECT_EQ(widget.refreshes, before + 1);
    notify.Unregister(&widget);
    c->Detach(FALSE);
}

}  // namespace
}  // namespace panels_test
