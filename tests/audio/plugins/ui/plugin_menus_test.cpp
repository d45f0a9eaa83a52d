// Plug-in menus: a list's placeholder becomes its popup (ungrouped items, a separator, then one
// submenu per group), insert and apply menus pick their records, the ReWire item greys while
// the transport plays, and the older MIDI plug-in list shows the entries its type marks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/plugins/managers/plugin_managers.h"
#include "audio/plugins/ui/plugin_menus.h"
#include "platform/com/class_registry.h"
#include "platform/system/registry.h"
#include "platform/ui/menu.h"
#include "resources/string_table.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/ui_app_fixture.h"

namespace {

// Builds real popup menus, hands them to the menu functions and compares the outcome as lines of
// text. HandList supplies records without a scan, menuWith() puts a placeholder between two fixed
// items, and describe() flattens the finished menu, so one vector comparison covers text, order,
// greying and command ids. Records have to be added before GroupPlugInNames() runs, and the menu
// is filled after that. The MIDI tests take their entries from registry keys instead, which their
// fixture cleans up.
CLSID menuClsid(int n) {
    CLSID id = platform::com::guidOf("7A1B0000-0000-4000-8000-000000000000");
    id.Data1 += static_cast<std::uint32_t>(n);
    return id;
}

// A list filled by hand: records go in through the manager's own sorted insert and grouping.
class HandList final : public CPlugInManager {
public:
    explicit HandList(Limits limits) : CPlugInManager(limits) { StartCounting(); }
    bool EnumeratePlugIns() override { return true; }
    void add(const char16_t* name, int realTime, int offline, bool excluded = false) {
        auto record = std::make_unique<CAudioPlugIn>(menuClsid(next_++), kPlugInKindFilter, name, name, u"", u"",
                                                     0xFFFFFFFF);
        record->realTime = realTime;
        record->offline = offline;
        record->excluded = excluded;
        // The flags have to be in place by now, because the move leaves record null.
        Insert(std::move(record));
    }

private:
    int next_ = 0;
};

// One line per item: text, "-" for a separator, "[text]" + children for a popup, "#id" on
// commands, "(grey)" when greyed.
std::vector<std::string> describe(HMENU menu, const std::string& indent = "") {
    std::vector<std::string> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            out.push_back(indent + "-");
            continue;
        }
        WCHAR buffer[128] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), buffer, 128, MF_BYPOSITION);
        std::string text;
        for (const WCHAR* p = buffer; *p; ++p) text += static_cast<char>(*p);
        if (state & MF_GRAYED) text += " (grey)";
        // A popup has no command id of its own, so it is told apart before GetMenuItemID is asked.
        if (HMENU sub = GetSubMenu(menu, i)) {
            out.push_back(indent + "[" + text + "]");
            for (const std::string& line : describe(sub, indent + "  ")) out.push_back(line);
        } else {
            char id[16];
            std::snprintf(id, sizeof id, " #%X", GetMenuItemID(menu, i));
            out.push_back(indent + text + id);
        }
    }
    return out;
}

// Keeps the low byte of each UTF-16 unit, the same cut describe() makes, so a loaded label and the
// menu's text compare equal. The result is UTF-8 only while the string is plain ASCII.
std::string utf8(std::uint32_t id) {
    std::string out;
    for (char16_t c : resources::loadString(id)) out += static_cast<char>(c);
    return out;
}

class PlugInMenus : public vexil_test::UiAppTest {
protected:
    // "Before", the placeholder, "After".
    HMENU menuWith(std::uint32_t placeholder) {
        // Ids 100 to 102 print in hex as #64 to #66. The placeholder's #65 appears in no expected
        // result, since it is replaced or removed.
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, 100, u"Before");
        AppendMenuW(menu, MF_STRING, 101, resources::loadString(placeholder).c_str());
        AppendMenuW(menu, MF_STRING, 102, u"After");
        menus_.push_back(menu);
        return menu;
    }
    void TearDown() override {
        // DestroyMenu also frees the submenus attached to a menu, so popups put in by the menu
        // functions need no handling here.
        for (HMENU m : menus_) DestroyMenu(m);
        UiAppTest::TearDown();
    }
    std::vector<HMENU> menus_;
};

