// A key-bindings host that records what the store asks of the program: scripts run, layouts
// loaded, the MIDI shift key armed, message boxes and beeps.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/user_prompt.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/key_tables.h"

namespace vexil_test {

// The track view's binding context.
inline constexpr UINT kTrackView = 33428;
// The place of a key in a binding set.
inline int KeySlot(BYTE flags, WORD key) {
    // A set holds the MIDI targets first and the keys after them, so Ctrl+A is at kMidiTargets +
    // 104. The key must be in the table: a position of -1 would land on the last MIDI entry.
    return shell::CKeyBindings::kMidiTargets + shell::keys::KeyPositionOf(shell::keys::KeyCodeOf(flags, key));
}

// Shows nothing and keeps the texts, so a test runs unattended and can check the wording.
// Questions are answered No unless `answer` is set.
class BindingsPrompt : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR*, const WCHAR* text, std::uint32_t, std::int32_t) override { messages.emplace_back(text); }
    bool AskYesNo(const WCHAR*, const WCHAR* text, std::uint32_t) override {
        questions.emplace_back(text);
        return answer;
    }
    void Beep() override {}
    std::vector<std::u16string> messages, questions;
    bool answer = false;
};

// The store refers to this object, so changes to the public fields after its construction still
// take effect.
class BindingsHost : public shell::IKeyBindingsHost {
public:
    HWND MainWindow() override { return main; }
    bool IsCommandEnabled(HWND, UINT id) override { return id != disabledCommand; }
    bool RunScript(const std::u16string& file) override {
        scripts.push_back(file);
        // The script is recorded first, so one started from the callback comes after it. An empty
        // std::function would throw if called.
        if (duringScript) duringScript();
        return true;
    }
    bool HasActiveDocument() override { return hasDocument; }
    bool LoadLayoutFile(const std::u16string& path, bool keep) override {
        layouts.push_back(path + (keep ? u"|keep" : u"|close"));
        return true;
    }
    std::u16string ScriptFolder() override { return scriptFolder; }
    std::u16string LayoutFolder() override { return layoutFolder; }
    std::u16string PanelFolder() override { return panelFolder; }
    void EnableMidiKeyBindings(HWND, UINT message, int shift) override { armed = {message, shift}; }
    // The shift of -1 tells disarmed from the initial {0, 0}.
    void DisableMidiKeyBindings() override { armed = {0, -1}; }
    // Each note is handed out once: after 61 the next call gives -1.
    int TakeLastMidiInNote() override { return std::exchange(lastNote, -1); }
    std::vector<ACCEL> StandardAccelerators() override { return accelerators; }
    std::u16string ControllerName(int controller) override {
        // Letters repeat after 26: controller 7 is "Controller H", and 26 is "Controller A" again.
        return u"Controller " + std::u16string(1, static_cast<char16_t>(u'A' + controller % 26));
    }
    IUserPrompt* Prompt() override { return &prompt; }
    void Beep() override { ++beeps; }

    HWND main = nullptr;
    UINT disabledCommand = 0;
    std::u16string scriptFolder = u"S", layoutFolder = u"L", panelFolder = u"P";
    int lastNote = -1;  // the note the MIDI input heard last
    std::vector<ACCEL> accelerators;
    bool hasDocument = true;
    std::vector<std::u16string> scripts, layouts;
    std::function<void()> duringScript;
    std::pair<UINT, int> armed{0, 0};
    BindingsPrompt prompt;
    int beeps = 0;
};

}  // namespace vexil_test
