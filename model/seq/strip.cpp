#include "model/seq/strip.h"

#include <algorithm>
#include <atomic>

#include "foundation/persist/persist_ids.h"
#include "interfaces/engine_state.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"

CStrip::CStrip(CTrack* owner, std::int32_t outputPort)
    : CZrbPersistObject(persist_ids::kStrip.tag()), port(outputPort), track(owner) {}

CStrip::CStrip(const CStrip& other)
    : CZrbPersistObject(persist_ids::kStrip.tag()), port(other.port), track(other.track) {
    CopySettingsFrom(other);
}

void CStrip::CopySettingsFrom(const CStrip& other) {
    if (&other == this)
        return;
    channel = other.channel;
    timeOffset = other.timeOffset;
    archived = other.archived;
    keyOffset = other.keyOffset;
    velocityOffset = other.velocityOffset;
    gain = other.gain;
    instrument = other.instrument;
    bank = other.bank;
    patch = other.patch;
    input = other.input;
    interleave = other.interleave;
    freezeState = other.freezeState;
    inputFilter = other.inputFilter;
}

CSeq* CStrip::GetSeq() const {
    return track ? track->GetSeq() : nullptr;
}

bool CStrip::IsSpecialTrack() const {
    return track && track->IsSpecial();
}

void CStrip::AdjustSeqCounter(int which, int delta) const {
    if (CSeq* seq = GetSeq())
        seq->AdjustCounter(which, delta);
}

void CStrip::SetOutputPort(std::int32_t value) {
    if (track)
        if (CTrackMidiConnections* connections = track->GetMidiConnections())
            connections->SetOutputPort(value);
    port = value;
    RecomputeInstrument();
}

void CStrip::SetChannel(std::int32_t value) {
    channel = value;
    RecomputeInstrument();
}

void CStrip::RecomputeInstrument() {
    // An audio port or a track without a channel of its own has no instrument
    // assignment; it keeps the one it has.
    if (port < 0 || channel < 0)
        return;
    if (IInstrumentAssignments* assignments = GetInstrumentAssignments()) {
        const std::int32_t assigned = assignments->GetPortInstrumentIndex(port, channel);
        if (assigned >= 0)
            instrument = assigned;
    }
}

void CStrip::SetTimeOffset(std::int32_t ticks) {
    timeOffset = ticks;
}

void CStrip::SetArchived(BOOL value) {
    archived = value ? 1 : 0;
}

void CStrip::SetSolo(BOOL value) {
    const BOOL next = value ? 1 : 0;
    if (next != solo)
        AdjustSeqCounter(CSeq::kSoloCounter, next ? 1 : -1);
    solo = next;
}

void CStrip::SetRecordArm(BOOL value) {
    const BOOL next = value ? 1 : 0;
    if (next != recordArmed)
        AdjustSeqCounter(CSeq::kArmedCounter, next ? 1 : -1);
    recordArmed = next;
}

void CStrip::SetInput(std::int32_t value) {
    input = value;
}

void CStrip::ChangeStatusFlags(std::uint8_t set, std::uint8_t clear) {
    const std::uint8_t next = static_cast<std::uint8_t>((statusFlags | set) & ~clear);
    const bool wasMuted = (statusFlags & kMutedByUser) != 0;
    const bool muted = (next & kMutedByUser) != 0;
    if (wasMuted != muted)
        AdjustSeqCounter(CSeq::kMutedCounter, muted ? 1 : -1);
    statusFlags = next;
}

std::uint8_t CStrip::GetStatusFlags() const {
    std::uint8_t flags = static_cast<std::uint8_t>(statusFlags & ~kSilencedBySolo);
    if (IsSoloSilenced())
        flags |= kSilencedBySolo;
    return flags;
}

BOOL CStrip::IsSoloSilenced() const {
    CSeq* seq = GetSeq();
    return seq && seq->IsCounterSet() && !solo ? 1 : 0;
}

void CStrip::SetKeyOffset(std::int32_t value) {
    keyOffset = value;
}

void CStrip::SetVelocityOffset(std::int32_t value) {
    velocityOffset = value;
}

void CStrip::SetGain(double value) {
    gain = value;
}

void CStrip::SetBank(std::int32_t value) {
    bank = value;
}

void CStrip::SetPatch(std::int32_t value) {
    patch = value;
}

void CStrip::SetInstrument(std::int32_t value) {
    instrument = value;
}

void CStrip::SetInputEcho(std::int32_t value) {
    inputEcho = value;
}

void CStrip::SetFreezeState(std::int32_t state) {
    // Only 0, 1 and 2 exist; anything else is unfrozen.
    freezeState = state >= 0 && state <= 2 ? state : 0;
}

