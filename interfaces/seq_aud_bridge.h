// ISeqAudBridge: the project sequence's bridge to its audio document, as the
// project data model sees it: the audio side keeps a registration for every
// WAVE event of every stream so that the audio engine can play the clip at
// its project position. Implemented by the audio data layer; called on the
// thread that edits the project.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

class CEvent;
class CSeq;
class CStream;
class CTrack;
class CXTime;
class IFxChain;
struct IPersistStream;
struct IAutomationDoc;
struct IParamConnection;
struct IStream;

// The audio side's object of one audio track: its phase, channel layout and
// the channel count of its source.
class IAudTrack {
public:
    virtual std::int32_t GetPhase() = 0;
    virtual void SetPhase(std::int32_t phase) = 0;
    // The channel count of the track's audio source.
    virtual std::int32_t GetSourceChannelCount() = 0;
    // The most channels any of the track's clips plays over the whole time line (1 for a
    // track without clips).
    virtual std::int32_t GetWidestClipChannels() = 0;
    // 1 or 2 channels: S_OK; S_FALSE when the other width was taken instead; a failure when
    // neither was.
    virtual HRESULT SetInterleave(std::int32_t channels) = 0;
    // Monitoring of the track's input.
    virtual void SetInputEcho(std::int32_t on) = 0;
    // Whether the track has an audio source, and that source's effect
    // container (null when it has no source).
    virtual bool HasAudioSource() = 0;
    virtual IFxChain* GetSourceEffects() = 0;

protected:
    ~IAudTrack() = default;
};

class ISeqAudBridge {
public:
    // Registers the audio of a WAVE event of the stream at the event's
    // project position; 1 on success, 0 on failure.
    virtual int OnStreamEventAdded(CStream* stream, const CEvent& event) = 0;
    // Removes the registration made for that event.
    virtual void OnStreamEventRemoved(CStream* stream, const CEvent& event) = 0;
    // Drops all of the stream's clip audio at once (used when the whole list
    // goes, instead of one removal per event).
    virtual void OnStreamRemoved(CStream* stream) = 0;
    // Rebuilds every audio track's clip list from the WAVE events of all
    // streams of the sequence.
    virtual void RebuildAllAudioTracks() = 0;
    // Registers all WAVE events of an audio stream again after its offset
    // moved away from oldOffset.
    virtual void AddStreamEvents(CStream* stream, const CXTime& oldOffset) = 0;
    // Re-sorts the list of the audio track that plays an audio stream's
    // track (the track calls it with its first stream after sorting them),
    // except while this sequence is being read or re-sorting is suspended.
    virtual void ResortTrackEvents(CStream* stream) = 0;
    // Sorts the clip list of the audio track that plays the stream's track.
    virtual void SortTrackClips(CStream* stream) = 0;
    // A track of the sequence was made (created: made new rather than
    // loaded or restored) or is about to go; the audio side keeps an audio
    // track per audio track. A bridge without audio tracks ignores both.
    virtual void OnTrackCreated(CTrack* track, int created) {}
    virtual void OnTrackDestroyed(CTrack* track) {}
    // Raised while a loop clip is cut into slices, so that the audio side
    // leaves the clip's changing slices unsorted until it is lowered again.
    virtual void SetResortSuspended(int on) {}
    // A stream became, or stopped being, an audio loop clip: the audio graph
    // refreshes what plays it.
    virtual void OnLoopClipAudioChanged(CStream* stream) {}

