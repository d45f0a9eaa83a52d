// A small in-process plug-in for tests of the surround linker: a filter with one input and one
// output pin, two parameters, two property pages, a soft-synth face and a wrapper face, which
// records what reaches it. Registered under its class for the life of a LinkerTestClass.
// Test thread only, except the counters, which are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/automation.h"
#include "interfaces/factory_presets.h"
#include "interfaces/media_params.h"
#include "interfaces/plugin_linker.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/vst_wrapper.h"
#include "platform/com/class_registry.h"
#include "platform/com/property_pages.h"
#include "platform/com/task_mem.h"
#include "platform/media/base_filter.h"
#include "tests/support/plugins/test_plugin_kit.h"

namespace vexil_test {

inline constexpr CLSID CLSID_LinkerTestPlugIn = platform::com::guidOf("6B1F04C2-5E0D-4C1A-9B8E-2F7A3D91C5E4");
inline constexpr GUID kLinkerTestPageA = platform::com::guidOf("6B1F04C2-5E0D-4C1A-9B8E-2F7A3D91C5E5");
inline constexpr GUID kLinkerTestPageB = platform::com::guidOf("6B1F04C2-5E0D-4C1A-9B8E-2F7A3D91C5E6");

// What the made plug-ins saw, in order of creation.
struct LinkerTestLog {
    // The object lists hold plain addresses without a reference. An entry in made stays after its
    // object is destroyed, so compare it with the other lists and call through it only while the
    // object is known to live.
    std::vector<IUnknown*> made;
    std::vector<IUnknown*> gone;
    std::vector<IUnknown*> disconnected;
    std::vector<IUnknown*> connected;
    std::vector<std::int32_t> starts;
    std::vector<std::uint32_t> bufferSizes;
    // "instance.param=value" for SetParam, "instance.param+segments" for AddEnvelope,
    // "instance.param[" and "instance.param]" for captures; instance = order of creation.
    std::vector<std::string> paramCalls;
    // Makes the class's create function fail before an object exists, so neither made nor gone
    // gets an entry.
    bool failCreation = false;
    bool emptyState = false;  // Save writes nothing
};
// One log shared by all instances and by every source file that includes this header.
// LinkerTestClass replaces it with a fresh one, which also restarts the instance numbers at 0.
inline LinkerTestLog gLinkerTestLog;

// Accepts every media type, so a connection is not refused here because of its format.
class LinkerTestPin final : public CBasePin {
public:
    LinkerTestPin(CBaseFilter* filter, std::recursive_mutex* lock, PIN_DIRECTION dir, HRESULT* hr)
        : CBasePin("LinkerTestPin", filter, lock, hr, dir == PINDIR_INPUT ? u"In" : u"Out", dir) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
};

// Every call from the linker ends either in this object's small state (two values, the editor
// callback, the context) or in gLinkerTestLog, where the test reads it back. Each interface is a
// separate base with its own address, so QueryInterface must hand out the matching base, while
// AddRef and Release all lead to the single count in CBaseFilter.
class LinkerTestPlugIn final : public CBaseFilter,
                               public IMediaParamInfo,
                               public IMediaParams,
                               public IMediaParamsCapture,
                               public IMediaParamsSetUICallback,
                               public IPersistStream,
                               public IFactoryPresets,
                               public ISpecifyPropertyPages,
                               public test_plugin_kit::QuietSoftSynth<IMfxSoftSynth>,
                               public IVSTWrapper {
public:
    LinkerTestPlugIn()
        : CBaseFilter("LinkerTestPlugIn", &m_lock, CLSID_LinkerTestPlugIn),
          m_in(this, &m_lock, PINDIR_INPUT, &m_status),
          m_out(this, &m_lock, PINDIR_OUTPUT, &m_status) {
        // The number is taken before the push, so it equals this object's index in made: the first
        // instance is 0.
        m_number = gLinkerTestLog.made.size();
        gLinkerTestLog.made.push_back(Identity());
    }
    // The class has several IUnknown bases, so a plain conversion would be ambiguous. Going
    // through IBaseFilter each time gives one address per object, which makes the entries of the
    // different log lists comparable.
    IUnknown* Identity() { return static_cast<IBaseFilter*>(this); }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr)
            return E_POINTER;
        // Stays null for an interface that is not listed here; the base class then answers, for
        // example for the filter interfaces.
        IUnknown* face = nullptr;
        if (riid == platform::com::uuidof<IMediaParamInfo>())
            face = static_cast<IMediaParamInfo*>(this);
        else if (riid == platform::com::uuidof<IMediaParams>())
            face = static_cast<IMediaParams*>(this);
        else if (riid == platform::com::uuidof<IMediaParamsCapture>())
            face = static_cast<IMediaParamsCapture*>(this);
        else if (riid == platform::com::uuidof<IMediaParamsSetUICallback>())
            face = static_cast<IMediaParamsSetUICallback*>(this);
        else if (riid == platform::com::uuidof<IPersistStream>())
            face = static_cast<IPersistStream*>(this);
        else if (riid == platform::com::uuidof<IFactoryPresets>())
            face = static_cast<IFactoryPresets*>(this);
        else if (riid == platform::com::uuidof<ISpecifyPropertyPages>())
            face = static_cast<ISpecifyPropertyPages*>(this);
        else if (riid == platform::com::uuidof<IMfxSoftSynth>())
            face = static_cast<IMfxSoftSynth*>(this);
        else if (riid == platform::com::uuidof<IVSTWrapper>())
            face = static_cast<IVSTWrapper*>(this);
        if (face == nullptr)
            return CBaseFilter::QueryInterface(riid, out);
        // The reference is for the caller and lands in the shared count, whichever face was asked
        // for.
        face->AddRef();
        *out = face;
        return S_OK;
    }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }

    int GetPinCount() override { return 2; }
    // Pin 0 is the input and pin 1 the output; another index gives null. The cast gives the
    // branches a common pointer type.
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_in) : n == 1 ? &m_out : nullptr; }

    // Two parameters: "Gain" and "Drive".
    HRESULT GetParamCount(std::uint32_t* count) override {
        *count = 2;
        return S_OK;
    }
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override {
        if (index >= 2)
            return E_INVALIDARG;
        *info = _MP_PARAMINFO{};
        // The other fields stay zero from the reset above, so both parameters run from 0 to 1.
        info->mpdMaxValue = 1.0f;
        const char16_t* name = index == 0 ? u"Gain" : u"Drive";
        // The terminator is not copied; the zeroed label already supplies it.
        for (int i = 0; name[i] != 0; ++i)
            info->szLabel[i] = name[i];
        return S_OK;
    }
    HRESULT GetParamText(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT GetNumTimeFormats(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetSupportedTimeFormat(std::uint32_t, GUID*) override { return E_NOTIMPL; }
    HRESULT GetCurrentTimeFormat(GUID*, std::int64_t*) override { return E_NOTIMPL; }

    HRESULT GetParam(std::uint32_t index, float* value) override {
        if (index >= 2)
            return E_INVALIDARG;
        *value = m_values[index];
        return S_OK;
    }
    HRESULT SetParam(std::uint32_t index, float value) override {
        if (index >= 2)
            return E_INVALIDARG;
        m_values[index] = value;
        // The logged value is cut to a whole number: setting parameter 0 of the second instance to
        // 3.0 logs "1.0=3", and 0.75 would log "=0". Tests that need the exact value read Value()
        // or GetParam.
        Log(index, "=" + std::to_string(static_cast<int>(value)));
        return S_OK;
    }
    // Records the number of segments and leaves the parameter values alone, so GetParam still
    // returns what SetParam or Load stored last. Unlike SetParam it takes any index.
    HRESULT AddEnvelope(std::uint32_t index, std::uint32_t count, MP_ENVELOPE_SEGMENT*) override {
        Log(index, "+" + std::to_string(count));
        return S_OK;
    }
    HRESULT FlushEnvelope(std::uint32_t, std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT SetTimeFormat(GUID, std::int64_t) override { return S_OK; }
    HRESULT BeginCapture(std::uint32_t index, std::int64_t, std::uint32_t) override {
        Log(index, "[");
        return S_OK;
    }
    HRESULT EndCapture(std::uint32_t index, std::int64_t, std::uint32_t) override {
        Log(index, "]");
        return S_OK;
    }
    // The host's editor callback, not counted here: the linker removes it before it lets go.
    HRESULT SetUICallback(IMediaParamsUICallback* callback) override {
        // Kept without a reference, so Editor() may be used only while the host's callback is
        // alive and set.
        m_editor = callback;
        return S_OK;
    }
    // What a move in this instance's own editor reports.
    IMediaParamsUICallback* Editor() const { return m_editor; }

    // The state is the two parameter values; each load is logged as "instance<".
    HRESULT GetClassID(CLSID* clsid) override { return CBaseFilter::GetClassID(clsid); }
    // In IPersistStream S_OK means changed, so a caller that asks is told each time that the state
    // needs saving.
    HRESULT IsDirty() override { return S_OK; }
    HRESULT Load(IStream* stream) override {
        // Read into a local first: a failed or short read returns E_FAIL with the old values
        // intact and no entry in the log. Both floats, eight bytes, must be there.
        float values[2] = {};
        ULONG read = 0;
        if (FAILED(stream->Read(values, sizeof values, &read)) || read != sizeof values)
            return E_FAIL;
        m_values[0] = values[0];
        m_values[1] = values[1];
        gLinkerTestLog.paramCalls.push_back(std::to_string(m_number) + "<");
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        // Writes the two floats in the raw form that Load reads. With emptyState set it reports
        // success with an untouched stream, so the linker meets a plug-in that has nothing to
        // save.
        return gLinkerTestLog.emptyState ? S_OK : stream->Write(m_values, sizeof m_values, nullptr);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = sizeof m_values;
        return S_OK;
    }
    float Value(std::uint32_t index) const { return m_values[index]; }

    // Two factory presets; selecting one is logged as "instance:number".
    HRESULT GetPresetCount(std::uint32_t* count) override {
        *count = 2;
        return S_OK;
    }
    HRESULT GetPresetName(std::uint32_t index, WCHAR* name) override {
        if (index >= 2)
            return E_INVALIDARG;
        name[0] = index == 0 ? u'A' : u'B';
        name[1] = 0;
        return S_OK;
    }
    HRESULT SelectPreset(std::uint32_t index) override {
        if (index >= 2)
            return E_INVALIDARG;
        // Selecting a preset leaves the parameter values as they are; the second instance choosing
        // preset 0 shows up only as "1:0".
        gLinkerTestLog.paramCalls.push_back(std::to_string(m_number) + ":" + std::to_string(index));
        return S_OK;
    }

    HRESULT GetPages(CAUUID* pages) override {
        pages->cElems = 2;
        // The caller owns this array and frees it with CoTaskMemFree, as the interface requires,
        // so it must come from the matching allocator.
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
        pages->pElems[0] = kLinkerTestPageA;
        pages->pElems[1] = kLinkerTestPageB;
        return S_OK;
    }

    HRESULT Connect(IUnknown* context) override {
        gLinkerTestLog.connected.push_back(Identity());
        m_context = context;  // the linker adds this instance's reference after the call
        return S_OK;
    }
    // Only logs. The context pointer and its reference are kept until the destructor, so a
    // disconnected instance still holds its context.
    HRESULT Disconnect() override {
        gLinkerTestLog.disconnected.push_back(Identity());
        return S_OK;
    }
    HRESULT OnStart(std::int32_t time) override {
        gLinkerTestLog.starts.push_back(time);
        return S_OK;
    }

    HRESULT SetBufferSize(std::uint32_t frames) override {
        gLinkerTestLog.bufferSizes.push_back(frames);
        return S_OK;
    }

private:
    // Private, so an instance can end only through its reference count and not on the stack or by
    // an outside delete. It logs its address for comparison with made, then gives back the context
    // reference that the linker added after Connect.
    ~LinkerTestPlugIn() override {
        gLinkerTestLog.gone.push_back(Identity());
        if (m_context != nullptr)
            m_context->Release();
    }

    // Builds "instance.param" plus the suffix, such as "2.1[" for a capture begun on parameter 1
    // of the third instance.
    void Log(std::uint32_t index, const std::string& what) {
        gLinkerTestLog.paramCalls.push_back(std::to_string(m_number) + "." + std::to_string(index) + what);
    }

    std::recursive_mutex m_lock;
    std::size_t m_number = 0;
    float m_values[2] = {0.0f, 0.0f};
    IMediaParamsUICallback* m_editor = nullptr;
    // Must be declared before the pins. Members are initialised in order of declaration, so a
    // later m_status would overwrite an error that a pin's constructor had stored through its
    // pointer.
    HRESULT m_status = S_OK;
    LinkerTestPin m_in;
    LinkerTestPin m_out;
    IUnknown* m_context = nullptr;
};

inline HRESULT CreateLinkerTestPlugIn(IUnknown* outer, REFIID riid, void** out) {
    if (outer != nullptr)
        return CLASS_E_NOAGGREGATION;
    if (gLinkerTestLog.failCreation)
        return E_FAIL;
    auto* made = new LinkerTestPlugIn();
    // The object starts with one reference of its own, and a successful query adds the caller's.
    // The Release below drops the first, so an unknown interface destroys the new object at once
    // and it appears in both made and gone.
    const HRESULT hr = made->QueryInterface(riid, out);
    made->Release();
    return hr;
}

// Registers the test plug-in's class and clears the log; revokes the class on the way out.
class LinkerTestClass {
public:
    LinkerTestClass() {
        // Cleared before the class is registered, so the first instance created through it gets
        // number 0. The destructor leaves the log alone, and it can still be read afterwards.
        gLinkerTestLog = LinkerTestLog{};
        m_factory = platform::com::MakeComObject<platform::com::ClassFactory>(&CreateLinkerTestPlugIn);
        platform::com::RegisterClassFactory(CLSID_LinkerTestPlugIn, m_factory.Get());
    }
    ~LinkerTestClass() { platform::com::RevokeClassFactory(CLSID_LinkerTestPlugIn); }
    // A copy would revoke the class a second time when destroyed.
    LinkerTestClass(const LinkerTestClass&) = delete;
    LinkerTestClass& operator=(const LinkerTestClass&) = delete;

private:
    platform::com::ComPtr<IClassFactory> m_factory;
};

// The face `T` of an object, or null.
template <class T>
platform::com::ComPtr<T> Face(IUnknown* object) {
    // The result of the query is not checked; an interface the object lacks leaves the pointer
    // null. The object itself must not be null.
    platform::com::ComPtr<T> face;
    object->QueryInterface(platform::com::uuidof<T>(), platform::com::ppvArg(face.GetAddressOf()));
    return face;
}

// The plug-in instance's side of a linker: records the parameter-list changes and plug-in
// changes as "added n", "removed n", "renamed n label", "plug-in changed"; can refuse an
// added entry.
class LinkerHostLog final : public ILinkerCallback {
public:
    HRESULT OnParamAdded(std::uint32_t index) override {
        // Written before the answer is chosen, so a refused entry still appears in the journal.
        journal.push_back("added " + std::to_string(index));
        return refuseAdd ? E_FAIL : S_OK;
    }
    HRESULT OnParamRemoved(std::uint32_t index) override {
        journal.push_back("removed " + std::to_string(index));
        return S_OK;
    }
    HRESULT OnParamRenamed(std::uint32_t index, const WCHAR* label) override {
        journal.push_back("renamed " + std::to_string(index) + " " + Narrow(label));
        return S_OK;
    }
    HRESULT OnPlugInChanged() override {
        journal.push_back("plug-in changed");
        return S_OK;
    }
    // Rebuilds are accepted but not journalled, so tests compare only the parameter and plug-in
    // changes.
    HRESULT BeginRebuild(std::int32_t* state) override {
        *state = 0;
        return S_OK;
    }
    HRESULT EndRebuild(std::int32_t) override { return S_OK; }

    // Keeps the low byte of each character, which is enough for ASCII labels. A null label gives
    // an empty string.
    static std::string Narrow(const WCHAR* text) {
        std::string out;
        for (; text != nullptr && *text != 0; ++text)
            out.push_back(static_cast<char>(*text));
        return out;
    }
    std::vector<std::string> journal;
    bool refuseAdd = false;
};

}  // namespace vexil_test
