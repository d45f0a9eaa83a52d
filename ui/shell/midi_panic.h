// The MIDI panic: stops the transport, then silences every open MIDI output and every soft synth
// of the engine's project. With the "PanicStrength" setting on, a note-off for each of the 128
// notes goes out first on every channel; then nine resets per channel (pitch wheel centred,
// modulation, volume, pan, the three pedals, reset all controllers, all notes off). Channels a
// control surface claims on a port are left alone, and the controller resets skip channels whose
// instrument asks for none. Progress shows in the shared progress dialog, whose Cancel stops the
// sending at once. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/system/win_scalars.h"

class CMidiOutDev;
class CSeq;
class CTransportCommands;
class CWnd;
class ITransportShell;

namespace shell {

struct PanicRow {
    std::uint8_t status;  // the channel goes into the low nibble
    std::uint8_t data1;
    std::uint8_t data2;
};
inline constexpr std::array<PanicRow, 9> kPanicRows = {{
    {0xE0, 0x00, 0x40},
    {0xB0, 1, 0},
    {0xB0, 7, 127},
    {0xB0, 10, 64},
    {0xB0, 64, 0},
    {0xB0, 66, 0},
    {0xB0, 67, 0},
    {0xB0, 121, 0},
    {0xB0, 123, 0},
}};

class CMidiPanic {
public:
    static constexpr UINT kTitle = 16537, kNotesText = 16535, kControllersText = 16536;
    static constexpr int kNotes = 128;
    // Steps of the progress: the note pass and the rows, or the rows alone.
    static constexpr int kStepsWithNotes = kNotes + 9;

    CMidiPanic(ITransportShell& shell, CTransportCommands& transport) : m_shell(shell), m_transport(transport) {}

    // The whole panic; `owner` is the progress dialog's parent (null: the main window). FALSE
    // when the user cancelled it.
    BOOL Run(CWnd* owner);

private:
    // A progress step; FALSE when the user cancelled.
    BOOL Step(CWnd* owner, int done, int total, UINT text);
    // Sends one message, waiting a moment for a port that is not ready; a port that stays so is
    // given up for the rest of the panic.
    void Send(CMidiOutDev* device, std::uint32_t message);
    void SendNoteOffs(std::int32_t note);
    void SendRow(const PanicRow& row);
    // The engine's project and its soft-synth outputs, for sending and for the stop call.
    CSeq* EngineProject();

    ITransportShell& m_shell;
    CTransportCommands& m_transport;
    std::vector<CMidiOutDev*> m_givenUp;
};

}  // namespace shell
