/*
 * Answers the scheduler's questions about a project through views wrapped around the sequence's
 * own tracks and streams. Refresh builds the track views with their streams and plug-ins, then
 * takes the routers, synths, bus effects and click through RefreshPlugIns, which can also run
 * alone. After that the lists stay as collected, while strip settings, loop points, tempo, meter
 * and port classes are read from the sequence at each call. Pointers handed out for tracks and
 * streams belong to this object and die at the next Refresh, so callers must fetch them again
 * afterwards. RouteTrack works the other way and pushes a track's state out to its device.
 */
#include "midi/playback/seq_play_project.h"

#include <algorithm>

#include "interfaces/audio_bus.h"
#include "interfaces/effects_bin.h"
#include "interfaces/engine_state.h"
#include "interfaces/fx_chain.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/per_project_host.h"
#include "interfaces/seq_core.h"
#include "interfaces/synth_rack.h"
#include "interfaces/sysx_bank.h"
#include "interfaces/topology_manager.h"
#include "midi/click/metronome_audio.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/engine/engine_settings.h"
#include "midi/ports/port_enum.h"
#include "model/events/event.h"
#include "model/project/metronome.h"
#include "model/seq/seq.h"
#include "model/seq/seq_props.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/time/tempo_map.h"
#include "model/time/xtime.h"
#include "platform/com/guid.h"

namespace {

// Rounds a tick count with 16 fraction bits to the nearest whole tick by adding half a tick before
// the shift. 0x18000 (1.5 ticks) becomes 0x20000 and gives 2, while 0x17FFF gives 1. An exact half
// goes up.
std::int32_t WholeTicks(std::int64_t uticks) {
    return static_cast<std::int32_t>((uticks + 0x8000) >> 16);
}

// Clip flags that keep a clip from playing.
constexpr std::uint32_t kClipSkipFlags = 7;

// The clip-level parameters whose envelopes shape a clip's MIDI events.
constexpr GUID kVelocityOffsetParam = platform::com::guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");
constexpr GUID kMuteParam = platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");

// An automation stream linked to a played stream's clip, read at ticks. An
// envelope without shapes answers the value that leaves the events alone.
class LinkedEnvelopeView final : public IPlayEnvelope {
public:
    // The neutral value depends on the parameter, so the owner supplies it: it is the answer for a
    // failed read as well as for an envelope without shapes.
    explicit LinkedEnvelopeView(double neutral) : m_neutral(neutral) {}
    // Binding null unbinds the view, which is how a removed link is noticed on the next lookup.
    void Bind(CStream* stream) { m_stream = stream; }
    bool IsBound() const { return m_stream != nullptr; }

    // Must be called on a bound view only, since the stream is used without a test;
    // GetLinkedEnvelope hands out no unbound one. The tick goes through the stream's own converter
    // to become the time the envelope is read at.
    double ValueAtTick(std::int32_t tick) override {
        std::int64_t time = CXTime(m_stream->GetConverter(), tick).GetRefTime();
        double value = m_neutral;
        const HRESULT hr = m_stream->GetValueAt(&time, &value);
        // A success code, so FAILED does not catch it and it needs its own comparison.
        constexpr HRESULT kNoShapes = 2;
        return FAILED(hr) || hr == kNoShapes ? m_neutral : value;
    }

private:
    CStream* m_stream = nullptr;
    double m_neutral;
};

// The plug-ins of an effects bin that exist, each with whether its record
// marks a soft synth (a plug-in reference whose kind words are both 0).
void CollectBinPlugIns(IEffectsBin* bin, std::vector<CSeqPlayProject::PlugInView>* out) {
    // A null bin counts as empty, so callers can pass on whatever the strip or bus returned.
    const std::int32_t count = bin ? bin->GetEffectCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        PlugInReference reference;
        CSeqPlayProject::PlugInView view;
        // An effect that gives no reference or no object is left out, so positions in the result
        // can be lower than those in the bin.
        if (FAILED(bin->GetEffectReference(i, &reference)) ||
            FAILED(bin->GetEffectObject(i, view.plugIn.GetAddressOf())) || !view.plugIn)
            continue;
        view.marked = reference.kind == PlugInReference::kPlugIn && reference.kindWords[0] == 0 &&
                      reference.kindWords[1] == 0;
        out->push_back(std::move(view));
    }
}

