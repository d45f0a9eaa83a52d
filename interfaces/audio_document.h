// IAudioDocument: a project's audio document as the data model sees it: its
// topology manager, its automation document, its format settings and the
// objects the sequence hands it. IAudioDocumentFactory makes one for a new
// project; the audio side registers it at start-up. User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/text.h"
#include "platform/system/win_scalars.h"

class CAudEvent;
class CEvent;
struct IStream;
struct IAutomationDoc;
struct IPitchMarkers;
struct ITimeServer;
class IClipAutomationHost;
class ISafeMode;
class ITopologyManager;
class ISynthRack;

class IAudioDocument {
public:
    // The document's topology manager (owned by the document), or null.
    virtual ITopologyManager* GetTopology() = 0;
    // The automation document with a new reference; E_FAIL when none.
    virtual HRESULT GetAutomationDoc(IAutomationDoc** out) = 0;
    // Who hears sample-rate changes (counted; null detaches).
    virtual void SetTimeServer(ITimeServer* listener) = 0;
    // The pitch markers that the audio side asks (counted; null detaches).
    virtual void SetPitchMarkers(IPitchMarkers* pitchMarkers) = 0;
    virtual std::int32_t GetSampleRate() = 0;
    virtual std::int32_t GetBitDepth() = 0;
    // The document's folder word.
    virtual std::uint32_t GetFolderWord() = 0;
    // Deletes the document.
    virtual void Delete() = 0;
    // Hands a failure with its insertion text to the document's error
    // reporter; E_NOTIMPL for a document without one.
    virtual HRESULT ReportError(HRESULT code, const WCHAR* text) = 0;
    // The project's safe mode, which the audio side asks before it loads a
    // plug-in of the project.
    virtual void SetSafeMode(ISafeMode* safeMode) = 0;
    // The safe mode handed in last, or null.
    virtual ISafeMode* GetSafeMode() = 0;
    // Dropouts counted by the engine and those already acknowledged; a
    // report is pending while they differ.
    virtual std::uint32_t GetDropoutCount() { return 0; }
    virtual std::uint32_t GetAcknowledgedDropouts() { return 0; }
    virtual void SetAcknowledgedDropouts(std::uint32_t count) { (void)count; }
    // The render engine counts a failure of the audio stream.
    virtual void RaiseDropoutCount() {}
    // Non-zero when some audio track passes a live input through.
    virtual BOOL HasLiveInputTrack() { return 0; }
    // The transport's loop settings: the flag and the range in samples.
    virtual void SetLoopEnabled(BOOL enabled) { (void)enabled; }
    virtual void SetLoopStartSample(std::uint32_t sample) { (void)sample; }
    virtual void SetLoopEndSample(std::uint32_t sample) { (void)sample; }
    // The project's audio folder read from a saved project: checked, and
    // created when missing (the document asks as it does for any folder).
    // E_NOTIMPL until CAudDocument, the program's audio document, checks it
    // when project documents open and save their audio.
    virtual HRESULT CheckAudioFolder(const WCHAR* folder) {
        (void)folder;
        return E_NOTIMPL;
    }
    // The folder word of the project being opened.
    virtual void SetFolderWord(std::uint32_t word) { (void)word; }
    // The total length of the video list in 100-ns units; 0 without video.
    virtual std::int64_t GetVideoListLength() { return 0; }
    // The folder new recordings go to; empty when the document has none.
    virtual std::u16string GetRecordFolder() = 0;
    // Set while a take file could not be written: input is not recorded
    // until the recorder is armed again.
    virtual void SetRecordingFailed(BOOL failed) = 0;
    virtual BOOL IsRecordingFailed() = 0;
    // The input choice of the index-th audio track armed for recording with
    // an input; -1 past the last.
    virtual std::int32_t GetRecordArmedInput(std::int32_t index) = 0;
    // A new, unused path for a recorded take in the document's audio
    // folder; E_NOTIMPL for a document that records nothing.
    virtual HRESULT NameTakeFile(std::u16string* path) = 0;
    // Imports a finished take file into the event; 0 on failure.
    virtual BOOL ImportTakeFile(const WCHAR* path, CAudEvent* event) = 0;
    // Recomputes (and caches) the largest end time over the audio tracks in
    // samples after edits; 0 from a document without tracks.
    virtual std::int32_t ComputeEndTime() = 0;
    // The block of audio embedded in a project stream: opened, one WAVE
    // event at a time, closed; read back as a whole. The bodies answer as a
    // document that embeds nothing: E_NOTIMPL until CAudDocument, the
    // program's audio document, embeds audio when project documents open and
    // save their audio.
    virtual HRESULT BeginEmbeddedAudio(IStream* stream) { return E_NOTIMPL; }
    virtual HRESULT WriteEmbeddedAudio(IStream* stream, const CEvent& event) { return E_NOTIMPL; }
    virtual HRESULT EndEmbeddedAudio(IStream* stream) { return E_NOTIMPL; }
    virtual HRESULT ReadEmbeddedAudio(IStream* stream) { return E_NOTIMPL; }
    // The bundle reader: unpacks the audio files of the bundle read at the
    // stream's position into the document's audio folder and reports, entry
    // by entry, the path the file was written to and the path the bundle
    // stored for it (project path: the bundle's project, or null). Entry
    // names never leave the audio folder: absolute names and parent steps
    // are refused, not written. Failures are left in the last-error word.
    // E_NOTIMPL until CAudDocument, the program's audio document, unpacks
    // bundles when project documents open their audio.
    virtual HRESULT ReadBundleAudio(IStream* bundle, const WCHAR* projectPath,
                                    std::vector<std::u16string>* written,
                                    std::vector<std::u16string>* stored) {
        (void)bundle, (void)projectPath, (void)written, (void)stored;
        return E_NOTIMPL;
    }
    // The folder the bundle reader unpacks into; empty when the document has
    // none.
    virtual std::u16string GetBundleAudioFolder() { return {}; }
    // The word that selects the project's stereo pan law; saved with the
    // audio graph. A document that keeps none answers 0 and ignores a set.
    virtual std::uint32_t GetPanLawMode() = 0;
    virtual void SetPanLawMode(std::uint32_t mode) = 0;
    // The project has been attached to its engine host: the document goes
    // live and its graph gets its hardware output. A document without a
    // graph to play answers S_OK.
    virtual HRESULT Connect() = 0;
    // The project's soft-synth rack (not counted); null for a document
    // without one.
    virtual ISynthRack* GetSynthRack() const = 0;
    // What a clip binds its automatable parameters to; null for a document
    // that makes no parameter collections.
    virtual IClipAutomationHost* GetClipAutomationHost() = 0;
    // Points the document at its project's soft-synth rack (not counted;
    // null lets it go). A document that plays no synths ignores it.
    virtual void SetSynthRack(ISynthRack* rack) = 0;

protected:
    ~IAudioDocument() = default;
};

class IAudioDocumentFactory {
public:
    // A new document over the automation document (null: a new one), at a
    // sample rate and bit depth (-1: the defaults), with creation flags.
    // Null on failure.
    virtual IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc,
                                                std::int32_t sampleRate, std::int32_t bitDepth,
                                                std::uint32_t flags) = 0;

protected:
    ~IAudioDocumentFactory() = default;
};