    // A track's strip changed; the audio track follows (the gain goes over
    // as (gain - 0.5) x 36 dB).
    virtual void OnStripOutputPortChanged(CTrack*) {}
    virtual void OnStripArchivedChanged(CTrack*) {}
    virtual void OnStripSoloChanged(CTrack*) {}
    virtual void OnStripMuteChanged(CTrack*) {}
    virtual void OnStripTimeOffsetChanged(CTrack*) {}
    virtual void OnStripGainChanged(CTrack*) {}
    virtual void OnStripArmChanged(CTrack*) {}
    // The creation's or the input setter's result (1 done).
    virtual int OnStripInputChanged(CTrack*) { return 1; }
    // Keeps a plug-in's stored state until the audio side loads it later
    // (the bridge takes its own reference to both); false when it keeps no
    // such states and the caller must load the state itself.
    virtual bool DeferPlugInLoad(IPersistStream*, IStream*) { return false; }

    // The audio track object of a track id (null when the side keeps none).
    virtual IAudTrack* GetAudTrack(std::int32_t) { return nullptr; }
    // The audio-side state of tracks: copied from one to another, exchanged
    // between two tracks for the change journal, and handed over to another
    // project's bridge when the track moves there.
    virtual void CopyTrackAudioSettings(CTrack*, CTrack*) {}
    virtual void SwapTrackForJournal(CTrack*, CTrack*) {}
    virtual void ExchangeTrackAudio(CTrack*, ISeqAudBridge*) {}

    // A MIDI recording pass of the sequence ended; with discard set its last
    // take was thrown away. A bridge that keeps no recording state ignores it.
    virtual void OnRecordingEnded(bool discard) {}
    // The project's shuttle range changed.
    virtual void OnShuttleChanged() {}
    // A synth joined, left or moved in the project's rack.
    virtual void OnSynthsChanged() {}
    // The project's timebase changed: every tick position was rescaled.
    virtual void OnTimebaseChanged() {}
    // The sources of a stream's first audio event: whether any file lies
    // outside the project's audio folder, whether one is marked, marking
    // those outside both audio folders (1 when any was marked), and copying
    // a loop stream's audio into the project (1 done).
    virtual bool HasAudioOutsideProjectFolder(CStream*) { return false; }
    virtual bool HasMarkedSource(CStream*) { return false; }
    virtual int MarkExternalFiles(CStream*) { return 0; }
    virtual int MakeLoopAudioLocal(CStream*) { return 0; }

    // A project is being read into the sequence, and its reading ended (well or not; the pairs
    // nest). In between, each new track would have the audio graph rebuilt for every track there
    // is: the audio side holds those rebuilds and makes one when the outermost reading ends.
    virtual void BeginProjectLoad() = 0;
    virtual void EndProjectLoad() = 0;
    // After a project was opened: the audio side's own fix-up, with `legacy`
    // 1 for an older work file whose levels were converted. Answers a file
    // result (21 when all is well).
    virtual std::int32_t FixUpAfterLoad(std::int32_t legacy) {
        (void)legacy;
        return 21;
    }
    // Moves the automation of one container (category, number) to another,
    // keeping its state, through a temporary connection of the document.
    // The body answers as a bridge that moves nothing.
    virtual HRESULT ReparentConnections(IAutomationDoc* document, IParamConnection* temporary,
                                        const GUID& oldCategory, std::int32_t oldNumber,
                                        const GUID& newCategory, std::int32_t newNumber) {
        return E_NOTIMPL;
    }
    // Makes the project's audio document the audio layer's active one when
    // the project becomes the engine's current project (keepRouting: the
    // caller keeps the document's routing as it is).
    virtual void SetDocumentActive(std::int32_t keepRouting) { (void)keepRouting; }

protected:
    ~ISeqAudBridge() = default;
};

// Makes and destroys the bridge of a sequence; the audio side registers one
// at start-up (model/seq/seq_services.h). Without one, sequences have no
// bridge.
class ISeqAudBridgeFactory {
public:
    // A bridge for the sequence, or null when it cannot be made.
    virtual ISeqAudBridge* CreateSeqAudBridge(CSeq* seq) = 0;
    virtual void DestroySeqAudBridge(ISeqAudBridge* bridge) = 0;

protected:
    ~ISeqAudBridgeFactory() = default;
};
