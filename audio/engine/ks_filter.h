// Wrappers of kernel-streaming objects: a filter opened by its device path, its pins (what they
// take, connecting one in a format, its buffers, its state and its position). Every request is a
// synchronous device-I/O request (KsSyncDeviceIoControl). One thread uses an object at a time;
// the buffer events are set by the system when a submitted buffer completes, and may be waited
// on or tested from another thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/engine/ks_layer.h"
#include "platform/system/sync.h"

class CKsFilter;

// Largest multiple-item answer taken from a driver.
inline constexpr std::uint32_t kKsMaxPropertyBlock = 1u << 20;
inline constexpr std::uint32_t kKsCloseWaitMs = 2000;

class CKsIrpTarget {
public:
    KSHANDLE Handle() const { return handle_; }
    bool IsValid() const { return handle_ != KSHANDLE{}; }

    bool GetProperty(const GUID& set, std::uint32_t id, void* out, std::uint32_t size);
    bool SetProperty(const GUID& set, std::uint32_t id, void* data, std::uint32_t size);
    // Asks for the size, then reads the whole answer into `block`. An answer of size 0 leaves
    // `block` empty and succeeds; a size past kKsMaxPropertyBlock fails.
    bool GetPropertyMulti(const GUID& set, std::uint32_t id, std::vector<std::uint8_t>& block);
    // The multiple-item forms below fail on an answer of size 0 (`block` left empty).
    // `request` is the caller's own request record; its leading KSPROPERTY is filled here.
    bool GetPropertyEx(const GUID& set, std::uint32_t id, void* request,
                       std::uint32_t requestSize, std::vector<std::uint8_t>& block);
    bool SetPropertyMulti(const GUID& set, std::uint32_t id, std::vector<std::uint8_t>& block);

    // Requests addressed to a topology node of the object.
    bool GetNodeProperty(std::uint32_t node, const GUID& set, std::uint32_t id, void* out,
                         std::uint32_t size);
    bool SetNodeProperty(std::uint32_t node, const GUID& set, std::uint32_t id, void* data,
                         std::uint32_t size);
    bool GetNodePropertyMulti(std::uint32_t node, const GUID& set, std::uint32_t id,
                              std::vector<std::uint8_t>& block);
    bool SetNodePropertyMulti(std::uint32_t node, const GUID& set, std::uint32_t id,
                              std::vector<std::uint8_t>& block);
    // The same for one channel of a node (channel -1 addresses all of them).
    bool GetNodeChannelProperty(std::uint32_t node, std::int32_t channel, const GUID& set,
                                std::uint32_t id, void* out, std::uint32_t size);
    bool SetNodeChannelProperty(std::uint32_t node, std::int32_t channel, const GUID& set,
                                std::uint32_t id, void* data, std::uint32_t size);

protected:
    // `request` starts with a KSPROPERTY whose set, id and flags are filled here.
    bool SendProperty(void* request, std::uint32_t requestSize, const GUID& set, std::uint32_t id,
                      std::uint32_t flags, void* out, std::uint32_t size);
    // `emptyAnswerSucceeds`: whether an answer of size 0 counts as success.
    bool SendPropertyMulti(void* request, std::uint32_t requestSize, const GUID& set,
                           std::uint32_t id, std::vector<std::uint8_t>& block,
                           std::uint32_t flags = KSPROPERTY_TYPE_GET,
                           bool emptyAnswerSucceeds = true);
    // A node's request with the get or set flag in `flags`.
    bool SendNodeProperty(std::uint32_t node, const GUID& set, std::uint32_t id,
                          std::uint32_t flags, void* data, std::uint32_t size);
    bool SendNodePropertyMulti(std::uint32_t node, const GUID& set, std::uint32_t id,
                               std::uint32_t flags, std::vector<std::uint8_t>& block);
    bool SendNodeChannelProperty(std::uint32_t node, std::int32_t channel, const GUID& set,
                                 std::uint32_t id, std::uint32_t flags, void* data,
                                 std::uint32_t size);

    KSHANDLE handle_{};
};

// The items of a KSMULTIPLE_ITEM answer: null and 0 when the header is missing, its size is
// larger than the answer, or its count does not fit that size.
struct KsItems {
    const std::uint8_t* first = nullptr;
    std::uint32_t count = 0;
    std::uint32_t bytes = 0;  // after the header
};
KsItems KsMultipleItems(const std::vector<std::uint8_t>& block, std::uint32_t itemSize);
// Calls fn(range, size) for each data range of a data-range answer, each advanced by its own
// size; stops at a size below a range header or one reaching past the answer.
template <typename Fn>
void ForEachKsDataRange(const std::vector<std::uint8_t>& block, Fn&& fn);
// A sub-format a PCM filter can stream: any derived from the WAVEFORMATEX tag, or the wildcard.
bool IsKsWaveSubFormat(const GUID& subFormat);

