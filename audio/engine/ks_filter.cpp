/*
 * Talks to Windows kernel streaming audio drivers: finds the pins of a filter that carry wave
 * audio, opens one in a given format and moves buffers through it. CKsIrpTarget puts a KSPROPERTY
 * header on a request block and sends it to the handle held by the filter or pin. A filter is
 * opened first; EnumeratePins then fills `pins`, which owns the pins, and Classify sorts raw
 * pointers to them into lists by direction and role. CreatePin takes the first pin that fits, sets
 * its format, creates it and allocates its buffers, in that order. After that, buffers are queued
 * by index, and a set event marks a buffer as free.
 */
#include "audio/engine/ks_filter.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr std::uint32_t kPropertyGet = KSPROPERTY_TYPE_GET;
constexpr std::uint32_t kPropertySet = KSPROPERTY_TYPE_SET;
constexpr std::uint32_t kExtendedFraming = 6;
// Smallest connect block: 128 bytes up to the format, as BuildConnect lays it out, plus 40 for a
// WAVEFORMATEXTENSIBLE.
constexpr std::uint32_t kConnectBytes = 168;
constexpr std::uint32_t kBufferRounding = 4096;
constexpr std::uint32_t kPriorityNormal = 0x40000000;
constexpr std::uint32_t kLoopedData = 0x80000000;
constexpr std::uint32_t kPreroll = 2;

