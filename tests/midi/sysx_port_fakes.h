// A project's MIDI ports for tests of what the engine sends outside the play
// packets: one recording soft-synth output (port 0 while no hardware port is
// open) and one router output (port 1), the same for every project.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_enum.h"
#include "platform/system/clock.h"

namespace vexil_test {

// An output that records each long message with the tick it went out at.
class SysxRecordingOut final : public CMidiOutDev {
public:
    SysxRecordingOut() : CMidiOutDev(0xFFFFFFFFu - 1, u"Sysx Synth") {}
    bool IsOpen() override { return true; }
    bool Open() override { return true; }
    void Close() override {}
    bool SendShortMsg(std::uint32_t) override { return true; }
    bool SendLongMsg(const std::uint8_t* data, std::int32_t length) override {
        if (refuse)
            return false;
        packets.emplace_back(data, data + length);
        ticks.push_back(GetTickCount());
        return true;
    }
    bool IsFmSynth() override { return true; }
    void SetTrackMute(std::int32_t, std::int32_t, std::int32_t) override {}
    void SetTrackKeyOffset(std::int32_t, std::int32_t) override {}
    void SetTrackKeyOffset2(std::int32_t, std::int32_t) override {}
    void SetTrackVelocityOffset(std::int32_t, std::int32_t) override {}
    void SetTrackVelocityOffset2(std::int32_t, std::int32_t) override {}

    bool refuse = false;
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::uint32_t> ticks;
};

// One soft-synth output and one router output for every project.
class SysxFakeProject final : public IProjectMidiPorts {
public:
    CMidiOutDev* synth = nullptr;
    CMidiOutDev* router = nullptr;
    std::int32_t GetSynthOutputCount() override { return 1; }
    CMidiOutDev* GetSynthOutput(std::int32_t) override { return synth; }
    std::u16string GetSynthDisplayName(std::int32_t) override { return u"Synth"; }
    std::int32_t GetProjectOutputCount() override { return 1; }
    CMidiOutDev* GetProjectOutput(std::int32_t) override { return router; }
    std::u16string GetInstrumentName(std::int32_t, std::int32_t) override { return u""; }
    std::int32_t GetRackInputCount() override { return 0; }
    std::u16string GetRackInputName(std::int32_t) override { return u""; }
    bool IsRackInputUnused(std::int32_t) override { return true; }
    std::int32_t GetEnabledSynthCount() override { return 1; }
    std::u16string GetEnabledSynthName(std::int32_t) override { return u"Synth"; }
    std::int32_t GetEnabledSynthsBefore(std::int32_t) override { return 0; }
    CDestinations* GetDestinations() override { return nullptr; }
};

inline SysxFakeProject g_sysxProject;

inline IProjectMidiPorts* SysxLookup(CBaseSeqCont*) {
    return &g_sysxProject;
}

}  // namespace vexil_test