// Bounds-checked access to a list of held interfaces: null for an index outside it as well as for
// an empty slot. The pointer carries no reference of its own and lasts as long as the list keeps
// the item.
template <typename T>
T* ItemAt(const std::vector<platform::com::ComPtr<T>>& items, std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < items.size()
               ? items[static_cast<std::size_t>(index)].Get()
               : nullptr;
}

// The marked word is written even for an index out of range, where it becomes false, so the caller
// never reads a stale one. It may be null when the caller does not care.
IUnknown* PlugInAt(const std::vector<CSeqPlayProject::PlugInView>& plugIns, std::int32_t index,
                   bool* marked) {
    const bool inRange = index >= 0 && static_cast<std::size_t>(index) < plugIns.size();
    if (marked)
        *marked = inRange && plugIns[static_cast<std::size_t>(index)].marked;
    return inRange ? plugIns[static_cast<std::size_t>(index)].plugIn.Get() : nullptr;
}

}  // namespace

// One track as the scheduler sees it. The settings come from the strip at each call, so an edit
// shows without a rebuild; the insert, plug-in and stream lists are those gathered by the last
// Refresh. The track itself is only pointed to, not owned.
class CSeqPlayProject::Track final : public IPlayTrack {
public:
    // The index is the track's position in the sequence, not in the list of views. If the sequence
    // fails to give track 1 of 3, the views at positions 0 and 1 carry the indexes 0 and 2.
    Track(CTrack* track, std::int32_t index) : m_track(track), m_index(index) {}
    CTrack* Get() const { return m_track; }

    // The id comes from the track itself, whereas GetIndex answers the number given at
    // construction; GetTrackById compares against this one.
    std::int32_t GetId() override { return m_track->GetIndex(); }
    std::int32_t GetIndex() override { return m_index; }
    std::int32_t GetOutputPort() override { return Strip().port.load(); }
    std::int32_t GetChannel() override { return Strip().channel.load(); }
    std::int32_t GetTimeOffset() override { return Strip().timeOffset; }
    std::int32_t GetExclusion() override { return Strip().archived ? 1 : 0; }
    bool GetInputRouting() override { return false; }
    bool GetPortKeep() override { return false; }
    std::uint8_t GetStatusFlags() override { return Strip().statusFlags; }
    bool GetInputEcho() override { return Strip().inputEcho.load() != 0; }
    bool IsMutedAt(std::int32_t) override { return false; }
    // The strip's input filter locks itself: the input thread may ask while
    // the user edits it.
    bool IsAnyInputPortEnabled() override { return Strip().inputFilter.IsAnyPortEnabled(); }
    bool AcceptsInput(std::uint32_t port, std::int32_t channel) override {
        return Strip().inputFilter.Accepts(port, channel);
    }
    std::int32_t GetPatch() override { return Strip().patch; }
    std::int32_t GetBank() override { return Strip().bank; }
    std::int32_t GetBankMethod() override { return Strip().instrument; }
    std::int32_t GetMfxInsertCount() override { return static_cast<std::int32_t>(inserts.size()); }
    IMfxEventFilter* GetMfxInsert(std::int32_t index) override { return ItemAt(inserts, index); }
    // The insert is looked up first because that also proves the index valid for the bypass list,
    // which has the same length.
    bool IsMfxInsertBypassed(std::int32_t index) override {
        return ItemAt(inserts, index) && insertBypassed[static_cast<std::size_t>(index)];
    }
    std::int32_t GetPluginCount() override { return static_cast<std::int32_t>(plugIns.size()); }
    IUnknown* GetPlugin(std::int32_t index, bool* marked) override {
        return PlugInAt(plugIns, index, marked);
    }