// The WAVEFORMATEX tag's sub-format; derived sub-formats differ in their first two bytes.
constexpr GUID kWaveFormatExSubtype{0x00000000, 0x0000, 0x0010,
                                    {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// True when the block lists id 0 of `set`, the same id BuildConnect asks for as the medium and as
// the interface of a pin that is not looped. A malformed block gives no items and so counts as not
// listed.
bool HasStandardIdentifier(const std::vector<std::uint8_t>& block, const GUID& set) {
    const KsItems items = KsMultipleItems(block, sizeof(KSIDENTIFIER));
    for (std::uint32_t i = 0; i < items.count; ++i) {
        KSIDENTIFIER id;
        // Copied out rather than cast, since the items lie in a plain byte block.
        std::memcpy(&id, items.first + i * sizeof id, sizeof id);
        if (id.Set == set && id.Id == 0) {
            return true;
        }
    }
    return false;
}

bool HasWaveRange(const std::vector<std::uint8_t>& ranges) {
    bool found = false;
    ForEachKsDataRange(ranges, [&](const std::uint8_t* range, std::uint32_t) {
        KSDATARANGE head;
        std::memcpy(&head, range, sizeof head);
        // A match sticks: later ranges of another kind do not undo it.
        found = found || IsKsWaveSubFormat(head.SubFormat);
    });
    return found;
}

// Rounds up to a multiple of `step`, which must not be 0: 4000 with step 1920 gives 5760. The sum
// is made in 64 bits, but the result has to fit in 32.
std::uint32_t RoundUp(std::uint64_t value, std::uint64_t step) {
    return static_cast<std::uint32_t>((value + step - 1) / step * step);
}

}  // namespace

// Checks the driver's size and count before a caller walks the items. Size covers the 8-byte
// header too: with Size 56 and 24-byte items, 48 bytes remain, so a Count of 2 passes and 3 gives
// the empty result. `first` points into `block`, so the result is good only while the block is
// neither changed nor freed.
KsItems KsMultipleItems(const std::vector<std::uint8_t>& block, std::uint32_t itemSize) {
    KsItems items;
    if (block.size() < sizeof(KSMULTIPLE_ITEM)) {
        return items;
    }
    KSMULTIPLE_ITEM head;
    std::memcpy(&head, block.data(), sizeof head);
    if (head.Size < sizeof head || head.Size > block.size()) {
        return items;
    }
    const std::uint32_t bytes = head.Size - static_cast<std::uint32_t>(sizeof head);
    // An item size of 0 skips the count check, for items of varying length; the caller then has to
    // stay within `bytes` itself.
    if (itemSize != 0 && head.Count > bytes / itemSize) {
        return items;
    }
    items.first = block.data() + sizeof head;
    items.count = head.Count;
    items.bytes = bytes;
    return items;
}

// GUID_NULL is the wildcard sub-format and matches. Otherwise the low 16 bits of Data1, which hold
// the wave format tag, are ignored and the rest must equal the WAVEFORMATEX base, so PCM (tag 1)
// and IEEE float (tag 3) both pass.
bool IsKsWaveSubFormat(const GUID& subFormat) {
    if (subFormat == GUID_NULL) {
        return true;
    }
    return (subFormat.Data1 & 0xFFFF0000u) == 0 && subFormat.Data2 == kWaveFormatExSubtype.Data2 &&
           subFormat.Data3 == kWaveFormatExSubtype.Data3 &&
           std::equal(std::begin(subFormat.Data4), std::end(subFormat.Data4),
                      std::begin(kWaveFormatExSubtype.Data4));
}

// --- requests

bool CKsIrpTarget::SendProperty(void* request, std::uint32_t requestSize, const GUID& set,
                                std::uint32_t id, std::uint32_t flags, void* out,
                                std::uint32_t size) {
    KSPROPERTY property{set, id, flags};
    std::memcpy(request, &property, sizeof property);
    std::uint32_t returned = 0;
    return KsSyncDeviceIoControl(handle_, IOCTL_KS_PROPERTY, request, requestSize, out, size,
                                 &returned);
}

// Reads an answer of unknown length in two calls: the first passes no buffer and learns the size,
// the second fetches the data with the same request. The old content of `block` is dropped at the
// start, and after a failure the block is empty.
bool CKsIrpTarget::SendPropertyMulti(void* request, std::uint32_t requestSize, const GUID& set,
                                     std::uint32_t id, std::vector<std::uint8_t>& block,
                                     std::uint32_t flags, bool emptyAnswerSucceeds) {
    block.clear();
    KSPROPERTY property{set, id, flags};
    std::memcpy(request, &property, sizeof property);
    std::uint32_t size = 0;
    if (!KsSyncDeviceIoControl(handle_, IOCTL_KS_PROPERTY, request, requestSize, nullptr, 0,
                               &size)) {
        return false;
    }
    // The driver has nothing to return; the caller decides whether that counts as success. The
    // block stays empty either way.
    if (size == 0) {
        return emptyAnswerSucceeds;
    }
    // Bounds the allocation below, as the size comes from the driver.
    if (size > kKsMaxPropertyBlock) {
        return false;
    }
    block.assign(size, 0);
    std::uint32_t returned = 0;
    if (!KsSyncDeviceIoControl(handle_, IOCTL_KS_PROPERTY, request, requestSize, block.data(),
                               size, &returned)) {
        block.clear();
        return false;
    }
    // The second answer may be shorter than the size announced; trimming keeps zero padding from
    // being read as data. The min stops a larger count from growing the block.
    block.resize(std::min(returned, size));
    return true;
}

bool CKsIrpTarget::GetProperty(const GUID& set, std::uint32_t id, void* out, std::uint32_t size) {
    KSPROPERTY request{};
    return SendProperty(&request, sizeof request, set, id, kPropertyGet, out, size);
}

bool CKsIrpTarget::SetProperty(const GUID& set, std::uint32_t id, void* data,
                               std::uint32_t size) {
    KSPROPERTY request{};
    return SendProperty(&request, sizeof request, set, id, kPropertySet, data, size);
}

bool CKsIrpTarget::GetPropertyMulti(const GUID& set, std::uint32_t id,
                                    std::vector<std::uint8_t>& block) {
    KSPROPERTY request{};
    return SendPropertyMulti(&request, sizeof request, set, id, block);
}

// For requests with fields of their own behind the KSPROPERTY. The caller fills in just those,
// since the header at the front is overwritten; a request too small to hold the header is refused
// before anything is written to it. An empty answer is a failure here.
bool CKsIrpTarget::GetPropertyEx(const GUID& set, std::uint32_t id, void* request,
                                 std::uint32_t requestSize, std::vector<std::uint8_t>& block) {
    if (request == nullptr || requestSize < sizeof(KSPROPERTY)) {
        block.clear();
        return false;
    }
    return SendPropertyMulti(request, requestSize, set, id, block, kPropertyGet, false);
}

bool CKsIrpTarget::SetPropertyMulti(const GUID& set, std::uint32_t id,
                                    std::vector<std::uint8_t>& block) {
    KSPROPERTY request{};
    return SendPropertyMulti(&request, sizeof request, set, id, block, kPropertySet, false);
}

// The topology flag tells the driver that the request addresses a node inside the filter, not the
// filter or pin as a whole. It is added here, so callers pass just the get or set flag.
bool CKsIrpTarget::SendNodeProperty(std::uint32_t node, const GUID& set, std::uint32_t id,
                                    std::uint32_t flags, void* data, std::uint32_t size) {
    KSNODEPROPERTY request{};
    request.NodeId = node;
    return SendProperty(&request, sizeof request, set, id, KSPROPERTY_TYPE_TOPOLOGY | flags, data,
                        size);
}

bool CKsIrpTarget::SendNodePropertyMulti(std::uint32_t node, const GUID& set, std::uint32_t id,
                                         std::uint32_t flags, std::vector<std::uint8_t>& block) {
    KSNODEPROPERTY request{};
    request.NodeId = node;
    return SendPropertyMulti(&request, sizeof request, set, id, block,
                             KSPROPERTY_TYPE_TOPOLOGY | flags, false);
}

// Like SendNodeProperty, with a larger request that also names one channel of the node.
bool CKsIrpTarget::SendNodeChannelProperty(std::uint32_t node, std::int32_t channel,
                                           const GUID& set, std::uint32_t id, std::uint32_t flags,
                                           void* data, std::uint32_t size) {
    KSNODEPROPERTY_AUDIO_CHANNEL request{};
    request.NodeProperty.NodeId = node;
    request.Channel = channel;
    return SendProperty(&request, sizeof request, set, id, KSPROPERTY_TYPE_TOPOLOGY | flags, data,
                        size);
}

bool CKsIrpTarget::GetNodeProperty(std::uint32_t node, const GUID& set, std::uint32_t id,
                                   void* out, std::uint32_t size) {
    return SendNodeProperty(node, set, id, kPropertyGet, out, size);
}

bool CKsIrpTarget::SetNodeProperty(std::uint32_t node, const GUID& set, std::uint32_t id,
                                   void* data, std::uint32_t size) {
    return SendNodeProperty(node, set, id, kPropertySet, data, size);
}

bool CKsIrpTarget::GetNodePropertyMulti(std::uint32_t node, const GUID& set, std::uint32_t id,
                                        std::vector<std::uint8_t>& block) {
    return SendNodePropertyMulti(node, set, id, kPropertyGet, block);
}

bool CKsIrpTarget::SetNodePropertyMulti(std::uint32_t node, const GUID& set, std::uint32_t id,
                                        std::vector<std::uint8_t>& block) {
    return SendNodePropertyMulti(node, set, id, kPropertySet, block);
}

bool CKsIrpTarget::GetNodeChannelProperty(std::uint32_t node, std::int32_t channel,
                                          const GUID& set, std::uint32_t id, void* out,
                                          std::uint32_t size) {
    return SendNodeChannelProperty(node, channel, set, id, kPropertyGet, out, size);
}

bool CKsIrpTarget::SetNodeChannelProperty(std::uint32_t node, std::int32_t channel,
                                          const GUID& set, std::uint32_t id, void* data,
                                          std::uint32_t size) {
    return SendNodeChannelProperty(node, channel, set, id, kPropertySet, data, size);
}

// --- filter

CKsFilter::CKsFilter(const KsDeviceInterface& iface, std::int32_t kind)
    : iface_(iface), kind_(kind) {}

// The lists go first: clearing `pins` destroys the pins, which close their own handles while the
// filter they were created on is still open.
CKsFilter::~CKsFilter() {
    ClearLists();
    Close();
}

// Harmless to repeat: an open filter keeps its handle. A failed open leaves the handle invalid, so
// a later call tries again.
bool CKsFilter::Open() {
    if (IsValid()) {
        return true;
    }
    handle_ = KsAccess().OpenFilter(iface_.devicePath);
    return IsValid();
}

void CKsFilter::Close() {
    if (IsValid()) {
        KsAccess().CloseHandle(handle_);
        handle_ = KSHANDLE{};
    }
    // The pin objects stay in `pins`; just the two shortcuts to the pins in use are dropped.
    openRenderPin = nullptr;
    openCapturePin = nullptr;
}

// The lists and the two open-pin slots hold raw pointers into `pins`, so they are emptied before
// the pins are destroyed.
void CKsFilter::ClearLists() {
    renderSinkPins.clear();
    renderSourcePins.clear();
    capturePins.clear();
    captureSourcePins.clear();
    openRenderPin = nullptr;
    openCapturePin = nullptr;
    pins.clear();
    nodes.clear();
    connections.clear();
}

bool CKsFilter::GetPinProperty(std::uint32_t pinId, const GUID& set, std::uint32_t id, void* out,
                               std::uint32_t size) {
    KSP_PIN request{};
    request.PinId = pinId;
    return SendProperty(&request, sizeof request, set, id, kPropertyGet, out, size);
}

bool CKsFilter::GetPinPropertyMulti(std::uint32_t pinId, const GUID& set, std::uint32_t id,
                                    std::vector<std::uint8_t>& block) {
    KSP_PIN request{};
    request.PinId = pinId;
    return SendPropertyMulti(&request, sizeof request, set, id, block);
}

// Asks the driver once and reuses the result while `pins` is not empty; ClearLists makes the next
// call ask again.
bool CKsFilter::EnumeratePins() {
    if (!pins.empty()) {
        return true;
    }
    std::uint32_t count = 0;
    // The count belongs to the whole filter, yet the request still needs a pin id, so 0 is passed.
    if (!GetPinProperty(0, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, &count, sizeof count)) {
        return false;
    }
    for (std::uint32_t id = 0; id < count; ++id) {
        auto pin = std::make_unique<CKsPin>(this, id);
        if (GetPinProperty(id, KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, &pin->dataFlow, 4) &&
            GetPinProperty(id, KSPROPSETID_Pin, KSPROPERTY_PIN_COMMUNICATION,
                           &pin->communication, 4)) {
            // A pin that fails either query is left out, so an index into `pins` need not equal
            // the pin's id.
            pins.push_back(std::move(pin));
        }
    }
    Classify();
    return !renderSinkPins.empty() || !renderSourcePins.empty() || !capturePins.empty() ||
           !captureSourcePins.empty();
}

// Rebuilds the four lists from `pins`. Communication 1 is sink, 2 is source and 3 is both, so a
// pin with 3 lands in two lists. Data flow is seen from the filter: a pin taking data in as a sink
// is where playback is written, and a pin giving data out as a sink is where recordings are read.
void CKsFilter::Classify() {
    renderSinkPins.clear();
    renderSourcePins.clear();
    capturePins.clear();
    captureSourcePins.clear();
    for (auto& pin : pins) {
        const bool in = pin->dataFlow == KSPIN_DATAFLOW_IN;
        const bool sink = pin->communication == 1 || pin->communication == 3;
        const bool source = pin->communication == 2 || pin->communication == 3;
        pin->capture = !in;
        if (in) {
            if (sink) {
                renderSinkPins.push_back(pin.get());
            }
            if (source) {
                captureSourcePins.push_back(pin.get());
            }
        } else {
            if (sink) {
                capturePins.push_back(pin.get());
            }
            if (source) {
                renderSourcePins.push_back(pin.get());
            }
        }
    }
}

CPCMAudioFilter::CPCMAudioFilter(const KsDeviceInterface& iface)
    : CKsFilter(iface, kKsFilterPcmAudio) {}

// Keeps just the pins usable for wave streaming, where the base class keeps those that answer two
// queries. The interface, medium and range blocks read on the way stay in the pin, and
// FindViablePin later searches the ranges.
bool CPCMAudioFilter::EnumeratePins() {
    if (!pins.empty()) {
        return true;
    }
    std::uint32_t count = 0;
    if (!GetPinProperty(0, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, &count, sizeof count)) {
        return false;
    }
    // Pin counts are small; a driver answering more is not believed.
    count = std::min<std::uint32_t>(count, 256);
    for (std::uint32_t id = 0; id < count; ++id) {
        auto pin = std::make_unique<CPCMAudioPin>(this, id);
        // The chain stops at the first miss, which saves the remaining driver calls, and each
        // block is read before the check that looks into it. Communication 0 (none) and 4 (bridge)
        // are dropped, as a client cannot stream through them.
        const bool keep =
            GetPinProperty(id, KSPROPSETID_Pin, KSPROPERTY_PIN_COMMUNICATION, &pin->communication,
                           4) &&
            pin->communication >= 1 && pin->communication <= 3 &&
            GetPinPropertyMulti(id, KSPROPSETID_Pin, KSPROPERTY_PIN_INTERFACES, pin->interfaces) &&
            HasStandardIdentifier(pin->interfaces, KSINTERFACESETID_Standard) &&
            GetPinPropertyMulti(id, KSPROPSETID_Pin, KSPROPERTY_PIN_MEDIUMS, pin->mediums) &&
            HasStandardIdentifier(pin->mediums, KSMEDIUMSETID_Standard) &&
            GetPinPropertyMulti(id, KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, pin->dataRanges) &&
            HasWaveRange(pin->dataRanges) &&
            GetPinProperty(id, KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, &pin->dataFlow, 4);
        if (keep) {
            pins.push_back(std::move(pin));
        }
    }
    Classify();
    return !renderSinkPins.empty() || !renderSourcePins.empty() || !capturePins.empty() ||
           !captureSourcePins.empty();
}

// Returns the first pin in list order with one range that covers the whole format; limits from two
// ranges are not combined. A range of 1 to 2 channels, 16 to 24 bits and 8000 to 96000 Hz takes
// 44100 Hz 16-bit stereo but not 32-bit samples. Null when none fits.
CPCMAudioPin* CPCMAudioFilter::FindViablePin(const std::vector<CKsPin*>& list,
                                             const WAVEFORMATEX& format) {
    for (CKsPin* pin : list) {
        bool viable = false;
        ForEachKsDataRange(pin->dataRanges, [&](const std::uint8_t* bytes, std::uint32_t size) {
            // Ranges of another size are not plain audio ranges, and their bytes must not be read
            // as one. Once a range has matched, the rest are passed over.
            if (viable || size != sizeof(KSDATARANGE_AUDIO)) {
                return;
            }
            KSDATARANGE_AUDIO range;
            std::memcpy(&range, bytes, sizeof range);
            // This tests the kind of range, not the format's own tag: a wildcard or any wave
            // sub-format passes.
            viable = IsKsWaveSubFormat(range.DataRange.SubFormat) &&
                     range.DataRange.MajorFormat == KSDATAFORMAT_TYPE_AUDIO &&
                     range.MaximumChannels >= format.nChannels &&
                     format.nSamplesPerSec >= range.MinimumSampleFrequency &&
                     format.nSamplesPerSec <= range.MaximumSampleFrequency &&
                     format.wBitsPerSample >= range.MinimumBitsPerSample &&
                     format.wBitsPerSample <= range.MaximumBitsPerSample;
        });
        if (viable) {
            return dynamic_cast<CPCMAudioPin*>(pin);
        }
    }
    return nullptr;
}

// Needs the lists EnumeratePins built; with an empty list it reports ERROR_BAD_FORMAT. That code
// means no pin fits: when a later step fails, `error` stays 0 and just the return value tells.
bool CPCMAudioFilter::CreatePin(const std::vector<CKsPin*>& list, CKsPin*& slot,
                                const WAVEFORMATEX& format, std::uint32_t bufferCount,
                                std::uint32_t engineFrames, std::uint32_t deviceFrames,
                                bool looped, std::uint32_t dataOffset, std::uint32_t* error) {
    CPCMAudioPin* pin = FindViablePin(list, format);
    if (error != nullptr) {
        *error = pin == nullptr ? ERROR_BAD_FORMAT : 0;
    }
    if (pin == nullptr) {
        return false;
    }
    slot = pin;
    // The order matters: Create sends the format in its connect block and sizes the buffer array,
    // and AllocateBuffers needs both the array and an open pin to ask for its frame size.
    return pin->SetFormat(format) && pin->Create(bufferCount, looped) &&
           pin->AllocateBuffers(engineFrames, deviceFrames, dataOffset);
}

bool CPCMAudioFilter::CreateRenderPin(const WAVEFORMATEX& format, std::uint32_t bufferCount,
                                      std::uint32_t engineFrames, std::uint32_t deviceFrames,
                                      bool looped, std::uint32_t dataOffset,
                                      std::uint32_t* error) {
    return CreatePin(renderSinkPins, openRenderPin, format, bufferCount, engineFrames,
                     deviceFrames, looped, dataOffset, error);
}

bool CPCMAudioFilter::CreateCapturePin(const WAVEFORMATEX& format, std::uint32_t bufferCount,
                                       std::uint32_t engineFrames, std::uint32_t deviceFrames,
                                       std::uint32_t dataOffset, std::uint32_t* error) {
    return CreatePin(capturePins, openCapturePin, format, bufferCount, engineFrames, deviceFrames,
                     false, dataOffset, error);
}

// --- pins

CKsPin::CKsPin(CKsFilter* filter, std::uint32_t pinId) : filter_(filter), pinId_(pinId) {}

CKsPin::~CKsPin() { Close(); }

// Null for an index out of range, and also between Create and AllocateBuffers or after Close, when
// the buffers have no storage.
std::uint8_t* CKsPin::BufferData(std::uint32_t k) const {
    return k < buffers_.size() ? buffers_[k].data : nullptr;
}

KSSTREAM_HEADER* CKsPin::StreamHeader(std::uint32_t k) {
    return k < buffers_.size() ? &buffers_[k].header : nullptr;
}

platform::Event* CKsPin::BufferEvent(std::uint32_t k) const {
    return k < buffers_.size() ? buffers_[k].event.get() : nullptr;
}

// Points into the connect block, right behind the KSPIN_CONNECT. The pointer goes stale when
// SetFormat or Create rebuilds the block.
const KSDATAFORMAT* CKsPin::DataFormat() const {
    return connect_.size() >= kConnectBytes
               ? reinterpret_cast<const KSDATAFORMAT*>(connect_.data() + sizeof(KSPIN_CONNECT))
               : nullptr;
}

// Opens the pin on its filter with `count` buffers, which still have no storage: Submit refuses
// them until AllocateBuffers has run. A count of 0 fails.
bool CKsPin::Create(std::uint32_t count, bool looped) {
    if (count == 0) {
        return false;
    }
    if (count != buffers_.size()) {
        buffers_.clear();
        buffers_.resize(count);
    }
    for (Buffer& b : buffers_) {
        b.storage.reset();
        b.data = nullptr;
        b.header = KSSTREAM_HEADER{};
        b.event = std::make_unique<platform::Event>(true, true);
        // The request record holds a bare pointer to the buffer's event, so it is renewed whenever
        // the event is replaced.
        b.overlapped = KSOVERLAPPED{b.event.get(), 0};
    }
    if (!BuildConnect()) {
        return false;
    }
    // BuildConnect ran with the previous value of looped_, so the interface id is patched into the
    // finished block here: 1 for looped streaming, 0 for normal streaming.
    looped_ = looped;
    if (connect_.size() >= sizeof(KSPIN_CONNECT)) {
        KSPIN_CONNECT connect;
        std::memcpy(&connect, connect_.data(), sizeof connect);
        connect.Interface.Id = looped ? 1 : 0;
        std::memcpy(connect_.data(), &connect, sizeof connect);
    }
    KSHANDLE pin{};
    if (filter_ == nullptr ||
        KsAccess().CreatePin(filter_->Handle(), connect_.data(), &pin) != 0) {
        return false;
    }
    handle_ = pin;
    state_ = KSSTATE_STOP;
    return true;
}

// Stops the pin first so that the driver gives back queued buffers, then waits up to
// kKsCloseWaitMs for each one. Memory is released after the handle is closed, because a pending
// request still refers to the buffer, its header and its event. The buffer array keeps its length.
void CKsPin::Close() {
    if (!IsValid()) {
        return;
    }
    SetState(KSSTATE_STOP);
    for (std::uint32_t k = 0; k < buffers_.size(); ++k) {
        WaitBuffer(kKsCloseWaitMs, k);
    }
    KsAccess().CloseHandle(handle_);
    handle_ = KSHANDLE{};
    // The handle is gone, so no request can still complete into the buffers.
    for (Buffer& b : buffers_) {
        b.storage.reset();
        b.data = nullptr;
        b.event.reset();
        b.overlapped.hEvent = nullptr;
    }
    dataOffset_ = 0;
}

bool CKsPin::GetState(std::uint32_t* state) {
    return state != nullptr &&
           GetProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, state, 4);
}