namespace {

constexpr GUID kStripAudioVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kStripAudioPan = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kStripController = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");

// The pending-value key of volume (code 0) or pan (code 1).
void StripLevelKey(bool audio, std::int32_t code, GUID* type, std::uint32_t* number) {
    if (audio) {
        *type = code == 0 ? kStripAudioVolume : kStripAudioPan;
        *number = 0xFFFFFFFFu;
    } else {
        *type = kStripController;
        *number = code == 0 ? 7 : 10;
    }
}

}  // namespace

double CStrip::GetLevel(std::int32_t code) {
    if (!track)
        return 0.0;
    platform::com::ComPtr<IParamConnectionGroup> group;
    double value = 0.0;
    if (SUCCEEDED(track->GetMixParamGroup(code, 0, group.GetAddressOf())) && group &&
        SUCCEEDED(group->GetValue(&value)))
        return value;
    GUID type;
    std::uint32_t number;
    StripLevelKey(track->IsAudioTrack(), code, &type, &number);
    double offset = 0.0;
    std::uint32_t flag = 0;
    value = 0.0;
    track->FindPendingParam(type, number, &value, &offset, &flag);
    return value;
}

void CStrip::SetLevel(std::int32_t code, double value) {
    if (!track || IsSpecialTrack() || !(value >= 0.0 && value <= 1.0))
        return;
    platform::com::ComPtr<IParamConnectionGroup> group;
    if (SUCCEEDED(track->GetMixParamGroup(code, 0, group.GetAddressOf())) && group) {
        if (!track->IsAudioTrack() && group->IsGroupEnabled() != S_OK)
            group->EnableGroup(TRUE);
        ISeqEngineState* engine = GetSeqEngineState();
        const bool playing = engine && GetSeq() && engine->GetCurrentSeq() == GetSeq() &&
                             engine->IsPlaying();
        group->Notify(playing ? reinterpret_cast<IParamConnection*>(std::intptr_t{-1}) : nullptr,
                      value, 0);
        return;
    }
    GUID type;
    std::uint32_t number;
    StripLevelKey(track->IsAudioTrack(), code, &type, &number);
    track->SetPendingParam(type, number, value, value, 1);
}

IEffectsBin* CStrip::GetOutputDevice(BOOL create) const {
    ITrackEffectsBins* bins = GetTrackEffectsBins();
    return bins && track ? bins->GetTrackEffectsBin(track, create) : nullptr;
}

double CStrip::GetVolume() { return GetLevel(0); }
double CStrip::GetPan() { return GetLevel(1); }
void CStrip::SetVolume(double value) { SetLevel(0, value); }
void CStrip::SetPan(double value) { SetLevel(1, value); }

HRESULT CStrip::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    m_loadRemaining = remaining;
    return CZrbPersistObject::LoadVersion(tag, stream, remaining);
}

HRESULT CStrip::PersistBody0(CPersistDDX* ddx) {
    HRESULT hr;
    const bool writing = ddx->IsWriting();
    std::int32_t p = port, ch = channel, offs = timeOffset, inter = interleave;
    std::int32_t key = keyOffset, vel = velocityOffset, instr = instrument;
    std::int32_t bk = bank, pt = patch, in = input;
    BOOL arch = archived, so = solo, armed = recordArmed;
    BOOL status = statusFlags;
    double g = gain;
    std::uint32_t legacyMask = 0;
    GUID guid = writing ? GUID_NULL : portGuid;
    BOOL hasEffects = writing ? (m_effectChain.empty() ? 0 : 1) : 0;
    if (FAILED(hr = ddx->ExchangeBytes(4, &p)) || FAILED(hr = ddx->ExchangeBytes(4, &ch)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &offs)) || FAILED(hr = ddx->ExchangeBool(&arch)) ||
        FAILED(hr = ddx->ExchangeBool(&so)) || FAILED(hr = ddx->ExchangeBytes(4, &inter)) ||
        FAILED(hr = ddx->ExchangeBool(&armed)) || FAILED(hr = ddx->ExchangeBool(&status)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &key)) || FAILED(hr = ddx->ExchangeBytes(4, &vel)) ||
        FAILED(hr = ddx->ExchangeBytes(8, &g)) || FAILED(hr = ddx->ExchangeBytes(4, &instr)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &bk)) || FAILED(hr = ddx->ExchangeBytes(4, &pt)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &in)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &legacyMask)) ||
        FAILED(hr = ddx->ExchangeBytes(16, &guid)) || FAILED(hr = ddx->ExchangeBool(&hasEffects)))
        return hr;
    if (!writing) {
        // In the record's order, through the setters, so that the counts and
        // the engines follow.
        port = p;
        channel = ch;
        timeOffset = offs;
        SetArchived(arch);
        SetSolo(so);
        interleave = inter;
        SetRecordArm(armed);
        // The special track is never muted by a stored status.
        ChangeStatusFlags(IsSpecialTrack() ? 0 : static_cast<std::uint8_t>(status), 0);
        SetKeyOffset(key);
        SetVelocityOffset(vel);
        const bool audio = port < 0;
        if (audio)
            SetGain(g);
        instrument = instr;
        bank = bk;
        patch = pt;
        if (audio)
            SetInput(in);
        else
            inputFilter.SetChannelMaskOfAllInputs(legacyMask);
        portGuid = guid;
    }
    if (!hasEffects) {
        if (!writing)
            m_effectChain.clear();
        return S_OK;
    }
    // The effect chain cannot be rebuilt without the effect host: its bytes
    // (the reserved byte included) are kept and written back unchanged.
    if (writing)
        return ddx->ExchangeBytes(static_cast<std::uint32_t>(m_effectChain.size()),
                                  m_effectChain.data());
    constexpr std::uint64_t kFixedBytes = 73;
    const std::uint64_t tail = m_loadRemaining > kFixedBytes ? m_loadRemaining - kFixedBytes : 0;
    if (tail == 0)
        return STG_E_READFAULT;
    std::vector<std::uint8_t> chain(static_cast<std::size_t>(tail));
    if (FAILED(hr = ddx->ExchangeBytes(static_cast<std::uint32_t>(tail), chain.data())))
        return hr;
    m_effectChain = std::move(chain);
    return S_OK;
}