// A node of a filter's topology: its id and name, its type, and which audio properties it
// lets a client get (bit id - 1 of the get mask) and set (of the set mask), for ids 1 … 36.
// Its requests go through the filter that owns it.
class CKsNode {
public:
    CKsNode(CKsFilter* filter, std::uint32_t id, std::u16string name)
        : filter_(filter), id_(id), name_(std::move(name)) {}
    virtual ~CKsNode() = default;

    bool GetChannelProperty(std::int32_t channel, const GUID& set, std::uint32_t id, void* out,
                            std::uint32_t size);
    bool SetChannelProperty(std::int32_t channel, const GUID& set, std::uint32_t id, void* data,
                            std::uint32_t size);
    bool GetMultiProperty(const GUID& set, std::uint32_t id, std::vector<std::uint8_t>& block);
    bool SetMultiProperty(const GUID& set, std::uint32_t id, std::vector<std::uint8_t>& block);

    CKsFilter* Filter() const { return filter_; }
    std::uint32_t Id() const { return id_; }
    const std::u16string& Name() const { return name_; }
    bool CanGet(std::uint32_t property) const { return Bit(getMask, property); }
    bool CanSet(std::uint32_t property) const { return Bit(setMask, property); }

    std::uint64_t getMask = 0;
    std::uint64_t setMask = 0;
    GUID type{};

private:
    static bool Bit(std::uint64_t mask, std::uint32_t property) {
        return property >= 1 && property <= 64 && ((mask >> (property - 1)) & 1u) != 0;
    }

    CKsFilter* filter_;
    std::uint32_t id_;
    std::u16string name_;
};

class CKsPin : public CKsIrpTarget {
public:
    CKsPin(CKsFilter* filter, std::uint32_t pinId);
    virtual ~CKsPin();
    CKsPin(const CKsPin&) = delete;
    CKsPin& operator=(const CKsPin&) = delete;

    struct Buffer {
        std::unique_ptr<std::uint8_t[]> storage;
        std::uint8_t* data = nullptr;
        KSSTREAM_HEADER header{};
        std::unique_ptr<platform::Event> event;
        KSOVERLAPPED overlapped{};
    };

    // Builds the connect request into its block; the base has none to build.
    virtual bool BuildConnect() { return true; }

    // Makes `count` buffer records with signalled events, builds the request and connects.
    bool Create(std::uint32_t count, bool looped);
    // Stops, waits up to 2000 ms for each buffer, frees the buffers and the handle.
    void Close();
    bool GetState(std::uint32_t* state);
    // 0 stop … 3 run; anything else fails without a request.
    bool SetState(std::uint32_t state);
    bool WriteBuffer(std::uint32_t k);
    bool ReadBuffer(std::uint32_t k);
    // True when buffer k's event is set within the time-out (or it has none).
    bool WaitBuffer(std::uint32_t timeoutMs, std::uint32_t k);
    bool IsBufferDone(std::uint32_t k);

    CKsFilter* Filter() const { return filter_; }
    std::uint32_t PinId() const { return pinId_; }
    std::uint32_t State() const { return state_; }
    std::uint32_t BufferBytes() const { return bufferBytes_; }
    std::uint32_t BufferCount() const { return static_cast<std::uint32_t>(buffers_.size()); }
    std::uint8_t* BufferData(std::uint32_t k) const;
    KSSTREAM_HEADER* StreamHeader(std::uint32_t k);
    platform::Event* BufferEvent(std::uint32_t k) const;
    const KSDATAFORMAT* DataFormat() const;

    std::vector<std::uint8_t> interfaces;
    std::vector<std::uint8_t> mediums;
    std::vector<std::uint8_t> dataRanges;
    std::uint32_t dataFlow = 0;
    std::uint32_t communication = 0;
    bool capture = false;
    // Kept for the driver core: devices using the pin, and writes of the current buffer.
    std::uint32_t shareCount = 0;
    std::uint32_t writeCount = 0;
    // The buffer whose writes are under way (while the write count is above 0).
    std::int32_t partialBuffer = -1;

protected:
    bool Submit(std::uint32_t k, bool write);

    CKsFilter* filter_;
    std::uint32_t pinId_;
    std::uint32_t state_ = KSSTATE_STOP;
    std::vector<std::uint8_t> connect_;  // KSPIN_CONNECT, KSDATAFORMAT, the wave format
    std::uint32_t bufferBytes_ = 0;
    std::uint32_t dataOffset_ = 0;
    std::uint32_t captureParts_ = 1;
    bool looped_ = false;
    std::vector<Buffer> buffers_;
};

