// A project built by hand for the playback scheduler's tests, behind the
// scheduler's view of a project: tracks with public settings, streams of real
// events at absolute ticks, tempo and meter entries, banks, ports with their
// classes and handles, routers, synths and transport-aware plug-ins, and an
// immediate-event list that keeps what it was given. One thread.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "midi/mfx/midi_event_queue.h"
#include "midi/playback/play_project.h"
#include "model/events/event.h"

namespace vexil_test {

class FakePlayEnvelope final : public IPlayEnvelope {
public:
    explicit FakePlayEnvelope(double v) : value(v) {}
    double ValueAtTick(std::int32_t tick) override {
        // Asked ticks stay in call order, repeats included; the answer is the same constant for
        // every tick.
        asked.push_back(tick);
        return value;
    }
    double value;
    std::vector<std::int32_t> asked;
};

class FakePlayTrack final : public IPlayTrack {
public:
    FakePlayTrack(std::int32_t id_, std::int32_t index_, std::int32_t port_)
        : id(id_), index(index_), port(port_) {}

    std::int32_t id;
    std::int32_t index;
    std::int32_t port;
    std::int32_t channel = -1;
    std::int32_t offset = 0;
    std::int32_t exclusion = 0;
    bool inputRouting = false;
    bool portKeep = false;
    std::uint8_t status = 0;
    bool echo = false;
    // Mute holds at exactly the listed ticks, not from them onward: with {480}, tick 480 is muted
    // and 481 is not.
    std::set<std::int32_t> mutedTicks;
    // Input filter: port -> channel mask.
    std::map<std::uint32_t, std::uint32_t> filter;
    std::int32_t patch = -1;
    std::int32_t bank = -1;
    std::int32_t bankMethod = 0;
    std::vector<IMfxEventFilter*> inserts;
    // Runs parallel to `inserts` but may be shorter; an insert past its end counts as not
    // bypassed.
    std::vector<bool> bypassed;
    std::vector<std::pair<IUnknown*, bool>> plugins;
    // Controllers the MIDI output connections render (at the window start).
    std::vector<std::pair<std::uint8_t, std::uint8_t>> connectionControllers;
    std::vector<std::pair<std::int32_t, std::int32_t>> renderedWindows;

    std::int32_t GetId() override { return id; }
    std::int32_t GetIndex() override { return index; }
    std::int32_t GetOutputPort() override { return port; }
    std::int32_t GetChannel() override { return channel; }
    std::int32_t GetTimeOffset() override { return offset; }
    std::int32_t GetExclusion() override { return exclusion; }
    bool GetInputRouting() override { return inputRouting; }
    bool GetPortKeep() override { return portKeep; }
    std::uint8_t GetStatusFlags() override { return status; }
    bool GetInputEcho() override { return echo; }
    bool IsMutedAt(std::int32_t tick) override { return mutedTicks.count(tick) != 0; }
    bool IsAnyInputPortEnabled() override {
        // A port that is present with mask 0 counts as disabled, so an entry alone is not enough.
        return std::any_of(filter.begin(), filter.end(), [](auto& p) { return p.second != 0; });
    }
    bool AcceptsInput(std::uint32_t p, std::int32_t ch) override {
        auto it = filter.find(p);
        // The range test must come before the shift, because shifting by a negative count is
        // undefined. The shift binds tighter than the `&`: with mask 0x0005, channel 2 gives 5 >>
        // 2 & 1 = 1 and is accepted, while channel 1 gives 2 & 1 = 0 and is refused. A port
        // missing from the filter accepts nothing.
        return it != filter.end() && ch >= 0 && ch < 16 && (it->second >> ch & 1) != 0;
    }
    std::int32_t GetPatch() override { return patch; }
    std::int32_t GetBank() override { return bank; }
    std::int32_t GetBankMethod() override { return bankMethod; }
    std::int32_t GetMfxInsertCount() override { return std::int32_t(inserts.size()); }
    // The index is not checked, so callers must stay below GetMfxInsertCount().
    IMfxEventFilter* GetMfxInsert(std::int32_t i) override { return inserts[std::size_t(i)]; }
    bool IsMfxInsertBypassed(std::int32_t i) override {
        return std::size_t(i) < bypassed.size() && bypassed[std::size_t(i)];
    }
    std::int32_t GetPluginCount() override { return std::int32_t(plugins.size()); }
    IUnknown* GetPlugin(std::int32_t i, bool* marked) override {
        *marked = plugins[std::size_t(i)].second;
        // Handed out without AddRef; a caller that keeps the pointer must take its own reference.
        return plugins[std::size_t(i)].first;
    }
    void RenderMidiConnections(std::int32_t from, std::int32_t to,
                               CMidiEventQueue* queue) override {
        // The window is noted even when there are no controllers to render, and this is the only
        // use made of its end.
        renderedWindows.emplace_back(from, to);
        // All pairs land on the window's first tick, in list order. With the pair {7, 100} and the
        // window 960 to 1920, one controller event with key 7 and value 100 is queued at time 960.
        for (auto [number, value] : connectionControllers) {
            // Value-initialised, so the fields not set below are zero rather than indeterminate.
            MfxEvent e{};
            e.time = from;
            // Narrowed to a byte, so only ports 0 to 255 come through unchanged.
            e.port = static_cast<std::uint8_t>(port);
            e.type = kMfxController;
            e.key.first = number;
            e.key.second = value;
            queue->Add(&e);
        }
    }
    void RenderTwoStateConnections(std::int32_t from, std::int32_t,
                                   CMidiEventQueue* queue) override {
        // Three cases: negative queues nothing, 0 queues the state false, and a positive value
        // queues true, stamped with the window's start.
        if (twoStateMute >= 0)
            queue->AddTwoState(twoStateMute != 0, from, 0);
    }
    std::int32_t twoStateMute = -1;
};

// Events, ticks and ports are three parallel lists sharing one index. Filling them through Add
// keeps them equally long and sorted by tick, which the lookup by tick relies on.
class FakePlayStream : public IPlayStream {
public:
    explicit FakePlayStream(FakePlayTrack* owner_) : owner(owner_) {}