    // Takes the track's plug-ins: a track with a port its MIDI effects (true
    // when its chain holds any), a track without one its effects bin.
    bool TakePlugIns(CSeq* seq) {
        // All three lists are emptied before the kind of track is known, so a track that changed
        // kind or lost its port keeps nothing from before.
        inserts.clear();
        insertBypassed.clear();
        plugIns.clear();
        // Audio plug-ins never count towards the result, which tells Refresh only about MIDI
        // effects.
        if (m_track->IsAudioTrack()) {
            CollectBinPlugIns(Strip().GetOutputDevice(FALSE), &plugIns);
            return false;
        }
        IFxChain* chain = nullptr;
        // The port is tested first, so the effect container is not even asked for on a track
        // without an output.
        if (Strip().port.load() < 0 || !Strip().GetFxContainer(&chain, FALSE, seq) || !chain)
            return false;
        const std::int32_t count = chain->GetPlugInCount();
        for (std::int32_t i = 0; i < count; ++i) {
            platform::com::ComPtr<IUnknown> plugIn;
            platform::com::ComPtr<IMfxEventFilter> filter;
            // A plug-in takes part only if it offers the event filter interface; others are passed
            // over and leave no gap in the insert list.
            if (!chain->GetPlugInFilter(i, plugIn.GetAddressOf()) || !plugIn ||
                FAILED(plugIn->QueryInterface(platform::com::uuidof<IMfxEventFilter>(),
                                              platform::com::ppvArg(filter.GetAddressOf()))) ||
                !filter)
                continue;
            // The filter and its bypass state are added together, with no exit between them, to
            // keep both lists in step. The bypass state is a copy taken now and stays until the
            // plug-ins are taken again.
            inserts.push_back(std::move(filter));
            insertBypassed.push_back(chain->IsPlugInBypassed(i) != 0);
        }
        // Counts the chain's plug-ins, not the inserts kept: a chain of two plug-ins without a
        // filter interface still answers true with an empty insert list.
        return count > 0;
    }
    void RenderMidiConnections(std::int32_t, std::int32_t, CMidiEventQueue*) override {}
    void RenderTwoStateConnections(std::int32_t, std::int32_t, CMidiEventQueue*) override {}

    // Borrowed from the stream map of the project object, which owns the views.
    std::vector<IPlayStream*> streams;
    std::vector<platform::com::ComPtr<IMfxEventFilter>> inserts;
    std::vector<bool> insertBypassed;
    std::vector<PlugInView> plugIns;

private:
    CStrip& Strip() { return m_track->GetStrip(); }

    CTrack* m_track;
    std::int32_t m_index;
};

// One stream as the scheduler sees it, holding the pump's play position and the two envelope views
// besides the pointers to the stream and its owner's view. There is one such object per stream, so
// all users share the same play position.
class CSeqPlayProject::Stream final : public IPlayStream {
public:
    Stream(CStream* stream, Track* owner) : m_stream(stream), m_owner(owner) {}

    IPlayTrack* GetOwnerTrack() override { return m_owner; }
    std::int32_t GetStreamKind() override { return 0; }
    bool IsMidiStream() override { return m_stream->GetStreamClass() == CStream::kClassMidi; }
    std::int32_t GetEventCount() override { return m_stream->GetEventCount(); }
    // A take being recorded grows on the input thread, which may move its
    // events: an event is read under the record path and leaves it as a copy.
    CEvent GetEventAndTick(std::int32_t index, std::int32_t* tick) override {
        // The return value is copied out before this guard is destroyed, so the copy is complete
        // while the record path is still held. Returning the pointer instead would let the event
        // move under the reader.
        CRecordedStreamRead read;
        return *m_stream->GetEventAndTick(index, tick);
    }
    std::uint32_t GetEventPort(std::int32_t) override { return 0; }
    // The times and event positions below read the stream's cached absolute
    // times, which a recorder anchoring the stream refreshes on the input
    // thread: during a pass they are read under the record path.
    std::int32_t FindEventIndexAtTick(std::int32_t tick) override {
        CRecordedStreamRead read;
        return m_stream->FindEventIndexAtTick(tick, false);
    }
    std::int32_t GetControllerEventCount() override { return m_stream->GetControllerEventCount(); }
    std::int32_t GetStartTick() override {
        CRecordedStreamRead read;
        return m_stream->GetAbsStart().GetTick();
    }
    void GetPlayRange(std::int32_t* start, std::int32_t* end) override {
        // One guard covers both ends, so a recorder cannot shift the stream between the two reads
        // and leave a start and end that do not belong together.
        CRecordedStreamRead read;
        *start = m_stream->GetAbsStart().GetTick();
        *end = m_stream->GetAbsEnd().GetTick();
    }
    std::int32_t GetEndTick() override {
        CRecordedStreamRead read;
        return m_stream->GetAbsEnd().GetTick();
    }
    bool GetLoopPitch(std::int32_t*, std::int32_t*) override { return false; }
    std::int32_t GetPlayPosition() override { return m_position; }
    void SetPlayPosition(std::int32_t index) override { m_position = index; }
    CSeqContSpinWords* GetBusyWords() override { return m_stream->GetBusyWords(); }
    bool IsSkipped() override {
        CClip* clip = m_stream->GetClipPtr();
        return clip && clip->TestFlags(kClipSkipFlags) == 1;
    }
    // Looked up afresh at each rebuild of the pump: the clip's links may
    // have changed since the last start.
    IPlayEnvelope* GetLinkedEnvelope(LinkedEnvelope which) override {
        const bool velocity = which == kVelocityEnvelope;
        LinkedEnvelopeView& view = velocity ? m_velocity : m_mute;
        // The view is a member, so nothing is allocated here, and a pointer returned earlier for
        // the same kind follows the new binding. After a lookup that finds no envelope, such an
        // earlier pointer must not be used.
        view.Bind(m_stream->FindLinkedEnvelopeStream(velocity ? kVelocityOffsetParam : kMuteParam));
        return view.IsBound() ? &view : nullptr;
    }

private:
    CStream* m_stream;
    Track* m_owner;
    std::int32_t m_position = 0;
    // A velocity offset of 0.5 and a mute of 0 change nothing.
    LinkedEnvelopeView m_velocity{0.5};
    LinkedEnvelopeView m_mute{0.0};
};

