// IInstrMgrHostApp: the services of the application that the instrument
// definitions reach: the output ports to assign instruments to, the status
// line, message boxes and telling the open projects that definitions or
// assignments changed. The application registers the one instance at start-up
// (SetInstrumentPortProvider) and clears it at exit. User-interface thread.
#pragma once

#include <string>

class IInstrMgrHostApp {
public:
    // Number of MIDI output ports.
    virtual int GetPortCount() = 0;
    // Name of an output port (0-based); empty for a port that does not exist.
    virtual std::u16string GetPortName(int port) = 0;
    // Shows a text in the main window's status line; a null text clears it.
    // Callers format the text themselves.
    virtual void SetStatusText(const char16_t* text) = 0;
    // Shows a message box with the text.
    virtual void ShowMessage(const std::u16string& text) = 0;
    // Instrument definitions or assignments changed: every open project is
    // told, so that its views fetch their names again.
    virtual void OnInstrumentsChanged() = 0;

protected:
    ~IInstrMgrHostApp() = default;
};
