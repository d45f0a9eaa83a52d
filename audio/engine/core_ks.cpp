/*
 * Maps stereo device blocks onto multichannel driver pins that several blocks may share. Init
 * walks the filters and fills render_ and capture_ with records; Open stores a record number and a
 * direction in the block's private words, connects or joins the filter's open pin and points the
 * block's headers at the pin's buffers. From then on a call finds its pin through BlockPin, Queue
 * gathers the sharers' writes and IsHeaderDone turns a finished pin buffer into a finished header.
 * The sharers meet in the pin's shareCount, writeCount and partialBuffer. Init must come before
 * Open, and blocks must be closed before Shutdown, because the records they look up vanish there.
 */
#include "audio/engine/core_ks.h"

#include <algorithm>
#include <new>
#include <cstring>

#include "audio/data/status/last_audio_error.h"
#include "audio/engine/aud_extension.h"
#include "audio/engine/config.h"
#include "audio/engine/core32.h"
#include "audio/engine/ks_filter.h"
#include "audio/engine/ks_layer.h"
#include "audio/engine/wave_device_table.h"
#include "platform/system/thread.h"

namespace {

CCoreKSAdvise gKsAdvise;

// Returned by Open when the filter, or the pin in its slot, is not of the PCM class this core can
// drive.
constexpr MMRESULT kResultNotPcm = 5;
constexpr std::uint32_t kCloseSettleMs = 100;
constexpr std::uint32_t kCaptureWord = 1;

// The core's private words of a block: the record (index + 1), the pin in use, the direction.
std::uint32_t& RecordWord(DeviceBlock* block) { return block->privateWords[0]; }
// A flag, 0 or 1, not a pointer: the pin itself is fetched from the filter's open slot, so the
// sharers cannot hold stale copies of it.
std::uint32_t& PinWord(DeviceBlock* block) { return block->privateWords[1]; }
std::uint32_t& DirectionWord(DeviceBlock* block) { return block->privateWords[2]; }

// The whole pin's format for a stereo device's: every channel of the pin, same sample layout.
WAVEFORMATEXTENSIBLE WidenedFormat(const DeviceBlock& block, std::int32_t channels) {
    WAVEFORMATEXTENSIBLE format = block.Format();
    // Example: 16-bit stereo has a block align of 4, so a sample takes 2 bytes; on an 8-channel
    // pin the frame becomes 16 bytes, and at 48000 Hz the rate becomes 768000 bytes per second. A
    // format that is not stereo passes through unchanged.
    if (format.Format.nChannels == 2) {
        const std::uint16_t sampleBytes = format.Format.nBlockAlign / 2;
        format.Format.nChannels = static_cast<std::uint16_t>(channels);
        format.Format.nBlockAlign = static_cast<std::uint16_t>(sampleBytes * channels);
        format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * format.Format.nSamplesPerSec;
    }
    return format;
}

}  // namespace

CCoreKS& CCoreKS::Instance() {
    static CCoreKS* core = new CCoreKS();  // lives as long as the process
    return *core;
}

CCoreKS::~CCoreKS() = default;

HRESULT InitKernelStreamingCore() {
    const HRESULT hr = CCoreKS::Instance().Init();
    // Init's positive 1 (no kernel streaming) becomes S_OK here, so a system without it starts up
    // normally with an empty device list.
    return FAILED(hr) ? hr : S_OK;
}

void ShutdownKernelStreamingCore() { CCoreKS::Instance().Shutdown(); }

// The local switch is checked first and overrides the settings. With no root or no settings
// object, completions are counted.
bool CCoreKS::CountsOutputCompletions() {
    if (useInputEvent_) {
        return false;
    }
    CAudExtension* root = GetAudExtension();
    CConfig* config = root != nullptr ? root->Config() : nullptr;
    return config == nullptr || config->KsUseInputEvent() == 0;
}

