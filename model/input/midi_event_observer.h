// CMidiInputMonitor::CEventObserver: an input observer that takes live MIDI
// as sequencer events. Short messages become channel events (note-offs,
// including note-ons of velocity 0, and system messages give none) and
// system-exclusive buffers become data events; both go to OnEvent. Called on
// the MIDI input thread.
#pragma once

#include <cstdint>

#include "model/input/midi_input_monitor.h"

class CEvent;

class CMidiInputMonitor::CEventObserver : public CMidiInputMonitor::CObserver {
public:
    void OnShortMsg(std::uint32_t message, const MidiInputRecord* input) override;
    void OnSysx(const std::uint8_t* bytes, std::uint16_t length,
                const MidiInPortEntry* port) override;
    virtual void OnEvent(const CEvent& event) = 0;
};
