/*
 * Carries out the automation commands of a control's menu on a project. Most of them go from the
 * document to its sequence and automation document through AutomationOf, then query that for
 * groups, gangs or envelopes, while the connection supplies the parameter's own group. Removing a
 * remote control, closing the gang dialog and switching an envelope mark the document modified; a
 * snapshot goes through an undo record instead. Recording uses a pass shared by the whole program,
 * so its state decides what the toggle does.
 */
#include "ui/dialogs/tracks/automation_context.h"

#include <vector>

#include "interfaces/engine_state.h"
#include "interfaces/popup_panner.h"
#include "interfaces/project_document.h"
#include "interfaces/seq_documents.h"
#include "midi/connections/midi_in_connection.h"
#include "midi/host/seq_per_project_host.h"
#include "model/project/remote_control_mgr.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/undo/automation_record.h"
#include "platform/com/unknown.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/wnd.h"
#include "ui/framework/dialogs/manage_gang_dlg.h"
#include "ui/dialogs/tracks/remote_control_dlg.h"
#include "ui/shell/automation_pass.h"

namespace {

using platform::com::ComPtr;

constexpr UINT kSurroundPannerCommand = 33012;

// Turns a success that delivers no object into E_FAIL, so a caller that sees success can use *out
// without another check. A null document is accepted and fails the same way.
HRESULT AutomationOf(IProjectDocument* document, IAutomationDoc** out) {
    CSeq* seq = document ? document->GetSeq() : nullptr;
    if (!seq)
        return E_FAIL;
    const HRESULT hr = seq->GetAutomationDoc(out);
    if (FAILED(hr))
        return hr;
    return *out ? S_OK : E_FAIL;
}

// As with AutomationOf, success here guarantees a group, even when the connection reports success
// but hands back null.
HRESULT GroupOf(CWidgetParamConnection* connection, IParamConnectionGroup** group) {
    const HRESULT hr = connection->GetConnectionGroup(group);
    if (FAILED(hr))
        return hr;
    return *group ? S_OK : E_FAIL;
}

// Puts record arming back on the groups that had it, whatever happened in between.
class RearmOnExit {
public:
    // Keeps a pointer to the list, not a copy, so groups added after construction are rearmed too.
    // The list must therefore outlive this object.
    explicit RearmOnExit(std::vector<ComPtr<IParamConnectionGroup>>* groups) : m_groups(groups) {}
    // A copy would arm the same groups a second time when it is destroyed.
    RearmOnExit(const RearmOnExit&) = delete;
    RearmOnExit& operator=(const RearmOnExit&) = delete;
    // Runs on each return path of the snapshot. The status of EnableRecord is ignored, so one
    // group that fails does not keep the later ones from being armed.
    ~RearmOnExit() {
        for (auto& g : *m_groups)
            g->EnableRecord(TRUE);
    }

private:
    std::vector<ComPtr<IParamConnectionGroup>>* m_groups;
};

}  // namespace

HRESULT GetProjectParamGroups(IProjectDocument* document, IParamConnectionGroups** groups) {
    if (!groups)
        return E_POINTER;
    *groups = nullptr;
    ComPtr<IAutomationDoc> automation;
    const HRESULT hr = AutomationOf(document, automation.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // The local automation reference ends with this function; the queried interface carries the
    // reference that the caller has to release.
    return automation->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                                      platform::com::ppvArg(groups));
}

HRESULT GetProjectParamEnvelopes(IProjectDocument* document, IParamConnectionEnvelopes** envelopes) {
    if (!envelopes)
        return E_POINTER;
    *envelopes = nullptr;
    ComPtr<IAutomationDoc> automation;
    // A missing document, a failed query and a query that yields null all become E_FAIL, so
    // success means that *envelopes can be used.
    if (FAILED(AutomationOf(document, automation.GetAddressOf())) ||
        FAILED(automation->QueryInterface(platform::com::uuidof<IParamConnectionEnvelopes>(),
                                          platform::com::ppvArg(envelopes))) ||
        !*envelopes)
        return E_FAIL;
    return S_OK;
}

