// CSeq: the root of a project's data. It owns the tracks (by id), the marker
// map and its share of the time server, holds the audio document, and is the
// topmost container of the tree: offset and start are always zero, the
// length unbounded. The display order of the tracks is the topology
// manager's; the special track 2047 always counts last. All operations run
// on the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/containers/guid_dict.h"
#include "foundation/containers/warray.h"
#include "interfaces/edited_project.h"
#include "interfaces/safe_mode.h"
#include "interfaces/soft_synth_advise.h"
#include "interfaces/stream_project.h"
#include "interfaces/sysx_bank.h"
#include "interfaces/time_map_project.h"
#include "interfaces/time_property_host.h"
#include "model/preset_mgr_dict.h"
#include "model/seq/base_seq_cont.h"
#include "model/seq/guid_set.h"
#include "model/seq/seq_props.h"
#include "model/time/xtime.h"

class CClip;
class CEvent;
class CDebugLog;
class CMarkerMap;
class CMetronome;
class CSeqBagSet;
class CSoundFontBanks;
class CStream;
class CTempoMap;
class CMeterMap;
class CTrack;
class IAudioDocument;
class IChannelInstrument;
class IFolderTracks;
class CFolderTrackColl;
class IMidiFxInsert;
class ISynthRack;
struct IMidiFxContext;
struct IAudioProcessor;
struct ISeqPerProjectHost;
class ISeqAudBridge;
class ITopologyManager;
struct IAutomationDoc;
struct IUnknown;
struct IParamConnection;
struct IParamConnectionGroups;
struct IPitchMarkers;
struct ITimeServer;

// The nearest timebase the program supports: 48..960 in steps of 24 up to
// 240, then 360, 384, 480, 600, 720 or 960.
std::int32_t NormalizeTimebase(std::int32_t ppq);