// state_ is the last state asked for, not one read back from the driver. Submit uses it to choose
// the preroll flag, so state changes should go through here.
bool CKsPin::SetState(std::uint32_t state) {
    if (state > KSSTATE_RUN || !IsValid()) {
        return false;
    }
    state_ = state;
    return SetProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, &state, 4);
}

// Queues buffer `k` and returns without waiting; its event is set when the driver is done. The
// buffer must not be in flight already, since its header and request record are overwritten here.
bool CKsPin::Submit(std::uint32_t k, bool write) {
    if (k >= buffers_.size() || buffers_[k].data == nullptr) {
        return false;
    }
    Buffer& b = buffers_[k];
    std::uint32_t extent = bufferBytes_;
    // Capture can spread bufferBytes_ over several reads. If it divides evenly, the parts are
    // equal: 4096 in 4 parts gives 1024 each. Otherwise the last part takes the remainder: 1000 in
    // 7 parts gives six of 166 and one of 4, again 1000 in total.
    if (!write && captureParts_ > 1) {
        extent = bufferBytes_ % captureParts_ == 0 ? bufferBytes_ / captureParts_
                 : k + 1 < captureParts_           ? bufferBytes_ / (captureParts_ - 1)
                                                   : bufferBytes_ % (captureParts_ - 1);
    }
    b.header = KSSTREAM_HEADER{};
    b.header.Size = sizeof(KSSTREAM_HEADER);
    b.header.Numerator = 1;
    b.header.Denominator = 1;
    b.header.FrameExtent = extent;
    // A write hands over a full buffer; a read starts at 0 and the driver fills in how much it
    // recorded.
    b.header.DataUsed = write ? bufferBytes_ : 0;
    b.header.Data = b.data;
    if (looped_) {
        b.header.OptionsFlags |= kLoopedData;
    }
    // Data written while the pin is paused is marked as preroll, queued ahead of the run state.
    if (write && state_ == KSSTATE_PAUSE) {
        b.header.OptionsFlags |= kPreroll;
    }
    // Must come before the request is sent: a reset afterwards could wipe out a completion that
    // had already arrived.
    b.event->Reset();
    b.overlapped = KSOVERLAPPED{b.event.get(), 0};
    std::uint32_t returned = 0;
    IKsAccess& access = KsAccess();
    if (access.DeviceIoControl(handle_, write ? IOCTL_KS_WRITE_STREAM : IOCTL_KS_READ_STREAM,
                               nullptr, 0, &b.header, sizeof b.header, &returned,
                               &b.overlapped)) {
        return true;
    }
    // The normal result of an overlapped request: it is queued and will complete later, so it
    // counts as success.
    if (access.LastError() == ERROR_IO_PENDING) {
        return true;
    }
    // Nothing was queued: the buffer is free again.
    b.event->Set();
    return false;
}

