/*
 * Holds one track's mixer settings and passes each change on to what acts on it: the audio bridge,
 * the engine's routing, the synth rack and the MIDI ports. A negative port marks an audio strip,
 * and much of the code splits on that. Volume, pan and automated mute live in the track's
 * parameter groups, with pending values standing in for volume and pan until a group exists. The
 * solo, arm and user-mute setters also keep counters in the project, so those fields must not be
 * changed behind their backs. Loading therefore stores plain fields first and sends the rest
 * through the setters.
 */
#include "model/seq/strip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "foundation/persist/persist_ids.h"
#include "interfaces/audio_transport_facade.h"
#include "interfaces/engine_state.h"
#include "interfaces/fx_chain.h"
#include "interfaces/seq_core.h"
#include "interfaces/topology_manager.h"
#include "model/clock/clock_services.h"
#include "model/events/event.h"
#include "model/seq/fx_chain_records.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"

using platform::com::ComPtr;

namespace {

// Rack entries of this type are switched on only while a track uses them.
constexpr GUID kSwitchedRackEntry = platform::com::guidOf("BE42EDAB-A455-4F0A-AF85-AF2768590CAA");

// Group codes of the track's mix parameters (CTrack::GetMixParamGroup).
constexpr std::int32_t kVolumeCode = 0;
constexpr std::int32_t kPanCode = 1;
constexpr std::int32_t kMuteCode = 2;
constexpr std::int32_t kKeyOffsetCode = 16;
constexpr std::int32_t kVelocityOffsetCode = 17;

constexpr GUID kStripAudioVolume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr GUID kStripAudioPan = platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
constexpr GUID kStripController = platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");

// The tag and remap mode a strip's MIDI-effect chain is read with.
constexpr std::uint32_t kTrackChainPlace = 0x68C4;
constexpr std::int32_t kTrackChainRemapMode = 2;

// The result a failed chain read turns into.
constexpr HRESULT ChainReadFailure(std::int32_t fileResult) {
    // The file result is ORed into the low bits, so a result of 5 becomes 0x8CA20005. The top bit
    // is set whatever the result, so FAILED holds for the value returned.
    return static_cast<HRESULT>(0x8CA20000u | static_cast<std::uint32_t>(fileResult));
}

// The pending-value key of volume or pan.
void StripLevelKey(bool audio, std::int32_t code, GUID* type, std::uint32_t* number) {
    // An audio track has a separate parameter type for volume and for pan, and no number. A MIDI
    // track uses one controller type and tells them apart by number: 7 is channel volume and 10 is
    // pan in MIDI.
    if (audio) {
        *type = code == kVolumeCode ? kStripAudioVolume : kStripAudioPan;
        *number = 0xFFFFFFFFu;
    } else {
        *type = kStripController;
        *number = code == kVolumeCode ? 7 : 10;
    }
}

}  // namespace

CStrip::CStrip(CTrack* owner, std::int32_t outputPort)
    : CZrbPersistObject(persist_ids::kStrip.tag()), port(outputPort), track(owner) {}

// Port and track are set here because CopySettingsTo leaves both alone.
CStrip::CStrip(const CStrip& other)
    : CZrbPersistObject(persist_ids::kStrip.tag()), port(other.port.load()), track(other.track) {
    other.CopySettingsTo(*this);
}

// Copies settings without telling the bridge, the engine or the project. Solo, arm and the status
// flags are left out: the project counts soloed, armed and muted strips, and a silent copy would
// put those counters out of step. The target also keeps its own port, portGuid and input echo.
void CStrip::CopySettingsTo(CStrip& d) const {
    if (&d == this)
        return;
    d.channel = channel.load();
    d.timeOffset = timeOffset;
    d.archived = archived;
    d.keyOffset = keyOffset.load();
    d.velocityOffset = velocityOffset.load();
    d.gain = gain;
    d.instrument = instrument;
    d.bank = bank;
    d.patch = patch;
    d.input = input;
    d.interleave = interleave;
    d.inputFilter = inputFilter;
    d.freezeState = freezeState;
}

// --- helpers ---------------------------------------------------------------------------------

CSeq* CStrip::GetSeq() const {
    return track ? track->GetSeq() : nullptr;
}

bool CStrip::IsSpecialTrack() const {
    return track && track->IsSpecial();
}

// A special track is not audio even with a negative port. A strip without a track does not count
// as special, so there the port alone decides.
bool CStrip::IsAudio() const {
    return port < 0 && !IsSpecialTrack();
}

// A true result also proves that the track and its project exist. SendBankPatch and the takeover
// setters rely on this when they use those pointers without a check of their own.
bool CStrip::IsCurrentSeq() const {
    CSeq* seq = GetSeq();
    ISeqEngineState* engine = GetSeqEngineState();
    return seq && engine && engine->GetCurrentSeq() == seq;
}

void CStrip::RefreshRouting() {
    if (ISeqEngineState* engine = GetSeqEngineState(); engine && track)
        engine->UpdateTrackRouting(track);
}

// Looks the method up by the stored port and channel, so a caller must store the new values first.
// Without the assignments service the old method stays.
void CStrip::ResetBankSelectMethod() {
    if (IInstrumentAssignments* assignments = GetInstrumentAssignments())
        instrument = assignments->GetPortInstrumentValue(port, channel);
}

// Tells the project's audio bridge, when it has one, of a strip change.
#define VEXIL_TELL_BRIDGE(call)                                            \
    do {                                                                   \
        if (CSeq* bridgeSeq = GetSeq())                                    \
            if (ISeqAudBridge* bridge = bridgeSeq->GetAudioBridge())       \
                bridge->call(track);                                       \
    } while (0)

// --- port, channel and instrument --------------------------------------------------------------

