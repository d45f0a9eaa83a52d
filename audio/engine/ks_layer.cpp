/*
 * Finds the machine's kernel-streaming filters, caches one list for rendering and one for capture,
 * and carries the synchronous requests the filter classes send. Loading has to come first: it
 * fills a pool of events, and without a free event a request fails before it reaches the device.
 * Enumeration then walks the device interfaces of a category, builds a filter object for each
 * match, and opens it and reads its pins as asked. System calls go through a replaceable access
 * object. Unloading drops the cached lists and then the pool.
 */
#include "audio/engine/ks_layer.h"

#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "audio/engine/ks_filter.h"
#include "audio/engine/ks_topology.h"
#include "foundation/threads/debug_log.h"
#include "platform/system/sync.h"

namespace {

// Forwards each call to the platform layer. Since it reports the library as present, the "not
// present" path of loading can be reached only through a replacement object.
class PlatformKsAccess final : public IKsAccess {
public:
    bool LibraryPresent() override { return true; }
    std::vector<KsDeviceInterface> EnumerateInterfaces(const GUID& category) override {
        return KsEnumerateDeviceInterfaces(category);
    }
    std::uint32_t InterfaceAlias(const std::u16string& path, const GUID& category) override {
        return KsGetInterfaceAlias(path, category);
    }
    KSHANDLE OpenFilter(const std::u16string& path) override { return KsOpenFilter(path); }
    std::uint32_t CreatePin(KSHANDLE filter, const void* connect, KSHANDLE* pin) override {
        return KsCreatePin(filter, connect, 0xC0000000u, pin);
    }
    bool CloseHandle(KSHANDLE handle) override { return KsCloseHandle(handle); }
    bool DeviceIoControl(KSHANDLE handle, std::uint32_t code, void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t* returned,
                         KSOVERLAPPED* overlapped) override {
        return KsDeviceIoControl(handle, code, in, inSize, out, outSize, returned, overlapped);
    }
    std::uint32_t LastError() override { return KsGetLastError(); }
};

PlatformKsAccess gPlatformAccess;
// Null selects the platform object above. A replacement is borrowed, not owned, so it must outlive
// the requests made through it.
std::atomic<IKsAccess*> gAccess{nullptr};

// Upper limit of requests under way at once: a seventeenth simultaneous one fails immediately
// instead of waiting for a slot.
constexpr std::size_t kPoolEvents = 16;

// Events for synchronous requests: a fixed free list, taken and returned under its lock.
struct EventPool {
    std::mutex mutex;
    std::array<std::unique_ptr<platform::Event>, kPoolEvents> events;
    std::array<bool, kPoolEvents> taken{};
    bool ready = false;

    bool Init() {
        std::lock_guard<std::mutex> hold(mutex);
        if (ready) {
            return true;
        }
        for (auto& e : events) {
            e = std::make_unique<platform::Event>(false, false);
        }
        taken.fill(false);
        ready = true;
        return true;
    }
    // No request may be under way here, because events still taken are freed too. Afterwards Take
    // answers -1 until Init runs again.
    void Destroy() {
        std::lock_guard<std::mutex> hold(mutex);
        for (auto& e : events) {
            e.reset();
        }
        ready = false;
    }
    // Hands out the lowest free slot, or -1 when the pool is not ready or all slots are taken. The
    // caller must return a slot with Give.
    std::int32_t Take() {
        std::lock_guard<std::mutex> hold(mutex);
        if (!ready) {
            return -1;
        }
        for (std::size_t i = 0; i < kPoolEvents; ++i) {
            if (!taken[i]) {
                taken[i] = true;
                return static_cast<std::int32_t>(i);
            }
        }
        return -1;
    }
    // Accepts only an index obtained from Take; -1 must not be passed, as the index is not
    // checked.
    void Give(std::int32_t i) {
        std::lock_guard<std::mutex> hold(mutex);
        taken[static_cast<std::size_t>(i)] = false;
    }
};

// Only the log level is atomic. The flag and the lists have no lock, so callers must keep loading,
// listing and unloading from overlapping.
struct LayerState {
    bool loaded = false;
    std::atomic<std::uint32_t> logLevel{1};
    std::unique_ptr<KsFilterList> render;
    std::unique_ptr<KsFilterList> capture;
};

EventPool& Pool() {
    static EventPool pool;
    return pool;
}

LayerState& Layer() {
    static LayerState state;
    return state;
}

// Both fragments must occur, in either order and with this exact case; a name with just one of
// them does not match.
bool NameIsRageCard(const std::u16string& name) {
    return name.find(u"ATI ") != std::u16string::npos &&
           name.find(u"Rage") != std::u16string::npos;
}

// An unlisted kind yields a plain filter that carries the kind number. The result is null if the
// object's memory cannot be had, and the enumeration then skips that interface.
std::unique_ptr<CKsFilter> MakeFilter(const KsDeviceInterface& iface, std::int32_t kind) {
    switch (kind) {
    case kKsFilterPcmAudio:
        return std::unique_ptr<CKsFilter>(new (std::nothrow) CPCMAudioFilter(iface));
    case kKsFilterTopology:
        return std::unique_ptr<CKsFilter>(new (std::nothrow) CTopologyFilter(iface));
    case kKsFilterSysAudio:
        return std::unique_ptr<CKsFilter>(new (std::nothrow) CSysAudio(iface));
    default:
        return std::unique_ptr<CKsFilter>(new (std::nothrow) CKsFilter(iface, kind));
    }
}

}  // namespace

