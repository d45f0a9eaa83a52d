// A track's mix state: solo, mute, arm, input and port, the numbered mix
// parameters, and the links that keep soft-synth tracks soloed and muted
// together.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "interfaces/effects_bin.h"
#include "interfaces/engine_state.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/synth_rack.h"
#include "model/seq/seq.h"
#include "platform/com/unknown.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"

namespace {

// Numbered parameters are read by GetMixParam and written by SetMixParam, which checks values and
// passes them to the strip, the audio track or a parameter group. Solo and mute go further: the
// groups are notified, the track's own state is set, the rack hears of the synths involved, and
// LinkedSoloOrMute then notifies related tracks of the other kind. GetSoftSynths supplies the
// synth set behind both the rack notices and the links. The own state must be set before the link
// call, which counts this track among the audio tracks it examines. A depth counter per track, one
// for solo and one for mute, keeps propagations from answering each other.
constexpr GUID kTrackGainParam = platform::com::guidOf("54ED9816-EF8E-4A21-A138-768A2BC3FA9B");

// The group hears a value from outside its connections (the transport is
// running, so the change may be recorded).
IParamConnection* const kOutsideSource = reinterpret_cast<IParamConnection*>(std::intptr_t{-1});

// The number of MIDI input channels a MIDI track's input code counts.
constexpr float kMidiInputChoices = 17.0f;

// Values from surfaces and scripts become integers only when they are
// numbers inside the 32-bit range; anything else would be an undefined
// conversion.
bool ToInt(double value, std::int32_t* out) {
    // The test is written as a negated range so that NaN, which fails both comparisons, is
    // refused. The upper bound is exclusive because 2147483648 does not fit: 2147483647.9 passes
    // and becomes 2147483647.
    if (!(value >= -2147483648.0 && value < 2147483648.0))
        return false;
    *out = static_cast<std::int32_t>(value);  // toward zero
    return true;
}

// Half away from zero, then toward zero.
bool RoundToInt(double value, std::int32_t* out) {
    // Adding the half before truncation gives 2.5 -> 3.0 -> 3, -2.5 -> -3.0 -> -3 and 0.4 -> 0.9
    // -> 0. NaN and values out of range are refused by ToInt, leaving *out unwritten.
    return ToInt(value > 0 ? value + 0.5 : value - 0.5, out);
}

// True only when the engine's current project is this one; playback of another project does not
// count, nor does a missing engine or project.
bool SeqIsPlaying(CSeq* seq) {
    ISeqEngineState* engine = GetSeqEngineState();
    return seq && engine && engine->GetCurrentSeq() == seq && engine->IsPlaying();
}

bool IsMutedTrack(CTrack* t) {
    return (t->GetStrip().statusFlags & CStrip::kMutedByUser) != 0;
}

}  // namespace

// The special track keeps its port. For a track with streams the sign of the port must stay the
// same: from port 3, port 5 is taken but -1 is ignored.
void CTrack::SetOutputPort(std::int32_t port) {
    if (m_special)
        return;
    // A track with streams cannot change between MIDI and audio.
    if (m_streams.empty() || (port < 0) == (m_strip.port < 0))
        m_strip.SetOutputPort(port);
    if (m_seq && m_seq->IsConnected())
        UpdateConnections();
}

// The input is stored first because IsSynthInput judges the strip's current input; a track that
// now takes a synth's output is disarmed, in keeping with SetRecordArm's rule.
void CTrack::SetInputSource(std::int32_t input) {
    m_strip.SetAudioInput(input);
    if (IsSynthInput())
        SetRecordArm(0);
}

// The strip changes before the rack is told, so a rack that looks back at the track sees the new
// state. Routers are not followed, so for a MIDI track only the synth on its own port is reported.
void CTrack::SetSolo(BOOL solo) {
    m_strip.SetSolo(solo);
    GuidSet synths;
    GetSoftSynths(&synths, FALSE);
    if (ISynthRack* rack = m_seq ? m_seq->GetSynthRack() : nullptr)
        for (const GUID& g : synths)
            rack->OnSynthSoloChanged(g);
}

void CTrack::SetMute(BOOL mute) {
    if (mute)
        m_strip.ChangeStatusFlags(CStrip::kMutedByUser, 0);
    else
        m_strip.ChangeStatusFlags(0, CStrip::kMutedByUser);
    GuidSet synths;
    GetSoftSynths(&synths, FALSE);
    if (ISynthRack* rack = m_seq ? m_seq->GetSynthRack() : nullptr)
        for (const GUID& g : synths)
            rack->OnSynthMuteChanged(g);
}

