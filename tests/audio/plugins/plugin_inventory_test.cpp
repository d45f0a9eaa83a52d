#include "audio/plugins/managers/plugin_inventory.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/com/guid.h"

namespace {

constexpr GUID kInvA = platform::com::guidOf("0A1B2C3D-1111-2222-3333-445566778899");
constexpr GUID kInvB = platform::com::guidOf("0A1B2C3D-1111-2222-3333-4455667788AA");
constexpr GUID kInvC = platform::com::guidOf("0A1B2C3D-1111-2222-3333-4455667788BB");

std::u16string InvNameAt(const CDxPlugInInventory& inventory, std::size_t i) {
    return inventory.Entries().at(i).name;
}

}  // namespace

TEST(PlugInInventory, NamesSortWithoutCaseAndEqualNamesGoInFront) {
    CDxPlugInInventory inventory;
    EXPECT_EQ(inventory.Add(kInvA, u"beta"), S_OK);
    EXPECT_EQ(inventory.Add(kInvB, u"Alpha"), S_OK);
    EXPECT_EQ(inventory.Add(kInvC, u"alpha"), S_OK);
    ASSERT_EQ(inventory.GetCount(), 3);
    EXPECT_EQ(InvNameAt(inventory, 0), u"alpha");
    EXPECT_EQ(InvNameAt(inventory, 1), u"Alpha");
    EXPECT_EQ(InvNameAt(inventory, 2), u"beta");
    EXPECT_EQ(inventory.Entries()[0].clsid, kInvC);
    EXPECT_EQ(inventory.Entries()[2].clsid, kInvA);
}

TEST(PlugInInventory, EmptyNamesShowTheIdentifierAndLongNamesAreCut) {
    CDxPlugInInventory inventory;
    inventory.Add(kInvA, u"");
    inventory.Add(kInvB, nullptr);
    inventory.Add(kInvC, std::u16string(200, u'x').c_str());
    ASSERT_EQ(inventory.GetCount(), 3);
    // '{' sorts after the letters.
    EXPECT_EQ(InvNameAt(inventory, 0), std::u16string(127, u'x'));
    EXPECT_EQ(InvNameAt(inventory, 1), u"{0A1B2C3D-1111-2222-3333-445566778899}");
    EXPECT_EQ(InvNameAt(inventory, 2), u"{0A1B2C3D-1111-2222-3333-4455667788AA}");
}

TEST(PlugInInventory, FindFillsTheFirstMatchAndLeavesTheRecordAloneOtherwise) {
    CDxPlugInInventory inventory;
    inventory.Add(kInvA, u"Zeta Reverb");
    inventory.Add(kInvA, u"Delay \u00e9cho");  // the same identifier twice
    inventory.Add(kInvB, std::u16string(200, u'q').c_str());

    AudFxInfo record;
    std::memset(&record, 0x5A, sizeof(record));
    ASSERT_TRUE(inventory.Find(kInvA, &record));
    EXPECT_EQ(record.classId, kInvA);
    EXPECT_STREQ(record.name, "Delay \xe9" "cho");  // Windows-1252
    EXPECT_EQ(record.flag1, 1);
    EXPECT_EQ(record.flag2, 1);

    ASSERT_TRUE(inventory.Find(kInvB, &record));
    EXPECT_EQ(std::strlen(record.name), 127u);
    EXPECT_EQ(record.name[127], '\0');

    AudFxInfo untouched;
    std::memset(&untouched, 0x5A, sizeof(untouched));
    AudFxInfo copy = untouched;
    EXPECT_FALSE(inventory.Find(kInvC, &untouched));
    EXPECT_EQ(std::memcmp(&untouched, &copy, sizeof(copy)), 0);
}

TEST(PlugInInventory, TheEnginesFaceListsTheEntriesInOrder) {
    CDxPlugInInventory inventory;
    IPlugInInventory& face = inventory;
    face.AddPlugIn(kInvB, u"Phaser");
    face.AddPlugIn(kInvA, u"Chorus");
    ASSERT_EQ(face.GetPlugInCount(), 2);
    GUID id{};
    std::u16string name;
    ASSERT_EQ(face.GetPlugIn(0, &id, &name), S_OK);
    EXPECT_EQ(id, kInvA);
    EXPECT_EQ(name, u"Chorus");
    EXPECT_EQ(face.GetPlugIn(2, &id, &name), E_INVALIDARG);
    EXPECT_EQ(face.GetPlugIn(-1, &id, &name), E_INVALIDARG);

    AudFxInfo record{};
    inventory.GetAt(1, &record);
    EXPECT_EQ(record.classId, kInvB);
    EXPECT_STREQ(record.name, "Phaser");
}