IKsAccess& KsAccess() {
    IKsAccess* access = gAccess.load(std::memory_order_acquire);
    return access != nullptr ? *access : gPlatformAccess;
}

void SetKsAccess(IKsAccess* access) { gAccess.store(access, std::memory_order_release); }

bool LoadKernelStreamingLibraries() {
    LayerState& layer = Layer();
    if (layer.loaded) {
        return true;
    }
    // Read ahead of the library check so that its failure message already obeys the configured
    // level.
    layer.logLevel.store(ReadKsLogLevel());
    if (!KsAccess().LibraryPresent()) {
        KsLog(1, u"Kernel streaming: the audio library is not present");
        return false;
    }
    layer.loaded = Pool().Init();
    return layer.loaded;
}

bool KsIsLoaded() { return Layer().loaded; }

std::uint32_t KsLogLevel() { return Layer().logLevel.load(); }

namespace {
std::atomic<KsLogObserver> gKsLogObserver{nullptr};

// Appends the pin ids to the title, so pins 0 and 2 give the title followed by " 0 2". The digits
// are widened one by one because std::to_string returns narrow characters.
void KsLogPinList(const char16_t* title, const std::vector<CKsPin*>& pins) {
    std::u16string line = title;
    for (const CKsPin* pin : pins) {
        line += u' ';
        for (const char c : std::to_string(pin->PinId())) {
            line += static_cast<char16_t>(c);
        }
    }
    KsLog(kKsLogPins, line);
}
}  // namespace

void SetKsLogObserver(KsLogObserver observer) { gKsLogObserver.store(observer); }

void KsLog(std::uint32_t level, const std::u16string& text) {
    // The observer receives messages of every level, before the threshold is applied. Loading it
    // once into a local keeps a concurrent reset to null from slipping in between test and call.
    if (const KsLogObserver observer = gKsLogObserver.load()) {
        observer(level, text);
    }
    if (level <= KsLogLevel()) {
        // The text is passed as an argument, not as the format, so a percent sign in a device name
        // is printed as it is.
        foundation::AudioEngineLog().Trace(u"%s", text.c_str());
    }
}

void KsListViablePins(const KsFilterList& list) {
    for (const std::unique_ptr<CKsFilter>& filter : list) {
        KsLog(kKsLogPins, u"Filter " + filter->Interface().friendlyName);
        KsLogPinList(u"Viable Render Sink Pins", filter->renderSinkPins);
        KsLogPinList(u"Viable Render Source Pins", filter->renderSourcePins);
        KsLogPinList(u"Viable Capture Pins:", filter->capturePins);
        KsLogPinList(u"Viable Capture Source Pins", filter->captureSourcePins);
    }
}


bool KsUnload() {
    LayerState& layer = Layer();
    // The filters go before the pool: closing their pins sends stop requests, which need pool
    // events.
    layer.render.reset();
    layer.capture.reset();
    Pool().Destroy();
    layer.loaded = false;
    return true;
}

// Appends to the list without clearing it. False means unusable categories only; finding nothing
// still returns true, so callers must check the list themselves.
bool KsEnumerateFilters(KsFilterList& list, std::int32_t kind, const GUID* categories,
                        std::int32_t count, bool enumeratePins, bool open) {
    if (categories == nullptr || count <= 0 || categories[0] == GUID_NULL) {
        return false;
    }
    IKsAccess& access = KsAccess();
    for (const KsDeviceInterface& iface : access.EnumerateInterfaces(categories[0])) {
        bool inAll = true;
        // The first category supplies the candidates, and each further one must have a live alias
        // of the same device path. With a count of 1 the loop is skipped and every candidate
        // passes.
        for (std::int32_t k = 1; k < count && inAll; ++k) {
            const std::uint32_t flags = access.InterfaceAlias(iface.devicePath, categories[k]);
            inAll = flags != 0 && (flags & SPINT_REMOVED) == 0;
        }
        if (!inAll) {
            continue;
        }
        // That card family's filters hang when streamed this way.
        if (kind == kKsFilterPcmAudio && NameIsRageCard(iface.friendlyName)) {
            continue;
        }
        std::unique_ptr<CKsFilter> filter = MakeFilter(iface, kind);
        if (!filter) {
            continue;
        }
        // Reading pins implies opening, as the pin requests need the filter's handle. With neither
        // flag set, the filter is listed unopened.
        if (open || enumeratePins) {
            bool ok = filter->Open();
            if (ok && enumeratePins) {
                ok = filter->EnumeratePins();
            }
            if (!ok) {
                // Drops just this filter, whether it failed to open or has no viable pin, and goes
                // on with the next interface.
                continue;
            }
        }
        list.push_back(std::move(filter));
    }
    KsListViablePins(list);
    return true;
}