bool CKsPin::WriteBuffer(std::uint32_t k) { return Submit(k, true); }

bool CKsPin::ReadBuffer(std::uint32_t k) { return Submit(k, false); }

bool CKsPin::WaitBuffer(std::uint32_t timeoutMs, std::uint32_t k) {
    if (k >= buffers_.size()) {
        return false;
    }
    platform::Event* event = buffers_[k].event.get();
    // A buffer without an event has nothing pending, so the wait succeeds at once; after Close
    // this holds for every buffer in the array.
    return event == nullptr || event->Wait(timeoutMs) == WAIT_OBJECT_0;
}

// Polls without blocking. Unlike WaitBuffer, it answers false for a buffer without an event.
bool CKsPin::IsBufferDone(std::uint32_t k) {
    if (k >= buffers_.size() || buffers_[k].event == nullptr) {
        return false;
    }
    return buffers_[k].event->Wait(0) == WAIT_OBJECT_0;
}

// Gives the pin a full connect block from the start, so DataFormat and Format return a record,
// zeroed in the wave part, even before SetFormat.
CPCMAudioPin::CPCMAudioPin(CKsFilter* filter, std::uint32_t pinId) : CKsPin(filter, pinId) {
    BuildConnect();
}

// Rebuilds both headers from the current members and carries the wave format over. SetFormat and
// Create both come through here, so a field patched into the block elsewhere is lost on the next
// call.
bool CPCMAudioPin::BuildConnect() {
    // Keep a format already set: it follows the two headers.
    std::vector<std::uint8_t> format;
    if (connect_.size() >= kConnectBytes) {
        format.assign(connect_.begin() + 128, connect_.end());
    }
    connect_.assign(kConnectBytes, 0);
    if (!format.empty()) {
        connect_.resize(128 + format.size());
        std::copy(format.begin(), format.end(), connect_.begin() + 128);
    }
    KSPIN_CONNECT connect{};
    connect.Interface = {KSINTERFACESETID_Standard, looped_ ? 1u : 0u, 0};
    connect.Medium = {KSMEDIUMSETID_Standard, 0, 0};
    connect.PinId = pinId_;
    connect.Priority = {kPriorityNormal, 1};
    std::memcpy(connect_.data(), &connect, sizeof connect);
    std::uint16_t extra = 0;  // the format's cbSize
    // Read with memcpy from the stored format; it is 0 while no format has been set.
    std::memcpy(&extra, connect_.data() + 128 + offsetof(WAVEFORMATEX, cbSize), sizeof extra);
    KSDATAFORMAT data{};
    // 64 bytes of KSDATAFORMAT and 18 of WAVEFORMATEX, plus the extra bytes: an extensible format
    // with cbSize 22 gives 104, which is 64 + 40.
    data.FormatSize = 82u + extra;
    data.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    data.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    data.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    // Placed by the size of the first header, while the wave format sits at a fixed 128; the two
    // agree only as long as both headers together take 128 bytes.
    std::memcpy(connect_.data() + sizeof connect, &data, sizeof data);
    return true;
}

