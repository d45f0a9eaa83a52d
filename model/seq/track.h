// CTrack: one track of a project sequence, the middle level of the container
// tree (sequence, track, stream). It owns its strip (mix and MIDI settings),
// its event streams, its notation layouts and colours, and saves itself as a
// chunk. MIDI tracks play a port (port >= 0), audio tracks have a negative
// port, and the one special track 2047 is neither. User-interface thread,
// inside the edit bracket; the stream list is changed under the track's busy
// guard.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/containers/dict.h"
#include "interfaces/automation.h"
#include "interfaces/midi_connection_track.h"
#include "interfaces/track_midi_connection_factory.h"

#include "foundation/persist/persist_object.h"
#include "interfaces/stream_track.h"
#include "model/seq/base_seq_cont.h"
#include "model/seq/guid_set.h"
#include "model/seq/strip.h"
#include "model/time/xtime.h"
#include "platform/com/guid.h"

class CMidiEventQueue;
class CSeq;
class CStream;
class ITrackLayout;
class CTrackMidiConnections;
class IAudTrack;
struct IUnknown;

// An automatable parameter of the track: type and number (-1 = the whole
// container). Ordered exactly, by the GUID's bytes and then the number.
struct ParamKey {
    GUID paramType = GUID_NULL;
    std::uint32_t paramNumber = 0xFFFFFFFFu;
    bool operator<(const ParamKey& other) const {
        const int c = std::memcmp(&paramType, &other.paramType, sizeof(GUID));
        return c != 0 ? c < 0 : paramNumber < other.paramNumber;
    }
};

// A parameter's value kept while its connection does not exist.
struct PendingParamValue {
    double value = 0.0;
    double offsetValue = 0.0;
    std::uint32_t flag = 0;
};

// Notation settings the staff view keeps on the track.
struct CTrackStaffProps {
    std::int32_t clef = -127;
    std::int32_t splitPitch = 0;
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx);
};

// Own colours of a track; -1 = not set. The index picks one of the ten
// default colours while an own colour is unset.
struct TrackColors {
    std::int32_t colorIndex = -1;
    std::int32_t color1 = -1;
    std::int32_t color2 = -1;
};

// The automation parameters of a track's mute and solo buttons.
inline constexpr GUID kTrackMuteParam = platform::com::guidOf("D9549631-7A75-4C7A-8F4B-FE9FA6D5007F");
inline constexpr GUID kTrackSoloParam = platform::com::guidOf("B7BDD952-001C-11D4-8544-009027DC745A");
// The automation parameter of a track's record-arm button.
inline constexpr GUID kTrackArmParam = platform::com::guidOf("0220D78D-8256-4502-8366-91734E75FC3F");

