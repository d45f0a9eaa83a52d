// CDxFilterCapsule: one hosted plug-in filter as a node of the audio graph.
// The filter runs inside a private graph (CDxFilterGraph) between the
// graph's null source and buffer renderer. The engine thread hands a buffer
// to PutInput, the filter processes it within the call, and GetOutput takes
// what the filter delivered. Buffers are samples of the engine's shared pool,
// so a stereo buffer reaches the filter itself, without a copy. Streams of
// more than two channels arrive as chains of stereo pair samples: they are
// interleaved into one buffer per filter pin and gathered back into the
// incoming chain.
//
// Threads: PutInput and RestartGraph hold the capsule's lock; GetOutput runs
// on the engine thread right after PutInput. Configuration (filter,
// allocator, channel counts, enabling, rate, block sizes) runs on the
// user-interface thread while the topology keeps the engine away from the
// node.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/plugins/host/dx_filter_graph.h"
#include "interfaces/audio_processor.h"
#include "interfaces/chased_node.h"
#include "interfaces/plugin_linker.h"
#include "platform/system/cstring.h"

class CSurroundConfig;

class CDxFilterCapsule : public IAudioProcessor, public IChasedNode {
public:
    CDxFilterCapsule();
    virtual ~CDxFilterCapsule();
    CDxFilterCapsule(const CDxFilterCapsule&) = delete;
    CDxFilterCapsule& operator=(const CDxFilterCapsule&) = delete;

    HRESULT SetName(const WCHAR* name) override;
    HRESULT GetName(CString* name) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT GetState(std::uint32_t* state) override;
    HRESULT GetSampleRate(std::uint32_t* rate) override;
    HRESULT SetSampleRate(std::uint32_t rate) override;
    HRESULT GetBlockSizes(std::uint32_t* frames, std::uint32_t* maxFrames) override;
    HRESULT SetBlockSizes(std::uint32_t frames, std::uint32_t maxFrames) override;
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
    HRESULT PutInput(std::uint32_t index, IMediaSample* sample) override;
    HRESULT GetOutput(std::uint32_t index, IMediaSample** sample) override;
    // Borrowed; its channel mask goes to the source and sink pins' types.
    virtual HRESULT SetSurroundConfig(CSurroundConfig* config);

    // Once: E_UNEXPECTED for a second graph.
    HRESULT CreateGraph();
    HRESULT SetFilter(IBaseFilter* filter);
    HRESULT GetFilter(IBaseFilter** filter);
    // The hosted filter's linker face without a reference of the caller's own (the filter
    // keeps it alive); S_FALSE and null when the filter is no linker or there is no filter,
    // E_INVALIDARG for a null out. Never written to the last-status word.
    HRESULT GetLinker(IPluginLinker** linker);
    HRESULT SetAllocator(IMemAllocator* allocator);
    HRESULT GetAllocator(IMemAllocator** allocator);
    // Largest buffer in bytes and the new limit of outstanding samples (-1
    // keeps it); the graph is reconnected when it was connected.
    HRESULT ReconfigureAllocator(LONG largestBuffer, LONG limit);
    HRESULT Reconnect();
    HRESULT Disconnect();
    bool IsConnected() const;
    // Stop, Pause and Run the graph; a soft synth hears OnStop and OnStart
    // with the value in between.
    HRESULT RestartGraph(std::int64_t value);
    // A chase is a restart at the tick position.
    HRESULT ChaseTo(std::int64_t ticks) override { return RestartGraph(ticks); }

    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    CDxFilterGraph* Graph() const { return m_graph; }
    CSurroundConfig* SurroundConfig() const { return m_surround; }

private:
    HRESULT InputRecord(std::uint32_t index, DxStreamRecord** record);
    HRESULT OutputRecord(std::uint32_t index, DxStreamRecord** record);
    std::uint32_t ChannelMask() const;
    std::int32_t InputChannelCount();
    HRESULT ConnectInputs();
    HRESULT ConnectOutputs(bool keepCounts);
    HRESULT ConnectOutput(std::uint32_t index, std::int32_t channels, bool retry,
                          std::int32_t* connectedWith);
    HRESULT ReconnectIfWas(bool wasConnected);
    // `pairChannels` sizes the pair vector (the stream's own count); `channels` is what the
    // filter's pins take (a linker's per-instance count).
    HRESULT ChangeChannels(DxStreamRecord* record, bool pinConnected, std::uint32_t pairChannels,
                           std::uint32_t channels, bool keepOutputs);
    // The hosted filter's linker face, or null.
    IPluginLinker* HostedLinker() const { return m_graph ? m_graph->Linker() : nullptr; }
    // The linker's channels per instance; 0 on failure.
    std::int32_t LinkerChannels() const;
    // The surround channel that carries a speaker's mask bit; -1 when there is none.
    std::int32_t SurroundChannelOfBit(std::uint32_t bit) const;
    void ReleasePairs();
    void ResizePairs(std::uint32_t channels);
    HRESULT RestartForDiscontinuity();
    HRESULT PutMultichannel(std::uint32_t index);
    HRESULT GetMultichannel(std::uint32_t index, IMediaSample** sample);
    // The place of a speaker's mask bit among the configuration's speakers,
    // or -1 for no bit.
    std::int32_t ChannelOfBit(std::uint32_t bit) const;
    std::uint32_t BitOfChannel(std::uint32_t channel) const;

    CSurroundConfig* m_surround = nullptr;
    CDxFilterGraph* m_graph = nullptr;
    std::vector<IMediaSample*> m_pairs;
    CString m_name;
    // Atomic: a restart on the user-interface thread clears them while the
    // engine thread's GetOutput, which takes no lock, reads them.
    std::atomic<std::int64_t> m_bytesIn{0};
    std::atomic<std::int64_t> m_bytesOut{0};
    std::atomic<std::int32_t> m_tailFlag{0};
    std::atomic<std::int32_t> m_pending{0};
    // One buffer per filter input pin for the surround path; grows, never
    // shrinks, so that a cycle allocates nothing once warm.
    std::vector<IMediaSample*> m_pinBuffers;
    std::unique_ptr<std::mutex> m_lock;
};
