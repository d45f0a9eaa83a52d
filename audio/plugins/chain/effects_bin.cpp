/*
 * Runs one bus's ordered list of plug-in instances as a single audio processor, with a built-in EQ
 * that can sit at either end of the list. In a render cycle PutInput gives the buffer to the first
 * active instance or holds it, and GetOutput then pulls it through the remaining active instances
 * and a buffer matcher. The two calls share the held buffer, the gate decision and the time stamps
 * under m_lock, so PutInput has to come first. Callers use user indices, which leave out the EQ,
 * while m_slots is indexed by position. Inserting, moving and removing plug-ins also refits
 * channel counts and updates the project's synth rack. Loading has two phases: the persist object
 * fills the list, and CompleteLoad finishes it.
 */
#include "audio/plugins/chain/effects_bin.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "audio/data/aud_config.h"
#include "audio/graph/audio_bus.h"
#include "audio/graph/audio_error_report.h"
#include "audio/graph/nodes/media_types.h"
#include "audio/plugins/eq/eq_proxy.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "foundation/persist/persist_ids.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_document.h"
#include "interfaces/audio_source.h"
#include "interfaces/automation.h"
#include "interfaces/click_player.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/plugin_adapter.h"
#include "interfaces/plugin_linker.h"
#include "interfaces/safe_mode.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_edit_guard.h"
#include "interfaces/topology_manager.h"
#include "platform/com/global_memory.h"
#include "platform/com/unknown.h"
#include "platform/media/media_sample.h"
#include "platform/system/text.h"

namespace {

using platform::com::ComPtr;

// The load report's kinds of place of a plug-in that did not load.
constexpr std::uint32_t kPlugInMissingOnBus = 27520;
constexpr std::uint32_t kPlugInMissingOnTrackBus = 27521;

// GetTime's answer for a sample with a start time but no stop time.
constexpr HRESULT kNoStopTime = 0x00040270;

// The automation container type of a chain whose bus kind is not known.
constexpr GUID kOtherBusContainer = platform::com::guidOf("934C883E-1D13-11D4-854E-009027DC745A");

// While the engine scrubs, chains hand their audio on unprocessed.
bool EngineScrubbing() {
    // With no render engine the answer is false, so chains process as usual.
    IRenderEngine* engine = GetGuardRenderEngine();
    return engine != nullptr && engine->IsScrubbing() != 0;
}

// HasFilter returns the filter pointer itself, not a flag; an instance without a filter is never
// counted as a soft synth. The queried interface is only a test and is released on return.
bool IsSoftSynth(CDxPlugIn* instance) {
    IBaseFilter* filter = instance->HasFilter();
    if (!filter)
        return false;
    ComPtr<IMfxSoftSynth> synth;
    return SUCCEEDED(filter->QueryInterface(platform::com::uuidof<IMfxSoftSynth>(),
                                            platform::com::ppvArg(synth.GetAddressOf()))) &&
           synth;
}

// Without a linker to share them out, a soft synth plays through its first
// output only.
void KeepSoftSynthOnFirstOutput(CDxPlugIn* instance) {
    if (!IsSoftSynth(instance))
        return;
    IPluginLinker* linker = nullptr;
    // A synth that has a linker keeps the outputs it has, since the linker shares them out.
    if (instance->GetLinker(&linker) == S_OK && linker)
        return;
    std::uint32_t outputs = 0;
    instance->GetOutputCount(&outputs);
    // Counting from 1 leaves output 0 untouched: a synth with four outputs has 1, 2 and 3 switched
    // off. The count starts at zero, so the loop does nothing if GetOutputCount leaves it unset.
    for (std::uint32_t i = 1; i < outputs; ++i)
        instance->EnableOutput(i, 0);
}

// Plug-ins that never get an entry of their own in the project's synth rack.
constexpr CLSID kNeverRackedClsid = platform::com::guidOf("3E80A788-DDCF-4C98-A186-60229B509ABE");

// A synth's rack entry is left out of the track port lists for the click
// player and for synths inside a surround linker.
std::int32_t RackListedFlag(const CLSID& clsid) {
    // The conditional binds more loosely than the two comparisons, so a match with either class
    // gives 0 and every other class gives 1.
    return clsid == CLSID_ClickPlayer || clsid == CDxPlugIn::kLinkerClsid ? 0 : 1;
}

// A soft synth played as a plain effect is told to let go of the host.
void DisconnectSynthAsEffect(CDxPlugIn* instance) {
    if (!instance->SynthAsEffect())
        return;
    IBaseFilter* filter = instance->HasFilter();
    ComPtr<IMfxSoftSynth> synth;
    if (filter &&
        SUCCEEDED(filter->QueryInterface(platform::com::uuidof<IMfxSoftSynth>(),
                                         platform::com::ppvArg(synth.GetAddressOf()))) &&
        synth)
        synth->Disconnect();
}

// The maker handed to the graph for bus chains. The chain pointer is set to null on failure, so
// the caller never reads a stale value.
HRESULT MakeBusChain(IAudioDocument* document, std::int32_t busId, CAudioProcessor** chain) {
    if (!chain)
        return E_POINTER;
    CEffectsBin* bin = nullptr;
    const HRESULT hr = CEffectsBin::Create(&bin, document, busId);
    *chain = SUCCEEDED(hr) ? bin : nullptr;
    return hr;
}

}  // namespace

// Passing false clears the maker, so the graph no longer gets chains from here.
void RegisterBusEffectsChains(bool on) {
    SetBusChainMaker(on ? &MakeBusChain : nullptr);
}

// The container type starts as the one for an unknown bus kind and stays so until SetBusKind is
// called. The EQ's end comes from the configuration; a loaded project or SetEqPosition can change
// it afterwards.
CEffectsBin::CEffectsBin(IAudioDocument* document, std::int32_t busId)
    : m_document(document),
      m_busId(busId),
      m_containerGuid(kOtherBusContainer),
      m_eqAtEnd(GetAudConfig().defaultEqPosition ? 1 : 0),
      m_persist(this) {}

// The order matters: the held buffer and the matcher's contents go while the matcher still exists,
// then the matcher, then the instances with their rack entries, and the EQ proxy last. Create also
// deletes half-built chains through here, so a chain without a matcher, instances or proxy has to
// be accepted.
CEffectsBin::~CEffectsBin() {
    ReleaseEngineState();
    m_matcher.reset();
    DestroyAll();
    if (m_eqProxy)
        CEqProxy::Destroy(m_eqProxy);
}

// A proxy can exist with no plug-in attached, for instance after GetEqProxy on a chain whose EQ
// was never switched on. Such a chain counts as having no EQ in its list.
bool CEffectsBin::IsEqInserted() const {
    return m_eqProxy && m_eqProxy->AttachedPlugIn() != nullptr;
}

bool CEffectsBin::IsEq(const CDxPlugIn* instance) const {
    return m_eqProxy && instance && m_eqProxy->AttachedPlugIn() == instance;
}

// Turns a user index into a position in m_slots. With the EQ in front, user index 0 is position 1
// and user index -1 is position 0, the EQ itself. With the EQ at the end indices pass through
// unchanged, and the user count is the EQ's position: with three user plug-ins the EQ is at 3.
std::int32_t CEffectsBin::MapIndexPastBuiltInEq(std::int32_t user) const {
    if (m_eqProxy && m_eqAtEnd == 0 && (IsEqInserted() || user < 0))
        return user + 1;
    return user;
}

// The reverse of MapIndexPastBuiltInEq: with the EQ in front, position 0 gives -1 and position 1
// gives user index 0.
std::int32_t CEffectsBin::MapIndexToUser(std::int32_t position) const {
    return IsEqInserted() && m_eqAtEnd == 0 ? position - 1 : position;
}

// Range-checks before mapping, so the EQ cannot be reached through a user index here: -1 and the
// user count both give null. Methods that must reach the EQ map the index themselves and call
// GetPlugInAt.
CDxPlugIn* CEffectsBin::UserPlugIn(std::int32_t user) const {
    const std::int32_t count = static_cast<std::int32_t>(m_slots.size()) - (IsEqInserted() ? 1 : 0);
    if (user < 0 || user >= count)
        return nullptr;
    return GetPlugInAt(MapIndexPastBuiltInEq(user));
}

// The list is emptied before any instance is destroyed, so code that looks at the chain while a
// plug-in shuts down finds no instance that is already deleted. Each one is stopped and taken off
// the rack before its delete, because both steps still need it.
void CEffectsBin::DestroyAll() {
    std::vector<CDxPlugIn*> slots;
    slots.swap(m_slots);
    for (CDxPlugIn* instance : slots) {
        instance->Stop();
        DropRackEntry(instance);
        delete instance;
    }
}

// Builds the chain in steps that can fail and hands it out only when complete; on any failure the
// partial chain is deleted and the out pointer is left as it was.
HRESULT CEffectsBin::Create(CEffectsBin** out, IAudioDocument* document, std::int32_t busId) {
    if (!out)
        return ReportAudioError(E_POINTER);
    CEffectsBin* made = new (std::nothrow) CEffectsBin(document, busId);
    if (!made)
        return ReportAudioError(E_OUTOFMEMORY);
    CBufferMatcher* matcher = nullptr;
    HRESULT hr = CBufferMatcher::Create(&matcher);
    if (FAILED(hr)) {
        delete made;
        return ReportAudioError(hr);
    }
    made->m_matcher.reset(matcher);
    // The list is still empty, so these two calls add one input and one output stream to the
    // chain's own node only.
    hr = made->AddInputStream(nullptr);
    if (SUCCEEDED(hr))
        hr = made->AddOutputStream(nullptr);
    if (FAILED(hr)) {
        delete made;
        return ReportAudioError(hr);
    }
    *out = made;
    return S_OK;
}

// Gives up the reference taken in PutInput. Calling it with nothing held does nothing.
void CEffectsBin::DropHeld() {
    if (m_held) {
        m_held->Release();
        m_held = nullptr;
    }
}

