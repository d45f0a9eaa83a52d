// What a track takes its input from, as text and as popup menus: an audio track's audio input
// (an input index of CInPortEnum, -1 for none) and a MIDI track's MIDI input filter (a channel
// mask per MIDI input port and the name of the filter preset last applied). The strip choosers,
// the track properties dialog and the input sources dialog share these. The apply operations
// change the track (or the filter) directly and make no undo record; while the transport
// records, the menus are greyed and the apply operations change nothing.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"
#include "platform/system/cstring.h"

class CMenu;
class IInstrument;
class CMidiInputFilter;
class CSeq;
class CTrack;

namespace track_inputs {

// Command ids of the MIDI source menu.
inline constexpr UINT kMidiNone = 1;
inline constexpr UINT kMidiConfigure = 2;
inline constexpr UINT kMidiAllOmni = 20;
inline constexpr UINT kMidiPortBase = 40;
inline constexpr UINT kMidiPresetBase = 1000;
// Command ids of the audio input menu: none, and an input's list slot + kAudioSlotBase.
inline constexpr UINT kAudioNone = 1;
inline constexpr UINT kAudioSlotBase = 2;
// The drum map manager entry of the output port menus.
inline constexpr UINT kDrumMapManager = 33758;

// Whether the transport records (inputs are locked then).
bool IsRecording();

// The text of the track's input; E_POINTER without a track or text.
HRESULT GetTrackInputText(CTrack* track, CString* text);
// The same for a MIDI input filter alone.
CString MidiFilterText(const CMidiInputFilter& filter);

// The MIDI source menu over the track's filter (an empty filter without a track).
void BuildMidiSourceMenu(CMenu* menu, CTrack* track, CSeq* seq);
// Carries out a command of that menu on a filter: 1 when nothing was done, 0 when done.
int ApplyMidiSourceFilterChoice(UINT id, CMidiInputFilter* filter, CSeq* seq);
// The same on the track's filter (an empty one without a track).
int ApplyMidiSourceMenuChoice(UINT id, CTrack* track, CSeq* seq);

// The audio input menu of the track.
void BuildAudioInputMenu(CMenu* menu, CTrack* track);
// The input a command of that menu chooses: E_POINTER without `input`, 1 while recording (input
// untouched), else 0 with the input index (-1 for none).
HRESULT ApplyAudioInputMenuChoice(UINT id, std::int32_t* input, CSeq* seq);

// The instrument a MIDI output port plays on a channel (the default instrument when none is
// assigned).
IInstrument* InstrumentOf(std::int32_t port, std::int32_t channel);

// The text of an audio input index: its name, or string 16749 for none.
CString AudioInputText(CSeq* seq, std::int32_t input);

// The MIDI input filter sheet that command 2 of the MIDI source menu opens; registered by the
// program. Without one command 2 does nothing.
class IMidiInputFilterSheet {
public:
    // Runs the sheet over the filter; true when the user accepted it.
    virtual bool EditFilter(CSeq* seq, CMidiInputFilter* filter) = 0;

protected:
    ~IMidiInputFilterSheet() = default;
};
void SetMidiInputFilterSheet(IMidiInputFilterSheet* sheet);
IMidiInputFilterSheet* GetMidiInputFilterSheet();

}  // namespace track_inputs