void CStrip::SetOutputPort(std::int32_t value) {
    if (track)
        if (CTrackMidiConnections* connections = track->GetMidiConnections())
            connections->SetOutputPort(value);
    port = value;
    VEXIL_TELL_BRIDGE(OnStripOutputPortChanged);
    if (value < 0) {
        // Turning the strip into an audio one drops its tick offset. Going through the setter lets
        // the bridge hear of it.
        SetTimeOffset(0);
    } else if (CSeq* seq = GetSeq(); seq && !GetSeqBeingLoaded() && seq->IsConnected()) {
        // Cleared first, so that a port with no identity does not leave the previous port's GUID
        // behind. During a load, or while the project is not connected, the GUID is left as it is.
        portGuid = GUID_NULL;
        GUID identity = GUID_NULL;
        if (IMidiOutPorts* outputs = GetMidiOutPorts();
            outputs && outputs->GetPortIdentity(seq, value, &identity) == S_OK)
            portGuid = identity;
    }
    ResetBankSelectMethod();
}

void CStrip::SetChannel(std::int32_t value) {
    channel = value;
    ResetBankSelectMethod();
}

// The method is handed over as an override for this port and channel, and then sent out at once,
// since the patch event carries it.
void CStrip::SetBankSelectMethod(std::int32_t method) {
    instrument = method;
    if (IInstrumentAssignments* assignments = GetInstrumentAssignments())
        assignments->SetPortInstrumentOverride(port, channel, method);
    SendBankPatch();
}

void CStrip::SetBank(std::int32_t value) {
    bank = value;
    SendBankPatch();
}

void CStrip::SetPatch(std::int32_t value) {
    patch = value;
    SendBankPatch();
}

// Sends only when the project is the engine's current one and has finished loading. For a project
// port the call covers the whole project's destination patches; for other ports a single patch
// event goes to this track's output.
void CStrip::SendBankPatch() {
    CSeq* seq = GetSeq();
    IMidiOutPorts* outputs = GetMidiOutPorts();
    if (!IsCurrentSeq() || seq->IsBeingLoaded() || !outputs)
        return;
    if (outputs->IsProjectPort(seq, port)) {
        outputs->SendDestinationPatches(seq);
        return;
    }
    const std::int32_t ch = channel;
    // With -1 in either field no proper event can be built: a patch of -1 would be cut to 255, and
    // a channel of -1 would be masked to 15.
    if (patch == -1 || ch == -1)
        return;
    CEvent event(static_cast<std::uint8_t>(CEvent::PATCH | (ch & 0x0F)));
    event.SetPatch(static_cast<std::uint8_t>(patch), static_cast<std::uint8_t>(instrument & 0xFF),
                   static_cast<std::int16_t>(bank));
    outputs->SendToTrackOutput(track, event);
}

HRESULT CStrip::GetOutputMidiDevice(std::int32_t* availability) const {
    IMidiOutPorts* outputs = GetMidiOutPorts();
    CSeq* seq = GetSeq();
    if (!availability)
        return E_POINTER;
    // Without a project or the port service this returns S_FALSE and leaves availability
    // unwritten, so the caller should set it beforehand.
    return outputs && seq ? outputs->GetMidiOutDevice(seq, port, availability) : S_FALSE;
}

// --- offsets -----------------------------------------------------------------------------------

void CStrip::SetKeyOffset(std::int32_t value) {
    // A value out of range is ignored rather than clamped, and the old offset stays.
    if (value < -127 || value > 127)
        return;
    keyOffset = value;
    RefreshRouting();
}

void CStrip::SetVelocityOffset(std::int32_t value) {
    if (value < -127 || value > 127)
        return;
    velocityOffset = value;
    RefreshRouting();
}

void CStrip::SetTimeOffset(std::int32_t ticks) {
    timeOffset = ticks;
    VEXIL_TELL_BRIDGE(OnStripTimeOffsetChanged);
}

std::int32_t CStrip::GetOffsetAt(std::int32_t code, std::int64_t time) {
    ComPtr<IParamConnectionGroup> group;
    // No track or no group means no automated offset, so the answer is 0 and not the bottom of the
    // range.
    if (!track || FAILED(track->GetMixParamGroup(code, 0, group.GetAddressOf())) || !group)
        return 0;
    double v = 0.0;
    group->GetValueAt(time, &v);
    // Group values are normalised; anything else (a damaged envelope) is
    // held to the ends rather than converted out of range.
    v = v >= 0.0 ? std::min(v, 1.0) : 0.0;
    // Maps 0..1 onto -127..127. A value of 0.5 gives 127.5, cut to 127, and so an offset of 0; 1.0
    // gives 254 - 127 = 127, and 0.0 gives -127. NaN fails the comparison above and has become 0.0
    // by now.
    return static_cast<std::int32_t>(std::trunc(v * 254.0 + 0.5)) - 127;
}

std::int32_t CStrip::GetKeyOffsetAt(std::int64_t time) {
    return GetOffsetAt(kKeyOffsetCode, time);
}

std::int32_t CStrip::GetVelocityOffsetAt(std::int64_t time) {
    return GetOffsetAt(kVelocityOffsetCode, time);
}

// The effective offset comes from the parameter group at the project's current time, not from the
// keyOffset field, which is what RouteInputEcho applies.
std::int32_t CStrip::GetEffectiveKeyOffset() {
    CSeq* seq = GetSeq();
    return GetKeyOffsetAt(seq ? seq->GetNowRefTime() : 0);
}

std::int32_t CStrip::GetEffectiveVelocityOffset() {
    CSeq* seq = GetSeq();
    return GetVelocityOffsetAt(seq ? seq->GetNowRefTime() : 0);
}

// --- states ------------------------------------------------------------------------------------

void CStrip::SetArchived(BOOL value) {
    archived = value ? 1 : 0;
    VEXIL_TELL_BRIDGE(OnStripArchivedChanged);
}

