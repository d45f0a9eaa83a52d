// CDistributor: a node that runs an ordered chain of child nodes in series:
// its input enters the first child, each child's output feeds the next
// child's input 0, and the last child's output is its own. Run states, the
// sample rate and block sizes go down to every child, and the children's
// chunks are saved inside its own. It never adds, removes or releases
// children itself: derived classes (effect chains, buses) manage the array,
// under the topology lock. GetOutput and PutInput run on the rendering thread.
#pragma once

#include <vector>

#include "audio/graph/nodes/audio_processor.h"

class CDistributor : public virtual CAudioProcessor {
public:
    CDistributor();
    ~CDistributor() override;

    IPersistStreamInit* GetPersistStream() override;
    HRESULT AddInputStreamWithId(std::int32_t id) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT SetSampleRate(std::uint32_t rate) override;
    HRESULT SetBlockSizes(std::uint32_t blockSize, std::uint32_t secondBlock) override;
    HRESULT AddInputStream(std::int32_t* id) override;
    HRESULT RemoveInputStream(std::int32_t id) override;
    HRESULT SetInputChannels(std::uint32_t index, std::uint32_t channels) override;
    HRESULT GetOutputChannels(std::uint32_t index, std::uint32_t* channels) override;
    HRESULT SetOutputChannels(std::uint32_t index, std::uint32_t channels) override;
    HRESULT EnableInput(std::uint32_t index, std::uint32_t enabled) override;
    HRESULT EnableOutput(std::uint32_t index, std::uint32_t enabled) override;
    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override;
    HRESULT GetOutput(std::uint32_t index, IMediaSample** sample) override;

    const std::vector<IAudioProcessor*>& Children() const { return m_children; }

protected:
    // The chain, first to last; not owned.
    std::vector<IAudioProcessor*>& MutableChildren() { return m_children; }

private:
    // The distributor's chunk: the node chunk, a child count, then each
    // child's own chunk (children that are not graph nodes write nothing).
    class CDistPersist : public CZrbPersistObject {
    public:
        explicit CDistPersist(CDistributor* owner);
        HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    private:
        CDistributor* m_owner;
    };

    using StateChange = HRESULT (IAudioProcessor::*)();
    // The change on every child in order; the first failure ends it.
    HRESULT ChangeChildren(StateChange change);
    IAudioProcessor* First() const { return m_children.empty() ? nullptr : m_children.front(); }
    IAudioProcessor* Last() const { return m_children.empty() ? nullptr : m_children.back(); }
    bool LastHasOutput(std::uint32_t index) const;

    std::vector<IAudioProcessor*> m_children;
    CDistPersist m_persist;
};