CSeqPlayProject::CSeqPlayProject(CSeq* seq) : m_seq(seq) {
    Refresh();
}

// Defined here because Track and Stream are complete types only in this place, and deleting them
// through their owning pointers needs that.
CSeqPlayProject::~CSeqPlayProject() = default;

// Rebuilds every view from the sequence. All track and stream pointers given out before become
// invalid, and play positions start again at 0.
void CSeqPlayProject::Refresh() {
    m_tracks.clear();
    m_streams.clear();
    m_mfxOnMidiTracks = false;
    const std::int32_t count = m_seq->GetTrackCount(0);
    for (std::int32_t i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (FAILED(m_seq->GetTrack(i, &track)) || !track)
            continue;
        // The view joins the list before its streams are wrapped, because StreamFor searches this
        // list for the owner. Wrapping them first would leave the new streams without one.
        m_tracks.push_back(std::make_unique<Track>(track, i));
        Track* view = m_tracks.back().get();
        if (view->TakePlugIns(m_seq))
            m_mfxOnMidiTracks = true;
        // Empty stream slots are skipped, so an index for GetTrackStream counts only the streams
        // that exist.
        for (std::int32_t n = 0; n < track->GetStreamCount(); ++n)
            if (CStream* stream = track->GetStreamAt(n))
                view->streams.push_back(StreamFor(stream));
    }
    RefreshPlugIns();
}

// Takes everything that hangs on the project rather than on a track. Track and stream views are
// left alone, so pointers to them survive this call, while borrowed router, synth and plug-in
// pointers may not.
void CSeqPlayProject::RefreshPlugIns() {
    m_topologyPlugIns.clear();
    m_rackSynths.clear();
    m_rackSynthInUse.clear();
    m_audioClick.Reset();
    m_routers.clear();
    m_destinations = nullptr;
    if (ISeqPerProjectHost* host = m_seq->GetPerProjectHost()) {
        m_destinations = host->GetDestinations();
        const std::int32_t routers = host->GetOutRouterCount();
        for (std::int32_t i = 0; i < routers; ++i) {
            platform::com::ComPtr<IMfxRouter> router;
            if (IUnknown* face = host->GetOutRouter(i))
                face->QueryInterface(platform::com::uuidof<IMfxRouter>(),
                                     platform::com::ppvArg(router.GetAddressOf()));
            // Added even when null, because GetRouter indexes this list by project port number;
            // dropping an empty slot would send later ports to the wrong router.
            m_routers.push_back(std::move(router));
        }
    }
    if (ITopologyManager* topology = m_seq->GetTopology()) {
        std::uint32_t buses = 0;
        if (SUCCEEDED(topology->GetBusCount(&buses, IAudioBus::kAuxBus))) {
            for (std::uint32_t b = 0; b < buses; ++b) {
                IAudioBus* bus = nullptr;
                if (SUCCEEDED(topology->GetBusByIndex(b, IAudioBus::kAuxBus, &bus)) && bus)
                    CollectBinPlugIns(bus->GetEffectsBin(), &m_topologyPlugIns);
            }
        }
    }
    if (ISynthRack* rack = m_seq->GetSynthRack()) {
        const std::int32_t synths = rack->GetSynthCount();
        for (std::int32_t i = 0; i < synths; ++i) {
            platform::com::ComPtr<IMfxSoftSynth> input;
            // Attach takes over the reference that came with the pointer without adding another.
            // Null inputs keep their place, since GetSynth finds a synth by its rack index.
            input.Attach(rack->GetSynthMidiInput(i));
            m_rackSynths.push_back(std::move(input));
            // Grows in step with the synth list. The state is a copy, so enabling or disabling a
            // synth shows in GetSynth only after the next refresh.
            m_rackSynthInUse.push_back(rack->TestEntry(i) == 1);
        }
    }
    CMetronome* metronome = m_seq->GetMetronome();
    // The cast gives null when the click's player is missing or of another type, and then no click
    // face is kept.
    auto* click = metronome && metronome->m_audioClickOn
                      ? dynamic_cast<CMetronomeAudio*>(metronome->GetAudio())
                      : nullptr;
    if (click)
        m_audioClick = click->SynthFace();
}