void CStrip::SetSolo(BOOL value) {
    const BOOL next = value ? 1 : 0;
    const bool changed = next != solo;
    solo = next;
    CSeq* seq = GetSeq();
    if (!seq)
        return;
    // The counter moves only on a real change, so setting solo twice does not count the strip
    // twice. The bridge and the routing are told either way.
    if (changed)
        seq->AdjustCounter(CSeq::kSoloCounter, next ? 1 : -1);
    VEXIL_TELL_BRIDGE(OnStripSoloChanged);
    if (ISeqEngineState* engine = GetSeqEngineState())
        engine->UpdateSeqRouting(seq);
}

// A strip that is soloed itself is not silenced, however many others are soloed. Without a project
// nothing is silenced.
BOOL CStrip::IsMutedBySolo() const {
    CSeq* seq = GetSeq();
    return seq && seq->IsCounterSet() && !solo ? 1 : 0;
}

// Bits are set first and then cleared, so a bit given in both masks ends up clear. The solo bit is
// worked out afresh from the project, which means a caller cannot force it either way.
HRESULT CStrip::ChangeStatusFlags(std::uint8_t set, std::uint8_t clear) {
    const bool wasMuted = (statusFlags & kMutedByUser) != 0;
    std::uint8_t next = static_cast<std::uint8_t>((statusFlags | set) & ~clear);
    next = static_cast<std::uint8_t>(IsMutedBySolo() ? next | kSilencedBySolo
                                                     : next & ~kSilencedBySolo);
    statusFlags = next;
    HRESULT hr = S_OK;
    // Automated mute lives in the track's mute group, so naming that bit in either mask also
    // writes 1.0 or 0.0 there, between a punch-in and a punch-out. Without a group the result is
    // E_FAIL, but the flags are already stored and the steps below still run.
    if ((set | clear) & kMutedByAutomation) {
        ComPtr<IParamConnectionGroup> group;
        if (track)
            track->GetMuteGroup(group.GetAddressOf());
        if (!group) {
            hr = E_FAIL;
        } else {
            group->PunchIn(nullptr, 0, PUNCH_NOW);
            hr = group->Notify(nullptr, (statusFlags & kMutedByAutomation) ? 1.0 : 0.0, FALSE);
            group->PunchOut(nullptr, 0, PUNCH_NOW);
        }
    }
    CSeq* seq = GetSeq();
    if (!seq)
        return hr;
    VEXIL_TELL_BRIDGE(OnStripMuteChanged);
    RefreshRouting();
    // Only a change of the user's own mute moves the counter; silence by solo or automation does
    // not count. Special tracks are left out altogether.
    const bool muted = (statusFlags & kMutedByUser) != 0;
    if (muted != wasMuted && !IsSpecialTrack())
        seq->AdjustCounter(CSeq::kMutedCounter, muted ? 1 : -1);
    return hr;
}

// This getter also writes. The solo bit and the automation bit are worked out for the present
// moment and stored back, while the other bits, user mute among them, are returned as stored.
std::uint8_t CStrip::GetStatusFlags() {
    std::uint8_t flags = statusFlags;
    flags = static_cast<std::uint8_t>(IsMutedBySolo() ? flags | kSilencedBySolo
                                                      : flags & ~kSilencedBySolo);
    CSeq* seq = GetSeq();
    flags = static_cast<std::uint8_t>(IsMutedAt(seq ? seq->GetNowRefTime() : 0)
                                          ? flags | kMutedByAutomation
                                          : flags & ~kMutedByAutomation);
    statusFlags = flags;
    return flags;
}

BOOL CStrip::IsMutedAt(std::int64_t time) {
    // Connections that wait for the end of a reading have no mute automation
    // yet (a new group holds 0); asking for the group would bind them now.
    if (track && !track->IsAudioTrack())
        if (CTrackMidiConnections* connections = track->GetMidiConnections();
            connections && connections->IsWaitingToBind())
            return 0;
    ComPtr<IParamConnectionGroup> group;
    if (track)
        track->GetMuteGroup(group.GetAddressOf());
    if (!group)
        return 0;
    double v = 0.0;
    group->GetValueAt(time, &v);
    // Exactly 0.5 is still unmuted. ChangeStatusFlags writes 0.0 and 1.0, which fall clearly on
    // either side.
    return v > 0.5 ? 1 : 0;
}

HRESULT CStrip::SetFreezeState(std::int32_t state) {
    // Accepts 0, 1 and 2. A bad value is refused here and the old state stays, whereas Persist
    // turns a bad stored state into 0.
    if (state >= 3 || state < 0)
        return E_INVALIDARG;
    freezeState = state;
    return S_OK;
}

// The result is a candidate and may not exist on the device, so callers compare it with the input
// channel count before using it.
std::int32_t CStrip::ChooseInputFromPan() {
    const double pan = GetPan();
    // Hard left takes the first input, hard right the second, anything
    // between the first stereo pair past them.
    if (pan <= 0.0)
        return 0;
    if (pan >= 1.0)
        return 1;
    return 2;
}

void CStrip::SetRecordArm(BOOL value) {
    const BOOL before = recordArmed;
    BOOL arm = value ? 1 : 0;
    // Only arming asks for an input: the filter's lock is not taken to disarm.
    if (arm && !(input != -1 || inputFilter.IsAnyPortEnabled())) {
        // A MIDI strip without an input opens its filter to all of them and arms. An audio strip
        // needs a real input channel: with centred pan the choice is 2, and on a device with two
        // channels the test 2 < 2 fails, so the strip stays disarmed.
        if (port >= 0) {
            inputFilter.EnableAllInputs();
        } else {
            const std::int32_t chosen = ChooseInputFromPan();
            IAudioTransportFacade* audio = GetAudioTransportFacade();
            if (audio && chosen < audio->GetAudioInputChannelCount())
                SetAudioInput(chosen);
            else
                arm = 0;
        }
    }
    recordArmed = arm;
    if (port < 0)
        VEXIL_TELL_BRIDGE(OnStripArmChanged);
    // Compared with the state at entry, so arming an armed strip does not count it twice.
    if (recordArmed != before)
        if (CSeq* seq = GetSeq())
            seq->AdjustCounter(CSeq::kArmedCounter, recordArmed ? 1 : -1);
    RefreshRouting();
}

