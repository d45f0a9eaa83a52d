/*
 * Two process-wide slots, for the setup dialog and the envelope picker, held as plain pointers
 * without ownership and null until their setters run.
 */
#include "audio/plugins/commands/plugin_prompts.h"

namespace {
IPlugInSetupPrompt* g_setupPrompt = nullptr;
IEnvelopePicker* g_envelopePicker = nullptr;
}  // namespace

void SetPlugInSetupPrompt(IPlugInSetupPrompt* prompt) { g_setupPrompt = prompt; }
IPlugInSetupPrompt* GetPlugInSetupPrompt() { return g_setupPrompt; }
void SetEnvelopePicker(IEnvelopePicker* picker) { g_envelopePicker = picker; }
IEnvelopePicker* GetEnvelopePicker() { return g_envelopePicker; }
