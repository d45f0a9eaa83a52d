/*
 * Builds the automation entries of a control's menu and carries out the command the user picks
 * from them. The append methods grey and tick items from the connection's present state and give
 * gang items consecutive ids; the handlers turn such an id back into a parameter and a place in
 * the gang list. For the five-parameter menu the first gang id is worked out while appending and
 * kept in a shared variable, so the append must come before the handling. Commands that succeed
 * mark the document as modified, and remote-control edits go through a dialog before any
 * connection is made.
 */
#include "panels/automation/widget_automation_menus.h"

#include <algorithm>
#include <atomic>

#include "midi/connections/midi_in_connection.h"
#include "model/project/remote_control_mgr.h"
#include "platform/com/unknown.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "resources/string_table.h"
#include "ui/framework/menus/color_menu.h"
#include "ui/views/midi/remote_control_props.h"

namespace {

using platform::com::ComPtr;

// The number of ids set aside for one gang submenu. Appending and handling both step by it, so
// they must use the same value.
constexpr std::uint32_t kBlock = CWidgetParamConnection::kGangMenuBlock;

// Per parameter of the five-parameter menu: leave gang, gang dialog, remove remote control,
// gang submenu label.
struct MultiIds {
    std::uint32_t leave, dialog, editRemote, removeRemote, label;
};
// A row's index is the parameter's index in the `connections` array, so the order here must match
// the caller's. The ids follow no regular step, which is why the handler compares them one by one.
constexpr MultiIds kMulti[IWidgetAutomationMenus::kMultiParameters] = {
    {33912, 33913, 33916, 33917, 26766}, {33914, 33915, 33918, 33919, 26767}, {33934, 33935, 33936, 33937, 18606},
    {33998, 33997, 33994, 33999, 18640}, {33976, 33977, 33978, 33979, 17738},
};

// Zero until a five-parameter menu has been appended; afterwards the first gang id of the latest
// such menu, shared by all instances.
std::atomic<std::uint32_t> g_multiGangBase{0};

// Lookup by command id also reaches items inside popups, so the handle of the top menu is enough.
// An id that the menu lacks changes nothing.
void Gray(CMenu* menu, std::uint32_t id, bool gray, UINT whenGray = MF_GRAYED) {
    ::EnableMenuItem(menu->GetSafeHmenu(), id, MF_BYCOMMAND | (gray ? whenGray : MF_ENABLED));
}

bool AllPresent(CWidgetParamConnection* const connections[IWidgetAutomationMenus::kMultiParameters]) {
    return connections &&
           std::all_of(connections, connections + IWidgetAutomationMenus::kMultiParameters,
                       [](CWidgetParamConnection* c) { return c != nullptr; });
}

// The remote-control manager's input connection behind a connection of its group, or null
// when the manager does not hold it (the manager holds MIDI input connections only).
CMidiInConnection* ManagedInput(CRemoteControlMgr* remotes, IParamConnection* connection) {
    // The search has to come before the cast: static_cast checks nothing at run time, and being
    // held by the manager is what shows that the connection is a MIDI input.
    for (std::int32_t i = 0, n = remotes->GetCount(); i < n; ++i) {
        ITrackMidiConnection* side = remotes->GetAt(i);
        if (side && side->GetParamConnection() == connection)
            return static_cast<CMidiInConnection*>(connection);
    }
    return nullptr;
}

void ReadSettings(CMidiInConnection* in, CRemoteControlProps* props) {
    props->messageType = in->GetMessageType();
    props->controller = in->GetControllerNumber();
    props->nrpn = in->GetNrpnNumber();
    props->rpn = in->GetRpnNumber();
    props->note = in->GetNoteNumber();
    props->channel = static_cast<std::int16_t>(in->GetChannel());
    props->port = in->GetPort();
    // The same pointer and length serve both blocks in turn. The bytes are copied into `props`, so
    // the dialog can edit them without touching the connection's own data.
    const std::uint8_t* bytes = nullptr;
    std::uint32_t length = 0;
    in->GetMessagePrefix(&bytes, &length);
    props->prefix.assign(bytes, bytes + length);
    in->GetMessageSuffix(&bytes, &length);
    props->suffix.assign(bytes, bytes + length);
}

// The byte blocks and numbers go first and the kind last: a registered connection is keyed
// again on every change, and a system-exclusive kind is refused until its prefix is there.
HRESULT WriteSettings(CMidiInConnection* in, const CRemoteControlProps& props) {
    // The chained tests stop at the first failure and hand back its code; the settings after it
    // are not attempted.
    HRESULT hr = S_OK;
    if (FAILED(hr = in->SetMessagePrefix(props.prefix.data(), static_cast<std::uint32_t>(props.prefix.size()))) ||
        FAILED(hr = in->SetMessageSuffix(props.suffix.data(), static_cast<std::uint32_t>(props.suffix.size()))) ||
        FAILED(hr = in->SetControllerNumber(props.controller)) || FAILED(hr = in->SetNrpnNumber(props.nrpn)) ||
        FAILED(hr = in->SetRpnNumber(props.rpn)) || FAILED(hr = in->SetPort(props.port)))
        return hr;
    // The note number is written for the two note kinds only; for other kinds the connection keeps
    // the number it had.
    if (props.messageType == CRemoteControlProps::kNoteToggle || props.messageType == CRemoteControlProps::kNote)
        if (FAILED(hr = in->SetNoteNumber(props.note)))
            return hr;
    // A negative channel is not written, so the connection keeps its present one. This also
    // prevents -1 from turning into 65535 in the cast to unsigned.
    if (props.channel >= 0 && FAILED(hr = in->SetChannel(static_cast<std::uint16_t>(props.channel))))
        return hr;
    return in->SetMessageType(static_cast<CBaseMidiConnection::eMsgType>(props.messageType));
}

// A new remote-control connection for the parameter of `target`: bound to its group,
// registered for MIDI input and held by the remote-control manager. On failure nothing is left.
HRESULT MakeRemoteInput(const RemoteControlHost& host, CWidgetParamConnection* target, CMidiInConnection** out) {
    CMidiInConnection* raw = nullptr;
    HRESULT hr = CreateMidiInConnection(&raw, host.automation, nullptr, host.inputs);
    if (FAILED(hr))
        return hr;
    // Attach takes over the reference that creation handed out without adding another, so every
    // early return below releases the new connection.
    ComPtr<CMidiInConnection> in;
    in.Attach(raw);
    // The type is fixed here instead of being copied from `target`, because
    // FindWidgetParamConnection searches the group for exactly this type. The other attributes
    // come from `target` and make both connections name the same parameter.
    GUID type = CONNTYPE_WIDGET, container = GUID_NULL, id = GUID_NULL, category = GUID_NULL, clsid = GUID_NULL,
         parameter = GUID_NULL;
    INT containerNumber = 0;
    std::uint32_t parameterNumber = 0;
    if (FAILED(hr = target->GetContainerAttributes(&container, &containerNumber, &id)) ||
        FAILED(hr = target->GetCategoryAttributes(&category, &clsid)) ||
        FAILED(hr = target->GetParameterAttributes(&parameter, &parameterNumber)))
        return hr;
    if (FAILED(hr = in->Lock(TRUE)))
        return hr;
    // The setters run inside a lambda so that their early returns still lead to the single
    // Lock(FALSE) below. Returning straight from the function would leave the connection locked.
    const HRESULT set = [&] {
        HRESULT r = S_OK;
        if (FAILED(r = in->SetConnectionType(&type)) ||
            FAILED(r = in->SetContainerAttributes(&container, containerNumber, &id)) ||
            FAILED(r = in->SetCategoryAttributes(&category, &clsid)))
            return r;
        return in->SetParameterAttributes(&parameter, parameterNumber);
    }();
    in->Lock(FALSE);
    if (FAILED(set))
        return set;
    in->SetSuspended(0);
    if (FAILED(hr = in->BindToConnectionGroup()))
        return hr;
    // The group is fetched before registration so that the failure path can still withdraw the
    // connection from it.
    ComPtr<IParamConnectionGroup> group;
    in->GetConnectionGroup(group.GetAddressOf());
    // The manager is asked only when registration succeeded. A failure of either call undoes both
    // registration and group membership, and `hr` keeps the first error because the results of the
    // clean-up calls are ignored.
    if (FAILED(hr = in->Register()) || FAILED(hr = host.remotes->AddConnection(in->GetTrackMidiSide()))) {
        in->Unregister();
        if (group)
            group->Unadvise(in.Get());
        return hr;
    }
    *out = in.Detach();
    // Detach passes the one reference to the caller, who must release it. `out` is written on this
    // path only.
    return S_OK;
}

// Takes a connection MakeRemoteInput made away again: out of the manager, the input tables
// and its group.
void UnmakeRemoteInput(const RemoteControlHost& host, CMidiInConnection* in) {
    // The caller must hold its own reference throughout, since the manager and the group may each
    // let go of theirs while `in` is still being used.
    host.remotes->RemoveConnection(in->GetTrackMidiSide());
    in->Unregister();
    ComPtr<IParamConnectionGroup> group;
    if (in->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
        group->Unadvise(in);
}

}  // namespace

std::uint32_t CWidgetAutomationMenus::MultiGangBase() { return g_multiGangBase.load(); }

// The command has already run when this is called, as its result is the argument. SUCCEEDED also
// accepts S_FALSE, so that result marks the document too; the code is passed on unchanged.
HRESULT CWidgetAutomationMenus::Finish(IProjectDocument* document, HRESULT hr) {
    IWidgetAutomationContext* const context = Context();
    if (SUCCEEDED(hr) && context)
        context->SetModifiedFlag(document);
    return hr;
}

HRESULT CWidgetAutomationMenus::EditWidgetRemoteControl(IProjectDocument* document,
                                                        CWidgetParamConnection* connection) {
    IWidgetAutomationContext* const context = Context();
    if (!document || !connection)
        return E_POINTER;
    if (!context)
        return E_NOTIMPL;
    ComPtr<IParamConnection> found;
    // S_FALSE is not a failure: it means that the parameter has no remote control yet, and `found`
    // stays null.
    HRESULT hr = FindWidgetParamConnection(connection, found.GetAddressOf());
    if (FAILED(hr))
        return hr;
    RemoteControlHost host;
    if (FAILED(hr = context->GetRemoteControlHost(document, &host)))
        return hr;
    if (!host.inputs || !host.remotes || !host.automation)
        return E_UNEXPECTED;
    CMidiInConnection* existing = nullptr;
    CRemoteControlProps props;
    if (found) {
        // A remote control the manager does not hold was not made here: leave it alone.
        if (!(existing = ManagedInput(host.remotes, found.Get())))
            return E_UNEXPECTED;
        ReadSettings(existing, &props);
    }
    // Only S_OK goes on. Other success codes become S_FALSE, and as nothing has been created or
    // written by this point, leaving here needs no clean-up.
    if ((hr = context->ShowRemoteControlDialog(document, &props, host.inputs)) != S_OK)
        return FAILED(hr) ? hr : S_FALSE;

    // Stays null when an existing connection is edited, which is how the failure path below tells
    // a new connection from one that must be kept.
    ComPtr<CMidiInConnection> made;
    if (!existing) {
        if (FAILED(hr = MakeRemoteInput(host, connection, made.GetAddressOf())))
            return hr;
        existing = made.Get();
    }
    if (FAILED(hr = WriteSettings(existing, props))) {
        // A connection made for this edit must not stay behind half set up: registered for
        // input and advised to the group, it would move the parameter on a binding the user
        // never confirmed.
        if (made)
            UnmakeRemoteInput(host, made.Get());
        return hr;
    }
    context->SetModifiedFlag(document);
    return S_OK;
}

// Gives the first member of the connection's group that has the widget type. S_OK comes with a
// reference the caller must release, S_FALSE with null when there is no such member; callers have
// to tell these apart, since both count as success.
HRESULT CWidgetAutomationMenus::FindWidgetParamConnection(CWidgetParamConnection* connection,
                                                          IParamConnection** remote) {
    if (!connection)
        return E_INVALIDARG;
    if (!remote)
        return E_POINTER;
    *remote = nullptr;
    ComPtr<IParamConnectionGroup> group;
    if (connection->GetConnectionGroup(group.GetAddressOf()) != S_OK || !group)
        return E_UNEXPECTED;
    ComPtr<IEnumParamConnections> members;
    if (FAILED(group->EnumParamConnections(members.GetAddressOf())) || !members)
        return E_UNEXPECTED;
    ComPtr<IParamConnection> member;
    // The previous member is released before Next stores another in the same pointer; without
    // that, each step would leak a reference.
    while (members->Next(1, member.ReleaseAndGetAddressOf(), nullptr) == S_OK && member) {
        GUID type = GUID_NULL;
        if (SUCCEEDED(member->GetConnectionType(&type)) && type == CONNTYPE_WIDGET) {
            *remote = member.Detach();
            return S_OK;
        }
    }
    return S_FALSE;
}

void CWidgetAutomationMenus::SetUpGangAndRemoteItems(CMenu* menu, CWidgetParamConnection* connection,
                                                     std::uint32_t leave, std::uint32_t dialog,
                                                     std::uint32_t remove) {
    // QueryGang answers 0 for a parameter that is in a gang, so zero is the "yes" here.
    const bool ganged = connection->QueryGang() == 0;
    Gray(menu, leave, !ganged);
    Gray(menu, dialog, !ganged);
    ComPtr<IParamConnection> remote;
    // Comparing with S_OK matters: S_FALSE means no remote control was found, and SUCCEEDED would
    // then enable the remove item. A failed search greys the item as well.
    const bool hasRemote = FindWidgetParamConnection(connection, remote.GetAddressOf()) == S_OK;
    Gray(menu, remove, !hasRemote, MF_GRAYED | MF_DISABLED);
}

HRESULT CWidgetAutomationMenus::AppendWidgetAutomationMenu(IProjectDocument* document,
                                                           CWidgetParamConnection* connection, CMenu* menu,
                                                           CColorMenu* gangMenu, BOOL remoteItem,
                                                           CMenu* remoteMenu) {
    IWidgetAutomationContext* const context = Context();
    if (!connection || !menu)
        return E_POINTER;
    // Loaded before the menu is touched, so a missing label fails with the menu unchanged.
    const std::u16string label = resources::loadString(kGangMenuLabel);
    if (label.empty())
        return E_FAIL;
    // The submenu is inserted only once it has been filled, at position 0 and so above the
    // existing items. Its ids start at kGangFirst, the value the handler subtracts to get the
    // gang's number.
    if (context && gangMenu &&
        SUCCEEDED(context->AppendWidgetGangMenu(document, connection, gangMenu, kGangFirst)))
        ::InsertMenuW(menu->GetSafeHmenu(), 0, MF_BYPOSITION | MF_POPUP,
                      reinterpret_cast<UINT_PTR>(gangMenu->GetSafeHmenu()), label.c_str());

    // Only a parameter that is not continuous gets this switch. The tick means "off": it shows
    // when the group is not enabled.
    if (connection->IsContinuousParameter() == 0) {
        const std::u16string text = resources::loadString(kGroupSwitch);
        const bool off = connection->IsGroupEnabled() != S_OK;
        UINT flags = MF_STRING | (off ? MF_CHECKED : MF_UNCHECKED);
        // A group that is off and had an envelope shows the ticked item greyed, so it cannot be
        // switched back on from here.
        if (off && connection->GroupHadEnvelope())
            flags |= MF_GRAYED;
        menu->AppendMenu(flags, kGroupSwitch, text.c_str());
    }
    if (remoteItem) {
        const std::u16string text = resources::loadString(kRemoteItem);
        if (remoteMenu)
            menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(remoteMenu->GetSafeHmenu()), text.c_str());
        else
            menu->AppendMenu(MF_STRING, kRemoteItem, (text + u"...").c_str());
    }

