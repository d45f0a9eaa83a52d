// The program's hardware MIDI output 0 opened on a loopback pair of its own,
// with the program's MIDI port services as the data model's outputs: what is
// sent to port 0 is read back as the bytes the pair's output carried. Only
// what the test sends reaches the pair (no local-control messages on opening).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "midi/ports/port_services.h"
#include "model/seq/seq_services.h"
#include "platform/midi/devices.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"

class LoopbackMidiOutput {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit LoopbackMidiOutput(std::u16string name) : name_(std::move(name)) {}
    ~LoopbackMidiOutput() { Close(); }
    LoopbackMidiOutput(const LoopbackMidiOutput&) = delete;
    LoopbackMidiOutput& operator=(const LoopbackMidiOutput&) = delete;

    bool Open() {
        platform::midi::LoopbackOptions options;
        options.name = name_;
        pair_ = platform::midi::AddLoopbackPair(options);
        SetMidiDeviceCore(core_.get());
        WritePrivateProfileStringW(u"MIDI Output Devices", u"0", options.name.c_str(), u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"0", u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
        platform::registry::reloadFromConfigFolder();
        CreateMidiOutDevices(0);
        open_ = true;
        if (!InitMidiOutputs() || ::GetMidiOutPortCount() != 1)
            return false;
        before_ = GetMidiOutPorts();
        SetMidiOutPorts(&MidiPortServices());
        platform::midi::ClearLoopbackLog(pair_);
        return true;
    }
    void Close() {
        if (!open_)
            return;
        SetMidiOutPorts(before_);
        FinishMidiOutputs();
        DeleteMidiOutDevices();
        SetMidiDeviceCore(nullptr);
        platform::midi::RemoveAddedLoopbackPairs();
        open_ = false;
    }
    // Every message the pair's output carried since the last call.
    std::vector<Bytes> Heard() {
        std::vector<Bytes> out;
        for (const platform::midi::LoopbackRecord& r : platform::midi::LoopbackLog(pair_))
            out.push_back(r.bytes);
        platform::midi::ClearLoopbackLog(pair_);
        return out;
    }

private:
    std::u16string name_;
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    std::size_t pair_ = 0;
    IMidiOutPorts* before_ = nullptr;
    bool open_ = false;
};
