// IAudioBus: a bus of a project's audio graph as the rest of the program
// reaches it through the topology manager: its kind (0 aux, 1 track, 2
// output) and its id, the key of the bus in the topology (a track bus has
// the track's id). Not reference counted: the topology owns its buses, and a
// pointer stays good until the bus is deleted. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"

class IChannelEq;
class IEffectsBin;
class IFxChain;

class IAudioBus {
public:
    enum : std::uint32_t {
        kAuxBus = 0,
        kTrackBus = 1,
        kOutputBus = 2,
    };

    virtual std::uint32_t GetKind() = 0;
    virtual std::int32_t GetId() = 0;

    // The rest of the bus's operations, in slot order. Yes/no questions
    // answer S_OK for yes and S_FALSE for no. The bodies answer as a bus
    // without streams.
    // Slots 2 and 3: the effects chain, null without one.
    virtual IEffectsBin* GetEffectsBin() { return nullptr; }
    virtual IEffectsBin* GetEffectsBinObject() { return nullptr; }
    // Slot 4: the channel count of the mixed signal.
    virtual HRESULT GetChannelCount(std::uint32_t* channels) { return E_NOTIMPL; }
    // Slot 5: whether an output is silenced by solo; E_INVALIDARG out of range.
    virtual HRESULT IsOutputSoloMuted(std::uint32_t output) { return E_INVALIDARG; }
    // Slot 6: whether the bus's mute control is on.
    virtual HRESULT IsMuted() { return E_INVALIDARG; }
    // Slot 7: the enabled pre-fader outputs; E_INVALIDARG for null.
    virtual HRESULT CountPreFaderOutputs(std::uint32_t* count) { return E_INVALIDARG; }
    // Slot 8: whether the bus carries more than two channels.
    virtual HRESULT IsSurround() { return S_FALSE; }
    // Slot 9: mono (1), stereo (2) or, off a track bus, more channels.
    virtual HRESULT SetInterleave(std::uint32_t channels) { return E_NOTIMPL; }
    // Slot 10: sets an output's solo-mute word; E_INVALIDARG out of range.
    virtual HRESULT SetOutputSoloMute(std::uint32_t output, std::uint32_t muted) {
        return E_INVALIDARG;
    }
    // Slot 11: sets or clears the surround flag.
    virtual HRESULT SetSurround(std::uint32_t surround) { return E_NOTIMPL; }
    // The effects chain as the project's effect-list readers fill it, null
    // on a bus without one.
    virtual IFxChain* GetFxChain() { return nullptr; }
    // The node's built-in channel EQ, null on a node without one.
    virtual IChannelEq* GetChannelEq() { return nullptr; }

protected:
    ~IAudioBus() = default;
};