// True while the audio source is still in its preroll and the first rack synth in the list is
// anything but the click player. Without a topology, a source or a rack synth the gate is open.
bool CEffectsBin::SoftSynthGateClosed() const {
    ITopologyManager* topology = Topology();
    IAudioSource* source = topology ? topology->GetAudioSource() : nullptr;
    if (!source || source->IsPrerollOver())
        return false;
    for (CDxPlugIn* instance : m_slots) {
        if (!instance->RackSynth())
            continue;
        IBaseFilter* filter = instance->HasFilter();
        ComPtr<IClickPlayer> click;
        // The first rack synth found decides and later ones are not looked at. A rack synth
        // without a filter cannot be the click player, so it closes the gate.
        return !(filter &&
                 SUCCEEDED(filter->QueryInterface(platform::com::uuidof<IClickPlayer>(),
                                                  platform::com::ppvArg(click.GetAddressOf()))) &&
                 click);
    }
    return false;
}

std::int32_t CEffectsBin::FindActivePlugIn(std::int32_t start) const {
    // While the graph's source is still filling its first buffers, a chain led
    // by a rack synth hands its input on unprocessed (decided once a cycle).
    if (m_gateClosed)
        return -1;
    // A bypassed chain still runs its built-in EQ.
    for (std::int32_t i = std::max(start, 0); i < static_cast<std::int32_t>(m_slots.size()); ++i) {
        // An instance's own bypass always counts; the chain's bypass counts for all but the EQ.
        // With slots A, B and EQ, none bypassed itself, a bypassed chain gives position 2, while a
        // chain that is not bypassed gives 0.
        CDxPlugIn* instance = m_slots[static_cast<std::size_t>(i)];
        if (instance->Bypassed() == 0 && (!m_bypassed || IsEq(instance)))
            return i;
    }
    return -1;
}

// Takes one buffer for the cycle. The caller keeps its own reference: the chain adds one only when
// it holds the buffer for GetOutput.
HRESULT CEffectsBin::PutInput(std::uint32_t index, IMediaSample* sample) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::uint32_t count = 0;
    GetInputCount(&count);
    if (index >= count)
        return ReportAudioError(E_INVALIDARG);
    if (!sample)
        return ReportAudioError(E_POINTER);
    // Decided here and kept for the GetOutput that follows. Were it asked again there, a preroll
    // ending between the two calls would make GetOutput pull from an instance that was given
    // nothing.
    m_gateClosed = SoftSynthGateClosed();
    const std::int32_t first = EngineScrubbing() ? -1 : FindActivePlugIn(0);
    if (first < 0) {
        // Nothing processes: the buffer is handed on as it came, the last
        // one when given two before being asked.
        sample->AddRef();
        // The new reference is taken before the old one goes, so being given the sample already
        // held cannot bring its count to zero in between.
        DropHeld();
        m_held = sample;
        return S_OK;
    }
    CDxPlugIn* instance = m_slots[static_cast<std::size_t>(first)];
    // The buffer arrives in the chain's own input width and is converted in place to what the
    // first active instance takes, for example from mono to stereo. That instance need not be the
    // first in the list, since bypassed ones are skipped.
    std::uint32_t from = 2, to = 2;
    CAudioProcessor::GetInputChannels(0, &from);
    HRESULT hr = instance->GetInputChannels(0, &to);
    if (SUCCEEDED(hr))
        hr = ConvertSampleChannels(sample, from, to);
    if (FAILED(hr))
        return ReportAudioError(hr);
    // Cleared for every processed buffer, so stamps of an earlier cycle are not put on this one.
    m_stampDiscontinuity = false;
    m_stampTimeValid = false;
    if (GetPlugInCount() > 1) {
        m_stampDiscontinuity = sample->IsDiscontinuity() == S_OK;
        REFERENCE_TIME start = 0, stop = 0;
        const HRESULT timed = sample->GetTime(&start, &stop);
        // Both answers mean that the start time is valid, and only the start is kept. Any other
        // result leaves the stamp off.
        m_stampTimeValid = timed == S_OK || timed == kNoStopTime;
        m_stampStart = start;
    }
    hr = instance->PutInput(index, sample);
    return FAILED(hr) ? ReportAudioError(hr) : hr;
}

// Completes the cycle begun by PutInput. S_OK comes with a sample whose reference passes to the
// caller; S_FALSE means there is nothing to deliver yet and leaves the out pointer null.
HRESULT CEffectsBin::GetOutput(std::uint32_t index, IMediaSample** sample) {
    if (!sample)
        return ReportAudioError(E_POINTER);
    *sample = nullptr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::uint32_t count = 0;
    GetOutputCount(&count);
    if (index >= count)
        return ReportAudioError(E_INVALIDARG);
    std::uint32_t ownIn = 2, ownOut = 2;
    CAudioProcessor::GetInputChannels(0, &ownIn);
    CAudioProcessor::GetOutputChannels(index, &ownOut);

    const bool scrubbing = EngineScrubbing();
    // The matcher is used whenever the list has instances, even if all of them are bypassed. An
    // empty chain and a scrubbing engine hand the buffer over directly.
    const bool throughMatcher = !m_slots.empty() && !scrubbing;
    std::int32_t current = scrubbing ? -1 : FindActivePlugIn(0);
    if (current < 0) {
        // The held reference moves to this local, so from here on either FinishOutput or the
        // failure branch below must dispose of it. It is null when no input came since the last
        // call.
        IMediaSample* out = m_held;
        m_held = nullptr;
        const HRESULT hr = out ? ConvertSampleChannels(out, ownIn, ownOut) : S_OK;
        if (FAILED(hr)) {
            // A failure here implies a buffer, because a null one skips the conversion and yields
            // S_OK.
            out->Release();
            return ReportAudioError(hr);
        }
        return FinishOutput(out, throughMatcher, sample);
    }
    IMediaSample* buffer = nullptr;
    HRESULT hr = m_slots[static_cast<std::size_t>(current)]->GetOutput(index, &buffer);
    if (FAILED(hr))
        return ReportAudioError(hr);
    // An instance may need more input before it delivers. The matcher is still asked, as it may
    // hold enough from earlier cycles to answer.
    if (hr == S_FALSE || !buffer) {
        if (buffer)
            buffer->Release();
        return FinishOutput(nullptr, throughMatcher, sample);
    }
    // Hands the buffer from each active instance to the next. At the top of each round current is
    // the instance that produced the buffer and next the one about to take it; bypassed instances
    // between them are stepped over.
    for (std::int32_t next = FindActivePlugIn(current + 1); next >= 0;
         next = FindActivePlugIn(next + 1)) {
        CDxPlugIn* previous = m_slots[static_cast<std::size_t>(current)];
        CDxPlugIn* instance = m_slots[static_cast<std::size_t>(next)];
        std::uint32_t from = 2, to = 2;
        // Widths are compared between the two active neighbours, not the neighbours in the list:
        // with a bypassed instance between them, the counts set along the list need not agree.
        hr = previous->GetOutputChannels(0, &from);
        if (SUCCEEDED(hr))
            hr = instance->GetInputChannels(0, &to);
        if (SUCCEEDED(hr))
            hr = ConvertSampleChannels(buffer, from, to);
        if (SUCCEEDED(hr)) {
            // Puts the marks of the chain's input buffer on the one an instance produced, so later
            // instances see the same discontinuity and start time. The stop time is passed as
            // null, since only the start was kept.
            if (m_stampDiscontinuity)
                buffer->SetDiscontinuity(TRUE);
            if (m_stampTimeValid) {
                REFERENCE_TIME start = m_stampStart;
                buffer->SetTime(&start, nullptr);
            }
            hr = instance->PutInput(0, buffer);
        }
        // The local reference ends here whether or not the next instance accepted the buffer.
        // Clearing the pointer keeps GetOutput below from being given the old one.
        buffer->Release();
        buffer = nullptr;
        if (FAILED(hr))
            return ReportAudioError(hr);
        hr = instance->GetOutput(0, &buffer);
        if (FAILED(hr))
            return ReportAudioError(hr);
        if (hr == S_FALSE || !buffer) {
            if (buffer)
                buffer->Release();
            return FinishOutput(nullptr, throughMatcher, sample);
        }
        current = next;
    }
    // After the loop current is the last active instance, so its output width is the buffer's. The
    // conversion brings it to the width the chain announces.
    std::uint32_t last = 2;
    hr = m_slots[static_cast<std::size_t>(current)]->GetOutputChannels(0, &last);
    if (SUCCEEDED(hr))
        hr = ConvertSampleChannels(buffer, last, ownOut);
    if (FAILED(hr)) {
        buffer->Release();
        return ReportAudioError(hr);
    }
    return FinishOutput(buffer, throughMatcher, sample);
}

