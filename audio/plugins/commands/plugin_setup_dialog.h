// The program's plug-in setup prompt: the plug-in dialog with the plug-in's pages, the mixing
// tab when the command has mixing options, presets and the command's audition. Registered at
// start-up with SetPlugInSetupPrompt. User-interface thread.
#pragma once

#include "interfaces/plugin_setup_prompt.h"

class CPlugInSetupDialogPrompt final : public IPlugInSetupPrompt {
public:
    bool RunPlugInDialog(IProjectDocument* document, const CLSID& clsid, IUnknown* plugin,
                         const std::u16string& itemName, CCommand* command, PlugInMixingOptions* mixing) override;
};