bool CPCMAudioPin::SetFormat(const WAVEFORMATEX& format) {
    // In memory form: the extensible record when the format says it is one, which callers
    // pass as the head of a WAVEFORMATEXTENSIBLE.
    const std::size_t bytes =
        format.cbSize >= 22 ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    // Growing comes before the copy, so the format fits and BuildConnect finds a block long enough
    // to keep it from.
    connect_.resize(std::max<std::size_t>(kConnectBytes, 128 + bytes), 0);
    std::memcpy(connect_.data() + 128, static_cast<const void*>(&format), bytes);
    return BuildConnect();
}

const WAVEFORMATEX* CPCMAudioPin::Format() const {
    return connect_.size() >= kConnectBytes
               ? reinterpret_cast<const WAVEFORMATEX*>(connect_.data() + 128)
               : nullptr;
}

// The unit the driver wants buffer sizes in, asked in two ways; an answer of 0 counts as none. The
// fallback is 10 ms of audio: 48000 Hz with 4-byte frames gives 480 * 4 = 1920 bytes. Without a
// format the result is 0, which AllocateBuffers refuses.
std::uint32_t CPCMAudioPin::FrameBytes() {
    KSALLOCATOR_FRAMING framing{};
    if (GetProperty(KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING, &framing,
                    sizeof framing) &&
        framing.FrameSize != 0) {
        return framing.FrameSize;
    }
    // The extended framing: a 112-byte answer whose first item's minimum frame size sits at 40.
    std::uint8_t extended[112] = {};
    std::uint32_t minimum = 0;
    if (GetProperty(KSPROPSETID_Connection, kExtendedFraming, extended, sizeof extended)) {
        std::memcpy(&minimum, extended + 40, 4);
        if (minimum != 0) {
            return minimum;
        }
    }
    const WAVEFORMATEX* format = Format();
    return format == nullptr ? 0 : format->nSamplesPerSec / 100 * format->nBlockAlign;
}

