// CStrip: a track's mix and MIDI settings record (output port and channel,
// bank and patch, offsets, input and echo, solo, mute, arm, archive and
// freeze state, MIDI input filter). Every track embeds exactly one and saves
// it as its own chunk inside the track's chunk. A setter stores the value and
// hands the change on: to the engine's routing, the audio side, the track's
// automation groups or the MIDI output. Volume, pan and the mute parameter
// live in the track's automation groups, not here.
// Threads: the user-interface thread, except RouteInputEcho, which the MIDI
// input side calls; it reads the port, channel, offsets and echo switch
// (atomics) and the input filter (which locks itself).
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/persist/persist_object.h"
#include "model/seq/midi_input_filter.h"
#include "platform/com/guid.h"

class CSeq;
class CTrack;
class IEffectsBin;
class IFxChain;
struct IUnknown;

// The track the user works on, and whether input echoes to it regardless of
// its echo switch ("AlwaysEchoCurrTrk", on by default). Set by the user
// interface; read by the engine's input echo.
void SetInputEchoCurrentTrack(std::int32_t trackId);
void SetAlwaysEchoCurrentTrack(bool on);
bool GetAlwaysEchoCurrentTrack();

class CStrip : public CZrbPersistObject {
public:
    // Bits of the status byte.
    static constexpr std::uint8_t kMutedByUser = 0x01;
    static constexpr std::uint8_t kMutedByAutomation = 0x02;
    static constexpr std::uint8_t kSilencedBySolo = 0x04;

    // Defaults of a volume or pan kept while the track has no group.
    static constexpr double kDefaultVolume = 101.0 / 127.0;
    static constexpr double kDefaultPan = 0.5;

    CStrip(CTrack* track, std::int32_t port);
    // A temporary copy for exchanges: fresh persistence state, a default
    // filter, then the settings CopySettingsTo copies.
    CStrip(const CStrip& other);
    CStrip& operator=(const CStrip&) = delete;
    ~CStrip() override = default;

    // Copies channel, time offset, archived, offsets, gain, bank-select
    // method, bank, patch, input, interleave, the input filter and the freeze
    // state into `destination` by plain assignment (nothing is handed on);
    // port, solo, arm, status, flag3, port GUID, echo, track and the channel
    // words stay.
    void CopySettingsTo(CStrip& destination) const;

    BOOL IsExcludedFromTOC() override { return FALSE; }
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    // --- port, channel and instrument ---
    virtual void SetOutputPort(std::int32_t port);
    virtual void SetChannel(std::int32_t channel);
    virtual void SetBankSelectMethod(std::int32_t method);
    virtual void SetBank(std::int32_t bank);
    virtual void SetPatch(std::int32_t patch);
    // Sends the bank and patch at once, only while the project is the
    // engine's current one and is not being loaded.
    void SendBankPatch();
    // The project's output device of the port and channel: S_OK with its
    // availability word, S_FALSE when there is none.
    HRESULT GetOutputMidiDevice(std::int32_t* availability) const;

    // --- offsets ---
    // Values outside -127..127 are ignored.
    virtual void SetKeyOffset(std::int32_t offset);
    virtual void SetVelocityOffset(std::int32_t offset);
    virtual void SetTimeOffset(std::int32_t ticks);
    // The automated offsets at the project's now time, and at a time in
    // reference units: 0 without a group, else the group's 0..1 mapped to
    // -127..127.
    std::int32_t GetEffectiveKeyOffset();
    std::int32_t GetEffectiveVelocityOffset();
    std::int32_t GetKeyOffsetAt(std::int64_t time);
    std::int32_t GetVelocityOffsetAt(std::int64_t time);

    // --- states ---
    virtual void SetArchived(BOOL archived);
    virtual void SetSolo(BOOL solo);
    virtual void SetRecordArm(BOOL armed);
    BOOL IsMutedBySolo() const;
    // The track flag: a saved switch of the track that its strip shows.
    BOOL GetTrackFlag() const { return flag3; }
    void SetTrackFlag(BOOL on) { flag3 = on ? TRUE : FALSE; }
    // Sets the bits of `set`, then clears those of `clear`; bit 1 goes to
    // the track's mute group (E_FAIL when it has none; the byte and the
    // counts change all the same).
    virtual HRESULT ChangeStatusFlags(std::uint8_t set, std::uint8_t clear);
    // Recomputes bits 2 and 1 (the mute automation at the now time), stores
    // the byte and answers it.
    std::uint8_t GetStatusFlags();
    // The mute group's value at a time is above one half.
    BOOL IsMutedAt(std::int64_t time);
    // E_INVALIDARG for 3 or more.
    HRESULT SetFreezeState(std::int32_t state);

    // --- audio-track settings ---
    double GetGain() const { return gain; }
    // The level an audio track plays a gain at: 0..1 covers -18..+18 dB.
    static float GainToDecibels(double g) { return static_cast<float>((g - 0.5) * 36.0); }
    virtual void SetGain(double gain);
    virtual void SetAudioInput(std::int32_t input);
    // Whether the track's audio track has an audio source.
    bool HasAudioSource() const;

