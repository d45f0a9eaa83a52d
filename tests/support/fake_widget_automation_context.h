// The dialogs, gang lists and shell state the widget automation menus ask for: gangs come
// from the collection the test gives (with its leave-out set), the dialog commands answer the
// test's result and are logged, and the modified marks are counted. The remote-control dialog
// shows the settings it was given (kept in `shown`) and, confirmed, leaves `edit` in them.
// Test thread only.
#pragma once

#include <string>
#include <vector>

#include "interfaces/widget_automation_menus.h"
#include "platform/com/unknown.h"
#include "ui/views/midi/remote_control_props.h"

namespace vexil_test {

class FakeWidgetAutomationContext final : public IWidgetAutomationContext {
public:
    HRESULT AppendWidgetGangMenu(IProjectDocument*, CWidgetParamConnection* connection, CColorMenu* gangMenu,
                                 std::uint32_t firstId) override {
        if (!gangs)
            return E_FAIL;
        return connection->AppendGangMenuItems(gangMenu, firstId, gangs.Get(), &leftOut);
    }
    HRESULT GetGangs(IProjectDocument*, IParamGangs** out) override {
        if (!gangs)
            return E_ACCESSDENIED;
        *out = gangs.Get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT GetGangsLeftOut(IProjectDocument*, std::vector<GUID>* out) override {
        *out = leftOut;
        return S_OK;
    }
    HRESULT RemoveWidgetRemoteControl(IProjectDocument*, CWidgetParamConnection*) override { return Log("remove"); }
    HRESULT ShowWidgetGangDialog(IProjectDocument*, CWidgetParamConnection*) override { return Log("gang dialog"); }
    HRESULT ToggleWidgetAutomationRecord(IProjectDocument* document, CWidgetParamConnection*) override {
        recordDocuments.push_back(document);
        return Log("record");
    }
    HRESULT OpenPopupPannerFor(IProjectDocument*, CWidgetParamConnection*) override { return Log("panner"); }
    HRESULT AppendWidgetEnvelopeMenu(IProjectDocument*, CWidgetParamConnection*, CMenu*, std::uint32_t) override {
        return Log("envelope menu");
    }
    HRESULT ChooseWidgetEnvelope(IProjectDocument*, CWidgetParamConnection*, std::uint32_t) override {
        return Log("envelope");
    }
    HRESULT GetRemoteControlHost(IProjectDocument*, RemoteControlHost* out) override {
        if (!host.inputs)
            return E_FAIL;
        *out = host;
        return S_OK;
    }
    HRESULT ShowRemoteControlDialog(IProjectDocument*, CRemoteControlProps* props,
                                    CMidiInConnectionMgr* inputs) override {
        shown.push_back(*props);
        dialogInputs = inputs;
        if (!confirm)
            return S_FALSE;
        *props = edit;
        return S_OK;
    }
    IProjectDocument* GetActiveDoc() override { return activeDoc; }
    BOOL IsTransportRunning() override { return running; }
    void SetModifiedFlag(IProjectDocument*) override { ++modified; }

    HRESULT Log(const char* what) {
        calls.emplace_back(what);
        return result;
    }

    platform::com::ComPtr<IParamGangs> gangs;
    std::vector<GUID> leftOut;
    IProjectDocument* activeDoc = nullptr;
    BOOL running = FALSE;
    HRESULT result = S_OK;
    int modified = 0;
    std::vector<std::string> calls;
    std::vector<IProjectDocument*> recordDocuments;
    RemoteControlHost host;
    bool confirm = true;
    CRemoteControlProps edit;
    std::vector<CRemoteControlProps> shown;
    CMidiInConnectionMgr* dialogInputs = nullptr;
};

}  // namespace vexil_test
