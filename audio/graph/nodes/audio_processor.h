// CAudioProcessor: the bookkeeping every graph node shares: name, run state,
// sample rate, block sizes, ordered input and output streams with identifiers
// that stay unique for the node's whole life (also across save and load), an
// identifier-to-position index, the enabled summaries and the node's saved
// chunk. It does no audio work: PutInput and GetOutput belong to each node.
// Stream edits run under the topology lock; the render round only reads.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/persist/persist_ids.h"
#include "foundation/persist/persist_object.h"
#include "interfaces/audio_processor.h"
#include "platform/com/guid.h"

class CAudioProcessor : public virtual IAudioProcessor {
public:
    // Channel counts a stream may carry: a chain of at most five stereo buffers.
    static constexpr std::uint32_t kMaxChannels = 10;

    // Per-stream attribute block kept for the bus; the base only stores it.
    struct AttributeValue {
        double a = 0.0;
        double b = 0.0;
        std::uint32_t word = 0;
    };
    struct GuidLess {
        bool operator()(const GUID& x, const GUID& y) const;
    };

    // One stream record; saved with a 16-byte section for version 0
    // (identifier, channels, enabled, word 0) and a 4-byte one for version 1
    // (word 1).
    class CStreamInfo : public CZrbPersistObject {
    public:
        CStreamInfo();
        CStreamInfo(const CStreamInfo& other);
        CStreamInfo& operator=(const CStreamInfo& other);
        HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

        std::int32_t id = 0;
        std::uint32_t channels = 2;
        std::uint32_t enabled = 1;
        std::uint32_t word0 = 0;
        std::uint32_t word1 = 0;
        std::uint32_t word2 = 0;
        std::uint32_t word3 = 0;
        std::map<GUID, AttributeValue, GuidLess> attributes;
        IAudioProcessor* target = nullptr;  // not owned
        std::uint32_t targetInput = 0;
        std::uint32_t word4 = 0;
    };

    // An ordered list of stream records, saved as a count and one record
    // chunk each.
    class CStreamVector : public CZrbPersistObject {
    public:
        CStreamVector();
        HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
        std::vector<CStreamInfo> records;
    };

    CAudioProcessor();
    virtual ~CAudioProcessor();
    CAudioProcessor(const CAudioProcessor&) = delete;
    CAudioProcessor& operator=(const CAudioProcessor&) = delete;

    // The node's saved chunk; derived nodes with a chunk of their own return theirs.
    virtual IPersistStreamInit* GetPersistStream();
    // Adds an input carrying the given identifier without advancing the counter.
    virtual HRESULT AddInputStreamWithId(std::int32_t id);

    HRESULT SetName(const WCHAR* name) override;
    HRESULT GetName(CString* name) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT GetState(std::uint32_t* state) override;
    HRESULT GetSampleRate(std::uint32_t* rate) override;
    HRESULT SetSampleRate(std::uint32_t rate) override;
    HRESULT GetBlockSizes(std::uint32_t* blockSize, std::uint32_t* secondBlock) override;
    HRESULT SetBlockSizes(std::uint32_t blockSize, std::uint32_t secondBlock) override;
    HRESULT GetInputCount(std::uint32_t* count) override;
    HRESULT GetOutputCount(std::uint32_t* count) override;
    HRESULT GetInputId(std::uint32_t index, std::int32_t* id) override;
    HRESULT GetInputIndex(std::int32_t id, std::uint32_t* index) override;
    HRESULT GetOutputId(std::uint32_t index, std::int32_t* id) override;
    HRESULT GetOutputIndex(std::int32_t id, std::uint32_t* index) override;
    HRESULT AddInputStream(std::int32_t* id) override;
    HRESULT RemoveInputStream(std::int32_t id) override;
    HRESULT AddOutputStream(std::int32_t* id) override;
    HRESULT RemoveOutputStream(std::int32_t id) override;
    HRESULT GetInputChannels(std::uint32_t index, std::uint32_t* channels) override;
    HRESULT SetInputChannels(std::uint32_t index, std::uint32_t channels) override;
    HRESULT GetOutputChannels(std::uint32_t index, std::uint32_t* channels) override;
    HRESULT SetOutputChannels(std::uint32_t index, std::uint32_t channels) override;
    HRESULT IsInputDisabled(std::uint32_t index) override;
    HRESULT IsOutputDisabled(std::uint32_t index) override;
    HRESULT EnableInput(std::uint32_t index, std::uint32_t enabled) override;
    HRESULT EnableOutput(std::uint32_t index, std::uint32_t enabled) override;

