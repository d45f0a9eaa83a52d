// CRemoteControlProps: the settings of a MIDI remote control as the remote-control dialog edits
// them: the message kind, the number of each kind that has one, channel and port, and the bytes
// before and after a system-exclusive value (shown to the user as hexadecimal text). A new
// record is a note-toggle binding on note 0, channel 0, port 0 with empty byte blocks.
#pragma once

#include <cstdint>
#include <vector>

class CRemoteControlProps {
public:
    // The message kinds, numbered as the MIDI connections number them.
    static constexpr std::int32_t kNoteToggle = 7;
    static constexpr std::int32_t kNote = 8;

    std::int32_t messageType = kNoteToggle;
    std::uint16_t controller = 0;
    std::uint16_t nrpn = 0;
    std::uint16_t rpn = 0;
    // The note of both note kinds.
    std::uint16_t note = 0;
    // Negative: the binding keeps the channel it has.
    std::int16_t channel = 0;
    std::uint16_t port = 0;
    std::vector<std::uint8_t> prefix;
    std::vector<std::uint8_t> suffix;
};