    // Adds at the event's absolute tick, keeping the list sorted.
    void Add(std::int32_t tick, const CEvent& event, std::uint32_t port = 0) {
        // Finds the slot after all entries at or before the tick, so events at the same tick keep
        // the order they were added in. With ticks {0, 480, 480, 960}, adding 480 gives slot 3.
        std::size_t at = 0;
        while (at < ticks.size() && ticks[at] <= tick)
            ++at;
        // The caller's event is const and may carry another tick; the copy is restamped so that
        // the stored event agrees with `ticks`.
        CEvent copy(event);
        copy.SetTick(tick);
        events.insert(events.begin() + std::ptrdiff_t(at), copy);
        ticks.insert(ticks.begin() + std::ptrdiff_t(at), tick);
        ports.insert(ports.begin() + std::ptrdiff_t(at), port);
    }

    FakePlayTrack* owner;
    std::int32_t kind = 0;
    bool midi = true;
    std::vector<CEvent> events;
    std::vector<std::int32_t> ticks;
    std::vector<std::uint32_t> ports;
    std::int32_t start = 0;
    // The default range runs from the lowest to the highest integer, so it cuts off nothing until
    // a test narrows it.
    std::int32_t playStart = INT_MIN;
    std::int32_t playEnd = INT_MAX;
    // Half the integer range, which leaves room to add an offset of similar size without overflow.
    std::int32_t end = INT_MAX / 2;
    bool hasLoop = false;
    std::int32_t rootKey = -1;
    std::int32_t pitchSteps = 0;
    std::int32_t playPosition = 0;