// --- audio-track settings ----------------------------------------------------------------------

void CStrip::SetGain(double value) {
    gain = value;
    VEXIL_TELL_BRIDGE(OnStripGainChanged);
}

void CStrip::SetAudioInput(std::int32_t value) {
    CSeq* seq = GetSeq();
    IMidiInPorts* inputs = GetMidiInPorts();
    // Through the project's input numbering, wrapped into its range. While
    // the numbering is empty (no audio engine yet, or none at all) the
    // index is kept as given, so that a loaded project does not lose its
    // inputs before the engine comes up.
    const std::int32_t n = value != -1 && seq && inputs ? inputs->GetTrackInputCount(seq) : 0;
    // An empty numbering gives 0, which would also make the remainder below a division by zero.
    if (n > 0) {
        // Slots: the audio inputs first, then synth output k (index -2 - k).
        std::int64_t slot = value;
        // Say there are three audio inputs and two synth outputs, so n is 5. Value -3 means synth
        // output 1 and lands in slot 3 + 1 = 4. Value 7 is past the end and wraps to slot 7 % 5 =
        // 2.
        if (value <= -2) {
            std::int32_t audioInputs = 0;
            for (std::int32_t i = 0; i < n; ++i)
                audioInputs += inputs->GetTrackInputAt(seq, i) >= 0 ? 1 : 0;
            // Worked out in 64 bits because the lowest 32-bit value gives 2147483646 here, and
            // adding the audio inputs to that could overflow.
            slot = std::int64_t{audioInputs} + (-2 - std::int64_t{value});
        }
        value = slot >= 0 ? inputs->GetTrackInputAt(seq, static_cast<std::int32_t>(slot % n)) : -1;
    }
    input = value;
    // A strip left with neither an audio input nor an enabled MIDI port cannot stay armed.
    if (value == -1 && !inputFilter.IsAnyPortEnabled())
        SetRecordArm(0);
    VEXIL_TELL_BRIDGE(OnStripInputChanged);
    // Comes after the input is stored, because the sync reads the input of every strip, this one
    // included.
    SyncSynthRack();
}

// Works out the set of used rack entries from all tracks each time. Several strips can share one
// entry, so this strip's change alone cannot tell whether an entry is still needed.
void CStrip::SyncSynthRack() {
    CSeq* seq = GetSeq();
    ISynthRack* rack = seq ? seq->GetSynthRack() : nullptr;
    if (!rack)
        return;
    std::set<std::int32_t> used;
    const std::int32_t count = seq->GetTrackCount(TRUE);
    for (std::int32_t i = 0; i < count; ++i) {
        CTrack* t = nullptr;
        // Stops with the rack untouched. Going on with an incomplete set would switch off entries
        // that the remaining tracks still use.
        if (FAILED(seq->GetTrack(i, &t)) || !t)
            return;
        const CStrip& s = t->GetStrip();
        // An archived strip does not keep an entry on, so an entry used by archived strips alone
        // is switched off.
        if (s.archived || rack->TestPort(s.input) != 0)
            continue;
        // If the port does not resolve, -1 goes into the set, where it matches no entry number.
        std::int32_t entry = -1;
        rack->ResolvePort(s.input, &entry, nullptr);
        used.insert(entry);
    }
    const std::int32_t entries = rack->GetEntryCount();
    for (std::int32_t e = 0; e < entries; ++e)
        if (rack->GetEntryType(e) == kSwitchedRackEntry)
            rack->EnableEntry(e, used.count(e) ? TRUE : FALSE);
}

bool CStrip::HasAudioSource() const {
    CSeq* seq = GetSeq();
    ISeqAudBridge* bridge = seq ? seq->GetAudioBridge() : nullptr;
    IAudTrack* audTrack = bridge && track ? bridge->GetAudTrack(track->GetIndex()) : nullptr;
    return audTrack && audTrack->HasAudioSource();
}

// --- volume and pan ----------------------------------------------------------------------------

double CStrip::GetLevel(std::int32_t code) {
    if (!track)
        return 0.0;
    ComPtr<IParamConnectionGroup> group;
    double value = 0.0;
    // Once a group exists it is the source of the level. The pending value matters only before
    // that.
    if (SUCCEEDED(track->GetMixParamGroup(code, 0, group.GetAddressOf())) && group) {
        group->GetCurrentValue(&value);
        return value;
    }
    GUID type;
    std::uint32_t number;
    StripLevelKey(track->IsAudioTrack(), code, &type, &number);
    double offsetValue = 0.0;
    std::uint32_t flag = 0;
    if (track->FindPendingParam(type, number, &value, &offsetValue, &flag))
        return 0.0;  // nothing kept
    std::int32_t offsetMode = 0;
    ComPtr<IParamConnectionGroups> groups;
    if (CSeq* seq = GetSeq(); seq && SUCCEEDED(seq->GetParamConnectionGroups(groups.GetAddressOf())))
        groups->GetDefaultOffsetMode(&offsetMode);
    // A pending parameter keeps two numbers, and the project's default offset mode says which one
    // is the level. SetLevel writes by the same rule: in offset mode a volume of 0.8 is stored as
    // the default volume plus 0.8, and 0.8 is read back here.
    return offsetMode ? offsetValue : value;
}

