// The program's capsule for a rack synth: the synth's filter runs in a
// CDxFilterCapsule's private graph, with a sample allocator named after the
// synth. The maker is registered with the synth rack at start-up.
#pragma once

#include "interfaces/synth_capsules.h"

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

    CDxFilterCapsule* Processor() const { return m_capsule; }
    // The project the capsule joined, null while detached.
    CSeq* AttachedProject() const { return m_seq; }

private:
    CDxFilterCapsule* m_capsule;
    CSeq* m_seq = nullptr;
};

// The maker the program registers with the rack (SetSynthCapsuleFactory).
ISynthCapsuleFactory& ProgramSynthCapsuleFactory();
