// CDxFilterGraph: the private graph of one hosted plug-in. Its own builder
// (CDxGraphBuilder) holds a source ("NullSrc", CDxNullSource) whose output
// pins feed the plug-in's inputs, the plug-in ("Xform"), and a sink
// ("BufRender", CDxBufRenderer) whose input pins queue what the plug-in
// delivers. Every connection carries 32-bit float audio; buffers on both
// sides come from the engine's shared pool.
//
// Threads: structural operations (filter, allocator, rate, block sizes,
// connections, state) run on the user-interface thread with the engine kept
// out of the plug-in. Delivery runs on the engine's processing thread: a
// sample delivered through a source pin is processed by the plug-in and
// queued on a sink pin within the same call; each sink queue has its own
// spin lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/plugins/alloc/sample_queue.h"
#include "interfaces/plugin_linker.h"
#include "interfaces/vst_wrapper.h"
#include "platform/media/base_filter.h"

class CDxFilterGraph;

inline constexpr CLSID CLSID_DxNullSource =
    platform::com::guidOf("D8B2A4C4-D817-489E-A6B0-E4AE8BDBF5B3");
inline constexpr CLSID CLSID_DxBufRenderer =
    platform::com::guidOf("D8B2A4C3-D817-489E-A6B0-E4AE8BDBF2B2");

// Per-stream record of the plug-in's input or output i, kept on pin i.
// The enabled flag may be switched while the engine thread delivers.
struct DxStreamRecord {
    std::int32_t channels = 2;
    std::atomic<std::int32_t> enabled{1};
};

class CDxNullSource;
class CDxBufRenderer;

class CDxNullSourcePin final : public CBaseOutputPin {
public:
    CDxNullSourcePin(CDxNullSource* source, HRESULT* status);

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // Only an allocator with the pool face is taken from the input pin.
    bool AcceptsAllocator(IMemAllocator* allocator) override;
    // Two buffers of max frames × max(channels, 2) × 4 bytes.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    // The source's allocator, or a new pool named "DxNullSource".
    HRESULT InitAllocator(IMemAllocator** allocator) override;

    DxStreamRecord record;

private:
    CDxNullSource* m_source;
};

class CDxNullSource final : public CBaseFilter {
public:
    // With one reference and one output pin; *status holds a pin failure.
    static CDxNullSource* Create(CDxFilterGraph* graph, HRESULT* status);

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    CDxNullSourcePin* Pin(int n);
    // Fewer pins: those beyond n go; more: new ones with the defaults.
    HRESULT SetPinCount(int n);
    void SetAllocator(IMemAllocator* allocator);
    IMemAllocator* Allocator() const { return m_allocator.Get(); }
    CDxFilterGraph* Owner() const { return m_graph; }

    std::uint32_t channelMask = 0;

private:
    explicit CDxNullSource(CDxFilterGraph* graph);
    ~CDxNullSource() override;

    std::recursive_mutex m_filterLock;
    std::vector<std::unique_ptr<CDxNullSourcePin>> m_pins;
    CDxFilterGraph* m_graph;
    platform::com::ComPtr<IMemAllocator> m_allocator;
};

class CDxBufRendererPin final : public CBaseInputPin {
public:
    CDxBufRendererPin(CDxBufRenderer* sink, HRESULT* status);
    ~CDxBufRendererPin() override;

    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    // The sink's allocator when it has one.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    // Queues samples with data (S_OK), drops empty ones (S_OK); S_FALSE
    // for none. No state or flushing test.
    HRESULT Receive(IMediaSample* sample) override;

    // Releases *sample, then hands over the oldest queued sample: S_OK, or
    // S_FALSE (null) when nothing is queued.
    HRESULT TakeSample(IMediaSample** sample);
    void ClearQueue() { m_queue.DropAll(); }

    DxStreamRecord record;

private:
    CDxBufRenderer* m_sink;
    CSampleQueue m_queue;
};