void CStrip::SetLevel(std::int32_t code, double value) {
    // The range test is written in the positive so that NaN, which fails both comparisons, is
    // refused too.
    if (!track || IsSpecialTrack() || !(value >= 0.0 && value <= 1.0))
        return;
    ComPtr<IParamConnectionGroup> group;
    if (SUCCEEDED(track->GetMixParamGroup(code, 0, group.GetAddressOf())) && group) {
        // A MIDI track's group may be switched off, so it is enabled before the new value goes in.
        if (!track->IsAudioTrack() && group->IsGroupEnabled() != S_OK)
            group->EnableGroup(TRUE);
        ISeqEngineState* engine = GetSeqEngineState();
        const bool playing = engine && engine->IsPlaying();
        // While the engine plays, the source passed is the pointer value -1. It is a marker and
        // not an object, so it must not be dereferenced.
        group->Notify(playing ? reinterpret_cast<IParamConnection*>(std::intptr_t{-1}) : nullptr,
                      value, FALSE);
        return;
    }
    GUID type;
    std::uint32_t number;
    StripLevelKey(track->IsAudioTrack(), code, &type, &number);
    std::int32_t offsetMode = 0;
    ComPtr<IParamConnectionGroups> groups;
    if (CSeq* seq = GetSeq(); seq && SUCCEEDED(seq->GetParamConnectionGroups(groups.GetAddressOf())))
        groups->GetDefaultOffsetMode(&offsetMode);
    const double fallback = code == kVolumeCode ? kDefaultVolume : kDefaultPan;
    // The level goes where the current mode will look for it, and the parameter's default fills
    // the other place.
    if (offsetMode)
        track->SetPendingParam(type, number, fallback, value, 1);
    else
        track->SetPendingParam(type, number, value, fallback, 1);
}

double CStrip::GetVolume() { return GetLevel(kVolumeCode); }
double CStrip::GetPan() { return GetLevel(kPanCode); }
void CStrip::SetVolume(double value) { SetLevel(kVolumeCode, value); }
void CStrip::SetPan(double value) { SetLevel(kPanCode, value); }

// --- effects and automation recording ----------------------------------------------------------

BOOL CStrip::GetFxContainer(IFxChain** out, BOOL create, CSeq* project) const {
    if (!out)
        return 0;
    *out = nullptr;
    if (!track)
        return 0;
    // An audio strip takes its chain from the bridge's track and ignores both create and project.
    // Those two count only for the MIDI insert below, which may be looked up in a project other
    // than the strip's own.
    if (IsAudio()) {
        CSeq* seq = GetSeq();
        ISeqAudBridge* bridge = seq ? seq->GetAudioBridge() : nullptr;
        IAudTrack* audTrack = bridge ? bridge->GetAudTrack(track->GetIndex()) : nullptr;
        if (!audTrack || !audTrack->HasAudioSource())
            return 0;
        *out = audTrack->GetSourceEffects();
        return *out ? 1 : 0;
    }
    CSeq* seq = project ? project : GetSeq();
    IMidiFxInsert* insert = nullptr;
    if (!seq || !seq->GetMidiFxInsert(track->GetIndex(), &insert, create) || !insert)
        return 0;
    *out = insert->GetFxChain();
    return *out ? 1 : 0;
}

BOOL CStrip::HasMidiFx(CSeq* project) const {
    if (IsAudio() || !track)
        return 0;
    CSeq* seq = project ? project : GetSeq();
    return seq && seq->HasActiveMidiFx(track->GetIndex()) ? 1 : 0;
}

IEffectsBin* CStrip::GetOutputDevice(BOOL create) const {
    ITrackEffectsBins* bins = GetTrackEffectsBins();
    return bins && track ? bins->GetTrackEffectsBin(track, create) : nullptr;
}

namespace {

// Every parameter of one track: its container and number, anything else.
struct TrackParamsMatch {
    // These two must live as long as attributes, which holds pointers to them.
    GUID any = GUID_NULL;
    GUID container = CONTAINER_TRACK;
    CSeq::AutomationAttributes attributes;
    explicit TrackParamsMatch(std::int32_t trackId) {
        attributes.connectionType = &any;
        attributes.containerKind = &container;
        attributes.containerNumber = trackId;
        attributes.containerGuid = &any;
        attributes.categoryId = &any;
        attributes.categoryClsid = &any;
        attributes.parameterType = &any;
    }
    // A copy would carry pointers into the object it was copied from, and they would dangle once
    // that object is gone, so copying is ruled out.
    TrackParamsMatch(const TrackParamsMatch&) = delete;
    TrackParamsMatch& operator=(const TrackParamsMatch&) = delete;
};

}  // namespace

HRESULT CStrip::EnableAutomationRecord(BOOL on) {
    CSeq* seq = GetSeq();
    // A project can only be reached through the track, so past this test the track is known to
    // exist.
    if (IsSpecialTrack() || !seq)
        return S_FALSE;
    const TrackParamsMatch match(track->GetIndex());
    std::uint32_t count = 0;
    return seq->EnableAutomationRecord(on, match.attributes, &count);
}

BOOL CStrip::IsAutomationRecordEnabled() {
    CSeq* seq = GetSeq();
    if (IsSpecialTrack() || !seq)
        return 0;
    const TrackParamsMatch match(track->GetIndex());
    const CSeq::AutomationAttributes& attributes = match.attributes;
    BOOL enabled = 0;
    std::uint32_t count = 0;
    // The call's result is not looked at; if it leaves enabled unwritten, the answer is 0.
    seq->IsAutomationRecordEnabled(&enabled, attributes, &count);
    return enabled ? 1 : 0;
}

// --- panel takeovers ---------------------------------------------------------------------------

