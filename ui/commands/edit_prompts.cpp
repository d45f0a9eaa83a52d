/*
 * Holds the one registered prompts pointer, which stays null until a caller sets it.
 */
#include "ui/commands/edit_prompts.h"

namespace {
IEditCommandPrompts* g_prompts = nullptr;
}

void SetEditCommandPrompts(IEditCommandPrompts* prompts) { g_prompts = prompts; }

IEditCommandPrompts* GetEditCommandPrompts() { return g_prompts; }
