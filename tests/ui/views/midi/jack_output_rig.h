// Test rig: the program's hardware MIDI output 0 opened on a JACK peer's "sink" port, with the
// program's MIDI port services as the data model's outputs, so that what a view sends to a
// track's output is read back as bytes. Needs a JACK server (tools/jack_service.sh).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "interfaces/midi_out_ports.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "midi/ports/port_services.h"
#include "model/seq/seq_services.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "tests/support/jack_peer.h"

namespace vexil_test {

class JackOutputRig {
public:
    using Bytes = std::vector<std::uint8_t>;

    // False when no JACK server answers (nothing is opened then).
    bool Open() {
        peer_ = std::make_unique<JackMidiPeer>();
        if (!peer_->Running())
            return false;
        platform::midi::RefreshDevices();
        SetMidiDeviceCore(core_.get());
        WritePrivateProfileStringW(u"MIDI Output Devices", u"0", peer_->PortName("sink").c_str(), u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"0", u"ZRBSEQ.INI");
        // Only what the test sends reaches the peer: no local-control messages when the port opens.
        WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
        platform::registry::reloadFromConfigFolder();
        CreateMidiOutDevices(0);
        open_ = true;
        if (!InitMidiOutputs())
            return false;
        before_ = GetMidiOutPorts();
        SetMidiOutPorts(&MidiPortServices());
        return true;
    }
    void Close() {
        if (open_) {
            SetMidiOutPorts(before_);
            FinishMidiOutputs();
            DeleteMidiOutDevices();
            SetMidiDeviceCore(nullptr);
            platform::midi::RefreshDevices();
            open_ = false;
        }
        peer_.reset();
    }
    bool IsOpen() const { return open_; }
    // The first `n` bytes the peer heard.
    Bytes Heard(std::size_t n) {
        Bytes got = peer_->WaitForSink(n);
        got.resize(std::min(got.size(), n));
        return got;
    }

private:
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    std::unique_ptr<JackMidiPeer> peer_;
    IMidiOutPorts* before_ = nullptr;
    bool open_ = false;
};

}  // namespace vexil_test