namespace {

// The core, when the strip's project is the engine's current one.
ISeqCore* TakeoverCore(bool current) {
    // With null the takeover setters below do nothing, so a project in the background cannot
    // change filters in the core.
    return current ? GetClockSeqCore() : nullptr;
}

}  // namespace

void CStrip::SetNoteTakeover(BOOL on, std::int32_t ch, std::int32_t key) {
    if (ISeqCore* core = TakeoverCore(IsCurrentSeq()))
        core->SetTrackNoteFilter(track->GetIndex(), on, ch, key);
}

void CStrip::SetKeyAftertouchTakeover(BOOL on, std::int32_t ch, std::int32_t key) {
    if (ISeqCore* core = TakeoverCore(IsCurrentSeq()))
        core->SetTrackKeyAftertouchFilter(track->GetIndex(), on, ch, key);
}

void CStrip::SetControllerTakeover(BOOL on, std::int32_t ch, std::int32_t controller) {
    if (ISeqCore* core = TakeoverCore(IsCurrentSeq()))
        core->SetTrackControllerFilter(track->GetIndex(), on, ch, controller);
}

void CStrip::SetRpnTakeover(BOOL on, std::int32_t ch, std::int32_t rpn) {
    if (ISeqCore* core = TakeoverCore(IsCurrentSeq()))
        core->SetTrackRpnFilter(track->GetIndex(), on, ch, rpn);
}

void CStrip::SetNrpnTakeover(BOOL on, std::int32_t ch, std::int32_t nrpn) {
    if (ISeqCore* core = TakeoverCore(IsCurrentSeq()))
        core->SetTrackNrpnFilter(track->GetIndex(), on, ch, nrpn);
}

void CStrip::SetWheelTakeover(BOOL on, std::int32_t ch) {
    if (ISeqCore* core = TakeoverCore(IsCurrentSeq()))
        core->SetTrackWheelFilter(track->GetIndex(), on, ch);
}

void CStrip::SetChannelAftertouchTakeover(BOOL on, std::int32_t ch) {
    if (ISeqCore* core = TakeoverCore(IsCurrentSeq()))
        core->SetTrackChannelAftertouchFilter(track->GetIndex(), on, ch);
}

// --- input echo --------------------------------------------------------------------------------

void CStrip::SetInputEcho(std::int32_t value) {
    inputEcho = value;
    // Audio strips hand the echo value to the bridge's track. MIDI strips only store it, and
    // RouteInputEcho reads it for each incoming message.
    if (IsAudio()) {
        if (value && input == -1) {
            const std::int32_t chosen = ChooseInputFromPan();
            IAudioTransportFacade* audio = GetAudioTransportFacade();
            // If the chosen channel does not exist, the strip stays without an input, but the echo
            // value is still passed on below.
            if (audio && chosen < audio->GetAudioInputChannelCount())
                SetAudioInput(chosen);
        }
        CSeq* seq = GetSeq();
        ISeqAudBridge* bridge = seq ? seq->GetAudioBridge() : nullptr;
        if (IAudTrack* audTrack = bridge && track ? bridge->GetAudTrack(track->GetIndex()) : nullptr)
            audTrack->SetInputEcho(value);
        return;
    }
    // Switching echo on with no port enabled opens the filter to all inputs, as arming does.
    // Switching it off does not close them again.
    if (value && !inputFilter.IsAnyPortEnabled()) {
        inputFilter.EnableAllInputs();
        RefreshRouting();
    }
}

