/*
 * Runs the modal dialogs behind the edit commands and translates between them and plain values or
 * structs. Most methods build a dialog on the stack, seed it, and copy results out only on IDOK,
 * so Cancel leaves the caller's values alone. Others hand the caller's own pointers to the dialog
 * and copy nothing back themselves. The transpose and unlink dialogs are instead kept in
 * function-local statics between runs, until their Destroy method is called, so their settings
 * carry over.
 */
#include "ui/dialogs/edit_command_dialogs.h"

#include <memory>

#include "platform/ui/dialog.h"
#include "platform/ui/win_app.h"
#include "ui/dialogs/auto_shuttle_dlg.h"
#include "ui/dialogs/clone_dlg.h"
#include "ui/dialogs/sort_tracks_dlg.h"
#include "ui/dialogs/deglitch_dlg.h"
#include "ui/dialogs/insert_soft_synth_options_dlg.h"
#include "ui/dialogs/media/track_fx_prompts.h"
#include "ui/dialogs/options/project_options_sheet.h"
#include "ui/dialogs/split_clips_dlg.h"
#include "ui/dialogs/transpose_dlg.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "interfaces/time_property_host_provider.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/track_props_dlg.h"

namespace {

// Created empty on first call and returned by reference, so callers can fill or reset the one
// shared pointer. The object outlives DoModal, which is how the last choices reappear in the next
// run.
std::unique_ptr<CTransposeDlg>& TransposeDialog() {
    static std::unique_ptr<CTransposeDlg> dialog;
    return dialog;
}

std::unique_ptr<CUnlinkClipsDlg>& UnlinkDialog() {
    static std::unique_ptr<CUnlinkClipsDlg> dialog;
    return dialog;
}

void RangeOf(const CPropInt& property, std::int32_t* min, std::int32_t* max) { property.GetMinMax(min, max); }

}  // namespace

// Null before the first RunTranspose or KeepTransposeChoice and again after
// DestroyTransposeDialog. The static keeps ownership, so callers must not delete the result or
// hold it past the destroy.
CTransposeDlg* CProgramEditPrompts::GetTransposeDialog() { return TransposeDialog().get(); }

void CProgramEditPrompts::DestroyTransposeDialog() { TransposeDialog().reset(); }

// A null choice still shows the dialog and returns its answer; only the copying is skipped.
std::intptr_t CProgramEditPrompts::RunTranspose(BOOL selectionHoldsAudio, TransposeChoice* choice) {
    std::unique_ptr<CTransposeDlg>& dialog = TransposeDialog();
    if (!dialog)
        dialog = std::make_unique<CTransposeDlg>(TRUE, nullptr);
    dialog->SetSelectionHoldsAudio(selectionHoldsAudio);
    // Diatonic is forced off when audio is selected. As the dialog is kept, the remembered setting
    // is overwritten too.
    if (selectionHoldsAudio)
        dialog->m_diatonic = CPropBool(FALSE);
    const std::intptr_t answer = dialog->DoModal();
    if (answer != IDOK || !choice)
        return answer;
    choice->offset = dialog->m_offset.Get();
    // The limits and steps are fixed here, not read from the dialog, and travel with the values so
    // that the caller can rebuild ranged properties from them.
    choice->offsetMin = -127;
    choice->offsetMax = 127;
    choice->diatonic = dialog->m_diatonic.Get();
    choice->audio = dialog->m_audio.Get();
    choice->method = dialog->m_mode;
    choice->shift = dialog->m_amount.Get();
    choice->shiftMin = -2.0;
    choice->shiftMax = 2.0;
    choice->smallStep = 0.1;
    choice->largeStep = 0.5;
    return answer;
}

// Seeds the kept dialog for its next run, creating it if needed. Only offset, diatonic and audio
// are taken over; the method and the shift stay as the dialog has them.
void CProgramEditPrompts::KeepTransposeChoice(const TransposeChoice& choice) {
    std::unique_ptr<CTransposeDlg>& dialog = TransposeDialog();
    if (!dialog)
        dialog = std::make_unique<CTransposeDlg>(TRUE, nullptr);
    dialog->m_offset = CPropPitchOfs(choice.offset, choice.offsetMin, choice.offsetMax);
    dialog->m_diatonic = CPropBool(choice.diatonic);
    dialog->m_audio = CPropBool(choice.audio);
}

