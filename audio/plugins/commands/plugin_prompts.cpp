#include "audio/plugins/commands/plugin_prompts.h"

namespace {
IPlugInSetupPrompt* g_setupPrompt = nullptr;
}  // namespace

void SetPlugInSetupPrompt(IPlugInSetupPrompt* prompt) { g_setupPrompt = prompt; }
IPlugInSetupPrompt* GetPlugInSetupPrompt() { return g_setupPrompt; }