// Only arming is refused; disarming goes through for every track, which SetInputSource relies on
// after it has stored a synth input.
void CTrack::SetRecordArm(BOOL armed) {
    // A synth's output is not recorded from its track.
    if (armed && IsSynthInput())
        return;
    m_strip.SetRecordArm(armed);
}

BOOL CTrack::IsSynthInput() {
    if (!IsAudioTrack() || !m_seq)
        return FALSE;
    ISynthRack* rack = m_seq->GetSynthRack();
    // Synth outputs are coded as negative inputs from -2 down: -2 is output 0, -3 is output 1.
    // With four outputs, -2 to -5 count as synth inputs, while -6 does not, and -1 stays free for
    // no input.
    const std::int32_t k = -2 - m_strip.input;
    return rack && m_strip.input <= -2 && k < rack->GetOutputCount() ? TRUE : FALSE;
}

// Adds to the set without clearing it. An effect whose reference cannot be read is skipped, so one
// failure does not hide the synths after it.
void CTrack::AddEffectSynths(GuidSet* synths) {
    IEffectsBin* bin = m_strip.GetOutputDevice(FALSE);
    const std::int32_t count = bin ? bin->GetEffectCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        PlugInReference reference;
        if (FAILED(bin->GetEffectReference(i, &reference)))
            continue;
        // The reference alone settles the plain plug-in case. Otherwise the effect object is
        // fetched and its adapter asked for the wrapper kind, where 1 and 3 count as synths; a
        // failure at any step means no synth.
        bool synth = reference.kind == PlugInReference::kPlugIn && reference.kindWords[0] == 0 &&
                     reference.kindWords[1] == 0;
        if (!synth) {
            platform::com::ComPtr<IUnknown> effect;
            platform::com::ComPtr<IPlugInAdapter> wrapper;
            std::int32_t kind = 0;
            synth = SUCCEEDED(bin->GetEffectObject(i, effect.GetAddressOf())) && effect &&
                    SUCCEEDED(effect->QueryInterface(platform::com::uuidof<IPlugInAdapter>(),
                                                     platform::com::ppvArg(wrapper.GetAddressOf()))) &&
                    wrapper && SUCCEEDED(wrapper->GetWrapperKind(&kind)) && (kind == 1 || kind == 3);
        }
        if (synth)
            synths->insert(reference.clsid);
    }
}

// Gives a rack index, or -1 for none. An audio track is resolved through its input and a MIDI
// track through its port; synths in an audio track's effects bin are not considered.
std::int32_t CTrack::GetPlayedRackSynth() {
    ISynthRack* rack = m_seq ? m_seq->GetSynthRack() : nullptr;
    if (!rack || m_special)
        return -1;
    if (IsAudioTrack())
        return IsSynthInput() ? rack->GetSynthOfOutput(-2 - m_strip.input) : -1;
    if (m_strip.port < 0)
        return -1;
    // The rack numbers its synths' ports by rack index; only a loaded synth has one.
    const std::int32_t count = rack->GetSynthCount();
    for (std::int32_t i = 0; i < count; ++i) {
        platform::com::ComPtr<IUnknown> synth;
        // Attach takes over the reference without adding one, so each pass releases its synth. An
        // empty slot gives null and is passed over.
        synth.Attach(rack->GetSynth(i));
        if (synth && rack->FindSynthPort(synth.Get()) == m_strip.port)
            return i;
    }
    return -1;
}

// Covers audio tracks only: a MIDI track answers FALSE even when its port leads to a synth, unlike
// in GetSoftSynths. The input test comes first and spares the walk through the effects.
BOOL CTrack::HasSoftSynth() {
    if (!IsAudioTrack())
        return FALSE;
    if (IsSynthInput())
        return TRUE;
    GuidSet synths;
    AddEffectSynths(&synths);
    return synths.empty() ? FALSE : TRUE;
}

