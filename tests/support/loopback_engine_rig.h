// Test helper for the stress tests: the sequencer engine with its own play and input threads
// on a fresh registry folder, its MIDI output on the in-process loopback pair (and, when asked,
// its MIDI input 0 on the loopback pair's input, which InjectLoopbackInput feeds as a device
// would), and the program's clock a manual clock that a thread of the rig advances, so that
// playback runs in virtual time. The audio side is the clock tests' fake transport.
// Start() with ASSERT_NO_FATAL_FAILURE; Stop() (or the destructor) ends the time thread and
// the engine and forgets the devices.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine_state.h"
#include "midi/ports/port_selection.h"
#include "platform/com/class_registry.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "platform/system/dynlib.h"
#include "platform/system/ini.h"
#include "platform/system/registry.h"
#include "tests/support/fake_clock_neighbours.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/registry_folder.h"

namespace vexil_test {

class LoopbackEngineRig {
public:
    LoopbackEngineRig() = default;
    LoopbackEngineRig(const LoopbackEngineRig&) = delete;
    LoopbackEngineRig& operator=(const LoopbackEngineRig&) = delete;
    ~LoopbackEngineRig() { Stop(); }

    // The engine up with MIDI output `port` on the loopback pair; with loopbackInput, MIDI
    // input 0 is the pair's input.
    void Start(const std::filesystem::path& pelmoxa, bool loopbackInput) {
        core_ = std::make_unique<CSeqCore>();
        SetMidiDeviceCore(core_.get());
        SetSeqEngineState(&state);
        ASSERT_TRUE(lib_.load(std::filesystem::absolute(pelmoxa))) << lib_.error();
        auto reg = lib_.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg && reg() == S_OK);
        if (loopbackInput) {
            platform::midi::RefreshDevices();
            WritePrivateProfileStringW(u"MIDI Input Devices", u"0", kLoopbackName, u"ZRBSEQ.INI");
            WritePrivateProfileStringW(u"MIDI Input Devices", u"MaxInPort", u"0", u"ZRBSEQ.INI");
            platform::registry::reloadFromConfigFolder();
        }
        ASSERT_EQ(StartSequencerEngine(kDriverModelWave, FALSE), kSeqEngineStarted);
        started_ = true;
        ASSERT_NE(GetTransportControl(), nullptr);
        if (loopbackInput)
            ASSERT_EQ(GetMidiInPortCount(), 1);
        ASSERT_EQ(OpenMidiOutputByName(kLoopbackName), 1);
        for (std::int32_t i = 0; i < GetMidiOutPortCount(); ++i)
            if (GetMidiOutPortName(i) == kLoopbackName)
                port = i;
        ASSERT_GE(port, 0);
    }

    // Virtual time passes (2 ms a step) on a thread of its own until Stop.
    void StartVirtualTime() {
        if (time_.joinable())
            return;
        time_ = std::thread([this] {
            while (!timeDone_.load()) {
                clock.advance(2);
                std::this_thread::yield();
            }
        });
    }
    void StopVirtualTime() {
        timeDone_.store(true);
        if (time_.joinable())
            time_.join();
    }

    // The caller has made the engine's current project null and destroyed its projects.
    void Stop() {
        StopVirtualTime();
        if (started_)
            StopSequencerEngine();
        started_ = false;
        if (core_) {
            SetSeqEngineState(nullptr);
            SetMidiDeviceCore(nullptr);
            CoFreeUnusedLibrariesEx(0, 0);
            core_.reset();
        }
    }

    static constexpr const char16_t* kLoopbackName = u"Vexil Loopback";

    ScopedRegistryFolder home;
    platform::ManualClock clock{1000};
    ClockJournal clockJournal;
    FakeAudioTransport audio{&clockJournal};
    CEngineState state;
    Journal journal;
    FakeAudioDocumentFactory factory{&journal};
    // The loopback pair's MIDI output port.
    std::int32_t port = -1;

private:
    std::unique_ptr<CSeqCore> core_;
    platform::DynamicLibrary lib_;
    bool started_ = false;
    std::thread time_;
    std::atomic<bool> timeDone_{false};
};

}  // namespace vexil_test