    const bool running = context && context->IsTransportRunning();
    // Without a context the transport counts as stopped, and the connection type alone decides
    // whether arming and recording are greyed.
    const bool noRecord = running || connection->IsAlternateConnectionType();
    Gray(menu, kArm, noRecord);
    Gray(menu, kRecord, noRecord);
    ::CheckMenuItem(menu->GetSafeHmenu(), kArm,
                    MF_BYCOMMAND | (connection->IsRecordEnabled() == S_OK ? MF_CHECKED : MF_UNCHECKED));
    SetUpGangAndRemoteItems(menu, connection, kLeaveGang, kGangDialog, kRemoveRemote);
    return S_OK;
}

HRESULT CWidgetAutomationMenus::JoinListedGang(IProjectDocument* document, CWidgetParamConnection* connection,
                                               std::uint32_t n) {
    IWidgetAutomationContext* const context = Context();
    if (!context)
        return E_NOTIMPL;
    ComPtr<IParamGangs> gangs;
    HRESULT hr = context->GetGangs(document, gangs.GetAddressOf());
    if (FAILED(hr))
        return hr;
    if (!gangs)
        return E_ACCESSDENIED;
    std::vector<GUID> leftOut;
    if (FAILED(hr = context->GetGangsLeftOut(document, &leftOut)))
        return hr;
    // The item's number counts only the gangs the submenu listed, so the gang named on the item
    // is found the same way.
    ComPtr<IEnumParamGangs> all;
    // Enum can succeed and still give no enumerator; that case needs an error code of its own,
    // because `hr` would report success.
    if (FAILED(hr = gangs->Enum(all.GetAddressOf())) || !all)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    ComPtr<IParamGang> gang;
    std::uint32_t listed = 0;
    while (all->Next(1, gang.ReleaseAndGetAddressOf(), nullptr) == S_OK && gang) {
        GUID id = GUID_NULL;
        gang->GetID(&id);
        if (std::find(leftOut.begin(), leftOut.end(), id) != leftOut.end())
            continue;
        // `n` counts from zero over the listed gangs. With gangs A, B and C, B left out and `n` 1,
        // A is compared as 0, B is skipped without counting, and C is compared as 1 and joined.
        if (listed++ == n)
            return connection->JoinGangById(gangs.Get(), id);
    }
    // Reached when fewer gangs are listed than the number asks for, for instance when one went
    // away after the menu was built.
    return E_INVALIDARG;
}

