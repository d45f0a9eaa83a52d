// Plug-in instances: creation by class identifier (directly and through a test adapter),
// parameters on the real automation document, editor gestures, and the persisted record.
#include "audio/plugins/instance/dx_plug_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_transport.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/managers/plugin_inventory.h"
#include "interfaces/plugin_adapter.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/com/task_mem.h"
#include "platform/media/base_filter.h"
#include "tests/audio/graph/node_test_support.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_plugin_linker.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/support/test_audio_graph.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;

const CLSID kDpiFxClsid = guidOf("A1C3E5F7-2B4D-4F60-8192-A3B4C5D6E7F8");
// No factory is registered for this class, so creating it directly fails with REGDB_E_CLASSNOTREG
// and only the adapter can stand in for it.
const CLSID kDpiMissingClsid = guidOf("0F1E2D3C-4B5A-4968-8776-655443322110");
const GUID kDpiContainer = guidOf("11111111-2222-4333-8444-555555555555");
const GUID kDpiInstance = guidOf("99999999-8888-4777-8666-555555555555");

struct DpiParam {
    const char16_t* label;
    const char16_t* unit;
    _MP_Type type;
    float minimum, maximum, neutral;
};
// Gain (float, dB), Mode (enumeration without unit), Fixed (range of one value), On (Boolean).
const DpiParam kDpiParams[] = {
    {u"Gain", u"dB", MPT_FLOAT, 0.0f, 2.0f, 1.0f},
    {u"Mode", u"", MPT_ENUM, 0.0f, 2.0f, 0.0f},
    {u"Fixed", u"ms", MPT_INT, 5.0f, 5.0f, 5.0f},
    {u"On", u"", MPT_BOOL, 0.0f, 1.0f, 7.0f},  // neutral out of range: clamped to 1
    {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", u"", MPT_FLOAT, 0.0f, 1.0f, 0.0f},
};
// Has to match the rows above: the filter's value array and its index checks are sized by it.
constexpr std::uint32_t kDpiParamCount = 5;

// What the test plug-in and the test adapter do, set before each creation.
struct DpiScript {
    // Read once in the filter's constructor, so it has to be set before the filter is made.
    // valueMap, by contrast, is looked up at each QueryInterface and can be switched on a living
    // filter.
    bool isAdapter = false;
    bool valueMap = false;
    HRESULT nameResult = S_OK;  // the adapter's SetPlugInName
    std::int32_t linkerMissing = -1;  // the linker's answer whether a saved plug-in is gone
    std::vector<std::string> journal;
    // Goes up in the filter's constructor and down in its destructor. Resetting the script clears
    // it as well, so no filter may be alive at that moment.
    int live = 0;
};
DpiScript gDpi;

// One class plays three parts: a plain plug-in, the adapter, or the surround linker.
// QueryInterface decides which part is visible, from the adapter flag taken at construction and
// from whether linkerFace is set, so the instance under test goes through its normal interface
// queries in each case.
class DpiFilter final : public CBaseFilter,
                        public IMediaParams,
                        public IMediaParamInfo,
                        public IMediaParamsSetUICallback,
                        public IMediaParamValueMap,
                        public IPersistStream,
                        public IPlugInAdapter {
public:
    DpiFilter() : CBaseFilter("DpiFilter", &m_lock, kDpiFxClsid), m_adapter(gDpi.isAdapter) {
        ++gDpi.live;
        // The values start at the minimum and not at the neutral value, which shows where a
        // connection's first value comes from: Gain holds 0 here, while its group is expected at
        // 0.5, taken from the neutral 1.
        for (std::uint32_t i = 0; i < kDpiParamCount; ++i)
            values[i] = kDpiParams[i].minimum;
    }
    ~DpiFilter() override { --gDpi.live; }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        void* face = nullptr;
        if (riid == platform::com::uuidof<IMediaParams>())
            face = static_cast<IMediaParams*>(this);
        else if (riid == platform::com::uuidof<IMediaParamInfo>())
            face = static_cast<IMediaParamInfo*>(this);
        else if (riid == platform::com::uuidof<IMediaParamsSetUICallback>())
            face = static_cast<IMediaParamsSetUICallback*>(this);
        else if (riid == platform::com::uuidof<IMediaParamValueMap>() && gDpi.valueMap)
            face = static_cast<IMediaParamValueMap*>(this);
        else if (riid == platform::com::uuidof<IPersistStream>())
            face = static_cast<IPersistStream*>(this);
        else if (riid == platform::com::uuidof<IPlugInAdapter>() && m_adapter)
            face = static_cast<IPlugInAdapter*>(this);
        else if (riid == platform::com::uuidof<IPluginLinker>() && linkerFace)
            face = static_cast<IPluginLinker*>(linkerFace.get());
        // Whichever face was chosen, the reference is added to the filter. Anything not listed
        // above, IBaseFilter among them, is left to the base class.
        if (face) {
            *out = face;
            AddRef();
            return S_OK;
        }
        return CBaseFilter::QueryInterface(riid, out);
    }
    // Several bases declare AddRef and Release; these overrides send them all to the one count in
    // CBaseFilter.
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

    // IMediaParams
    HRESULT GetParam(std::uint32_t i, float* v) override {
        if (i >= kDpiParamCount)
            return E_INVALIDARG;
        *v = values[i];
        return S_OK;
    }
    HRESULT SetParam(std::uint32_t i, float v) override {
        if (i >= kDpiParamCount)
            return E_INVALIDARG;
        // The value is stored without a range check, so a test can see exactly what the instance
        // sent.
        values[i] = v;
        return S_OK;
    }
    HRESULT AddEnvelope(std::uint32_t, std::uint32_t, MP_ENVELOPE_SEGMENT*) override { return S_OK; }
    HRESULT FlushEnvelope(std::uint32_t, std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT SetTimeFormat(GUID, std::int64_t) override { return S_OK; }
    // IMediaParamInfo
    HRESULT GetParamCount(std::uint32_t* n) override {
        *n = kDpiParamCount;
        return S_OK;
    }
    HRESULT GetParamInfo(std::uint32_t i, _MP_PARAMINFO* info) override {
        if (i >= kDpiParamCount)
            return E_INVALIDARG;
        const DpiParam& p = kDpiParams[i];
        *info = _MP_PARAMINFO{};
        info->mpType = p.type;
        info->mpdMinValue = p.minimum;
        info->mpdMaxValue = p.maximum;
        info->mpdNeutralValue = p.neutral;
        std::u16string label(p.label), unit(p.unit);
        // The copy brings no terminator; the zeros from the reset above supply it. The longest
        // label has 31 characters and leaves just the last of the 32 places for it.
        std::copy(label.begin(), label.end(), info->szLabel);
        std::copy(unit.begin(), unit.end(), info->szUnitText);
        return S_OK;
    }
    HRESULT GetParamText(std::uint32_t i, WCHAR** text) override {
        if (i != 1)
            return E_NOTIMPL;
        // Label, unit, the three value texts, then the end of the block.
        static const char16_t kBlock[] = u"Mode\0\0Low\0Mid\0High\0";
        // The block passes to the caller, who frees it with CoTaskMemFree. sizeof also counts the
        // literal's own closing zero, which follows the terminator of High and ends the list.
        auto* p = static_cast<WCHAR*>(CoTaskMemAlloc(sizeof kBlock));
        std::memcpy(p, kBlock, sizeof kBlock);
        *text = p;
        return S_OK;
    }
    HRESULT GetNumTimeFormats(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetSupportedTimeFormat(std::uint32_t, GUID*) override { return E_NOTIMPL; }
    HRESULT GetCurrentTimeFormat(GUID*, std::int64_t*) override { return E_NOTIMPL; }
    // IMediaParamsSetUICallback
    HRESULT SetUICallback(IMediaParamsUICallback* c) override {
        callback = c;
        return S_OK;
    }
    // IMediaParamValueMap: a display of value × 10.
    HRESULT MapToDisplayValue(std::uint32_t, float v, float* display) override {
        *display = v * 10.0f;
        return S_OK;
    }
    // IPersistStream: the state is the bytes last loaded (or set by the test).
    HRESULT GetClassID(CLSID* id) override {
        *id = kDpiFxClsid;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* s) override {
        // Only a filter made as an adapter writes this entry, so the journal of a plain plug-in
        // stays empty on loading. The number shows whether SetStateSize was called before Load: 0
        // means that it was not.
        if (m_adapter)
            gDpi.journal.push_back("load after size " + std::to_string(announcedSize));
        state.clear();
        std::uint8_t b = 0;
        ULONG got = 0;
        // Reads byte by byte to the end of the stream, so the state shows exactly how many bytes
        // the instance offered.
        while (s->Read(&b, 1, &got) == S_OK && got == 1)
            state.push_back(b);
        return S_OK;
    }
    HRESULT Save(IStream* s, BOOL) override {
        ULONG wrote = 0;
        return state.empty() ? S_OK : s->Write(state.data(), static_cast<ULONG>(state.size()), &wrote);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = state.size();
        return S_OK;
    }
    // IPlugInAdapter
    HRESULT SetMode(std::int32_t m) override {
        gDpi.journal.push_back("mode " + std::to_string(m));
        return S_OK;
    }
    HRESULT GetWrapperKind(std::int32_t* k) override {
        *k = 0;
        return S_OK;
    }
    HRESULT SetPlugInName(const char* name) override {
        // Noted before the scripted result is returned, so a refused name is in the journal too.
        gDpi.journal.push_back(std::string("name ") + name);
        return gDpi.nameResult;
    }
    HRESULT GetPlugInName(char* name, std::uint32_t size) override {
        if (size)
            name[0] = 0;
        return S_OK;
    }
    HRESULT SetPlugInClass(const CLSID* c) override {
        gDpi.journal.push_back("class " + platform::com::formatGuid(*c));
        return S_OK;
    }
    HRESULT SetStateSize(std::uint32_t bytes) override {
        // Makes no journal entry of its own; the size is reported by the next Load, which ties the
        // two calls together in one line.
        announcedSize = bytes;
        return S_OK;
    }

    float values[kDpiParamCount];
    IMediaParamsUICallback* callback = nullptr;
    // Present when the filter stands for the surround-linker wrapper.
    std::unique_ptr<vexil_test::FakePluginLinker> linkerFace;
    std::vector<std::uint8_t> state;
    std::uint32_t announcedSize = 0;

private:
    std::recursive_mutex m_lock;
    bool m_adapter;
};

HRESULT DpiCreate(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* f = new DpiFilter();  // born with one reference
    // The query adds the caller's reference and the Release after it gives back the one from
    // birth. If the interface is refused, that Release is the last one and the filter deletes
    // itself.
    const HRESULT hr = f->QueryInterface(riid, ppv);
    f->Release();
    return hr;
}

// The surround-linker wrapper, as far as creation needs it.
HRESULT DpiCreateLinker(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* f = new DpiFilter();
    // Must be in place before the query below, which may ask for IPluginLinker. The face belongs
    // to the filter and is given a plain pointer back to it.
    f->linkerFace = std::make_unique<vexil_test::FakePluginLinker>(static_cast<IBaseFilter*>(f));
    // Copied when the linker is made, so a test sets the answer before it creates the filter.
    f->linkerFace->plugInMissing = gDpi.linkerMissing;
    const HRESULT hr = f->QueryInterface(riid, ppv);
    f->Release();
    return hr;
}

// Registers the test plug-in (and, on request, the test adapter) for the object's lifetime.
class DpiClasses {
public:
    explicit DpiClasses(bool withAdapter) {
        // Both classes share the same creation function. Whether the object that comes out acts as
        // the adapter depends on gDpi.isAdapter, not on the class identifier it was requested by.
        Register(kDpiFxClsid);
        if (withAdapter)
            Register(CLSID_PlugInAdapter);
    }
    ~DpiClasses() {
        for (const CLSID& c : m_done)
            platform::com::RevokeClassFactory(c);
    }

private:
    void Register(const CLSID& c) {
        auto factory = platform::com::MakeComObject<platform::com::ClassFactory>(&DpiCreate);
        // Only a registration that succeeded is remembered, so the destructor revokes nothing that
        // was not registered here.
        if (SUCCEEDED(platform::com::RegisterClassFactory(c, factory.Get())))
            m_done.push_back(c);
    }
    std::vector<CLSID> m_done;
};

// Supplies what CDxPlugIn asks of its surroundings. The inventory belongs to the host, while the
// automation document is a borrowed pointer that stays null until a fixture sets it.
class DpiHost final : public CDxPlugIn::Host {
public:
    std::int32_t ExtraPluginBuffers() override { return 0; }
    CDxPlugInInventory* Inventory() override { return &inventory; }
    IUnknown* ActiveAutomation() override { return automation; }
    // The tests' stand-in wrapper is registered under the linker's class.
    HRESULT CreateLinker(IBaseFilter** filter) override {
        return CoCreateInstance(CDxPlugIn::kLinkerClsid, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_PPV_ARGS(filter));
    }
    CDxPlugInInventory inventory;
    IUnknown* automation = nullptr;
};

class DxPlugInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before anything is created, since this also sets the count of living filters to
        // zero.
        gDpi = DpiScript{};
        CDxPlugIn::SetHost(&host);
        host.inventory.Add(kDpiFxClsid, u"Chorus");
    }
    void TearDown() override {
        // The instance goes first, while its host is still set. Only after that can the count of
        // living filters be expected to be zero.
        plugIn.reset();
        CDxPlugIn::SetHost(nullptr);
        EXPECT_EQ(gDpi.live, 0);
    }

    HRESULT Make(const CLSID& clsid, std::uint32_t flags, IUnknown* automation = nullptr) {
        CDxPlugIn* raw = nullptr;
        // Create can fail and still deliver an instance, so the pointer is taken over whatever the
        // result. The previous instance is destroyed only after the new one exists. Container
        // number 7 and the two GUIDs form the identity that the moving test uses again.
        const HRESULT hr = CDxPlugIn::Create(&raw, automation, clsid, kDpiContainer, 7,
                                             kDpiInstance, flags, nullptr);
        plugIn.reset(raw);
        return hr;
    }
    // The cast holds only because the filters in these tests are all DpiFilter objects. An
    // instance without a filter gives null.
    DpiFilter* Filter() { return static_cast<DpiFilter*>(plugIn->HasFilter()); }

    DpiHost host;
    std::unique_ptr<CDxPlugIn> plugIn;
};

