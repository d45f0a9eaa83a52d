// CSeqAudBridge: keeps a project's audio document in step with the project's
// tracks. The data model tells it when a track is made or destroyed and when
// a strip setting the audio engine needs changes (mute, solo, archive,
// output port, input, record arm, gain); the bridge creates, finds and
// updates the track's audio track. It never owns audio data: the clips
// belong to the WAVE events, the audio tracks to the document. It also
// holds the plug-in states whose loading waits until a project is read.
// User-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/data/region.h"
#include "interfaces/seq_aud_bridge.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/win_scalars.h"

class CAudDocument;
class CAudEvent;
class CAudTrack;
class CEvent;
class CSeq;
class CStream;
class CTrack;
class CXTime;
struct IAutomationDoc;
struct IParamConnection;
struct IPersistStream;
struct IStream;

class CSeqAudBridge final : public ISeqAudBridge {
public:
    // Creation flag bits of a new audio track.
    static constexpr std::uint32_t kCreateInteractive = 0x1;
    static constexpr std::uint32_t kCreateMidiTrack = 0x4;

    // A bridge over the project and its current audio document (null when
    // the project's document is not the audio layer's); null without memory.
    static CSeqAudBridge* Create(CSeq* seq);
    static CSeqAudBridge* CreateForMixdownCopy(CSeq* seq);
    // Releases every deferred plug-in state unloaded, then frees the bridge.
    static void Delete(CSeqAudBridge* bridge);

    CSeq* GetSeq() const { return m_seq; }
    CAudDocument* GetDocument() const { return m_document; }

    // Makes the document the engine's current one (the transport calls it).
    void SetDocumentActive(std::int32_t value) override;
    // Some audio track of the document holds an event.
    BOOL HasAudioEvents() const;
    // The audio track of a track id; never creates.
    CAudTrack* FindAudTrack(std::int32_t id) const;
    // The same audio track as the data model sees it: a view that looks the
    // track up by id on every call (null when none exists now).
    IAudTrack* GetAudTrack(std::int32_t id) override;
    // The colour (a COLORREF value) of the audio track of a track id: its project track's own
    // first colour; 0 without an audio track, or for a track without a colour of its own.
    DWORD GetTrackColour(std::int32_t id) const;
    // Finds or creates the track's audio track (see the flags above; bit 0
    // survives only for an audio track other than the special one created
    // interactively in a connected document, and a MIDI track gets bit 2).
    // A new audio track moves last in the graph's track order and takes the
    // strip's mute, gain, solo and archive. FALSE when it cannot be made or
    // moved.
    BOOL EnsureAudTrack(CTrack* track, CAudTrack** out, std::uint32_t flags);

    // --- track and strip changes (after the model changed its own field) ----
    // `flags` are the creation flags above (1: made interactively).
    void OnTrackCreated(CTrack* track, int flags) override;
    void BeginProjectLoad() override;
    void EndProjectLoad() override;
    void OnTrackDestroyed(CTrack* track) override;
    void OnStripMuteChanged(CTrack* track) override;
    void OnStripArchivedChanged(CTrack* track) override;
    // Creates the audio track when missing and gives it the strip's solo; in
    // a connected project every track playing a soft synth or a project port
    // hands that port its status byte again.
    void OnStripSoloChanged(CTrack* track) override;
    void OnStripOutputPortChanged(CTrack* track) override;
    // The creation's result, or the input setter's.
    BOOL OnStripInputChanged(CTrack* track) override;
    void OnStripArmChanged(CTrack* track) override;
    void OnStripGainChanged(CTrack* track) override;
    // A MIDI time offset has no audio-side effect.
    void OnStripTimeOffsetChanged(CTrack* track) override;
    // Every audio track takes its own input again (the devices changed).
    void RefreshTrackInputs();

    // --- stream and event changes (audio streams of the track's clips) -------
    // The clip of a WAVE event joins the track's audio track (made when
    // missing) at the event's sample time. FALSE when the audio track cannot
    // be had or the event holds no clip.
    BOOL OnStreamEventAdded(CStream* stream, const CEvent& event) override;
    void OnStreamEventRemoved(CStream* stream, const CEvent& event) override;
    // Every entry of the stream's clip leaves the audio track.
    void OnStreamRemoved(CStream* stream) override;
    // Every WAVE event of an audio stream joins the existing audio track
    // (the old offset is not needed: the events are placed at their times
    // now).
    void AddStreamEvents(CStream* stream);
    void AddStreamEvents(CStream* stream, const CXTime& oldOffset) override;
    // The audio track re-sorts its list, except while this project is read
    // (the fix-up sorts at the end) or while re-sorting is suspended.
    void ResortTrackEvents(CStream* stream) override;
    // While this project is read: the audio track sorts its list at once.
    void SortTrackClips(CStream* stream) override;
    // Raised by a loop clip's rewrite around its edits.
    void SetResortSuspended(int suspended) override { m_resortSuspended = suspended; }
    std::int32_t IsResortSuspended() const { return m_resortSuspended; }
    // An event's place in samples: its ticks in the stream plus the stream's
    // start, converted by the stream's converter.
    static std::int32_t EventSampleTime(CStream* stream, const CEvent& event);