HRESULT CStrip::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    HRESULT hr;
    switch (persist_ids::TagVersion(tag)) {
        case 0:
            return PersistBody0(ddx);
        case 1: {
            if (!ddx->IsWriting())
                inputFilter.RemoveAll();
            std::int32_t echo = inputEcho;
            if (FAILED(hr = ddx->ExchangeObject(&inputFilter)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &echo)))
                return hr;
            if (!ddx->IsWriting())
                SetInputEcho(echo);
            return S_OK;
        }
        case 2: {
            std::int32_t state = freezeState;
            if (FAILED(hr = ddx->ExchangeBytes(4, &state)))
                return hr;
            if (!ddx->IsWriting())
                freezeState = state >= 3 ? 0 : state;
            return S_OK;
        }
        case 3:
            return ddx->ExchangeBool(&flag3);
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}

// --- MIDI thru ----------------------------------------------------------------------------------

namespace {

std::atomic<std::int32_t> g_echoCurrentTrack{-1};
std::atomic<bool> g_alwaysEchoCurrentTrack{true};

constexpr std::uint32_t kNoteOff = 0x80;
constexpr std::uint32_t kNoteOn = 0x90;
constexpr std::uint32_t kKeyAftertouch = 0xA0;

// An offset key outside 0..127 keeps its pitch class in the lowest or
// highest octave.
std::uint32_t FoldKey(std::int32_t key) {
    if (key < 0)
        return static_cast<std::uint32_t>((key + 132) % 12);
    if (key > 127)
        return static_cast<std::uint32_t>(116 + (key - 8) % 12);
    return static_cast<std::uint32_t>(key);
}

}  // namespace

void SetInputEchoCurrentTrack(std::int32_t trackId) {
    g_echoCurrentTrack.store(trackId);
}

void SetAlwaysEchoCurrentTrack(bool on) {
    g_alwaysEchoCurrentTrack.store(on);
}

void CStrip::RouteInputEcho(std::uint32_t message, std::uint32_t device) const {
    const std::uint32_t status = message & 0xFF;
    const std::uint32_t kind = status & 0xF0;
    const std::int32_t inChannel = static_cast<std::int32_t>(status & 0x0F);
    IMidiInPorts* inputs = GetMidiInPorts();
    MidiInPortEntry entry;
    if (!inputs || inputs->FindMidiInPortById(device, &entry) != S_OK ||
        (entry.excludedChannels >> inChannel) & 1u)
        return;
    const bool current = g_alwaysEchoCurrentTrack.load() && track &&
                         track->GetIndex() == g_echoCurrentTrack.load() &&
                         (!inputFilter.IsAnyPortEnabled() || inputFilter.Accepts(device, inChannel));
    const bool echoing = inputEcho != 0 && inputFilter.Accepts(device, inChannel);
    if (!current && !echoing)
        return;
    IMidiOutPorts* outputs = GetMidiOutPorts();
    if (!outputs || port < 0 || port >= outputs->GetHardwareMidiOutCount() || HasMidiFx())
        return;
    std::uint32_t data1 = (message >> 8) & 0xFF;
    std::uint32_t data2 = (message >> 16) & 0xFF;
    if ((kind == kNoteOn || kind == kNoteOff || kind == kKeyAftertouch) && keyOffset != 0)
        data1 = FoldKey(static_cast<std::int32_t>(data1) + keyOffset);
    if (kind == kNoteOn && velocityOffset != 0 && data2 != 0)
        data2 = static_cast<std::uint32_t>(
            std::clamp(static_cast<std::int32_t>(data2) + velocityOffset, 1, 127));
    std::uint32_t outStatus = status;
    if (channel >= 0 && channel < 16)
        outStatus = kind | static_cast<std::uint32_t>(channel);
    outputs->SendShortToPort(port, outStatus | data1 << 8 | data2 << 16);
}
