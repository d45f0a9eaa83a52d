// Where the apply commands and the envelope picker find the dialogs that the
// user-interface layers register at start-up; null unregisters. Without a
// setup prompt no apply command runs interactively; without a picker the
// envelope choice shows nothing. User-interface thread.
#pragma once

#include "interfaces/plugin_setup_prompt.h"

void SetPlugInSetupPrompt(IPlugInSetupPrompt* prompt);
IPlugInSetupPrompt* GetPlugInSetupPrompt();
void SetEnvelopePicker(IEnvelopePicker* picker);
IEnvelopePicker* GetEnvelopePicker();