HRESULT CCoreKS::Init() {
    render_.clear();
    capture_.clear();
    available_ = KsIsAvailable();
    if (!available_) {
        return 1;
    }
    KsFilterList* renderList = nullptr;
    KsFilterList* captureList = nullptr;
    if (const HRESULT hr = KsGetFilterLists(&renderList, &captureList); FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    for (auto& filter : *renderList) {
        // Collect also returns 1 for a filter with no usable audio pin. FAILED is false for it, so
        // that filter is passed over and the walk goes on; a negative status ends it.
        if (const HRESULT hr = Collect(filter.get(), filter->renderSinkPins, render_); FAILED(hr)) {
            SetLastAudioError(hr);
            return hr;
        }
    }
    for (auto& filter : *captureList) {
        if (const HRESULT hr = Collect(filter.get(), filter->capturePins, capture_); FAILED(hr)) {
            SetLastAudioError(hr);
            return hr;
        }
    }
    return S_OK;
}

// Takes the channel count from the first pin that announces a usable range, using the largest
// MaximumChannels among that pin's ranges, then adds one record per channel pair. Later pins are
// not examined once a count is found.
HRESULT CCoreKS::Collect(CKsFilter* filter, const std::vector<CKsPin*>& pins,
                         std::vector<std::unique_ptr<DeviceRecord>>& list) {
    std::uint32_t channels = 0;
    for (CKsPin* pin : pins) {
        ForEachKsDataRange(pin->dataRanges, [&](const std::uint8_t* bytes, std::uint32_t size) {
            // The range list can hold entries of other sizes; one that is not exactly an audio
            // range is skipped, since its bytes could not be read as one.
            if (size != sizeof(KSDATARANGE_AUDIO)) {
                return;
            }
            // Copied into a local so the fields are read from a properly aligned object, whatever
            // the alignment of the raw bytes.
            KSDATARANGE_AUDIO range;
            std::memcpy(&range, bytes, sizeof range);
            if (range.DataRange.MajorFormat == KSDATAFORMAT_TYPE_AUDIO &&
                IsKsWaveSubFormat(range.DataRange.SubFormat) && range.DataRange.SubFormat != GUID_NULL &&
                range.MaximumChannels > channels) {
                channels = range.MaximumChannels;
            }
        });
        if (channels != 0) {
            break;
        }
    }
    if (channels == 0) {
        return 1;
    }
    // Drivers announce at most a few dozen channels; more is not believed.
    channels = std::min<std::uint32_t>(channels, 64);
    // Example: 8 channels give records with firstChannel 0, 2, 4 and 6, each carrying channelCount
    // 8. A record needs the whole count later, to widen the format and to convert positions.
    for (std::uint32_t j = 0; j < channels; j += 2) {
        auto record = std::unique_ptr<DeviceRecord>(new (std::nothrow) DeviceRecord{
            filter, static_cast<std::int32_t>(j), static_cast<std::int32_t>(channels)});
        if (!record) {
            return E_OUTOFMEMORY;
        }
        list.push_back(std::move(record));
    }
    return S_OK;
}

void CCoreKS::Shutdown() {
    // The records point into the filters without owning them, so they are dropped before the layer
    // is unloaded. A block still holding a record number then finds no record, and BlockPin
    // answers null for it.
    render_.clear();
    capture_.clear();
    KsUnload();
}

const CCoreKS::DeviceRecord* CCoreKS::OutputRecord(std::uint32_t device) const {
    return device < render_.size() ? render_[device].get() : nullptr;
}

const CCoreKS::DeviceRecord* CCoreKS::InputRecord(std::uint32_t device) const {
    return device < capture_.size() ? capture_[device].get() : nullptr;
}

// The stored word is the index plus one, so 0 can mean no device: word 1 is the first record. The
// lookup is repeated on each call and bounds-checked, so a number beyond the current list yields
// null.
const CCoreKS::DeviceRecord* CCoreKS::BlockRecord(DeviceBlock* block) const {
    if (block == nullptr || RecordWord(block) == 0) {
        return nullptr;
    }
    const std::uint32_t index = RecordWord(block) - 1;
    return DirectionWord(block) == kCaptureWord ? InputRecord(index) : OutputRecord(index);
}

CPCMAudioPin* CCoreKS::BlockPin(DeviceBlock* block) const {
    const DeviceRecord* record = BlockRecord(block);
    // A block can have a record and yet no pin, for example after a failed open or after leaving a
    // pin that others still use. The pin word tells these apart, and callers treat null as closed.
    if (record == nullptr || PinWord(block) == 0 || record->filter == nullptr) {
        return nullptr;
    }
    CKsPin* pin = DirectionWord(block) == kCaptureWord ? record->filter->openCapturePin
                                                       : record->filter->openRenderPin;
    return dynamic_cast<CPCMAudioPin*>(pin);
}

DeviceBlock* CCoreKS::AllocDeviceBlock(std::int32_t total, std::int32_t active,
                                       std::int32_t bytes) {
    DeviceBlock* block = AllocLockedDeviceBlock(total, active, bytes);
    if (block != nullptr) {
        // Buffers are the pin's: set when the device opens.
        for (std::int32_t k = 0; k < block->headerCount; ++k) {
            block->Headers()[k].lpData = nullptr;
            block->bufferPointers[k] = nullptr;
        }
    }
    return block;
}

void CCoreKS::FreeDeviceBlock(DeviceBlock* block) { FreeLockedDeviceBlock(block); }

CAudCoreAdvise* CCoreKS::GetAdvise() { return &gKsAdvise; }

// The first event is ignored, because completions here are signalled by the pin's own buffer
// events, handed out by GetDeviceEvent.
std::int32_t CCoreKS::SetEvents(platform::Event*, platform::Event* engine) {
    m_engineEvent.store(engine, std::memory_order_release);
    return 1;
}

platform::Event* CCoreKS::GetDeviceEvent(DeviceBlock* block) {
    CPCMAudioPin* pin = BlockPin(block);
    // A negative ringIndex means the block has no current buffer, so there is no event to wait on.
    if (pin == nullptr || block->ringIndex < 0) {
        return nullptr;
    }
    return pin->BufferEvent(static_cast<std::uint32_t>(block->ringIndex));
}

// The same default as the wave API's core.
const WAVEFORMATEXTENSIBLE* CCoreKS::GetDefaultFormat(WAVEFORMATEXTENSIBLE* format,
                                                      std::int32_t* packing) {
    return CCore32::Instance().GetDefaultFormat(format, packing);
}

// The result is 0 on each path, and frames is left untouched when there is no pin or no usable
// format. Callers must therefore set it beforehand and must not take 0 as proof of a measurement.
MMRESULT CCoreKS::MeasureOutputDma(DeviceBlock* block, std::int32_t* frames) {
    CPCMAudioPin* pin = BlockPin(block);
    if (pin == nullptr || frames == nullptr) {
        return 0;
    }
    const WAVEFORMATEX* format = pin->Format();
    if (format == nullptr || format->nBlockAlign == 0) {
        return 0;
    }
    *frames = static_cast<std::int32_t>(pin->FrameBytes() / format->nBlockAlign);
    return 0;
}

std::uint32_t CCoreKS::OutGetNumDevs() { return static_cast<std::uint32_t>(render_.size()); }
std::uint32_t CCoreKS::InGetNumDevs() { return static_cast<std::uint32_t>(capture_.size()); }

MMRESULT CCoreKS::Caps(const std::vector<std::unique_ptr<DeviceRecord>>& list,
                       std::uint32_t device, CoreDeviceCaps* caps, std::uint32_t support) {
    if (device >= list.size()) {
        return kCoreResultBadDevice;
    }
    const DeviceRecord& record = *list[device];
    if (record.filter == nullptr || caps == nullptr) {
        return kCoreResultError;
    }
    const KsDeviceInterface& iface = record.filter->Interface();
    caps->kind = kCoreKindKernelStreaming;
    caps->support = support;
    CString name(iface.friendlyName);
    // With three or more channels the filter appears as several devices, so the pair is added to
    // tell them apart: firstChannel 2 on "Card" gives "Card 3/4". A mono or stereo filter has a
    // single record and keeps its plain name.
    if (record.channelCount >= 3) {
        CString pair;
        pair.Format(u"%s %d/%d", static_cast<const char16_t*>(name), record.firstChannel + 1,
                    record.firstChannel + 2);
        name = pair;
    }
    caps->name = name;
    caps->driverText = CString(iface.hardwareId);
    caps->secondText = CString(iface.description);
    return 0;
}

MMRESULT CCoreKS::OutGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) {
    return Caps(render_, device, caps, 32);
}

