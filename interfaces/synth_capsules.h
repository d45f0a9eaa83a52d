// ISynthCapsule: the audio processor that wraps one soft synth's filter in a
// project's audio graph, as the synth rack drives it: it takes the filter,
// builds its private plug-in graph, gets a sample allocator named after the
// synth, joins and leaves the project's topology, and sets up its output
// streams. ISynthCapsuleFactory makes them; the audio side registers one with
// the rack (SetSynthCapsuleFactory). User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/hresult.h"

class CSeq;
struct IBaseFilter;
struct IAudioProcessor;

class ISynthCapsule {
public:
    // Hands the capsule the synth's filter (null takes it out).
    virtual HRESULT SetFilter(IBaseFilter* filter) = 0;
    virtual HRESULT CreatePrivateGraph() = 0;
    // Makes the capsule's sample allocator under that name and sets it.
    virtual HRESULT CreateAllocator(const std::u16string& name) = 0;
    virtual HRESULT AttachToTopology(CSeq* seq) = 0;
    virtual void DetachFromTopology(CSeq* seq) = 0;
    // Every output stream disabled; the first one configured with `mode`.
    virtual HRESULT ConfigureOutputs(std::int32_t mode) = 0;
    // Deletes the capsule.
    virtual void Delete() = 0;
    // The capsule as a node of the graph (not counted); null when it has none.
    virtual IAudioProcessor* GetProcessor() = 0;

protected:
    ~ISynthCapsule() = default;
};

class ISynthCapsuleFactory {
public:
    // A new capsule, null when it cannot be made.
    virtual ISynthCapsule* CreateCapsule() = 0;

protected:
    ~ISynthCapsuleFactory() = default;
};