    IPlayTrack* GetOwnerTrack() override { return owner; }
    std::int32_t GetStreamKind() override { return kind; }
    bool IsMidiStream() override { return midi; }
    std::int32_t GetEventCount() override { return std::int32_t(events.size()); }
    CEvent GetEventAndTick(std::int32_t i, std::int32_t* tick) override {
        *tick = ticks[std::size_t(i)];
        return events[std::size_t(i)];
    }
    std::uint32_t GetEventPort(std::int32_t i) override { return ports[std::size_t(i)]; }
    std::int32_t FindEventIndexAtTick(std::int32_t tick) override {
        // Index of the first event at or after the tick. With ticks {0, 480, 480, 960}, 480 gives
        // 1, 481 gives 3, and 961 gives 4, which equals the event count and is not a valid event
        // index.
        return std::int32_t(std::lower_bound(ticks.begin(), ticks.end(), tick) - ticks.begin());
    }
    std::int32_t GetControllerEventCount() override {
        // Counted afresh on each call, so events added later are included; notes are among the
        // kinds left out.
        return std::int32_t(std::count_if(events.begin(), events.end(), [](const CEvent& e) {
            const std::uint8_t k = e.GetKind();
            return k == CEvent::PATCH || k == CEvent::WHEEL || k == CEvent::CONTROL ||
                   k == CEvent::RPN || k == CEvent::NRPN;
        }));
    }
    std::int32_t GetStartTick() override { return start; }
    void GetPlayRange(std::int32_t* s, std::int32_t* e) override {
        *s = playStart;
        *e = playEnd;
    }
    std::int32_t GetEndTick() override { return end; }
    bool GetLoopPitch(std::int32_t* root, std::int32_t* steps) override {
        *root = rootKey;
        *steps = pitchSteps;
        // The root key and steps are written even when the answer is false.
        return hasLoop;
    }
    std::int32_t GetPlayPosition() override { return playPosition; }
    // Stored as given, without a check against the event count; it is what GetPlayPosition returns
    // next.
    void SetPlayPosition(std::int32_t index) override { playPosition = index; }
    bool IsSkipped() override { return skipped; }
    bool skipped = false;
    // The clip's envelopes the pump hands the scheduler.
    IPlayEnvelope* velocityEnvelope = nullptr;
    IPlayEnvelope* muteEnvelope = nullptr;
    IPlayEnvelope* GetLinkedEnvelope(LinkedEnvelope which) override {
        // Any selector other than the velocity one gets the mute envelope; either may be null.
        return which == kVelocityEnvelope ? velocityEnvelope : muteEnvelope;
    }
};

class FakePlayProject : public IPlayProject {
public:
    std::vector<FakePlayTrack*> tracks;
    bool loopOn = false;
    std::int32_t loopStart = 0;
    std::int32_t loopEnd = 0;
    bool canLoop = true;
    std::int32_t key = -1;
    // Keep at least one entry, in ascending tick order: FindTempoEntry answers 0 even for an empty
    // list. Changing the tempos does not affect TicksToMsec, which always halves the tick.
    std::vector<PlayTempoEntry> tempos{{0, 12000, 0}};
    std::vector<PlayMeterEntry> meters{{0, 4, 960}};
    std::map<std::int32_t, std::vector<std::uint8_t>> banks;
    std::map<std::int32_t, PortClass> portClasses;  // default: hardware
    std::map<std::int32_t, std::uint32_t> handles;  // default: 0x100 + port on hardware
    std::set<std::int32_t> portsWithoutDevice;
    std::map<std::int32_t, IMfxRouter*> routers;
    std::map<std::int32_t, IMfxSoftSynth*> synths;
    CDestinations* destinations = nullptr;
    std::set<std::pair<std::int32_t, std::int32_t>> notesAsControllers;
    std::vector<std::pair<IUnknown*, bool>> topologyPlugins;
    IMfxSoftSynth* click = nullptr;
    std::vector<IMfxSoftSynth*> rack;

