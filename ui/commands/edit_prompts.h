// The registration point of the option dialogs the edit commands ask through
// (interfaces/edit_command_prompts.h). User-interface thread only.
#pragma once

#include "interfaces/edit_command_prompts.h"

// Borrowed; null removes it.
void SetEditCommandPrompts(IEditCommandPrompts* prompts);
IEditCommandPrompts* GetEditCommandPrompts();