HRESULT CWidgetAutomationMenus::HandleWidgetAutomationCommand(std::uint32_t id, IProjectDocument* document,
                                                              CWidgetParamConnection* connection, BOOL* handled) {
    IWidgetAutomationContext* const context = Context();
    if (!document || !connection || !handled)
        return E_POINTER;
    *handled = TRUE;
    HRESULT hr = S_OK;
    switch (id) {
    case kGroupSwitch: {
        // The state is read once, before the gang is left, so the switch below acts on what the
        // user saw. If leaving the gang fails, the group stays enabled.
        const bool enabled = connection->IsGroupEnabled() == S_OK;
        // A switched-off parameter moves alone: it leaves its gang first.
        if (enabled && connection->QueryGang() == 0 && FAILED(hr = connection->LeaveGang()))
            return hr;
        return Finish(document, connection->SetGroupEnabled(enabled ? FALSE : TRUE));
    }
    case kEditRemote:
        return EditWidgetRemoteControl(document, connection);
    case kGangDialog:
        return Finish(document, context ? context->ShowWidgetGangDialog(document, connection) : E_NOTIMPL);
    case kLeaveGang:
        return Finish(document, connection->LeaveGang());
    case kGangMinToCurrent:
    case kGangMinToCurrentToo:
        return Finish(document, connection->SetGangMinToCurrent());
    case kRemoveRemote:
        return Finish(document, context ? context->RemoveWidgetRemoteControl(document, connection) : E_NOTIMPL);
    case kArm:
        return Finish(document, connection->SetRecordEnabled(connection->IsRecordEnabled() == S_OK ? FALSE : TRUE));
    case kRecord:
        if (!context)
            return E_NOTIMPL;
        return Finish(document, context->ToggleWidgetAutomationRecord(context->GetActiveDoc(), connection));
    default:
        break;
    }
    // The id kGangFirst + 3 stands for the fourth listed gang, number 3. Ids outside the block
    // fall through and are reported as not handled, so the caller can deal with them; a known
    // command that fails still counts as handled.
    if (id >= kGangFirst && id < kGangFirst + kBlock) {
        // The counterpart of the switch above: a parameter that was switched off is enabled before
        // it joins a gang.
        if (connection->IsContinuousParameter() == 0 && connection->IsGroupEnabled() != S_OK &&
            FAILED(hr = connection->SetGroupEnabled(TRUE)))
            return hr;
        return Finish(document, JoinListedGang(document, connection, id - kGangFirst));
    }
    *handled = FALSE;
    return S_OK;
}