// On IDOK the dialog has already turned its duration into milliseconds, so duration and its
// limits, 0 to 500, are in that unit even if ticks were shown.
std::intptr_t CProgramEditPrompts::RunDeglitch(CSeq* project, std::int32_t shortest, std::int32_t highest,
                                               std::int32_t softest, DeglitchChoice* choice) {
    CDeglitchDlg dialog(project, shortest, highest, softest, nullptr);
    const std::intptr_t answer = dialog.DoModal();
    if (answer != IDOK || !choice)
        return answer;
    choice->useDuration = dialog.m_useDuration;
    choice->usePitch = dialog.m_usePitch;
    choice->useVelocity = dialog.m_useVelocity;
    choice->duration = dialog.m_duration.Get();
    RangeOf(dialog.m_duration, &choice->durationMin, &choice->durationMax);
    choice->pitch = dialog.m_pitch.GetNote();
    choice->pitchMin = 0;
    choice->pitchMax = 127;
    choice->velocity = dialog.m_velocity.Get();
    RangeOf(dialog.m_velocity, &choice->velocityMin, &choice->velocityMax);
    return answer;
}

// The dialog receives the caller's options directly, so nothing is copied here. Null options
// answer IDCANCEL without showing anything.
std::intptr_t CProgramEditPrompts::RunSplitClips(CSelection* selection, CSplitClipsOptions* options) {
    if (!options)
        return IDCANCEL;
    CSplitClipsDlg dialog(selection, options, nullptr);
    return dialog.DoModal();
}

CUnlinkClipsDlg* CProgramEditPrompts::GetUnlinkDialog() { return UnlinkDialog().get(); }

void CProgramEditPrompts::DestroyUnlinkDialog() { UnlinkDialog().reset(); }

// Uses the kept dialog, so the method chosen last is still in it. The caller's method is written
// only on IDOK.
std::intptr_t CProgramEditPrompts::RunUnlinkClips(std::int32_t* method) {
    std::unique_ptr<CUnlinkClipsDlg>& dialog = UnlinkDialog();
    if (!dialog)
        dialog = std::make_unique<CUnlinkClipsDlg>(nullptr);
    const std::intptr_t answer = dialog->DoModal();
    if (answer == IDOK && method)
        *method = dialog->GetMethod();
    return answer;
}

// The dialog works on the caller's property itself, which must stay alive until the call returns.
std::intptr_t CProgramEditPrompts::RunSingleValue(CProperty* value, UINT captionId, UINT labelId, DWORD helpId) {
    if (!value)
        return IDCANCEL;
    CSinglePropDlg dialog(value, captionId, labelId, helpId, nullptr);
    return dialog.DoModal();
}

// The cast gives null for a null document or one of another class; both then count as a cancel, as
// do null bus or port pointers.
std::intptr_t CProgramEditPrompts::RunTrackPort(IProjectDocument* document, std::int32_t* bus, std::int32_t* port,
                                                BOOL hasAudioTarget, BOOL hasMidiTarget) {
    auto* doc = dynamic_cast<CQuorvaneDoc*>(document);
    if (!doc || !bus || !port)
        return IDCANCEL;
    CTrackPortDlg dialog(doc, bus, port, hasAudioTarget, hasMidiTarget, nullptr);
    return dialog.DoModal();
}

// The document must also offer the time host interface, which the two time properties are built
// with. Both times may run from 0 to 0x7FFFFFFF.
std::intptr_t CProgramEditPrompts::RunAutoShuttle(IProjectDocument* document, ShuttleChoice* choice) {
    auto* host = dynamic_cast<ITimePropertyHostProvider*>(document);
    if (!host || !choice)
        return IDCANCEL;
    CAutoShuttleDlg dialog(host, nullptr);
    dialog.m_rewindToFrom = CPropBool(choice->rewindToFrom);
    dialog.m_rangeOn = CPropBool(choice->rangeOn);
    dialog.m_loop = CPropBool(choice->loop);
    dialog.m_from = CPropTime(host, choice->from, 0, 0x7FFFFFFF, FALSE);
    dialog.m_thru = CPropTime(host, choice->thru, 0, 0x7FFFFFFF, FALSE);
    const std::intptr_t answer = dialog.DoModal();
    if (answer != IDOK)
        return answer;
    choice->rangeOn = dialog.m_rangeOn.Get();
    choice->rewindToFrom = dialog.m_rewindToFrom.Get();
    choice->loop = dialog.m_loop.Get();
    choice->from = dialog.m_from.Get();
    choice->thru = dialog.m_thru.Get();
    return answer;
}

