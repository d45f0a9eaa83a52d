// The audio graph's parameter-connection factory over the real automation
// document: required arguments, the name limit, optional attributes, fresh
// GUIDs and the clean-up after a failing setter.
#include "audio/graph/params/audio_param_factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "audio/data/last_audio_error.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::ComPtr;

// Creates connections on a real automation document and checks them from three sides: the
// attributes read back through their getters, the number of entries in the document's connection
// table, and the reference count of a fake owner. A helper turns a set of valid defaults into the
// factory's long argument list, so a test changes just what it is about; cases the helper cannot
// express call the factory directly. The connection class has to be registered before creation,
// which the fixture does, and one test unregisters it to make creation fail.
const GUID kParamType = platform::com::guidOf("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
const GUID kContainerGuid = platform::com::guidOf("11112222-3333-4444-5555-666677778888");

// Counts references without ever deleting itself, so it can live on the stack and be read after
// the last release. Refusing every interface lets it double as an object that is not a document.
class CountingOwner final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

class AudioParamFactory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(SUCCEEDED(doc.As(&table)));
        RegisterAudioParamConnections();
    }
    void TearDown() override { UnregisterAudioParamConnections(); }

    // Walks the table one entry at a time, and each step releases the previous entry before
    // fetching the next, so counting leaves no references behind. A failed enumeration counts as
    // 0, so tests compare with a count taken beforehand.
    std::uint32_t TableCount() {
        ComPtr<IEnumParamConnections> all;
        if (FAILED(table->Enum(all.GetAddressOf())) || !all)
            return 0;
        std::uint32_t n = 0;
        ComPtr<IParamConnection> c;
        while (all->Next(1, c.ReleaseAndGetAddressOf(), nullptr) == S_OK && c)
            ++n;
        return n;
    }

    // The defaults make a valid call. A null `categoryClass` means that the helper supplies its
    // own GUID, and `typeGiven` set to false passes a null type.
    struct Args {
        const WCHAR* name = u"Volume";
        double neutral = 0.75;
        GUID type = CONNTYPE_AUDIO;
        GUID container = CONTAINER_BUS;
        GUID* containerGuid = nullptr;
        GUID category = CATEGORY_MIXER;
        GUID* categoryClass = nullptr;
        GUID parameterType = kParamType;
        IUnknown* owner = nullptr;
        bool typeGiven = true;
    };

    // The factory takes the neutral value as the two 32-bit halves of a double, low half first:
    // 0.75 has the bits 0x3FE8000000000000 and goes in as 0 and 0x3FE80000. `a` is a copy, so the
    // GUID pointers taken from it are valid just for this call.
    HRESULT Make(Args a, IParamConnection** out, GUID categoryClass = GUID_NULL) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &a.neutral, sizeof bits);
        GUID* klass = a.categoryClass ? a.categoryClass : &categoryClassStore;
        categoryClassStore = categoryClass;
        return CreateAudioParamConnectionEx(
            doc.Get(), 7, a.name, static_cast<std::uint32_t>(bits),
            static_cast<std::uint32_t>(bits >> 32), a.typeGiven ? &a.type : nullptr, &a.container, 3,
            a.containerGuid, &a.category, klass, &a.parameterType, u"ignored", 12, a.owner, out);
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> doc;
    ComPtr<IParamConnections> table;
    GUID categoryClassStore = GUID_NULL;
};

// GetName allocates the text, so it has to be freed with CoTaskMemFree, which accepts null. A null
// name reads as an empty string.
std::u16string NameOf(IParamConnection* c) {
    LPWSTR text = nullptr;
    c->GetName(&text);
    std::u16string s = text ? text : u"";
    CoTaskMemFree(text);
    return s;
}

