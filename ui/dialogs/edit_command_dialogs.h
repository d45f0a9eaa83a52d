// The program's IEditCommandPrompts: the transpose dialog (one instance for the program's run)
// and a glitch dialog for each deglitch run. The program registers it with the edit commands.
// UI thread only.
#pragma once

#include "interfaces/edit_command_prompts.h"

class CTransposeDlg;

class CProgramEditPrompts final : public IEditCommandPrompts {
public:
    std::intptr_t RunTranspose(BOOL selectionHoldsAudio, TransposeChoice* choice) override;
    std::intptr_t RunDeglitch(CSeq* project, std::int32_t shortest, std::int32_t highest, std::int32_t softest,
                              DeglitchChoice* choice) override;

    // The transpose dialog, made on first use (null before); destroyed at exit.
    static CTransposeDlg* GetTransposeDialog();
    static void DestroyTransposeDialog();
};
