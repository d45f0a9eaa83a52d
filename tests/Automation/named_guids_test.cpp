// The named-GUID table: seeding from the strings table (and refusing to exist
// when a default name is missing), adding, finding, renaming and deleting
// entries, the GUID order of the enumerator, and the rule that the table's
// own references to its entries do not keep the library loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Automation/guid_atom_table.h"
#include "Automation/module_lock.h"
#include "Automation/named_guids.h"
#include "platform/com/task_mem.h"
#include "resources/string_table.h"

namespace {

using platform::com::ComPtr;

// A table built in process (the library's one table belongs to its class
// object); Destroy releases it.
struct Table {
    Table() : t(new CNamedGuids) {}
    ~Table() { t->Destroy(); }
    CNamedGuids* operator->() { return t; }
    CNamedGuids* t;
};

std::u16string NameOf(INamedGuid* entry) {
    LPWSTR text = nullptr;
    EXPECT_EQ(entry->GetName(&text), S_OK);
    std::u16string out = text ? text : u"";
    CoTaskMemFree(text);
    return out;
}

std::vector<GUID> Ids(CNamedGuids* table) {
    ComPtr<IEnumNamedGuids> e;
    EXPECT_EQ(table->Enum(e.GetAddressOf()), S_OK);
    std::vector<GUID> out;
    INamedGuid* entry = nullptr;
    while (e->Next(1, &entry, nullptr) == S_OK) {
        GUID id{};
        entry->GetID(&id);
        out.push_back(id);
        entry->Release();
    }
    return out;
}

TEST(NamedGuids, DefaultNamesComeFromTheStringsTable) {
    Table table;
    const long before = automation_module::LockCount();
    ASSERT_EQ(table->LoadDefaults(CNamedGuids::StringTableLoader(resources::strings())), S_OK);
    // The table's references to its 108 entries hold no library lock.
    EXPECT_EQ(automation_module::LockCount(), before);

    std::set<std::uint16_t> named;
    std::size_t rows = 0;
    for (const GuidAtomRow& row : GuidAtomRows()) {
        if (!row.defaultNameId)
            continue;
        ++rows;
        GUID id = row.guid;
        ComPtr<INamedGuid> entry;
        ASSERT_EQ(table->Find(&id, entry.GetAddressOf()), S_OK);
        const std::u16string* expected = resources::strings().find(row.defaultNameId);
        ASSERT_NE(expected, nullptr) << row.defaultNameId;
        EXPECT_FALSE(expected->empty());
        EXPECT_EQ(NameOf(entry.Get()), *expected);
    }
    EXPECT_EQ(rows, 108u);
    EXPECT_EQ(Ids(table.t).size(), 108u);

    GUID track = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
    ComPtr<INamedGuid> entry;
    ASSERT_EQ(table->Find(&track, entry.GetAddressOf()), S_OK);
    EXPECT_EQ(NameOf(entry.Get()), u"Track");
    EXPECT_GT(automation_module::LockCount(), before);  // a caller's reference does
    entry = nullptr;
    EXPECT_EQ(automation_module::LockCount(), before);

    // A GUID without a default name is not in the table.
    GUID unnamed = platform::com::guidOf("86FB67FF-6838-415D-AADE-E48E4E03E5F7");
    ComPtr<INamedGuid> none;
    EXPECT_EQ(table->Find(&unnamed, none.GetAddressOf()), S_FALSE);
    EXPECT_FALSE(none);
}

TEST(NamedGuids, AMissingDefaultNameMeansNoTable) {
    struct Case {
        const char* what;
        CNamedGuids::StringLoader load;
    };
    const Case cases[] = {
        {"no strings at all", [](unsigned, WCHAR*, int) { return 0; }},
        {"one string missing",
         [](unsigned id, WCHAR* buffer, int) {
             if (id == 27645)
                 return 0;
             buffer[0] = u'x';
             buffer[1] = 0;
             return 1;
         }},
        {"no loader", nullptr},
    };
    for (const Case& c : cases) {
        Table table;
        EXPECT_EQ(table->LoadDefaults(c.load), E_FAIL) << c.what;
    }
}

TEST(NamedGuids, AnOverlongNameIsCutAndTerminated) {
    Table table;
    ASSERT_EQ(table->LoadDefaults([](unsigned, WCHAR* buffer, int chars) {
        std::fill(buffer, buffer + chars, u'n');  // no terminator, count overstated
        return chars + 50;
    }),
              S_OK);
    GUID track = platform::com::guidOf("B7BDD963-001C-11D4-8544-009027DC745A");
    ComPtr<INamedGuid> entry;
    ASSERT_EQ(table->Find(&track, entry.GetAddressOf()), S_OK);
    EXPECT_EQ(NameOf(entry.Get()), std::u16string(CNamedGuids::kMaxDefaultName, u'n'));
}

TEST(NamedGuids, CreateFindRenameAndDelete) {
    Table table;
    const GUID a = {0x00000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    const GUID b = {0x00000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
    GUID id = b;
    WCHAR name[] = u"Cutoff";
    ComPtr<INamedGuid> eb, ea, fresh, dup;
    ASSERT_EQ(table->Create(&id, name, eb.GetAddressOf()), S_OK);
    id = a;
    ASSERT_EQ(table->Create(&id, nullptr, ea.GetAddressOf()), S_OK);
    EXPECT_EQ(NameOf(ea.Get()), u"");  // no name: an empty string

    // A GUID in use is refused and the entry keeps its name.
    id = b;
    WCHAR other[] = u"Other";
    EXPECT_EQ(table->Create(&id, other, dup.GetAddressOf()), E_INVALIDARG);
    EXPECT_FALSE(dup);
    ComPtr<INamedGuid> found;
    ASSERT_EQ(table->Find(&id, found.GetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), eb.Get());
    EXPECT_EQ(NameOf(found.Get()), u"Cutoff");

    // GUID_NULL and null get fresh GUIDs.
    GUID null = GUID_NULL;
    ASSERT_EQ(table->Create(&null, nullptr, fresh.GetAddressOf()), S_OK);
    GUID freshId{};
    fresh->GetID(&freshId);
    EXPECT_NE(freshId, GUID_NULL);
    EXPECT_EQ(null, GUID_NULL);  // the caller's GUID is not written
    ComPtr<INamedGuid> fresh2;
    ASSERT_EQ(table->Create(nullptr, nullptr, fresh2.GetAddressOf()), S_OK);

    WCHAR renamed[] = u"Resonance";
    ASSERT_EQ(eb->SetName(renamed), S_OK);
    EXPECT_EQ(NameOf(found.Get()), u"Resonance");
    EXPECT_EQ(eb->SetName(nullptr), E_POINTER);
    EXPECT_EQ(eb->GetName(nullptr), E_POINTER);
    EXPECT_EQ(eb->GetID(nullptr), E_POINTER);

    // GUID order, whatever the order of creation.
    const std::vector<GUID> ids = Ids(table.t);
    ASSERT_EQ(ids.size(), 4u);
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_LT(std::memcmp(&ids[i - 1], &ids[i], sizeof(GUID)), 0);

    ASSERT_EQ(table->Delete(eb.Get()), S_OK);
    ComPtr<INamedGuid> gone;
    EXPECT_EQ(table->Find(&id, gone.GetAddressOf()), S_FALSE);
    EXPECT_EQ(table->Delete(eb.Get()), E_FAIL);
    EXPECT_EQ(NameOf(eb.Get()), u"Resonance");  // the caller's entry lives on

    EXPECT_EQ(table->Create(&id, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(table->Delete(nullptr), E_POINTER);
    EXPECT_EQ(table->Find(nullptr, gone.GetAddressOf()), E_POINTER);
    EXPECT_EQ(table->Find(&id, nullptr), E_POINTER);
    EXPECT_EQ(table->Enum(nullptr), E_POINTER);
}

}  // namespace