class CPCMAudioPin final : public CKsPin {
public:
    CPCMAudioPin(CKsFilter* filter, std::uint32_t pinId);

    bool BuildConnect() override;
    // Copies the format (its cbSize extra bytes included, at most the extensible record).
    bool SetFormat(const WAVEFORMATEX& format);
    // Buffers of ceil(block align × frames / F) × F bytes, F the driver's frame size.
    bool AllocateBuffers(std::uint32_t engineFrames, std::uint32_t deviceFrames,
                         std::uint32_t dataOffset);
    bool GetPosition(KSAUDIO_POSITION* position);
    // The driver's frame size: its allocator framing, else 10 ms of the format.
    std::uint32_t FrameBytes();
    const WAVEFORMATEX* Format() const;

private:
    KSAUDIO_POSITION position_{};
};

class CKsFilter : public CKsIrpTarget {
public:
    CKsFilter(const KsDeviceInterface& iface, std::int32_t kind);
    virtual ~CKsFilter();
    CKsFilter(const CKsFilter&) = delete;
    CKsFilter& operator=(const CKsFilter&) = delete;

    bool Open();
    void Close();
    virtual void ClearLists();
    // Reads the pins and sorts them into the viable lists; true when any list has a pin.
    virtual bool EnumeratePins();

    bool GetPinProperty(std::uint32_t pinId, const GUID& set, std::uint32_t id, void* out,
                        std::uint32_t size);
    bool GetPinPropertyMulti(std::uint32_t pinId, const GUID& set, std::uint32_t id,
                             std::vector<std::uint8_t>& block);
    // The topology's nodes, each with its name, type and the audio properties it supports;
    // reading stops at the first node whose name cannot be read. The answer is that of the
    // node-list request.
    bool EnumerateNodes();
    // The topology's connections between node pins; the answer is that of the request.
    bool EnumerateConnections();

    const KsDeviceInterface& Interface() const { return iface_; }
    std::int32_t Kind() const { return kind_; }

    std::vector<std::unique_ptr<CKsPin>> pins;
    std::vector<CKsPin*> renderSinkPins;
    std::vector<CKsPin*> renderSourcePins;
    std::vector<CKsPin*> capturePins;
    std::vector<CKsPin*> captureSourcePins;
    CKsPin* openRenderPin = nullptr;
    CKsPin* openCapturePin = nullptr;
    std::vector<std::unique_ptr<CKsNode>> nodes;
    std::vector<KSTOPOLOGY_CONNECTION> connections;

protected:
    void Classify();

    KsDeviceInterface iface_;
    std::int32_t kind_;
};

class CPCMAudioFilter final : public CKsFilter {
public:
    explicit CPCMAudioFilter(const KsDeviceInterface& iface);

    bool EnumeratePins() override;
    // The first pin of the list with an audio range that takes the format.
    static CPCMAudioPin* FindViablePin(const std::vector<CKsPin*>& list,
                                       const WAVEFORMATEX& format);
    // Error 11 (bad format) in `error` when no pin takes the format, else 0.
    bool CreateRenderPin(const WAVEFORMATEX& format, std::uint32_t bufferCount,
                         std::uint32_t engineFrames, std::uint32_t deviceFrames, bool looped,
                         std::uint32_t dataOffset, std::uint32_t* error = nullptr);
    bool CreateCapturePin(const WAVEFORMATEX& format, std::uint32_t bufferCount,
                          std::uint32_t engineFrames, std::uint32_t deviceFrames,
                          std::uint32_t dataOffset, std::uint32_t* error = nullptr);

private:
    bool CreatePin(const std::vector<CKsPin*>& list, CKsPin*& slot, const WAVEFORMATEX& format,
                   std::uint32_t bufferCount, std::uint32_t engineFrames,
                   std::uint32_t deviceFrames, bool looped, std::uint32_t dataOffset,
                   std::uint32_t* error);
};

template <typename Fn>
void ForEachKsDataRange(const std::vector<std::uint8_t>& block, Fn&& fn) {
    KsItems items = KsMultipleItems(block, 0);
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < items.count; ++i) {
        if (items.bytes - offset < sizeof(KSDATARANGE)) {
            return;
        }
        KSDATARANGE head;
        std::memcpy(&head, items.first + offset, sizeof head);
        if (head.FormatSize < sizeof(KSDATARANGE) || head.FormatSize > items.bytes - offset) {
            return;
        }
        fn(items.first + offset, head.FormatSize);
        offset += head.FormatSize;
    }
}