// Ids follow list order, not menu order: Alpha Delay, Alpha Reverb, Beta and Gamma get DC80 to
// DC83, yet Beta is shown first because it belongs to no group. Broken would sort between Beta and
// Gamma, and Gamma's expected DC83 shows that an excluded record takes no number ahead of it.
TEST_F(PlugInMenus, GroupsFollowTheUngroupedItemsAfterASeparatorAndApplyItemsEndInDots) {
    HandList list(CAudioPlugInManager::kLimits);
    list.add(u"Alpha Delay", 1, 1);
    list.add(u"Alpha Reverb", 1, 1);
    list.add(u"Beta", 1, 1);
    list.add(u"Gamma", 1, 0);  // real time only
    list.add(u"Broken", 1, 1, true);
    list.GroupPlugInNames();

    HMENU apply = menuWith(17224);
    // The result is the popup's position: Before is at 0, so the popup is at 1. FALSE asks for the
    // apply menu, where Gamma is missing because its offline flag is 0.
    EXPECT_EQ(InsertPlugInMenu(list, apply, FALSE), 1u);
    const std::string label = "[" + utf8(17223) + "]";
    EXPECT_EQ(describe(apply), (std::vector<std::string>{"Before #64", label, "  Beta... #DC82", "  -", "  [Alpha]",
                                                        "    Delay... #DC80", "    Reverb... #DC81", "-",
                                                        "After #66"}));
    // Preparing the menu again finds the popup and changes nothing.
    EXPECT_EQ(InsertPlugInMenu(list, apply, FALSE), 1u);
    EXPECT_EQ(GetMenuItemCount(apply), 4);

    HMENU insert = menuWith(17224);
    EXPECT_EQ(InsertPlugInMenu(list, insert, TRUE), 1u);
    EXPECT_EQ(describe(insert), (std::vector<std::string>{"Before #64", label, "  Beta #DC82", "  Gamma #DC83", "  -",
                                                         "  [Alpha]", "    Delay #DC80", "    Reverb #DC81", "-",
                                                         "After #66"}));
}

TEST_F(PlugInMenus, EmptyListsLoseThePlaceholderAndGroupsWithNothingShownAreLeftOut) {
    HandList empty(CMidiPlugInManager::kLimits);
    HMENU menu = menuWith(17338);
    // The result is still 1, the place the placeholder had, though the item itself is gone.
    EXPECT_EQ(InsertPlugInMenu(empty, menu, FALSE), 1u);
    EXPECT_EQ(describe(menu), (std::vector<std::string>{"Before #64", "After #66"}));

    // Neither label nor placeholder: nothing to do.
    EXPECT_EQ(InsertPlugInMenu(empty, menu, FALSE), kNoPlugInMenuPosition);

    HandList synths(CSynthPlugInManager::kLimits);
    synths.add(u"Organ One", 1, 0);
    synths.add(u"Organ Two", 1, 0);
    synths.add(u"Piano", 1, 0);
    synths.GroupPlugInNames();
    HMENU apply = menuWith(18201);
    // All three records have offline 0, so the apply menu shows none of them. The popup stays all
    // the same, empty, unlike the list without records above, which loses its placeholder.
    InsertPlugInMenu(synths, apply, FALSE);
    EXPECT_EQ(describe(apply), (std::vector<std::string>{"Before #64", "[" + utf8(18202) + "]", "-", "After #66"}))
        << "no separator and no empty Organ submenu";
}

TEST_F(PlugInMenus, TheReWireItemIsGreyedWhileTheTransportPlays) {
    vexil_test::Journal journal;
    vexil_test::FakeSeqEngineState engine(&journal);
    HandList devices(CReWirePlugInManager::kLimits);
    devices.add(u"Drum Machine", 1, 0);
    HMENU menu = menuWith(18403);
    ASSERT_EQ(InsertPlugInMenu(devices, menu, TRUE), 1u);
    EXPECT_FALSE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED);
    engine.playing = 1;
    // The popup exists by now, so there is nothing to insert, but the call must still bring the
    // grey state up to date. The third call checks the way back.
    ASSERT_EQ(InsertPlugInMenu(devices, menu, TRUE), 1u);
    EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED);
    engine.playing = 0;
    InsertPlugInMenu(devices, menu, TRUE);
    EXPECT_FALSE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED);

    // Other lists never grey their item.
    HandList synths(CSynthPlugInManager::kLimits);
    synths.add(u"Piano", 1, 0);
    HMENU other = menuWith(18201);
    engine.playing = 1;
    InsertPlugInMenu(synths, other, TRUE);
    EXPECT_FALSE(GetMenuState(other, 1, MF_BYPOSITION) & MF_GRAYED);
}

