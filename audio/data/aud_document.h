// CAudDocument: the audio document of a project: its topology manager, its
// automation document, its format (sample rate and bit depth, each locked
// once accepted), its audio folder with the names of new audio files there,
// and the objects the sequence hands it (the time server that listens for
// rate changes, the pitch markers). User-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <utility>
#include <string>

#include "audio/data/aud_error.h"
// The active document is the audio transport's.
#include "audio/data/aud_transport.h"
#include "interfaces/audio_document.h"
#include "interfaces/clip_automation.h"
#include "interfaces/topology_manager.h"
#include "interfaces/video_players.h"
#include "platform/com/unknown.h"

class CAudTrack;
class IAudInputService;
class IAudHostObject;
class ISynthRack;
struct IParamConnectionGroups;
struct IParamConnections;
struct IParamGangs;

class CAudDocument final : public IAudioDocument, public IClipAutomationHost {
public:
    static constexpr std::int32_t kDefaultSampleRate = 44100;
    static constexpr std::int32_t kDefaultBitDepth = 16;

    // A document over the automation document (counted), or over a new one
    // made through the class registry when none is given; a rate or depth
    // below 1 takes the default. The topology manager (owned) comes from the
    // audio graph. With a video factory registered the document makes its
    // own video player list and video engine. Null when no automation
    // document can be had, it lacks the connection, group or gang face, or
    // the video list or engine cannot be made; the topology is destroyed then.
    static CAudDocument* Create(IAutomationDoc* automationDoc, std::int32_t sampleRate,
                                std::int32_t bitDepth, std::uint32_t flags,
                                std::unique_ptr<ITopologyManager> topology);

    // The service that feeds some tracks' inputs (not owned; null: none).
    void SetInputService(IAudInputService* service) { m_inputService.store(service); }
    IAudInputService* GetInputService() const { return m_inputService.load(); }
    // The host object that gives clips their value per time (not owned;
    // null: none, every value -1).
    void SetHostObject(IAudHostObject* host) { m_hostObject.store(host); }
    IAudHostObject* GetHostObject() const { return m_hostObject.load(); }
    // Set just before the document's hardware output is set up: from then
    // on its graph plays live.
    void SetLive(bool live) { m_live.store(live ? 1 : 0); }
    bool IsLive() const { return m_live.load() != 0; }

    ITopologyManager* GetTopology() override {
        return m_topology ? m_topology.get() : m_sharedTopology;
    }
    // Gives a document made without a topology the one made for it afterwards (a
    // topology that reaches back to its document can only be made once the
    // document exists). Ignored when the document has a topology already.
    void AdoptTopology(std::unique_ptr<ITopologyManager> topology) {
        if (!m_topology && !m_sharedTopology)
            m_topology = std::move(topology);
    }
    HRESULT GetAutomationDoc(IAutomationDoc** out) override;
    void SetTimeServer(ITimeServer* listener) override;
    // The time server the sequence handed over (null before).
    ITimeServer* GetTimeServer() const { return m_listener.Get(); }
    void SetPitchMarkers(IPitchMarkers* pitchMarkers) override;
    std::int32_t GetSampleRate() override { return m_sampleRate; }
    std::int32_t GetBitDepth() override { return m_bitDepth; }
    std::uint32_t GetFolderWord() override { return m_folderWord; }
    void Delete() override;
    // Recorded in the error reporter (E_FAIL without one).
    HRESULT ReportError(HRESULT code, const WCHAR* text) override {
        return m_errorUI ? m_errorUI->SetError(code, text, nullptr) : E_FAIL;
    }
    // Kept for the effects chains read with the project; not owned.
    void SetSafeMode(ISafeMode* safeMode) override { m_safeMode = safeMode; }
    ISafeMode* GetSafeMode() override { return m_safeMode; }

    // Accepts a rate (or depth) unless the document is locked to another one
    // or the engine refuses it; an accepted value locks. Force unlocks first.
    // A refusal changes nothing.
    bool SetSampleRate(std::int32_t rate, bool force);
    bool SetBitDepth(std::int32_t depth, bool force);
    // A file's depth and rate together: both accepted, or the document left
    // as it was.
    bool AcceptFileFormat(std::int32_t depth, std::int32_t rate);
    bool IsSampleRateLocked() const { return m_rateLocked; }
    bool IsBitDepthLocked() const { return m_depthLocked; }
    // The engine's current rate (44100 without an engine) and the file bit
    // depth of the engine configuration (16 without one, or when it refuses).
    static std::int32_t GetDefaultSampleRate();
    static std::int32_t GetDefaultBitDepth();

    // Takes an existing folder; a missing one is made after one question
    // (text 27062), else the user picks one. False, folder unchanged, when
    // the user cancels.
    bool SetAudioFolder(const WCHAR* path);
    const std::u16string& GetAudioFolder() const { return m_audioFolder; }
    void SetProjectTitle(const std::u16string& title) { m_projectTitle = title; }