MMRESULT CCoreKS::InGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) {
    return Caps(capture_, device, caps, 0);
}

// Both directions go through here. The first opener of a filter's slot connects the pin from its
// own format and buffer count; a later one joins the pin as it stands and takes over its buffers.
MMRESULT CCoreKS::Open(DeviceBlock* block, std::uint32_t device, bool capture) {
    const auto& list = capture ? capture_ : render_;
    if (device >= list.size()) {
        return kCoreResultBadDevice;
    }
    if (block == nullptr) {
        return kCoreResultError;
    }
    if (PinWord(block) != 0) {
        return kCoreResultAllocated;
    }
    const DeviceRecord& record = *list[device];
    // These words name the record and direction, but BlockPin still treats the block as closed
    // until the pin word is set further down.
    RecordWord(block) = device + 1;
    DirectionWord(block) = capture ? kCaptureWord : 0;
    auto* filter = dynamic_cast<CPCMAudioFilter*>(record.filter);
    if (filter == nullptr) {
        return kResultNotPcm;
    }
    // A reference to the filter's own slot, not a copy: the pin made by the create call is read
    // back through it, and clearing it on failure clears the filter's entry too.
    CKsPin*& slot = capture ? filter->openCapturePin : filter->openRenderPin;
    if (slot == nullptr) {
        const WAVEFORMATEXTENSIBLE format = WidenedFormat(*block, record.channelCount);
        const std::uint32_t blockAlign = block->Format().Format.nBlockAlign;
        // The size is passed in frames because frames mean the same for the stereo block and the
        // widened pin. Example: a 2048-byte header at 4 bytes per frame gives 512.
        const std::uint32_t deviceFrames =
            blockAlign == 0 || block->headerCount == 0
                ? 0
                : block->Headers()[0].dwBufferLength / blockAlign;
        // The engine's buffer size, from the process's device table unless a caller set one.
        const std::int32_t tableFrames = GetWaveDeviceTable().BufferFrames();
        const std::uint32_t engineFrames =
            engineFrames_ != 0  ? engineFrames_
            : tableFrames > 0 ? static_cast<std::uint32_t>(tableFrames)
                              : deviceFrames;
        const auto count = static_cast<std::uint32_t>(block->headerCount);
        const bool made =
            capture ? filter->CreateCapturePin(format.Format, count, engineFrames, deviceFrames, 0)
                    : filter->CreateRenderPin(format.Format, count, engineFrames, deviceFrames,
                                              false, 0);
        if (!made) {
            // A failed connect can leave a pin in the slot. It is closed and the slot emptied,
            // otherwise the next open would join it as if it were connected.
            if (slot != nullptr) {
                slot->Close();
            }
            slot = nullptr;
            RecordWord(block) = 0;
            return kCoreResultBadFormat;
        }
    }
    auto* pin = dynamic_cast<CPCMAudioPin*>(slot);
    if (pin == nullptr) {
        return kResultNotPcm;
    }
    // This count is also the number of writes Queue waits for before a buffer goes to the driver.
    pin->shareCount += 1;
    PinWord(block) = 1;
    // Sharers get the same buffer addresses, with no offset for their channel pair, and the header
    // length becomes the pin buffer's full size instead of the size the block was allocated with.
    for (std::int32_t k = 0; k < block->headerCount; ++k) {
        auto* data = reinterpret_cast<char*>(pin->BufferData(static_cast<std::uint32_t>(k)));
        block->Headers()[k].lpData = data;
        block->bufferPointers[k] = data;
        block->Headers()[k].dwBufferLength = pin->BufferBytes();
    }
    // A marker that the block is open; there is no real wave handle behind it.
    block->deviceHandle = 1;
    return 0;
}

