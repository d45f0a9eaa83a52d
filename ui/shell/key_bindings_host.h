// The program's side of the key bindings: the main window, command probes, scripts through the
// script language's runner, layout files, the folders, the MIDI engine's shift key and the
// application's message boxes. User-interface thread.
#pragma once

#include "ui/shell/key_bindings.h"

class CQuorvaneApp;
class IScriptRunner;

namespace shell {

class AppKeyBindingsHost : public IKeyBindingsHost {
public:
    explicit AppKeyBindingsHost(CQuorvaneApp& app) : m_app(app) {}

    // The script language's runner; without one no script runs.
    void SetScriptRunner(IScriptRunner* runner) { m_scripts = runner; }

    HWND MainWindow() override;
    bool IsCommandEnabled(HWND window, UINT commandId) override;
    bool RunScript(const std::u16string& file) override;
    bool HasActiveDocument() override;
    bool LoadLayoutFile(const std::u16string& path, bool keepViews) override;
    std::u16string ScriptFolder() override;
    std::u16string LayoutFolder() override;
    std::u16string PanelFolder() override;
    void EnableMidiKeyBindings(HWND window, UINT message, int shiftKey) override;
    void DisableMidiKeyBindings() override;
    int TakeLastMidiInNote() override;
    std::u16string ControllerName(int controller) override;
    std::vector<ACCEL> StandardAccelerators() override;
    IUserPrompt* Prompt() override;
    void Beep() override;

private:
    CQuorvaneApp& m_app;
    IScriptRunner* m_scripts = nullptr;
};

// Lets the MIDI engine's notices reach windows as posted messages (the notes of the MIDI
// bindings among them); the application connects them while the engine runs.
void ConnectEngineNotices(bool connect);

}  // namespace shell
