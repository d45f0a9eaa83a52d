// CTrackMidiConnections: a track's MIDI parameter connections: its volume,
// pan, chorus and reverb controllers and its on/off connection, made for
// every new track, plus the output and input connections the user adds. The
// connections are the MIDI engine's, made through the registered
// ITrackMidiConnectionFactory; the set binds them to the automation groups
// with the values the track kept, releases them (keeping the values again),
// and reads and writes them in the older per-track stored form.
//
// Threads: the user-interface thread creates, binds, adds, removes, loads and
// saves; the play thread sends (SendToAll, SetTargetValue). The set's
// recursive lock guards both lists against that.
//
// While a reading that defers binding is under way for the track's project
// (WaitingSets), a new set makes its defaults but waits: it is bound when the
// reading ends, under the container number the track has then, so that no
// group needs renumbering afterwards. Anything that asks a waiting set for
// its connections or groups, or changes its lists, before that binds it
// first, together with every set that waits before it, in the order they were
// made: until the reading ends the groups are the ones an immediate bind
// would have made. Its port and owner are set without a bind, and the play
// thread's calls never bind (a project being read does not play).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interfaces/track_midi_connection_factory.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/types.h"
#include "platform/system/sync.h"

class CFile;
class CMidiEventQueue;
class CSeq;
class CStream;
class CTrack;
struct IAutomationDoc;
struct IParamConnection;

class CTrackMidiConnections {
public:
    // The parameter type of the track's on/off connection.
    static constexpr GUID kOnOffParameter =
        platform::com::guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D");
    static constexpr GUID kControllerParameter =
        platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
    // The fader position of unity gain: controller 7's neutral value and offset.
    static constexpr double kUnityVolume = 101.0 / 127.0;
    // File results of the stored form.
    static constexpr std::int32_t kReadError = 4;
    static constexpr std::int32_t kCreateError = 0;

    // The first file version whose tracks number their connections by id.
    static constexpr std::int32_t kContainerIdVersion = 12;
    // The container number of the track's connections: its id, or, while a
    // project saved before version 12 or recording no version is being
    // opened, its place in the project's track order (the special track
    // keeps its id).
    static std::int32_t ContainerNumber(CTrack* track);

    // A set with the track's default connections, bound to their groups in
    // the project's automation document (`document` where the track gives
    // none), or waiting for the end of a reading that defers binding. Without
    // a registered factory the set has no connections; null when there is no
    // document or anything fails.
    static CTrackMidiConnections* Create(CTrack* track, IAutomationDoc* document = nullptr);

    // The sets made for one project while it reads a file that brings no
    // automation of its own (a MIDI file): they wait, and are bound in the
    // order they were made by BindAll, by the scope's end (unless an exception
    // ends it: they are left unbound), or when one of them is asked for its
    // connections. Scopes nest (the innermost takes the sets); user-interface
    // thread. A set that fails to bind lets go of its connections, as a set
    // that failed at once would never have held them.
    class WaitingSets {
    public:
        explicit WaitingSets(CSeq* seq);
        ~WaitingSets();
        WaitingSets(const WaitingSets&) = delete;
        WaitingSets& operator=(const WaitingSets&) = delete;
        // Binds every set still waiting; call once the project is no longer
        // being read, so that the tracks' containers are their ids.
        void BindAll();
        std::size_t Count() const { return m_sets.size() - m_next; }

    private:
        friend class CTrackMidiConnections;
        // Binds the sets made up to and including `last`.
        void BindUpTo(CTrackMidiConnections* last);

        CSeq* m_seq;
        WaitingSets* m_outer;
        // The sets in the order they were made; those before m_next are bound.
        std::vector<CTrackMidiConnections*> m_sets;
        std::size_t m_next = 0;
        int m_exceptions;  // in flight when the scope began
    };
    BOOL IsWaitingToBind() const { return m_waiting != nullptr; }

    // Releases every connection (keeping the group values in the track) and
    // frees the set.
    static void Destroy(CTrackMidiConnections* set);

    // The track that owns the set and every output and on/off connection.
    void SetOwner(CTrack* track);

    // Adds an output connection: it joins the track's container, takes the
    // track's port when the set has output, and gains a reference.
    // E_POINTER for none; the connection's refusal of its attributes.
    HRESULT AddTrackMidiConnection(ITrackMidiConnection* connection);
    HRESULT AddTrackMidiInConnection(ITrackMidiConnection* connection);
    // Releases the list's reference; E_FAIL when the connection is not there.
    HRESULT RemoveTrackMidiConnection(ITrackMidiConnection* connection);
    HRESULT RemoveTrackMidiInConnection(ITrackMidiConnection* connection);
    // The first output (when out is given), then input (when in is given)
    // connection of the parameter, without a reference (good while it stays
    // in the set). 0 when every wanted one was found, else 1; E_INVALIDARG
    // when neither is wanted; a failing attribute query ends the search.
    HRESULT FindTrackMidiConnection(const GUID& type, std::uint32_t number,
                                    ITrackMidiConnection** out, ITrackMidiConnection** in);

