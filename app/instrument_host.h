// The application's side of the instrument definitions: the host services
// they reach (output ports, status line, messages, change notices) and their
// start and stop around the sequencer engine. Main thread only.
#pragma once

#include <string>

#include "interfaces/instr_mgr_host_app.h"

namespace shell {
class StartupLog;
}

namespace app {

// Ports come from the MIDI output devices. Until the main window and the
// documents exist, messages go to the standard error stream and the status
// line and change notices have no one to reach.
class CInstrMgrHostApp final : public IInstrMgrHostApp {
public:
    int GetPortCount() override;
    std::u16string GetPortName(int port) override;
    void SetStatusText(const char16_t* text) override;
    void ShowMessage(const std::u16string& text) override;
    void OnInstrumentsChanged() override;
};

// Registers the host, creates the name lists and the instrument registry
// (the engine's start-up takes this over once it exists) and reads the
// definitions and the assignments of the configuration folder.
void StartInstruments(shell::StartupLog& log);
// Destroys the instruments and clears the host.
void StopInstruments();

}  // namespace app
