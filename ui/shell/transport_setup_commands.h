// The commands that set up what the transport plays: loop on/off and loop from the selection,
// the play range on/off and from the selection, jumps to the next and previous marker, the three
// tempo-ratio choices (Shift edits one), arming, disarming and snapshots of automation, the
// automation mode and record mode, the audio engine switch, dropping the last recorded take and the MIDI panic.
// The main frame's handlers and update rules call them. What they need of the application, the
// frame and the documents comes through ITransportShell; the stop and range changes go through
// the transport commands. UI thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"
#include "ui/shell/transport_commands.h"

class CSeq;
class CWnd;
struct IParamConnectionGroups;

inline constexpr UINT ID_LOOP_TOGGLE = 32954;
inline constexpr UINT ID_LOOP_TOGGLE_BAR = 34087;
inline constexpr UINT ID_LOOP_FROM_SELECTION = 32976;
inline constexpr UINT ID_RANGE_FROM_SELECTION = 33022;
inline constexpr UINT ID_RANGE_TOGGLE = 32953;
inline constexpr UINT ID_NEXT_MARKER = 32824;
inline constexpr UINT ID_PREVIOUS_MARKER = 32823;
inline constexpr UINT ID_TEMPO_RATIO_FIRST = 32774;  // 32774, 32775, 32776: choices 0, 1, 2
inline constexpr UINT ID_AUTOMATION_SNAPSHOT = 33436;
inline constexpr UINT ID_ARM_ALL_AUTOMATION = 33440;
inline constexpr UINT ID_DISARM_ALL_AUTOMATION = 33439;
inline constexpr UINT ID_AUTOMATION_MODE_TOGGLE = 33444;
inline constexpr UINT ID_AUDIO_ENGINE_TOGGLE = 33614;
inline constexpr UINT ID_DROP_LAST_RECORD_STREAM = 32902;
inline constexpr UINT ID_MIDI_PANIC = 32822;
// The automation record mode dialog.
inline constexpr UINT ID_AUTOMATION_RECORD_MODE = 33547;
// A command of the map that is always disabled and never run.
inline constexpr UINT ID_NEVER_ENABLED_B = 33618;

// The enable, check and (where the rule sets one) text of a command.
struct SetupCommandState {
    BOOL enabled = FALSE;
    BOOL checked = FALSE;
    // Set only for the audio engine switch while it is enabled: the item's text.
    CString text;
};

class CTransportSetupCommands {
public:
    // The hint every open document hears of a loop or range change.
    static constexpr std::int32_t kHintPlayRange = 1;
    // Texts and dialog resources.
    static constexpr UINT kTempoRatioCaption = 16622, kTempoRatioPrompt = 16623;
    static constexpr DWORD kTempoRatioHelp = 526;
    static constexpr UINT kTakeDropped = 17205;
    static constexpr UINT kEngineStopped = 18338, kEngineRunning = 18339;
    // Tempo ratios are 1/64 units: 64 is normal speed.
    static constexpr std::int32_t kTempoRatioMin = 1, kTempoRatioMax = 255;

    // The transport commands must outlive this object.
    CTransportSetupCommands(ITransportShell& shell, CTransportCommands& transport);

    // Whether the id is one of these commands.
    static bool Handles(UINT id);
    // Every id, for registration.
    static const UINT* Ids(int* count);

    // Runs the command (the frame runs it only while its update rule enables it). `owner` is
    // the window that owns a prompt the command opens.
    void Run(UINT id, CWnd* owner);
    SetupCommandState GetCommandState(UINT id);

    void OnLoopToggle();
    void OnLoopFromSelection();
    void OnRangeFromSelection();
    void OnRangeToggle();
    void OnNextMarker();
    void OnPreviousMarker();
    // Selects choice `index` (0..2); with Shift held edits its value instead.
    void OnTempoRatio(std::uint32_t index, CWnd* owner);
    void OnAutomationSnapshot();
    void OnArmAllAutomation();
    void OnDisarmAllAutomation();
    void OnAutomationModeToggle();
    void OnAudioEngineToggle();
    void OnDropLastRecordStream();
    void OnPanic(CWnd* owner);
    // The automation record mode dialog over the transport's project; OK sets the mode and the
    // punch times on its automation document and tells every document (hint 1).
    void OnAutomationRecordMode();

private:
    BOOL IsStopped() { return !m_shell.IsPlayingFlag() && !m_shell.IsRecordingFlag(); }
    // The active project when it has a document, else null.
    CSeq* ActiveProjectWithDocument();
    // Runs `work` under the wait cursor with the active project and its automation groups;
    // nothing without either.
    void WithAutomationGroups(const std::function<void(CSeq*, IParamConnectionGroups*)>& work);
    // The now time and the return-to time of the project's document go to `uticks`.
    void GoTo(CSeq* seq, std::int64_t uticks);

    ITransportShell& m_shell;
    CTransportCommands& m_transport;
};