// Snapshot takes no group argument; it works on the enabled ones. This parameter's group is
// therefore made the only armed one for the duration of the call. With groups A and B armed and A
// being the parameter's own, both are disarmed, A is armed, the snapshot is taken, A is disarmed,
// and the guard finally arms A and B again.
HRESULT SnapshotWidgetAutomation(IProjectDocument* document, CWidgetParamConnection* connection) {
    if (!document || !connection)
        return E_POINTER;
    ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = GetProjectParamGroups(document, groups.GetAddressOf());
    if (FAILED(hr))
        return hr;
    // Fetched before anything is disarmed, so a connection without a group fails with the record
    // arming untouched.
    ComPtr<IParamConnectionGroup> own;
    if (FAILED(GroupOf(connection, own.GetAddressOf())))
        return E_FAIL;

    ComPtr<IEnumParamConnectionGroups> armed;
    if (FAILED(hr = groups->EnumRecordEnabled(armed.GetAddressOf())))
        return hr;
    if (!armed)
        return E_FAIL;
    // Declared ahead of the guard, because locals are destroyed in reverse order and the guard
    // still walks this list in its destructor.
    std::vector<ComPtr<IParamConnectionGroup>> disarmed;
    // Every group disarmed here is armed again on the way out, also when a later step fails:
    // a snapshot must never leave the user's record arming changed.
    RearmOnExit rearm(&disarmed);
    {
        // The armed groups are all collected before the first one is disarmed, so that the
        // enumeration does not run over a set that is changing under it.
        std::vector<ComPtr<IParamConnectionGroup>> wereArmed;
        ComPtr<IParamConnectionGroup> g;
        while (armed->Next(1, g.ReleaseAndGetAddressOf(), nullptr) == S_OK && g)
            wereArmed.push_back(g);
        for (auto& group : wereArmed) {
            if (FAILED(hr = group->EnableRecord(FALSE)))
                return hr;
            // Added only once disarming has succeeded. If the second of three groups fails, the
            // guard rearms just the first; the other two were not switched off here.
            disarmed.push_back(group);
        }
    }
    if (FAILED(hr = own->EnableRecord(TRUE)))
        return hr;
    CUndoAutomationRecord* record = nullptr;
    hr = CUndoAutomationRecord::Create(&record, document, 1);
    if (FAILED(hr)) {
        // Create can fail before or after it has set the pointer; deleting null does nothing, so
        // one path covers both cases.
        delete record;
        own->EnableRecord(FALSE);
        return hr;
    }
    const HRESULT shot = groups->Snapshot(SNAPSHOT_ENABLED);
    // The second argument asks for the record to be discarded, so a failed snapshot leaves no undo
    // step behind.
    CUndoAutomationRecord::CommitOrDiscard(record, FAILED(shot) ? TRUE : FALSE);
    // Comes before the guard runs: a group that was not armed on entry ends up disarmed, and one
    // that was is armed again on return.
    own->EnableRecord(FALSE);
    return FAILED(shot) ? shot : S_OK;
}

HRESULT CDialogsAutomationContext::AppendWidgetGangMenu(IProjectDocument* document,
                                                        CWidgetParamConnection* connection, CColorMenu* gangMenu,
                                                        std::uint32_t firstId) {
    if (!connection || !gangMenu)
        return E_POINTER;
    ComPtr<IParamGangs> gangs;
    if (FAILED(GetGangs(document, gangs.GetAddressOf())) || !gangs)
        return E_FAIL;
    std::vector<GUID> leftOut;
    // The result can be ignored, since this call fails only for a null list.
    GetGangsLeftOut(document, &leftOut);
    return connection->AppendGangMenuItems(gangMenu, firstId, gangs.Get(), &leftOut);
}

HRESULT CDialogsAutomationContext::GetGangs(IProjectDocument* document, IParamGangs** gangs) {
    if (!gangs)
        return E_POINTER;
    *gangs = nullptr;
    ComPtr<IAutomationDoc> automation;
    // Failing to reach the automation document is reported as E_ACCESSDENIED whatever the cause;
    // the status of the query below is passed on unchanged.
    if (FAILED(AutomationOf(document, automation.GetAddressOf())))
        return E_ACCESSDENIED;
    return automation->QueryInterface(platform::com::uuidof<IParamGangs>(), platform::com::ppvArg(gangs));
}

HRESULT CDialogsAutomationContext::GetGangsLeftOut(IProjectDocument*, std::vector<GUID>* leftOut) {
    if (!leftOut)
        return E_POINTER;
    // A project document keeps no gangs out of its menus: every gang is listed.
    leftOut->clear();
    return S_OK;
}

