// A project's audio side for the topology-chunk fuzz target and its seeds:
// a document that answers only what the graph asks (buses' mixers want an
// automation document), its topology, two output devices and the program's
// bus effects chains.
#pragma once

#include <memory>

#include "audio/graph/hw_renderer.h"
#include "audio/graph/topology_manager.h"
#include "audio/plugins/chain/effects_bin.h"
#include "interfaces/audio_document.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/inert_audio_document.h"

namespace topology_fuzz {

class Devices final : public IOutputDeviceSet {
public:
    std::int32_t GetOutputDeviceCount() override { return 2; }
    HRESULT WriteOutputDevice(std::int32_t, IMediaSample*, std::uint32_t) override { return S_OK; }
    HRESULT WriteSilentBlock(std::int32_t) override { return S_OK; }
    HRESULT EnableOutputDevice(std::int32_t, std::uint32_t) override { return S_OK; }
    bool AlwaysOpenAllDevices() override { return false; }
};

class Document final : public vexil_test::InertAudioDocument {
public:
    ITopologyManager* GetTopology() override { return topology; }
    HRESULT GetAutomationDoc(IAutomationDoc** out) override {
        automation.AddRef();
        *out = &automation;
        return S_OK;
    }
    void SetTimeServer(ITimeServer*) override {}
    void SetPitchMarkers(IPitchMarkers*) override {}
    std::int32_t GetSampleRate() override { return 44100; }
    std::int32_t GetBitDepth() override { return 16; }
    std::uint32_t GetFolderWord() override { return 0; }
    void Delete() override {}
    std::uint32_t GetPanLawMode() override { return panLaw; }
    void SetPanLawMode(std::uint32_t mode) override { panLaw = mode; }

    automation_test::FakeAutomationDoc automation;
    ITopologyManager* topology = nullptr;
    std::uint32_t panLaw = 0;
};

// One project: the document and its topology (first node id 10).
class Project {
public:
    Project() {
        static Devices devices;
        SetOutputDeviceSet(&devices);
        RegisterBusEffectsChains();
        ITopologyManager* made = nullptr;
        FUZZ_CHECK(SUCCEEDED(CreateTopologyManager(&made, &m_document, 10)));
        m_topology.reset(static_cast<CTopologyManager*>(made));
        m_document.topology = made;
    }
    CTopologyManager* operator->() const { return m_topology.get(); }
    CTopologyManager& topology() const { return *m_topology; }
    Document& document() { return m_document; }
    // The topology's chunk, as the project file holds it.
    IPersistStreamInit* Persist() {
        IPersistStreamInit* face = nullptr;
        FUZZ_CHECK(SUCCEEDED(m_topology->GetPersist(&face)) && face);
        face->Release();
        return face;
    }

private:
    Document m_document;
    std::unique_ptr<CTopologyManager> m_topology;
};

}  // namespace topology_fuzz
