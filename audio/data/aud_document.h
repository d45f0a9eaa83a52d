// CAudDocument: the audio document of a project: its topology manager, its
// automation document, its format (sample rate and bit depth) and the
// objects the sequence hands it (the time server that listens for rate
// changes, the pitch markers). For now only what the project sequence asks
// of it. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>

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
    void SetHostObject(IPitchMarkers* pitchMarkers) override;
    std::int32_t GetSampleRate() override { return m_sampleRate; }
    std::int32_t GetBitDepth() override { return m_bitDepth; }
    std::uint32_t GetFolderWord() override { return m_folderWord; }
    void Delete() override;
    // Recorded in the error reporter (E_FAIL without one).
    HRESULT ReportError(HRESULT code, const WCHAR* text) override {
        return m_errorUI ? m_errorUI->SetError(code, text, nullptr) : E_FAIL;
    }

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
};

// The document whose reporter takes the reports of the audio files; null
// while no project is active. Deleting the active document clears it.
void SetActiveAudioDocument(CAudDocument* doc);
CAudDocument* GetActiveAudioDocument();
