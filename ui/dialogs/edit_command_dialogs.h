// The program's IEditCommandPrompts: the transpose dialog (one instance for the program's run)
// and a glitch dialog for each deglitch run, the split dialog over the split command's options
// and the program's one unlink dialog, the one-value dialog, the track view's output dialog and
// the loop and play range dialog, the project options sheet, the soft synth insert options, the kind of track to insert and
// the options of applying a track's effects. The program registers it with
// the edit commands. UI thread only.
#pragma once

#include "interfaces/edit_command_prompts.h"

class CTransposeDlg;
class CUnlinkClipsDlg;

class CProgramEditPrompts final : public IEditCommandPrompts {
public:
    std::intptr_t RunTranspose(BOOL selectionHoldsAudio, TransposeChoice* choice) override;
    void KeepTransposeChoice(const TransposeChoice& choice) override;
    std::intptr_t RunDeglitch(CSeq* project, std::int32_t shortest, std::int32_t highest, std::int32_t softest,
                              DeglitchChoice* choice) override;
    std::intptr_t RunSplitClips(CSelection* selection, CSplitClipsOptions* options) override;
    std::intptr_t RunUnlinkClips(std::int32_t* method) override;
    std::intptr_t RunSingleValue(CProperty* value, UINT captionId, UINT labelId, DWORD helpId) override;
    std::intptr_t RunTrackPort(IProjectDocument* document, std::int32_t* bus, std::int32_t* port,
                               BOOL hasAudioTarget, BOOL hasMidiTarget) override;
    std::intptr_t RunAutoShuttle(IProjectDocument* document, ShuttleChoice* choice) override;
    void RunProjectOptions(IProjectDocument* document, std::int32_t startPage) override;
    std::intptr_t RunInsertSoftSynthOptions() override;
    std::intptr_t RunInsertTrackType(std::int32_t* kind) override;
    std::intptr_t RunApplyAudioFx(BOOL* option) override;
    std::intptr_t RunApplyMidiFx(BOOL* option) override;
    std::intptr_t RunCloneTrack(std::int32_t trackCount, CloneChoice* choice) override;
    std::intptr_t RunSortTracks(std::int32_t* key, std::int32_t* order) override;

    // The transpose dialog, made on first use (null before); destroyed at exit.
    static CTransposeDlg* GetTransposeDialog();
    static void DestroyTransposeDialog();
    // The unlink dialog, made on first use; destroyed at exit.
    static CUnlinkClipsDlg* GetUnlinkDialog();
    static void DestroyUnlinkDialog();
};