// Lists PCM filters registered under both the audio category and the given one. E_FAIL stands for
// an empty list, which the capture side of KsGetFilterLists tolerates.
HRESULT KsCreateFilterList(KsFilterList& list, const GUID& category) {
    const GUID categories[2] = {KSCATEGORY_AUDIO, category};
    const bool ok = KsEnumerateFilters(list, kKsFilterPcmAudio, categories, 2, true, true);
    if (!ok) {
        return E_OUTOFMEMORY;
    }
    return list.empty() ? E_FAIL : S_OK;
}

// Each list is built at the first call and reused until KsUnload, which invalidates the pointers
// given out here. Either argument may be null; passing two nulls merely builds the lists.
HRESULT KsGetFilterLists(KsFilterList** render, KsFilterList** capture) {
    LayerState& layer = Layer();
    if (!layer.render) {
        layer.render = std::make_unique<KsFilterList>();
        if (const HRESULT hr = KsCreateFilterList(*layer.render, KSCATEGORY_RENDER); FAILED(hr)) {
            return hr;
        }
    }
    if (!layer.capture) {
        layer.capture = std::make_unique<KsFilterList>();
        // A machine without inputs still plays: only a failed enumeration fails here.
        if (const HRESULT hr = KsCreateFilterList(*layer.capture, KSCATEGORY_CAPTURE);
            FAILED(hr) && hr != E_FAIL) {
            return hr;
        }
    }
    if (render != nullptr) {
        *render = layer.render.get();
    }
    if (capture != nullptr) {
        *capture = layer.capture.get();
    }
    return S_OK;
}

bool KsIsAvailable() {
    return LoadKernelStreamingLibraries() && SUCCEEDED(KsGetFilterLists(nullptr, nullptr));
}

// Issues an overlapped request and blocks until it ends. It fails on a null handle, leaving the
// returned count untouched, or when no pool event is free, setting the count to 0.
bool KsSyncDeviceIoControl(KSHANDLE handle, std::uint32_t code, void* in, std::uint32_t inSize,
                           void* out, std::uint32_t outSize, std::uint32_t* returned) {
    std::uint32_t local = 0;
    std::uint32_t& bytes = returned != nullptr ? *returned : local;
    if (handle == KSHANDLE{}) {
        return false;
    }
    EventPool& pool = Pool();
    const std::int32_t node = pool.Take();
    if (node < 0) {
        bytes = 0;
        return false;
    }
    // Read without the pool's lock, since a taken slot belongs to this request until Give.
    platform::Event* event = pool.events[static_cast<std::size_t>(node)].get();
    KSOVERLAPPED overlapped{event, 0};
    IKsAccess& access = KsAccess();
    bool ok = access.DeviceIoControl(handle, code, in, inSize, out, outSize, &bytes, &overlapped);
    if (!ok) {
        // Fetched straight after the failed call, before another system call can replace it.
        const std::uint32_t error = access.LastError();
        if (error == ERROR_IO_PENDING) {
            // The wait has no time limit because the device may use the overlapped record and the
            // caller's buffers until completion; returning earlier would leave it writing to dead
            // stack memory. The byte count is known only then, hence the copy from the record.
            ok = event->Wait(INFINITE) == WAIT_OBJECT_0;
            if (ok) {
                bytes = overlapped.BytesTransferred;
            }
        } else if ((error == ERROR_INSUFFICIENT_BUFFER || error == ERROR_MORE_DATA) &&
                   code == IOCTL_KS_PROPERTY && outSize == 0) {
            // A property request with no output buffer is a size query, and "too small" is its
            // normal answer. If the driver reports 96 bytes needed, the caller gets true and 96,
            // and can allocate and ask again. With a nonzero buffer the same error remains a
            // failure with count 0.
            ok = true;
        }
        if (!ok) {
            bytes = 0;
        }
    }
    pool.Give(node);
    return ok;
}
