// The document's rows for the registered MIDI plug-ins (the older "MIDI Plugins" registry list,
// one command per entry from 57152): choosing one makes the plug-in, joins it to the project's
// MIDI-effect host and opens it stand-alone in a property window through the console's registered
// property views (none registered: the item does nothing). Nothing of it is undoable.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

class CQuorvaneMFCDoc;

namespace commands {

inline constexpr UINT kFirstRegisteredMidiPlugInCommand = 57152;
inline constexpr UINT kLastRegisteredMidiPlugInCommand = 57343;
// The property window kind of a stand-alone plug-in.
inline constexpr std::uint32_t kStandalonePropsViewKind = 5;

// Opens the plug-in of the registry entry the id stands for; FALSE when a step fails (no entry,
// no such class, a plug-in that does not join the host, no property views).
BOOL ShowRegisteredMidiPlugIn(CQuorvaneMFCDoc& doc, UINT id);
// On while neither the transport nor the audio engine runs and the id has a registry entry.
BOOL CanShowRegisteredMidiPlugIn(UINT id);
void InstallRegisteredMidiPlugInRows(CQuorvaneMFCDoc& doc);

}  // namespace commands
