// The audition face of an edit command as the plug-in dialog and the preset sheet reach it: the
// command's own test and audition run, for a command the caller keeps alive while the dialog
// or sheet is open. User-interface thread.
#pragma once

#include "audio/plugins/ui/audition.h"
#include "ui/commands/command.h"

class CCommandAudition final : public IAuditionCommand {
public:
    explicit CCommandAudition(CCommand* command) : m_command(command) {}
    BOOL CanAudition() override { return m_command ? m_command->CanAudition() : FALSE; }
    BOOL Audition(CPlugInDlg* dialog, CPresetAuditionPropertySheet* sheet, IProjectDocument* document) override {
        return m_command ? m_command->Audition(dialog, sheet, document) : FALSE;
    }

private:
    CCommand* m_command;
};