    // A generated name "<folder>/<prefix><base-36 stamp>.<extension>" that no
    // file has (defaults "~", "WAV" and the audio folder). After five names
    // in use, a second apart, 0x8CA00103 with the last name tried.
    HRESULT MakeUniqueWaveFileName(std::u16string* path, const WCHAR* prefix,
                                   const WCHAR* extension, const WCHAR* folder);
    // A descriptive name: the first part (the project title for kinds other
    // than 0), the second part and the kind's word, shortened to fit, made a
    // valid file name and numbered by the style until no file has it.
    // Always 0.
    HRESULT CreateWaveFile(std::u16string* path, const std::u16string& firstPart, std::int32_t kind,
                           const std::u16string& secondPart, const WCHAR* folder,
                           std::int32_t numberingStyle, bool strict);
    // A recording's take: named as a recording in the audio folder, and
    // imported in place.
    HRESULT NameTakeFile(std::u16string* path) override;
    BOOL ImportTakeFile(const WCHAR* path, CAudEvent* event) override;
    // Recordings go to the audio folder.
    std::u16string GetRecordFolder() override { return m_audioFolder; }
    void SetRecordingFailed(BOOL failed) override { m_recordingFailed.store(failed != 0); }
    BOOL IsRecordingFailed() override { return m_recordingFailed.load() ? 1 : 0; }
    // The input port of the index-th track (in id order) that is armed for
    // recording and has an input; -1 past the last.
    std::int32_t GetRecordArmedInput(std::int32_t index) override;

    // Tracks, by track id. GetTrack makes a missing one when `create` (flag
    // bit 2: without meters) and gives it a source in the graph.
    CAudTrack* GetTrack(std::int32_t id, bool create, std::uint32_t flags);
    // Registers a track under the id, destroying one already there.
    void AttachTrack(std::int32_t id, CAudTrack* track);
    // Removes the track with its source; true also when there is none.
    bool RemoveTrack(std::int32_t id);
    // Swaps the tracks of the id with another document, their sources too.
    void ExchangeTrack(CAudDocument& other, std::int32_t id);
    std::int32_t GetTrackCount() const { return static_cast<std::int32_t>(m_tracks.size()); }
    // The tracks in id order.
    std::vector<CAudTrack*> GetTracks() const {
        std::vector<CAudTrack*> tracks;
        tracks.reserve(m_tracks.size());
        for (const auto& entry : m_tracks)
            tracks.push_back(entry.second.get());
        return tracks;
    }
    // The largest end time over the tracks, stored (0 without tracks).
    std::int32_t ComputeEndTime() override;
    // Read by the play thread while the user interface recomputes it.
    std::int32_t GetEndTime() const { return m_endTime.load(); }
    // Counts the soloed tracks; a changed count rebuilds the graph. True
    // when it changed.
    bool RecountSoloTracks();
    // Rebuilds the graph now, or, while rebuilds are held, once the last
    // hold ends. Holds nest; a release with nothing asked for meanwhile
    // rebuilds nothing. Held while a project is read into the document, whose
    // every new track would otherwise rebuild the graph for all the others.
    void RebuildGraph();
    void HoldGraphRebuilds() { ++m_rebuildHolds; }
    void ReleaseGraphRebuilds();
    std::int32_t GetSoloCount() const { return m_soloCount; }
    // Render threads read the pan law while the user interface changes it; a
    // lone word, so no ordering with other fields is needed.
    std::uint32_t GetPanLawMode() override { return m_panLawMode.load(std::memory_order_relaxed); }
    void SetPanLawMode(std::uint32_t mode) override {
        m_panLawMode.store(mode, std::memory_order_relaxed);
    }

    // The loop range (-1, -1: none); on the active document it also goes to
    // the transport.
    void SetLoopRange(std::int32_t start, std::int32_t end);
    std::int32_t GetLoopStart() const { return m_loopStart; }
    std::int32_t GetLoopEnd() const { return m_loopEnd; }
    // The project's settings from another document (its time server hears
    // the new rate); SwapSettings exchanges them and tells nobody.
    void CopySettingsFrom(const CAudDocument& other);
    void SwapSettings(CAudDocument& other);
    // A document for a mixdown: the same topology (not owned) and
    // automation, its own error report, no synth rack, not connected. A
    // document with its own video gets a copy of its player list and, when
    // it made its engine, an engine of its own (null when that fails);
    // otherwise the copy shares the video engine.
    CAudDocument* CreateMixdownCopy() const;
    // Marks the document connected and live, then has the graph make its
    // hardware output (S_FALSE when it had one); E_UNEXPECTED without a
    // graph.
    HRESULT Connect() override;
    bool IsConnected() const { return m_connected != 0; }

    // Clips bind their automatable parameters here: each gets a parameter
    // collection of this document from the registered factory (E_NOTIMPL
    // without one), wrapped for the clip. The edit bracket is the
    // topology's (nothing without a topology).
    IClipAutomationHost* GetClipAutomationHost() override { return this; }
    HRESULT CreateParamCollection(IClipParamCollection** out) override;
    void BeginTopologyEdit(std::uint32_t reason) override;
    void EndTopologyEdit() override;
    HRESULT CountGraphItems(std::int32_t* count);