// Adds to what the caller's set already holds, which lets LinkedSoloOrMute gather several tracks
// into one set. The result tells whether the set ends up non-empty, so S_OK means this track has
// synths only if the set came in empty.
HRESULT CTrack::GetSoftSynths(GuidSet* synths, BOOL followRouters) {
    if (!synths)
        return E_POINTER;
    ISynthRack* rack = m_seq ? m_seq->GetSynthRack() : nullptr;
    if (IsSynthInput() && rack) {
        const GUID clsid = rack->GetClsid(rack->GetSynthOfOutput(-2 - m_strip.input));
        if (clsid != GUID_NULL)
            synths->insert(clsid);
    }
    if (IsAudioTrack())
        AddEffectSynths(synths);
    if (!IsAudioTrack() && !m_special) {
        if (IMidiOutPorts* ports = GetMidiOutPorts()) {
            std::vector<std::int32_t> outputs;
            GUID clsid = GUID_NULL;
            // When the port is a router, the synths behind its outputs replace the port's own
            // synth. Any answer but S_OK falls back to the port itself.
            if (followRouters &&
                ports->GetRouterOutputPorts(m_seq, m_strip.port, &outputs) == S_OK) {
                for (std::int32_t port : outputs)
                    if (ports->GetPortSynthClsid(m_seq, port, &clsid) == S_OK)
                        synths->insert(clsid);
            } else if (ports->GetPortSynthClsid(m_seq, m_strip.port, &clsid) == S_OK) {
                synths->insert(clsid);
            }
        }
    }
    return synths->empty() ? S_FALSE : S_OK;
}

// A track without the group is not an error: S_FALSE is returned unless the search itself failed.
HRESULT CTrack::NotifyLinkedGroup(const GUID& type, BOOL on) {
    platform::com::ComPtr<IParamConnectionGroup> group;
    const HRESULT hr = FindParamGroup(group.GetAddressOf(), type, kAnyParameter, GUID_NULL, GUID_NULL);
    if (!group)
        return FAILED(hr) ? hr : S_FALSE;
    return group->Notify(nullptr, on ? 1.0 : 0.0, 0);
}

HRESULT CTrack::SetLinkedSolo(BOOL on) {
    return LinkedSoloOrMute(on, true);
}

HRESULT CTrack::SetLinkedMute(BOOL on) {
    return LinkedSoloOrMute(on, false);
}

HRESULT CTrack::LinkedSoloOrMute(BOOL on, bool solo) {
    // Solo and mute have separate counters, so a mute change that arises during a solo propagation
    // can still spread.
    std::atomic<std::int32_t>& depth = solo ? m_soloLinkDepth : m_muteLinkDepth;
    // A notice of our own propagation coming back into this track.
    if (depth.fetch_add(1) + 1 != 1) {
        depth.fetch_sub(1);
        return S_FALSE;
    }
    // Lowers the counter on every return from here on. A count left raised would make this track
    // ignore later link calls and make related tracks give up theirs.
    struct Lower {
        std::atomic<std::int32_t>& d;
        ~Lower() { d.fetch_sub(1); }
    } lower{depth};

    GuidSet synths;
    if (!m_seq || GetSoftSynths(&synths, FALSE) != S_OK)
        return S_FALSE;
    const bool audio = IsAudioTrack();
    const std::int32_t input = solo && !on ? -1 : m_strip.input;
    std::vector<CTrack*> related;
    m_seq->ApplyToTrackRange(&related, synths, input, FALSE);
    if (related.empty())
        return S_FALSE;

    // The tracks that play what the audio tracks of the range carry.
    const bool extend = !audio && (solo ? !on : on);
    // Turning a MIDI track's solo off or mute on depends on what other MIDI tracks still hold, so
    // the range must include them. If this track plays synth A and an audio track carries A and B,
    // the MIDI tracks playing B join the range.
    if (extend) {
        // Additions are collected apart because growing the vector being walked would invalidate
        // the loop. Both lists are searched, so a track found through two audio tracks is added
        // once.
        std::vector<CTrack*> more;
        for (CTrack* t : related) {
            if (!t->IsAudioTrack())
                continue;
            GuidSet carried;
            if (t->GetSoftSynths(&carried, FALSE) != S_OK)
                continue;
            std::vector<CTrack*> users;
            m_seq->ApplyToTrackRange(&users, carried, -1, FALSE);
            for (CTrack* u : users)
                if (std::find(related.begin(), related.end(), u) == related.end() &&
                    std::find(more.begin(), more.end(), u) == more.end())
                    more.push_back(u);
        }
        related.insert(related.end(), more.begin(), more.end());
    }

    // Another track's propagation is running: it decides.
    for (CTrack* t : related) {
        // This track's own counter is already raised by this call and would otherwise end every
        // propagation here.
        if (t == this)
            continue;
        const std::atomic<std::int32_t>& other = solo ? t->m_soloLinkDepth : t->m_muteLinkDepth;
        if (other.load() != 0)
            return S_OK;
    }

    auto isSet = [solo](CTrack* t) { return solo ? t->GetStrip().solo != 0 : IsMutedTrack(t); };
    // These starting values suit a range with no other MIDI track: nothing else holds the solo and
    // nothing else is left unmuted, so the change is passed on.
    bool otherMidiSet = false;   // another MIDI track of the range is soloed (muted)
    bool everyOtherMidiSet = true;
    bool everyAudioSet = true;   // every audio track of the range is muted
    GuidSet stillSoloed;         // synths of the other soloed audio tracks
    for (CTrack* t : related) {
        if (t->IsAudioTrack()) {
            // Unlike the MIDI flags, this one includes the track itself when it is in the range,
            // so its mute must be set before the link call, as SetMixParam does.
            everyAudioSet = everyAudioSet && isSet(t);
            if (t != this && isSet(t))
                t->GetSoftSynths(&stillSoloed, FALSE);
        } else if (t != this) {
            otherMidiSet = otherMidiSet || isSet(t);
            everyOtherMidiSet = everyOtherMidiSet && isSet(t);
        }
    }

    const GUID& type = solo ? kTrackSoloParam : kTrackMuteParam;
    for (CTrack* t : related) {
        // Links run only between kinds, from audio to MIDI tracks or back; tracks of the same kind
        // only influence the decision.
        if (t == this || t->IsAudioTrack() == audio)
            continue;
        bool propagate;
        if (solo) {
            if (audio) {
                GuidSet theirs;
                t->GetSoftSynths(&theirs, FALSE);
                // Without routers a MIDI track has at most one synth, so the first entry is
                // enough. Solo off is held back while another soloed audio track still carries
                // that synth; solo on is passed on unconditionally.
                propagate = on || theirs.empty() || !stillSoloed.count(*theirs.begin());
            } else {
                // The last one out switches off: with two soloed MIDI tracks in the range,
                // clearing the first leaves the audio tracks soloed, and clearing the second tells
                // them.
                propagate = on || !otherMidiSet;
            }
        } else {
            // Unmuting is passed on at once, but muting waits until the whole source side is
            // silent. With two MIDI tracks on one synth, muting the first keeps its audio track
            // sounding; muting the second mutes that too.
            propagate = !on || (audio ? everyAudioSet : everyOtherMidiSet);
        }
        if (propagate)
            t->NotifyLinkedGroup(type, on);
    }
    return S_OK;
}

