// A MIDI-effect plug-in for the tests: transposes notes by an interval it
// saves and loads as four bytes, registers a notification sink with the host
// it is connected to, and counts what it is told. An in-process server with
// the four entry points; objects hold the library loaded.
#include <algorithm>
#include <atomic>
#include <mutex>

#include "interfaces/mfx_filters.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/midi/plugin/transposer_probe.h"

// Serves a note-transposing effect through the COM entry points: the class object makes a factory,
// and the factory makes the effect. A host connects the effect, which then subscribes to its
// notifications, and passes event queues through it; the probe methods let a test set the interval
// and read back what arrived. Effects, factories and server locks share one counter, which decides
// whether the library may be unloaded. Registration writes the class, its display name and an
// entry in the MIDI filter list.
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using platform::com::ComObject;
using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

// Unloading is allowed only at zero, so whatever adds to this count must take the same amount off
// again.
std::atomic<long> g_objects{0};

const std::u16string kFilterKey = u"Software\\Quorvane Music Software\\MIDI Filters\\";

class Transposer final
    : public ComObject<Transposer, IMfxEventFilter, IPersistStream, IMPNotifySink,
                       ITransposerProbe> {
public:
    Transposer() { g_objects.fetch_add(1); }
    ~Transposer() override { g_objects.fetch_sub(1); }

    // A host without a connection point still connects: only a null context is refused, and the
    // effect then simply stays unadvised.
    HRESULT Connect(IUnknown* context) override {
        if (!context)
            return E_POINTER;
        context_.Attach(context);
        ComPtr<IConnectionPointContainer> container;
        // The sink goes out as one named base because the class has several IUnknown bases and a
        // plain conversion would be ambiguous. If Advise fails the point is dropped, so a set
        // point_ means that cookie_ is valid.
        if (SUCCEEDED(context->QueryInterface(uuidof<IConnectionPointContainer>(),
                                              ppvArg(container.GetAddressOf()))) &&
            SUCCEEDED(container->FindConnectionPoint(uuidof<IMPNotifySink>(),
                                                     point_.ReleaseAndGetAddressOf())) &&
            FAILED(point_->Advise(static_cast<IMfxEventFilter*>(this), &cookie_)))
            point_.Reset();
        return S_OK;
    }
    HRESULT Disconnect() override {
        // Unadvise needs both the point and its cookie, so it comes before the point is released.
        // With no point there is nothing to undo, and a second call does nothing here.
        if (point_)
            point_->Unadvise(cookie_);
        point_.Reset();
        context_.Reset();
        return S_OK;
    }
    HRESULT OnStart(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnLoop(std::int32_t, std::int32_t, IMfxEventQueue*) override { return S_OK; }
    HRESULT OnStop(std::int32_t, IMfxEventQueue*) override { return S_OK; }
    // Copies events in order and stops at the first failure, returning its code; events already
    // added stay in the output. An empty input returns the result of GetCount.
    HRESULT OnEvents(std::int32_t, std::int32_t, IMfxEventQueue* input,
                     IMfxEventQueue* output) override {
        std::int32_t count = 0;
        HRESULT hr = input->GetCount(&count);
        for (std::int32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
            MfxEvent e{};
            if (FAILED(hr = input->GetAt(i, &e)))
                break;
            // The sum is made as an int and clamped before it is narrowed, so key 120 with
            // interval 12 gives 132 and goes out as 127, not wrapped. Other event types pass
            // unchanged.
            if (e.type == kMfxNote)
                e.note.key = static_cast<std::uint8_t>(std::clamp(e.note.key + interval_, 0, 127));
            hr = output->Add(&e);
        }
        return hr;
    }
    HRESULT OnInput(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }

    HRESULT GetClassID(CLSID* id) override {
        if (!id)
            return E_POINTER;
        *id = CLSID_TestTransposer;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        std::int32_t v = 0;
        ULONG got = 0;
        // Reads into a local, so a failed or short read leaves the current interval as it was.
        const HRESULT hr = stream->Read(&v, 4, &got);
        if (FAILED(hr) || got != 4)
            return E_FAIL;
        interval_ = v;
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        ULONG put = 0;
        // Writes the four bytes of the integer as they lie in memory, the same form that Load
        // reads back.
        return stream->Write(&interval_, 4, &put);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = 4;
        return S_OK;
    }

    HRESULT OnNotify(const MpNotification* n) override {
        // The count and the last record change under one lock that their getters also take, so a
        // test on another thread can't read a half-written record.
        std::lock_guard<std::mutex> hold(lock_);
        ++notifications_;
        last_ = *n;
        return S_OK;
    }

    HRESULT SetInterval(std::int32_t semitones) override {
        interval_ = semitones;
        return S_OK;
    }
    std::int32_t GetInterval() override { return interval_; }
    BOOL IsConnected() override { return context_ ? TRUE : FALSE; }
    BOOL IsAdvised() override { return point_ ? TRUE : FALSE; }
    std::int32_t GetNotificationCount() override {
        std::lock_guard<std::mutex> hold(lock_);
        return notifications_;
    }
    HRESULT GetLastNotification(MpNotification* out) override {
        std::lock_guard<std::mutex> hold(lock_);
        *out = last_;
        return S_OK;
    }

private:
    std::int32_t interval_ = 0;
    ComPtr<IUnknown> context_;
    ComPtr<IConnectionPoint> point_;
    std::uint32_t cookie_ = 0;
    std::mutex lock_;
    std::int32_t notifications_ = 0;
    MpNotification last_{};
};

// The factory counts itself too, so a client that holds only the factory keeps the library loaded.
class TransposerFactory final : public ComObject<TransposerFactory, IClassFactory> {
public:
    static constexpr bool kAggregatable = false;
    TransposerFactory() { g_objects.fetch_add(1); }
    ~TransposerFactory() override { g_objects.fetch_sub(1); }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        return platform::com::CreateComObject<Transposer>(outer, riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override {
        // A lock weighs the same as a live object: each TRUE needs a later FALSE before the count
        // can reach zero.
        lock ? g_objects.fetch_add(1) : g_objects.fetch_sub(1);
        return S_OK;
    }
};

}  // namespace

PLUGIN_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The out pointer is cleared before this test, so a caller asking for another class gets null
    // along with the error.
    if (rclsid != CLSID_TestTransposer)
        return CLASS_E_CLASSNOTAVAILABLE;
    return platform::com::CreateComObject<TransposerFactory>(nullptr, riid, ppv);
}