TEST_F(AudioParamFactory, MakesANamedRegisteredConnectionWithItsAttributes) {
    CountingOwner owner;
    Args a;
    a.owner = &owner;
    a.containerGuid = const_cast<GUID*>(&kContainerGuid);
    const std::uint32_t before = TableCount();
    ComPtr<IParamConnection> c;
    ASSERT_EQ(Make(a, c.GetAddressOf()), S_OK);
    EXPECT_EQ(TableCount(), before + 1);
    EXPECT_EQ(NameOf(c.Get()), u"Volume");
    double neutral = 0;
    c->GetNeutralValue(&neutral);
    EXPECT_EQ(neutral, 0.75);
    GUID type{}, id{};
    c->GetConnectionType(&type);
    EXPECT_EQ(type, CONNTYPE_AUDIO);
    std::uint32_t number = 0;
    c->GetParameterAttributes(&type, &number);
    EXPECT_EQ(type, kParamType);
    EXPECT_EQ(number, 12u);
    GUID container{}, instance{};
    INT containerNumber = 0;
    c->GetContainerAttributes(&container, &containerNumber, &instance);
    EXPECT_EQ(container, CONTAINER_BUS);
    EXPECT_EQ(containerNumber, 3);
    EXPECT_EQ(instance, kContainerGuid);
    c->GetID(&id);
    EXPECT_NE(id, GUID_NULL);
    auto* audio = static_cast<CAudioParamConnection*>(c.Get());
    // The 7, like the 12 and the 3 checked above, is a fixed argument in the helper.
    EXPECT_EQ(audio->IdWord(), 7u);
    EXPECT_EQ(audio->Owner(), &owner);
    EXPECT_EQ(owner.refs, 2u);
    // This is the last reference. The table entry disappears with it, so being listed does not
    // keep a connection alive.
    c.Reset();
    EXPECT_EQ(owner.refs, 1u);  // given back with the connection
    EXPECT_EQ(TableCount(), before);
}

TEST_F(AudioParamFactory, ALongNameIsCutTo255Characters) {
    const std::u16string longName(300, u'x');
    Args a;
    a.name = longName.c_str();
    ComPtr<IParamConnection> c;
    // Too long a name is no error: 300 characters succeed and the first 255 are kept.
    ASSERT_EQ(Make(a, c.GetAddressOf()), S_OK);
    EXPECT_EQ(NameOf(c.Get()), std::u16string(255, u'x'));
}

TEST_F(AudioParamFactory, OptionalArgumentsMayBeNull) {
    Args a;
    a.name = nullptr;
    a.neutral = 0.25;
    ComPtr<IParamConnection> c;
    ASSERT_EQ(Make(a, c.GetAddressOf()), S_OK);
    EXPECT_EQ(NameOf(c.Get()), u"");
    double neutral = 0;
    c->GetNeutralValue(&neutral);
    EXPECT_EQ(neutral, 0.25);  // set even without a name
    // Filled with a real GUID first, so reading GUID_NULL proves that the getter wrote it.
    GUID container{}, instance = kContainerGuid;
    c->GetContainerAttributes(&container, nullptr, &instance);
    EXPECT_EQ(instance, GUID_NULL);
    EXPECT_EQ(static_cast<CAudioParamConnection*>(c.Get())->Owner(), nullptr);
}

TEST_F(AudioParamFactory, EveryConnectionGetsItsOwnGuid) {
    ComPtr<IParamConnection> a, b;
    // Both connections are alive on the same document when their identifiers are compared.
    ASSERT_EQ(Make(Args{}, a.GetAddressOf()), S_OK);
    ASSERT_EQ(Make(Args{}, b.GetAddressOf()), S_OK);
    GUID ia{}, ib{};
    a->GetID(&ia);
    b->GetID(&ib);
    EXPECT_NE(ia, ib);
}

TEST_F(AudioParamFactory, AMissingRequiredArgumentLeavesTheOutPlaceAlone) {
    Args a;
    a.typeGiven = false;
    // A marker that is never dereferenced; finding it unchanged shows that the argument check came
    // before any write to the out place.
    IParamConnection* out = reinterpret_cast<IParamConnection*>(0x1);
    const std::uint32_t before = TableCount();
    EXPECT_EQ(Make(a, &out), E_INVALIDARG);
    EXPECT_EQ(out, reinterpret_cast<IParamConnection*>(0x1));
    EXPECT_EQ(TableCount(), before);
    GUID g = CONNTYPE_AUDIO;
    EXPECT_EQ(CreateAudioParamConnectionEx(nullptr, 0, nullptr, 0, 0, &g, &g, 0, nullptr, &g, &g,
                                           &g, nullptr, 0, nullptr, &out),
              E_INVALIDARG);
}