    std::int32_t GetTrackCount() override { return std::int32_t(tracks.size()); }
    // Looks up by position in `tracks`, which need not match the track's own `index` field.
    IPlayTrack* GetTrack(std::int32_t i) override { return tracks[std::size_t(i)]; }
    IPlayTrack* GetTrackById(std::int32_t id) override {
        // The first track wins if two share an id; an unknown id gives null.
        for (FakePlayTrack* t : tracks)
            if (t->id == id)
                return t;
        return nullptr;
    }
    bool IsLoopOn() override { return loopOn; }
    std::int32_t GetLoopStartTick() override { return loopStart; }
    std::int32_t GetLoopEndTick() override { return loopEnd; }
    void GetLoopRange(bool* on, std::int32_t* start, std::int32_t* end) override {
        *on = loopOn;
        *start = loopStart;
        *end = loopEnd;
    }
    bool CanClockLoop() override { return canLoop; }
    std::int32_t GetKeyAt(std::int32_t) override { return key; }
    std::int32_t GetTempoCount() override { return std::int32_t(tempos.size()); }
    PlayTempoEntry GetTempoEntry(std::int32_t i) override { return tempos[std::size_t(i)]; }
    std::int32_t FindTempoEntry(std::int32_t tick) override {
        // The last entry at or before the tick wins. With entries at 0, 960 and 1920, tick 960 and
        // tick 1000 both give 1; a tick before the first entry gives 0.
        std::int32_t found = 0;
        for (std::size_t i = 0; i < tempos.size(); ++i)
            if (tempos[i].tick <= tick)
                found = std::int32_t(i);
        return found;
    }
    std::int32_t GetMeterCount() override { return std::int32_t(meters.size()); }
    PlayMeterEntry GetMeterEntry(std::int32_t i) override { return meters[std::size_t(i)]; }
    std::int32_t FindMeterEntry(std::int32_t tick) override {
        // Same rule as FindTempoEntry, so the meters must be ascending and non-empty too.
        std::int32_t found = 0;
        for (std::size_t i = 0; i < meters.size(); ++i)
            if (meters[i].tick <= tick)
                found = std::int32_t(i);
        return found;
    }
    // Two ticks to the millisecond (125 beats per minute).
    std::int32_t TicksToMsec(std::int32_t tick) override { return tick / 2; }
    bool FindSysxBank(std::int32_t bank, const std::uint8_t** bytes,
                      std::int32_t* length) override {
        // A missing bank leaves both outputs untouched. A found one lends a pointer into the map's
        // own vector, valid only until that bank is changed or removed; an empty bank is still
        // found, with length 0.
        auto it = banks.find(bank);
        if (it == banks.end())
            return false;
        *bytes = it->second.data();
        *length = std::int32_t(it->second.size());
        return true;
    }
    PortClass GetPortClass(std::int32_t port) override {
        auto it = portClasses.find(port);
        return it == portClasses.end() ? kHardwarePort : it->second;
    }
    // Only hardware devices have an output handle.
    std::uint32_t GetPortHandle(std::int32_t port) override {
        // Tested before `handles`, so a port marked as having no device, or of another class,
        // gives 0 even if a handle was set for it.
        if (portsWithoutDevice.count(port) || GetPortClass(port) != kHardwarePort)
            return 0;
        auto it = handles.find(port);
        // Without an explicit entry the handle is derived from the port: port 3 gives 0x103.
        return it == handles.end() ? 0x100u + std::uint32_t(port) : it->second;
    }
    IMfxRouter* GetRouter(std::int32_t port) override {
        auto it = routers.find(port);
        return it == routers.end() ? nullptr : it->second;
    }
    IMfxSoftSynth* GetSynth(std::int32_t port) override {
        auto it = synths.find(port);
        return it == synths.end() ? nullptr : it->second;
    }
    CDestinations* GetDestinations() override { return destinations; }
    bool UsesNotesAsControllers(std::int32_t port, std::int32_t channel) override {
        // Matches the exact pair; there is no wildcard for a port or a channel.
        return notesAsControllers.count({port, channel}) != 0;
    }
    std::int32_t GetTopologyPluginCount() override { return std::int32_t(topologyPlugins.size()); }
    IUnknown* GetTopologyPlugin(std::int32_t i, bool* marked) override {
        *marked = topologyPlugins[std::size_t(i)].second;
        return topologyPlugins[std::size_t(i)].first;
    }
    IMfxSoftSynth* GetAudioClick() override { return click; }
    std::int32_t GetRackSynthCount() override { return std::int32_t(rack.size()); }
    IMfxSoftSynth* GetRackSynth(std::int32_t i) override { return rack[std::size_t(i)]; }
};

// Both add calls append to one list, so the order between events and port data is preserved.
class FakeImmediateEvents final : public IImmediateEvents {
public:
    struct Entry {
        std::int32_t tick;
        std::uint8_t kind;  // the event's kind, or 0 for port data
        std::int32_t port;
        std::vector<std::uint8_t> bytes;  // port data
    };
    std::vector<Entry> entries;

    void AddImmediateEvent(std::int32_t tick, const CEvent& event) override {
        // Of the event only its kind is kept. The tick is the argument, not the event's own, and
        // port -1 marks an entry that came without a port.
        entries.push_back({tick, event.GetKind(), -1, {}});
    }
    void AddImmediatePortData(std::int32_t tick, std::int32_t port, IMfxBufferFactory* factory,
                              std::uint32_t buffer) override {
        Entry e{tick, 0, port, {}};
        void* data = nullptr;
        std::uint32_t size = 0;
        // The bytes are copied out during the call, so the entry does not depend on the buffer
        // afterwards. With no factory, or when GetPointer fails, the entry is still recorded, with
        // empty bytes.
        if (factory && SUCCEEDED(factory->GetPointer(buffer, &data, &size)))
            e.bytes.assign(static_cast<std::uint8_t*>(data),
                           static_cast<std::uint8_t*>(data) + size);
        entries.push_back(std::move(e));
    }
    bool IsEmpty() override { return entries.empty(); }
};

}  // namespace vexil_test