// Closing a block that has no pin succeeds and does nothing.
MMRESULT CCoreKS::Close(DeviceBlock* block) {
    CPCMAudioPin* pin = BlockPin(block);
    if (pin == nullptr) {
        return 0;
    }
    const DeviceRecord* record = BlockRecord(block);
    pin->shareCount = pin->shareCount > 0 ? pin->shareCount - 1 : 0;
    // The number of writes that completes a buffer has just changed, so a partly gathered buffer
    // is given up and counting starts again from zero.
    pin->writeCount = 0;
    pin->partialBuffer = -1;
    for (std::int32_t k = 0; k < block->headerCount; ++k) {
        block->Headers()[k].lpData = nullptr;
        block->bufferPointers[k] = nullptr;
    }
    // Makes BlockPin return null for this block, even while the pin stays open for others.
    PinWord(block) = 0;
    block->deviceHandle = 0;
    // Just the last sharer goes on to close the pin and sit through the settling wait, which
    // blocks the calling thread.
    if (pin->shareCount > 0) {
        return 0;
    }
    pin->Close();
    CKsPin*& slot = DirectionWord(block) == kCaptureWord ? record->filter->openCapturePin
                                                         : record->filter->openRenderPin;
    // An empty slot makes the next Open connect a new pin instead of joining the closed one.
    slot = nullptr;
    RecordWord(block) = 0;
    // Let the driver settle before the pin may be connected again.
    Sleep(kCloseSettleMs);
    return 0;
}

