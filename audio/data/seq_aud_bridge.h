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

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/win_scalars.h"

class CAudDocument;
class CAudTrack;
class CEvent;
class CSeq;
class CStream;
class CTrack;
struct IPersistStream;
struct IStream;

class CSeqAudBridge {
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
    void SetDocumentActive(std::int32_t value);
    // Some audio track of the document holds an event.
    BOOL HasAudioEvents() const;
    // The audio track of a track id; never creates.
    CAudTrack* GetAudTrack(std::int32_t id) const;
    // Finds or creates the track's audio track (see the flags above; bit 0
    // survives only for an audio track other than the special one created
    // interactively in a connected document, and a MIDI track gets bit 2).
    // A new audio track moves last in the graph's track order and takes the
    // strip's mute, gain, solo and archive. FALSE when it cannot be made or
    // moved.
    BOOL EnsureAudTrack(CTrack* track, CAudTrack** out, std::uint32_t flags);

    // --- track and strip changes (after the model changed its own field) ----
    void OnTrackCreated(CTrack* track, std::uint32_t flags);
    void OnTrackDestroyed(CTrack* track);
    void OnStripMuteChanged(CTrack* track);
    void OnStripArchivedChanged(CTrack* track);
    // Creates the audio track when missing and gives it the strip's solo.
    void OnStripSoloChanged(CTrack* track);
    void OnStripOutputPortChanged(CTrack* track);
    // The creation's result, or the input setter's.
    BOOL OnStripInputChanged(CTrack* track);
    void OnStripArmChanged(CTrack* track);
    void OnStripGainChanged(CTrack* track);
    // A MIDI time offset has no audio-side effect.
    void OnStripTimeOffsetChanged(CTrack* track);
    // Every audio track takes its own input again (the devices changed).
    void RefreshTrackInputs();

    // --- stream and event changes (audio streams of the track's clips) -------
    // The clip of a WAVE event joins the track's audio track (made when
    // missing) at the event's sample time. FALSE when the audio track cannot
    // be had or the event holds no clip.
    BOOL OnStreamEventAdded(CStream* stream, const CEvent& event);
    void OnStreamEventRemoved(CStream* stream, const CEvent& event);
    // Every entry of the stream's clip leaves the audio track.
    void OnStreamRemoved(CStream* stream);
    // Every WAVE event of an audio stream joins the existing audio track.
    void AddStreamEvents(CStream* stream);
    // The audio track re-sorts its list, except while this project is read
    // (the fix-up sorts at the end) or while re-sorting is suspended.
    void ResortTrackEvents(CStream* stream);
    // Raised by a loop clip's rewrite around its edits.
    void SetResortSuspended(std::int32_t suspended) { m_resortSuspended = suspended; }
    // An event's place in samples: its ticks in the stream plus the stream's
    // start, converted by the stream's converter.
    static std::int32_t EventSampleTime(CStream* stream, const CEvent& event);

    // --- plug-in states loaded once the project is read ----------------------
    // Keeps the state (both counted) for the plug-in; a later state for the
    // same plug-in replaces the earlier. False for a null argument.
    bool DeferPlugInLoad(IPersistStream* plugIn, IStream* state);
    std::size_t GetDeferredLoadCount() const { return m_deferred.size(); }
    // Releases every entry, the stream before its plug-in.
    void ClearDeferredLoads();

private:
    explicit CSeqAudBridge(CSeq* seq);
    ~CSeqAudBridge();

    CSeq* m_seq;
    CAudDocument* m_document;
    std::int32_t m_resortSuspended = 0;
    std::map<IPersistStream*, IStream*> m_deferred;
};

// The transport lets go of the active audio document while it is set up and
// torn down.
void DetachAudioDocumentOnStop();
void DetachAudioDocumentOnInit();
