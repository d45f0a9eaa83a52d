/*
 * Maps the flat port numbers used for MIDI outputs and track inputs onto the hardware devices,
 * soft synths, project ports and audio channels behind them. A project is resolved to its port
 * interface through a registered lookup, and an enumerator keeps the result from its construction.
 * Outputs form one run of hardware, then synths, then project ports. Inputs use signed numbers,
 * with a dense slot numbering and a separate configuration numbering beside them. Counts are asked
 * for again on each call, so a number keeps its meaning only while the counts before it stay the
 * same.
 */
#include "midi/ports/port_enum.h"

#include <atomic>

#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"

namespace {

// Stored with release and loaded with acquire, so a thread that sees a pointer also sees what was
// written before it was set.
std::atomic<ProjectMidiPortsLookup> g_projectLookup{nullptr};
std::atomic<IAudioInputSource*> g_audioInputs{nullptr};

IProjectMidiPorts* PortsOf(CBaseSeqCont* project) {
    const ProjectMidiPortsLookup lookup = g_projectLookup.load(std::memory_order_acquire);
    // A null project or an unset lookup gives null, which the enumerators treat as having no
    // project-side ports.
    return project != nullptr && lookup != nullptr ? lookup(project) : nullptr;
}

constexpr std::size_t kMaxInputName = 256;

}  // namespace

void SetProjectMidiPortsLookup(ProjectMidiPortsLookup lookup) {
    g_projectLookup.store(lookup, std::memory_order_release);
}

CDestinations* ProjectDestinations(CBaseSeqCont* project) {
    IProjectMidiPorts* ports = PortsOf(project);
    return ports != nullptr ? ports->GetDestinations() : nullptr;
}

// An input enumerator loads the source once, in its constructor, so a change reaches only
// enumerators made afterwards.
void SetAudioInputSource(IAudioInputSource* source) {
    g_audioInputs.store(source, std::memory_order_release);
}

// --- Outputs ------------------------------------------------------------------------------

COutPortEnum::COutPortEnum(CBaseSeqCont* project) : m_ports(PortsOf(project)) {}

std::int32_t COutPortEnum::SynthCount() const {
    return m_ports != nullptr ? m_ports->GetSynthOutputCount() : 0;
}

std::int32_t COutPortEnum::ProjectCount() const {
    return m_ports != nullptr ? m_ports->GetProjectOutputCount() : 0;
}

std::int32_t COutPortEnum::GetCount() const {
    return GetHardwareAndSynthCount() + ProjectCount();
}

std::int32_t COutPortEnum::GetHardwareAndSynthCount() const {
    return GetMidiOutPortCount() + SynthCount();
}

bool COutPortEnum::IsHardwarePort(std::int32_t i) {
    return i >= 0 && i < GetMidiOutPortCount();
}

// With 3 hardware ports and 2 synths, 3 and 4 are synths and project ports begin at 5.
bool COutPortEnum::IsSynthPort(std::int32_t i) const {
    const std::int32_t h = GetMidiOutPortCount();
    return i >= h && i < h + SynthCount();
}

bool COutPortEnum::IsProjectPort(std::int32_t i) const {
    const std::int32_t hs = GetHardwareAndSynthCount();
    return i >= hs && i < hs + ProjectCount();
}

CMidiOutDev* COutPortEnum::GetPort(std::int32_t i) const {
    if (IsSynthPort(i)) {
        return m_ports->GetSynthOutput(GetSynthIndex(i));
    }
    if (IsProjectPort(i)) {
        return m_ports->GetProjectOutput(GetProjectPortIndex(i));
    }
    // Hardware numbers pass through unchanged because they start at 0; numbers outside all ranges
    // end up here too.
    return GetMidiOutPort(i);
}

std::u16string COutPortEnum::GetName(std::int32_t i) const {
    if (IsSynthPort(i)) {
        return m_ports->GetSynthDisplayName(GetSynthIndex(i));
    }
    CMidiOutDev* port = GetPort(i);
    return port != nullptr ? port->GetName() : std::u16string();
}

std::u16string COutPortEnum::GetChannelName(std::int32_t i, std::int32_t channel) const {
    // Instrument names apply to hardware ports only; channel -1, no project or an empty name falls
    // back to the port's name.
    if (IsHardwarePort(i) && channel != -1 && m_ports != nullptr) {
        std::u16string instrument = m_ports->GetInstrumentName(i, channel);
        if (!instrument.empty()) {
            return instrument;
        }
    }
    return GetName(i);
}

// 0 is both the first synth and the answer for a port that is no synth, so test IsSynthPort first.
std::int32_t COutPortEnum::GetSynthIndex(std::int32_t i) const {
    return IsSynthPort(i) ? i - GetMidiOutPortCount() : 0;
}

