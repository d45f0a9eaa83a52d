// The port numbers the whole program uses. Output numbers run over the open
// hardware outputs, then the project's soft-synth outputs, then its other outputs
// (routers); track input numbers are -1 (none), the audio input channels (0 up)
// and the soft-synth rack's inputs (-2 down). Value objects made on the spot by
// any thread that reads the port lists; the project's ports come through a lookup
// installed by the synth rack's owner, the audio inputs through the audio side.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/guid.h"

class CBaseSeqCont;
class CDestinations;
class CMidiOutDev;

// What a project offers beyond the hardware: its synth rack and its router outputs.
class IProjectMidiPorts {
public:
    virtual std::int32_t GetSynthOutputCount() = 0;
    virtual CMidiOutDev* GetSynthOutput(std::int32_t index) = 0;
    virtual std::u16string GetSynthDisplayName(std::int32_t index) = 0;
    virtual std::int32_t GetProjectOutputCount() = 0;
    virtual CMidiOutDev* GetProjectOutput(std::int32_t index) = 0;
    // The instrument the project assigns to a hardware port and channel; empty for
    // the default instrument.
    virtual std::u16string GetInstrumentName(std::int32_t port, std::int32_t channel) = 0;
    // The rack's inputs, and its enabled synths in rack order.
    virtual std::int32_t GetRackInputCount() = 0;
    virtual std::u16string GetRackInputName(std::int32_t input) = 0;
    virtual bool IsRackInputUnused(std::int32_t input) = 0;
    virtual std::int32_t GetEnabledSynthCount() = 0;
    virtual std::u16string GetEnabledSynthName(std::int32_t index) = 0;
    // How many enabled synths come before the synth that owns rack input `input`.
    virtual std::int32_t GetEnabledSynthsBefore(std::int32_t input) = 0;
    // The project's output destinations that routers expand their output over; may be null.
    virtual CDestinations* GetDestinations() = 0;

protected:
    ~IProjectMidiPorts() = default;
};

// The audio engine's input side as the track inputs need it: its input channels,
// and the configuration's inputs (devices) that name them.
class IAudioInputSource {
public:
    virtual std::int32_t GetInputChannelCount() = 0;
    virtual std::u16string GetInputChannelName(std::int32_t channel) = 0;
    virtual std::int32_t GetConfigInputCount() = 0;
    virtual std::u16string GetConfigInputName(std::int32_t input) = 0;
    // The configuration's index of the device port behind an input channel.
    virtual std::int32_t GetConfigIndexOfChannel(std::int32_t channel) = 0;

protected:
    ~IAudioInputSource() = default;
};

using ProjectMidiPortsLookup = IProjectMidiPorts* (*)(CBaseSeqCont* project);
void SetProjectMidiPortsLookup(ProjectMidiPortsLookup lookup);
// The project's destinations, null without a project or lookup.
CDestinations* ProjectDestinations(CBaseSeqCont* project);
// Without a registered audio side there are no audio input channels.
void SetAudioInputSource(IAudioInputSource* source);

class COutPortEnum {
public:
    explicit COutPortEnum(CBaseSeqCont* project);

    std::int32_t GetCount() const;
    std::int32_t GetHardwareAndSynthCount() const;
    static bool IsHardwarePort(std::int32_t i);
    bool IsSynthPort(std::int32_t i) const;
    bool IsProjectPort(std::int32_t i) const;
    // Numbers past the end wrap over the hardware outputs.
    CMidiOutDev* GetPort(std::int32_t i) const;
    std::u16string GetName(std::int32_t i) const;
    std::u16string GetChannelName(std::int32_t i, std::int32_t channel) const;
    std::int32_t GetSynthIndex(std::int32_t i) const;
    std::int32_t GetProjectPortIndex(std::int32_t i) const;
    bool FindByGuid(const GUID& guid, CMidiOutDev** port, std::int32_t* index) const;

private:
    std::int32_t SynthCount() const;
    std::int32_t ProjectCount() const;

    IProjectMidiPorts* m_ports;
};

class CInPortEnum {
public:
    explicit CInPortEnum(CBaseSeqCont* project);

    std::int32_t GetCount() const;
    std::u16string GetName(std::int32_t n) const;
    bool IsUnused(std::int32_t n) const;
    std::int32_t GetInputCount() const;
    std::u16string GetInputName(std::int32_t i) const;
    std::int32_t GetInputIndex(std::int32_t n) const;
    std::int32_t InPortIndexToSlot(std::int32_t n) const;
    // Whether input n is one of the synth rack's outputs (numbered -2, -3, ...).
    bool IsSynthRackInput(std::int32_t n) const;
    // The synth behind rack input n, as its place among the enabled synths; -1 for another input.
    std::int32_t GetRackInputSynth(std::int32_t n) const;
    std::int32_t InPortSlotToIndex(std::int32_t p) const;

private:
    std::int32_t AudioCount() const;

    IProjectMidiPorts* m_ports;
    IAudioInputSource* m_audio;
};
