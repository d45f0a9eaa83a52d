// CInstrMgrHostApp: what the instrument definitions reach of the application: the engine's MIDI
// output ports, the status line, message boxes and the notice to every open project that the
// instrument assignments changed. The application object installs it once the engine runs and
// withdraws it at exit. User-interface thread.
#pragma once

#include <string>

#include "interfaces/instr_mgr_host_app.h"

namespace shell {

class CInstrMgrHostApp final : public IInstrMgrHostApp {
public:
    int GetPortCount() override;
    // The port's entry for the index taken modulo the count; empty without ports.
    std::u16string GetPortName(int port) override;
    void SetStatusText(const char16_t* text) override;
    void ShowMessage(const std::u16string& text) override;
    // Hint 25 with argument 0 to every open project document.
    void OnInstrumentsChanged() override;
};

}  // namespace shell