class MidiPlugInMenu : public PlugInMenus {
protected:
    static constexpr const char16_t* kList = u"Software\\MIDI Plugins";
    void SetUp() override {
        PlugInMenus::SetUp();
        // Keys left by an interrupted run would shift the indexes and hide the case of a missing
        // list.
        RegDeleteTree(HKEY_LOCAL_MACHINE, kList);
    }
    void TearDown() override {
        RegDeleteTree(HKEY_LOCAL_MACHINE, kList);
        for (int n : registered_) RegDeleteTree(HKEY_CLASSES_ROOT, (u"CLSID\\" + platform::com::formatGuidW(menuClsid(n))).c_str());
        PlugInMenus::TearDown();
    }
    // An entry under the list, its class registered with a display name; type < 0 leaves "Type" out.
    void entry(int n, const char16_t* name, long type) {
        const std::u16string clsid = platform::com::formatGuidW(menuClsid(n));
        HKEY key = nullptr;
        // A failed ASSERT leaves entry() only; the test that called it runs on.
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, (std::u16string(kList) + u"\\" + clsid).c_str(), 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        if (type >= 0) {
            const DWORD value = static_cast<DWORD>(type);
            RegSetValueEx(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        }
        RegCloseKey(key);
        HKEY cls = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, (u"CLSID\\" + clsid).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                 &cls, nullptr),
                  ERROR_SUCCESS);
        const std::u16string text(name);
        RegSetValueEx(cls, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
        RegCloseKey(cls);
        registered_.push_back(n);
    }
    std::vector<int> registered_;
};

// The expected menu needs 0x10 and 0x02 both set and no bit outside 0x152. 0x12 passes, 0x13 fails
// on 0x01, and 0x152 passes with its further bits 0x40 and 0x100. Hidden entries keep their index:
// Transposer is at 2 and gets DF42, though it is the second item shown.
TEST_F(MidiPlugInMenu, ShowsEntriesWhoseTypeHasBothBitsAndNoOthersUnderTheirRegistryIndex) {
    // Registry order is creation order: indexes 0 to 4.
    entry(1, u"Arpeggiator", 0x12);
    entry(2, u"Echo", 0x13);         // a bit outside 0x152
    entry(3, u"Transposer", 0x152);
    entry(4, u"Quantizer", 0x10);    // 0x02 missing
    entry(5, u"Velocity", -1);       // no type
    EXPECT_EQ(GetRegisteredMidiPlugInCount(), 5u);
    CLSID clsid{};
    std::u16string name;
    // Starts at a value no entry has, so the 0 read later proves that the call wrote it for an
    // entry without Type.
    DWORD type = 7;
    EXPECT_EQ(EnumRegisteredMidiPlugIns(4, &clsid, &name, &type), S_OK);
    EXPECT_EQ(clsid, menuClsid(5));
    EXPECT_EQ(name, u"Velocity");
    EXPECT_EQ(type, 0u);
    // Five entries end at index 4, so 5 is past the end and gives E_FAIL; a missing list gives
    // S_FALSE instead, as the next test checks.
    EXPECT_EQ(EnumRegisteredMidiPlugIns(5, &clsid, &name, &type), E_FAIL);
    EXPECT_EQ(EnumRegisteredMidiPlugIns(0, nullptr, &name, &type), E_POINTER);

    HMENU menu = menuWith(18411);
    EXPECT_EQ(BuildMidiPlugInMenu(menu), 1u);
    EXPECT_EQ(describe(menu), (std::vector<std::string>{"Before #64", "[" + utf8(18412) + "]", "  Arpeggiator #DF40",
                                                       "  Transposer #DF42", "-", "After #66"}));
    EXPECT_EQ(BuildMidiPlugInMenu(menu), 1u) << "already built";
    EXPECT_EQ(GetMenuItemCount(menu), 4);
}

TEST_F(MidiPlugInMenu, WithoutTheListOrAnyShownEntryThePlaceholderGoes) {
    CLSID clsid{};
    std::u16string name;
    EXPECT_EQ(EnumRegisteredMidiPlugIns(0, &clsid, &name, nullptr), S_FALSE);
    HMENU menu = menuWith(18411);
    EXPECT_EQ(BuildMidiPlugInMenu(menu), 1u);
    EXPECT_EQ(describe(menu), (std::vector<std::string>{"Before #64", "After #66"}));

    entry(1, u"Quantizer", 0x10);
    // A second menu is needed because the first has lost its placeholder. The list now exists, but
    // its one entry lacks 0x02, and the result is the same as with no list.
    HMENU again = menuWith(18411);
    BuildMidiPlugInMenu(again);
    EXPECT_EQ(describe(again), (std::vector<std::string>{"Before #64", "After #66"}));
}

}  // namespace