    // E_INVALIDARG when the identifier is unknown.
    HRESULT GetStreamDirection(std::int32_t id, std::uint32_t* isOutput);
    HRESULT SetOutputTarget(std::uint32_t index, IAudioProcessor* node, std::uint32_t input);
    HRESULT SetInputAttribute(std::uint32_t index, const GUID& key, const AttributeValue& value);
    HRESULT SetOutputAttribute(std::uint32_t index, const GUID& key, const AttributeValue& value);
    HRESULT GetInputAttribute(std::uint32_t index, const GUID& key, AttributeValue* value);
    HRESULT GetOutputAttribute(std::uint32_t index, const GUID& key, AttributeValue* value);
    void UpdateInputSummary();
    void UpdateOutputSummary();

    // Read-only views for derived nodes and tests.
    const std::vector<CStreamInfo>& Inputs() const { return m_inputs.records; }
    const std::vector<CStreamInfo>& Outputs() const { return m_outputs.records; }
    std::uint32_t AnyInputEnabled() const { return m_anyInputEnabled; }
    std::uint32_t EnabledOutputCount() const { return m_enabledOutputCount; }
    std::uint32_t LastEnabledOutput() const { return m_lastEnabledOutput; }
    std::int32_t NextStreamId() const { return m_nextStreamId; }
    // Raises the stream-id counter to `id` when it is below, so that the next stream added takes
    // that id (a copy of a node rebuilding its streams under the original's ids); the ids skipped
    // are never handed out.
    void AdvanceStreamIdsTo(std::int32_t id) {
        if (id > m_nextStreamId)
            m_nextStreamId = id;
    }

protected:
    // Derived nodes reach their records to give words 0 to 4 meaning.
    std::vector<CStreamInfo>& MutableInputs() { return m_inputs.records; }
    std::vector<CStreamInfo>& MutableOutputs() { return m_outputs.records; }

private:
    // The node's chunk: name, sample rate, second block figure, next
    // identifier, inputs, outputs.
    class CAudProcPersist : public CZrbPersistObject {
    public:
        explicit CAudProcPersist(CAudioProcessor* node);
        HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    private:
        CAudioProcessor* m_node;
    };

    HRESULT AddStream(bool output, std::int32_t id, bool advanceCounter, std::int32_t* out);
    HRESULT RemoveStream(bool output, std::int32_t id);
    HRESULT FindIndex(bool output, std::int32_t id, std::uint32_t* index);
    CStreamInfo* Record(bool output, std::uint32_t index);
    // One direction's side of the paired operations.
    HRESULT GetId(bool output, std::uint32_t index, std::int32_t* id);
    HRESULT GetChannels(bool output, std::uint32_t index, std::uint32_t* channels);
    HRESULT SetChannels(bool output, std::uint32_t index, std::uint32_t channels);
    HRESULT IsDisabled(bool output, std::uint32_t index);
    HRESULT Enable(bool output, std::uint32_t index, std::uint32_t enabled);
    HRESULT SetAttribute(bool output, std::uint32_t index, const GUID& key,
                         const AttributeValue& value);
    HRESULT GetAttribute(bool output, std::uint32_t index, const GUID& key, AttributeValue* value);
    void RebuildStreamIndex();

    CStreamVector m_inputs;
    CStreamVector m_outputs;
    std::map<std::int32_t, std::uint32_t> m_streamIndex;
    std::uint32_t m_sampleRate = 44100;
    std::uint32_t m_blockSize = 64;
    std::uint32_t m_secondBlock = 1024;
    CString m_name;
    std::uint32_t m_state = kStopped;
    std::int32_t m_nextStreamId = 0;
    CAudProcPersist m_persist;
    std::uint32_t m_anyInputEnabled = 0;
    std::uint32_t m_enabledOutputCount = 0;
    std::uint32_t m_lastEnabledOutput = 0;
};