namespace {

// Shared by all strips, and atomic so that they can be set while RouteInputEcho reads them on
// another thread.
std::atomic<std::int32_t> g_echoCurrentTrack{-1};
std::atomic<bool> g_alwaysEchoCurrentTrack{true};

constexpr std::uint32_t kNoteOff = 0x80;
constexpr std::uint32_t kNoteOn = 0x90;
constexpr std::uint32_t kKeyAftertouch = 0xA0;

// An offset key outside 0..127 keeps its pitch class in the lowest or
// highest octave.
std::uint32_t FoldKey(std::int32_t key) {
    // 132 is a multiple of 12 and larger than the lowest offset, so the sum stays positive and the
    // pitch class is kept: -1 becomes 131 % 12 = 11.
    if (key < 0)
        return static_cast<std::uint32_t>((key + 132) % 12);
    // 116 and 8 have the same pitch class, so 128 becomes 116 + 120 % 12 = 116, and the highest
    // result is 127.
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

bool GetAlwaysEchoCurrentTrack() {
    return g_alwaysEchoCurrentTrack.load();
}

// The message holds the status in its low byte, then the two data bytes. 0x00643C91 is a note-on
// for key 60 at velocity 100 with channel nibble 1. With a key offset of 12 and output channel 2
// it leaves as 0x00644892.
void CStrip::RouteInputEcho(std::uint32_t message, std::uint32_t device) const {
    const std::uint32_t status = message & 0xFF;
    const std::uint32_t kind = status & 0xF0;
    const std::int32_t inChannel = static_cast<std::int32_t>(status & 0x0F);
    IMidiInPorts* inputs = GetMidiInPorts();
    MidiInPortEntry entry;
    if (!inputs || inputs->FindMidiInPortById(device, &entry) != S_OK ||
        (entry.excludedChannels >> inChannel) & 1u)
        return;
    // There are two separate reasons to echo. The current track echoes while the global switch is
    // on, and there a filter with no port enabled counts as open. Any other strip needs its own
    // echo switch and a filter that accepts the message.
    const bool current = g_alwaysEchoCurrentTrack.load() && track &&
                         track->GetIndex() == g_echoCurrentTrack.load() &&
                         (!inputFilter.IsAnyPortEnabled() || inputFilter.Accepts(device, inChannel));
    const bool echoing = inputEcho.load(std::memory_order_relaxed) != 0 &&
                         inputFilter.Accepts(device, inChannel);
    if (!current && !echoing)
        return;
    const std::int32_t outPort = port.load(std::memory_order_relaxed);
    IMidiOutPorts* outputs = GetMidiOutPorts();
    // Only hardware ports are served here. Audio strips have a negative port, other outputs are
    // numbered from the hardware count up, and tracks with active MIDI effects are left out.
    if (!outputs || outPort < 0 || outPort >= outputs->GetHardwareMidiOutCount() || HasMidiFx())
        return;
    std::uint32_t data1 = (message >> 8) & 0xFF;
    std::uint32_t data2 = (message >> 16) & 0xFF;
    const std::int32_t key = keyOffset.load(std::memory_order_relaxed);
    const std::int32_t velocity = velocityOffset.load(std::memory_order_relaxed);
    if ((kind == kNoteOn || kind == kNoteOff || kind == kKeyAftertouch) && key != 0)
        data1 = FoldKey(static_cast<std::int32_t>(data1) + key);
    // A note-on with velocity 0 means note-off, so it is left alone. The lower bound of 1 keeps a
    // real note from turning into one: velocity 10 with an offset of -20 gives 1.
    if (kind == kNoteOn && velocity != 0 && data2 != 0)
        data2 = static_cast<std::uint32_t>(
            std::clamp(static_cast<std::int32_t>(data2) + velocity, 1, 127));
    std::uint32_t outStatus = status;
    const std::int32_t outChannel = channel.load(std::memory_order_relaxed);
    // An output channel outside 0..15, such as -1, keeps the channel the message came in on.
    if (outChannel >= 0 && outChannel < 16)
        outStatus = kind | static_cast<std::uint32_t>(outChannel);
    outputs->SendShortToPort(outPort, outStatus | data1 << 8 | data2 << 16);
}

#undef VEXIL_TELL_BRIDGE

// --- persistence -------------------------------------------------------------------------------

namespace {

// The fixed fields of the first body, in stored order: 4-byte integers, one-
// byte flags, the gain as a double and the port's GUID; 73 bytes in all. They
// go through the stream as one block rather than field by field.
constexpr std::size_t kStripBody0Bytes = 73;
// What the first body holds before its effect chain: the fixed fields and a
// reserved flag.
constexpr std::uint64_t kStripBody0BeforeChain = kStripBody0Bytes + 1;

// Walks the block in either direction: saving copies each field into it,
// loading copies each field out of it. A flag is stored as 0 or 1 and loaded
// as the byte it holds.
class StripFieldBlock {
public:
    explicit StripFieldBlock(bool writing) : m_writing(writing) {}
    template <class T>
    void Field(T* value) {
        // Copied bytewise because fields are not aligned in the block: after three integers and
        // two flags, interleave starts at byte 14.
        if (m_writing)
            std::memcpy(m_bytes + m_used, value, sizeof *value);
        else
            std::memcpy(value, m_bytes + m_used, sizeof *value);
        m_used += sizeof *value;
    }
    void Flag(BOOL* value) {
        if (m_writing)
            m_bytes[m_used] = *value ? 1 : 0;
        else
            *value = m_bytes[m_used];
        ++m_used;
    }
    std::uint8_t* Data() { return m_bytes; }
    std::size_t Size() const { return m_used; }

private:
    bool m_writing;
    std::size_t m_used = 0;
    // Field and Flag do not check for the end, so the fields walked must add up to no more than
    // this size.
    std::uint8_t m_bytes[kStripBody0Bytes] = {};
};

}  // namespace

HRESULT CStrip::PersistBody0(CPersistDDX* ddx) {
    HRESULT hr;
    const bool writing = ddx->IsWriting();
    // The exchange works on local copies, so the strip itself stays untouched until the whole
    // block has been read.
    std::int32_t p = port, ch = channel, offs = timeOffset, inter = interleave;
    std::int32_t key = keyOffset, vel = velocityOffset, method = instrument;
    std::int32_t bk = bank, pt = patch, in = input;
    BOOL arch = archived, so = solo, armed = recordArmed;
    std::uint8_t status = statusFlags;
    double g = gain;
    std::uint32_t legacyMask = 0;
    GUID guid = GUID_NULL;
    BOOL hasEffects = 0;
    if (writing) {
        // The identity of a soft synth behind the port, looked up afresh.
        CSeq* seq = GetSeq();
        IMidiOutPorts* outputs = GetMidiOutPorts();
        GUID synth = GUID_NULL;
        if (seq && outputs && p >= 0 && outputs->IsSynthPort(seq, p) &&
            outputs->GetPortSynthClsid(seq, p, &synth) == S_OK)
            guid = synth;
        // A soft synth's identity is refreshed; a hardware port's identity
        // is not stored in the file but stays with the strip, so that the
        // track can still be found again when the ports are reordered.
        if (guid != GUID_NULL)
            portGuid = guid;
        IFxChain* chain = nullptr;
        // Create is FALSE, so saving does not make an effect chain for a track that has none.
        hasEffects = !IsAudio() && GetFxContainer(&chain, FALSE, nullptr) ? 1 : 0;
    }
    StripFieldBlock block(writing);
    // The order of these calls is the stored layout, for saving and loading alike. Moving, adding
    // or resizing a field would make existing projects read wrongly and break the 73-byte total.
    auto walk = [&] {
        block.Field(&p);
        block.Field(&ch);
        block.Field(&offs);
        block.Flag(&arch);
        block.Flag(&so);
        block.Field(&inter);
        block.Flag(&armed);
        block.Field(&status);
        block.Field(&key);
        block.Field(&vel);
        block.Field(&g);
        block.Field(&method);
        block.Field(&bk);
        block.Field(&pt);
        block.Field(&in);
        block.Field(&legacyMask);
        block.Field(&guid);
        block.Flag(&hasEffects);
    };
    // Saving has to fill the block before the exchange, while loading can take it apart only
    // afterwards.
    if (writing)
        walk();
    // A body cut short anywhere in the block changes nothing.
    if (FAILED(hr = ddx->ExchangeBytes(static_cast<std::uint32_t>(kStripBody0Bytes), block.Data())))
        return hr;
    if (!writing) {
        walk();
        // Stored fields first, then the rest through the setters so that
        // the counts and the engines follow.
        port = p;
        channel = ch;
        timeOffset = offs;
        interleave = inter;
        instrument = method;
        bank = bk;
        patch = pt;
        portGuid = guid;
        SetArchived(arch);
        // Solo comes before the status flags, because ChangeStatusFlags works out the solo bit
        // from it.
        SetSolo(so);
        SetRecordArm(armed);
        if (IsSpecialTrack())
            status = 0;
        // Nothing is cleared, so bits the strip already has stay on. A stored automation bit also
        // writes 1.0 to the mute group. The result is not looked at, so a missing group does not
        // fail the load.
        ChangeStatusFlags(status, 0);
        SetKeyOffset(key);
        SetVelocityOffset(vel);
        // Gain and input are applied to audio strips only. For a MIDI strip the stored values are
        // read and dropped, and the old-style channel mask goes to its input filter instead.
        if (p < 0) {
            SetGain(g);
            SetAudioInput(in);
        } else {
            inputFilter.SetChannelMaskOfAllInputs(legacyMask);
        }
    }
    if (!hasEffects)
        return S_OK;
    return ExchangeEffects(ddx);
}

HRESULT CStrip::ExchangeEffects(CPersistDDX* ddx) {
    HRESULT hr;
    BOOL reserved = 0;
    // This flag is read or written even though its value is not used, because it takes up a byte
    // in front of the chain.
    if (FAILED(hr = ddx->ExchangeBool(&reserved)))
        return hr;
    IStream* stream = ddx->GetStream();
    CSeq* seq = GetSeq();
    IFxChain* chain = nullptr;
    if (ddx->IsWriting()) {
        if (!stream || !GetFxContainer(&chain, FALSE, nullptr) || !chain)
            return E_OUTOFMEMORY;
        return SaveFxChain(seq, chain, stream) ? S_OK : E_FAIL;
    }
    // Here create is TRUE: the body says there are effects, so the insert that will hold them is
    // made if need be.
    if (!stream || !GetFxContainer(&chain, TRUE, nullptr) || !chain)
        return E_OUTOFMEMORY;
    // Versions 0 to 11 count as older. A negative version does not, and is read like a current
    // file.
    const bool older = seq && seq->GetFileVersion(0) >= 0 && seq->GetFileVersion(0) < 12;
    // The chain may not read past the body: what is left of it after the
    // fixed fields and the reserved flag.
    std::uint64_t available = UINT64_MAX;
    // A body of 100 bytes leaves 100 - 74 = 26 for the chain. One of 74 bytes or fewer leaves 0,
    // where a plain subtraction would wrap to a huge number.
    if (m_bodyBytes != kUnknownBodyBytes)
        available = m_bodyBytes > kStripBody0BeforeChain ? m_bodyBytes - kStripBody0BeforeChain : 0;
    const std::int32_t result =
        LoadFxChain(seq, stream, chain, kTrackChainPlace, track ? track->GetIndex() + 1 : 0,
                    kTrackChainRemapMode, TRUE, older ? 0u : 1u, available);
    // The project is given the result on success as well as on failure, before it is turned into
    // this method's own return code.
    if (seq)
        seq->AddFileResult(result);
    return result == CSeq::kFileResultSuccess ? S_OK : ChainReadFailure(result);
}

HRESULT CStrip::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    // The size of this version's body, so that the effect chain cannot read
    // past it.
    m_bodyBytes = remaining;
    const HRESULT hr = CZrbPersistObject::LoadVersion(tag, stream, remaining);
    // The size holds for this one call only. If it stayed, a later read that does not come through
    // here would be limited by the wrong body.
    m_bodyBytes = kUnknownBodyBytes;
    return hr;
}

HRESULT CStrip::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    HRESULT hr;
    switch (persist_ids::TagVersion(tag)) {
        case 0:
            return PersistBody0(ddx);
        case 1: {
            // The filter is emptied first, because reading version 0 may have enabled inputs in
            // it, through arming or through the channel mask.
            if (!ddx->IsWriting())
                inputFilter.RemoveAll();
            std::int32_t echo = inputEcho;
            if (FAILED(hr = ddx->ExchangeObject(&inputFilter)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &echo)))
                return hr;
            // Goes through the setter so that an audio strip's track in the bridge follows. It
            // must come after the filter has been read, as the setter opens all inputs when it
            // finds none enabled.
            if (!ddx->IsWriting())
                SetInputEcho(echo);
            return S_OK;
        }
        case 2: {
            std::int32_t state = freezeState;
            if (FAILED(hr = ddx->ExchangeBytes(4, &state)))
                return hr;
            // A stored state outside 0..2 becomes 0, so one bad value does not stop the project
            // from loading.
            if (!ddx->IsWriting())
                freezeState = state >= 3 || state < 0 ? 0 : state;
            return S_OK;
        }
        case 3:
            return ddx->ExchangeBool(&flag3);
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}

// The track's index doubles as its node id, and the topology is asked only whether such a node
// exists. Every failure past the null check leaves -1 in nodeId.
HRESULT CStrip::GetAudioSource(std::int32_t* nodeId) const {
    if (!nodeId)
        return E_POINTER;
    *nodeId = -1;
    CSeq* seq = track ? track->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!topology)
        return E_FAIL;
    const std::int32_t id = track->GetIndex();
    if (FAILED(topology->GetNode(id, nullptr, nullptr)))
        return E_FAIL;
    *nodeId = id;
    return S_OK;
}
