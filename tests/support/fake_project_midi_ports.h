// A project's MIDI ports beyond the hardware, as the port numbering asks for them: named soft-synth
// outputs and a number of other project outputs (without devices), and nothing else. Install it
// with SetProjectMidiPortsLookup through Lookup(); the test uninstalls it.
#pragma once

#include <string>
#include <vector>

#include "midi/ports/port_enum.h"

namespace vexil_test {

class FakeProjectMidiPorts final : public IProjectMidiPorts {
public:
    FakeProjectMidiPorts() = default;
    // Once gone, the lookup answers no project ports.
    ~FakeProjectMidiPorts() {
        if (Current() == this)
            Current() = nullptr;
    }
    FakeProjectMidiPorts(const FakeProjectMidiPorts&) = delete;
    FakeProjectMidiPorts& operator=(const FakeProjectMidiPorts&) = delete;

    std::vector<std::u16string> synthNames;
    std::int32_t projectOutputs = 0;
    // The rack's outputs, `rackInputsPerSynth` to each enabled synth in order.
    std::int32_t rackInputs = 0;
    std::int32_t rackInputsPerSynth = 1;

    std::int32_t GetSynthOutputCount() override { return static_cast<std::int32_t>(synthNames.size()); }
    CMidiOutDev* GetSynthOutput(std::int32_t) override { return nullptr; }
    std::u16string GetSynthDisplayName(std::int32_t i) override {
        return i >= 0 && i < GetSynthOutputCount() ? synthNames[static_cast<std::size_t>(i)] : std::u16string();
    }
    std::int32_t GetProjectOutputCount() override { return projectOutputs; }
    CMidiOutDev* GetProjectOutput(std::int32_t) override { return nullptr; }
    std::u16string GetInstrumentName(std::int32_t, std::int32_t) override { return {}; }
    std::int32_t GetRackInputCount() override { return rackInputs; }
    std::u16string GetRackInputName(std::int32_t) override { return {}; }
    bool IsRackInputUnused(std::int32_t) override { return true; }
    std::int32_t GetEnabledSynthCount() override { return 0; }
    std::u16string GetEnabledSynthName(std::int32_t) override { return {}; }
    std::int32_t GetEnabledSynthsBefore(std::int32_t input) override {
        return input >= 0 && input < rackInputs && rackInputsPerSynth > 0 ? input / rackInputsPerSynth : 0;
    }
    CDestinations* GetDestinations() override { return nullptr; }

    // The one fake the lookup answers for every project.
    static FakeProjectMidiPorts*& Current() {
        static FakeProjectMidiPorts* current = nullptr;
        return current;
    }
    static IProjectMidiPorts* Lookup(CBaseSeqCont*) { return Current(); }
    void Install() {
        Current() = this;
        SetProjectMidiPortsLookup(&Lookup);
    }
};

}  // namespace vexil_test
