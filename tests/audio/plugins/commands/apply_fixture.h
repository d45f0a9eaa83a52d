// What the apply-command tests share: a scripted setup dialog that answers
// OK or Cancel, remembers what it was shown and can set the mixing options,
// and a project of five tracks with its document and selection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "audio/plugins/commands/plugin_prompts.h"
#include "interfaces/plugin_setup_prompt.h"
#include "tests/ui/commands/journal_fixture.h"

namespace apply_test {

class ScriptedSetupPrompt final : public IPlugInSetupPrompt {
public:
    bool RunPlugInDialog(IProjectDocument* document, const CLSID& clsid, IUnknown* plugin,
                         const std::u16string& itemName, CCommand* command,
                         PlugInMixingOptions* mixing) override {
        ++shown;
        shownDocument = document;
        shownClsid = clsid;
        shownPlugin = plugin;
        shownItem = itemName;
        shownCommand = command;
        shownMode = mixing ? mixing->mixMode : -1;
        if (mixing && choose)
            *mixing = choice;
        return ok;
    }

    bool ok = true;
    bool choose = false;
    PlugInMixingOptions choice;
    int shown = 0;
    IProjectDocument* shownDocument = nullptr;
    CLSID shownClsid{};
    IUnknown* shownPlugin = nullptr;
    std::u16string shownItem;
    CCommand* shownCommand = nullptr;
    std::int32_t shownMode = -2;
};

class ApplyFixture : public vexil_test::JournalFixture {
protected:
    void SetUp() override {
        JournalFixture::SetUp();
        SetPlugInSetupPrompt(&prompt);
    }
    void TearDown() override {
        SetPlugInSetupPrompt(nullptr);
        JournalFixture::TearDown();
    }

    ScriptedSetupPrompt prompt;
};

}  // namespace apply_test