std::int32_t COutPortEnum::GetProjectPortIndex(std::int32_t i) const {
    return IsProjectPort(i) ? i - GetHardwareAndSynthCount() : 0;
}

// The first match in port order wins. Either output pointer may be null, and both targets stay
// untouched when nothing matches.
bool COutPortEnum::FindByGuid(const GUID& guid, CMidiOutDev** port, std::int32_t* index) const {
    const std::int32_t count = GetCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CMidiOutDev* candidate = GetPort(i);
        if (candidate != nullptr && candidate->GetGuid() == guid) {
            if (port != nullptr) {
                *port = candidate;
            }
            if (index != nullptr) {
                *index = i;
            }
            return true;
        }
    }
    return false;
}

// --- Inputs -------------------------------------------------------------------------------

CInPortEnum::CInPortEnum(CBaseSeqCont* project)
    : m_ports(PortsOf(project)), m_audio(g_audioInputs.load(std::memory_order_acquire)) {}

std::int32_t CInPortEnum::AudioCount() const {
    return m_audio != nullptr ? m_audio->GetInputChannelCount() : 0;
}

std::int32_t CInPortEnum::GetCount() const {
    return AudioCount() + (m_ports != nullptr ? m_ports->GetRackInputCount() : 0);
}

// Audio channels are 0 and up, -1 is no input, and rack inputs run downwards from -2, so -2 gives
// k = 0 and -3 gives k = 1.
std::u16string CInPortEnum::GetName(std::int32_t n) const {
    if (n >= 0 && n < AudioCount()) {
        return m_audio->GetInputChannelName(n);
    }
    const std::int32_t k = -2 - n;
    if (n <= -2 && m_ports != nullptr && k < m_ports->GetRackInputCount()) {
        return m_ports->GetRackInputName(k);
    }
    return std::u16string();
}

bool CInPortEnum::IsUnused(std::int32_t n) const {
    const std::int32_t k = -2 - n;
    return n <= -2 && m_ports != nullptr && k < m_ports->GetRackInputCount() &&
           m_ports->IsRackInputUnused(k);
}

// Counts configured inputs plus enabled synths, a different numbering from the channels and rack
// inputs of GetCount.
std::int32_t CInPortEnum::GetInputCount() const {
    const std::int32_t config = m_audio != nullptr ? m_audio->GetConfigInputCount() : 0;
    return config + (m_ports != nullptr ? m_ports->GetEnabledSynthCount() : 0);
}

std::u16string CInPortEnum::GetInputName(std::int32_t i) const {
    const std::int32_t config = m_audio != nullptr ? m_audio->GetConfigInputCount() : 0;
    if (i >= 0 && i < config) {
        std::u16string name = m_audio->GetConfigInputName(i);
        // The limit counts UTF-16 units and applies to configured inputs, not to synth names.
        if (name.size() > kMaxInputName) {
            name.resize(kMaxInputName);
        }
        return name;
    }
    if (i >= config && m_ports != nullptr && i - config < m_ports->GetEnabledSynthCount()) {
        return m_ports->GetEnabledSynthName(i - config);
    }
    return std::u16string();
}

// Translates a signed input number to the numbering of GetInputName, where enabled synths follow
// the configured inputs; -1 means no input.
std::int32_t CInPortEnum::GetInputIndex(std::int32_t n) const {
    if (n >= 0 && n < AudioCount()) {
        return m_audio->GetConfigIndexOfChannel(n);
    }
    if (n <= -2 && m_ports != nullptr) {
        const std::int32_t config = m_audio != nullptr ? m_audio->GetConfigInputCount() : 0;
        return config + m_ports->GetEnabledSynthsBefore(-2 - n);
    }
    return -1;
}

bool CInPortEnum::IsSynthRackInput(std::int32_t n) const {
    return n <= -2 && m_ports != nullptr && -2 - n < m_ports->GetRackInputCount();
}

// The same synth position as in GetInputIndex, but without the configured inputs in front.
std::int32_t CInPortEnum::GetRackInputSynth(std::int32_t n) const {
    return IsSynthRackInput(n) ? m_ports->GetEnabledSynthsBefore(-2 - n) : -1;
}

// Slots put rack inputs after the audio channels: with 4 channels, -3 becomes 4 + 1 = 5.
std::int32_t CInPortEnum::InPortIndexToSlot(std::int32_t n) const {
    if (n == -1) {
        return -1;
    }
    return n >= 0 ? n : AudioCount() + (-2 - n);
}

std::int32_t CInPortEnum::InPortSlotToIndex(std::int32_t p) const {
    if (p < 0) {
        return -1;
    }
    const std::int32_t a = AudioCount();
    // Inverse of InPortIndexToSlot: with 4 channels, slot 5 gives 4 - 5 - 2 = -3. Slots past the
    // end are not rejected.
    return p < a ? p : a - p - 2;
}
