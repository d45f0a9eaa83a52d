// CMidiInputMonitor::CEventObserver: an input observer that takes live MIDI
// as sequencer events. Notes, key and channel pressure, controllers and the
// wheel become channel events; runs of RPN and NRPN controllers become one
// parameter event (a data-entry low byte delivers it again, merged); note-offs
// (also note-ons of velocity 0), controller 123, program changes and system
// messages give none. Whole system-exclusive messages become data events.
// Called on the MIDI input thread, under the monitor's lock.
#pragma once

#include <cstdint>
#include <memory>

#include "model/input/midi_input_monitor.h"

class CEvent;
class CRpnTranslator;

class CMidiInputMonitor::CEventObserver : public CMidiInputMonitor::CObserver {
public:
    CEventObserver();
    ~CEventObserver() override;
    CEventObserver(const CEventObserver&) = delete;
    CEventObserver& operator=(const CEventObserver&) = delete;

    void OnShortMsg(std::uint32_t message, const MidiInputRecord* input) override;
    void OnSysx(const std::uint8_t* bytes, std::uint16_t length,
                const MidiInPortEntry* port) override;
    virtual void OnEvent(const CEvent& event) = 0;

private:
    std::unique_ptr<CRpnTranslator> m_translator;
    // The event delivered last: a data-entry low byte merges into it.
    std::unique_ptr<CEvent> m_pending;
};