    // --- copies and exchanges of tracks ------------------------------------------
    // The destination's project's bridge makes its audio track, which takes
    // every setting of the source's.
    void CopyTrackAudioSettings(CTrack* from, CTrack* to) override;
    // Settings change places between the two tracks' audio tracks, except
    // each one's mute and solo.
    void SwapTrackForJournal(CTrack* a, CTrack* b) override;
    // The track's audio track moves to the other bridge's document and
    // theirs comes here; the other project orders the track last.
    void ExchangeTrackAudio(CTrack* track, ISeqAudBridge* other) override;
    // The soft synths among the effects of a track's audio track in a
    // connected document: deactivating disconnects them from the MIDI host,
    // activating hands them to this bridge's project (which connects them
    // when it is the current one).
    void SetTrackSynthsActive(CAudDocument* document, std::int32_t id, BOOL activate);

    // --- rebuilding after time changes ------------------------------------------
    // The audio track's list again from the track's streams, each clip
    // spanning its stream's window in samples; TRUE when some stream holds
    // WAVE events.
    BOOL RebuildTrackAudio(CTrack* track, CAudTrack* aud);
    // Every audio track rebuilt inside one graph edit (nothing without a
    // tempo map); the active document's loop follows the project's.
    void RetimeAudioAfterTempoChange();
    // Every audio track replaced by a copy that holds the streams' events
    // at their sample times; a copy without events is dropped and the old
    // track kept. A failed insertion or a lack of memory stops it.
    void RebuildAllAudioTracks() override;
    // Loop and play range both on: the range in samples goes to the
    // document; otherwise the document has no loop.
    void OnLoopRangeChanged(bool loop, bool playRange, std::int64_t start, std::int64_t end);
    // The WAVE event's audio replaced by the file's; the old audio is kept
    // when the import fails or yields nothing.
    BOOL LoadEventAudioFile(CEvent* event, const WCHAR* path);

    // --- recordings -----------------------------------------------------------------
    // When the transport stops recording: the takes the engine recorded on
    // each input choice become WAVE events, each in a new stream of every
    // track armed to record from that input, and the streams join the
    // recording's list of takes. Overlapping takes count up their take
    // numbers. A stream that cannot take its event ends the whole operation.
    void CreateClipsFromRecording();
    // The project's recording pass ended: its audio takes become clips.
    void OnRecordingEnded(bool discard) override;
    // Renames the take's file after the project and the track (`position`
    // counts from 0; an empty name reads as "Track n"); TRUE when the file
    // was renamed. Only a clip of one file block that no one else holds
    // can be renamed.
    BOOL NameRecordedTakeFile(CAudEvent* audio, std::int32_t kind, std::int32_t position,
                              const std::u16string& trackName);