class CSeq final : public CBaseSeqCont,
                   public ITimePropertyHost,
                   public ITimeMapProject,
                   public IStreamProject,
                   public IEditedProject,
                   public ISoftSynthAdvise,
                   public ISafeMode {
public:
    // A file result code of loading or saving.
    using FileResult = std::int32_t;
    static constexpr FileResult kFileResultSuccess = 21;
    // Codes below this one are fatal.
    static constexpr FileResult kFirstWarningResult = 9;

    // A temporary copy for the mixdown command: every track (2047 included)
    // and the settings, on its own copy of the time server. Null, with
    // everything built so far destroyed, on any failure.
    CSeq* CreateMixdownCopy(BOOL connectCopy, std::int32_t cloneFlag);
    // Copies the project settings (not the subtitle; the now time in whole
    // ticks when both have time servers).
    void CopySettingsFrom(CSeq* source);
    static void SwapSettings(CSeq* a, CSeq* b);
    // The change journal's forms: this project's settings into `other`, and
    // the time server bound as SetConverter does (E_INVALIDARG for null,
    // S_FALSE for the one in use).
    void CopySettingsTo(CSeq* other);
    HRESULT SetTimeServer(ITimeServer* server);

    // Builds a complete sequence: audio document (sharing the source's
    // automation document and format), time server (the source's, or a new
    // one), current engine project when asked, marker map, pitch markers,
    // metronome, SoundFont banks and blobs (a copy of the source's).
    // Null on any failure, with everything built so far released.
    static CSeq* Create(CSeq* source, BOOL makeCurrent, std::uint32_t flags);
    static CSeq* CreateDefault() { return Create(nullptr, 1, 0); }
    // Tears the sequence down: tracks in ascending id order, time server,
    // pitch markers, marker map, audio document. Refused (logged, with
    // E_ACCESSDENIED, nothing destroyed) while it is the engine's current
    // project and playing; E_POINTER for null.
    static HRESULT Destroy(CSeq* seq);

    // Members with their initial values; with a converter its timebase is
    // set to 960 and every time of the sequence is bound to it.
    explicit CSeq(ITimeServer* converter);

    // The log that refusals are reported to.
    static CDebugLog& GetLog();

    // Tracks. Positions count the ordinary tracks in display order, then 2047.
    std::int32_t GetTrackCount(BOOL withSpecial);
    HRESULT GetTrack(std::int32_t position, CTrack** out);
    HRESULT GetTrackById(std::int32_t id, CTrack** out);
    BOOL HasTrackId(std::int32_t id);
    std::int32_t GetTrackIdAt(std::int32_t position);
    std::int32_t GetTrackIndex(std::int32_t id);
    // S_FALSE, with nothing entered, when the track's id already has a track.
    HRESULT AddTrack(CTrack* track);
    HRESULT RemoveTrack(CTrack* track);
    HRESULT MoveTrack(std::int32_t from, std::int32_t to);
    HRESULT MoveTrackLast(std::int32_t id);
    // `ids` must hold every ordinary id exactly once: a wrong count gives
    // E_UNEXPECTED, an unknown or repeated id E_INVALIDARG; either way the
    // order is left alone.
    HRESULT ReorderTracks(const std::vector<std::int32_t>& ids);
    // Fills the array with the display order (replacing its contents); with
    // the flag, 2047 is appended when it exists.
    HRESULT GetTrackIds(std::vector<std::int32_t>* ids, BOOL appendSpecial);
    HRESULT GetTrackIds(CWArray<std::int32_t>* ids, BOOL appendSpecial);
    // Every track the project holds, in ascending ids, whether or not it is
    // in the display order; 2047 left out.
    std::vector<std::int32_t> GetAllTrackIds() const;
    // Adds to `out` every ordinary track (ascending ids) that plays a soft
    // synth of `synths` (any synth when empty); a track fed by a synth's
    // output only when input is -1 or its own. 1 when out is empty after.
    BOOL ApplyToTrackRange(std::vector<CTrack*>* out, const GuidSet& synths, std::int32_t input,
                           BOOL followRouters);
    // The soft-synth rack (null when no factory made one).
    ISynthRack* GetSynthRack() { return m_synthRack; }
    // MIDI-effect chains by track id. Get answers whether one exists after
    // the call (with create, one is made when missing).
    BOOL GetMidiFxInsert(std::int32_t id, IMidiFxInsert** out, BOOL create);
    // A chain with at least one effect. The MIDI input thread asks this while
    // the user adds and removes chains: the map and the chain's count are read
    // under the chains' lock, which the changes hold only for the map itself.
    BOOL HasActiveMidiFx(std::int32_t id);
    // S_FALSE when there is no chain under oldId; E_INVALIDARG when newId
    // has one already.
    HRESULT RenameMidiFxInsert(std::int32_t oldId, std::int32_t newId);
    // Releases the chain; S_FALSE when there is none.
    HRESULT RemoveMidiFxInsert(std::int32_t id);
    // Set when the display order changed while this project played.
    BOOL IsResyncPending() const { return m_resyncPending; }

    // Neighbours.
    CMeterMap* GetMeterMap();
    CTempoMap* GetTempoMap();
    ITopologyManager* GetTopology() override;
    IAudioDocument* GetAudioDocument() { return m_audioDoc; }
    // The bridge to the audio side (null when no factory made one).
    ISeqAudBridge* GetAudioBridge() { return m_audioBridge; }
    // The folder-track collection, not owned (null when the project has none).
    IFolderTracks* GetFolderTracks() const { return m_folderTracks; }
    // The project's own folder collection (saved with it); null only while
    // the project is being made or torn down.
    CFolderTrackColl* GetFolderColl() const { return m_folderColl; }
    void SetFolderTracks(IFolderTracks* folders) { m_folderTracks = folders; }
    // Streams a load made but did not keep (pending or detached); the loader
    // destroys them when it ends, the project at the latest when it goes.
    void AddPendingStream(CStream* stream);
    std::vector<CStream*> TakePendingStreams();
    std::size_t GetPendingStreamCount() const { return m_pendingStreams.size(); }
    // Tells the folder collection of a connected project that the track list changed.
    void NotifyFolderTracksChanged();
    // Destroys the bridge; the field is cleared.
    void ReleaseAudioBridge();
    // This is the sequence whose file is being read.
    BOOL IsBeingLoaded() const;
    CMarkerMap* GetMarkerMap() { return m_markers; }
    IPitchMarkers* GetPitchMarkers() { return m_pitchMarkers; }
    // Records the project keeps and saves: metronome settings, SoundFont
    // files by bank, and the named blobs other parts store with it.
    CMetronome* GetMetronome() { return m_metronome.get(); }
    // The project needs the audio transport: a soft synth in the rack, the
    // audio click, an audio track with an input, or a track playing a synth.
    BOOL UsesAudio();
    CSoundFontBanks* GetSoundFontBanks() { return m_soundFonts.get(); }
    CSeqBagSet* GetBagSet() { return m_bags.get(); }
    // The audio document's automation document, with a reference.
    HRESULT GetAutomationDoc(IAutomationDoc** out) override;
    // The automation document's connection groups, with a reference; E_FAIL
    // when there are none.
    HRESULT GetParamConnectionGroups(IParamConnectionGroups** out);
    // The streams on track trackId whose clip has this GUID (0 for an
    // unknown track).
    std::int32_t CountStreamsOfClip(std::int32_t trackId, const GUID& clip) override;
    // The now time in UTicks as last set, and as REFERENCE_TIME. The raw
    // setter bypasses the engine (copies and tests).
    std::int64_t GetNowTicks() const { return m_nowTicks; }
    void SetNowTicks(std::int64_t uticks) { m_nowTicks = uticks; }

    // The now position as the time server has it (tick form, bound to the
    // time server), and rounded to whole ticks (0 without a time server).
    HRESULT GetNow(CXTime* out);
    std::int32_t GetNowWholeTicks();
    // Moves the now time under the engine lock; nothing while the project
    // is not connected, nor to the same position while stopped. While
    // stopped the automation groups hear the move.
    HRESULT SetNow(const CXTime& time);
    HRESULT SetNowWholeTicks(std::int32_t ticks);
    // Rescales the project from the current ticks per quarter to
    // `newTimebase`: tick-form event times and note durations, strip time
    // offsets, stream placements, tempo ticks and unlocked markers. Times in
    // seconds, locked markers, the loop and the shuttle range keep their
    // value. Nothing while the engine plays this project or for the same
    // timebase. Unless `silent`, a progress report runs over the streams;
    // the audio bridge is told at the end.
    HRESULT ChangeTimebase(std::int32_t newTimebase, BOOL silent);
    // An imported file's timebase: the time host takes the file's ticks per
    // quarter note (ResetLoadState), then FinishLoad re-expresses the whole
    // project at `timebase` as ChangeTimebase does (nothing for the same
    // timebase or while the engine plays this project).
    HRESULT ResetLoadState(std::int32_t ticksPerQuarter);
    HRESULT FinishLoad(std::int32_t timebase, BOOL silent);
    // The project end in tick form: the latest end of the tracks' streams
    // and of the video list. `flag` is kept for callers.
    HRESULT GetEndTime(int flag, CXTime* out);
    // The end rounded to whole ticks.
    std::int32_t GetEndTicks(int flag);
    // The latest end of the tracks' streams alone (no video), in whole ticks.
    std::int32_t GetTrackEndTicks();
    // Back to the return-to time (SetAuxTime), then to the shuttle's from
    // time or 0, then to the return-to time again.
    void Rewind();
    // Set when the now time moved since the graph last resynced.
    BOOL IsNowChanged() const { return m_nowChanged; }
    // The loop points (UTicks) also go to the audio document's transport
    // settings, the points as samples.
    void SetLoopEnabled(BOOL enabled);
    void SetLoopStart(std::int64_t uticks);
    void SetLoopEnd(std::int64_t uticks);
    BOOL IsLoopEnabled() const { return m_loopEnabled; }
    std::int64_t GetLoopStart() const { return m_loopStart; }
    std::int64_t GetLoopEnd() const { return m_loopEnd; }
    // Recording: mode 0 adds to what the tracks hold, 1 replaces what the new material
    // covers; loop record mode 0 keeps the passes of a loop recording as takes in one
    // track, 1 puts each take on a track of its own.
    std::int32_t GetRecordMode() const { return m_recordMode; }
    void SetRecordMode(std::int32_t mode) { m_recordMode = mode; }
    std::int32_t GetLoopRecordMode() const { return m_loopRecordMode; }
    void SetLoopRecordMode(std::int32_t mode) { m_loopRecordMode = mode; }
    // An engine refresh request; ignored while this project plays.
    void SetPendingRefresh(std::uint32_t code);
    std::uint32_t GetPendingRefresh() const { return m_pendingRefresh; }
    // The from/thru range of rewind and looping: stored (thru kept after
    // from when looping), handed to the engine core when this project is
    // current, and the audio bridge told.
    void SetShuttleProps(const CSeqShuttleProps& props);
    const CSeqShuttleProps& GetShuttleProps() const { return m_shuttle; }
    // The loop as the play thread reads it: whether the engine loops
    // (flag1 with flag3) and from..thru (UTicks), always one consistent set
    // however the user-interface thread changes the shuttle meanwhile.
    struct LoopPoints {
        bool on = false;     // range with repeat over more than one tick: the engine loops
        bool range = false;  // flag1: play stops at thru
        bool repeat = false; // flag3
        std::int64_t from = 0;
        std::int64_t thru = 0;
    };
    LoopPoints ReadLoopPoints() const;
    // The loop playback keeps to: the engine's pending locate to a loop (a
    // loop recording) while this project is the engine's current one and one
    // pends, else the play range's (ReadLoopPoints). Any thread.
    LoopPoints ReadPlayLoopPoints() const;

    // The edit bracket: both answer the new depth; the outermost EndEdit
    // rebuilds the audio graph and, while this project plays, resyncs it
    // to the now time.
    std::int32_t BeginEdit() override;
    std::int32_t EndEdit(BOOL fullRebuild) override;
    std::int32_t GetEditDepth() const { return m_editDepth.load(); }
    // Closes a bracket opened for a holder (nothing for null).
    void ApplyEditEnd(CSeq* holder);

    // The soft-synth rack's notices: inserting, removing and moving synths
    // renumber the MIDI tracks' output ports and the audio tracks' inputs.
    HRESULT OnSynthInserted(std::int32_t index) override;
    HRESULT OnSynthRemoved(std::int32_t index, std::int32_t a, std::int32_t b) override;
    HRESULT OnSynthMoved() override;
    HRESULT OnSynthNoticeA() override { return S_OK; }
    HRESULT OnSynthNoticeB() override { return S_OK; }
    HRESULT CanChangeSynths() override;
    HRESULT OnSynthMoving(std::int32_t from, std::int32_t to) override;
    HRESULT CanChangeSynthsAgain() override { return CanChangeSynths(); }
    // Every MIDI track on `port` or above moves by `direction` (+1 or -1,
    // never below 0); audio tracks and the special track keep theirs.
    void ShiftOutputPorts(std::int32_t port, std::int32_t direction);
    // Renumbers the audio tracks' inputs for the input positions a..b
    // leaving (direction -1) or for a move; inputs inside the range are
    // cleared.
    void ShiftInputs(std::int32_t a, std::int32_t b, std::int32_t direction);
    // S_OK when every track playing the synth is muted by the user (soloed);
    // S_FALSE at the first that is not; 1 when no track plays it.
    HRESULT IsSynthMuted(const GUID& synth);
    // The mute (solo) button of a synth's rack strip: every track playing
    // the synth has its mute (solo) group told, an audio track carrying its
    // output also its linked mute (solo); then the rack hears of it. 1 when
    // no track plays the synth.
    HRESULT SetSynthMute(const GUID& synth, BOOL on);
    HRESULT SetSynthSolo(const GUID& synth, BOOL on);
    HRESULT IsSynthSoloed(const GUID& synth);
    // The audio node that stands for a track's automation container. The
    // track bus the topology keeps under every track id plays no synth, so a
    // track that plays a soft synth of the rack (CTrack::GetPlayedRackSynth)
    // answers as a track node (kind 1) whose node is the synth's processor in
    // the graph (null while it has none) and that reports the synth object
    // (with a reference). Any other id answers as the topology's GetNode,
    // without a synth. E_POINTER when kind or synth is null; the topology's
    // error for an id it does not know; E_UNEXPECTED without a topology.
    // The parameter connections bound for the soft synth a track plays (the
    // envelope side makes them when it first offers the synth's parameters).
    // The project keeps them per track id with the synth they drive (rack
    // index and class); each leaves its group when the track's set is
    // replaced or released, and when the project goes.
    bool HasSynthParamConnections(std::int32_t trackId, std::int32_t rackIndex, const GUID& clsid) const;
    // Takes one reference of each connection.
    void AdoptSynthParamConnections(std::int32_t trackId, std::int32_t rackIndex, const GUID& clsid,
                                    const std::vector<IParamConnection*>& connections);
    void ReleaseSynthParamConnections(std::int32_t trackId);
    static constexpr std::int32_t kContainerNodeTrack = 1;
    HRESULT GetContainerNode(std::int32_t container, IAudioProcessor** node, std::int32_t* kind,
                             IUnknown** synth);

    // The attributes that pick automation connections or groups: GUID_NULL
    // and -1 match anything (the automation library's rule).
    struct AutomationAttributes {
        GUID* connectionType = nullptr;
        GUID* containerKind = nullptr;
        std::int32_t containerNumber = -1;
        GUID* containerGuid = nullptr;
        GUID* categoryId = nullptr;
        GUID* categoryClsid = nullptr;
        GUID* parameterType = nullptr;
        std::uint32_t parameterNumber = 0xFFFFFFFFu;
        WCHAR* parameterName = nullptr;
    };
    // Arms (disarms) recording of the groups of the matching connections;
    // a request for any parameter of a track passes over those its kind does
    // not record. E_POINTER for a null GUID or count, E_FAIL without
    // connection groups, 1 when nothing matches, else the last group's
    // answer (the first failure ends the walk). `count`: connections found.
    HRESULT EnableAutomationRecord(BOOL on, const AutomationAttributes& attributes,
                                   std::uint32_t* count);
    // TRUE in `enabled` at the first matching group that records (S_OK);
    // else FALSE and the last group's answer, 1 when nothing matches.
    HRESULT IsAutomationRecordEnabled(BOOL* enabled, const AutomationAttributes& attributes,
                                      std::uint32_t* count);

    // The project's preset managers, one per persistable object (see CPresetMgrDict).
    CPresetMgrDict& PresetMgrs() { return m_presetMgrs; }
    CPresetMgr* FindPresetMgr(IPersistStream* persist) const {
        return m_presetMgrs.FindPresetMgr(persist);
    }
    bool AddPresetMgr(IPersistStream* persist, CPresetMgr* manager) {
        return m_presetMgrs.AddPresetMgr(persist, manager);
    }
    void RemovePresetMgr(IPersistStream* persist, CPresetMgr* manager) {
        m_presetMgrs.RemovePresetMgr(persist, manager);
    }

    // ISafeMode. AskLoadPlugIn answers for the sequence being loaded (this
    // one when none is): outside safe mode, or after "load all", 1; after
    // "skip all", 0; else the user's answer to the prompt (registered with
    // SetAskLoadPlugInPrompt; without one the plug-in is skipped).
    void SetSafeModeActive(BOOL active) override { m_safeMode[0] = active ? 1 : 0; }
    BOOL IsSafeModeActive() override { return m_safeMode[0]; }
    void SetSkipAllPlugIns(BOOL skip) override { m_safeMode[1] = skip ? 1 : 0; }
    BOOL GetSkipAllPlugIns() override { return m_safeMode[1]; }
    void SetLoadAllPlugIns(BOOL load) override { m_safeMode[2] = load ? 1 : 0; }
    BOOL GetLoadAllPlugIns() override { return m_safeMode[2]; }
    BOOL AskLoadPlugIn(const WCHAR* name) override;
    void AddMissingItem(std::uint32_t placeStringId, std::int32_t number, const char* name,
                        const GUID& clsid) override;
    // Tells the project's documents (notification kNotifyEqNotRestored)
    // while this is the active project; any other project stays silent.
    void NotifyEqNotRestored() override;
    static constexpr std::int32_t kNotifyEqNotRestored = 12;
    // What could not be loaded, in the order reported.
    struct MissingItem {
        std::uint32_t placeStringId;
        std::int32_t number;
        std::string name;
        GUID clsid;
    };
    const std::vector<MissingItem>& GetMissingItems() const { return m_missingItems; }

    // The MIDI host's output routers (the drum maps among them): each adds
    // an output port after the synth ports. E_FAIL without a host; the
    // count is -1 and a router null without one.
    ISeqPerProjectHost* GetPerProjectHost() { return m_perProjectHost; }
    HRESULT AddDrumMap();
    // Removes the drum map at an index; the MIDI tracks on later ports move
    // down by one.
    HRESULT RemoveDrumMap(std::int32_t index);
    // A drum map named after the instrument of the track's port, channel,
    // bank and patch: one row per named note (127 down to 0) mapping it to
    // itself. A track on a router port or an audio track gives a map without
    // rows. E_INVALIDARG for null, E_UNEXPECTED when the host shows no
    // router afterwards.
    HRESULT CreateDrumMapFromTrack(CTrack* track);
    // The instrument of a port and channel (null when there is none).
    IChannelInstrument* GetChannelInstrument(std::int32_t port, std::int32_t channel);
    std::int32_t GetOutRouterCount();
    IUnknown* GetOutRouter(std::int32_t index);
    // The host's update after output ports were renumbered; 0 without host.
    HRESULT RefreshHost();
    // While connected: every track's MIDI connections follow their ports,
    // then the host's port and connection lists are rebuilt.
    void UpdatePortRouting();
    // MIDI effects and soft synths joining the project's MIDI-effect
    // context: failures of the object's interface query are answered;
    // E_FAIL without a context.
    IMidiFxContext* GetMidiFxContext() { return m_midiFxContext; }
    HRESULT ConnectToMidiFxContext(IUnknown* object);
    static HRESULT DisconnectFromMidiFxContext(IUnknown* object);
    // A plug-in placed in the project: a soft synth of the current project
    // joins the context; an engine refresh is asked for unless one is
    // pending or the project plays. 0.
    HRESULT OnPlugInAdded(IUnknown* object);
    HRESULT NotifyMidiFxClients(std::uint32_t a, std::uint32_t b, std::uint32_t c);

    // The engine's usage tables of the output ports, rebuilt from the MIDI
    // tracks: channels, programs and drum notes (channel 10) in use.
    void ResetPortUsage();
    // Whether any of the project's MIDI output ports reports the property
    // (MidiPortProperty); false without the engine's ports.
    bool HasPortWithProperty(std::uint32_t property);
    // Caches, in every output port whose device keeps a patch cache, the
    // programs and drum keys the tracks on that port use (best fit, after
    // the port's earlier cache is released): programs with the channels that
    // select them (a track without a channel of its own counts for all
    // sixteen), drum keys from the tracks on channel 10. 0 when a port
    // refused its tables, else nonzero.
    BOOL CachePatches();

    // System-exclusive banks, owned by number (0 .. ISysxBank::kSysxBankLimit - 1).
    // Adding fails, and the bank is deleted, when its number is out of range
    // or taken.
    bool AddSysxBank(std::unique_ptr<ISysxBank> bank);
    ISysxBank* FindSysxBank(std::int32_t number) const;
    std::unique_ptr<ISysxBank> RemoveSysxBank(std::int32_t number);
    std::int32_t GetSysxBankCount() const { return std::int32_t(m_sysxBanks.size()); }
    // Sends the banks marked for automatic sending in number order; stops at
    // the first one that is cancelled or not sent and answers its result (0
    // when all went out).
    std::int32_t SendAutoSendBanks(ISysxSend* progress = nullptr);

    // IEditedProject (the edit guards and transport pausers).
    std::int32_t GetEditTrackCount() override { return GetTrackCount(0); }
    HRESULT GetTrackIndexAt(std::int32_t position, std::int32_t* index) override;
    BOOL HasPendingDropouts() override;
    void AcknowledgeDropouts() override;
    void ClearResyncPending() override { m_resyncPending = 0; }
    void NotifyDocument(std::int32_t hint) override;
    std::int64_t GetNowRefTime() override;
    // The loop range of the automation document.
    HRESULT GetLoopRefTimes(std::int64_t* start, std::int64_t* end) override;

    // Counts of record-armed, muted and soloed tracks, raised and lowered
    // by the strips.
    static constexpr int kArmedCounter = 0;
    static constexpr int kMutedCounter = 1;
    static constexpr int kSoloCounter = 2;
    void AdjustCounter(int which, std::int32_t delta);
    std::int32_t GetCounter(int which) const;
    // Whether any track is soloed.
    BOOL IsCounterSet() const { return m_counters[kSoloCounter] != 0; }

    // Filled while streams load: clips by GUID, streams whose envelope could
    // not be bound, streams that came back without events.
    CGuidDict<CClip*>* GetClipDict() { return &m_clipDict; }
    std::set<CStream*>& GetUnboundStreams() { return m_unboundStreams; }
    std::set<CStream*>& GetEmptyLoadedStreams() { return m_emptyLoadedStreams; }
    // Whether the sequence is hooked to the engine.
    BOOL IsConnected() const { return m_connected; }
    // Marks the sequence connected and brings every track's links in line.
    HRESULT ConnectHost();
    // The latest last-event tick over all tracks.
    std::int32_t GetMaxTrackEnd();

    // Codes below 9 and 21 come back unchanged; any other is kept for the
    // report after loading and 21 is returned.
    FileResult AddFileResult(FileResult code);
    const std::set<FileResult>& GetFileResults() const { return m_fileResults; }
    // Stores the saving program's version text and its four numbers.
    void SetFileVersion(const CString& text);
    const CString& GetFileVersionText() const { return m_versionText; }
    std::int32_t GetFileVersion(int i) const { return (i >= 0 && i < 4) ? m_version[i] : -1; }
    // The first major version (GetFileVersion(0)) of the current project
    // layout; files saved by earlier majors are converted while loading.
    static constexpr std::int32_t kFirstCurrentMajor = 12;
    HRESULT SetTimebase(std::int32_t ticksPerQuarter);
    BOOL GetMidiFileFormat() const { return m_midiFileFormat; }
    void SetMidiFileFormat(BOOL format) { m_midiFileFormat = format ? 1 : 0; }
    // Two project values older work files carry; kept as read (0, 0 until set).
    void GetLegacyProjectValues(std::int16_t* first, std::int16_t* second) const {
        *first = m_legacyProjectValues[0];
        *second = m_legacyProjectValues[1];
    }
    void SetLegacyProjectValues(std::int16_t first, std::int16_t second) {
        m_legacyProjectValues[0] = first;
        m_legacyProjectValues[1] = second;
    }
    // Set when a read file's copyright sign was spelled out for the
    // Japanese interface.
    BOOL GetCopyrightConverted() const { return m_copyrightConverted; }
    void SetCopyrightConverted(BOOL converted) { m_copyrightConverted = converted ? 1 : 0; }

    // The project texts: title, subtitle, instructions, author, copyright,
    // keywords, notes (0..6); other indexes read empty and are not stored.
    CString GetText(int index) const;
    void SetText(int index, const CString& text);
    BOOL GetNotesFlag() const { return m_notesFlag; }
    void SetNotesFlag(BOOL flag) { m_notesFlag = flag ? 1 : 0; }
    // The two further loop settings saved with the loop range.
    BOOL GetLoopSetting(int index) const { return (index == 0 || index == 1) ? m_loopSettings[index] : 0; }
    void SetLoopSetting(int index, BOOL on) {
        if (index == 0 || index == 1)
            m_loopSettings[index] = on ? 1 : 0;
    }
    CSeqOutputProps& GetOutputProps() { return m_outputProps; }
    CSeqInputProps& GetInputProps() { return m_inputProps; }
    CSeqChan2Track& GetChan2Track() { return m_chan2Track; }
    // Store a copy of the record; while this project is the engine's current
    // one the engine takes the record filter or the sync outputs from it.
    HRESULT SetInputProps(const CSeqInputProps& props);
    void SetOutputProps(const CSeqOutputProps& props);
    // The clock the project plays from: 0 internal, 1 MIDI clock, 2 SMPTE /
    // MIDI time code, 3 the audio engine's sample clock.
    std::int32_t GetClockSource() const { return m_clockSource; }
    // Left unchanged while the engine plays this project: its clock was
    // chosen when the project became current and cannot change under it.
    void SetClockSource(std::int32_t source);
    // Set when the engine makes this project current after another one; the
    // pump reads and clears it.
    BOOL GetFirstActivation() const { return m_firstActivation.load() ? 1 : 0; }
    void SetFirstActivation(BOOL on) { m_firstActivation.store(on != 0); }
    // Where the audio section of the last save began in its stream.
    std::uint64_t GetAudioDataPos() const { return m_audioDataPos; }
    void SetAudioDataPos(std::uint64_t position) { m_audioDataPos = position; }

    // The file path kept with the file results, which names the project when
    // no document does, and the originator written into broadcast records.
    const CString& GetFilePath() const { return m_filePath; }
    void SetFilePath(const CString& path) { m_filePath = path; }
    const CString& GetOriginatorText() const { return m_originatorText; }
    void SetOriginatorText(const CString& text) { m_originatorText = text; }
    // The message a load leaves for the user (a version warning); empty
    // when there is none.
    const CString& GetLoadMessage() const { return m_loadMessage; }
    void SetLoadMessage(const CString& text) { m_loadMessage = text; }

    // What the project was read from and is saved as: 0 native project, 1
    // work file, 2..6 MIDI files (format 0, format 1, its variant, RIFF MIDI,
    // its variant), 7 OMF, 8 and 9 the two other RIFF forms.
    std::int32_t GetFileKind() const { return m_fileKind; }
    void SetFileKind(std::int32_t kind) { m_fileKind = kind; }
    // Forgets the warnings kept by AddFileResult.
    void ClearFileResults() { m_fileResults.clear(); }
    // The return-to time of rewinding (UTicks).
    void SetAuxTime(std::int64_t uticks) { m_auxTicks = uticks; }
    std::int64_t GetAuxTime() const { return m_auxTicks; }
    // The punch range (UTicks) and whether it is enabled, as the time rulers show and edit it.
    BOOL IsPunchEnabled() const { return m_punchEnabled; }
    void SetPunchEnabled(BOOL on) { m_punchEnabled = on ? TRUE : FALSE; }
    std::int64_t GetPunchIn() const { return m_punchIn; }
    std::int64_t GetPunchOut() const { return m_punchOut; }
    void SetPunchIn(std::int64_t uticks) { m_punchIn = uticks; }
    void SetPunchOut(std::int64_t uticks) { m_punchOut = uticks; }
    // Load problems reported while this project is the one being opened:
    // one line per report appended to the load-problem text, the report's
    // text kept by its key, and the file result 11. Another project's
    // reports are ignored.
    void ReportLoadProblem(std::uint32_t stringId, std::int32_t number, const CString& text,
                           const GUID& key);
    // The second kind of report: file result 12 while this project loads.
    void ReportOtherLoadProblem();
    const CString& GetLoadProblemText() const { return m_loadProblemText; }
    // The text reported under a key (null when none was).
    const CString* FindLoadProblem(const GUID& key) const;
    void ClearLoadProblems();

    // After a project file was read: audio events leave mixed streams, and
    // on audio tracks every controller (and channel) gets a stream of its
    // own. The first failure ends it.
    HRESULT SplitMixedStreams();
    // Spreads the events of the set's streams over streams holding one key
    // each (see EventClassKey); the set is emptied.
    static HRESULT SplitStreamsByEventClass(std::vector<CStream*>* streams, BOOL audioKey);
    static std::uint32_t EventClassKey(const CEvent& event, BOOL audioKey);

    // The container: always at zero, unbounded, without parent.
    CBaseSeqCont* GetParent() override;
    void SetParent(CBaseSeqCont* parent) override;
    BOOL IsAbsolute() override;
    const CXTime& GetAbsOffset() override;
    HRESULT SetOffset(const CXTime& time) override;
    void GetRelativeOffset(CXTime* out) override;
    const CXTime& GetStart() override;
    CXTime GetAbsStart() override;
    const CXTime& GetLength() override;
    HRESULT SetConverter(ITimeConvert* converter) override;
    // Also every track's.
    void InvalidateTimes() override;

    // ITimePropertyHost.
    std::int32_t GetTimebase() override;
    void MbtToTicks(std::int32_t* tick, std::int32_t measure, std::int32_t beat,
                    std::int32_t tickInBeat) override;
    void TicksToMbt(std::int32_t tick, std::int32_t* measure, std::int32_t* beat,
                    std::int32_t* tickInBeat) override;
    int FormatMbt(std::int32_t tick, WCHAR* buffer, std::size_t capacity, bool padBeat) override;
    void PrevBeatStart(std::int32_t* out, std::int32_t tick) override;
    void NextBeatStart(std::int32_t* out, std::int32_t tick) override;
    std::int32_t TicksToFrames(std::int32_t tick, int rounding) override;
    std::int32_t FramesToTicks(std::int32_t frames, int rounding) override;
    std::int32_t GetSmpteOffset() override;
    std::uint32_t GetSmpteFormat() override;
    void FramesToHmsf(std::int32_t frames, std::int32_t* hours, std::int32_t* minutes,
                      std::int32_t* seconds, std::int32_t* frameField) override;
    std::int32_t HmsfToFrames(std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                              std::int32_t frames, bool clampToOffset) override;
    std::int32_t SamplesToFrames(std::int64_t samples) override;
    std::int32_t GetSampleRate() override;
    double GetFrameRate() override;
    std::int32_t TicksToSamples(std::int32_t tick, std::int32_t rate) override;
    std::int32_t SamplesToTicks(std::int64_t samples, std::int32_t rate) override;
    std::int32_t GetFramesPerSecond() override;
    std::uint32_t GetAudioDocWord() override;
    std::int32_t GetLastMidiInNote() override;
    void ParseTimeFields(std::u16string_view text, std::int32_t* hours, std::int32_t* minutes,
                         std::int32_t* seconds, std::int32_t* frames) override;
    void SmpteTextToMbt(std::u16string_view text, std::int32_t* measure, std::int32_t* beat,
                        std::int32_t* tickInBeat) override;
    void ParseMbt(std::u16string_view text, std::int32_t* measure, std::int32_t* beat,
                  std::int32_t* tickInBeat) override;
    // Also ITimeMapProject's.
    ITimeServer* GetTimeServer() override;

    // ITimeMapProject. There is no audio bridge yet to re-time audio.
    void NotifyAudioTempoChange(std::int32_t fromTick) override;

private:
    friend class CSeqChunk;
    ~CSeq();

    // The project end, with or without the video list.
    HRESULT GetEndTimeOf(bool withVideo, CXTime* out);

    // Releases whatever has been built, in teardown order.
    void Teardown();
    // Stores a failure in the last-error word and returns it.
    static HRESULT Fail(HRESULT hr);
    // After the display order changed.
    void AfterTrackMove();

    ISeqAudBridge* m_audioBridge = nullptr;    // owned, through its factory
    IAudioDocument* m_audioDoc = nullptr;      // owned
    std::map<std::int32_t, CTrack*> m_tracks;  // owned
    struct SynthParamSet {
        std::int32_t rackIndex = -1;
        GUID clsid{};
        std::vector<IParamConnection*> connections;  // one reference each
    };
    std::map<std::int32_t, SynthParamSet> m_synthParams;
    std::map<std::int32_t, std::unique_ptr<ISysxBank>> m_sysxBanks;
    std::int32_t m_counters[3] = {0, 0, 0};
    CGuidDict<CClip*> m_clipDict;
    std::set<CStream*> m_unboundStreams;
    std::set<CStream*> m_emptyLoadedStreams;
    CMarkerMap* m_markers = nullptr;           // owned
    std::unique_ptr<CMetronome> m_metronome;
    std::unique_ptr<CSoundFontBanks> m_soundFonts;
    std::unique_ptr<CSeqBagSet> m_bags;
    ITimeServer* m_timeServer = nullptr;       // counted
    IPitchMarkers* m_pitchMarkers = nullptr;   // counted
    std::uint32_t m_timebase = 960;
    std::uint32_t m_midiFileFormat = 0;
    std::int16_t m_legacyProjectValues[2] = {0, 0};
    BOOL m_copyrightConverted = 0;
    std::int64_t m_nowTicks = 0;
    CString m_texts[7];
    CString m_versionText;
    std::int32_t m_version[4] = {-1, -1, -1, -1};
    std::set<FileResult> m_fileResults;
    CString m_filePath;
    CXTime m_zeroTime;
    CXTime m_lengthTime;
    std::uint32_t m_connected = 0;
    IFolderTracks* m_folderTracks = nullptr;
    CFolderTrackColl* m_folderColl = nullptr;  // owned
    std::vector<CStream*> m_pendingStreams;     // owned until destroyed
    std::uint32_t m_resyncPending = 0;
    std::uint32_t m_nowChanged = 1;  // a new sequence counts as moved
    std::uint32_t m_loopEnabled = 0;
    std::int64_t m_loopStart = 0;
    std::int64_t m_loopEnd = 0;
    std::int32_t m_recordMode = 0;
    std::int32_t m_loopRecordMode = 0;
    std::atomic<std::int32_t> m_editDepth{0};
    std::uint32_t m_pendingRefresh = 0;
    CSeqShuttleProps m_shuttle;
    // The loop of m_shuttle for other threads, written by SetShuttleProps
    // only: a sequence count (odd while a change is written) around the three
    // values, so that a reader retries instead of mixing two changes.
    std::atomic<std::uint32_t> m_loopVersion{0};
    std::atomic<std::uint32_t> m_loopFlags{0};  // 1: flag1, 2: flag3
    std::atomic<std::int64_t> m_loopFrom{0};
    std::atomic<std::int64_t> m_loopThru{CSeqShuttleProps::kOneTick};
    ISynthRack* m_synthRack = nullptr;                   // owned
    std::map<std::int32_t, IMidiFxInsert*> m_midiFxInserts;  // one reference each
    std::mutex m_midiFxInsertLock;  // guards m_midiFxInserts
    std::uint32_t m_safeMode[3] = {0, 0, 0};  // active, skip all, load all
    ISeqPerProjectHost* m_perProjectHost = nullptr;  // counted
    IMidiFxContext* m_midiFxContext = nullptr;       // counted
    std::vector<MissingItem> m_missingItems;
    CSeqOutputProps m_outputProps;
    CSeqInputProps m_inputProps;
    CSeqChan2Track m_chan2Track;
    std::int32_t m_clockSource = 0;
    std::atomic<bool> m_firstActivation{false};
    std::uint32_t m_notesFlag = 0;
    std::uint32_t m_loopSettings[2] = {0, 0};
    std::uint64_t m_audioDataPos = 0;
    CString m_originatorText;
    CString m_loadMessage;
    std::int32_t m_fileKind = 0;
    std::int64_t m_auxTicks = 0;
    BOOL m_punchEnabled = FALSE;
    std::int64_t m_punchIn = 0;
    std::int64_t m_punchOut = 0;
    CString m_loadProblemText;
    std::map<GUID, CString, GuidLess> m_loadProblems;
    CPresetMgrDict m_presetMgrs;
};

// 1 when one of the project's MIDI output ports keeps a patch cache, else 0.
std::int32_t CountPatchCachingPorts(CSeq* seq);
