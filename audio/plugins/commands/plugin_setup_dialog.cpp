/*
 * Runs the plug-in dialog modally: mixing options are copied into it beforehand and copied back
 * after a confirmed close, so a cancelled dialog leaves the caller's options untouched.
 */
#include "audio/plugins/commands/plugin_setup_dialog.h"

#include <climits>

#include "audio/plugins/ui/plugin_dlg.h"
#include "ui/commands/command_audition.h"

bool CPlugInSetupDialogPrompt::RunPlugInDialog(IProjectDocument* document, const CLSID& clsid, IUnknown* plugin,
                                               const std::u16string& itemName, CCommand* command,
                                               PlugInMixingOptions* mixing) {
    // Declared before the dialog, which keeps a pointer to it, so that it is destroyed after the
    // dialog.
    CCommandAudition audition(command);
    CPlugInDlg dialog(document, clsid, plugin, CString(itemName.c_str()), &audition, nullptr);
    if (mixing) {
        dialog.showMixingTab = TRUE;
        dialog.mixMode = CPropEnum<EAMFilterMixMode>(static_cast<EAMFilterMixMode>(mixing->mixMode), kMixToMono,
                                                     kMixToOneTrack);
        dialog.trackPosition = CPropInt(mixing->destination, INT_MIN, INT_MAX);
        dialog.keep = CPropBool(mixing->keep);
    }
    // 1 is IDOK; any other result counts as cancelled.
    if (dialog.DoModal() != 1) return false;
    if (mixing) {
        mixing->mixMode = static_cast<std::int32_t>(dialog.mixMode.Get());
        mixing->destination = dialog.trackPosition.Get();
        mixing->keep = dialog.keep.Get();
    }
    return true;
}