PLUGIN_EXPORT HRESULT DllCanUnloadNow() {
    return g_objects.load() == 0 ? S_OK : S_FALSE;
}

PLUGIN_EXPORT HRESULT DllRegisterServer() {
    // The address of a function in this library is used to find the library's own path, which
    // becomes the server path.
    const auto self = platform::modulePathOf(reinterpret_cast<const void*>(&DllCanUnloadNow));
    if (self.empty())
        return E_UNEXPECTED;
    HRESULT hr = platform::com::RegisterInprocServer(CLSID_TestTransposer, self, u"Both");
    if (FAILED(hr))
        return hr;
    const std::u16string id = platform::com::formatGuidW(CLSID_TestTransposer);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + id).c_str(), 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const std::u16string name = kTestTransposerName;
    // The null value name selects the key's default value. The size is in bytes and includes the
    // terminator: 21 characters plus one, at two bytes each, make 44.
    const LONG rc = RegSetValueExW(key, nullptr, 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(name.c_str()),
                                   static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return E_FAIL;
    // The key holds no values; its name, the class id under the filter list, is the whole entry.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kFilterKey + id).c_str(), 0, nullptr, 0, KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    RegCloseKey(key);
    return S_OK;
}

PLUGIN_EXPORT HRESULT DllUnregisterServer() {
    const std::u16string id = platform::com::formatGuidW(CLSID_TestTransposer);
    // The result is ignored, so a missing list entry doesn't stop the class from being
    // unregistered; only that second step decides the return value.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kFilterKey + id).c_str());
    const HRESULT hr = platform::com::UnregisterInprocServer(CLSID_TestTransposer);
    return FAILED(hr) ? hr : S_OK;
}
