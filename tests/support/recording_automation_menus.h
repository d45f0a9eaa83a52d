// Test helper: automation menus that add one item of their own to every menu they are asked to
// fill and keep the connections they were handed and the commands they were asked to carry out.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/widget_automation_menus.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "ui/framework/menus/color_menu.h"

namespace vexil_test {

class RecordingAutomationMenus final : public IWidgetAutomationMenus {
public:
    static constexpr UINT kItem = 45001;
    HRESULT AppendWidgetAutomationMenu(IProjectDocument*, CWidgetParamConnection* connection, CMenu* menu, CColorMenu*,
                                       BOOL, CMenu*) override {
        appended = {connection};
        ::AppendMenuW(*menu, MF_STRING, kItem, u"Automation Item");
        return S_OK;
    }
    HRESULT HandleWidgetAutomationCommand(std::uint32_t id, IProjectDocument*, CWidgetParamConnection* connection,
                                          BOOL* handled) override {
        handledIds.push_back(id);
        handledWith = {connection};
        *handled = id == kItem;
        return S_OK;
    }
    HRESULT AppendWidgetAutomationMenuMulti(IProjectDocument*, CWidgetParamConnection* const connections[kMultiParameters],
                                            CMenu* menu, CColorMenu* const[kMultiParameters]) override {
        appended.assign(connections, connections + kMultiParameters);
        ::AppendMenuW(*menu, MF_STRING, kItem, u"Automation Item");
        return S_OK;
    }
    HRESULT HandleWidgetAutomationCommandMulti(std::uint32_t id, IProjectDocument*,
                                               CWidgetParamConnection* const connections[kMultiParameters],
                                               BOOL* handled) override {
        handledIds.push_back(id);
        handledWith.assign(connections, connections + kMultiParameters);
        *handled = TRUE;
        return S_OK;
    }
    HRESULT EditWidgetRemoteControl(IProjectDocument*, CWidgetParamConnection*) override { return E_NOTIMPL; }
    HRESULT FindWidgetParamConnection(CWidgetParamConnection*, IParamConnection**) override { return E_NOTIMPL; }

    std::vector<CWidgetParamConnection*> appended, handledWith;
    std::vector<std::uint32_t> handledIds;
};

}  // namespace vexil_test