HRESULT CWidgetAutomationMenus::AppendWidgetAutomationMenuMulti(
    IProjectDocument* document, CWidgetParamConnection* const connections[kMultiParameters], CMenu* menu,
    CColorMenu* const gangMenus[kMultiParameters]) {
    IWidgetAutomationContext* const context = Context();
    if (!AllPresent(connections) || !menu)
        return E_POINTER;
    const HMENU top = menu->GetSafeHmenu();
    const bool running = context && context->IsTransportRunning();
    Gray(menu, kArm, running);
    Gray(menu, kRecord, running);
    // One armed parameter is enough for the tick, matching the handler, which then disarms all
    // five.
    const bool anyArmed = std::any_of(connections, connections + kMultiParameters,
                                      [](CWidgetParamConnection* c) { return c->IsRecordEnabled() == S_OK; });
    ::CheckMenuItem(top, kArm, MF_BYCOMMAND | (anyArmed ? MF_CHECKED : MF_UNCHECKED));

    // The gang blocks start after the menu's own command ids.
    std::uint32_t largest = 0;
    for (int i = 0, n = ::GetMenuItemCount(top); i < n; ++i) {
        const UINT itemId = ::GetMenuItemID(top, i);
        // GetMenuItemID answers -1 for an entry that opens a submenu. As an unsigned number that
        // would be the largest id of all and make the base wrap round.
        if (itemId != static_cast<UINT>(-1))
            largest = std::max<std::uint32_t>(largest, itemId);
    }
    // If the largest id is 100, the base is 102 and parameter 2 gets the block that starts at 102
    // + 2 * kBlock.
    const std::uint32_t base = largest + 2;
    g_multiGangBase.store(base);

    for (int k = 0; k < kMultiParameters; ++k) {
        // The top menu's entry at position `k` has to be the popup of parameter `k`; an entry
        // without a popup gets no gang submenu. Inserting into `sub` instead of the top menu keeps
        // the later positions valid.
        const HMENU sub = ::GetSubMenu(top, k);
        CColorMenu* gangMenu = gangMenus ? gangMenus[k] : nullptr;
        if (context && gangMenu && sub &&
            SUCCEEDED(context->AppendWidgetGangMenu(document, connections[k], gangMenu,
                                                      base + static_cast<std::uint32_t>(k) * kBlock))) {
            const std::u16string label = resources::loadString(kMulti[k].label);
            ::InsertMenuW(sub, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(gangMenu->GetSafeHmenu()),
                          label.c_str());
        }
        SetUpGangAndRemoteItems(menu, connections[k], kMulti[k].leave, kMulti[k].dialog, kMulti[k].removeRemote);
    }
    return S_OK;
}

