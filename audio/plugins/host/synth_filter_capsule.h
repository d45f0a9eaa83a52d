// The program's capsule for a rack synth: the synth's filter runs in a
// CDxFilterCapsule's private graph, with a sample allocator named after the
// synth. The maker is registered with the synth rack at start-up.
#pragma once

#include <cstdint>

#include "interfaces/synth_capsules.h"

class ITopologyManager;

class CDxFilterCapsule;

class CSynthFilterCapsule final : public ISynthCapsule {
public:
    CSynthFilterCapsule();
    ~CSynthFilterCapsule();
    CSynthFilterCapsule(const CSynthFilterCapsule&) = delete;
    CSynthFilterCapsule& operator=(const CSynthFilterCapsule&) = delete;

    HRESULT SetFilter(IBaseFilter* filter) override;
    HRESULT CreatePrivateGraph() override;
    HRESULT CreateAllocator(const std::u16string& name) override;
    HRESULT AttachToTopology(CSeq* seq) override;
    void DetachFromTopology(CSeq* seq) override;
    HRESULT ConfigureOutputs(std::int32_t mode) override;
    void Delete() override;
    IAudioProcessor* GetProcessor() override;

    CDxFilterCapsule* Processor() const { return m_capsule; }
    // The project the capsule joined, null while detached.
    CSeq* AttachedProject() const { return m_seq; }
    // The capsule's node id in the project's audio graph, -1 when it is
    // not a node of it.
    std::int32_t NodeId() const { return m_nodeId; }

private:
    CDxFilterCapsule* m_capsule;
    CSeq* m_seq = nullptr;
    // The graph the capsule is a node of; compared, never used, once the
    // project may have replaced its audio document.
    ITopologyManager* m_topology = nullptr;
    std::int32_t m_nodeId = -1;
};

// The maker the program registers with the rack (SetSynthCapsuleFactory).
ISynthCapsuleFactory& ProgramSynthCapsuleFactory();
