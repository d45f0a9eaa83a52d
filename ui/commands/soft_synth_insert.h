// Inserting a soft synth (or a ReWire device) into the project's synth rack from the plug-in
// menus, with the tracks that make it usable as one undo step: an audio track for each output
// (or for the first), and a MIDI track whose output port is the new synth. The six insert options
// are program-wide, kept under the application key "InsertDXiSynthOptions" and shown by the
// options dialog (IEditCommandPrompts::RunInsertSoftSynthOptions). The document's plug-in menu
// rows for soft synths and ReWire devices are built here too. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CPlugIn;
class CQuorvaneMFCDoc;
class IProjectDocument;

namespace commands {

inline constexpr UINT kFirstSoftSynthCommand = 56128;
inline constexpr UINT kLastSoftSynthCommand = 56383;
inline constexpr UINT kFirstReWireCommand = 57120;
inline constexpr UINT kLastReWireCommand = 57151;
// Sent to the main window afterwards: show the synth rack; switch the audio engine on.
inline constexpr UINT kCmdShowSynthRack = 33216;
inline constexpr UINT kCmdAudioEnginePower = 33614;
// Strings: the undo step, the creation failure of a synth and of a ReWire device.
inline constexpr std::uint32_t kInsertSynthUndoName = 18235;
inline constexpr std::uint32_t kSynthCreateFailed = 17542;
inline constexpr std::uint32_t kReWireCreateFailed = 18414;
// The title of the progress shown while the tracks are made.
inline constexpr std::uint32_t kInsertSynthProgressTitle = 27007;

struct SoftSynthInsertOptions {
    BOOL perOutputTracks = FALSE;  // "CreatePerOutputAudioTracks"
    BOOL midiSourceTrack = TRUE;   // "CreateMidiSourceTrack"
    BOOL mainOutputTrack = TRUE;   // "CreateMasterOutAudioTrack"
    BOOL askEveryTime = TRUE;      // "AskEveryTime"
    BOOL showRack = FALSE;         // "ShowRackOnSynthInsert"
    BOOL showProperties = FALSE;   // "ShowPropsOnSynthInsert"
};

// The program's options, read from the registry on first use (a missing value keeps its default).
SoftSynthInsertOptions& GetSoftSynthInsertOptions();
// Takes the values and writes all six to the registry.
void StoreSoftSynthInsertOptions(const SoftSynthInsertOptions& options);
// Reads the registry again on next use (a new configuration, tests).
void ForgetSoftSynthInsertOptions();

// Inserts the plug-in's synth: not while recording, not without a plug-in, not when the options
// dialog (asked when "AskEveryTime" is on) is not confirmed. A synth that cannot be created is
// taken out again and reported. The tracks are one undo step (none when no track is made); the
// synth stays in the rack when a track fails. TRUE when the synth was inserted and every track
// was made.
BOOL InsertSoftSynth(IProjectDocument* document, CPlugIn* plugin);

// Opens (or brings forward) the property window of the rack's synth at `rackIndex` through the
// console's registered property views, as a rack synth's window. FALSE without the views, or when
// the index holds no loaded synth.
BOOL ShowSynthProperties(IProjectDocument* document, std::int32_t rackIndex);

// Soft synth and ReWire items: enabled while neither the transport nor the audio engine runs and
// the id has a plug-in of its list; a ReWire device whose name begins the display name of a
// ReWire device of the rack is off.
BOOL CanInsertSoftSynthFromCommand(CQuorvaneMFCDoc& doc, UINT id);
void InstallSoftSynthRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