// Run after Create, which sizes the buffer array. Transfers use bufferBytes_, the engine's size
// rounded to whole driver frames, while the storage also covers the device's size. With 4-byte
// frames, 1000 engine frames, 480 device frames, a driver frame of 1920 and no offset,
// bufferBytes_ is 5760 and the storage 8192.
bool CPCMAudioPin::AllocateBuffers(std::uint32_t engineFrames, std::uint32_t deviceFrames,
                                   std::uint32_t dataOffset) {
    const WAVEFORMATEX* format = Format();
    if (format == nullptr || format->nBlockAlign == 0) {
        return false;
    }
    dataOffset_ = dataOffset;
    const std::uint32_t frame = FrameBytes();
    if (frame == 0) {
        return false;
    }
    const std::uint64_t align = format->nBlockAlign;
    bufferBytes_ = RoundUp(align * engineFrames, frame);
    const std::uint32_t deviceBytes = RoundUp(align * deviceFrames, frame);
    const std::uint64_t size =
        RoundUp(std::uint64_t{std::max(bufferBytes_, deviceBytes)} + dataOffset, kBufferRounding);
    for (Buffer& b : buffers_) {
        // Zeroed, so a buffer not yet filled holds zero bytes. The nothrow form turns lack of
        // memory into a false return.
        b.storage.reset(new (std::nothrow) std::uint8_t[size]());
        if (!b.storage) {
            return false;
        }
        // The audio starts behind `dataOffset` bytes; the room for them was added to the storage
        // size above.
        b.data = b.storage.get() + dataOffset;
    }
    return true;
}

// Reads into a local first, so a failed query leaves both the caller's value and the stored
// position_ as they were.
bool CPCMAudioPin::GetPosition(KSAUDIO_POSITION* position) {
    KSAUDIO_POSITION read{};
    if (position == nullptr ||
        !GetProperty(KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, &read, sizeof read)) {
        return false;
    }
    position_ = read;
    *position = read;
    return true;
}
