// The document's gang collection: making gangs (given, null and fresh GUIDs,
// duplicates), finding and listing them, a gang leaving the collection when
// it dies, gangs and collection outliving each other, and the stored list
// carried through a whole document and back.
#include "Automation/gangs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Automation/automation_doc.h"
#include "Automation/module_lock.h"
#include "Automation/param_gang.h"
#include "platform/com/guid.h"
#include "platform/com/task_mem.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using persist_test::MemoryStream;
using persist_test::StreamBytes;
using platform::com::ComPtr;

const GUID kFirst = platform::com::guidOf("00000001-0000-0000-0000-000000000011");
const GUID kSecond = platform::com::guidOf("00000002-0000-0000-0000-000000000022");

bool Same(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

GUID IdOf(IParamGang* gang) {
    GUID id = GUID_NULL;
    EXPECT_EQ(S_OK, gang->GetID(&id));
    return id;
}

std::u16string NameOf(IParamGang* gang) {
    LPWSTR name = nullptr;
    EXPECT_EQ(S_OK, gang->GetName(&name));
    std::u16string out = name ? std::u16string(name) : u"";
    CoTaskMemFree(name);
    return out;
}

ComPtr<IParamGang> Found(IParamGangs* gangs, GUID id, HRESULT expected = S_OK) {
    ComPtr<IParamGang> gang;
    EXPECT_EQ(expected, gangs->Find(&id, gang.GetAddressOf()));
    EXPECT_EQ(expected == S_OK, gang != nullptr);
    return gang;
}

std::vector<GUID> Listed(IParamGangs* gangs) {
    ComPtr<IEnumParamGangs> e;
    EXPECT_EQ(S_OK, gangs->Enum(e.GetAddressOf()));
    std::vector<GUID> ids;
    IParamGang* g = nullptr;
    while (e && e->Next(1, &g, nullptr) == S_OK) {
        ids.push_back(IdOf(g));
        g->Release();
    }
    return ids;
}

class GangCollection : public ::testing::Test {
protected:
    ComPtr<CGangs> gangs = platform::com::MakeComObject<CGangs>(MakeAutomationLock());

    ComPtr<IParamGang> Make(const GUID* id, const char16_t* name = nullptr) {
        GUID copy = id ? *id : GUID_NULL;
        std::u16string n = name ? name : u"";
        ComPtr<IParamGang> gang;
        EXPECT_EQ(S_OK, gangs->Create(id ? &copy : nullptr, name ? n.data() : nullptr,
                                      gang.GetAddressOf()));
        return gang;
    }
};

TEST_F(GangCollection, CreateTakesTheGivenIdOrMakesAFreshOne) {
    ComPtr<IParamGang> given = Make(&kFirst, u"Lead");
    ASSERT_TRUE(given);
    EXPECT_TRUE(Same(kFirst, IdOf(given.Get())));
    EXPECT_EQ(u"Lead", NameOf(given.Get()));

    // Both "no id" forms get a new GUID, distinct from each other.
    ComPtr<IParamGang> fromNull = Make(nullptr);
    ComPtr<IParamGang> fromZero = Make(&GUID_NULL);
    ASSERT_TRUE(fromNull && fromZero);
    const GUID a = IdOf(fromNull.Get()), b = IdOf(fromZero.Get());
    EXPECT_FALSE(Same(GUID_NULL, a));
    EXPECT_FALSE(Same(GUID_NULL, b));
    EXPECT_FALSE(Same(a, b));
    EXPECT_EQ(fromNull, Found(gangs.Get(), a));
    EXPECT_EQ(fromZero, Found(gangs.Get(), b));

    // A taken id is refused and the first gang keeps its place.
    GUID again = kFirst;
    IParamGang* out = reinterpret_cast<IParamGang*>(1);
    EXPECT_EQ(E_INVALIDARG, gangs->Create(&again, nullptr, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(given, Found(gangs.Get(), kFirst));
    EXPECT_EQ(3u, Listed(gangs.Get()).size());

    EXPECT_EQ(E_POINTER, gangs->Create(nullptr, nullptr, nullptr));
}

TEST_F(GangCollection, FindAndEnumWalkTheGangsInGuidOrder) {
    ComPtr<IParamGang> second = Make(&kSecond);
    ComPtr<IParamGang> first = Make(&kFirst);
    const std::vector<GUID> ids = Listed(gangs.Get());
    ASSERT_EQ(2u, ids.size());
    EXPECT_TRUE(Same(kFirst, ids[0]));
    EXPECT_TRUE(Same(kSecond, ids[1]));

    GUID unknown = platform::com::guidOf("00000009-0000-0000-0000-000000000099");
    Found(gangs.Get(), unknown, S_FALSE);
    IParamGang* out = nullptr;
    EXPECT_EQ(E_POINTER, gangs->Find(nullptr, &out));
    EXPECT_EQ(E_POINTER, gangs->Find(&unknown, nullptr));
    EXPECT_EQ(E_POINTER, gangs->Enum(nullptr));
}

TEST_F(GangCollection, ADyingGangLeavesAndASnapshotKeepsItAlive) {
    ComPtr<IParamGang> first = Make(&kFirst);
    ComPtr<IParamGang> second = Make(&kSecond);
    ComPtr<IEnumParamGangs> snapshot;
    ASSERT_EQ(S_OK, gangs->Enum(snapshot.GetAddressOf()));

    // The snapshot's references keep both gangs, so both stay in the collection.
    first.Reset();
    second.Reset();
    EXPECT_EQ(2u, Listed(gangs.Get()).size());
    IParamGang* got[2] = {};
    std::uint32_t n = 0;
    ASSERT_EQ(S_OK, snapshot->Next(2, got, &n));
    ASSERT_EQ(2u, n);
    EXPECT_TRUE(Same(kFirst, IdOf(got[0])));
    got[0]->Release();
    got[1]->Release();

    // With the snapshot gone, each gang dies and takes itself out.
    snapshot.Reset();
    Found(gangs.Get(), kFirst, S_FALSE);
    Found(gangs.Get(), kSecond, S_FALSE);
    EXPECT_TRUE(Listed(gangs.Get()).empty());
}

TEST_F(GangCollection, DeleteRefusesStrangersAndOnlyForgets) {
    ComPtr<IParamGang> kept = Make(&kFirst);
    ComPtr<CGang> stranger = CGang::Make(nullptr);
    stranger->SetID(kSecond);
    EXPECT_EQ(E_FAIL, gangs->Delete(stranger->GetGangInterface()));
    EXPECT_EQ(E_POINTER, gangs->Delete(nullptr));

    // Deleting forgets the entry without touching the caller's reference.
    EXPECT_EQ(S_OK, gangs->Delete(kept.Get()));
    Found(gangs.Get(), kFirst, S_FALSE);
    EXPECT_EQ(u"", NameOf(kept.Get()));  // still a live gang
    // Its own later death finds nothing to remove, harmlessly.
    kept.Reset();
    EXPECT_TRUE(Listed(gangs.Get()).empty());
}

TEST_F(GangCollection, GangsAndCollectionOutliveEachOther) {
    ComPtr<IParamGang> survivor = Make(&kFirst, u"Solo");
    gangs.Reset();  // no gang keeps the collection alive
    EXPECT_EQ(u"Solo", NameOf(survivor.Get()));
    EXPECT_TRUE(Same(kFirst, IdOf(survivor.Get())));
    survivor.Reset();  // its way out must not reach the dead collection
}

TEST(GangCollectionClose, ClosingTheDocumentFreesGangsAndTheirGroups) {
    const long before = automation_module::LockCount();
    {
        auto doc = platform::com::MakeComObject<CAutomationDoc>();
        ComPtr<IParamConnectionGroups> groups;
        ComPtr<IParamGangs> gangs;
        ASSERT_EQ(doc.As(&groups), S_OK);
        ASSERT_EQ(doc.As(&gangs), S_OK);
        ComPtr<IParamGang> gang;
        ASSERT_EQ(gangs->Create(nullptr, nullptr, gang.GetAddressOf()), S_OK);
        for (int i = 0; i < 2; ++i) {
            ComPtr<IParamConnectionGroup> group;
            ASSERT_EQ(groups->Create(nullptr, nullptr, group.GetAddressOf()), S_OK);
            ASSERT_EQ(gang->Advise(group.Get()), S_OK);
        }
        // Each group holds the gang and the gang its groups: closing the
        // document must still free all of them.
    }
    EXPECT_EQ(automation_module::LockCount(), before);
}

TEST_F(GangCollection, DirtyFollowsTheGangsAndASaveCleansThem) {
    ComPtr<IParamGang> g = Make(&kFirst);
    EXPECT_EQ(S_OK, gangs->IsDirty());
    auto s = MemoryStream();
    ASSERT_EQ(S_OK, gangs->Save(s.Get(), TRUE));
    EXPECT_EQ(S_FALSE, gangs->IsDirty());

    // A change made on the gang alone shows on the collection...
    std::u16string name = u"Renamed";
    ASSERT_EQ(S_OK, g->SetName(name.data()));
    EXPECT_EQ(S_OK, gangs->IsDirty());
    // ...a save that keeps the flags keeps it, one that clears them clears it.
    auto keep = MemoryStream();
    ASSERT_EQ(S_OK, gangs->Save(keep.Get(), FALSE));
    EXPECT_EQ(S_OK, gangs->IsDirty());
    auto clear = MemoryStream();
    ASSERT_EQ(S_OK, gangs->Save(clear.Get(), TRUE));
    EXPECT_EQ(S_FALSE, gangs->IsDirty());
}

// The version-1 list of the collection's gangs, as the gang list writes it.
Image ListOf(const std::vector<gang_list::Entry>& entries) {
    auto s = MemoryStream();
    std::uint64_t n = 0;
    EXPECT_EQ(S_OK, gang_list::SaveBody(s.Get(), entries, &n));
    return StreamBytes(s.Get());
}

// The collection chunk: an empty version-0 chunk, then the version-1 chunk.
Image GangsChunk(const Image& list) {
    return Bytes()
        .u64(12 + 12 + 12 + list.size())
        .u32(0x00010001)
        .u64(12)
        .u32(0x00010000)
        .u64(12 + list.size())
        .u32(0x00010001)
        .append(list);
}

bool Contains(const Image& haystack, const Image& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

TEST(GangCollectionStore, TwoGangsTravelThroughTheDocument) {
    ComPtr<CAutomationDoc> doc = platform::com::MakeComObject<CAutomationDoc>();
    ASSERT_TRUE(doc);
    ASSERT_EQ(S_OK, doc->InitNew());
    ComPtr<IParamGangs> gangs;
    ASSERT_EQ(S_OK, doc->QueryInterface(IID_PPV_ARGS(gangs.GetAddressOf())));

    GUID first = kFirst, second = kSecond;
    std::u16string name = u"Ab";
    ComPtr<IParamGang> a, b;
    ASSERT_EQ(S_OK, gangs->Create(&second, nullptr, b.GetAddressOf()));
    ASSERT_EQ(S_OK, gangs->Create(&first, name.data(), a.GetAddressOf()));
    ASSERT_EQ(S_OK, a->SetMappingMode(GANG_MAPPINGMODE_RELATIVE));
    std::uint8_t data[] = {0xDE, 0xAD};
    ASSERT_EQ(S_OK, a->SetData(data, 2));

    auto s = MemoryStream();
    ASSERT_EQ(S_OK, doc->Save(s.Get(), TRUE));
    const Image image = StreamBytes(s.Get());
    ULARGE_INTEGER size{};
    ASSERT_EQ(S_OK, doc->GetSizeMax(&size));
    EXPECT_EQ(image.size(), size.QuadPart);

    // The document holds the collection chunk with both gangs in GUID order,
    // written as the gang list writes them.
    const Image list =
        ListOf({{kFirst, static_cast<CGang*>(a.Get())}, {kSecond, static_cast<CGang*>(b.Get())}});
    EXPECT_TRUE(Contains(image, GangsChunk(list)));
    EXPECT_EQ(S_FALSE, doc->IsDirty());

    ComPtr<CAutomationDoc> loaded = platform::com::MakeComObject<CAutomationDoc>();
    ASSERT_TRUE(loaded);
    ASSERT_EQ(S_OK, loaded->Load(MemoryStream(image).Get()));
    EXPECT_EQ(S_FALSE, loaded->IsDirty());
    ComPtr<IParamGangs> back;
    ASSERT_EQ(S_OK, loaded->QueryInterface(IID_PPV_ARGS(back.GetAddressOf())));

    // Held by the collection alone, the loaded gangs are still there.
    const std::vector<GUID> ids = Listed(back.Get());
    ASSERT_EQ(2u, ids.size());
    ComPtr<IParamGang> la = Found(back.Get(), kFirst);
    ComPtr<IParamGang> lb = Found(back.Get(), kSecond);
    ASSERT_TRUE(la && lb);
    EXPECT_EQ(u"Ab", NameOf(la.Get()));
    GANG_MAPPINGMODE mode{};
    ASSERT_EQ(S_OK, la->GetMappingMode(&mode));
    EXPECT_EQ(GANG_MAPPINGMODE_RELATIVE, mode);
    void* got = nullptr;
    std::uint32_t n = 0;
    ASSERT_EQ(S_OK, la->GetData(&got, &n));
    ASSERT_EQ(2u, n);
    EXPECT_EQ(0xAD, static_cast<std::uint8_t*>(got)[1]);
    CoTaskMemFree(got);
    EXPECT_EQ(u"", NameOf(lb.Get()));

    // Saved again, the loaded document writes the same bytes.
    auto again = MemoryStream();
    ASSERT_EQ(S_OK, loaded->Save(again.Get(), FALSE));
    EXPECT_EQ(image, StreamBytes(again.Get()));
}

TEST(GangCollectionStore, ADamagedListLeavesNoGangs) {
    ComPtr<CGang> one = CGang::Make(nullptr);
    ComPtr<CGang> two = CGang::Make(nullptr);
    const Image list = ListOf({{kFirst, one.Get()}, {kSecond, two.Get()}});
    const Image cut(list.begin(), list.end() - 3);
    const Image twice = ListOf({{kFirst, one.Get()}, {kFirst, two.Get()}});
    Image extra = list;
    extra.push_back(0);
    const struct {
        const char* what;
        Image body;
        HRESULT expected;
    } cases[] = {
        {"cut in the second gang", cut, STG_E_READFAULT},
        {"a GUID stored twice", twice, E_INVALIDARG},
        {"a byte left over", extra, STG_E_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<CGangs> gangs = platform::com::MakeComObject<CGangs>(MakeAutomationLock());
        const Image chunk = GangsChunk(c.body);
        const HRESULT hr = gangs->Load(MemoryStream(chunk).Get());
        EXPECT_EQ(c.expected, hr);
        EXPECT_TRUE(Listed(gangs.Get()).empty());
    }
}

}  // namespace