IAudTrack* CTrack::GetAudTrack() {
    ISeqAudBridge* bridge = GetSeqAudBridge();
    return bridge ? bridge->GetAudTrack(m_index) : nullptr;
}

// Takes -1 for no input, 0 for all inputs and 1 to 16 for one channel on all inputs; channel 10
// becomes the mask 0x200. Other numbers leave the filter as it was.
void CTrack::SetMidiInputChannel(std::int32_t channel) {
    CMidiInputFilter& filter = m_strip.inputFilter;
    if (channel == -1)
        filter.RemoveAll();
    else if (channel == 0)
        filter.EnableAllInputs();
    else if (channel >= 1 && channel <= 16)
        filter.SetChannelMaskOfAllInputs(1u << (channel - 1));
}

std::int32_t CTrack::GetMidiInputChannel() {
    const CMidiInputFilter& filter = m_strip.inputFilter;
    if (!filter.IsAnyPortEnabled())
        return -1;
    IMidiInPorts* ports = GetMidiInPorts();
    const std::int32_t count = ports ? ports->GetMidiInPortCount() : 0;
    if (count <= 0)
        return 0;
    // Starts with all sixteen channels and keeps those that every readable port accepts: masks
    // 0x0003 and 0x0002 leave 0x0002, reported as channel 2. A port whose entry cannot be read
    // does not narrow the result.
    std::uint32_t mask = 0xFFFF;
    for (std::int32_t i = 0; i < count; ++i) {
        MidiInPortEntry entry;
        if (SUCCEEDED(ports->GetMidiInPort(i, &entry)))
            mask &= filter.GetChannelMask(entry.deviceId);
    }
    if ((mask & 0xFFFF) == 0xFFFF)
        return 0;
    // One number cannot describe several shared channels, so the lowest is reported: 0x0006 gives
    // 2. When the ports have no channel in common, the result is -1, the same as for no enabled
    // port.
    for (std::int32_t c = 0; c < 16; ++c)
        if (mask & (1u << c))
            return c + 1;
    return -1;
}

