// Test helper: the sequencer engine playing a project to the in-process loopback MIDI port,
// without threads of its own. The program's clock is a manual clock the test advances, the
// internal clock's windows are refilled by the pump between steps (as the play thread does),
// and the audio side is the clock tests' fake transport. Start() brings the engine up with its
// output on the loopback pair; StopPlayback() and Stop() take it down (the caller destroys its
// projects between the two). What the port carried is read back with its time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "midi/engine_state.h"
#include "midi/ports/port_selection.h"
#include "model/clock/timer_manager.h"
#include "platform/com/class_registry.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/support/fake_clock_neighbours.h"

namespace vexil_test {

struct PlayedMessage {
    std::uint32_t ms;
    std::vector<std::uint8_t> bytes;
};

class PlayProjectRig {
public:
    PlayProjectRig() = default;
    PlayProjectRig(const PlayProjectRig&) = delete;
    PlayProjectRig& operator=(const PlayProjectRig&) = delete;
    ~PlayProjectRig() {
        StopPlayback();
        Stop();
    }

    // The engine up over the plug-in library `pelmoxa`, its output open on the loopback pair.
    void Start(const std::filesystem::path& pelmoxa) {
        platform::registry::reloadFromConfigFolder();
        SetMidiDeviceCore(core.get());
        SetSeqEngineState(&state);
        installed_ = true;
        platform::DynamicLibrary lib;
        EXPECT_TRUE(lib.load(std::filesystem::absolute(pelmoxa))) << lib.error();
        auto reg = lib.function<HRESULT (*)()>("DllRegisterServer");
        EXPECT_TRUE(reg && reg() == S_OK);
        EXPECT_EQ(StartSequencerEngine(kDriverModelWave, TRUE), kSeqEngineStarted);
        transport = GetTransportControl();
        EXPECT_EQ(OpenMidiOutputByName(kLoopbackName), 1);
        for (std::int32_t i = 0; i < GetMidiOutPortCount(); ++i)
            if (GetMidiOutPortName(i) == kLoopbackName)
                port = i;
        EXPECT_GE(port, 0);
        platform::midi::ClearLoopbackLog(0);
    }
    // Playback stopped, the engine's playing state cleared.
    void StopPlayback() {
        if (transport)
            transport->StopPlaybackNow(false);
        state.SetPlaying(0);
    }
    // The engine down and the devices forgotten; the projects it played are gone.
    void Stop() {
        if (!installed_)
            return;
        StopSequencerEngine();
        SetSeqEngineState(nullptr);
        SetMidiDeviceCore(nullptr);
        CoFreeUnusedLibrariesEx(0, 0);
        transport = nullptr;
        installed_ = false;
    }

    // Lets `ms` pass in steps of 10 ms, refilling the windows between steps.
    void Run(std::uint32_t ms) {
        for (std::uint32_t done = 0; done < ms; done += 10) {
            clock.advance(10);
            if (CTimerManager* timers = GetTransport())
                timers->Pump(1, 0);
        }
    }
    // What left the loopback output since the last call, with the time from `origin`.
    std::vector<PlayedMessage> Played(std::uint64_t origin) {
        std::vector<PlayedMessage> out;
        for (const auto& r : platform::midi::LoopbackLog(0))
            out.push_back({static_cast<std::uint32_t>(r.timeMs - origin), r.bytes});
        platform::midi::ClearLoopbackLog(0);
        return out;
    }
    static std::vector<std::vector<std::uint8_t>> Bytes(const std::vector<PlayedMessage>& played) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& m : played)
            out.push_back(m.bytes);
        return out;
    }

    static constexpr const char16_t* kLoopbackName = u"Vexil Loopback";

    platform::ManualClock clock{1000};
    std::unique_ptr<CSeqCore> core = std::make_unique<CSeqCore>();
    ClockJournal clockJournal;
    FakeAudioTransport audio{&clockJournal};
    CEngineState state;
    CTransportControl* transport = nullptr;
    // The loopback pair's output port.
    std::int32_t port = -1;

private:
    bool installed_ = false;
};

}  // namespace vexil_test