TEST_F(AudioParamFactory, AFailingSetterLeavesNothingBehind) {
    // The category setter needs a class: a null one makes it fail.
    CountingOwner owner;
    Args a;
    a.owner = &owner;
    const std::uint32_t before = TableCount();
    IParamConnection* out = reinterpret_cast<IParamConnection*>(0x1);
    GUID* nullClass = nullptr;
    // Called directly because the helper replaces a null class with its own GUID.
    EXPECT_EQ(CreateAudioParamConnectionEx(doc.Get(), 1, u"Pan", 0, 0, &a.type, &a.container, 0,
                                           nullptr, &a.category, nullClass, &a.parameterType,
                                           nullptr, 0, &owner, &out),
              E_POINTER);
    // Unlike a missing argument, a failure after creation has begun clears the out place, so the
    // caller cannot pick up the discarded connection.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(TableCount(), before);
    EXPECT_EQ(owner.refs, 1u);  // never taken
}

TEST_F(AudioParamFactory, BareCreationChecksItsArguments) {
    IParamConnection* out = nullptr;
    EXPECT_EQ(CreateAudioParamConnection(nullptr, doc.Get(), 0), E_POINTER);
    EXPECT_EQ(CreateAudioParamConnection(&out, nullptr, 0), E_POINTER);
    CountingOwner notADocument;
    // The object's own refusal of the document interface is passed on, where a null argument gives
    // E_POINTER.
    EXPECT_EQ(CreateAudioParamConnection(&out, &notADocument, 0), E_NOINTERFACE);
    ASSERT_EQ(CreateAudioParamConnection(&out, doc.Get(), 0x55), S_OK);
    EXPECT_EQ(static_cast<CAudioParamConnection*>(out)->OwnerCookie(), 0x55u);
    out->Release();

    // With the class unregistered nothing can be created, which is reported as E_OUTOFMEMORY even
    // though memory is not short.
    UnregisterAudioParamConnections();
    // Takes away any error left from before, so the value read at the end belongs to the call
    // below.
    TakeLastAudioError();
    GUID g = CONNTYPE_AUDIO;
    EXPECT_EQ(CreateAudioParamConnectionEx(doc.Get(), 0, nullptr, 0, 0, &g, &g, 0, nullptr, &g, &g,
                                           &g, nullptr, 0, nullptr, &out),
              E_OUTOFMEMORY);
    EXPECT_EQ(TakeLastAudioError(), E_OUTOFMEMORY);
}

TEST_F(AudioParamFactory, TheCurrentValueFollowsNotificationsAndTheInitialOffset) {
    ComPtr<IParamConnection> c;
    ASSERT_EQ(Make(Args{}, c.GetAddressOf()), S_OK);
    auto* audio = static_cast<CAudioParamConnection*>(c.Get());
    // A new connection starts at 0, not at its neutral value of 0.75.
    EXPECT_EQ(audio->CurrentValue(), 0.0);
    c->OnNotify(0.4);
    EXPECT_EQ(audio->CurrentValue(), 0.4);
    EXPECT_EQ(c->SetInitialOffset(1.5), E_INVALIDARG);
    // NaN fails every ordered comparison, so a check that merely looks for values below or above
    // the limits would let it through.
    EXPECT_EQ(c->SetInitialOffset(std::numeric_limits<double>::quiet_NaN()), E_INVALIDARG);
    // The refused offsets must leave the notified 0.4 in place; the accepted 0.9 then replaces it.
    EXPECT_EQ(audio->CurrentValue(), 0.4);
    EXPECT_EQ(c->SetInitialOffset(0.9), S_OK);
    EXPECT_EQ(audio->CurrentValue(), 0.9);
}

}  // namespace