// Null for a port of another class, for an empty rack slot and for a synth that was not in use at
// the last refresh.
IMfxSoftSynth* CSeqPlayProject::GetSynth(std::int32_t port) {
    if (GetPortClass(port) != kSynthPort)
        return nullptr;
    const std::int32_t index = COutPortEnum(m_seq).GetSynthIndex(port);
    IMfxSoftSynth* synth = ItemAt(m_rackSynths, index);
    // The in-use list is read only after a synth was found, which proves the index to be in range
    // for both lists.
    return synth && m_rackSynthInUse[static_cast<std::size_t>(index)] ? synth : nullptr;
}

IMfxRouter* CSeqPlayProject::GetRouter(std::int32_t port) {
    if (GetPortClass(port) != kProjectPort)
        return nullptr;
    return ItemAt(m_routers, COutPortEnum(m_seq).GetProjectPortIndex(port));
}

std::int32_t CSeqPlayProject::GetTopologyPluginCount() {
    return static_cast<std::int32_t>(m_topologyPlugIns.size());
}

IUnknown* CSeqPlayProject::GetTopologyPlugin(std::int32_t index, bool* marked) {
    return PlugInAt(m_topologyPlugIns, index, marked);
}

std::int32_t CSeqPlayProject::GetRackSynthCount() {
    return static_cast<std::int32_t>(m_rackSynths.size());
}

// Unlike GetSynth, this goes by rack index and also returns synths that are not in use.
IMfxSoftSynth* CSeqPlayProject::GetRackSynth(std::int32_t index) {
    return ItemAt(m_rackSynths, index);
}

// Gives the one view of a stream, making it at the first request. Streams not met by Refresh can
// be asked for too; their view is kept until the next Refresh clears the map.
IPlayStream* CSeqPlayProject::StreamFor(CStream* stream) {
    if (!stream)
        return nullptr;
    if (auto it = m_streams.find(stream); it != m_streams.end())
        return it->second.get();
    Track* owner = nullptr;
    // Looks through the track views collected so far. A stream that none of them holds gets a null
    // owner, so GetOwnerTrack can answer null.
    for (auto& t : m_tracks)
        for (std::int32_t n = 0; n < t->Get()->GetStreamCount(); ++n)
            if (t->Get()->GetStreamAt(n) == stream)
                owner = t.get();
    auto view = std::make_unique<Stream>(stream, owner);
    IPlayStream* result = view.get();
    m_streams.emplace(stream, std::move(view));
    return result;
}

// Turns an interface pointer back into the concrete view by comparing addresses, without touching
// what it points to. A pointer that is not among the current views gives null, which the callers
// treat as a track without streams or routing.
CSeqPlayProject::Track* CSeqPlayProject::ViewOf(IPlayTrack* track) {
    for (auto& t : m_tracks)
        if (t.get() == track)
            return t.get();
    return nullptr;
}

std::int32_t CSeqPlayProject::GetTrackCount() {
    return static_cast<std::int32_t>(m_tracks.size());
}

IPlayTrack* CSeqPlayProject::GetTrack(std::int32_t position) {
    return position >= 0 && position < GetTrackCount() ? m_tracks[static_cast<std::size_t>(position)].get()
                                                       : nullptr;
}

IPlayTrack* CSeqPlayProject::GetTrackById(std::int32_t id) {
    for (auto& t : m_tracks)
        if (t->GetId() == id)
            return t.get();
    return nullptr;
}

bool CSeqPlayProject::IsLoopOn() {
    return m_seq->ReadPlayLoopPoints().on;
}