    // The project's synth rack (borrowed).
    void SetSynthRack(ISynthRack* rack) override { m_synthRack = rack; }
    ISynthRack* GetSynthRack() const override { return m_synthRack; }
    // The connection groups of the automation document (no reference).
    IParamConnectionGroups* GetParamConnectionGroupsBorrowed();
    // The automation faces kept at creation, with a reference.
    HRESULT GetParamConnections(IParamConnections** out);
    HRESULT GetParamConnectionGroups(IParamConnectionGroups** out);
    HRESULT GetParamGangs(IParamGangs** out);
    // Set around long batches of audio edits; clearing it refreshes the
    // renderer once inside a topology edit.
    void SetBatchMode(bool batch);
    bool IsBatchMode() const { return m_batch; }
    // A new file named after the track's graph source.
    HRESULT CreateWaveFileForEvent(std::u16string* path, std::int32_t kind, std::int32_t trackId);
    // Replaces the player list and engine with ones the document does not
    // own (null: no video); those it made stay until it goes.
    void SetVideo(IVideoPlayerList* list, IVideoEngine* engine) {
        m_videoList = list;
        m_videoEngine = engine;
    }
    IVideoPlayerList* GetVideoPlayerList() const { return m_videoList; }
    IVideoEngine* GetVideoEngine() const { return m_videoEngine; }
    // Whether this document made its video engine (and destroys it).
    bool OwnsVideoEngine() const { return m_ownedVideoEngine != nullptr; }
    // Called as the document becomes the transport's current one.
    void MarkBecameCurrent() { m_currentSecond = m_currentFirst; }

    // Older work files name audio by a pair of 16-bit numbers.
    void RegisterAudioIdPair(std::int32_t first, std::int32_t second, std::int32_t value);
    std::int32_t LookupAudioIdPair(std::int32_t first, std::int32_t second) const;

    std::uint32_t GetFlags() const { return m_flags; }
    // The document's error reporter, made with it (null when it could not be).
    IErrorUI* GetErrorUI() const { return m_errorUI.Get(); }

private:
    CAudDocument() = default;
    ~CAudDocument();
    // The player list and engine from the registered video factory; true
    // without a factory, false when either cannot be made.
    bool MakeOwnVideo();

    std::unique_ptr<ITopologyManager> m_topology;
    ISafeMode* m_safeMode = nullptr;
    platform::com::ComPtr<IAutomationDoc> m_automationDoc;
    platform::com::ComPtr<ITimeServer> m_listener;
    platform::com::ComPtr<IPitchMarkers> m_pitchMarkers;
    platform::com::ComPtr<IErrorUI> m_errorUI;
    std::int32_t m_sampleRate = kDefaultSampleRate;
    std::int32_t m_bitDepth = kDefaultBitDepth;
    std::uint32_t m_flags = 0;
    std::uint32_t m_folderWord = 0;
    bool m_rateLocked = false;
    bool m_depthLocked = false;
    std::u16string m_audioFolder;
    std::u16string m_projectTitle;
    std::int32_t m_fileCounter = 0;
    // A take file could not be written; read by the processing cycle.
    std::atomic<bool> m_recordingFailed{false};

    std::map<std::int32_t, std::unique_ptr<CAudTrack>> m_tracks;
    bool m_ownsTopology = true;
    ITopologyManager* m_sharedTopology = nullptr;  // a mixdown copy's
    std::atomic<IAudInputService*> m_inputService{nullptr};
    std::atomic<IAudHostObject*> m_hostObject{nullptr};
    std::atomic<std::int32_t> m_live{0};
    std::int32_t m_connected = 0;
    std::int32_t m_loopStart = -1;
    std::int32_t m_loopEnd = -1;
    std::int32_t m_currentFirst = -1;
    std::int32_t m_currentSecond = -1;
    std::atomic<std::int32_t> m_endTime{0};
    std::int32_t m_beforeRate = 0;
    std::int32_t m_afterTitle = 16;
    std::int32_t m_soloCount = 0;
    std::int32_t m_rebuildHolds = 0;
    bool m_rebuildWanted = false;
    std::atomic<std::uint32_t> m_panLawMode{0};
    std::uint64_t m_lastWord = 0;
    std::map<std::uint32_t, std::int32_t> m_idPairs;
    bool m_batch = false;
    ISynthRack* m_synthRack = nullptr;
    IVideoPlayerList* m_videoList = nullptr;
    IVideoEngine* m_videoEngine = nullptr;
    // Made through the registered video factory; null without one.
    std::unique_ptr<IVideoPlayerList> m_ownedVideoList;
    std::unique_ptr<IVideoEngine> m_ownedVideoEngine;
    platform::com::ComPtr<IParamConnections> m_connections;
    platform::com::ComPtr<IParamConnectionGroups> m_groups;
    platform::com::ComPtr<IParamGangs> m_gangs;
};

// What MakeUniqueWaveFileName reads as the time (seconds since 1970) and how
// it waits between attempts; tests put a manual clock behind both. Null
// restores the system's.
void SetWaveNameClock(std::function<std::int64_t()> secondsNow,
                      std::function<void(std::uint32_t ms)> sleep);
// Sets the process-wide count of names tried.
void SetWaveNameCounter(std::int32_t value);