// Example with three sharers: the first two calls raise writeCount to 1 and 2 and return success
// without touching the driver; the third reaches shareCount and hands the buffer over. Calls are
// counted, not matched by index, so the sharers must queue the same header in the same round. A
// capture buffer is gathered the same way before it is given back for recording.
MMRESULT CCoreKS::Queue(DeviceBlock* block, std::int32_t header, bool capture) {
    CPCMAudioPin* pin = BlockPin(block);
    if (pin == nullptr) {
        return kCoreResultNotOpen;
    }
    if (header < 0 || header >= block->headerCount) {
        return kCoreResultError;
    }
    WAVEHDR* queued = block->Header(header);
    queued->dwFlags = (queued->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    queued->dwBytesRecorded = 0;
    pin->writeCount += 1;
    pin->partialBuffer = header;
    if (pin->writeCount >= pin->shareCount) {
        // Reset before the driver call, so the next round starts from zero even if this one fails.
        pin->writeCount = 0;
        pin->partialBuffer = -1;
        const auto k = static_cast<std::uint32_t>(header);
        if (!(capture ? pin->ReadBuffer(k) : pin->WriteBuffer(k))) {
            // Without the in-queue flag IsHeaderDone will not report this header as finished, and
            // the counters below are not raised for it.
            queued->dwFlags &= ~WHDR_INQUEUE;
            return kCoreResultError;
        }
    }
    block->queuedCount += 1;
    block->outstanding.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

MMRESULT CCoreKS::Pause(DeviceBlock* block) {
    if (block == nullptr) {
        return kCoreResultInvalidHandle;
    }
    CPCMAudioPin* pin = BlockPin(block);
    if (pin == nullptr) {
        return kCoreResultNotOpen;
    }
    // The state belongs to the shared pin, so another sharer may have paused it already. Returning
    // here avoids taking it back to acquire. From stop, the kernel-streaming order leads through
    // acquire to pause.
    if (pin->State() == KSSTATE_PAUSE) {
        return 0;
    }
    if (!pin->SetState(KSSTATE_ACQUIRE) || !pin->SetState(KSSTATE_PAUSE)) {
        return kCoreResultError;
    }
    return 0;
}

MMRESULT CCoreKS::Start(DeviceBlock* block) {
    if (block == nullptr) {
        return kCoreResultInvalidHandle;
    }
    CPCMAudioPin* pin = BlockPin(block);
    if (pin == nullptr) {
        return kCoreResultNotOpen;
    }
    // The first sharer to start sets the pin running for all of them; the later calls land here
    // and succeed.
    if (pin->State() == KSSTATE_RUN) {
        return 0;
    }
    return pin->SetState(KSSTATE_RUN) ? 0 : kCoreResultError;
}

// Stops the shared pin itself, and with it the stream of the other blocks that use it.
MMRESULT CCoreKS::Stop(DeviceBlock* block) {
    if (block == nullptr) {
        return kCoreResultInvalidHandle;
    }
    CPCMAudioPin* pin = BlockPin(block);
    if (pin == nullptr) {
        return kCoreResultNotOpen;
    }
    return pin->SetState(KSSTATE_STOP) ? 0 : kCoreResultError;
}

std::uint32_t CCoreKS::Position(DeviceBlock* block) {
    CPCMAudioPin* pin = BlockPin(block);
    KSAUDIO_POSITION position{};
    if (pin == nullptr || !pin->GetPosition(&position)) {
        return 0;
    }
    const WAVEFORMATEXTENSIBLE format = block->Format();
    // PlayOffset counts bytes of the pin's full frame, so the stereo frame is widened as in
    // WidenedFormat. Example: block align 4 on 8 channels gives a divisor of 16, and offset 16000
    // becomes frame 1000.
    std::uint64_t divisor = format.Format.nBlockAlign;
    if (format.Format.nChannels == 2) {
        // The record cannot be null here, since BlockPin needed it to find the pin.
        divisor = std::uint64_t{format.Format.nBlockAlign / 2u} *
                  static_cast<std::uint64_t>(BlockRecord(block)->channelCount);
    }
    return divisor == 0 ? 0 : static_cast<std::uint32_t>(position.PlayOffset / divisor);
}

MMRESULT CCoreKS::OutOpen(DeviceBlock* block, std::uint32_t device, std::uint32_t) {
    return Open(block, device, false);
}
MMRESULT CCoreKS::InOpen(DeviceBlock* block, std::uint32_t device, std::uint32_t) {
    return Open(block, device, true);
}
MMRESULT CCoreKS::OutClose(DeviceBlock* block) { return Close(block); }
MMRESULT CCoreKS::InClose(DeviceBlock* block) { return Close(block); }

// Preparing just sets the flag, with no driver call, because the header's memory belongs to the
// pin. The capture versions can therefore share these two methods.
MMRESULT CCoreKS::OutPrepareHeader(DeviceBlock* block, std::int32_t header) {
    if (WAVEHDR* h = block != nullptr ? block->Header(header) : nullptr) {
        h->dwFlags |= WHDR_PREPARED;
    }
    return 0;
}
MMRESULT CCoreKS::OutUnprepareHeader(DeviceBlock* block, std::int32_t header) {
    if (WAVEHDR* h = block != nullptr ? block->Header(header) : nullptr) {
        h->dwFlags &= ~WHDR_PREPARED;
    }
    return 0;
}
MMRESULT CCoreKS::InPrepareHeader(DeviceBlock* block, std::int32_t header) {
    return OutPrepareHeader(block, header);
}
MMRESULT CCoreKS::InUnprepareHeader(DeviceBlock* block, std::int32_t header) {
    return OutUnprepareHeader(block, header);
}

MMRESULT CCoreKS::OutWrite(DeviceBlock* block, std::int32_t header) {
    return Queue(block, header, false);
}
MMRESULT CCoreKS::InAddBuffer(DeviceBlock* block, std::int32_t header) {
    return Queue(block, header, true);
}
MMRESULT CCoreKS::OutPause(DeviceBlock* block) { return Pause(block); }
MMRESULT CCoreKS::InPause(DeviceBlock* block) { return Pause(block); }
MMRESULT CCoreKS::OutRestart(DeviceBlock* block) { return Start(block); }
MMRESULT CCoreKS::InStart(DeviceBlock* block) { return Start(block); }
MMRESULT CCoreKS::OutReset(DeviceBlock* block) { return Stop(block); }

MMRESULT CCoreKS::InStop(DeviceBlock* block) {
    const MMRESULT r = Stop(block);
    // The stopped pin's queued captures are no longer awaited, so the count is zeroed; if the stop
    // failed they may still complete and the count is kept.
    if (r == 0) {
        block->outstanding.store(0, std::memory_order_release);
    }
    return r;
}

// Polling changes the header: the first call that sees the buffer finished swaps in-queue for
// done, and later calls answer from the done flag until Queue clears it.
bool CCoreKS::IsHeaderDone(DeviceBlock* block, std::int32_t index) {
    WAVEHDR* header = block != nullptr ? block->Header(index) : nullptr;
    if (header == nullptr) {
        return false;
    }
    if ((header->dwFlags & WHDR_DONE) != 0) {
        return true;
    }
    CPCMAudioPin* pin = BlockPin(block);
    // A pin buffer's event stays set until it is handed to the driver again: a header is not
    // finished while it waits for the other sharers of its buffer.
    if (pin == nullptr || (header->dwFlags & WHDR_INQUEUE) == 0 ||
        (pin->writeCount != 0 && pin->partialBuffer == index) ||
        !pin->IsBufferDone(static_cast<std::uint32_t>(index))) {
        return false;
    }
    if (DirectionWord(block) == kCaptureWord) {
        const KSSTREAM_HEADER* recorded = pin->StreamHeader(static_cast<std::uint32_t>(index));
        // Capped at the header's length, so a reader trusting this count stays inside the buffer;
        // without a stream header nothing counts as recorded.
        header->dwBytesRecorded =
            recorded != nullptr ? std::min(recorded->DataUsed, header->dwBufferLength) : 0;
    }
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    return true;
}

platform::Event* KsCompletionEvent(CWaveDeviceTable& table, const CConfig* config) {
    CWaveCore* core = GetCurrentWaveCore();
    if (core == nullptr) {
        return nullptr;
    }
    CWaveInDev* in = table.TimingInput();
    if (config != nullptr && config->KsUseInputEvent() != 0 && in != nullptr && in->IsOpen() &&
        in->IsActive()) {
        // Once the input is chosen its answer is final: a null event is returned as it is, without
        // trying the output.
        return core->GetDeviceEvent(in->block);
    }
    CWaveOutDev* out = table.TimingOutput();
    return out != nullptr && out->IsOpen() ? core->GetDeviceEvent(out->block) : nullptr;
}

std::uint32_t CCoreKS::OutGetPosition(DeviceBlock* block) { return Position(block); }
std::uint32_t CCoreKS::InGetPosition(DeviceBlock* block) { return Position(block); }
