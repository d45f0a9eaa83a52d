// Test helper: the sequencer engine running MIDI-only on a fresh configuration folder, with
// its one MIDI output on a JACK peer's "sink" port, so that a test hears what a project
// plays. The audio side is the clock tests' fake transport. Start() answers whether the
// engine came up; the destructor stops it and forgets the devices. UI thread only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine_state.h"
#include "midi/ports/port_selection.h"
#include "model/seq/seq_services.h"
#include "platform/com/class_registry.h"
#include "platform/midi/devices.h"
#include "platform/system/dynlib.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/jack_peer.h"

namespace vexil_test {

class JackEngineRig {
public:
    JackEngineRig() = default;
    JackEngineRig(const JackEngineRig&) = delete;
    JackEngineRig& operator=(const JackEngineRig&) = delete;
    ~JackEngineRig() {
        if (started_) {
            state.SetCurrentSeq(nullptr, 0);
            StopSequencerEngine();
        }
        if (core_) {
            SetSeqEngineState(nullptr);
            SetMidiDeviceCore(nullptr);
            CoFreeUnusedLibrariesEx(0, 0);
            platform::midi::RefreshDevices();
        }
    }

    // Call with ASSERT_NO_FATAL_FAILURE: the engine up, MIDI output 0 on the peer's sink.
    void Start(JackMidiPeer& peer, const std::filesystem::path& pelmoxa) {
        platform::midi::RefreshDevices();
        const std::u16string sink = peer.PortName("sink");
        WritePrivateProfileStringW(u"MIDI Output Devices", u"0", sink.c_str(), u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"0", u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"Options", u"SendLocalOff", u"0", u"ZRBSEQ.INI");
        platform::registry::reloadFromConfigFolder();

        core_ = std::make_unique<CSeqCore>();
        SetMidiDeviceCore(core_.get());
        SetSeqEngineState(&state);
        ASSERT_TRUE(lib_.load(std::filesystem::absolute(pelmoxa))) << lib_.error();
        auto reg = lib_.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg && reg() == S_OK);
        ASSERT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineStarted);
        started_ = true;
        ASSERT_NE(GetTransportControl(), nullptr);
        ASSERT_EQ(GetMidiOutPortCount(), 1);
    }

    ScopedConfigFolder home;
    CEngineState state;
    ClockJournal clockJournal;
    FakeAudioTransport audio{&clockJournal};
    Journal journal;
    FakeAudioDocumentFactory factory{&journal};

private:
    std::unique_ptr<CSeqCore> core_;
    platform::DynamicLibrary lib_;
    bool started_ = false;
};

}  // namespace vexil_test
