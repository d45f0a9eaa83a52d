/*
 * Sends a plug-in menu command to the MIDI or the audio plug-in manager, judging by its id alone.
 * Both id ranges share the same pair of handlers, and the id that arrives decides the manager as
 * well as the kind of selected events the enable test asks for.
 */
#include "ui/commands/plugin_effect_rows.h"

#include "audio/plugins/managers/plugin_managers.h"
#include "platform/ui/cmd_target.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"

namespace commands {

namespace {

bool IsMidiEffectCommand(UINT id) { return id >= kFirstMidiEffectCommand && id <= kLastMidiEffectCommand; }

// Every id outside the MIDI range falls to the audio manager: 56447 is still MIDI, 56448 is audio.
// Callers must therefore pass an id from one of the two ranges.
CPlugInManager& EffectManagerOf(UINT id) {
    return IsMidiEffectCommand(id) ? static_cast<CPlugInManager&>(CMidiPlugInManager::GetInstance())
                                   : static_cast<CPlugInManager&>(CAudioPlugInManager::GetInstance());
}

}  // namespace

BOOL CanInsertEffectFromCommand(CQuorvaneMFCDoc& doc, UINT id) {
    if (!EffectManagerOf(id).CanApplyPlugIn(id, &doc))
        return FALSE;
    CSelection* selection = doc.GetSelection();
    if (!selection)
        return FALSE;
    return (IsMidiEffectCommand(id) ? selection->HasSelectedMidiEvents() : selection->HasSelectedAudioEvents()) ? TRUE
                                                                                                               : FALSE;
}

void InstallPlugInEffectRows(CQuorvaneMFCDoc& doc) {
    CQuorvaneMFCDoc* d = &doc;
    // The handlers hold a plain pointer to the document, so the rows must not outlive it.
    const auto apply = [d](UINT id) { EffectManagerOf(id).ApplyPlugInFromCommand(id, d); };
    const auto update = [d](CCmdUI* ui) { ui->Enable(CanInsertEffectFromCommand(*d, ui->m_nID)); };
    doc.AddCommandRangeRow(kFirstMidiEffectCommand, kLastMidiEffectCommand, apply);
    doc.AddUpdateRangeRow(kFirstMidiEffectCommand, kLastMidiEffectCommand, update);
    doc.AddCommandRangeRow(kFirstAudioEffectCommand, kLastAudioEffectCommand, apply);
    doc.AddUpdateRangeRow(kFirstAudioEffectCommand, kLastAudioEffectCommand, update);
}

}  // namespace commands