// A parameter that does not apply to the track's kind, such as phase on a MIDI track, returns S_OK
// and leaves *out untouched, so callers should give it a value beforehand.
HRESULT CTrack::GetMixParam(std::int32_t code, std::int32_t subIndex, float* out) {
    if (!out)
        return E_POINTER;
    // Codes are screened before the audio track is looked up, so an unreadable code gives
    // E_INVALIDARG even where that lookup would fail with E_FAIL.
    switch (code) {
        case 13:
        case 18:
        case 20:
            return E_INVALIDARG;
        default:
            if ((code < 0 || code > 21) && code != 36)
                return E_INVALIDARG;
    }
    const bool audio = IsAudioTrack();
    // An audio track must have its engine-side track for every code, even those read from the
    // strip alone.
    IAudTrack* audTrack = audio ? GetAudTrack() : nullptr;
    if (audio && !audTrack)
        return E_FAIL;
    const CStrip& s = m_strip;
    switch (code) {
        case 0:
            *out = static_cast<float>(m_strip.GetVolume());
            return S_OK;
        case 1:
            *out = static_cast<float>(m_strip.GetPan());
            return S_OK;
        case 2:
            *out = (s.statusFlags & CStrip::kMutedByUser) ? 1.0f : 0.0f;
            return S_OK;
        case 3:
            *out = static_cast<float>(s.solo);
            return S_OK;
        case 4:
            *out = static_cast<float>(s.archived);
            return S_OK;
        case 5:
            *out = static_cast<float>(s.recordArmed);
            return S_OK;
        case 6:
            *out = static_cast<float>(s.gain);
            return S_OK;
        case 7:
            if (audio)
                *out = static_cast<float>(audTrack->GetPhase());
            return S_OK;
        case 8:
            if (audio)
                *out = static_cast<float>(audTrack->GetSourceChannelCount());
            return S_OK;
        case 9: {
            IMidiInPorts* ports = GetMidiInPorts();
            *out = audio ? static_cast<float>(ports ? ports->GetTrackInputCount(m_seq) : 0)
                         : kMidiInputChoices;
            return S_OK;
        }
        case 10: {
            if (!audio) {
                *out = static_cast<float>(GetMidiInputChannel());
                return S_OK;
            }
            // An audio input is reported as its position in the port list, not as the stored
            // number; SetMixParam turns a position back with GetTrackInputAt.
            IMidiInPorts* ports = GetMidiInPorts();
            *out = static_cast<float>(ports ? ports->GetTrackInputPosition(m_seq, s.input) : -1);
            return S_OK;
        }
        case 11:
            if (!audio) {
                IMidiOutPorts* ports = GetMidiOutPorts();
                *out = static_cast<float>(ports ? ports->GetMidiOutPortCount(m_seq) : 0);
            }
            return S_OK;
        case 12:
            if (!audio)
                *out = static_cast<float>(s.port);
            return S_OK;
        case 14:
            *out = static_cast<float>(s.bank);
            return S_OK;
        case 15:
            *out = static_cast<float>(s.patch);
            return S_OK;
        case 16:
            *out = static_cast<float>(s.keyOffset);
            return S_OK;
        case 17:
            *out = static_cast<float>(s.velocityOffset);
            return S_OK;
        case 19:
            if (!audio)
                *out = subIndex == 0 || subIndex == 1 ? 1.0f : 0.0f;
            return S_OK;
        case 21: {
            if (audio)
                return S_OK;
            platform::com::ComPtr<IParamConnectionGroup> group;
            HRESULT hr = GetMixParamGroup(21, subIndex, group.GetAddressOf());
            if (FAILED(hr))
                return hr;
            double value = 0.0;
            if (FAILED(hr = group->GetValue(&value)))
                return hr;
            *out = static_cast<float>(value);
            return S_OK;
        }
        case 36:
            *out = static_cast<float>(s.inputEcho);
            return S_OK;
        default:
            return E_INVALIDARG;
    }
}

