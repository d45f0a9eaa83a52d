// Kernel-streaming access over the wave devices' service: a pin is an open device whose
// requests are the headers it plays or records, so that requests complete in order, on the
// pin's period, paced by the installed clock where the device has no clock of its own.
#include "platform/audio/kernel_streaming.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <variant>

#include "platform/audio/backend.h"
#include "platform/audio/service.h"
#include "platform/midi/handle_table.h"
#include "platform/system/sync.h"

namespace platform::audio::detail {
namespace {

// Lists ALSA and simulated devices as filters, opens them as 32-bit tokens, and runs their pins on
// top of DeviceService. A stream goes from KsOpenFilter to KsCreatePin, then KsDeviceIoControl
// sets the pin's state and hands its buffers to submit; the pin's service moves each one and
// completeSlot reports it to the caller. One KsState holds the device list, guarded by its mutex,
// and the handle table of open filters and pins. A new pin is stopped, so queued buffers wait
// until its state is set to run. Errors that go through fail are kept per thread.
thread_local std::uint32_t tLastError = 0;

// Always returns false, so a caller can record the error and leave in one statement. Success does
// not clear the value in KsDeviceIoControl or KsCloseHandle, so it means something only after a
// call returned false.
bool fail(std::uint32_t error) {
    tLastError = error;
    return false;
}

struct KsPinDesc {
    std::uint32_t dataFlow = KSPIN_DATAFLOW_IN;
    std::uint32_t maxChannels = 2;
    std::uint32_t minBits = 16;
    std::uint32_t maxBits = 16;
    std::uint32_t minRate = 8000;
    std::uint32_t maxRate = 48000;
};

// Describes one device as listed at the last refresh. A pin's id is its index in `pins`, and a
// `framingFrames` of 0 leaves the period to be worked out from the format when a pin is created.
struct KsFilterDesc {
    KsDeviceInterface iface;
    std::vector<std::pair<GUID, std::uint32_t>> aliases;  // category and alias flags
    std::vector<KsPinDesc> pins;
    bool alsa = false;
    std::string alsaKey;
    std::uint32_t framingFrames = 0;
};

// A stream of a simulated filter: output goes nowhere, input is silence, on the clock.
class SimKsStream final : public Stream {
public:
    explicit SimKsStream(std::uint32_t period) : period_(period) {}
    bool paced() const override { return true; }
    std::uint32_t transferFrames() const override { return period_; }
    // Takes the full count at once and leaves the buffer untouched; since paced() is true, the
    // timing has to come from outside the stream.
    long transfer(std::uint8_t*, std::uint32_t frames) override { return frames; }

private:
    std::uint32_t period_;
};

struct KsPin;

// A request in flight: the header the service moves, and the caller's records.
struct KsSlot {
    WAVEHDR header{};
    KSSTREAM_HEADER* stream = nullptr;
    KSOVERLAPPED* overlapped = nullptr;
    bool capture = false;
    std::atomic<bool> busy{false};
};

struct KsPin {
    std::uint32_t filterToken = 0;
    std::uint32_t pinId = 0;
    bool capture = false;
    WAVEFORMATEXTENSIBLE format{};
    std::uint32_t framingBytes = 0;
    std::atomic<std::uint32_t> state{KSSTATE_STOP};
    // Total bytes accepted by submit after rounding to whole frames, for capture pins as well. A
    // stop does not set it back to 0.
    std::atomic<std::uint64_t> written{0};
    std::array<KsSlot, 64> slots;
    // Declared after `slots` so that it is destroyed first: the service may still refer to headers
    // that lie inside the slots.
    std::unique_ptr<DeviceService> service;
};

struct KsFilter {
    // A copy made when the filter was opened, so a later refresh of the device list changes
    // neither the pins nor the limits of an open filter.
    KsFilterDesc desc;
    // Guards `pinTokens` while KsCreatePin checks a pin and fills its entry.
    std::mutex mutex;
    std::vector<std::uint32_t> pinTokens;  // by pin id, 0 when the pin is free
};

using KsObject = std::variant<std::unique_ptr<KsFilter>, std::unique_ptr<KsPin>>;

// Completion of a request, on the pin's service thread: the stream header and the overlapped
// record first, then the event.
void completeSlot(std::uint32_t msg, DWORD_PTR p1) {
    // The service also reports other messages through the same callback; only a finished output or
    // input buffer carries a header to complete.
    if (msg != WOM_DONE && msg != WIM_DATA) {
        return;
    }
    auto* header = reinterpret_cast<WAVEHDR*>(p1);
    auto* slot = reinterpret_cast<KsSlot*>(header->dwUser);
    // An input buffer may come back partly filled, so its recorded count is used; an output buffer
    // counts in full, at the length submit rounded it to.
    std::uint32_t bytes = slot->capture ? header->dwBytesRecorded : header->dwBufferLength;
    if (slot->capture) {
        slot->stream->DataUsed = bytes;
    }
    slot->overlapped->BytesTransferred = bytes;
    // The event pointer is read before the slot is released, because another thread may claim the
    // slot at once and overwrite `overlapped`. The event is set last, so a thread woken by it
    // finds the byte counts written and the slot free.
    platform::Event* event = slot->overlapped->hEvent;
    slot->busy.store(false, std::memory_order_release);
    if (event != nullptr) {
        event->Set();
    }
}
void outDone(HWAVEOUT, std::uint32_t msg, DWORD_PTR, DWORD_PTR p1, DWORD_PTR) {
    completeSlot(msg, p1);
}
void inDone(HWAVEIN, std::uint32_t msg, DWORD_PTR, DWORD_PTR p1, DWORD_PTR) {
    completeSlot(msg, p1);
}

// `mutex` guards `filters`, `sims` and `configured`. The handle table is used without it by
// KsCreatePin, KsCloseHandle and KsDeviceIoControl.
struct KsState {
    std::mutex mutex;
    std::vector<KsFilterDesc> filters;
    std::vector<SimulatedKsOptions> sims;
    std::vector<std::string> configured;
    platform::midi::detail::HandleTable<KsObject> handles;