class CTrack final : public CBaseSeqCont,
                     public CZrbPersistObject,
                     public IStreamTrack,
                     public IMidiConnectionTrack {
public:
    // The id of the special track: one per project, counted after all
    // ordinary tracks.
    static constexpr std::int32_t kSpecialId = 2047;

    // A new track on the sequence's time server with `id` as its index,
    // entered in the sequence's track map (an id already there keeps its
    // track). Null for a negative id, a null sequence or when the track
    // cannot be made or entered. `port` is the strip's output port (negative
    // for audio); `created` is for the track's audio side.
    static CTrack* CreateTrack(CSeq* seq, std::int32_t id, std::int32_t port, std::int32_t created);
    // Takes the track out of its sequence, destroys its streams (last to
    // first) and deletes it.
    static void DestroyTrack(CTrack* track);

    static constexpr std::int32_t kDefaultColorCount = 10;

    BOOL IsSpecial() const { return m_special; }
    // Older files mark the track that drove the mixer by controllers on any
    // track; the open moves the mark to the special track afterwards.
    void SetSpecialMark(BOOL mark) { m_special = mark ? 1 : 0; }
    // A pair of values older files keep per track, (-127, 0) unless read.
    void GetLegacyValuePair(std::int32_t* first, std::int32_t* second) const {
        *first = m_legacyPair[0];
        *second = m_legacyPair[1];
    }
    void SetLegacyValuePair(std::int32_t first, std::int32_t second) {
        m_legacyPair[0] = first;
        m_legacyPair[1] = second;
    }
    CStrip& GetStrip() { return m_strip; }
    const CStrip& GetStrip() const { return m_strip; }
    // Which mute the track view's strip shows: 0 the track mute, 1 the mixer channel's mute.
    // Only the track view reads and toggles it; it is not saved.
    std::int32_t GetMuteDisplay() const { return m_muteDisplay; }
    void SetMuteDisplay(std::int32_t display) { m_muteDisplay = display; }
    CTrackStaffProps& GetStaff() { return m_staff; }
    const TrackColors& GetColors() const { return m_colors; }
    void SetColors(const TrackColors& colors) { m_colors = colors; }
    // The second audio reference: non-zero for a track that plays another
    // track's audio rather than its own; such a track is no track of its own
    // in the project's counts.
    std::int32_t GetSecondAudioRef() const { return m_secondAudioRef; }
    void SetSecondAudioRef(std::int32_t reference) { m_secondAudioRef = reference; }
    const CString& GetText2() const { return m_text2; }
    void SetText2(const CString& text) { m_text2 = text; }
    ITrackLayout* GetTabLayout() const { return m_tabLayout; }
    ITrackLayout* GetPercLayout() const { return m_percLayout; }
    // Null, or a layout other than the current one, destroys the current
    // one and takes the argument.
    void SetTabLayout(ITrackLayout* layout);
    void SetPercLayout(ITrackLayout* layout);
    // Whether the track holds its MIDI connection set.
    bool HasMidiConnections() const { return m_midiConnections != nullptr; }
    CTrackMidiConnections* GetMidiConnections() const { return m_midiConnections; }

    // Brings the connection set and the audio links in line with the
    // sequence's connected state.
    HRESULT UpdateConnections();

    // --- mix settings and routing (track_mix.cpp) ---
    // The special track keeps port 0; a track with streams keeps the sign of
    // its port (it cannot change between MIDI and audio).
    void SetOutputPort(std::int32_t port);
    // A track that then takes a soft synth's output is disarmed.
    void SetInputSource(std::int32_t input);
    // Solo and mute tell the rack about every synth the track plays.
    void SetSolo(BOOL solo);
    void SetMute(BOOL mute);
    // Arming a track fed by a soft synth is ignored.
    void SetRecordArm(BOOL armed);
    // An audio track whose input is a synth output of the rack.
    BOOL IsSynthInput();
    BOOL HasSoftSynth();
    // The rack index of the soft synth the track plays: a MIDI track whose
    // output port is that of a loaded synth of the rack, or an audio track
    // fed by one of a synth's outputs; -1 when it plays none.
    std::int32_t GetPlayedRackSynth();
    // Adds the classes of the synths the track plays; S_OK when the set is
    // not empty afterwards, else S_FALSE.
    HRESULT GetSoftSynths(GuidSet* synths, BOOL followRouters);
    // Keep a MIDI track that plays a synth and the audio track carrying that
    // synth soloed (muted) together.
    HRESULT SetLinkedSolo(BOOL on);
    HRESULT SetLinkedMute(BOOL on);
    // The numbered mix parameters that surfaces, scripts and the console
    // read and write as floats.
    HRESULT SetMixParam(std::int32_t code, std::int32_t subIndex, float value);
    HRESULT GetMixParam(std::int32_t code, std::int32_t subIndex, float* out);
    // -1: no MIDI input; 0: every channel of every input port; 1..16 that
    // channel only.
    void SetMidiInputChannel(std::int32_t channel);
    std::int32_t GetMidiInputChannel();

    // --- parameter connections (track_params.cpp) ---
    HRESULT ConnectAudioParams();
    HRESULT DisconnectAudioParams(BOOL leaveGangs);
    BOOL AreAudioParamsConnected() const { return m_audioParamsConnected; }
    // Groups with a reference, or null.
    void GetVolumeGroup(IParamConnectionGroup** out);
    void GetPanGroup(IParamConnectionGroup** out);
    void GetMuteGroup(IParamConnectionGroup** out);
    void GetKeyOffsetGroup(IParamConnectionGroup** out);
    void GetVelocityOffsetGroup(IParamConnectionGroup** out);
    void GetMidiControllerGroup(IParamConnectionGroup** out, std::int32_t controller);
    // Leaves a group already in *group alone; else the document's group of
    // the track's parameter.
    HRESULT FindParamGroup(IParamConnectionGroup** group, const GUID& type, std::uint32_t number,
                           const GUID& containerGuid, const GUID& categoryGuid);
    HRESULT GetMixParamGroup(std::int32_t code, std::int32_t subIndex, IParamConnectionGroup** out);
    HRESULT NotifyParamGroups(const GUID& type, double value);
    HRESULT SetPendingParam(const GUID& type, std::uint32_t number, double value,
                            double offsetValue, std::uint32_t flag);
    // TRUE when nothing is kept for the parameter (outputs untouched); a
    // value kept for the whole type (-1) answers every number of it.
    BOOL FindPendingParam(const GUID& type, std::uint32_t number, double* value,
                          double* offsetValue, std::uint32_t* flag);
    // S_FALSE without a MIDI connection set; else the message goes to its
    // output connections, or the target value through the set.
    HRESULT SendToMidiConnections(const MidiConnectionWords& message);
    HRESULT SetMidiConnectionValue(const MidiConnectionWords& target);
    // The output connections' envelopes for the ticks [from, to) as events
    // in the queue and/or the stream, moved by `tickOffset`; 1 without a
    // MIDI connection set.
    HRESULT RenderMidiConnections(std::int32_t from, std::int32_t to, CMidiEventQueue* queue,
                                  CStream* stream, std::int32_t tickOffset);
    HRESULT EnableMidiControllerGroup(std::int32_t controller);
    HRESULT IsMidiControllerGroupEnabled(std::int32_t controller);
    HRESULT FillConnectionAttributes(IParamConnection* connection, CONNECTION_ATTRIBUTES* record,
                                     BOOL parameter, BOOL container, BOOL category, BOOL type);
    HRESULT ReattachGroupConnections(IParamConnectionGroup* group,
                                     const CONNECTION_ATTRIBUTES& record, BOOL parameter,
                                     BOOL container, BOOL category, IParamConnection* connection);

    // --- copies (track_copy.cpp) ---
    // A copy of this track in `seq` (streams by streamMode: 0 none, 1
    // shared, 2 private; settingsMode 1 copies every setting, else only the
    // port; idMode 1 keeps this id, else newId). Null, leaving nothing
    // behind, when the id is taken or anything fails.
    CTrack* Clone(CSeq* seq, std::int32_t streamMode, std::int32_t settingsMode,
                  std::int32_t idMode, std::int32_t newId, BOOL copyEffects,
                  CDict<CStream*, CStream*>* streamMap, std::int32_t created, BOOL allStreams);
    // Copies this track's settings to `destination`.
    void CopySettingsFrom(CTrack* destination);
    // The track's take counter: the takes loop recordings left on it. While
    // it has never been set (not valid) the count reads as 1.
    std::int32_t GetTakeCount() const { return m_takeCountValid ? m_takeCount : 1; }
    BOOL IsTakeCountValid() const { return m_takeCountValid; }
    void SetTakeCountValid() { m_takeCountValid = TRUE; }
    void SetTakeCount(std::int32_t count) { m_takeCount = count; }
    // Copies the effect chain with each effect's state to the destination's
    // bin. TRUE when there is nothing to copy; FALSE at the first failure
    // (effects inserted before stay).
    BOOL CopyEffectsTo(CTrack* destination);
    // Copies the automation values of this track's parameters to the
    // destination's groups, or to its pending values where it has none.
    HRESULT CopyParamStateTo(CTrack* destination);
    // Exchanges the settings the change journal swaps.
    void SwapForJournal(CTrack* other);
    void MoveToSequence(CSeq* seq);
    // The change journal's move: MoveToSequence, and the track leaves the old
    // project's display order and joins the end of the target's.
    void RestoreForJournal(CSeq* target);
    // The container's three state words, 0-based.
    std::uint32_t GetStateWordValue(int i) const { return m_stateWords[i]; }
    void SetStateWordValue(int i, std::uint32_t v) { m_stateWords[i] = v; }

    // --- streams ---
    HRESULT SetConverter(ITimeConvert* converter) override;
    void InvalidateTimes() override;
    // Ascending by absolute start; equal starts, longer first.
    void SortStreams();
    // Runs after a load: sorts the streams. 1.
    int AfterLoad();
    std::int32_t GetTotalEventCount();
    // The latest whole tick of a last event over the streams; 0 without.
    void GetLastEventTick(std::int32_t* out, bool visibleOnly);
    void GetContentEnd(CXTime* out, BOOL useStreamEnds);
    void GetEndTick(std::int32_t* out);
    // The streams of the class (-1 any) whose content range holds tick-form
    // time t (first <= t < last). TRUE when any.
    BOOL GetStreamsAt(const CXTime& t, std::vector<CStream*>* out, int rangeFlag,
                      std::int32_t cls);
    // As GetStreamsAt, appending to what the list holds already, in the
    // track's order; the number appended.
    std::int32_t CollectStreamsInRange(const CXTime& t, std::vector<CStream*>* out, int rangeFlag,
                                       std::int32_t cls);
    // The stream an event at t belongs in: one holding t, else the nearest
    // starting or ending within one measure of t.
    CStream* FindStreamForTime(const CXTime& t, std::int32_t cls, BOOL strict,
                               CStream* excluded);
    // The event stream that is to receive a note at `uticks` (48.16 ticks): the one holding
    // that time, else the nearest starting or ending within one measure of it (strict: the
    // program-wide option of FindStreamForTime). Null when the track has no event stream there.
    CStream* AddEventAtTime(std::int64_t uticks, std::int32_t reserved, BOOL strict,
                            std::int32_t reserved2);
    std::int32_t GetClipStreams(const GUID& clip, std::vector<CStream*>* out);
    // The last stream whose envelope connection is the same object as
    // `connection`; null for null or when none is.
    CStream* FindStreamByEnvelope(IUnknown* connection);
    // Moves the channel events of `kind` (and for controllers, RPN and NRPN
    // of `number`) on `channel` (outside 0..15: any) between from and to out
    // of the MIDI streams into one new stream of the track.
    CStream* ExtractControllerEvents(std::uint8_t kind, std::int32_t number,
                                     std::int32_t channel, const CXTime& from,
                                     const CXTime& to);

    // Reads the envelopes an old work file keeps after audio event `index`
    // of `source` from `reader` and makes each an automation stream (on
    // `fallback`, pan envelopes then move to the source's track). FALSE
    // when the reader runs short or a count exceeds what is left.
    BOOL ImportLegacyAudioEnvelopes(CStream* source, std::int32_t index, IStream* reader,
                                    CTrack* fallback);

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    BOOL IsExcludedFromTOC() override { return FALSE; }
    CSeq* GetSeq() const { return m_seq; }
    // Moves every event of `kind` (channel nibble ignored) out of the
    // track's MIDI clips that overlap [from, thru) ticks into one new stream
    // of the track, which is returned (null when it cannot be made). An
    // event is taken when it starts inside the range, its channel equals
    // `channel` (any channel for -1) and, for controllers, RPNs and NRPNs,
    // its number equals `number`. The new stream is sorted and its window
    // ends just past its last event. Runs under the project's edit guard.
    CStream* ConvertControllersToShapes(std::uint8_t kind, std::int32_t number, std::int32_t channel,
                                        std::int64_t from, std::int64_t thru);
    // The cached total of events of all streams; -1 when stale.
    std::int32_t GetCachedEventCount() const { return m_eventCount; }

    // IStreamTrack.
    CBaseSeqCont* GetTrackContainer() override { return this; }
    ITimeConvert* GetProjectConverter() override;
    CSeqContSpinWords* GetBusyWords() override { return &m_spinWords; }
    ISeqAudBridge* GetSeqAudBridge() override;
    IStreamProject* GetStreamProject() override;
    std::int32_t GetTrackId() override { return m_index; }
    // Non-zero while the track shows its clips in layers. The switch is the
    // container's third state word, so it is saved with the track and read
    // by its streams (a stream keeps its layer number, its own first word,
    // only while the switch is on).
    std::int32_t LayersOn() const { return static_cast<std::int32_t>(m_stateWords[2]); }
    void SetLayersOn(std::int32_t on) { m_stateWords[2] = static_cast<std::uint32_t>(on); }
    // How many layers the row is divided into while they are shown; never
    // below 1. Kept in the second state word, saved like the switch.
    std::uint32_t GetLayerCount() const { return m_stateWords[1] < 1 ? 1 : m_stateWords[1]; }
    void SetLayerCount(std::uint32_t count) { m_stateWords[1] = count < 1 ? 1 : count; }
    bool IsSpecialTrack() override { return m_special != 0; }
    // Not the special track, and its strip plays no MIDI port.
    bool IsAudioTrack() override { return !m_special && m_strip.port < 0; }
    std::uint32_t GetStateWord(int number) override;
    // An audio track whose port the project's MIDI host reports it cannot play through; FALSE
    // for every other track and without a host.
    BOOL IsMidiPortUnavailable();
    // Inserts at index (-1 or past the end appends); always 1.
    int AddStream(std::int32_t index, CStream* stream) override;
    void RemoveStream(CStream* stream) override;
    void RemoveStreamAt(std::int32_t index) override;
    std::int32_t GetStreamCount() override { return static_cast<std::int32_t>(m_streams.size()); }
    CStream* GetStreamAt(std::int32_t index) override;
    void InvalidateTotalEventCount() override { m_eventCount = -1; }

    // IMidiConnectionTrack: what the track's own MIDI parameter connections
    // ask before a live send.
    std::int32_t GetMidiChannel() override { return m_strip.channel; }
    BOOL IsMidiSendInhibited() override { return m_midiSendInhibited.load() ? TRUE : FALSE; }
    void SetMidiSendInhibited(BOOL inhibited) { m_midiSendInhibited.store(inhibited != 0); }
    // The strip keeps no separate playable state: only its status word holds
    // sends back.
    BOOL IsStripPlayable() override { return FALSE; }
    std::uint8_t GetStripStatusFlags() override { return m_strip.GetStatusFlags(); }
    BOOL IsInActiveProject() override;
    std::uint32_t GetTrackNumber() override { return static_cast<std::uint32_t>(m_index); }
    // Looks the strip's instrument up again for its port and channel.
    HRESULT UpdateTrackRouting() override;
    // The audio side of an audio track (its phase and channel layout); null for another track or
    // without an audio bridge.
    IAudTrack* GetAudioTrack() { return IsAudioTrack() ? GetAudTrack() : nullptr; }

private:
    CTrack(ITimeConvert* converter, std::int32_t port);
    // Notifies the first group of the track's solo or mute parameter.
    HRESULT NotifyLinkedGroup(const GUID& type, BOOL on);
    HRESULT LinkedSoloOrMute(BOOL on, bool solo);
    IAudTrack* GetAudTrack();
    // The classes of the soft synths in an audio track's effect bin.
    void AddEffectSynths(GuidSet* synths);
    // Connects one of the three audio parameters.
    HRESULT ConnectAudioParam(const GUID& type, double neutral, bool restorePending, bool legacy,
                              platform::com::ComPtr<IParamConnection>* field);
    ~CTrack() override = default;
    HRESULT PersistBody0(CPersistDDX* ddx);
    HRESULT PersistColors(CPersistDDX* ddx);
    // An audio track's volume and pan while it has no audio connections to
    // keep them: saved so that a project without its audio side loses none.
    HRESULT PersistPendingLevels(CPersistDDX* ddx);

    CSeq* m_seq = nullptr;
    CStrip m_strip;
    CTrackStaffProps m_staff;
    ITrackLayout* m_percLayout = nullptr;  // owned
    ITrackLayout* m_tabLayout = nullptr;   // owned
    CString m_text2;
    BOOL m_special = 0;
    std::int32_t m_legacyPair[2] = {-127, 0};
    std::int32_t m_muteDisplay = 0;
    std::int32_t m_secondAudioRef = 0;
    std::atomic<bool> m_midiSendInhibited{false};
    std::int32_t m_eventCount = -1;
    BOOL m_takeCountValid = FALSE;
    std::int32_t m_takeCount = 0;
    TrackColors m_colors;
    CTrackMidiConnections* m_midiConnections = nullptr;
    std::vector<CStream*> m_streams;  // owned; destroyed by DestroyTrack

    platform::com::ComPtr<IParamConnection> m_volumeConn;
    platform::com::ComPtr<IParamConnection> m_panConn;
    platform::com::ComPtr<IParamConnection> m_muteConn;
    std::vector<platform::com::ComPtr<IParamConnection>> m_paramConns;
    BOOL m_audioParamsConnected = 0;
    platform::com::ComPtr<IParamConnectionGroup> m_keyOffsetGroup;
    platform::com::ComPtr<IParamConnectionGroup> m_velOffsetGroup;
    std::map<ParamKey, PendingParamValue> m_pendingValues;
    // Raised while a linked solo or mute of this track runs, so that the
    // notices coming back into the track stop at once.
    std::atomic<std::int32_t> m_soloLinkDepth{0};
    std::atomic<std::int32_t> m_muteLinkDepth{0};
};

// The layer of a stream within its track's row: the layer of its clip when
// the clip has one and the track shows its layers, else 0.
std::int32_t StreamHasLayer(CStream* stream);