std::int32_t CSeqPlayProject::GetLoopStartTick() {
    return WholeTicks(m_seq->ReadPlayLoopPoints().from);
}

std::int32_t CSeqPlayProject::GetLoopEndTick() {
    return WholeTicks(m_seq->ReadPlayLoopPoints().thru);
}

// The three values come from a single read of the loop points, so they match each other even while
// the user drags the loop.
void CSeqPlayProject::GetLoopRange(bool* on, std::int32_t* start, std::int32_t* end) {
    const CSeq::LoopPoints loop = m_seq->ReadPlayLoopPoints();
    *on = loop.on;
    *start = WholeTicks(loop.from);
    *end = WholeTicks(loop.thru);
}

std::int32_t CSeqPlayProject::GetTempoCount() {
    CTempoMap* map = m_seq->GetTempoMap();
    // At least one entry is reported even for an empty or absent map, matching the default that
    // GetTempoEntry supplies, so a reader can start at index 0 without a test.
    return map ? std::max(map->GetEntryCount(), 1) : 1;
}

PlayTempoEntry CSeqPlayProject::GetTempoEntry(std::int32_t index) {
    CTempoMap* map = m_seq->GetTempoMap();
    const CTempoEntry* e = map ? map->GetEntry(index) : nullptr;
    // The default is 10000, meaning 100.00 beats per minute from tick 0; it also answers an index
    // for which the map has no entry.
    if (!e)
        return {0, 10000, 0};
    // The cast keeps only the low 32 bits of the time, as the entry's time word asks for.
    return {e->tick, e->tempo, static_cast<std::uint32_t>(e->time)};
}

std::int32_t CSeqPlayProject::FindTempoEntry(std::int32_t tick) {
    CTempoMap* map = m_seq->GetTempoMap();
    return map ? map->FindEntryByTick(tick) : 0;
}

std::int32_t CSeqPlayProject::GetMeterCount() {
    CMeterMap* map = m_seq->GetMeterMap();
    return map ? std::max(map->GetEntryCount(), 1) : 1;
}

PlayMeterEntry CSeqPlayProject::GetMeterEntry(std::int32_t index) {
    CMeterMap* map = m_seq->GetMeterMap();
    const CMeterEntry* e = map ? map->GetEntry(index) : nullptr;
    // The default meter is four beats of 960 ticks from tick 0, so a bar is 3840 ticks long.
    if (!e)
        return {0, 4, 960};
    return {e->startTick, e->beats, e->ticksPerBeat};
}

std::int32_t CSeqPlayProject::FindMeterEntry(std::int32_t tick) {
    CMeterMap* map = m_seq->GetMeterMap();
    return map ? map->FindEntryByTick(tick) : 0;
}

std::int32_t CSeqPlayProject::TicksToMsec(std::int32_t tick) {
    CTempoMap* map = m_seq->GetTempoMap();
    // At a rate of 1000 samples per second one sample lasts one millisecond, so the sample count
    // is the answer. One beat at 100 beats per minute gives 600.
    return map ? map->TicksToSamples(tick, 1000) : 0;
}

// Either output may be null if the caller wants only the other. When the bank is not found both
// are left untouched, so the result must be tested first. The bytes stay the bank's own and are
// not copied.
bool CSeqPlayProject::FindSysxBank(std::int32_t bank, const std::uint8_t** bytes,
                                   std::int32_t* length) {
    const ISysxBank* found = m_seq ? m_seq->FindSysxBank(bank) : nullptr;
    if (!found)
        return false;
    if (bytes)
        *bytes = found->GetData();
    if (length)
        *length = static_cast<std::int32_t>(found->GetSize());
    return true;
}

// Hardware is what remains after the other classes are ruled out, so a port number that no device
// answers to is still classed as hardware; GetPortHandle then reports 0 for it.
IPlayProject::PortClass CSeqPlayProject::GetPortClass(std::int32_t port) {
    if (port < 0)
        return kNoPort;
    COutPortEnum ports(m_seq);
    if (ports.IsSynthPort(port))
        return kSynthPort;
    if (ports.IsProjectPort(port))
        return kProjectPort;
    return kHardwarePort;
}

std::uint32_t CSeqPlayProject::GetPortHandle(std::int32_t port) {
    if (GetPortClass(port) != kHardwarePort)
        return 0;
    CMidiOutDev* dev = COutPortEnum(m_seq).GetPort(port);
    return dev ? static_cast<std::uint32_t>(dev->GetHandle()) : 0;
}

