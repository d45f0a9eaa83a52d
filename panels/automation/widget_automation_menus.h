// CWidgetAutomationMenus: the automation items of an automatable control's context menu (gang
// submenu, group switch, remote control, gang dialog and leave, arm and record) set up for the
// control's parameter, and the commands of those items. The dialogs and gang lists come from
// the context; without one the gang submenu is left out and those commands answer E_NOTIMPL.
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/widget_automation_menus.h"

class CWidgetAutomationMenus final : public IWidgetAutomationMenus {
public:
    // Command ids of the one-parameter menu.
    static constexpr std::uint32_t kGangFirst = 40006;
    static constexpr std::uint32_t kGroupSwitch = 18205;
    static constexpr std::uint32_t kRemoteItem = 17598;
    static constexpr std::uint32_t kEditRemote = 40067;
    static constexpr std::uint32_t kGangDialog = 40068;
    static constexpr std::uint32_t kLeaveGang = 40069;
    static constexpr std::uint32_t kGangMinToCurrent = 40073;
    static constexpr std::uint32_t kGangMinToCurrentToo = 40074;
    static constexpr std::uint32_t kRemoveRemote = 40080;
    static constexpr std::uint32_t kArm = 40081;
    static constexpr std::uint32_t kRecord = 40082;
    static constexpr std::uint32_t kPopupPanner = 33012;
    // The gang submenu's label.
    static constexpr std::uint32_t kGangMenuLabel = 26763;

    // Without a context of its own, the installed one (GetWidgetAutomationContext) is used.
    explicit CWidgetAutomationMenus(IWidgetAutomationContext* context = nullptr) : m_context(context) {}

    HRESULT AppendWidgetAutomationMenu(IProjectDocument* document, CWidgetParamConnection* connection, CMenu* menu,
                                       CColorMenu* gangMenu, BOOL remoteItem, CMenu* remoteMenu) override;
    HRESULT HandleWidgetAutomationCommand(std::uint32_t id, IProjectDocument* document,
                                          CWidgetParamConnection* connection, BOOL* handled) override;
    HRESULT AppendWidgetAutomationMenuMulti(IProjectDocument* document,
                                            CWidgetParamConnection* const connections[kMultiParameters], CMenu* menu,
                                            CColorMenu* const gangMenus[kMultiParameters]) override;
    HRESULT HandleWidgetAutomationCommandMulti(std::uint32_t id, IProjectDocument* document,
                                               CWidgetParamConnection* const connections[kMultiParameters],
                                               BOOL* handled) override;
    HRESULT EditWidgetRemoteControl(IProjectDocument* document, CWidgetParamConnection* connection) override;
    HRESULT FindWidgetParamConnection(CWidgetParamConnection* connection, IParamConnection** remote) override;

    // The first gang command id of the last five-parameter menu built (program-wide).
    static std::uint32_t MultiGangBase();

private:
    // Joins the n-th gang the submenu listed (gangs left out take no number).
    HRESULT JoinListedGang(IProjectDocument* document, CWidgetParamConnection* connection, std::uint32_t n);
    // Grays the gang items unless the group belongs to a gang, and the remove item without a
    // remote control.
    void SetUpGangAndRemoteItems(CMenu* menu, CWidgetParamConnection* connection, std::uint32_t leave,
                                 std::uint32_t dialog, std::uint32_t remove);
    HRESULT Finish(IProjectDocument* document, HRESULT hr);
    IWidgetAutomationContext* Context() const { return m_context ? m_context : GetWidgetAutomationContext(); }

    IWidgetAutomationContext* m_context;
};