class CDxBufRenderer final : public CBaseFilter {
public:
    static CDxBufRenderer* Create(CDxFilterGraph* graph, HRESULT* status);

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    CDxBufRendererPin* Pin(int n);
    // Stopping releases every queued sample first.
    HRESULT Stop() override;
    HRESULT SetPinCount(int n);
    void SetAllocator(IMemAllocator* allocator);
    IMemAllocator* Allocator() const { return m_allocator.Get(); }
    void ClearQueues();
    CDxFilterGraph* Owner() const { return m_graph; }

    std::uint32_t channelMask = 0;

private:
    explicit CDxBufRenderer(CDxFilterGraph* graph);
    ~CDxBufRenderer() override;

    std::recursive_mutex m_filterLock;
    std::vector<std::unique_ptr<CDxBufRendererPin>> m_pins;
    CDxFilterGraph* m_graph;
    platform::com::ComPtr<IMemAllocator> m_allocator;
};

class CDxFilterGraph {
public:
    CDxFilterGraph() = default;
    virtual ~CDxFilterGraph();
    CDxFilterGraph(const CDxFilterGraph&) = delete;
    CDxFilterGraph& operator=(const CDxFilterGraph&) = delete;

    // Builder, media control, sink and source, the last two added to the
    // builder as "BufRender" and "NullSrc".
    HRESULT Init();
    // The hosted filter ("Xform"); the source gets a pin per filter input,
    // the sink one per filter output. Null leaves only the graph's own two.
    // A surround linker is not added itself: its linked instances are, each
    // with one input and one output pin.
    HRESULT SetFilter(IBaseFilter* filter);
    // E_INVALIDARG for a null out, E_POINTER when no filter is set.
    HRESULT GetFilter(IBaseFilter** filter);
    int GetInputCount();
    int GetOutputCount();
    void SetAllocator(IMemAllocator* allocator);
    HRESULT GetAllocator(IMemAllocator** allocator);
    // E_INVALIDARG below 1; a new rate disconnects everything.
    HRESULT SetSampleRate(std::int32_t rate);
    HRESULT SetBlockSizes(std::int32_t frames, std::int32_t maxFrames);
    HRESULT DisconnectAll();
    // Source pin i to the filter's input pin i, for every input not yet
    // connected on either side, with the one type given.
    HRESULT ConnectInputs(const AM_MEDIA_TYPE* type);
    HRESULT Stop();
    HRESULT Pause();
    HRESULT Run();
    // 0 (stopped) without a builder.
    FILTER_STATE GetState();
    void ClearOutputQueues();
    // 32-bit float audio of `channels` at the graph's rate: an 18-byte
    // WAVEFORMATEX up to 2 channels, else a 40-byte WAVEFORMATEXTENSIBLE with
    // the mask.
    HRESULT BuildAudioMediaType(CMediaType* type, std::int32_t channels, std::uint32_t mask);
    HRESULT CountFilterPins(PIN_DIRECTION dir, int* count);
    // With a reference, or null.
    IPin* GetFilterPin(PIN_DIRECTION dir, int index);
    // The hosted filter's linker face, or null.
    IPluginLinker* Linker() const { return m_linker.Get(); }

    std::int32_t SampleRate() const { return m_rate; }
    std::int32_t BlockFrames() const { return m_blockFrames; }
    std::int32_t MaxFrames() const { return m_maxFrames; }
    CDxNullSource* Source() const { return m_source; }
    CDxBufRenderer* Sink() const { return m_sink; }
    IGraphBuilder* Builder() const { return m_builder.Get(); }

    std::int32_t connected = 0;

private:
    platform::com::ComPtr<IBaseFilter> m_filter;
    platform::com::ComPtr<IPluginLinker> m_linker;
    platform::com::ComPtr<IGraphBuilder> m_builder;
    platform::com::ComPtr<IMediaControl> m_control;
    std::int32_t m_blockFrames = 441;
    std::int32_t m_maxFrames = 441;
    std::int32_t m_rate = 44100;
    CDxNullSource* m_source = nullptr;  // counted
    CDxBufRenderer* m_sink = nullptr;   // counted
    platform::com::ComPtr<IMemAllocator> m_allocator;
};