// Finds the control's remote connection through the installed menus, then looks for the manager
// entry that wraps the same object. If any lookup comes up empty, nothing is taken apart.
HRESULT CDialogsAutomationContext::RemoveWidgetRemoteControl(IProjectDocument* document,
                                                             CWidgetParamConnection* connection) {
    IWidgetAutomationMenus* const menus = GetWidgetAutomationMenus();
    ComPtr<IParamConnection> remote;
    RemoteControlHost host;
    if (menus && connection && menus->FindWidgetParamConnection(connection, remote.GetAddressOf()) == S_OK &&
        remote && SUCCEEDED(GetRemoteControlHost(document, &host))) {
        // The remote-control manager holds the MIDI input connections it saves; only one of
        // them is taken apart here.
        for (std::int32_t i = 0, n = host.remotes->GetCount(); i < n; ++i) {
            ITrackMidiConnection* side = host.remotes->GetAt(i);
            // Entries are matched by object identity, and an empty slot is stepped over.
            if (!side || side->GetParamConnection() != remote.Get())
                continue;
            // The remote pointer holds a reference for the rest of the block, so input stays valid
            // even after the manager has dropped its entry.
            auto* input = static_cast<CMidiInConnection*>(remote.Get());
            side->SetSkipped(TRUE);
            side->SetSuspended(TRUE);
            input->Unregister();
            ComPtr<IParamConnectionGroup> group;
            if (input->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
                group->Unadvise(input);
            // The entry leaves the manager last, after its connection has been unregistered and
            // detached from its group. The side pointer must not be used past this call.
            host.remotes->RemoveConnection(side);
            // The count n was read before the removal and no longer fits the list, so the loop has
            // to end here.
            break;
        }
    }
    SetModifiedFlag(document);
    return S_OK;
}

HRESULT CDialogsAutomationContext::ShowWidgetGangDialog(IProjectDocument* document,
                                                        CWidgetParamConnection* connection) {
    if (!document || !connection)
        return E_POINTER;
    ComPtr<IParamGang> gang;
    if (FAILED(connection->GetGang(gang.GetAddressOf())) || !gang)
        return S_FALSE;
    {
        CManageGangDlg dialog(gang.Get(), document->GetSeq(), nullptr);
        // The local reference is given up before the modal loop starts, so while the dialog is
        // open the gang is kept alive by its other holders only.
        gang.Reset();
        dialog.DoModal();
    }
    // The dialog's answer is not looked at, so the document is marked modified whichever button
    // closed it.
    SetModifiedFlag(document);
    return S_OK;
}

HRESULT CDialogsAutomationContext::ToggleWidgetAutomationRecord(IProjectDocument* document,
                                                                CWidgetParamConnection* connection) {
    if (!document || !connection)
        return E_POINTER;
    // The direction depends on the shared pass, not on whether this connection's own group is
    // armed at the moment.
    if (shell::IsAutomationRecordPassOpen()) {
        shell::EndAutomationRecordPass(FALSE);
        return connection->SetRecordEnabled(FALSE);
    }
    HRESULT hr = connection->SetRecordEnabled(TRUE);
    if (FAILED(hr))
        return hr;
    // The group is armed before the pass opens. When opening fails, the arming is undone and the
    // caller gets the status of the failed opening, not that of the disarming.
    if (FAILED(hr = shell::BeginAutomationRecordPass(document, 0)))
        connection->SetRecordEnabled(FALSE);
    return hr;
}

HRESULT CDialogsAutomationContext::OpenPopupPannerFor(IProjectDocument* document,
                                                      CWidgetParamConnection* connection) {
    if (!connection)
        return E_POINTER;
    GUID container = GUID_NULL, containerId = GUID_NULL, parameter = GUID_NULL;
    INT containerIndex = 0;
    std::uint32_t parameterIndex = 0;
    HRESULT hr = connection->GetParameterAttributes(&parameter, &parameterIndex);
    if (FAILED(hr) || FAILED(hr = connection->GetContainerAttributes(&container, &containerIndex, &containerId)))
        return hr;
    // Both indexes unset: the panner opens on whatever it shows.
    if (containerIndex == -1 && parameterIndex == 0xFFFFFFFFu) {
        if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
            ::SendMessageW(main->m_hWnd, WM_COMMAND, kSurroundPannerCommand, 0);
        return S_OK;
    }
    // The cast yields null for a null document or one that is not a CDocument. Without a panner
    // service the call still returns S_OK.
    if (IPopupPannerService* const panner = GetPopupPannerService())
        panner->OpenPopupPannerFor(dynamic_cast<CDocument*>(document), containerIndex,
                                   static_cast<std::int32_t>(parameterIndex));
    return S_OK;
}

HRESULT CDialogsAutomationContext::AppendWidgetEnvelopeMenu(IProjectDocument* document,
                                                            CWidgetParamConnection* connection, CMenu* menu,
                                                            std::uint32_t firstId) {
    if (!connection || !menu)
        return E_POINTER;
    ComPtr<IParamConnectionEnvelopes> envelopes;
    if (FAILED(GetProjectParamEnvelopes(document, envelopes.GetAddressOf())))
        return E_FAIL;
    // ChooseWidgetEnvelope looks its choice up with the same kOwnEnvelopes filter. Changing the
    // filter in one place only would make a menu item select a different envelope.
    return connection->AppendEnvelopeMenuItems(menu, firstId, envelopes.Get(), CWidgetParamConnection::kOwnEnvelopes);
}

HRESULT CDialogsAutomationContext::ChooseWidgetEnvelope(IProjectDocument* document,
                                                        CWidgetParamConnection* connection, std::uint32_t n) {
    if (!connection)
        return E_POINTER;
    ComPtr<IParamConnectionEnvelopes> envelopes;
    if (FAILED(GetProjectParamEnvelopes(document, envelopes.GetAddressOf())))
        return E_FAIL;
    ComPtr<IParamConnectionEnvelope> envelope;
    HRESULT hr = connection->GetListedEnvelope(envelopes.Get(), CWidgetParamConnection::kOwnEnvelopes, n,
                                               envelope.GetAddressOf());
    if (FAILED(hr))
        return hr;
    ComPtr<IParamConnectionGroup> group;
    // A successful call without a group is turned into E_FAIL, so the group can be used below.
    if (FAILED(hr = envelope->GetConnectionGroup(group.GetAddressOf())) || !group)
        return FAILED(hr) ? hr : E_FAIL;
    // Only S_OK counts as enabled. S_FALSE and a failed query both lead to the group being
    // enabled.
    if (FAILED(hr = group->EnableGroup(group->IsGroupEnabled() == S_OK ? FALSE : TRUE)))
        return hr;
    SetModifiedFlag(document);
    return S_OK;
}

// The host is filled in only after all its parts have been found, so a failing call leaves the
// caller's structure as it was.
HRESULT CDialogsAutomationContext::GetRemoteControlHost(IProjectDocument* document, RemoteControlHost* host) {
    if (!host)
        return E_POINTER;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CSeqPerProjectHost* perProject = seq ? PerProjectHostOf(seq) : nullptr;
    ComPtr<IAutomationDoc> automation;
    if (!perProject || !perProject->GetMidiInConnectionMgr() || !perProject->GetRemoteControlMgr() ||
        FAILED(AutomationOf(document, automation.GetAddressOf())))
        return E_FAIL;
    host->inputs = perProject->GetMidiInConnectionMgr();
    host->remotes = perProject->GetRemoteControlMgr();
    host->automation = automation.Get();  // the project holds it
    return S_OK;
}

HRESULT CDialogsAutomationContext::ShowRemoteControlDialog(IProjectDocument*, CRemoteControlProps* props,
                                                           CMidiInConnectionMgr* inputs) {
    if (!props)
        return E_POINTER;
    CConsoleRemoteControlDlg dialog(props, inputs);
    const auto answer = dialog.DoModal();
    if (answer == -1)
        return E_FAIL;
    // Cancelling gives S_FALSE, which SUCCEEDED also accepts; a caller that needs to know whether
    // the user confirmed has to compare with S_OK.
    return answer == IDOK ? S_OK : S_FALSE;
}

IProjectDocument* CDialogsAutomationContext::GetActiveDoc() {
    auto* seq = dynamic_cast<CSeq*>(GetActiveSeq());
    ISeqDocuments* documents = GetSeqDocuments();
    return seq && documents ? documents->GetDocFromSeq(seq) : nullptr;
}

BOOL CDialogsAutomationContext::IsTransportRunning() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsPlaying() ? TRUE : FALSE;
}

// Null is accepted because RemoveWidgetRemoteControl passes its document on unchecked.
void CDialogsAutomationContext::SetModifiedFlag(IProjectDocument* document) {
    if (document)
        document->MarkModified();
}