    // --- clips over files outside the project --------------------------------------
    // Only the blocks of a stream's first clip are looked at; folders compare
    // ignoring case. Marks every file lying neither in the project's audio
    // folder nor in the engine's data folder (TRUE when one was); FALSE
    // without an engine configuration.
    BOOL MarkExternalFiles(CStream* stream) override;
    // An audio stream whose first clip plays a marked file.
    BOOL UsesExternalFiles(CStream* stream);
    bool HasMarkedSource(CStream* stream) override { return UsesExternalFiles(stream) != FALSE; }
    // An audio stream whose first clip plays a file outside the project's
    // audio folder (a file in the data folder counts as outside); FALSE
    // without an engine configuration.
    BOOL HasFilesOutsideProjectFolder(CStream* stream);
    bool HasAudioOutsideProjectFolder(CStream* stream) override {
        return HasFilesOutsideProjectFolder(stream) != FALSE;
    }
    // Appends the canonical path of every file the clips of the audio
    // tracks' streams play (only the filter stream's when given), each once
    // ignoring case. TRUE when the list is not empty; FALSE at once when an
    // audio track has no project track.
    BOOL CollectAudioFilePaths(std::vector<std::u16string>* paths, CStream* filter);
    // Copies every file the clips of the audio tracks' streams play, each
    // once, into the existing `folder` under a new name made from `title`
    // (never over a file there), and points every clip block that played a
    // file at its copy. Files already in the folder stay as they are. FALSE
    // when the folder is missing or a copy fails; the blocks relinked until
    // then keep their copies, the others their files.
    BOOL CopyAudioToFolder(const std::u16string& folder, const std::u16string& title);
    // Every audio stream of the project's tracks consolidated (see below);
    // TRUE when one was. A track position without a track stops it with
    // FALSE.
    BOOL ConsolidateAudio(const std::u16string& title, BOOL unshared);
    // A stream playing files outside the project's audio folder gets a new
    // project file named after `title` and its track, rendered from its
    // clip, which then plays that file (with a broadcast record when the
    // clip had a time reference or `unshared` is set). Without `unshared`,
    // clips over the same range of the same file share one new file within
    // one ConsolidateAudio. A failed render leaves the clip as it was. A
    // loop clip is consolidated slice by slice (ConsolidateLoopClip), or,
    // without `unshared`, takes the files of a clip over the same slices
    // done before (RelinkLoopClipFromCache).
    BOOL ConsolidateStream(const std::u16string& title, CStream* stream, BOOL unshared);
    // One clip of the stream rendered into a new project file named after
    // the project's document and the track, which the clip then plays; a
    // looping stream's file carries its loop markers as slices. FALSE when
    // the render or the import fails.
    BOOL RenderClipToProjectFile(CStream* stream, CAudEvent* clip, BOOL unshared);
    // A loop clip's slices rendered into new project files: the slices of
    // one loop pass that follow each other in one file make one run and one
    // new file; each slice (and its repetitions) then plays its stretch of
    // that file, offsets counted from the run's first slice. With `caching`
    // the clip's blocks before and after are remembered so that another
    // clip over the same slices can take the same files. FALSE for a stream
    // that is no loop, or when a render or a reopening fails; the slices
    // keep their old files then (runs rendered before are dropped).
    BOOL ConsolidateLoopClip(CStream* stream, BOOL unshared, BOOL caching);
    // A loop clip whose slices match a clip consolidated before in the same
    // ConsolidateAudio plays that clip's new files. FALSE without a loop,
    // without a matching clip, or when a file cannot be opened again (slices
    // relinked before stay relinked).
    BOOL RelinkLoopClipFromCache(CStream* stream);

    // --- after a project was read -------------------------------------------------
    static constexpr std::int32_t kFixUpDone = 21;
    static constexpr std::int32_t kFixUpPlugInStateLost = 16;
    // Once per opened project: with `rebind`, clip blocks whose file has
    // another format than the clip's first file turn silent; every audio
    // track sorts its list; files before version 12 have their track
    // automation moved from positions to ids, their output and aux
    // automation moved to buses (version 12: the output levels converted)
    // and tracks fed by the synth rack become stereo; the
    // deferred plug-in states load; the audio click's files are taken from
    // the program's click folder. kFixUpPlugInStateLost when a state failed.
    std::int32_t FixUpAfterLoad(std::int32_t rebind) override;

    // Parameter numbers to change while automation moves: by parameter type,
    // old number to new number.
    using ParameterRemap = std::map<GUID, std::map<std::uint32_t, std::uint32_t>>;
    // Moves every connection group of the old container (category, number)
    // to the new one; with a remap, a group whose parameter type and number
    // it holds takes the new number. A group that no connection holds any
    // more is moved through `temporary`, which leaves it again, keeping the
    // group and its record. E_INVALIDARG without document or connection,
    // S_FALSE when both containers are the same, the failure of the group
    // search or of giving `temporary` the old container; S_OK otherwise
    // (a group whose record cannot be read ends the walk).
    HRESULT ReparentConnections(IAutomationDoc* document, IParamConnection* temporary,
                                const GUID& oldCategory, std::int32_t oldNumber,
                                const GUID& newCategory, std::int32_t newNumber) override;
    HRESULT ReparentConnections(IAutomationDoc* document, IParamConnection* temporary,
                                const GUID& oldCategory, std::int32_t oldNumber,
                                const GUID& newCategory, std::int32_t newNumber,
                                const ParameterRemap* remap);

