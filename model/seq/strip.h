// CStrip: a track's mix and MIDI settings record (output port and channel,
// bank and patch, offsets, input and echo, solo, mute, arm, archive and
// freeze state, MIDI input filter). Every track embeds exactly one and saves
// it as its own chunk inside the track's chunk. The setters store the value
// and keep the sequence's armed, muted and soloed counts in step; loading
// applies most values through them. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "model/seq/midi_input_filter.h"
#include "platform/com/guid.h"

class CSeq;
class CTrack;
class IEffectsBin;

// The track the user works on, and whether input echoes to it regardless of
// its echo switch ("AlwaysEchoCurrTrk", on by default). Set by the user
// interface; read by the engine's input echo.
void SetInputEchoCurrentTrack(std::int32_t trackId);
void SetAlwaysEchoCurrentTrack(bool on);

class CStrip : public CZrbPersistObject {
public:
    // Mute bits of the status byte.
    static constexpr std::uint8_t kMutedByUser = 0x01;
    static constexpr std::uint8_t kMutedByAutomation = 0x02;
    static constexpr std::uint8_t kSilencedBySolo = 0x04;

    CStrip(CTrack* track, std::int32_t port);
    // A temporary copy for exchanges: fresh persistence state, a default
    // filter, then CopySettingsFrom(other).
    CStrip(const CStrip& other);
    CStrip& operator=(const CStrip&) = delete;
    ~CStrip() override = default;

    // Copies channel, time offset, archived, offsets, gain, instrument, bank,
    // patch, input, interleave, freeze state and the input filter; port,
    // solo, arm, status, flag3, port GUID, echo, track and the channel words
    // stay.
    void CopySettingsFrom(const CStrip& other);

    BOOL IsExcludedFromTOC() override { return FALSE; }
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // --- setters: store, recompute, keep the sequence's counts ---
    virtual void SetOutputPort(std::int32_t port);
    virtual void SetChannel(std::int32_t channel);
    virtual void SetTimeOffset(std::int32_t ticks);
    virtual void SetArchived(BOOL archived);
    virtual void SetSolo(BOOL solo);
    virtual void SetRecordArm(BOOL armed);
    virtual void SetInput(std::int32_t input);
    // Sets the bits of `set`, then clears those of `clear`.
    virtual void ChangeStatusFlags(std::uint8_t set, std::uint8_t clear);
    virtual void SetKeyOffset(std::int32_t offset);
    virtual void SetVelocityOffset(std::int32_t offset);
    virtual void SetGain(double gain);
    virtual void SetBank(std::int32_t bank);
    virtual void SetPatch(std::int32_t patch);
    virtual void SetInstrument(std::int32_t instrument);
    virtual void SetInputEcho(std::int32_t echo);
    virtual void SetFreezeState(std::int32_t state);
    // The value of the track's volume (pan) automation group; without a
    // group the pending value of that parameter, else 0.
    // The track's effect bin; with `create` made when missing. Null when
    // there is none.
    IEffectsBin* GetOutputDevice(BOOL create) const;
    double GetVolume();
    double GetPan();
    // Values outside 0..1 and the special track are ignored. The value goes
    // to the group (enabled first), else it is kept as pending.
    void SetVolume(double value);
    void SetPan(double value);

    // The stored byte with the solo bit derived from the sequence's solo
    // count and this strip's own solo.
    std::uint8_t GetStatusFlags() const;
    BOOL IsSoloSilenced() const;

    std::int32_t GetOutputPort() const { return port; }
    // MIDI thru: an incoming short message (status, data 1, data 2 in the low
    // bytes) from an input device goes out on this strip's hardware port
    // with the strip's channel and key and velocity offsets, when the strip
    // echoes that input (or is the current track and echo of the current
    // track is on) and the track has no MIDI effects. Engine's input side.
    void RouteInputEcho(std::uint32_t message, std::uint32_t device) const;
    bool HasMidiFx() const { return !m_effectChain.empty(); }
    CTrack* GetTrack() const { return track; }
    // The stored MIDI effect chain, kept as read until the effect host can
    // rebuild it.
    const std::vector<std::uint8_t>& GetStoredEffectChain() const { return m_effectChain; }

    // Fields, in the record's order.
    std::int32_t port;
    std::int32_t channel = -1;
    std::int32_t timeOffset = 0;
    BOOL archived = 0;
    BOOL solo = 0;
    std::int32_t interleave = 0;
    BOOL recordArmed = 0;
    std::uint8_t statusFlags = 0;
    std::int32_t freezeState = 0;
    BOOL flag3 = 0;
    std::int32_t keyOffset = 0;
    std::int32_t velocityOffset = 0;
    double gain = 0.5;
    std::int32_t instrument = 0;
    std::int32_t bank = -1;
    std::int32_t patch = -1;
    std::int32_t input = -1;
    std::uint16_t channelWordsA[16] = {};
    std::uint16_t channelWordsB[16] = {64, 64, 64, 64, 64, 64, 64, 64,
                                       64, 64, 64, 64, 64, 64, 64, 64};
    GUID portGuid = GUID_NULL;
    CTrack* track;
    std::int32_t inputEcho = 0;
    CMidiInputFilter inputFilter;

private:
    CSeq* GetSeq() const;
    bool IsSpecialTrack() const;
    // The instrument assigned to the port and channel, when there is a service to ask.
    void RecomputeInstrument();
    void AdjustSeqCounter(int which, int delta) const;
    double GetLevel(std::int32_t code);
    void SetLevel(std::int32_t code, double value);
    HRESULT PersistBody0(CPersistDDX* ddx);

    std::uint64_t m_loadRemaining = 0;  // body bytes of the version being loaded
    std::vector<std::uint8_t> m_effectChain;
};
