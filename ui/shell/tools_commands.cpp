// The project document's share of the Tools menu and of the MIDI activity icon: the tools the
// menu lists are enabled and run through the document's command routing, on its project.
#include "platform/ui/cmd_target.h"
#include "ui/shell/midi_activity_monitor.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/tools_menu.h"

namespace {

constexpr UINT kCmdMidiActivityIcon = 32889;

}  // namespace

void CQuorvaneMFCDoc::InitToolsCommands() {
    onCommand(kCmdMidiActivityIcon, [] { shell::ToggleMidiActivityMonitor(); });
    onUpdateCommandUI(kCmdMidiActivityIcon, [](CCmdUI* ui) {
        ui->Enable(TRUE);
        ui->SetCheck(shell::IsMidiActivityMonitorRunning() ? 1 : 0);
    });
}

BOOL CQuorvaneMFCDoc::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // The tools' ids exist only once the menu has been built; they are answered here.
    if ((nCode == CN_COMMAND || nCode == CN_UPDATE_COMMAND_UI) && shell::IsToolsMenuCommand(nID)) {
        if (pHandlerInfo) {
            pHandlerInfo->pTarget = this;
            return TRUE;
        }
        if (nCode == CN_UPDATE_COMMAND_UI) {
            if (auto* ui = static_cast<CCmdUI*>(pExtra))
                ui->Enable(shell::IsToolsMenuCommandEnabled(nID, shell::IsTransportRecording()));
            return TRUE;
        }
        shell::RunToolsMenuCommand({GetPathName(), GetDefaultTitle()}, nID);
        return TRUE;
    }
    return CQuorvaneDoc::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