    // Rebuilds the whole list with the mutex held, which invalidates pointers returned by
    // findLocked. Instance numbers run on from the ALSA devices into the simulated ones: two PCMs
    // and one simulated filter get 0, 1 and 2.
    void refreshLocked() {
        filters.clear();
        std::uint32_t instance = 0;
        for (auto& p : listAlsaMmapPcms(configured)) {
            KsFilterDesc d;
            d.alsa = true;
            d.alsaKey = p.key;
            d.iface = {u"alsa:" + platform::text::fromUtf8(p.key), p.name, u"", u"snd_pcm",
                       u"libasound.so.2", u"ALSA PCM " + p.name,
                       u"ALSA\\" + platform::text::fromUtf8(p.key), instance++};
            d.aliases.push_back({KSCATEGORY_AUDIO, SPINT_ACTIVE});
            KsPinDesc pin{KSPIN_DATAFLOW_IN, p.maxChannels, p.minBits, p.maxBits, p.minRate,
                          p.maxRate};
            // The playback pin comes first, so a PCM with both directions has playback as pin 0
            // and capture as pin 1, while a capture-only PCM has capture as pin 0. Callers must
            // read the data flow rather than rely on the id.
            if (p.playback) {
                d.aliases.push_back({KSCATEGORY_RENDER, SPINT_ACTIVE});
                d.pins.push_back(pin);
            }
            if (p.capture) {
                d.aliases.push_back({KSCATEGORY_CAPTURE, SPINT_ACTIVE});
                // The direction is seen from the pin: data flows out of a capture pin to the
                // caller, and into a playback pin.
                pin.dataFlow = KSPIN_DATAFLOW_OUT;
                d.pins.push_back(pin);
            }
            filters.push_back(std::move(d));
        }
        for (auto& o : sims) {
            KsFilterDesc d;
            d.iface = {u"sim:" + o.name, o.name, u"", u"vexil_sim", u"", u"Simulated " + o.name,
                       u"SIM\\" + o.name, instance++};
            d.framingFrames = o.framingFrames;
            d.aliases.push_back({KSCATEGORY_AUDIO, SPINT_ACTIVE});
            // A removed alias keeps its active bit, giving 0x1 | 0x4 = 0x5. The filter is still
            // listed under the render category, so only the flags from KsGetInterfaceAlias show
            // the removal.
            d.aliases.push_back(
                {KSCATEGORY_RENDER, SPINT_ACTIVE | (o.renderAliasRemoved ? SPINT_REMOVED : 0)});
            KsPinDesc pin{KSPIN_DATAFLOW_IN, o.maxChannels, o.minBits, o.maxBits, o.minRate,
                          o.maxRate};
            d.pins.push_back(pin);
            if (o.capture) {
                d.aliases.push_back({KSCATEGORY_CAPTURE, SPINT_ACTIVE});
                pin.dataFlow = KSPIN_DATAFLOW_OUT;
                d.pins.push_back(pin);
            }
            filters.push_back(std::move(d));
        }
    }