    // --- volume and pan (the track's groups, else its pending values) ---
    double GetVolume();
    double GetPan();
    // Values outside 0..1 and the special track are ignored.
    void SetVolume(double value);
    void SetPan(double value);

    // --- effects and automation recording ---
    // The chain of the track's effects: an audio track's source container, a
    // MIDI track's MIDI-effects chain (made with `create`) in `project` (the
    // track's own when null). 1 with `out` filled, else 0.
    BOOL GetFxContainer(IFxChain** out, BOOL create, CSeq* project) const;
    // A MIDI track whose chain holds at least one effect.
    BOOL HasMidiFx(CSeq* project = nullptr) const;
    // The track's effect bin (the plug-in host's view of the same chain that
    // track copies use); with `create` made when missing. Null when none.
    IEffectsBin* GetOutputDevice(BOOL create) const;
    HRESULT EnableAutomationRecord(BOOL on);
    BOOL IsAutomationRecordEnabled();

    // --- panel takeovers: while taken over, the track's own events of that
    // kind (and number) on the channel (-1: any) are not played ---
    void SetNoteTakeover(BOOL on, std::int32_t channel, std::int32_t key);
    void SetKeyAftertouchTakeover(BOOL on, std::int32_t channel, std::int32_t key);
    void SetControllerTakeover(BOOL on, std::int32_t channel, std::int32_t controller);
    void SetRpnTakeover(BOOL on, std::int32_t channel, std::int32_t rpn);
    void SetNrpnTakeover(BOOL on, std::int32_t channel, std::int32_t nrpn);
    void SetWheelTakeover(BOOL on, std::int32_t channel);
    void SetChannelAftertouchTakeover(BOOL on, std::int32_t channel);

    // --- input echo ---
    std::int32_t GetInputEcho() const { return inputEcho.load(std::memory_order_relaxed); }
    virtual void SetInputEcho(std::int32_t echo);
    // MIDI thru: an incoming short message (status, data 1, data 2 in the low
    // bytes) from an input device goes out on this strip's hardware port
    // with the strip's channel and key and velocity offsets, when the strip
    // echoes that input (or is the current track and echo of the current
    // track is on) and the track has no MIDI effects. MIDI input side.
    void RouteInputEcho(std::uint32_t message, std::uint32_t device) const;

    std::int32_t GetOutputPort() const { return port; }
    CTrack* GetTrack() const { return track; }
    // The node of the project's audio topology that carries the track's
    // sound (its track bus, under the track's id); E_FAIL when the project
    // has no topology or the topology no such node.
    HRESULT GetAudioSource(std::int32_t* nodeId) const;

    // Fields, in the record's order. The port, channel, offsets and echo are
    // read by the MIDI input side while the user interface changes them.
    std::atomic<std::int32_t> port;
    std::atomic<std::int32_t> channel{-1};
    std::int32_t timeOffset = 0;
    BOOL archived = 0;
    BOOL solo = 0;
    std::int32_t interleave = 0;
    BOOL recordArmed = 0;
    std::uint8_t statusFlags = 0;
    std::int32_t freezeState = 0;
    BOOL flag3 = 0;
    std::atomic<std::int32_t> keyOffset{0};
    std::atomic<std::int32_t> velocityOffset{0};
    double gain = 0.5;
    std::int32_t instrument = 0;  // the bank-select method
    std::int32_t bank = -1;
    std::int32_t patch = -1;
    std::int32_t input = -1;
    std::uint16_t channelWordsA[16] = {};
    std::uint16_t channelWordsB[16] = {64, 64, 64, 64, 64, 64, 64, 64,
                                       64, 64, 64, 64, 64, 64, 64, 64};
    GUID portGuid = GUID_NULL;
    CTrack* track;
    std::atomic<std::int32_t> inputEcho{0};
    CMidiInputFilter inputFilter;

private:
    CSeq* GetSeq() const;
    bool IsSpecialTrack() const;
    bool IsAudio() const;
    // The project is the engine's current one.
    bool IsCurrentSeq() const;
    void RefreshRouting();
    void ResetBankSelectMethod();
    // The input an unarmed audio track takes from its pan; -1 when none fits.
    std::int32_t ChooseInputFromPan();
    std::int32_t GetOffsetAt(std::int32_t code, std::int64_t time);
    double GetLevel(std::int32_t code);
    void SetLevel(std::int32_t code, double value);
    void SyncSynthRack();
    HRESULT PersistBody0(CPersistDDX* ddx);
    HRESULT ExchangeEffects(CPersistDDX* ddx);

    static constexpr std::uint64_t kUnknownBodyBytes = UINT64_MAX;
    // The size of the version body being loaded; unknown outside a load.
    std::uint64_t m_bodyBytes = kUnknownBodyBytes;
};
