// CAudDocument: the audio document of a project: its topology manager, its
// automation document, its format (sample rate and bit depth, each locked
// once accepted), its audio folder with the names of new audio files there,
// and the objects the sequence hands it (the time server that listens for
// rate changes, the pitch markers). User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/data/aud_error.h"
#include "interfaces/audio_document.h"
#include "interfaces/topology_manager.h"
#include "platform/com/unknown.h"

class CAudDocument final : public IAudioDocument {
public:
    static constexpr std::int32_t kDefaultSampleRate = 44100;
    static constexpr std::int32_t kDefaultBitDepth = 16;

    // A document over the automation document (counted), or over a new one
    // made through the class registry when none is given; a rate or depth
    // below 1 takes the default. The topology manager (owned) comes from the
    // audio graph. Null when no automation document can be had.
    static CAudDocument* Create(IAutomationDoc* automationDoc, std::int32_t sampleRate,
                                std::int32_t bitDepth, std::uint32_t flags,
                                std::unique_ptr<ITopologyManager> topology);

    ITopologyManager* GetTopology() override { return m_topology.get(); }
    HRESULT GetAutomationDoc(IAutomationDoc** out) override;
    void SetListener(ITimeServer* listener) override;
    // The time server the sequence handed over (null before).
    ITimeServer* GetTimeServer() const { return m_listener.Get(); }
    void SetHostObject(IPitchMarkers* pitchMarkers) override;
    std::int32_t GetSampleRate() override { return m_sampleRate; }
    std::int32_t GetBitDepth() override { return m_bitDepth; }
    std::uint32_t GetFolderWord() override { return m_folderWord; }
    void Delete() override;
    // Recorded in the error reporter (E_FAIL without one).
    HRESULT ReportError(HRESULT code, const WCHAR* text) override {
        return m_errorUI ? m_errorUI->SetError(code, text, nullptr) : E_FAIL;
    }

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
    HRESULT CreateWaveFile(std::u16string* path, const std::u16string& firstPart,
                           std::int32_t kind, const std::u16string& secondPart,
                           const WCHAR* folder, std::int32_t numberingStyle, bool strict);

    std::uint32_t GetFlags() const { return m_flags; }
    // The document's error reporter, made with it (null when it could not be).
    IErrorUI* GetErrorUI() const { return m_errorUI.Get(); }

private:
    CAudDocument() = default;
    ~CAudDocument();

    std::unique_ptr<ITopologyManager> m_topology;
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
};

// What MakeUniqueWaveFileName reads as the time (seconds since 1970) and how
// it waits between attempts; tests put a manual clock behind both. Null
// restores the system's.
void SetWaveNameClock(std::function<std::int64_t()> secondsNow,
                      std::function<void(std::uint32_t ms)> sleep);
// Sets the process-wide count of names tried.
void SetWaveNameCounter(std::int32_t value);

// The document whose reporter takes the reports of the audio files; null
// while no project is active. Deleting the active document clears it.
void SetActiveAudioDocument(CAudDocument* doc);
CAudDocument* GetActiveAudioDocument();