HRESULT CWidgetAutomationMenus::HandleWidgetAutomationCommandMulti(
    std::uint32_t id, IProjectDocument* document, CWidgetParamConnection* const connections[kMultiParameters],
    BOOL* handled) {
    IWidgetAutomationContext* const context = Context();
    if (!document || !AllPresent(connections) || !handled)
        return E_POINTER;
    *handled = TRUE;
    HRESULT hr = S_OK;
    if (id == kArm) {
        // The five are set to one common state: if two are armed, the command disarms all, and the
        // next use arms all.
        const bool anyArmed = std::any_of(connections, connections + kMultiParameters,
                                          [](CWidgetParamConnection* c) { return c->IsRecordEnabled() == S_OK; });
        for (int k = 0; k < kMultiParameters; ++k)
            if (FAILED(hr = connections[k]->SetRecordEnabled(anyArmed ? FALSE : TRUE)))
                return hr;
        return Finish(document, hr);
    }
    if (id == kRecord || id == kPopupPanner) {
        if (!context)
            return E_NOTIMPL;
        if (id == kPopupPanner)
            return Finish(document, context->OpenPopupPannerFor(document, connections[0]));
        for (int k = 0; k < kMultiParameters; ++k)
            if (FAILED(hr = context->ToggleWidgetAutomationRecord(document, connections[k])))
                return hr;
        return Finish(document, hr);
    }
    for (int k = 0; k < kMultiParameters; ++k) {
        CWidgetParamConnection* c = connections[k];
        if (id == kMulti[k].leave)
            return Finish(document, c->LeaveGang());
        if (id == kMulti[k].dialog)
            return Finish(document, context ? context->ShowWidgetGangDialog(document, c) : E_NOTIMPL);
        if (id == kMulti[k].editRemote)
            return EditWidgetRemoteControl(document, c);
        if (id == kMulti[k].removeRemote)
            return Finish(document, context ? context->RemoveWidgetRemoteControl(document, c) : E_NOTIMPL);
    }
    // A base of zero means that no five-parameter menu has been built, so no id can be taken for a
    // gang item.
    const std::uint32_t base = g_multiGangBase.load();
    if (base != 0 && id >= base && id < base + kMultiParameters * kBlock) {
        // Division finds the parameter and the remainder finds the gang: with base 102, the id 102
        // + 2 * kBlock + 3 gives `k` 2 and gang number 3. The range test above keeps `k` below
        // kMultiParameters.
        const std::uint32_t k = (id - base) / kBlock;
        return Finish(document, JoinListedGang(document, connections[k], id - base - k * kBlock));
    }
    *handled = FALSE;
    return S_OK;
}