// S_FALSE means the change was declined for now or for this value, E_INVALIDARG a bad value or
// code. Codes 7, 8 and 12 return S_OK without effect on the wrong kind of track.
HRESULT CTrack::SetMixParam(std::int32_t code, std::int32_t subIndex, float value) {
    const bool audio = IsAudioTrack();
    std::int32_t n = 0;
    switch (code) {
        case 0:
            m_strip.SetVolume(value);
            return S_OK;
        case 1:
            m_strip.SetPan(value);
            return S_OK;
        case 2:
        case 3: {
            const bool mute = code == 2;
            // The groups receive the value as given, while the track's state is switched at one
            // half: 0.5 is on, 0.49 is off, and NaN counts as off.
            NotifyParamGroups(mute ? kTrackMuteParam : kTrackSoloParam, value);
            const BOOL on = value >= 0.5f ? TRUE : FALSE;
            if (mute) {
                SetMute(on);
                SetLinkedMute(on);
            } else {
                SetSolo(on);
                SetLinkedSolo(on);
            }
            return S_OK;
        }
        case 4:
            if (!ToInt(value, &n))
                return E_INVALIDARG;
            m_strip.SetArchived(n);
            return S_OK;
        case 5:
            // Arming cannot change during playback of this project; the check precedes the
            // conversion, so even a bad value gives S_FALSE then.
            if (SeqIsPlaying(m_seq))
                return S_FALSE;
            if (!ToInt(value, &n))
                return E_INVALIDARG;
            SetRecordArm(n);
            return S_OK;
        case 6:
            NotifyParamGroups(kTrackGainParam, value);
            m_strip.SetGain(value);
            return S_OK;
        case 7:
        case 8: {
            if (!audio)
                return S_OK;
            if (!ToInt(value, &n))
                return E_INVALIDARG;
            IAudTrack* audTrack = GetAudTrack();
            if (!audTrack)
                return E_FAIL;
            if (code == 7)
                audTrack->SetPhase(n);
            else
                audTrack->SetInterleave(n);
            return S_OK;
        }
        case 10: {
            float count = 0.0f;
            HRESULT hr = GetMixParam(9, 0, &count);
            if (FAILED(hr))
                return hr;
            // Accepts -1 up to but not including the count; the negated comparison also refuses
            // NaN. For a MIDI track the count is 17, so 16.9 becomes channel 16, 17 is refused and
            // -0.5 becomes 0, all inputs.
            if (!(value < count) || value < -1.0f || !ToInt(value, &n))
                return E_INVALIDARG;
            if (!audio) {
                SetMidiInputChannel(n);
                return S_OK;
            }
            IMidiInPorts* ports = GetMidiInPorts();
            SetInputSource(n < 0 || !ports ? -1 : ports->GetTrackInputAt(m_seq, n));
            return S_OK;
        }
        case 12: {
            if (audio)
                return S_OK;
            // The sign of the port separates MIDI from audio tracks, so a negative value must not
            // reach SetOutputPort from here.
            if (value < 0.0f)
                return S_FALSE;
            float count = 0.0f;
            HRESULT hr = GetMixParam(11, 0, &count);
            if (FAILED(hr))
                return hr;
            // The value is truncated before the comparison: with four ports 3.7 selects port 3 and
            // 4 is refused. Without a port list the count is 0 and no port is accepted.
            if (!ToInt(value, &n) || static_cast<float>(n) >= count)
                return E_INVALIDARG;
            SetOutputPort(n);
            return S_OK;
        }
        case 14:
        case 15:
            if (!ToInt(value, &n))
                return E_INVALIDARG;
            if (code == 14)
                m_strip.SetBank(n);
            else
                m_strip.SetPatch(n);
            return S_OK;
        case 16:
        case 17:
            // These offsets are rounded, where bank and patch are truncated: -2.5 becomes -3 here,
            // while 2.9 as a patch becomes 2.
            if (!RoundToInt(value, &n))
                return E_INVALIDARG;
            if (code == 16)
                m_strip.SetKeyOffset(n);
            else
                m_strip.SetVelocityOffset(n);
            return S_OK;
        case 21: {
            if (audio || (subIndex != 0 && subIndex != 1))
                return E_FAIL;
            platform::com::ComPtr<IParamConnectionGroup> group;
            HRESULT hr = GetMixParamGroup(21, subIndex, group.GetAddressOf());
            if (FAILED(hr))
                return hr;
            // The group is enabled before the value is sent, so that the value does not arrive at
            // a disabled group.
            if (group->IsGroupEnabled() != S_OK)
                group->EnableGroup(TRUE);
            return group->Notify(SeqIsPlaying(m_seq) ? kOutsideSource : nullptr, value, 0);
        }
        // The input count is derived from the ports, so it can be read but not set.
        case 9:
            return E_FAIL;
        default:
            // 11, 13, 18, 19, 20, 36 and unknown codes.
            return E_INVALIDARG;
    }
}