TEST_F(DxPlugInTest, CreationPathsDirectAdapterAndRefusals) {
    struct Case {
        const char* what;
        CLSID clsid;
        std::uint32_t flags;
        bool adapterRegistered;
        HRESULT nameResult;
        HRESULT result;
        bool hasFilter;
        bool throughAdapter;
    };
    // S_FALSE stands for success by way of the adapter. A failure keeps the code of the step that
    // ended it: the class lookup's REGDB_E_CLASSNOTREG, the adapter's own E_ACCESSDENIED, or
    // E_INVALIDARG when flag 8 forces the adapter without flag 2 to allow it.
    const Case cases[] = {
        {"created directly", kDpiFxClsid, 0, true, S_OK, S_OK, true, false},
        {"uncreatable without flag 2", kDpiMissingClsid, 0, true, S_OK, REGDB_E_CLASSNOTREG, false, false},
        {"uncreatable, adapter allowed", kDpiMissingClsid, 2, true, S_OK, S_FALSE, true, true},
        {"adapter allowed but none there", kDpiMissingClsid, 2, false, S_OK, REGDB_E_CLASSNOTREG, false, false},
        {"adapter forced", kDpiFxClsid, 8 | 2, true, S_OK, S_FALSE, true, true},
        {"adapter forced but not allowed", kDpiFxClsid, 8, true, S_OK, E_INVALIDARG, false, false},
        {"adapter refuses the name", kDpiMissingClsid, 2, true, E_ACCESSDENIED, E_ACCESSDENIED, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gDpi = DpiScript{};
        DpiClasses classes(c.adapterRegistered);
        // Must be settled before Make, because the filter reads it in its constructor. It is true
        // for the rows in which the test filter is to be created as the adapter, including the one
        // that forces the adapter for a class which could be created directly.
        gDpi.isAdapter = c.clsid == kDpiMissingClsid || (c.flags & 8) != 0;
        gDpi.nameResult = c.nameResult;
        EXPECT_EQ(Make(c.clsid, c.flags), c.result);
        ASSERT_NE(plugIn, nullptr);  // the instance is kept in every case
        EXPECT_EQ(plugIn->HasFilter() != nullptr, c.hasFilter);
        EXPECT_EQ(plugIn->CreatedThroughAdapter(), c.throughAdapter);
        EXPECT_EQ(plugIn->Initialised(), c.hasFilter);
        plugIn.reset();
        // Nothing made on the way stays alive.
        EXPECT_EQ(gDpi.live, 0);
    }
}

TEST_F(DxPlugInTest, TheAdapterHearsModeNameAndClassInOrderAndTheStateSizeBeforeLoad) {
    DpiClasses classes(true);
    gDpi.isAdapter = true;
    // The adapter is given the inventory's name for the missing class, so the entry has to exist
    // before creation.
    host.inventory.Add(kDpiMissingClsid, u"Far Away Reverb");
    ASSERT_EQ(Make(kDpiMissingClsid, 2), S_FALSE);
    const std::vector<std::string> expected = {
        "mode 0", "name Far Away Reverb", "class " + platform::com::formatGuid(kDpiMissingClsid)};
    EXPECT_EQ(gDpi.journal, expected);
    CString name;
    plugIn->GetName(&name);
    EXPECT_TRUE(name == u"Far Away Reverb");

    // GHND gives movable memory, so the block has to be locked for a usable pointer and unlocked
    // before it is handed over.
    HGLOBAL block = GlobalAlloc(GHND, 3);
    std::memcpy(GlobalLock(block), "abc", 3);
    GlobalUnlock(block);
    // From here the block is the instance's: the test does not free it, and once the state has
    // been applied no pending block is left.
    plugIn->SetPendingState(block);
    EXPECT_EQ(plugIn->ApplyPendingState(), S_OK);
    EXPECT_EQ(gDpi.journal.back(), "load after size 3");
    EXPECT_EQ(Filter()->state, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(plugIn->PendingState(), nullptr);
}

// ---- parameters on the real automation document ---------------------------------------------

class DxPlugInParamsTest : public DxPlugInTest {
protected:
    // The order matters: the base fixture sets the host, then the document is made and shown as
    // the active automation, then the class is registered. Make needs all three, because it binds
    // the parameters during creation.
    void SetUp() override {
        DxPlugInTest::SetUp();
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        host.automation = doc.Get();
        classes = std::make_unique<DpiClasses>(false);
        ASSERT_EQ(Make(kDpiFxClsid, CDxPlugIn::kBindParams, doc.Get()), S_OK);
    }
    void TearDown() override {
        // The instance is released while the document and the class registration still exist. The
        // base fixture then checks that no filter is left.
        plugIn.reset();
        classes.reset();
        DxPlugInTest::TearDown();
    }
    double GroupValue(std::uint32_t i) {
        ComPtr<IParamConnectionGroup> group;
        EXPECT_EQ(plugIn->GetParamGroup(i, group.GetAddressOf()), S_OK);
        // A group holds normalised values from 0 to 1, so -1 shows that nothing was read.
        double v = -1;
        if (group)
            group->GetCurrentValue(&v);
        return v;
    }

    // Declared before doc and therefore destroyed after it, as is time: the document comes from
    // this library and was given a pointer to time.
    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> doc;
    std::unique_ptr<DpiClasses> classes;
};

TEST_F(DxPlugInParamsTest, EveryParameterGetsAConnectionAtItsNormalisedNeutral) {
    std::uint32_t count = 0;
    ASSERT_EQ(plugIn->GetParamCount(&count), S_OK);
    ASSERT_EQ(count, kDpiParamCount);
    EXPECT_EQ(plugIn->GetParamCount(nullptr), E_POINTER);
    EXPECT_NE(Filter()->callback, nullptr);  // the editor's gestures come to the instance
    // Gain 1 of 0..2; Mode 0; a range of one value gives 0; On's neutral clamps to 1.
    const double neutral[] = {0.5, 0.0, 0.0, 1.0, 0.0};
    for (std::uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        float v = -1;
        ASSERT_EQ(plugIn->GetParamValue(i, &v), S_OK);
        EXPECT_FLOAT_EQ(v, static_cast<float>(neutral[i]));
    }
    float v = 0;
    EXPECT_EQ(plugIn->GetParamValue(count, &v), E_INVALIDARG);
}

TEST_F(DxPlugInParamsTest, NamesAreAlwaysTerminatedAndTextsFollowTheType) {
    WCHAR name[64];
    // The length is the buffer's size on the way in and, when the name fits, the characters used
    // with the terminator on the way out: Gain needs 5. With a null buffer the call only reports
    // the length.
    std::uint32_t length = 64;
    ASSERT_EQ(plugIn->GetParamName(0, name, &length), S_OK);
    EXPECT_EQ(std::u16string(name), u"Gain");
    EXPECT_EQ(length, 5u);
    length = 0;
    ASSERT_EQ(plugIn->GetParamName(4, nullptr, &length), S_OK);
    EXPECT_EQ(length, 32u);  // 31 characters and the terminator
    // A buffer the label fills exactly: cut by one, still terminated, length left alone.
    WCHAR small[5];
    length = 4;
    ASSERT_EQ(plugIn->GetParamName(0, small, &length), S_OK);
    EXPECT_EQ(std::u16string(small), u"Gai");
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(plugIn->GetParamName(0, name, nullptr), E_POINTER);
    EXPECT_EQ(plugIn->GetParamName(kDpiParamCount, name, &length), E_INVALIDARG);

    struct Case {
        std::uint32_t index;
        float normalised;
        const char16_t* text;
    };
    // The normalised value is first mapped to the parameter's own range: for Mode, 0.5 of 0..2 is
    // 1, the second of Low, Mid and High. A space goes before the unit even when the unit is
    // empty, hence the trailing blanks. The Boolean texts carry no unit and change over at 0.5
    // itself.
    const Case cases[] = {
        {0, 0.25f, u"0.5 dB"},   // float: min + n × range
        {1, 0.5f, u"Mid "},      // enumeration entry 1, empty unit
        {1, 1.0f, u"High "},
        {2, 0.9f, u"5.0 ms"},    // integer, rounded
        {3, 0.5f, u"On"},
        {3, 0.49f, u"Off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " at " << c.normalised);
        WCHAR text[64];
        std::uint32_t n = 64;
        ASSERT_EQ(plugIn->GetParamText(c.index, c.normalised, text, &n), S_OK);
        EXPECT_EQ(std::u16string(text), c.text);
    }
    // Cut to the caller's length; a null buffer tells the length needed.
    WCHAR cut[4];
    std::uint32_t n = 4;
    ASSERT_EQ(plugIn->GetParamText(0, 0.25f, cut, &n), S_OK);
    EXPECT_EQ(std::u16string(cut), u"0.5");
    n = 0;
    ASSERT_EQ(plugIn->GetParamText(0, 0.25f, nullptr, &n), S_OK);
    // The text is 0.5 dB, six characters, and one more for the terminator.
    EXPECT_EQ(n, 7u);
    // The plug-in's own display mapping wins over the type.
    gDpi.valueMap = true;
    WCHAR mapped[32];
    n = 32;
    // The normalised 0.25 becomes the plug-in's 0.5, and the filter's mapping multiplies that by
    // ten. The unit still comes from the parameter's description.
    ASSERT_EQ(plugIn->GetParamText(0, 0.25f, mapped, &n), S_OK);
    EXPECT_EQ(std::u16string(mapped), u"5.0 dB");
}

TEST_F(DxPlugInParamsTest, SetParamValueModesAndEditorGestures) {
    for (std::uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        // Each mode writes another value, 0.1, 0.2 and 0.3, so a mode that did nothing would be
        // caught by what the previous one left behind.
        const float value = 0.1f * static_cast<float>(mode + 1);
        ASSERT_EQ(plugIn->SetParamValue(0, value, mode), S_OK);
        EXPECT_NEAR(GroupValue(0), value, 1e-6);
    }
    EXPECT_EQ(plugIn->SetParamValue(0, 0.5f, 3), E_INVALIDARG);
    EXPECT_EQ(plugIn->SetParamValue(kDpiParamCount, 0.5f, 0), E_INVALIDARG);

    // The editor grabs Gain (and an index past the list, skipped), moves it, lets go.
    IMediaParamsUICallback* editor = Filter()->callback;
    ASSERT_NE(editor, nullptr);
    // Index 99 lies past the five parameters. It must not make the call fail or keep index 0 from
    // being captured.
    const std::uint32_t grabbed[] = {0, 99};
    ASSERT_EQ(editor->OnParamsCaptureBegin(2, grabbed), S_OK);
    EXPECT_TRUE(plugIn->Capturing(0));
    const std::uint32_t moved[] = {0, 2, 99};
    // The editor speaks in the plug-in's own units: 1.5 of Gain's range 0..2 arrives in the group
    // as 0.75. Fixed has a range of zero width, for which the group gets 0 and no division takes
    // place.
    const float values[] = {1.5f, 5.0f, 0.0f};
    ASSERT_EQ(editor->OnParamsChanged(3, moved, values), S_OK);
    EXPECT_NEAR(GroupValue(0), 0.75, 1e-6);
    EXPECT_EQ(GroupValue(2), 0.0);  // maximum equals minimum
    ASSERT_EQ(editor->OnParamsCaptureEnd(2, grabbed), S_OK);
    EXPECT_FALSE(plugIn->Capturing(0));

    // Values the plug-in holds (after a preset, say) reach the groups.
    Filter()->values[0] = 0.5f;
    Filter()->values[3] = 1.0f;
    // The values were written straight into the filter, without a callback, so the groups learn of
    // them only through this call. Gain's 0.5 of 0..2 becomes 0.25 and On's 1 stays 1.
    ASSERT_EQ(plugIn->PushParamValues(), S_OK);
    EXPECT_NEAR(GroupValue(0), 0.25, 1e-6);
    EXPECT_NEAR(GroupValue(3), 1.0, 1e-6);
    // Neither set values nor editor gestures count as automation.
    EXPECT_FALSE(plugIn->IsAnyParamAutomated());

    // The linker's additions go through the same binding; only the next index is accepted.
    EXPECT_EQ(plugIn->OnParamAdded(kDpiParamCount + 1), E_UNEXPECTED);
}

// The linker took parameter 1 away: the later parameters' connections move down one number and
// stay in their groups (which hold their envelopes and values); the removed one leaves.
TEST_F(DxPlugInParamsTest, ARemovedParameterRenumbersTheLaterOnesInTheirOwnGroups) {
    // Holding a reference to each group keeps its address from being used again, so the pointer
    // comparisons after the removal are meaningful.
    std::vector<ComPtr<IParamConnectionGroup>> before(kDpiParamCount);
    for (std::uint32_t i = 0; i < kDpiParamCount; ++i)
        ASSERT_EQ(plugIn->GetParamGroup(i, before[i].GetAddressOf()), S_OK);
    ASSERT_EQ(plugIn->SetParamValue(3, 1.0f, 0), S_OK);  // a value the group keeps
    // Recording is armed on the very group that is about to lose its parameter, so that the
    // removal has something to disarm.
    ASSERT_EQ(before[1]->EnableRecord(1), S_OK);
    const double groupValueOf3 = GroupValue(3);

    ASSERT_EQ(plugIn->OnParamRemoved(1), S_OK);
    std::uint32_t count = 0;
    ASSERT_EQ(plugIn->GetParamCount(&count), S_OK);
    ASSERT_EQ(count, kDpiParamCount - 1);
    EXPECT_EQ(before[1]->IsRecordEnabled(), S_FALSE);  // disarmed on the way out
    for (std::uint32_t k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        ComPtr<IParamConnectionGroup> group;
        ASSERT_EQ(plugIn->GetParamGroup(k, group.GetAddressOf()), S_OK);
        // After parameter 1 has gone, the new numbers 0, 1, 2, 3 must show the old groups 0, 2, 3,
        // 4: below the gap the number stays, from the gap on it is one less than before.
        EXPECT_EQ(group.Get(), before[k < 1 ? k : k + 1].Get());
    }
    EXPECT_EQ(GroupValue(2), groupValueOf3);
    // The group that was parameter 3's now drives parameter 2 of the plug-in.
    ComPtr<IParamConnectionGroup> moved;
    ASSERT_EQ(plugIn->GetParamGroup(2, moved.GetAddressOf()), S_OK);
    // -1 lies outside both parameters' ranges, so after the notification it is plain which entry
    // was written. Index 2 must change; index 3, the old number, must still hold -1.
    Filter()->values[2] = -1.0f;
    Filter()->values[3] = -1.0f;
    ASSERT_EQ(moved->Notify(nullptr, 1.0, 1), S_OK);
    EXPECT_NE(Filter()->values[2], -1.0f);
    EXPECT_EQ(Filter()->values[3], -1.0f);

    // The count is now 4, which makes index 4 the first one past the end.
    EXPECT_EQ(plugIn->OnParamRemoved(count), E_UNEXPECTED);
    EXPECT_EQ(plugIn->GetParamGroup(count, moved.ReleaseAndGetAddressOf()), E_INVALIDARG);
}

// Whether a group holds the connection.
bool DpiHolds(IParamConnectionGroup* group, IParamConnection* connection) {
    const auto members = vexil_test::GroupMembers(group);
    // Compares the interface pointers themselves, so another connection with equal attributes does
    // not count as a match.
    return std::find(members.begin(), members.end(), connection) != members.end();
}

TEST_F(DxPlugInParamsTest, AMovedInstanceTakesItsGroupsAndEnvelopesToTheNewContainer) {
    ComPtr<IParamConnectionGroups> groups;
    ASSERT_EQ(doc->QueryInterface(platform::com::uuidof<IParamConnectionGroups>(),
                                  reinterpret_cast<void**>(groups.GetAddressOf())),
              S_OK);
    EXPECT_EQ(plugIn->ReassignParams(nullptr, CONNECTION_ATTRIBUTES{}, true), E_INVALIDARG);
    std::vector<ComPtr<IParamConnectionGroup>> before(kDpiParamCount);
    for (std::uint32_t i = 0; i < kDpiParamCount; ++i)
        ASSERT_EQ(plugIn->GetParamGroup(i, before[i].GetAddressOf()), S_OK);

    // An envelope recorded for this instance in parameter 0's group, and one waiting under
    // the new identity for parameter 1 (left there by an earlier move of the same plug-in).
    const GUID newContainer = guidOf("0A0B0C0D-1111-4222-8333-444444444444");
    auto leftBehind = vexil_test::FakeParamConnection::Make(guidOf("E0000000-0000-4000-8000-000000000001"),
                                                            CONNTYPE_ENVELOPE);
    // This envelope carries the instance's present identity: the container, number 7 and the
    // instance GUID that Make passed to Create. It differs from the target of the move in the
    // container and its number.
    leftBehind->containerId = kDpiContainer;
    leftBehind->containerNum = 7;
    leftBehind->containerGuid = kDpiInstance;
    leftBehind->categoryId = CATEGORY_PLUGIN;
    leftBehind->categoryClsid = kDpiFxClsid;
    leftBehind->parameterNum = 0;
    ASSERT_EQ(before[0]->Advise(leftBehind.Get()), S_OK);
    auto waiting = vexil_test::FakeParamConnection::Make(guidOf("E0000000-0000-4000-8000-000000000002"),
                                                         CONNTYPE_ENVELOPE);
    waiting->containerId = newContainer;
    waiting->containerNum = 9;
    // The call takes a pointer to a GUID that is not const, so it gets a copy.
    GUID newContainerCategory = newContainer;
    ASSERT_TRUE(SUCCEEDED(doc->CreateContainerHandle(&newContainerCategory, 9, &waiting->containerHandle)));
    waiting->containerGuid = kDpiInstance;
    waiting->categoryId = CATEGORY_PLUGIN;
    waiting->categoryClsid = kDpiFxClsid;
    waiting->parameterNum = 1;
    ASSERT_EQ(waiting->BindToConnectionGroup(), E_NOTIMPL);  // the fake cannot bind itself
    ComPtr<IParamConnectionGroup> orphan;
    GUID orphanId = guidOf("E0000000-0000-4000-8000-0000000000FF");
    // As the fake cannot bind itself, it is put by hand into a group that belongs to none of the
    // instance's parameters. The move has to fetch it from there.
    ASSERT_EQ(groups->Create(&orphanId, nullptr, orphan.GetAddressOf()), S_OK);
    ASSERT_EQ(orphan->Advise(waiting.Get()), S_OK);

    // Only the container's three fields are filled in; the others stay zero. The instance GUID is
    // unchanged, so the move shows in the container and in its number, from 7 to 9.
    CONNECTION_ATTRIBUTES target{};
    target.guidContainerID = newContainer;
    target.nContainerNum = 9;
    target.guidContainerGUID = kDpiInstance;
    ASSERT_EQ(plugIn->ReassignParams(groups.Get(), target, true), S_OK);

    for (std::uint32_t i = 0; i < kDpiParamCount; ++i) {
        SCOPED_TRACE(i);
        ComPtr<IParamConnectionGroup> group;
        ASSERT_EQ(plugIn->GetParamGroup(i, group.GetAddressOf()), S_OK);
        EXPECT_EQ(group.Get(), before[i].Get());  // the same group, now under the new identity
        const auto members = vexil_test::GroupMembers(group.Get());
        // Guards the access to the first member just below.
        ASSERT_FALSE(members.empty());
        GUID containerId{};
        GUID owner{};
        INT number = 0;
        ASSERT_EQ(members[0]->GetContainerAttributes(&containerId, &number, &owner), S_OK);
        EXPECT_EQ(containerId, newContainer);
        EXPECT_EQ(number, 9);
        EXPECT_EQ(owner, kDpiInstance);
    }
    // The envelope recorded under the old identity no longer belongs in the moved group. The
    // waiting one matches the new identity and parameter 1, so it has left the orphan group for
    // that parameter's group.
    EXPECT_FALSE(DpiHolds(before[0].Get(), leftBehind.Get()));
    EXPECT_TRUE(DpiHolds(before[1].Get(), waiting.Get()));
    EXPECT_FALSE(DpiHolds(orphan.Get(), waiting.Get()));
    // The moved groups answer to the new identity.
    GUID anyType = GUID_NULL, category = CATEGORY_PLUGIN, clsid = kDpiFxClsid, parameterType = GUID_NULL;
    GUID containerId = newContainer, containerGuid = kDpiInstance;
    ComPtr<IEnumParamConnectionGroups> found;
    std::uint32_t count = 0;
    // Parameter 2 is searched for because neither envelope was made for it, so a hit can only come
    // from the connection that the instance itself moved.
    ASSERT_EQ(groups->FindByAttribute(&anyType, &containerId, 9, &containerGuid, &category, &clsid,
                                      &parameterType, 2, nullptr, found.GetAddressOf(), &count),
              S_OK);
    ASSERT_GE(count, 1u);
    ComPtr<IParamConnectionGroup> first;
    std::uint32_t fetched = 0;
    ASSERT_EQ(found->Next(1, first.GetAddressOf(), &fetched), S_OK);
    EXPECT_EQ(first.Get(), before[2].Get());
    // The test's own connection is taken out again before TearDown releases the instance and the
    // document.
    before[1]->Unadvise(waiting.Get());
}

TEST_F(DxPlugInParamsTest, UnlinkingHandsTheInstanceToItsFirstLinkedPlugInWithStateAndParameters) {
    EXPECT_EQ(plugIn->UnlinkSurround(), E_FAIL);  // no active audio document
    CAudDocument* audio =
        CAudDocument::Create(doc.Get(), 44100, 16, 0, std::make_unique<vexil_test::ScriptedTopology>());
    ASSERT_NE(audio, nullptr);
    // With a document active, the next refusal can only be due to the missing linker and no longer
    // to the cause tested just before.
    SetActiveAudioDocument(audio);
    EXPECT_EQ(plugIn->UnlinkSurround(), E_FAIL);  // a plain plug-in has no linker

    auto linkerFactory = platform::com::MakeComObject<platform::com::ClassFactory>(&DpiCreateLinker);
    ASSERT_EQ(platform::com::RegisterClassFactory(CDxPlugIn::kLinkerClsid, linkerFactory.Get()), S_OK);
    CDxPlugIn* raw = nullptr;
    // Another slot of the chain than the fixture's plug-in, so that the groups are its own.
    ASSERT_EQ(CDxPlugIn::Create(&raw, doc.Get(), CDxPlugIn::kLinkerClsid, kDpiContainer, 7,
                                guidOf("77777777-8888-4777-8666-555555555555"), CDxPlugIn::kBindParams,
                                nullptr),
              S_OK);
    // Takes ownership of the second instance; the fixture's own plug-in stays alive beside it.
    std::unique_ptr<CDxPlugIn> wrapper(raw);
    auto* wrapperFilter = static_cast<DpiFilter*>(wrapper->HasFilter());
    ASSERT_NE(wrapperFilter, nullptr);
    ASSERT_TRUE(wrapperFilter->linkerFace);
    wrapperFilter->SetUICallback(wrapper.get());
    std::uint32_t count = 0;
    EXPECT_EQ(wrapper->GetParamCount(&count), S_OK);
    EXPECT_EQ(count, 0u);  // a wrapper waits for its linked plug-ins

    // A linker without instances leaves the wrapper in place.
    EXPECT_EQ(wrapper->UnlinkSurround(), E_UNEXPECTED);
    // A failed unlinking must leave the wrapper's filter where it was.
    EXPECT_EQ(wrapper->HasFilter(), static_cast<IBaseFilter*>(wrapperFilter));
    EXPECT_EQ(wrapper->Bypassed(), 0);

    // Set before the new filter below, whose constructor reads it. Only an adapter notes its loads
    // in the journal.
    gDpi.isAdapter = true;  // so that the linked plug-in notes the state it is given
    ComPtr<DpiFilter> linked;
    // Attach takes over the reference the filter is born with. Assigning the pointer would add
    // another and leave the filter alive at the end.
    linked.Attach(new DpiFilter());
    linked->state = {4, 5, 6};
    linked->values[0] = 1.5f;
    wrapperFilter->linkerFace->firstInstanceFilter = static_cast<IBaseFilter*>(linked.Get());
    ASSERT_EQ(wrapper->UnlinkSurround(), S_OK);
    EXPECT_EQ(wrapper->HasFilter(), static_cast<IBaseFilter*>(linked.Get()));
    // DpiFilter reports this class whatever it was created as, so the instance has replaced the
    // linker's identifier with that of the plug-in it now holds.
    EXPECT_EQ(wrapper->PlugInClsid(), kDpiFxClsid);
    EXPECT_EQ(wrapper->Bypassed(), 0);
    EXPECT_EQ(linked->callback, static_cast<IMediaParamsUICallback*>(wrapper.get()));
    EXPECT_EQ(linked->state, (std::vector<std::uint8_t>{4, 5, 6}));  // saved and given back
    // The bytes in the filter would look the same if nothing had been loaded. This entry proves
    // that the state went out and came back, with its size of 3 announced first.
    EXPECT_EQ(gDpi.journal, (std::vector<std::string>{"load after size 3"}));
    EXPECT_EQ(wrapper->PendingState(), nullptr);
    ASSERT_EQ(wrapper->GetParamCount(&count), S_OK);
    EXPECT_EQ(count, kDpiParamCount);
    WCHAR name[16] = {};
    std::uint32_t length = 16;
    ASSERT_EQ(wrapper->GetParamName(0, name, &length), S_OK);  // read from the linked plug-in
    EXPECT_EQ(std::u16string(name), u"Gain");

    // The wrapper goes while its document is still active, followed by the test's own hold on the
    // linked filter. The document is then withdrawn as the active one before it is deleted, so no
    // pointer to a deleted document remains set.
    wrapper.reset();
    linked.Reset();
    platform::com::RevokeClassFactory(CDxPlugIn::kLinkerClsid);
    SetActiveAudioDocument(nullptr);
    audio->Delete();
}

// ---- the persisted record -------------------------------------------------------------------

using node_test::Bytes;
using node_test::PutU32;

// Builds the expected record by hand: class and instance identifiers of 16 bytes each, the bypass
// flag, the name's length with its terminator, the name, the state's size and the state. For
// Chorus with five state bytes the length field holds 7 and the body is 16 + 16 + 4 + 4 + 7 + 4 +
// 5 = 56 bytes. A statedSize of zero or more replaces the true size, which makes damaged records
// possible.
Bytes DpiRecord(const CLSID& clsid, std::uint32_t bypassed, const std::string& name,
                const Bytes& state, std::int64_t statedSize = -1) {
    Bytes body;
    const auto* c = reinterpret_cast<const std::uint8_t*>(&clsid);
    body.insert(body.end(), c, c + 16);
    const auto* g = reinterpret_cast<const std::uint8_t*>(&kDpiInstance);
    body.insert(body.end(), g, g + 16);
    PutU32(body, bypassed);
    PutU32(body, static_cast<std::uint32_t>(name.size() + 1));
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
    PutU32(body, static_cast<std::uint32_t>(statedSize >= 0 ? statedSize : static_cast<std::int64_t>(state.size())));
    body.insert(body.end(), state.begin(), state.end());
    return node_test::Chunk(0x2009, 0, body);
}

TEST_F(DxPlugInTest, RecordBytesRoundTripAndTheStateReachesTheNewPlugIn) {
    DpiClasses classes(false);
    ASSERT_EQ(Make(kDpiFxClsid, 0), S_OK);
    Filter()->state = {1, 2, 3, 4, 5};
    plugIn->SetBypass(1);  // stored even without an active document
    const Bytes expected = DpiRecord(kDpiFxClsid, 1, "Chorus", {1, 2, 3, 4, 5});
    EXPECT_EQ(node_test::SaveToBytes(plugIn->GetPersist()), expected);

    // A chain loads into an empty instance, then makes the filter and hands it the state.
    ASSERT_EQ(Make(GUID_NULL, 0), S_OK);
    ASSERT_EQ(node_test::LoadFrom(plugIn->GetPersist(), expected), S_OK);
    EXPECT_EQ(plugIn->PlugInClsid(), kDpiFxClsid);
    EXPECT_EQ(plugIn->InstanceGuid(), kDpiInstance);
    EXPECT_EQ(plugIn->Bypassed(), 1);
    ASSERT_NE(plugIn->PendingState(), nullptr);
    EXPECT_EQ(GlobalSize(plugIn->PendingState()), 5u);
    // Saved before the filter exists: the kept state is written, nothing is lost.
    EXPECT_EQ(node_test::SaveToBytes(plugIn->GetPersist()), expected);
    ASSERT_EQ(plugIn->CreateFilter(nullptr, 0), S_OK);
    ASSERT_EQ(plugIn->ApplyPendingState(), S_OK);
    EXPECT_EQ(Filter()->state, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    // The three saves draw on different sources: the first filter, the block still pending, and
    // the new filter once the block has been applied. Equal bytes show that nothing is lost at
    // either change.
    EXPECT_EQ(node_test::SaveToBytes(plugIn->GetPersist()), expected);
}

TEST_F(DxPlugInTest, ASavedLinkedPlugInWhoseOwnClassIsGoneComesThroughTheAdapter) {
    DpiClasses classes(true);
    auto linkerFactory = platform::com::MakeComObject<platform::com::ClassFactory>(&DpiCreateLinker);
    ASSERT_EQ(platform::com::RegisterClassFactory(CDxPlugIn::kLinkerClsid, linkerFactory.Get()), S_OK);
    CSurroundConfig fiveOne;
    ASSERT_GT(fiveOne.GetChannelCount(), 2u);
    const std::string linkerClass = "class " + platform::com::formatGuid(CDxPlugIn::kLinkerClsid);

    // The two passes differ only in the linker's answer, 1 for a plug-in that is gone and 0 for
    // one still there. What follows from it must be opposite in nearly every respect.
    for (const std::int32_t missing : {1, 0}) {
        SCOPED_TRACE(missing);
        // Set before CreateFilter, because the linker copies it when it is made.
        gDpi.linkerMissing = missing;
        gDpi.isAdapter = true;  // every test filter can act as the adapter
        // Emptied for each pass: the second expects no adapter calls and must not see those of the
        // first.
        gDpi.journal.clear();
        ASSERT_EQ(Make(GUID_NULL, 0), S_OK);
        ASSERT_EQ(node_test::LoadFrom(plugIn->GetPersist(),
                                      DpiRecord(CDxPlugIn::kLinkerClsid, 0, "Chorus", {9, 8, 7})),
                  S_OK);
        ASSERT_NE(plugIn->PendingState(), nullptr);
        // The configuration is given before the filter is created, since kWrapSurround is asked
        // for in that call. It has more than two channels, as checked above.
        ASSERT_EQ(plugIn->SetSurroundConfig(&fiveOne), S_OK);
        const HRESULT hr = plugIn->CreateFilter(nullptr, CDxPlugIn::kWrapSurround | CDxPlugIn::kAllowAdapter);
        ASSERT_NE(Filter(), nullptr);
        IUnknown* linker = nullptr;
        // Only filters made by DpiCreateLinker answer to this interface, so the query tells
        // whether the instance ended up with the linker or with the adapter.
        const bool linked = SUCCEEDED(Filter()->QueryInterface(platform::com::uuidof<IPluginLinker>(),
                                                               reinterpret_cast<void**>(&linker)));
        if (linker)
            linker->Release();
        if (missing) {
            // The adapter hosts the saved plug-in and initialisation runs at once.
            EXPECT_EQ(hr, S_FALSE);
            EXPECT_TRUE(plugIn->CreatedThroughAdapter());
            EXPECT_FALSE(linked);
            EXPECT_TRUE(plugIn->Initialised());
            EXPECT_NE(std::find(gDpi.journal.begin(), gDpi.journal.end(), linkerClass), gDpi.journal.end());
        } else {
            // The linker restores its plug-ins itself and asks for initialisation later.
            EXPECT_EQ(hr, S_OK);
            EXPECT_FALSE(plugIn->CreatedThroughAdapter());
            EXPECT_TRUE(linked);
            EXPECT_FALSE(plugIn->Initialised());
            EXPECT_TRUE(gDpi.journal.empty());
        }
        // The instance releases its filter before the next pass begins and before the linker's
        // class is revoked.
        plugIn.reset();
    }
    platform::com::RevokeClassFactory(CDxPlugIn::kLinkerClsid);
}

TEST_F(DxPlugInTest, DamagedRecordsAreRefusedWithoutTrustingTheStoredSize) {
    const Bytes whole = DpiRecord(kDpiFxClsid, 0, "Chorus", {9, 8, 7});
    // Tries each proper beginning of a good record, from no bytes at all to all but the last, so
    // the data ends once inside every field. The full length is left out because it would load.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(Make(GUID_NULL, 0), S_OK);
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(node_test::LoadFrom(plugIn->GetPersist(), part)));
    }
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"a state size past the chunk", DpiRecord(kDpiFxClsid, 0, "Chorus", {9, 8, 7}, 0x7FFFFFF0)},
        {"a state size one past the chunk, more bytes after it",
         [] {
             // The record states 4 bytes of state but holds 3, and 16 more bytes follow the chunk.
             // A read of 4 would therefore succeed on the stream; only a comparison with the
             // chunk's own end can notice the excess byte.
             Bytes b = DpiRecord(kDpiFxClsid, 0, "Chorus", {9, 8, 7}, 4);
             b.insert(b.end(), 16, 0x55);
             return b;
         }()},
        {"another version", node_test::Chunk(0x2009, 1, Bytes(40, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Make(GUID_NULL, 0), S_OK);
        EXPECT_TRUE(FAILED(node_test::LoadFrom(plugIn->GetPersist(), c.bytes)));
        // A refused record leaves no block behind that a later ApplyPendingState could pass to a
        // plug-in.
        EXPECT_EQ(plugIn->PendingState(), nullptr);
    }
}

}  // namespace
