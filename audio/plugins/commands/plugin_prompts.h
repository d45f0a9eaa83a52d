// Where the apply commands find the setup dialog that the user-interface
// layers register at start-up; null unregisters. Without it no apply command
// runs interactively. User-interface thread.
#pragma once

#include "interfaces/envelope_picker.h"
#include "interfaces/plugin_setup_prompt.h"

void SetPlugInSetupPrompt(IPlugInSetupPrompt* prompt);
IPlugInSetupPrompt* GetPlugInSetupPrompt();

// The same for the envelope picker of the clips pane.
void SetEnvelopePicker(IEnvelopePicker* picker);
IEnvelopePicker* GetEnvelopePicker();