// Takes over the reference to buffer on every path, so callers must not release it afterwards. A
// null buffer means that this cycle's instances delivered nothing.
HRESULT CEffectsBin::FinishOutput(IMediaSample* buffer, bool throughMatcher, IMediaSample** out) {
    if (!throughMatcher) {
        *out = buffer;
        return buffer ? S_OK : S_FALSE;
    }
    // The matcher answers from what it has gathered, which may be audio of
    // earlier cycles when the instances deliver in other block sizes.
    if (buffer) {
        // The reference is released right after the matcher has had the buffer, before the result
        // is looked at, so a refusal does not leak it.
        const HRESULT hr = m_matcher->PutInput(0, buffer);
        buffer->Release();
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    IMediaSample* matched = nullptr;
    const HRESULT hr = m_matcher->GetOutput(0, &matched);
    if (FAILED(hr)) {
        if (matched)
            matched->Release();
        return ReportAudioError(hr);
    }
    // Too little gathered for the requested block: the caller gets S_FALSE and a null sample, and
    // what was gathered stays for a later cycle.
    if (hr == S_FALSE) {
        if (matched)
            matched->Release();
        return S_FALSE;
    }
    *out = matched;
    return hr;
}

// Applies one state change, given as a pointer to an interface method, to the matcher and then to
// each instance. A failure does not stop the round: all are told, and the first failure is
// returned.
HRESULT CEffectsBin::ChangeState(HRESULT (IAudioProcessor::*change)(), bool dropHeld) {
    if (dropHeld) {
        // The lock covers only the release of the held buffer and is let go before plug-ins are
        // called.
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        DropHeld();
    }
    HRESULT first = (m_matcher.get()->*change)();
    for (CDxPlugIn* instance : m_slots) {
        const HRESULT hr = (instance->*change)();
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

// The chain's own node changes state even when an instance refused, but the instance's failure is
// what the caller gets. Pause and Run work the same way.
HRESULT CEffectsBin::Stop() {
    const HRESULT instances = ChangeState(&IAudioProcessor::Stop, true);
    const HRESULT own = CAudioProcessor::Stop();
    return FAILED(instances) ? ReportAudioError(instances) : own;
}

HRESULT CEffectsBin::Pause() {
    const HRESULT instances = ChangeState(&IAudioProcessor::Pause, true);
    const HRESULT own = CAudioProcessor::Pause();
    return FAILED(instances) ? ReportAudioError(instances) : own;
}

HRESULT CEffectsBin::Run() {
    // Unlike Stop and Pause, starting keeps a buffer that is already held.
    const HRESULT instances = ChangeState(&IAudioProcessor::Run, false);
    const HRESULT own = CAudioProcessor::Run();
    return FAILED(instances) ? ReportAudioError(instances) : own;
}

// Takes the matcher through stop, pause and run, and restarts each instance with the given value,
// all under the buffer lock so that no render call falls in between. Instances are restarted even
// if the matcher or an earlier instance failed; the first failure is reported.
HRESULT CEffectsBin::RestartAll(std::int64_t value) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    HRESULT first = m_matcher->Stop();
    if (SUCCEEDED(first))
        first = m_matcher->Pause();
    if (SUCCEEDED(first))
        first = m_matcher->Run();
    for (CDxPlugIn* instance : m_slots) {
        const HRESULT hr = instance->RestartGraph(value);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return FAILED(first) ? ReportAudioError(first) : S_OK;
}

// Empties what the chain carries between cycles: the held buffer, the matcher's audio and its
// queued requests. The instances are not touched. The matcher is tested because a chain whose
// creation failed is destroyed without one.
void CEffectsBin::ReleaseEngineState() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    DropHeld();
    if (m_matcher) {
        m_matcher->Flush();
        m_matcher->ResetRequests();
    }
}

// Tells the matcher how much the next output should contain. With an empty list the matcher is not
// in the output path, so there is nothing to queue.
HRESULT CEffectsBin::QueueOutputBytes(std::uint32_t frames, std::uint32_t flags) {
    if (m_slots.empty() || !m_matcher)
        return S_OK;
    std::uint32_t channels = 2;
    CAudioProcessor::GetOutputChannels(0, &channels);
    channels = std::min<std::uint32_t>(channels, 2);
    // The matcher times a discontinuity from its input width.
    m_matcher->SetInputChannels(0, channels);
    m_matcher->SetOutputChannels(0, channels);
    // Four bytes for each value of each channel: 512 frames in stereo ask for 512 * 2 * 4 = 4,096
    // bytes. The matcher's widths were set just before, so that its request and its format agree.
    const HRESULT hr = m_matcher->QueueRequest(frames * channels * 4, flags);
    return FAILED(hr) ? ReportAudioError(hr) : S_OK;
}

// The first instance must accept the stream before the chain's own node has it; on a refusal the
// chain stays as it was.
HRESULT CEffectsBin::AddInputStream(std::int32_t* id) {
    if (!m_slots.empty()) {
        const HRESULT hr = m_slots.front()->AddInputStream(id);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    return CAudioProcessor::AddInputStream(id);
}

HRESULT CEffectsBin::AddOutputStream(std::int32_t* id) {
    // The last instance may have a fixed set of outputs: its answer does not
    // stop the chain from having the stream.
    if (!m_slots.empty())
        m_slots.back()->AddOutputStream(id);
    return CAudioProcessor::AddOutputStream(id);
}

HRESULT CEffectsBin::EnableInput(std::uint32_t /*index*/, std::uint32_t /*enabled*/) {
    return S_OK;
}

HRESULT CEffectsBin::EnableOutput(std::uint32_t /*index*/, std::uint32_t /*enabled*/) {
    return S_OK;
}

HRESULT CEffectsBin::SetOutputChannels(std::uint32_t index, std::uint32_t channels) {
    HRESULT hr = CAudioProcessor::SetOutputChannels(index, channels);
    if (SUCCEEDED(hr) && !m_slots.empty())
        hr = m_slots.back()->SetInputChannels(0, channels);
    return FAILED(hr) ? ReportAudioError(hr) : S_OK;
}

// When nothing in the list processes, which is an empty list or a bypassed chain with its EQ
// missing or off, the output is as wide as the input.
HRESULT CEffectsBin::GetOutputChannels(std::uint32_t index, std::uint32_t* channels) {
    if (m_slots.empty() || (m_bypassed && IsBuiltInEqOff()))
        return CAudioProcessor::GetInputChannels(0, channels);
    HRESULT hr = CAudioProcessor::GetOutputChannels(index, channels);
    if (FAILED(hr))
        return ReportAudioError(hr);
    std::uint32_t lastOutputs = 0;
    m_slots.back()->GetOutputCount(&lastOutputs);
    // The last instance's own count replaces the node's only for outputs it really has. For higher
    // indices the node's stored count stands.
    if (index < lastOutputs) {
        hr = m_slots.back()->GetOutputChannels(index, channels);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    return S_OK;
}

// The rate goes to the node, the matcher and the instances in that order and stops at the first
// refusal, so those further on keep their old rate after a failure.
HRESULT CEffectsBin::SetSampleRate(std::uint32_t rate) {
    HRESULT hr = CAudioProcessor::SetSampleRate(rate);
    if (SUCCEEDED(hr))
        hr = m_matcher->SetSampleRate(rate);
    for (CDxPlugIn* instance : m_slots) {
        if (FAILED(hr))
            break;
        hr = instance->SetSampleRate(rate);
    }
    return FAILED(hr) ? ReportAudioError(hr) : S_OK;
}

HRESULT CEffectsBin::SetBlockSizes(std::uint32_t blockSize, std::uint32_t secondBlock) {
    HRESULT hr = CAudioProcessor::SetBlockSizes(blockSize, secondBlock);
    for (CDxPlugIn* instance : m_slots) {
        if (FAILED(hr))
            break;
        hr = instance->SetBlockSizes(blockSize, secondBlock);
        // An instance that has a filter but is not connected gets another try now that the block
        // size is known. Instances still waiting for a filter are left alone.
        if (SUCCEEDED(hr) && !instance->IsConnected() && instance->HasFilter())
            hr = instance->Reconnect();
    }
    return FAILED(hr) ? ReportAudioError(hr) : S_OK;
}

HRESULT CEffectsBin::SetInputChannels(std::uint32_t index, std::uint32_t channels) {
    HRESULT hr = CAudioProcessor::SetInputChannels(index, channels);
    if (FAILED(hr))
        return ReportAudioError(hr);
    if (!m_slots.empty()) {
        hr = m_slots.front()->SetInputChannels(index, channels);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    // The rest follow the first; a refusal further on leaves the counts set
    // so far and is not the caller's failure.
    PropagateChannelCounts(1, false);
    return S_OK;
}

bool CEffectsBin::HasSoftSynth() {
    return std::any_of(m_slots.begin(), m_slots.end(), IsSoftSynth);
}

HRESULT CEffectsBin::SetSurroundConfig(CSurroundConfig* config) {
    if (!config)
        return ReportAudioError(E_POINTER);
    // Every instance takes the new format, or none does: on a refusal the
    // ones that took it already are handed the chain's format back, so that
    // no instance plays a format its chain does not hold.
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (SUCCEEDED(m_slots[i]->SetSurroundConfig(config)))
            continue;
        if (m_surround && m_surround != config) {
            for (std::size_t j = 0; j < i; ++j)
                m_slots[j]->SetSurroundConfig(m_surround);
        }
        return ReportAudioError(E_FAIL);
    }
    // Remembered only once every instance has accepted it. Instances created later are given this
    // format.
    m_surround = config;
    return S_OK;
}

HRESULT CEffectsBin::ReleaseBuffers() {
    ReleaseEngineState();
    return S_OK;
}

HRESULT CEffectsBin::ChaseTo(std::int64_t tick) {
    // A restarted graph drops the tails of the old position; a soft synth
    // hears the new one as it stops and starts again.
    return RestartAll(tick);
}

// --- list editing ---------------------------------------------------------------------------

ITopologyManager* CEffectsBin::Topology() const {
    return m_document ? m_document->GetTopology() : nullptr;
}

// Takes a position in m_slots, so the EQ is counted here. Out of range gives null.
CDxPlugIn* CEffectsBin::GetPlugInAt(std::int32_t position) const {
    if (position < 0 || position >= static_cast<std::int32_t>(m_slots.size()))
        return nullptr;
    return m_slots[static_cast<std::size_t>(position)];
}

// Counts user plug-ins only: five slots with an inserted EQ give 4.
std::int32_t CEffectsBin::GetPlugInCount() {
    return static_cast<std::int32_t>(m_slots.size()) - (IsEqInserted() ? 1 : 0);
}

namespace {

// Walks an enumerator one item at a time, each item owned while visit sees
// it; visit returns false to stop early.
template <class Item, class Enumerator, class Visit>
void ForEachFetched(Enumerator* items, Visit&& visit) {
    Item* item = nullptr;
    std::uint32_t fetched = 0;
    while (items->Next(1, &item, &fetched) == S_OK && fetched == 1 && item) {
        // Takes over the reference that Next returned, without adding one, so the item is released
        // after each visit and also on an early stop.
        ComPtr<Item> held;
        held.Attach(item);
        item = nullptr;
        if (!visit(held.Get()))
            return;
    }
}

// The instance identifier of a group's connections when the group holds only envelopes,
// what is left in a project of a plug-in that was removed; GUID_NULL otherwise.
GUID OrphanedOwner(IParamConnectionGroup* group) {
    ComPtr<IEnumParamConnections> members;
    if (FAILED(group->EnumParamConnections(members.GetAddressOf())) || !members)
        return GUID_NULL;
    GUID owner = GUID_NULL;
    bool any = false;
    bool onlyEnvelopes = true;
    ForEachFetched<IParamConnection>(members.Get(), [&](IParamConnection* member) {
        GUID type = GUID_NULL;
        GUID containerId = GUID_NULL;
        INT number = 0;
        GUID containerGuid = GUID_NULL;
        // A connection whose type cannot be read counts as something other than an envelope, so a
        // group is taken for a leftover only when all of its members are known to be envelopes.
        if (FAILED(member->GetConnectionType(&type)) || type != CONNTYPE_ENVELOPE) {
            onlyEnvelopes = false;
            return false;
        }
        // The identifier comes from the first member only; the remaining members are still walked
        // to check their type.
        if (!any &&
            SUCCEEDED(member->GetContainerAttributes(&containerId, &number, &containerGuid)))
            owner = containerGuid;
        any = true;
        return true;
    });
    return any && onlyEnvelopes ? owner : GUID_NULL;
}

// The automation groups of a project, or null.
ComPtr<IParamConnectionGroups> ProjectGroups(IAudioDocument* document) {
    ComPtr<IAutomationDoc> automation;
    ComPtr<IParamConnectionGroups> groups;
    if (!document || FAILED(document->GetAutomationDoc(automation.GetAddressOf())) || !automation ||
        FAILED(automation->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                                          platform::com::ppvArg(groups.GetAddressOf()))))
        return nullptr;
    return groups;
}

}  // namespace

// Searches the project for automation groups filed under this container type, this bus number and
// this plug-in class, and returns the instance identifier of the first that holds only envelopes.
// GUID_NULL means there is none.
GUID CEffectsBin::FindOrphanedInstanceId(const CLSID& clsid) const {
    ComPtr<IParamConnectionGroups> groups = ProjectGroups(m_document);
    if (!groups)
        return GUID_NULL;
    GUID any = GUID_NULL;
    GUID anyGuid = GUID_NULL;
    GUID anyParameter = GUID_NULL;
    GUID container = m_containerGuid;
    GUID category = CATEGORY_PLUGIN;
    GUID categoryClass = clsid;
    ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    if (FAILED(groups->FindByAttribute(&any, &container, m_busId, &anyGuid, &category,
                                       &categoryClass, &anyParameter, kAnyParameter, nullptr,
                                       found.GetAddressOf(), &count)) ||
        !found)
        return GUID_NULL;
    GUID owner = GUID_NULL;
    ForEachFetched<IParamConnectionGroup>(found.Get(), [&](IParamConnectionGroup* group) {
        owner = OrphanedOwner(group);
        return owner == GUID_NULL;
    });
    return owner;
}

// Makes sure the record carries an identifier that no instance in this chain has. The record
// itself is changed, so the caller sees the identifier that was used.
HRESULT CEffectsBin::PrepareInstanceId(PlugInRef* ref) {
    if (ref->instanceId == GUID_NULL) {
        // A plug-in of a class removed from this chain takes over the envelopes it left.
        ref->instanceId = FindOrphanedInstanceId(ref->clsid);
        if (ref->instanceId != GUID_NULL)
            return S_OK;
        return CoCreateGuid(&ref->instanceId);
    }
    // A record copied from a plug-in still in this chain brings the same identifier. It gets a new
    // one, so that automation and the rack, which go by this identifier, can tell the two apart.
    for (CDxPlugIn* instance : m_slots) {
        if (instance->InstanceGuid() == ref->instanceId)
            return CoCreateGuid(&ref->instanceId);
    }
    return S_OK;
}

// Brings an instance to the format and state of the chain. A rate or block size of zero means the
// chain has not been given one yet, and that step is left for SetSampleRate or SetBlockSizes.
HRESULT CEffectsBin::StartInstance(CDxPlugIn* instance) {
    std::uint32_t rate = 0, block = 0, second = 0;
    CAudioProcessor::GetSampleRate(&rate);
    CAudioProcessor::GetBlockSizes(&block, &second);
    HRESULT hr = S_OK;
    if (rate != 0)
        hr = instance->SetSampleRate(rate);
    if (SUCCEEDED(hr) && block != 0) {
        hr = instance->SetBlockSizes(block, second);
        if (SUCCEEDED(hr) && !instance->IsConnected())
            hr = instance->Reconnect();
    }
    std::uint32_t state = 0;
    CAudioProcessor::GetState(&state);
    // A chain in state 2 is running, so the newcomer goes through Pause to Run. In any other state
    // it is not started here; ChangeState reaches it with the rest.
    if (SUCCEEDED(hr) && state == 2) {
        hr = instance->Pause();
        if (SUCCEEDED(hr))
            hr = instance->Run();
    }
    return hr;
}

HRESULT CEffectsBin::InsertPlugIn(std::int32_t index, PlugInRef* ref, std::uint32_t flags) {
    if (!ref)
        return ReportAudioError(E_POINTER);
    // An index equal to the count is allowed and appends after the last user plug-in. With the EQ
    // at the end that position is the EQ's own, so the new plug-in goes in before it.
    if (index < 0 || index > GetPlugInCount())
        return ReportAudioError(E_INVALIDARG);
    return InsertAtPosition(MapIndexPastBuiltInEq(index), ref, flags);
}

// Creates a plug-in and puts it at a position in m_slots. The instance is made, named and started
// outside the list, so failures up to then only need a delete. Returns S_FALSE when the plug-in
// runs through an adapter.
HRESULT CEffectsBin::InsertAtPosition(std::int32_t index, PlugInRef* ref, std::uint32_t flags) {
    if (!m_document)
        return ReportAudioError(E_POINTER);
    HRESULT hr = PrepareInstanceId(ref);
    if (FAILED(hr))
        return ReportAudioError(hr);
    ComPtr<IAutomationDoc> automation;
    hr = m_document->GetAutomationDoc(automation.GetAddressOf());
    if (FAILED(hr))
        return ReportAudioError(hr);

    if (IsOnSurroundBus())
        flags |= CDxPlugIn::kWrapSurround;
    CDxPlugIn* made = nullptr;
    const HRESULT created =
        CDxPlugIn::Create(&made, automation.Get(), ref->clsid, m_containerGuid, m_busId,
                          ref->instanceId, flags, m_surround);
    if (FAILED(created)) {
        // A failed Create may still have set the pointer; deleting null does nothing.
        delete made;
        return ReportAudioError(created);
    }
    const bool throughAdapter = created == S_FALSE;
    CString current;
    made->GetName(&current);
    ComPtr<IPlugInAdapter> adapter;
    if (current.IsEmpty()) {
        // The length is bounded by the field's size, so a name that fills the field without a
        // terminator is read only up to its end.
        const std::size_t length = strnlen(ref->name, sizeof ref->name);
        std::u16string name = platform::text::fromAnsi(std::string_view(ref->name, length));
        if (name.size() > 255)
            name.resize(255);
        made->SetName(name.c_str());
        // The adapter was made before the instance had a name: it learns the
        // plug-in's name now, as the record gave it.
        IBaseFilter* filter = throughAdapter ? made->HasFilter() : nullptr;
        if (filter &&
            SUCCEEDED(filter->QueryInterface(platform::com::uuidof<IPlugInAdapter>(),
                                             platform::com::ppvArg(adapter.GetAddressOf()))) &&
            adapter)
            adapter->SetPlugInName(std::string(ref->name, length).c_str());
    }
    // Kept bypassed while it is started and fitted, so the chain does not process through it yet.
    // The record's own bypass state is set after its channel counts have settled.
    made->SetBypass(1);
    KeepSoftSynthOnFirstOutput(made);
    hr = StartInstance(made);
    if (FAILED(hr)) {
        delete made;
        return ReportAudioError(hr);
    }

    HRESULT propagated = S_OK;
    {
        // The insertion, the refit and a possible removal share one edit, so the graph does not
        // run with a plug-in whose channel counts were refused.
        CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
        m_slots.insert(m_slots.begin() + index, made);
        propagated = PropagateChannelCounts(index, true);
        made->SetBypass(ref->bypassed ? 1 : 0);
        if (FAILED(propagated)) {
            made->Stop();
            m_slots.erase(m_slots.begin() + index);
            // The instances behind the removed one may already have been given its output width,
            // so they are fitted again to the instance before it.
            PropagateChannelCounts(index, false);
        }
    }
    if (FAILED(propagated)) {
        delete made;
        return ReportAudioError(propagated);
    }

    // A soft synth joins the project's synth rack, unless the record asks for
    // it as a plain effect.
    const bool softSynth = made->IsSoftSynth();
    // The record's rack field is believed only from version 4 on. A version 3 record with a zero
    // there still puts its synth in the rack; a version 4 record with a zero makes it a plain
    // effect.
    if (!throughAdapter)
        made->SetSynthAsEffect(softSynth && ref->version >= 4 && ref->rackSynth == 0);
    // A synth that runs through an adapter joins the rack only if this chain already owns an entry
    // of the same class.
    if (softSynth && !made->SynthAsEffect() && ref->clsid != kNeverRackedClsid &&
        (!throughAdapter || FindOwnRackEntry(ref->clsid) >= 0)) {
        if (adapter)
            adapter->SetMode(1);
        made->SetRackSynth(true);
        const HRESULT registered = RegisterRackSynth(made);
        if (FAILED(registered)) {
            {
                CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
                made->Stop();
                // Looked up by pointer rather than by index, and erased from the list before the
                // delete below so that the chain keeps no dangling pointer.
                m_slots.erase(std::find(m_slots.begin(), m_slots.end(), made));
                PropagateChannelCounts(index, false);
            }
            delete made;
            return ReportAudioError(registered);
        }
    }
    return throughAdapter ? S_FALSE : propagated;
}

ISynthRack* CEffectsBin::Rack() const {
    return m_document ? m_document->GetSynthRack() : nullptr;
}

// Finds a rack entry with this class that belongs to this chain, which means that both the
// container type and the bus number match. Returns its index, or -1 without a rack or a match.
std::int32_t CEffectsBin::FindOwnRackEntry(const CLSID& clsid) const {
    ISynthRack* rack = Rack();
    if (!rack)
        return -1;
    const std::int32_t count = rack->GetEntryCount();
    for (std::int32_t i = 0; i < count; ++i) {
        GUID container{};
        std::int32_t number = 0;
        if (rack->GetClsid(i) == clsid && SUCCEEDED(rack->GetEntryOwner(i, &container, &number)) &&
            container == m_containerGuid && number == m_busId)
            return i;
    }
    return -1;
}

// Adds or refreshes the instance's rack entry. A linked synth is entered under the linker's class,
// which also keeps it out of the track port lists. A project without a rack counts as success.
HRESULT CEffectsBin::RegisterRackSynth(CDxPlugIn* instance) {
    ISynthRack* rack = Rack();
    if (!rack)
        return S_OK;
    IPluginLinker* linker = nullptr;
    const bool linked = instance->GetLinker(&linker) == S_OK && linker;
    const CLSID clsid = linked ? CDxPlugIn::kLinkerClsid : instance->PlugInClsid();
    CString name;
    instance->GetName(&name);
    return rack->AddOrUpdateEntry(clsid, instance->HasFilter(), instance, name.str(),
                                  instance->InstanceGuid(), m_containerGuid, m_busId, TRUE,
                                  RackListedFlag(clsid));
}

// Removes the rack entry by instance identifier. Instances that are not soft synths succeed at
// once, so callers can use it for any instance.
HRESULT CEffectsBin::DropRackEntry(CDxPlugIn* instance) {
    if (!instance->IsSoftSynth())
        return S_OK;
    DisconnectSynthAsEffect(instance);
    ISynthRack* rack = Rack();
    return rack ? rack->RemoveEntryById(instance->InstanceGuid()) : S_OK;
}

// S_FALSE means that there was nothing to switch: no rack, no soft synth or no entry for its
// filter. It is not a failure, so loops over the whole list carry on.
HRESULT CEffectsBin::EnableRackEntry(CDxPlugIn* instance, BOOL on) {
    ISynthRack* rack = Rack();
    std::int32_t entry = -1;
    if (!rack || !instance->IsSoftSynth() ||
        FAILED(rack->FindEntryOfFilter(instance->HasFilter(), &entry)))
        return S_FALSE;
    return rack->SetEntryEnabled(entry, on);
}

// Takes a user plug-in out of the list and deletes it. The EQ cannot be removed this way, as
// UserPlugIn does not return it.
BOOL CEffectsBin::RemovePlugIn(std::int32_t user) {
    CDxPlugIn* instance = UserPlugIn(user);
    if (!m_document || !instance)
        return FALSE;
    const std::int32_t index = MapIndexPastBuiltInEq(user);
    {
        // The edit ends with this block, before the rack is asked, so the graph no longer uses the
        // instance when its entry is dropped.
        CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
        instance->Stop();
        m_slots.erase(m_slots.begin() + index);
        if (instance->HasFilter())
            PropagateChannelCounts(index, false);
    }
    if (FAILED(DropRackEntry(instance))) {
        // The rack still counts on the synth: it goes back where it was rather
        // than being lost with its state.
        CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
        // The position is still valid because nothing was inserted or removed since the erase. The
        // instance was stopped, so it is started again before the channel counts are refitted.
        m_slots.insert(m_slots.begin() + index, instance);
        StartInstance(instance);
        PropagateChannelCounts(index, false);
        return FALSE;
    }
    delete instance;
    return TRUE;
}

// Takes over an instance made by another chain. The plug-in is brought to this chain's rate, block
// size and state before it enters the list, and a failure up to that point leaves the list as it
// was.
BOOL CEffectsBin::InsertExistingPlugIn(std::int32_t index, IUnknown* plugIn) {
    // Only an instance another chain let go of.
    auto* instance = dynamic_cast<CDxPlugIn*>(plugIn);
    if (!instance || !m_document || index < 0 || index > GetPlugInCount())
        return FALSE;
    index = MapIndexPastBuiltInEq(index);
    CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
    if (FAILED(StartInstance(instance)))
        return FALSE;
    // What the instance was in the chain it came from decides its rack entry here.
    const bool arrivedAsRackSynth = instance->RackSynth() && !instance->SynthAsEffect();
    m_slots.insert(m_slots.begin() + index, instance);
    bool forced = false;
    if (!FitTakenOverToBus(index, &forced))
        return FALSE;
    instance = GetPlugInAt(index);
    if (m_surround && instance)
        instance->SetSurroundConfig(m_surround);
    // The connections still carry the old chain's container and bus number. From this position on
    // they are filed under this chain.
    ReassignParamsFrom(index);
    PropagateChannelCounts(index, forced);
    if (arrivedAsRackSynth && instance)
        AdoptRackSynth(instance);
    return TRUE;
}

// Finds the synth's rack entry by its filter and registers the synth when there is none, as after
// a move from another project. The second lookup is needed to learn the index of the new entry,
// which is then switched to match the chain's bypass.
void CEffectsBin::AdoptRackSynth(CDxPlugIn* instance) {
    ISynthRack* rack = Rack();
    IBaseFilter* filter = instance->HasFilter();
    if (!rack || !filter)
        return;
    std::int32_t entry = -1;
    if (FAILED(rack->FindEntryOfFilter(filter, &entry)) &&
        (FAILED(RegisterRackSynth(instance)) || FAILED(rack->FindEntryOfFilter(filter, &entry))))
        return;
    rack->SetEntryEnabled(entry, m_bypassed ? FALSE : TRUE);
}

// Makes this chain the owner of a moved synth's rack entry. Plug-ins that are not rack synths need
// nothing and return TRUE; FALSE means that a rack synth had no filter.
BOOL CEffectsBin::RepointRackEntry(std::int32_t user) {
    CDxPlugIn* instance = UserPlugIn(user);
    if (!instance || !instance->RackSynth() || instance->SynthAsEffect())
        return TRUE;
    ComPtr<IUnknown> filter;
    if (!GetPlugInFilter(user, filter.GetAddressOf()))
        return FALSE;
    ISynthRack* rack = Rack();
    std::int32_t entry = -1;
    if (rack && SUCCEEDED(rack->FindEntryOfFilter(filter.Get(), &entry)))
        rack->SetEntryOwner(entry, m_containerGuid, m_busId);
    return TRUE;
}

namespace {

// Binds an instance's parameters to a project's automation document, when it has one.
void AttachInstanceAutomation(CDxPlugIn* instance, IAudioDocument* document) {
    ComPtr<IAutomationDoc> automation;
    if (document && SUCCEEDED(document->GetAutomationDoc(automation.GetAddressOf())) && automation)
        instance->AttachAutomation(automation.Get());
}

}  // namespace

// Files each instance's parameter connections under this chain's container, its bus number and the
// instance's own identifier. A negative position starts at the front, and a project without
// automation groups has nothing to file.
void CEffectsBin::ReassignParamsFrom(std::int32_t position) {
    ComPtr<IParamConnectionGroups> groups = ProjectGroups(m_document);
    if (!groups)
        return;
    for (std::size_t i = static_cast<std::size_t>(std::max(position, 0)); i < m_slots.size(); ++i) {
        CDxPlugIn* instance = m_slots[i];
        // An instance without connections takes the identity for the ones it makes later.
        CONNECTION_ATTRIBUTES identity{};
        identity.guidContainerID = m_containerGuid;
        identity.nContainerNum = m_busId;
        identity.guidContainerGUID = instance->InstanceGuid();
        instance->ReassignParams(groups.Get(), identity, true);
    }
}

// Fills the record with the instance's class, name, identifier and flags, as they are now. The
// flags are normalised to 0 or 1.
BOOL CEffectsBin::GetPlugInInfo(std::int32_t index, PlugInRef* ref) {
    CDxPlugIn* instance = UserPlugIn(index);
    if (!instance || !ref)
        return FALSE;
    CString name;
    instance->GetName(&name);
    FillPlugInRefEntry(ref, instance->PlugInClsid(), name.str());
    ref->bypassed = instance->Bypassed() ? 1 : 0;
    ref->instanceId = instance->InstanceGuid();
    ref->adapterCreated = instance->CreatedThroughAdapter() ? 1 : 0;
    ref->rackSynth = instance->RackSynth() ? 1 : 0;
    ref->synthAsEffect = instance->SynthAsEffect() ? 1 : 0;
    return TRUE;
}

BOOL CEffectsBin::GetPlugInFilter(std::int32_t index, IUnknown** out) {
    CDxPlugIn* instance = UserPlugIn(index);
    if (!instance || !out)
        return FALSE;
    IBaseFilter* filter = instance->HasFilter();
    if (!filter)
        return FALSE;
    // The caller receives its own reference and must release it.
    filter->AddRef();
    *out = filter;
    return TRUE;
}

// Moves a user plug-in within this chain or into another. The same instance is handed over, not a
// copy, so its state goes with it.
BOOL CEffectsBin::MovePlugIn(std::int32_t user, IFxChain* target, std::int32_t targetIndex) {
    CDxPlugIn* instance = UserPlugIn(user);
    if (!target || !m_document || !instance)
        return FALSE;
    const std::int32_t index = MapIndexPastBuiltInEq(user);
    if (target == this) {
        if (targetIndex < 0 || targetIndex > GetPlugInCount())
            return FALSE;
        targetIndex = MapIndexPastBuiltInEq(targetIndex);
        CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
        // Put before the element that stood at the target, then drop the old
        // entry (one further on when the new one went in before it).
        m_slots.insert(m_slots.begin() + targetIndex, instance);
        // Worked through with A B C D: moving D to 1 gives A D B C D, and erasing position 4
        // leaves A D B C. Moving A to 2 gives A B A C D, and erasing position 0 leaves B A C D.
        m_slots.erase(m_slots.begin() + (targetIndex < index ? index + 1 : index));
        // The lower of the two positions is the first slot whose neighbour changed, so the refit
        // starts there.
        PropagateChannelCounts(std::min(index, targetIndex), false);
        return TRUE;
    }
    if (targetIndex < 0 || targetIndex > target->GetPlugInCount())
        return FALSE;
    CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
    // Into another project the parameters cannot keep this project's groups.
    IAudioDocument* targetDocument = target->GetAudDocument();
    const bool acrossProjects = targetDocument != m_document;
    if (acrossProjects) {
        // The entry and the connections belong to this project's documents, so both are given up
        // while the instance is still in this chain.
        DropRackEntry(instance);
        instance->DetachAutomation();
    }
    instance->Stop();
    // It leaves this list before the target takes it, so an instance is never in two chains at
    // once.
    m_slots.erase(m_slots.begin() + index);
    if (!target->InsertExistingPlugIn(targetIndex,
                                      static_cast<IMediaParamsUICallback*>(instance))) {
        m_slots.insert(m_slots.begin() + index, instance);
        StartInstance(instance);
        // Back where it was, automatable and in this project's rack as before.
        if (acrossProjects) {
            AttachInstanceAutomation(instance, m_document);
            if (instance->RackSynth() && !instance->SynthAsEffect())
                RegisterRackSynth(instance);
        }
        return FALSE;
    }
    // Closes the gap: the instances that followed the moved one are fitted to what now stands
    // before them.
    PropagateChannelCounts(index, false);
    if (acrossProjects)
        AttachInstanceAutomation(instance, targetDocument);
    // The synth's rack entry now belongs to the chain it went to.
    auto* destination = dynamic_cast<CEffectsBin*>(target);
    // targetIndex is a user index of the target, which is what RepointRackEntry expects. A target
    // that is not a chain of this class has no entry to repoint.
    return destination ? destination->RepointRackEntry(targetIndex) : TRUE;
}


HRESULT CEffectsBin::RemoveAllPlugIns() {
    ClearPlugIns();
    return S_OK;
}

// Removes all user plug-ins and keeps an inserted EQ.
void CEffectsBin::ClearPlugIns() {
    CDxPlugIn* eq = IsEqInserted() ? m_eqProxy->AttachedPlugIn() : nullptr;
    std::vector<CDxPlugIn*> slots;
    {
        CTopologyEditGuard guard(Topology(), TOPO_EDIT_DEFAULT);
        // The full list moves to a local and the EQ alone goes back in. The instances are
        // destroyed after the edit ends, when the chain no longer refers to them.
        slots.swap(m_slots);
        if (eq)
            m_slots.push_back(eq);
        PropagateChannelCounts(0, false);
    }
    for (CDxPlugIn* instance : slots) {
        if (instance == eq)
            continue;
        instance->Stop();
        DropRackEntry(instance);
        delete instance;
    }
}

HRESULT CEffectsBin::PushPlugInParamValues(std::int32_t index) {
    CDxPlugIn* instance = UserPlugIn(index);
    if (!instance)
        return ReportAudioError(E_FAIL);
    const HRESULT hr = instance->PushParamValues();
    return FAILED(hr) ? ReportAudioError(hr) : S_OK;
}

void CEffectsBin::SetBypassed(BOOL bypassed) {
    bool automated = false;
    if (!bypassed) {
        // Switching the chain on again with automated parameters asks the guard for a rebuild.
        // Switching it off, or on without automation, does not.
        for (CDxPlugIn* instance : m_slots)
            automated = automated || instance->IsAnyParamAutomated();
    }
    CTopologyEditGuard guard(Topology(), automated ? TOPO_EDIT_REBUILD : 0);
    m_bypassed = bypassed ? 1 : 0;
    UpdateSynthRackEnables();
}

HRESULT CEffectsBin::UpdateSynthRackEnables() {
    for (CDxPlugIn* instance : m_slots) {
        const HRESULT hr = EnableRackEntry(instance, m_bypassed ? FALSE : TRUE);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    return S_OK;
}

BOOL CEffectsBin::IsPlugInBypassed(std::int32_t index) {
    // The EQ answers at its own user index: -1 when first, the user count when last.
    CDxPlugIn* instance = GetPlugInAt(MapIndexPastBuiltInEq(index));
    return instance && instance->Bypassed() ? TRUE : FALSE;
}

void CEffectsBin::SetPlugInBypass(std::int32_t index, BOOL bypassed) {
    CDxPlugIn* instance = GetPlugInAt(MapIndexPastBuiltInEq(index));
    if (!instance)
        return;
    // Read before the bypass changes, and needed only when switching on: as in SetBypassed, an
    // automated plug-in coming back asks for a rebuild.
    const bool reenableAutomated = !bypassed && instance->IsAnyParamAutomated();
    CTopologyEditGuard guard(Topology(), reenableAutomated ? TOPO_EDIT_REBUILD : 0);
    instance->SetBypass(bypassed ? 1 : 0);
    EnableRackEntry(instance, bypassed ? FALSE : TRUE);
}

// Makes neighbouring channel counts agree from a position to the end of the list, then takes the
// result into the chain's own node. With forced set, the first instance is given its count even if
// it already has it.
HRESULT CEffectsBin::PropagateChannelCounts(std::int32_t start, bool forced) {
    const std::int32_t count = static_cast<std::int32_t>(m_slots.size());
    if (start < 0)
        start = 0;
    if (start < count) {
        std::uint32_t c = 2;
        // The first slot is fed by the chain's own input, any other by the output of the slot
        // before it.
        HRESULT hr = start == 0 ? CAudioProcessor::GetInputChannels(0, &c)
                                : m_slots[static_cast<std::size_t>(start - 1)]->GetOutputChannels(0, &c);
        if (FAILED(hr))
            return ReportAudioError(hr);
        for (std::int32_t i = start; i < count; ++i) {
            CDxPlugIn* instance = m_slots[static_cast<std::size_t>(i)];
            std::uint32_t now = 0;
            hr = instance->GetInputChannels(0, &now);
            if (FAILED(hr))
                return ReportAudioError(hr);
            // An instance that already takes this width needs no change, and neither does what
            // follows it, so the walk ends here. The forced setting only overrides this at the
            // starting position.
            if (now == c && (!forced || i > start))
                break;
            hr = instance->SetInputChannels(0, c);
            // Mono and stereo stand in for each other: an instance that refuses 2 is offered 1,
            // and one that refuses 1 is offered 2. GetOutput converts the buffers where neighbours
            // differ. Wider counts have no substitute, so a refusal ends the walk with an error.
            if (FAILED(hr) && c <= 2) {
                c = c == 2 ? 1 : 2;
                hr = instance->SetInputChannels(0, c);
            }
            if (FAILED(hr))
                return ReportAudioError(hr);
            // From here c is the width for the next slot. A mono-in, stereo-out instance that was
            // offered 2 and settled for 1 passes 2 on.
            hr = instance->GetOutputChannels(0, &c);
            if (FAILED(hr))
                return ReportAudioError(hr);
        }
    }
    if (!m_slots.empty()) {
        std::uint32_t out = 2;
        if (SUCCEEDED(m_slots.back()->GetOutputChannels(0, &out)))
            CAudioProcessor::SetOutputChannels(0, out);
        // Only a walk from the front can have changed what the first instance takes, so only then
        // is the chain's input width updated.
        if (start == 0) {
            std::uint32_t in = 2;
            if (SUCCEEDED(m_slots.front()->GetInputChannels(0, &in)))
                CAudioProcessor::SetInputChannels(0, in);
        }
    }
    return S_OK;
}

IPersistStreamInit* CEffectsBin::GetPersistStream() {
    return &m_persist;
}

CEffectsBin::CEffectsBinPersist::CEffectsBinPersist(CEffectsBin* bin)
    : CZrbPersistObject(persist_ids::kEffectsBinPersist.tag()), m_bin(bin) {}

// Handles reading and writing with the same exchanges, so their order is the file layout and must
// not change. Version 0 holds the node, the flags and the plug-ins; version 1 holds the EQ's
// presence and position.
HRESULT CEffectsBin::CEffectsBinPersist::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    switch (persist_ids::TagVersion(tag)) {
    case 0:
        return ExchangeNodeAndCount(ddx);
    case 1: {
        // When writing, the flag is taken from the live chain. When reading, it only stays in this
        // object, and CompleteLoad uses it to decide whether to restore the EQ.
        if (ddx->IsWriting())
            m_eqInserted = m_bin->IsEqInserted() ? 1 : 0;
        HRESULT hr = ddx->ExchangeBytes(sizeof m_eqInserted, &m_eqInserted);
        if (FAILED(hr))
            return hr;
        std::uint32_t atEnd = m_bin->m_eqAtEnd;
        hr = ddx->ExchangeBytes(sizeof atEnd, &atEnd);
        if (FAILED(hr))
            return hr;
        if (!ddx->IsWriting())
            m_bin->m_eqAtEnd = atEnd ? 1 : 0;
        return S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}

HRESULT CEffectsBin::CEffectsBinPersist::LoadVersion(std::uint32_t tag, IStream* stream,
                                                   std::uint64_t remaining) {
    // Remembers where the body starts and how long it is, so that ExchangeNodeAndCount can tell
    // how many bytes are left when it reads the plug-in count.
    m_bodyBytes = remaining;
    m_bodyStart = 0;
    ULARGE_INTEGER at{};
    LARGE_INTEGER zero{};
    if (stream != nullptr && SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &at)))
        m_bodyStart = at.QuadPart;
    return CZrbPersistObject::LoadVersion(tag, stream, remaining);
}

// Exchanges the node's own state, the bypass flag, a reserved value, the plug-in count and then
// one record for each plug-in.
HRESULT CEffectsBin::CEffectsBinPersist::ExchangeNodeAndCount(CPersistDDX* ddx) {
    platform::com::ComPtr<IPersistStream> node;
    m_bin->CAudioProcessor::GetPersistStream()->QueryInterface(
        platform::com::uuidof<IPersistStream>(),
        platform::com::ppvArg(node.ReleaseAndGetAddressOf()));
    if (!node)
        return E_FAIL;
    HRESULT hr = ddx->ExchangeObject(node.Get());
    if (FAILED(hr))
        return hr;
    std::uint32_t bypassed = m_bin->m_bypassed ? 1 : 0;
    hr = ddx->ExchangeBytes(sizeof bypassed, &bypassed);
    if (FAILED(hr))
        return hr;
    std::uint32_t reserved = m_bin->m_reserved;
    hr = ddx->ExchangeBytes(sizeof reserved, &reserved);
    if (FAILED(hr))
        return hr;
    std::uint32_t count = static_cast<std::uint32_t>(m_bin->GetEffectCount());
    hr = ddx->ExchangeBytes(sizeof count, &count);
    if (FAILED(hr))
        return hr;
    if (ddx->IsWriting()) {
        for (CDxPlugIn* instance : m_bin->m_slots) {
            platform::com::ComPtr<IPersistStream> record;
            instance->GetPersist()->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                                   platform::com::ppvArg(record.GetAddressOf()));
            if (!record)
                return E_FAIL;
            hr = ddx->ExchangeObject(record.Get());
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }

    // Every record needs at least its 12-byte frame: a count the chunk
    // cannot hold is refused before any instance is made.
    ULARGE_INTEGER at{};
    LARGE_INTEGER zero{};
    if (ddx->GetStream() == nullptr || FAILED(ddx->GetStream()->Seek(zero, STREAM_SEEK_CUR, &at)))
        return E_FAIL;
    // A position before the remembered start wraps to a huge unsigned value and is refused by the
    // next test. The count is widened before multiplying, so it cannot overflow. With 100 bytes in
    // the body and 40 used, 60 remain: five records (60 bytes) pass, six (72) are refused.
    const std::uint64_t used = at.QuadPart - m_bodyStart;
    if (used > m_bodyBytes || std::uint64_t(count) * 12 > m_bodyBytes - used)
        return STG_E_READFAULT;
    m_bin->m_bypassed = bypassed ? 1 : 0;
    m_bin->m_reserved = reserved;

    ComPtr<IAutomationDoc> automation;
    if (m_bin->m_document) {
        hr = m_bin->m_document->GetAutomationDoc(automation.GetAddressOf());
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        CDxPlugIn* made = nullptr;
        // Created without a class or identifier, since both come from the record read below. The
        // filter is made after that, in LoadFilter.
        hr = CDxPlugIn::Create(&made, nullptr, GUID_NULL, m_bin->m_containerGuid, m_bin->m_busId,
                               GUID_NULL, CDxPlugIn::kBindParams, m_bin->m_surround);
        if (FAILED(hr)) {
            delete made;
            return hr;
        }
        platform::com::ComPtr<IPersistStream> record;
        made->GetPersist()->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                           platform::com::ppvArg(record.GetAddressOf()));
        hr = record ? ddx->ExchangeObject(record.Get()) : E_FAIL;
        // This interface came from the instance, so it is let go before the instance can be
        // deleted.
        record.Reset();
        if (FAILED(hr)) {
            delete made;
            return hr;
        }
        m_bin->LoadFilter(made, automation.Get());
        // Added even when its filter could not be made, so that positions match the saved ones
        // until CompleteLoad has found the EQ.
        m_bin->m_slots.push_back(made);
    }
    return S_OK;
}

void CEffectsBin::LoadFilter(CDxPlugIn* instance, IUnknown* automation) {
    CString name;
    instance->GetName(&name);
    ISafeMode* safeMode = m_document ? m_document->GetSafeMode() : nullptr;
    if (safeMode && !safeMode->AskLoadPlugIn(name.GetString()))
        return;  // left without its plug-in until CompleteLoad drops it
    const HRESULT hr = instance->CreateFilter(automation, CDxPlugIn::kAllowAdapter);
    // S_FALSE, meaning that the plug-in runs through an adapter, is reported as well as a real
    // failure. Only a failure ends the load of this plug-in below.
    if (hr != S_OK && safeMode) {
        // Reported with the place and the plug-in's name as separate items:
        // a name never becomes part of a format.
        const std::string ansi = platform::text::toAnsi(name.str());
        safeMode->AddMissingItem(m_busKind == 1 ? kPlugInMissingOnTrackBus : kPlugInMissingOnBus,
                                 m_busId, ansi.c_str(), instance->PlugInClsid());
    }
    if (FAILED(hr))
        return;
    // Stereo first, then mono for plug-ins that refuse it. CompleteLoad fits the whole chain once
    // every instance is there.
    if (FAILED(instance->SetInputChannels(0, 2)))
        instance->SetInputChannels(0, 1);
    KeepSoftSynthOnFirstOutput(instance);
    LoadRackSynth(instance, hr == S_FALSE);
}

// Decides between rack synth and plain effect for a loaded soft synth by looking at the rack, so
// the project's rack has to be loaded before the chain.
void CEffectsBin::LoadRackSynth(CDxPlugIn* instance, bool throughAdapter) {
    if (!instance->IsSoftSynth() || instance->PlugInClsid() == kNeverRackedClsid || !Rack())
        return;
    // A synth the saved rack lists under this chain is a rack synth again; any
    // other one plays as a plain effect.
    if (FindOwnRackEntry(instance->PlugInClsid()) < 0) {
        instance->SetSynthAsEffect(!throughAdapter);
        return;
    }
    instance->SetRackSynth(true);
    if (throughAdapter) {
        ComPtr<IPlugInAdapter> adapter;
        IBaseFilter* filter = instance->HasFilter();
        if (SUCCEEDED(filter->QueryInterface(platform::com::uuidof<IPlugInAdapter>(),
                                             platform::com::ppvArg(adapter.GetAddressOf()))) &&
            adapter)
            adapter->SetMode(1);
    }
    RegisterRackSynth(instance);
}

// Second phase of loading, run once the instances are in the list. The order matters: saved states
// first, then the EQ, then the removal of instances without a filter, and last the start and the
// channel counts.
HRESULT CEffectsBin::CompleteLoad() {
    // The saved state of each plug-in waits in its instance until its filter exists.
    for (CDxPlugIn* instance : m_slots) {
        if (instance->HasFilter())
            instance->ApplyPendingState();
    }
    if (m_persist.EqInserted() && !m_eqProxy) {
        bool restored = false;
        if (SUCCEEDED(EnsureBuiltInEq(false, false)) && !m_slots.empty()) {
            // The EQ is found by its place, which is why this runs before any slot is dropped. Its
            // class is checked too, so another plug-in at that end is not taken for it.
            CDxPlugIn* eq = m_eqAtEnd ? m_slots.back() : m_slots.front();
            if (eq->HasFilter() && eq->PlugInClsid() == m_eqProxy->Layout()->m_eqClassId)
                restored = SUCCEEDED(m_eqProxy->AttachEq(eq));
        }
        if (restored)
            ReconnectLoadedEq();

        ISafeMode* safeMode = m_document ? m_document->GetSafeMode() : nullptr;
        if (!restored && safeMode)
            safeMode->NotifyEqNotRestored();
    }
    // Goes from the end to the front, so erasing a slot does not shift those still to be visited.
    for (std::int32_t i = GetEffectCount() - 1; i >= 0; --i) {
        CDxPlugIn* instance = m_slots[static_cast<std::size_t>(i)];
        if (instance->HasFilter())
            continue;
        instance->Stop();
        m_slots.erase(m_slots.begin() + i);
        delete instance;
    }
    for (CDxPlugIn* instance : m_slots) {
        const HRESULT hr = StartInstance(instance);
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    PropagateChannelCounts(0, false);
    return S_OK;
}

// Chooses the container type under which automation and rack entries are filed. Kinds 0 to 2 have
// their own and anything from 3 up gets the general one. Instances already made keep the type they
// were created with, so the kind has to be set before plug-ins are added or loaded.
void CEffectsBin::SetBusKind(std::uint32_t kind) {
    static const GUID kKindContainers[] = {
        platform::com::guidOf("6A46CFAF-F9B0-47DC-9D8F-21D51BD86227"),
        platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A"),
        platform::com::guidOf("4EBCC744-E83E-4C85-AC92-6177217BD097"),
    };
    m_busKind = kind;
    m_containerGuid = kind < 3 ? kKindContainers[kind] : kOtherBusContainer;
}

// Binds the chain to automation or lets it go. All parts are visited even after a failure, and the
// first failure is reported.
HRESULT CEffectsBin::AttachAutomation(IAutomationDoc* automation, bool attach) {
    HRESULT first = S_OK;
    const auto keep = [&first](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    };
    if (m_eqProxy) {
        if (!attach)
            keep(m_eqProxy->ReleaseConnections());
        else if (!m_eqProxy->HasConnections())
            keep(IsEqInserted() ? ReconnectLoadedEq() : m_eqProxy->CreateConnections());
    }
    for (CDxPlugIn* instance : m_slots) {
        // The EQ's connections belong to its proxy and were dealt with above, so the instance
        // itself is skipped.
        if (IsEq(instance))
            continue;
        if (!attach)
            keep(instance->DetachAutomation());
        else
            keep(instance->AttachAutomation(automation));
    }
    return FAILED(first) ? ReportAudioError(first) : S_OK;
}

// --- built-in EQ and IAudEffectsBin ---------------------------------------------------------

HRESULT CEffectsBin::EnsureBuiltInEq(bool insert, bool reconnect) {
    // Makes sure the proxy exists and, with insert set, that the EQ plug-in is in the list.
    // Repeated calls are harmless: an existing proxy is kept and an attached EQ is not inserted
    // twice.
    if (!m_document)
        return ReportAudioError(E_UNEXPECTED);
    HRESULT hr = S_OK;
    if (!m_eqProxy)
        hr = CEqProxy::Create(&m_eqProxy, this, m_containerGuid, m_busId, reconnect ? TRUE : FALSE);
    else if (reconnect)
        hr = m_eqProxy->CreateConnections();
    if (FAILED(hr))
        return ReportAudioError(hr);
    if (!insert || IsEqInserted())
        return S_OK;

    PlugInRef ref{};
    InitPlugInRefEx(&ref);
    ref.clsid = m_eqProxy->Layout()->m_eqClassId;
    std::strncpy(ref.name, "Built In Eq", sizeof ref.name - 1);
    // Goes in bypassed, so inserting the EQ does not change the sound. EnableBuiltInEq takes the
    // bypass off afterwards.
    ref.bypassed = 1;
    ref.instanceId = GUID_NULL;
    // Uses a position in m_slots directly. The EQ is not attached yet, so the user index mapping
    // does not know of it.
    const std::int32_t position = m_eqAtEnd ? static_cast<std::int32_t>(m_slots.size()) : 0;
    hr = InsertAtPosition(position, &ref, 0);
    if (FAILED(hr))
        return hr;
    // Read back from the end where it was just inserted. Once AttachEq succeeds, the chain treats
    // this slot as the EQ and user indices leave it out.
    CDxPlugIn* eq = m_eqAtEnd ? (m_slots.empty() ? nullptr : m_slots.back()) : GetPlugInAt(0);
    if (!eq)
        return ReportAudioError(E_UNEXPECTED);
    hr = m_eqProxy->AttachEq(eq);
    if (FAILED(hr))
        return ReportAudioError(hr);
    if (eq->PlugInClsid() == CDxPlugIn::kLinkerClsid) {
        IPluginLinker* linker = nullptr;
        if (eq->GetLinker(&linker) == S_OK && linker)
            linker->FixLinking();
    }
    return S_OK;
}

HRESULT CEffectsBin::ReconnectLoadedEq() {
    // The view's automation connections start from their neutral values: the EQ's settings
    // are set aside and loaded back once they exist, which hands their values to them.
    HGLOBAL state = GlobalAlloc(GMEM_MOVEABLE, 0);
    const bool saved = state && m_eqProxy->SaveEqState(state) == S_OK;
    const HRESULT hr = m_eqProxy->CreateConnections();
    // Loaded back only if the save succeeded, so a failed save cannot overwrite the EQ's settings.
    if (SUCCEEDED(hr) && saved)
        m_eqProxy->LoadEqState(state);
    if (state)
        GlobalFree(state);
    return hr;
}

// Switches the EQ on or off through its bypass; it stays in the list when off. Switching off an EQ
// that was never inserted returns S_FALSE and creates nothing.
HRESULT CEffectsBin::EnableBuiltInEq(BOOL on) {
    const bool create = on && !IsEqInserted();
    const bool automated = on && !create && m_eqProxy && m_eqProxy->HasAnyEnvelope() == S_OK;
    // A rebuild is asked for when the EQ is about to be inserted or when it comes back with
    // envelopes. Both are worked out beforehand, because the calls below change the answers.
    CTopologyEditGuard guard(Topology(), create || automated ? TOPO_EDIT_REBUILD : 0);
    if (on) {
        HRESULT hr = EnsureBuiltInEq(true, true);
        if (SUCCEEDED(hr) && create)
            hr = m_eqProxy->ApplyHiddenDefaults();
        if (FAILED(hr))
            return ReportAudioError(hr);
    }
    if (!IsEqInserted() || m_slots.empty())
        return S_FALSE;
    // The user index that maps to the EQ's position. With three user plug-ins and the EQ last,
    // GetPlugInCount gives 3, which is its slot; with the EQ first, -1 maps to 0.
    const std::int32_t eqUser = m_eqAtEnd ? GetPlugInCount() : -1;
    SetPlugInBypass(eqUser, on ? FALSE : TRUE);
    return S_OK;
}

BOOL CEffectsBin::IsBuiltInEqOff() {
    // A missing EQ counts as off, and the first test also keeps the second from using a null
    // proxy.
    return !IsEqInserted() || m_eqProxy->AttachedPlugIn()->Bypassed() ? TRUE : FALSE;
}

// Creates the proxy when first asked, without inserting the EQ. No reference is added, so the
// chain remains the owner; GetEqParams returns the same proxy with a reference added.
HRESULT CEffectsBin::GetEqProxy(IEqProxy** out) {
    if (!out)
        return ReportAudioError(E_POINTER);
    *out = nullptr;
    if (!m_eqProxy)
        EnsureBuiltInEq(false, true);
    if (!m_eqProxy)
        return ReportAudioError(E_FAIL);
    *out = m_eqProxy;
    return S_OK;
}

HRESULT CEffectsBin::GetEqFilter(IUnknown** out) {
    if (!out)
        return ReportAudioError(E_POINTER);
    *out = nullptr;
    IBaseFilter* filter = IsEqInserted() ? m_eqProxy->AttachedPlugIn()->HasFilter() : nullptr;
    if (!filter)
        return ReportAudioError(E_FAIL);
    // The caller gets a reference of its own to release.
    filter->AddRef();
    *out = filter;
    return S_OK;
}

HRESULT CEffectsBin::GetEqPosition(std::uint32_t* atEnd) {
    if (!atEnd)
        return ReportAudioError(E_INVALIDARG);
    *atEnd = m_eqAtEnd;
    return S_OK;
}

HRESULT CEffectsBin::SetEqPosition(std::uint32_t atEnd) {
    if (atEnd > 1)
        return ReportAudioError(E_INVALIDARG);
    // The list changes only if the EQ is inserted and has company. Otherwise just the setting
    // changes, and EnsureBuiltInEq uses it when the EQ goes in.
    if (atEnd != m_eqAtEnd && IsEqInserted() && m_slots.size() > 1) {
        CTopologyEditGuard guard(Topology(), TOPO_EDIT_REBUILD);
        if (atEnd) {
            CDxPlugIn* eq = m_slots.front();
            m_slots.erase(m_slots.begin());
            m_slots.push_back(eq);
        } else {
            CDxPlugIn* eq = m_slots.back();
            m_slots.pop_back();
            m_slots.insert(m_slots.begin(), eq);
        }
        // Forced, so the instance now in front is given its count afresh even if it already
        // matches.
        PropagateChannelCounts(0, true);
    }
    // Set after the move, because until then the old value tells at which end the EQ stands.
    m_eqAtEnd = atEnd;
    return S_OK;
}

HRESULT CEffectsBin::GetEqParams(IEqProxy** out) {
    const HRESULT hr = GetEqProxy(out);
    if (SUCCEEDED(hr))
        (*out)->AddRef();
    return hr;
}

HRESULT CEffectsBin::GetEqMode(int* mode) {
    if (!mode)
        return ReportAudioError(E_POINTER);
    *mode = static_cast<int>(m_eqAtEnd);
    return S_OK;
}

HRESULT CEffectsBin::SetEqMode(int mode) {
    if (mode != 0 && mode != 1)
        return ReportAudioError(E_INVALIDARG);
    return SetEqPosition(static_cast<std::uint32_t>(mode));
}

HRESULT CEffectsBin::SetParamsAdvised(BOOL advised) {
    const BOOL flag = advised ? 1 : 0;
    // Compared as 0 or 1, so any non-zero argument matches an earlier one and the instances are
    // not told twice.
    if (flag == m_paramsAdvised)
        return S_OK;
    m_paramsAdvised = flag;
    for (CDxPlugIn* instance : m_slots) {
        if (FAILED(instance->AdviseParams(flag != 0)))
            return ReportAudioError(E_FAIL);
    }
    return S_OK;
}

// The parameter calls from here to GetParamCount take a user index and go to that instance. The EQ
// is out of their reach, since UserPlugIn does not return it, and a bad index gives E_FAIL.
HRESULT CEffectsBin::GetParamName(std::int32_t plugIn, std::uint32_t param, WCHAR* buffer,
                                  std::uint32_t* length) {
    CDxPlugIn* instance = UserPlugIn(plugIn);
    return instance ? instance->GetParamName(param, buffer, length) : ReportAudioError(E_FAIL);
}

HRESULT CEffectsBin::GetParamValue(std::int32_t plugIn, std::uint32_t param, float* value) {
    CDxPlugIn* instance = UserPlugIn(plugIn);
    return instance ? instance->GetParamValue(param, value) : ReportAudioError(E_FAIL);
}

HRESULT CEffectsBin::GetParamText(std::int32_t plugIn, std::uint32_t param, float normalised,
                                  WCHAR* buffer, std::uint32_t* length) {
    CDxPlugIn* instance = UserPlugIn(plugIn);
    return instance ? instance->GetParamText(param, normalised, buffer, length)
                    : ReportAudioError(E_FAIL);
}

HRESULT CEffectsBin::SetParamValue(std::int32_t plugIn, std::uint32_t param, float value,
                                   std::uint32_t mode) {
    CDxPlugIn* instance = UserPlugIn(plugIn);
    return instance ? instance->SetParamValue(param, value, mode) : ReportAudioError(E_FAIL);
}

HRESULT CEffectsBin::BeginEndCapture(std::int32_t plugIn, std::uint32_t param, BOOL begin) {
    CDxPlugIn* instance = UserPlugIn(plugIn);
    return instance ? instance->BeginEndCapture(param, begin != 0) : ReportAudioError(E_FAIL);
}

HRESULT CEffectsBin::GetParamGroup(std::int32_t plugIn, std::uint32_t param,
                                   IParamConnectionGroup** group) {
    CDxPlugIn* instance = UserPlugIn(plugIn);
    return instance ? instance->GetParamGroup(param, group) : ReportAudioError(E_FAIL);
}

HRESULT CEffectsBin::GetParamCount(std::int32_t plugIn, std::uint32_t* count) {
    CDxPlugIn* instance = UserPlugIn(plugIn);
    return instance ? instance->GetParamCount(count) : ReportAudioError(E_FAIL);
}

HRESULT CEffectsBin::IsSurround(BOOL* surround) {
    if (!surround)
        return ReportAudioError(E_POINTER);
    *surround = m_surround != nullptr ? TRUE : FALSE;
    return S_OK;
}