// Reads and clears the request in one step, so one request makes just one caller prepare again.
bool CSeqPlayProject::TakeReprepare() {
    return std::exchange(m_reprepare, false);
}

// The mark lives in the sequence, not here, so it outlasts a Refresh and stays set until
// ClearFresh.
bool CSeqPlayProject::IsFresh() {
    return m_seq->GetFirstActivation() != 0;
}

void CSeqPlayProject::ClearFresh() {
    m_seq->SetFirstActivation(0);
}

// Without an engine nothing can be playing, so the answer is false.
bool CSeqPlayProject::IsPlaying() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && engine->IsPlaying();
}

bool CSeqPlayProject::ChaseOn() {
    return m_seq->GetOutputProps().ChaseOnPlay != 0;
}

bool CSeqPlayProject::ResetsAtStop() {
    return m_seq->GetOutputProps().ZeroControllersOnStop != 0;
}

std::int32_t CSeqPlayProject::GetNowTick() {
    return m_seq->GetNowWholeTicks();
}

std::int32_t CSeqPlayProject::GetEndTick() {
    return m_seq->GetEndTicks(0);
}

void CSeqPlayProject::UpdatePortRouting() {
    m_seq->UpdatePortRouting();
}

std::int32_t CSeqPlayProject::GetTrackStreamCount(IPlayTrack* track) {
    Track* view = ViewOf(track);
    return view ? static_cast<std::int32_t>(view->streams.size()) : 0;
}

IPlayStream* CSeqPlayProject::GetTrackStream(IPlayTrack* track, std::int32_t index) {
    Track* view = ViewOf(track);
    if (!view || index < 0 || index >= static_cast<std::int32_t>(view->streams.size()))
        return nullptr;
    return view->streams[static_cast<std::size_t>(index)];
}

// Brings the output side in line with the track's strip: first the live state in the core, then,
// if asked, the bank and patch. A track that is not among the current views is ignored.
void CSeqPlayProject::RouteTrack(IPlayTrack* track, bool sendBankPatch) {
    Track* view = ViewOf(track);
    if (!view)
        return;
    CStrip& strip = view->Get()->GetStrip();
    // Read once, so every decision below uses the same port even if it is changed meanwhile.
    const std::int32_t port = strip.port.load();
    // The core plays a track's records only through its live state: a track
    // without a port leaves it cleared, and a track on a synth or router port
    // (whose device keeps no state in the core) has it set here.
    if (port < 0) {
        // Nothing is set and all eight bits are cleared; the bank and patch are skipped as well,
        // having no port to go to.
        MidiDeviceCore().SetTrackMute(view->GetIndex(), 0, 0xFF);
        return;
    }
    const COutPortEnum ports(m_seq);
    CMidiOutDev* out = ports.GetPort(port);
    // A router expands onto hardware and synth outputs, so with none of them present the state is
    // not handed over.
    const bool routerWithoutTargets = ports.IsProjectPort(port) && ports.GetHardwareAndSynthCount() == 0;
    if (out && !routerWithoutTargets) {
        HandTrackStateToPort(out, view->GetIndex(), strip);
        if (!COutPortEnum::IsHardwarePort(port)) {
            // The flags and their complement cover all eight bits between them, so the old state
            // is replaced completely: 0x05 sets those two bits and clears 0xFA.
            const std::uint8_t status = strip.GetStatusFlags();
            MidiDeviceCore().SetTrackMute(view->GetIndex(), status, static_cast<std::uint8_t>(~status));
        }
    }
    // Comes last, so the track's state is in place before the patch is sent. A strip silenced by
    // another's solo sends nothing.
    if (sendBankPatch && !strip.IsMutedBySolo())
        strip.SendBankPatch();
}

void CSeqPlayProject::LocateAutomation(std::int32_t) {}

// Without a tempo map both sample conversions answer 0.
std::int32_t CSeqPlayProject::TicksToSamples(std::int32_t tick) {
    CTempoMap* map = m_seq->GetTempoMap();
    return map ? map->TicksToSamples(tick, 0) : 0;
}

std::int32_t CSeqPlayProject::SamplesToTicks(std::int64_t samples) {
    CTempoMap* map = m_seq->GetTempoMap();
    return map ? map->SamplesToTicks(samples, 0) : 0;
}
