// Options > MIDI Devices: which MIDI input and output devices the sequencer engine opens, and the
// order in which the outputs become ports 1, 2, 3 ... OK closes and reopens the devices at once,
// saves the choice, has every open project rebind its tracks and hear of the change, and warns
// when a direction is left without a port. Beside it the two warnings about missing ports, which
// the start-up check shows too, and the "Warn About MIDI" preference they share.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/ui/cdialog.h"
#include "ui/framework/dialogs/gen_dialog.h"

// "Warn About MIDI" under the application key: 1 when the value is missing.
std::uint32_t GetWarnAboutMidi();
void SetWarnAboutMidi(std::uint32_t value);

// The warning that no MIDI output (or input) port is open. The flag holds the "don't warn
// again" box; it follows every click at once, so that it counts on Cancel too.
class CNoMidiPortsDlgBase : public CDialog {
public:
    static constexpr int kDontWarn = 2125;

    CNoMidiPortsDlgBase(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDontWarn();

    int m_bDontWarn = 0;
};

class CNoMidiInPortsDlg : public CNoMidiPortsDlgBase {
public:
    static constexpr UINT kTemplate = 263;
    explicit CNoMidiInPortsDlg(CWnd* parent) : CNoMidiPortsDlgBase(kTemplate, parent) {}
};

class CNoMidiOutPortsDlg : public CNoMidiPortsDlgBase {
public:
    static constexpr UINT kTemplate = 264;
    explicit CNoMidiOutPortsDlg(CWnd* parent) : CNoMidiPortsDlgBase(kTemplate, parent) {}
};

// The start-up check: for outputs, then inputs, when the machine has devices of that direction,
// none is open and "Warn About MIDI" is on, the warning is shown; its "don't warn" box clears
// the preference and its OK opens the MIDI devices dialog (and ends the check).
void RunStartupMidiPortCheck(CWnd* parent);

class CMidiPortsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 260;
    static constexpr int kInputs = 1282, kOutputs = 1283, kMoveToTop = 445, kWarn = 2125;
    // The notification every project's MIDI effects hear after the ports changed.
    static constexpr GUID kPortsChangedEvent = platform::com::guidOf("9DD48DE6-9F3F-4E80-BCB5-4482A5B5240A");
    // A control surface whose port is gone is reported with this text (its name in %s).
    static constexpr UINT kSurfaceUnboundText = 17718;

    explicit CMidiPortsDlg(CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void MoveSelectedOutputsToTop();
    void OnWarnAboutMidi();
    // Each shows its warning when the machine has devices of that direction; TRUE when the user
    // chose to go back to the ports.
    BOOL WarnNoInputPorts();
    BOOL WarnNoOutputPorts();

private:
    // Applies the lists to the engine and tells the projects; the dialog stays open when a
    // warning sends the user back.
    bool apply();

    HWND m_inputs = nullptr;
    HWND m_outputs = nullptr;
};