    // Refreshes only when the list is empty, so a path can be opened without enumerating first;
    // otherwise the last list is searched as it stands. The pointer is good only while the mutex
    // is held and until the next refresh. With equal paths the first filter wins.
    const KsFilterDesc* findLocked(const std::u16string& path) {
        if (filters.empty()) {
            refreshLocked();
        }
        auto it = std::find_if(filters.begin(), filters.end(),
                               [&](auto& f) { return f.iface.devicePath == path; });
        return it != filters.end() ? &*it : nullptr;
    }
};

KsState& ks() {
    static KsState s;
    return s;
}

// Writes a property value: a size query (no output) answers the size needed.
bool answer(const void* value, std::uint32_t size, void* out, std::uint32_t outSize,
            std::uint32_t* returned) {
    *returned = size;
    if (outSize == 0) {
        return fail(ERROR_MORE_DATA);
    }
    if (out == nullptr || outSize < size) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(out, value, size);
    return true;
}

// A KSMULTIPLE_ITEM with one identifier.
bool answerIdentifier(const GUID& set, void* out, std::uint32_t outSize, std::uint32_t* returned) {
    struct {
        KSMULTIPLE_ITEM head;
        KSIDENTIFIER item;
    } v{{sizeof(KSMULTIPLE_ITEM) + sizeof(KSIDENTIFIER), 1}, {set, 0, 0}};
    return answer(&v, sizeof v, out, outSize, returned);
}

bool pinProperty(KsFilter& f, const KSP_PIN& request, void* out, std::uint32_t outSize,
                 std::uint32_t* returned) {
    const auto& pins = f.desc.pins;
    // The pin count concerns the whole filter, so it is answered before the pin id is checked and
    // the id in the request is ignored.
    if (request.Property.Id == KSPROPERTY_PIN_CTYPES) {
        auto count = static_cast<std::uint32_t>(pins.size());
        return answer(&count, sizeof count, out, outSize, returned);
    }
    if (request.PinId >= pins.size()) {
        return fail(ERROR_NOT_FOUND);
    }
    const KsPinDesc& pin = pins[request.PinId];
    switch (request.Property.Id) {
    case KSPROPERTY_PIN_DATAFLOW:
        return answer(&pin.dataFlow, 4, out, outSize, returned);
    case KSPROPERTY_PIN_COMMUNICATION:
        return answer(&KSPIN_COMMUNICATION_SINK, 4, out, outSize, returned);
    case KSPROPERTY_PIN_INTERFACES:
        return answerIdentifier(KSINTERFACESETID_Standard, out, outSize, returned);
    case KSPROPERTY_PIN_MEDIUMS:
        return answerIdentifier(KSMEDIUMSETID_Standard, out, outSize, returned);
    case KSPROPERTY_PIN_DATARANGES: {
        // The 8-byte header keeps the 8-byte aligned range free of padding: 8 + 88 gives a block
        // of 96 bytes holding one range. Value-initialising it clears the fields not set below.
        struct {
            KSMULTIPLE_ITEM head;
            KSDATARANGE_AUDIO range;
        } v{};
        v.head = {sizeof v, 1};
        v.range.DataRange = {sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                             KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
        v.range.MaximumChannels = pin.maxChannels;
        v.range.MinimumBitsPerSample = pin.minBits;
        v.range.MaximumBitsPerSample = pin.maxBits;
        v.range.MinimumSampleFrequency = pin.minRate;
        v.range.MaximumSampleFrequency = pin.maxRate;
        return answer(&v, sizeof v, out, outSize, returned);
    }
    default:
        return fail(ERROR_NOT_FOUND);
    }
}

// Any state from 0 to 3 can follow any other. Acquire and pause both hold the service and keep its
// queued requests, while stop also resets it, which hands pending requests back.
bool setState(KsPin& pin, std::uint32_t state) {
    if (state > KSSTATE_RUN) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    pin.state.store(state);
    if (state == KSSTATE_RUN) {
        pin.service->setRunning(true);
    } else {
        pin.service->setRunning(false);
        if (state == KSSTATE_STOP) {
            pin.service->reset();
            if (!pin.capture) {
                // Without this second call a stopped output pin would play the next buffer
                // submitted, before the caller set it to run.
                pin.service->setRunning(false);  // reset lets an output play again
            }
        }
    }
    return true;
}

// The connection state is the one property that can be set; for a set request `out` carries the
// new value in. A request without the set flag is treated as a read.
bool pinHandleProperty(KsPin& pin, const KSPROPERTY& p, void* out, std::uint32_t outSize,
                       std::uint32_t* returned) {
    bool set = (p.Flags & KSPROPERTY_TYPE_SET) != 0;
    if (p.Set == KSPROPSETID_Connection && p.Id == KSPROPERTY_CONNECTION_STATE) {
        if (set) {
            if (out == nullptr || outSize < 4) {
                return fail(ERROR_INVALID_PARAMETER);
            }
            std::uint32_t state = 0;
            // Copied bytewise because the caller's buffer need not be aligned for a 32-bit value.
            std::memcpy(&state, out, 4);
            *returned = 0;
            return setState(pin, state);
        }
        std::uint32_t state = pin.state.load();
        return answer(&state, 4, out, outSize, returned);
    }
    if (set) {
        return fail(ERROR_NOT_FOUND);
    }
    if (p.Set == KSPROPSETID_Connection && p.Id == KSPROPERTY_CONNECTION_ALLOCATORFRAMING) {
        // Announces one frame of one period in bytes: 480 sample frames of 16-bit stereo make 480
        // * 4 = 1920.
        KSALLOCATOR_FRAMING framing{0, 0, 1, pin.framingBytes, 0, 0};
        return answer(&framing, sizeof framing, out, outSize, returned);
    }
    if (p.Set == KSPROPSETID_Audio && p.Id == KSPROPERTY_AUDIO_POSITION) {
        // The service counts sample frames and the record wants bytes, so the position is scaled
        // by the block size to match `written`.
        KSAUDIO_POSITION position{pin.service->positionFrames() * pin.format.Format.nBlockAlign,
                                  pin.written.load()};
        return answer(&position, sizeof position, out, outSize, returned);
    }
    // Tells an unserved property of a known set from a set that pins do not serve at all.
    return fail(p.Set == KSPROPSETID_Connection || p.Set == KSPROPSETID_Audio ? ERROR_NOT_FOUND
                                                                              : ERROR_SET_NOT_FOUND);
}

// Turns a stream header into a wave header and queues it. An accepted request also returns false,
// with ERROR_IO_PENDING, so callers must look at the error to tell it from a failure.
bool submit(KsPin& pin, bool write, void* out, std::uint32_t outSize, KSOVERLAPPED* ov) {
    // Rejects the wrong direction: a write to a capture pin makes both sides true, a read from an
    // output pin makes both false.
    if (write == pin.capture) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    auto* stream = static_cast<KSSTREAM_HEADER*>(out);
    if (stream == nullptr || outSize < sizeof(KSSTREAM_HEADER) || ov == nullptr ||
        stream->Data == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    std::uint32_t align = pin.format.Format.nBlockAlign;
    // A write sends the bytes in use, a read offers the whole buffer. The count is cut to whole
    // frames: 1922 bytes with 4-byte frames become 1920, and anything below one frame is refused
    // as 0.
    std::uint32_t bytes = write ? stream->DataUsed : stream->FrameExtent;
    bytes -= bytes % align;
    if (bytes == 0) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    KsSlot* slot = nullptr;
    for (auto& s : pin.slots) {
        bool idle = false;
        // The atomic exchange lets several threads submit to one pin without a lock, each getting
        // its own slot. With all 64 slots in flight the next request fails until one completes.
        if (s.busy.compare_exchange_strong(idle, true)) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    slot->stream = stream;
    slot->overlapped = ov;
    slot->capture = pin.capture;
    slot->header = WAVEHDR{};
    slot->header.lpData = static_cast<char*>(stream->Data);
    slot->header.dwBufferLength = bytes;
    slot->header.dwUser = reinterpret_cast<DWORD_PTR>(slot);
    // Marked as prepared here because this path has no separate prepare step for its headers.
    slot->header.dwFlags = WHDR_PREPARED;
    ov->BytesTransferred = 0;
    // Must come before queueing: the service thread may complete the request at once, and a later
    // reset would wipe out that signal and leave the caller waiting.
    if (ov->hEvent != nullptr) {
        ov->hEvent->Reset();
    }
    if (pin.service->queue(&slot->header) != MMSYSERR_NOERROR) {
        // The request never started, so its slot is given back here; the event stays reset, and
        // the caller must not wait on it.
        slot->busy.store(false);
        return fail(ERROR_INVALID_HANDLE);
    }
    pin.written.fetch_add(bytes);
    return fail(ERROR_IO_PENDING);
}

}  // namespace
}  // namespace platform::audio::detail

using namespace platform::audio::detail;

// Refreshes the list on each call, so newly found devices show up here. The results are copies and
// stay valid after the lock is released.
std::vector<KsDeviceInterface> KsEnumerateDeviceInterfaces(const GUID& category) {
    auto& s = ks();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.refreshLocked();
    std::vector<KsDeviceInterface> out;
    for (auto& f : s.filters) {
        for (auto& [c, flags] : f.aliases) {
            if (c == category) {
                out.push_back(f.iface);
            }
        }
    }
    return out;
}

// A result of 0 stands both for an unknown path and for a device without an alias in that
// category.
std::uint32_t KsGetInterfaceAlias(const std::u16string& devicePath, const GUID& category) {
    auto& s = ks();
    std::lock_guard<std::mutex> hold(s.mutex);
    const KsFilterDesc* f = s.findLocked(devicePath);
    if (f != nullptr) {
        for (auto& [c, flags] : f->aliases) {
            if (c == category) {
                return flags;
            }
        }
    }
    return 0;
}

KSHANDLE KsOpenFilter(const std::u16string& devicePath) {
    auto& s = ks();
    std::lock_guard<std::mutex> hold(s.mutex);
    const KsFilterDesc* d = s.findLocked(devicePath);
    if (d == nullptr) {
        tLastError = ERROR_NOT_FOUND;
        return KSHANDLE{};
    }
    auto filter = std::make_unique<KsFilter>();
    filter->desc = *d;
    filter->pinTokens.assign(d->pins.size(), 0);
    std::uint32_t token = s.handles.insert(std::make_unique<KsObject>(std::move(filter)));
    // The handle table answers 0 when it cannot take the object; the caller then gets the null
    // handle and this error.
    tLastError = token != 0 ? 0 : ERROR_INSUFFICIENT_BUFFER;
    return KSHANDLE{token};
}

// Returns its error directly and does not record it for KsGetLastError. The access argument is
// ignored.
std::uint32_t KsCreatePin(KSHANDLE filterHandle, const void* connect, std::uint32_t,
                          KSHANDLE* pinHandle) {
    auto& s = ks();
    if (pinHandle == nullptr || connect == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *pinHandle = KSHANDLE{};
    auto lease = s.handles.acquire(static_cast<std::uint32_t>(filterHandle));
    if (!lease || !std::holds_alternative<std::unique_ptr<KsFilter>>(*lease.get())) {
        return ERROR_INVALID_HANDLE;
    }
    KsFilter& f = *std::get<std::unique_ptr<KsFilter>>(*lease.get());
    KSPIN_CONNECT c{};
    KSDATAFORMAT df{};
    std::memcpy(&c, connect, sizeof c);
    std::memcpy(&df, static_cast<const std::uint8_t*>(connect) + sizeof c, sizeof df);
    // The two fixed records take 64 bytes each, so the wave format starts at offset 128. It is not
    // read until the format size has been checked below.
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(static_cast<const std::uint8_t*>(connect) +
                                                             sizeof c + sizeof df);
    if (c.PinId >= f.desc.pins.size() || !(c.Interface.Set == KSINTERFACESETID_Standard) ||
        c.Interface.Id != 0 || !(c.Medium.Set == KSMEDIUMSETID_Standard)) {
        return ERROR_INVALID_PARAMETER;
    }
    const KsPinDesc& desc = f.desc.pins[c.PinId];
    // The order matters: the announced size is tested before `wave` is first read. With a
    // simulated filter's default limits, stereo 24-bit at 44100 Hz is within range, while six
    // channels or 4000 Hz give ERROR_BAD_FORMAT.
    if (!(df.MajorFormat == KSDATAFORMAT_TYPE_AUDIO) ||
        !(df.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) ||
        df.FormatSize < sizeof df + platform::media::kWaveFormatExBytes || !formatIsSound(*wave) ||
        wave->nChannels > desc.maxChannels || wave->wBitsPerSample < desc.minBits ||
        wave->wBitsPerSample > desc.maxBits || wave->nSamplesPerSec < desc.minRate ||
        wave->nSamplesPerSec > desc.maxRate) {
        return ERROR_BAD_FORMAT;
    }
    WAVEFORMATEXTENSIBLE format = copyFormat(wave);
    // Held to the end of the call, so two threads creating the same pin cannot both find it free.
    std::lock_guard<std::mutex> hold(f.mutex);
    // Closing a pin does not clear its entry here, so a nonzero token may be stale. Only a token
    // the handle table still knows makes the pin busy.
    if (f.pinTokens[c.PinId] != 0 && s.handles.acquire(f.pinTokens[c.PinId])) {
        return ERROR_DEVICE_BUSY;
    }
    bool capture = desc.dataFlow == KSPIN_DATAFLOW_OUT;
    std::uint32_t period =
        f.desc.framingFrames != 0 ? f.desc.framingFrames : tenMsFrames(format.Format);
    std::unique_ptr<Stream> stream;
    if (f.desc.alsa) {
        MMRESULT r = openAlsaMmapStream(f.desc.alsaKey, capture, format.Format, period, stream);
        if (r != MMSYSERR_NOERROR) {
            // A PCM held by someone else is reported as busy; every other failure to open it
            // counts as a format it cannot take.
            return r == MMSYSERR_ALLOCATED ? ERROR_DEVICE_BUSY : ERROR_BAD_FORMAT;
        }
    } else {
        stream = std::make_unique<SimKsStream>(period);
    }
    auto pin = std::make_unique<KsPin>();
    pin->filterToken = static_cast<std::uint32_t>(filterHandle);
    pin->pinId = c.PinId;
    pin->capture = capture;
    pin->format = format;
    // Uses the period the opened stream reports, not the one asked for, since this value is
    // announced as the allocator framing.
    pin->framingBytes = stream->transferFrames() * format.Format.nBlockAlign;
    Notifier notifier{CALLBACK_FUNCTION,
                      capture ? reinterpret_cast<DWORD_PTR>(&inDone)
                              : reinterpret_cast<DWORD_PTR>(&outDone),
                      0, 0, capture};
    pin->service = std::make_unique<DeviceService>(capture, std::move(stream), format.Format,
                                                   notifier);
    pin->service->setRunning(false);  // a new pin is stopped
    // Ownership of the pin moves into the handle table on the next line, so the service is kept by
    // plain pointer for the steps that need the token.
    auto* service = pin->service.get();
    std::uint32_t token = s.handles.insert(std::make_unique<KsObject>(std::move(pin)));
    if (token == 0) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // The service gets its handle before it begins, and the pin is entered in the filter only
    // after that; if the table was full, the service was never begun and the pin stays free.
    service->setHandle(token);
    service->begin();
    f.pinTokens[c.PinId] = token;
    *pinHandle = KSHANDLE{token};
    return 0;
}

bool KsCloseHandle(KSHANDLE handle) {
    auto& s = ks();
    // Taking the object out of the table first makes the token unusable for new calls before the
    // requests are wound up.
    auto object = s.handles.retire(static_cast<std::uint32_t>(handle));
    if (object == nullptr) {
        return fail(ERROR_INVALID_HANDLE);
    }
    if (auto* pin = std::get_if<std::unique_ptr<KsPin>>(object.get())) {
        (*pin)->service->reset();  // pending requests complete
        (*pin)->service->close();
    } else {
        // A filter's pins go with it.
        for (std::uint32_t t : std::get<std::unique_ptr<KsFilter>>(*object)->pinTokens) {
            // Free pins hold 0, and pins closed on their own leave a token that retire no longer
            // finds; both are skipped.
            if (auto pin = t != 0 ? s.handles.retire(t) : nullptr) {
                std::get<std::unique_ptr<KsPin>>(*pin)->service->reset();
                std::get<std::unique_ptr<KsPin>>(*pin)->service->close();
            }
        }
    }
    return true;
}

// Stream requests need a pin handle. Property requests go by the kind of object behind the token:
// pins serve connection and audio properties, filters serve only the pin set.
bool KsDeviceIoControl(KSHANDLE handle, std::uint32_t code, void* in, std::uint32_t inSize,
                       void* out, std::uint32_t outSize, std::uint32_t* returned,
                       KSOVERLAPPED* overlapped) {
    std::uint32_t local = 0;
    // Gives the answer functions a place to store the size when the caller passes no pointer; it
    // starts at 0, so failures before an answer report no bytes.
    std::uint32_t* got = returned != nullptr ? returned : &local;
    *got = 0;
    auto lease = ks().handles.acquire(static_cast<std::uint32_t>(handle));
    if (!lease) {
        return fail(ERROR_INVALID_HANDLE);
    }
    KsObject& object = *lease.get();
    if (code == IOCTL_KS_WRITE_STREAM || code == IOCTL_KS_READ_STREAM) {
        auto* pin = std::get_if<std::unique_ptr<KsPin>>(&object);
        if (pin == nullptr) {
            return fail(ERROR_INVALID_PARAMETER);
        }
        return submit(**pin, code == IOCTL_KS_WRITE_STREAM, out, outSize, overlapped);
    }
    if (code != IOCTL_KS_PROPERTY || in == nullptr || inSize < sizeof(KSPROPERTY)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    KSPROPERTY p{};
    std::memcpy(&p, in, sizeof p);
    if (auto* pin = std::get_if<std::unique_ptr<KsPin>>(&object)) {
        return pinHandleProperty(**pin, p, out, outSize, got);
    }
    auto& filter = *std::get<std::unique_ptr<KsFilter>>(object);
    if (!(p.Set == KSPROPSETID_Pin)) {
        return fail(ERROR_SET_NOT_FOUND);
    }
    // Filter properties can only be read, and each needs the full 32-byte KSP_PIN, even the pin
    // count that ignores the id.
    if ((p.Flags & KSPROPERTY_TYPE_GET) == 0 || inSize < sizeof(KSP_PIN)) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    KSP_PIN request{};
    std::memcpy(&request, in, sizeof request);
    return pinProperty(filter, request, out, outSize, got);
}

// Gives the calling thread's own value, so it must be asked on the thread whose call failed.
std::uint32_t KsGetLastError() { return tLastError; }

namespace platform::audio {

// The filter can be opened at once under the path "sim:" followed by its name. A second filter of
// the same name is listed too, but opening that path finds the first.
void AddSimulatedKsFilter(SimulatedKsOptions options) {
    auto& s = ks();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.sims.push_back(std::move(options));
    s.refreshLocked();
}

// Replaces the earlier keys rather than adding to them. Filters already open keep working from
// their own copy.
void SetConfiguredKsPcms(std::vector<std::string> keys) {
    auto& s = ks();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.configured = std::move(keys);
    s.refreshLocked();
}

// Removes the simulated filters from the list only; handles already open on them stay valid until
// they are closed.
void RemoveSimulatedKsFilters() {
    auto& s = ks();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.sims.clear();
    s.refreshLocked();
}

}  // namespace platform::audio