std::intptr_t CProgramEditPrompts::RunCloneTrack(std::int32_t trackCount, CloneChoice* choice) {
    if (!choice || trackCount < 0)
        return IDCANCEL;
    CCloneDlg dialog(trackCount, nullptr);
    dialog.m_events = CPropBool(choice->events);
    dialog.m_settings = CPropBool(choice->settings);
    dialog.m_effects = CPropBool(choice->effects);
    dialog.m_linked = CPropBool(choice->linked);
    dialog.m_repetitions = CPropInt(choice->repetitions, 1, 0x7FFFFFFF);
    // Positions count from 1, and one past the last track is allowed: with 4 tracks the range is 1
    // to 5, with none it is just 1.
    dialog.m_firstPosition = CPropInt(choice->firstPosition, 1, trackCount + 1);
    const std::intptr_t answer = dialog.DoModal();
    if (answer != IDOK)
        return answer;
    choice->events = dialog.m_events.Get();
    choice->settings = dialog.m_settings.Get();
    choice->effects = dialog.m_effects.Get();
    choice->linked = dialog.m_linked.Get();
    choice->repetitions = dialog.m_repetitions.Get();
    choice->firstPosition = dialog.m_firstPosition.Get();
    return answer;
}

// The incoming key is checked before the cast to the enum, so an unknown key answers IDCANCEL
// without a dialog. Any nonzero order means ascending.
std::intptr_t CProgramEditPrompts::RunSortTracks(std::int32_t* key, std::int32_t* order) {
    if (!key || !order || *key < CSortTracksDlg::kByName || *key > CSortTracksDlg::kByChannel)
        return IDCANCEL;
    CSortTracksDlg dialog(nullptr);
    dialog.m_sortBy = CPropEnum<CSortTracksDlg::ESortBy>(static_cast<CSortTracksDlg::ESortBy>(*key),
                                                         CSortTracksDlg::kByName, CSortTracksDlg::kByChannel);
    dialog.m_order = CPropEnum<CSortTracksDlg::EOrder>(*order ? CSortTracksDlg::kAscending : CSortTracksDlg::kDescending,
                                                       CSortTracksDlg::kDescending, CSortTracksDlg::kAscending);
    const std::intptr_t answer = dialog.DoModal();
    if (answer != IDOK)
        return answer;
    *key = dialog.m_sortBy.Get();
    *order = dialog.m_order.Get();
    return answer;
}

// Does nothing, and reports nothing, when the document is null or of another class.
void CProgramEditPrompts::RunProjectOptions(IProjectDocument* document, std::int32_t startPage) {
    if (auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(document))
        options::RunProjectOptionsSheet(doc, startPage);
}

std::intptr_t CProgramEditPrompts::RunInsertSoftSynthOptions() {
    CInsertSoftSynthOptionsDlg dialog(AfxGetMainWnd());
    return dialog.DoModal();
}

// The kind is written only on IDOK, so the caller should set its own default beforehand if it
// reads the value regardless of the answer.
std::intptr_t CProgramEditPrompts::RunInsertTrackType(std::int32_t* kind) {
    CInsertTrackTypeDlg dialog(AfxGetMainWnd());
    const std::intptr_t answer = dialog.DoModal();
    if (answer == IDOK && kind)
        *kind = dialog.GetKind();
    return answer;
}

namespace {

// Shared by the audio and MIDI variants. It takes their common base by reference, so the derived
// dialog built by the caller is the one that runs. A null option just drops the box's result.
std::intptr_t RunApplyFx(CApplyFxDlg& dialog, BOOL* option) {
    const std::intptr_t answer = dialog.DoModal();
    if (answer == IDOK && option)
        *option = dialog.GetOption();
    return answer;
}

}  // namespace

std::intptr_t CProgramEditPrompts::RunApplyAudioFx(BOOL* option) {
    CApplyAudioFxDlg dialog(AfxGetMainWnd());
    return RunApplyFx(dialog, option);
}

std::intptr_t CProgramEditPrompts::RunApplyMidiFx(BOOL* option) {
    CApplyMidiFxDlg dialog(AfxGetMainWnd());
    return RunApplyFx(dialog, option);
}