    // A negative port only clears the output flag; any other port goes to
    // every output and input connection.
    void SetOutputPort(std::int32_t port);
    BOOL HasOutput() const { return m_hasOutput; }

    // Play thread: hands the message to every output connection. S_OK.
    HRESULT SendToAll(const MidiConnectionWords& message);
    // Play thread: the output connections are offered the target in order
    // until one takes it (S_OK); S_FALSE when none does.
    HRESULT SetTargetValue(const MidiConnectionWords& target);
    // Every output connection renders its envelope for the ticks [from, to)
    // into the queue and/or the stream, moved by `tickOffset`. S_OK;
    // E_INVALIDARG with neither target.
    HRESULT RenderEnvelopes(std::int32_t from, std::int32_t to, CMidiEventQueue* queue,
                            CStream* stream, std::int32_t tickOffset);
    // Hands every output connection of an enabled group its current value.
    HRESULT RefreshValues();

    // Binds every connection that has no group yet; outputs start from the
    // values the track kept for their parameters. E_FAIL without a document.
    HRESULT BindToGroups();
    // Keeps each group's value, offset and enabled state in the track and
    // leaves the group: with `all` every connection, else only the output
    // connections the track did not make and the inputs that are saved. A
    // group's refusal to let go stops it with that result; Destroy still
    // releases what is left.
    HRESULT ReleaseConnections(BOOL all);

    // The older stored form: u32 count, the output connections in their own
    // form, u32 count, the input connections. Loading releases the
    // connections the track did not make first, then makes, reads, adds and
    // binds one connection at a time; *fileResult becomes kReadError for a
    // short count or a connection that cannot read itself (it is released,
    // those read before stay) and kCreateError when one cannot be made.
    // With inputsEnabled FALSE stored inputs are read and dropped.
    HRESULT LoadTrackMidiConnections(CFile* file, std::int32_t* fileResult, BOOL inputsEnabled);
    // Writes the output connections the track did not make whose group holds
    // more than one connection, and the inputs not marked skipped.
    HRESULT SaveTrackMidiConnections(CFile* file);

    // The on/off connection made with the defaults, and the second one the
    // track may set (a reference is taken; null clears).
    ITrackMidiConnection* GetOnOffConnection() {
        BindIfWaiting();
        return m_onOffA;
    }
    ITrackMidiConnection* GetSecondOnOffConnection() {
        BindIfWaiting();
        return m_onOffB;
    }
    void SetSecondOnOffConnection(ITrackMidiConnection* connection);

    // Snapshots of the lists, without references (user-interface thread).
    std::vector<ITrackMidiConnection*> GetOutputs();
    std::vector<ITrackMidiConnection*> GetInputs();
    BOOL IsBound() const { return m_bound; }

private:
    explicit CTrackMidiConnections(CTrack* track) : m_owner(track) {}
    ~CTrackMidiConnections();
    CTrackMidiConnections(const CTrackMidiConnections&) = delete;
    CTrackMidiConnections& operator=(const CTrackMidiConnections&) = delete;

    // The defaults, in the track's container `container`.
    HRESULT CreateDefaults(std::int32_t container);
    // Adds an output connection in the track's container `container`.
    HRESULT AddOutput(ITrackMidiConnection* connection, std::int32_t container);
    // A waiting set is bound now, with the sets that wait before it.
    void BindIfWaiting() {
        if (m_waiting)
            m_waiting->BindUpTo(this);
    }
    // The waiting set's own bind: its connections without a group take the
    // track's container number of now, then join their groups.
    void BindAfterWaiting();
    // Binds one output connection with the track's kept value for it.
    HRESULT BindOutput(ITrackMidiConnection* connection);
    HRESULT BindInput(ITrackMidiConnection* connection);
    // Keeps the group's state in the track, then leaves the group: the
    // group's answer (S_OK without a group).
    HRESULT SaveStateAndUnadvise(ITrackMidiConnection* connection);
    // Releases what ReleaseConnections left behind, whatever the groups say.
    void ReleaseRemaining();

    std::uint32_t m_bound = 0;
    std::uint32_t m_reserved = 0;
    BOOL m_hasOutput = 0;
    ITrackMidiConnection* m_onOffA = nullptr;  // one reference
    ITrackMidiConnection* m_onOffB = nullptr;  // one reference
    std::vector<ITrackMidiConnection*> m_inputs;   // one reference each
    std::vector<ITrackMidiConnection*> m_outputs;  // one reference each
    CTrack* m_owner;
    IAutomationDoc* m_document = nullptr;  // one reference
    WaitingSets* m_waiting = nullptr;
    // The container number the defaults were given when they were made (a waiting set's, its
    // track's id).
    std::int32_t m_madeContainer = 0;
    // Held in the set itself: every track has a set, and a lock kept on the
    // heap would cost each one a second allocation.
    platform::RecursiveLock m_lock;
};