    // --- effect lists of older project bodies and work files -------------------
    // Each list is a run of entries ended by 0x7FFFFFFF; each entry's plug-in
    // list is read into its owner (`variant`: the current record form). A
    // list cut short ends with 11; an entry's result other than 21 becomes
    // the list's. Bus and output entries have no reachable chain here: their
    // plug-ins are read past and reported missing. A track entry whose track
    // has no audio source stops the list with 11.
    std::int32_t ReadLegacyEffectLists(IStream* reader, BOOL variant);
    std::int32_t ReadLegacyBusEffects(IStream* reader, BOOL variant);
    std::int32_t ReadLegacyOutputEffects(IStream* reader, BOOL variant);
    std::int32_t ReadLegacyTrackEffects(IStream* reader, BOOL variant);
    // Writes an empty list (the terminator alone); FALSE when it fails.
    static BOOL WriteLegacyEffectList(IStream* writer);
    static BOOL WriteLegacyBusEffects(IStream* writer) { return WriteLegacyEffectList(writer); }
    static BOOL WriteLegacyOutputEffects(IStream* writer) { return WriteLegacyEffectList(writer); }

    // --- plug-in states loaded once the project is read ----------------------
    // Keeps the state (both counted) for the plug-in; a later state for the
    // same plug-in replaces the earlier. False for a null argument.
    bool DeferPlugInLoad(IPersistStream* plugIn, IStream* state) override;
    std::size_t GetDeferredLoadCount() const { return m_deferred.size(); }
    // Releases every entry, the stream before its plug-in.
    void ClearDeferredLoads();

private:
    explicit CSeqAudBridge(CSeq* seq);
    ~CSeqAudBridge();

    class TrackView;

    void TellSynthPortsTrackStatus();
    // Older files numbered tracks by position: from the last position down,
    // each track's automation moves from its position to its id (per-bus
    // parameter numbers to the source's), its interleave value is
    // corrected and synth outputs aimed at its position follow it.
    void ReparentTrackContainers();
    // With the audio click in use: the click is put in the graph and its
    // files are looked for in the program's click folder under their saved
    // names; a missing one falls back to the default click.
    void RelocateClickFiles();
    // Buses (track buses of existing audio tracks only) and the first
    // output renderer bind their parameters to the automation again.
    void RebindGraphParameters();

    // Inserts every WAVE event of the track's streams; -1 when an insertion
    // failed, else whether any stream held WAVE events.
    BOOL InsertTrackEvents(CTrack* track, CAudTrack* aud, bool setClipRanges);

    std::u16string ProjectAudioFolder() const;
    // The track's display position among the ordinary tracks (0 when not
    // found).
    std::int32_t TrackPosition(CTrack* track) const;
    // A new file name in the project's audio folder for the stream's track.
    std::u16string ProjectFileNameFor(CStream* stream, const std::u16string& title);
    // Renders the clip into `path` and makes it play that file.
    BOOL RenderIntoProjectFile(CStream* stream, CAudEvent* clip, const std::u16string& path,
                               bool withBroadcast, const std::vector<std::int32_t>* slices);
    // The clip's audio replaced by the file's; the clip keeps its audio when
    // the import fails or yields nothing.
    BOOL ReplaceClipAudio(CAudEvent* clip, const WCHAR* path);

    // A loop clip consolidated during ConsolidateAudio: its first slice's
    // block before, and for each slice of a pass its block before and after.
    struct LoopClipRecord {
        CRegion first;
        std::vector<std::pair<CRegion, CRegion>> regions;
    };
    // The first record whose blocks match the stream's slices; null when none.
    const LoopClipRecord* FindLoopClipRecord(CStream* stream) const;
    void ClearConsolidationCaches();

    CSeq* m_seq;
    CAudDocument* m_document;
    std::int32_t m_resortSuspended = 0;
    std::map<IPersistStream*, IStream*> m_deferred;
    std::map<std::int32_t, std::unique_ptr<TrackView>> m_views;
    // During ConsolidateAudio: a clip's first file block before and after.
    std::vector<std::pair<CRegion, CRegion>> m_regionCache;
    std::vector<LoopClipRecord> m_clipCache;
};

// The transport lets go of the active audio document while it is set up and
// torn down.
void DetachAudioDocumentOnStop();
void DetachAudioDocumentOnInit();

// Two blocks over the same range of the same file (paths compared
// ignoring case); FALSE when either has no file.
BOOL AudioFileRefEquals(const CRegion& a, const CRegion& b);

// The colour (a COLORREF value) that the sequence's audio side gives the engine-side track of
// `key` (a track id; CSeqAudBridge::GetTrackColour); 0 when the sequence has no audio side.
DWORD GetEngineTrackColour(CSeq* seq, std::int32_t key);

// The program's maker of project bridges (registered at start-up).
ISeqAudBridgeFactory& GetAudSeqBridgeFactory();
