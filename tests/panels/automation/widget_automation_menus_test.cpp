// The automation items of a control's context menu, in real platform menus, over connections
// bound to the real automation library: which items are added, greyed and checked, the gang
// submenu, the commands and their handled and modified answers, and the five-parameter menu of
// the surround panner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "panels/automation/widget_automation_menus.h"
#include "platform/ui/application.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "resources/string_table.h"
#include "tests/panels/automation/widget_connection_fixture.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_widget_automation_context.h"
#include "ui/framework/menus/color_menu.h"

namespace panels_test {
namespace {

using Menus = CWidgetAutomationMenus;

// The ids a control's own menu resource holds.
constexpr std::uint32_t kResourceItems[] = {Menus::kEditRemote, Menus::kGangDialog, Menus::kLeaveGang,
                                            Menus::kGangMinToCurrent, Menus::kGangMinToCurrentToo,
                                            Menus::kRemoveRemote, Menus::kArm, Menus::kRecord};

// Builds context menus in memory, lets the menu helper fill them, and reads the result back
// through the platform's menu calls. Commands are then sent by id, without a menu being shown, and
// checked on the connection and on the fake context, which counts document changes and logs its
// calls. Connections, controls and gangs come from the base fixture. Most tests append to the
// shared menu, which starts with the resource items, so a test that needs a clean state makes its
// own.
class WidgetAutomationMenusTest : public WidgetConnectionTest {
protected:
    static void SetUpTestSuite() {
        // The Qt platform is chosen when the application starts, so the variable has to be set
        // first. With the offscreen one no display is needed.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        WidgetConnectionTest::SetUp();
        // The gang collection exists only after the base SetUp, so the context is filled after
        // that call.
        context.gangs = gangs;
        context.activeDoc = &active;
        menu.CreatePopupMenu();
        for (std::uint32_t id : kResourceItems)
            menu.AppendMenu(MF_STRING, id, u"item");
        gangMenu.CreatePopupMenu();
    }
    void TearDown() override {
        // Connections are detached by the base class first, and only then are the thread's windows
        // destroyed.
        WidgetConnectionTest::TearDown();
        platform::ui::destroyThreadWindows();
    }

    // An id that the menu lacks gives all bits set, so a masked test for MF_GRAYED also matches a
    // missing item. The lookup by command goes into submenus as well.
    UINT State(std::uint32_t id) { return ::GetMenuState(menu.GetSafeHmenu(), id, MF_BYCOMMAND); }
    static std::u16string Label(HMENU m, int position) {
        // Zero-filled, so a failed read gives an empty string. The size includes the terminator,
        // which leaves room for 63 characters.
        WCHAR text[64] = {};
        ::GetMenuStringW(m, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
        return text;
    }
    std::vector<std::u16string> GangItems() {
        std::vector<std::u16string> out;
        // Goes from position to id to text, because ItemText looks its item up by command id.
        for (int i = 0, n = gangMenu.GetMenuItemCount(); i < n; ++i)
            out.push_back(ItemText(gangMenu, ::GetMenuItemID(gangMenu.GetSafeHmenu(), i)));
        return out;
    }
    // The text of a colour item, kept as its record.
    static std::u16string ItemText(CColorMenu& m, UINT id) {
        // Zeroed so that a lookup that finds nothing leaves dwItemData null, which gives an empty
        // text below.
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_DATA;
        ::GetMenuItemInfoW(m.GetSafeHmenu(), id, FALSE, &info);
        // The record is only borrowed from the menu, so its text is copied into the returned
        // string.
        auto* record = reinterpret_cast<const CColorMenu::MenuItemData*>(info.dwItemData);
        return record ? std::u16string(record->text.GetString()) : u"";
    }

    vexil_test::FakeWidgetAutomationContext context;
    // Two separate documents, so a test can tell whether a command used the one it was given or
    // the context's active one.
    vexil_test::FakeProjectDocument document, active;
    // Keeps the address of the context, which is therefore declared before it.
    Menus menus{&context};
    CMenu menu;
    CColorMenu gangMenu{FALSE};
};

TEST_F(WidgetAutomationMenusTest, AFadersMenuGetsItsGangSubmenuAndItemStates) {
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    ComPtr<IParamGang> red = NewGang(u"Red", 0x0000FF);
    EXPECT_EQ(menus.AppendWidgetAutomationMenu(&document, nullptr, &menu, &gangMenu, FALSE, nullptr), E_POINTER);
    EXPECT_EQ(menus.AppendWidgetAutomationMenu(&document, c.Get(), nullptr, &gangMenu, FALSE, nullptr), E_POINTER);

    ASSERT_EQ(menus.AppendWidgetAutomationMenu(&document, c.Get(), &menu, &gangMenu, FALSE, nullptr), S_OK);
    // The gang submenu goes in front of the resource items, at position 0.
    EXPECT_EQ(::GetSubMenu(menu.GetSafeHmenu(), 0), gangMenu.GetSafeHmenu());
    EXPECT_EQ(Label(menu.GetSafeHmenu(), 0), resources::loadString(Menus::kGangMenuLabel));
    EXPECT_EQ(GangItems(), std::vector<std::u16string>{u"Red"});
    // GetMenuState answers -1 for an id that is not in the menu, so this proves absence and not
    // just a state.
    EXPECT_EQ(::GetMenuState(menu.GetSafeHmenu(), Menus::kGroupSwitch, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(State(Menus::kLeaveGang) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(State(Menus::kGangDialog) & MF_GRAYED, MF_GRAYED);
    // Greyed because the group holds no remote control connection. FindWidgetParamConnection,
    // tested further down, shows how one is found.
    EXPECT_EQ(State(Menus::kRemoveRemote) & (MF_GRAYED | MF_DISABLED), MF_GRAYED | MF_DISABLED);
    EXPECT_EQ(State(Menus::kArm) & (MF_GRAYED | MF_CHECKED), 0u);
    EXPECT_EQ(State(Menus::kRecord) & MF_GRAYED, 0u);
    EXPECT_EQ(State(Menus::kEditRemote) & MF_GRAYED, 0u);

    // In a gang, armed, with the transport running: a second menu shows it.
    ASSERT_EQ(c->JoinGang(red.Get()), S_OK);
    ASSERT_EQ(c->SetRecordEnabled(TRUE), S_OK);
    context.running = TRUE;
    // A fresh menu with the same resource items, since the first one already holds what the
    // earlier call added.
    CMenu again;
    again.CreatePopupMenu();
    for (std::uint32_t id : kResourceItems)
        again.AppendMenu(MF_STRING, id, u"item");
    CColorMenu gangsAgain(FALSE);
    gangsAgain.CreatePopupMenu();
    ASSERT_EQ(menus.AppendWidgetAutomationMenu(&document, c.Get(), &again, &gangsAgain, FALSE, nullptr), S_OK);
    const HMENU m = again.GetSafeHmenu();
    EXPECT_EQ(::GetMenuState(m, Menus::kLeaveGang, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(::GetMenuState(m, Menus::kGangDialog, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // Running greys the arm item but keeps its check mark, so the user still sees that the
    // parameter is armed.
    EXPECT_EQ(::GetMenuState(m, Menus::kArm, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), MF_GRAYED | MF_CHECKED);
    // Masking both flags and expecting just MF_GRAYED also proves that the record item carries no
    // check mark.
    EXPECT_EQ(::GetMenuState(m, Menus::kRecord, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED), MF_GRAYED);
    // Red is the only gang, so its item is at position 0, and the check mark shows membership.
    EXPECT_EQ(::GetMenuState(gangsAgain.GetSafeHmenu(), 0, MF_BYPOSITION) & MF_CHECKED, MF_CHECKED);
    EXPECT_EQ(context.modified, 0);  // building a menu changes nothing
}

TEST_F(WidgetAutomationMenusTest, ATwoStateParameterGetsTheGroupSwitchAndRemoteItems) {
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Bound(&widget, Params(kControllerKind, 64));  // starts switched off
    // S_FALSE is a success code, so SUCCEEDED could not tell off from on; the exact value has to
    // be compared.
    ASSERT_EQ(c->IsGroupEnabled(), S_FALSE);
    CMenu remote;
    remote.CreatePopupMenu();
    ASSERT_EQ(menus.AppendWidgetAutomationMenu(&document, c.Get(), &menu, &gangMenu, TRUE, &remote), S_OK);
    // The mark stands for the switched-off state: IsGroupEnabled has just answered S_FALSE and the
    // item is checked.
    EXPECT_EQ(State(Menus::kGroupSwitch) & (MF_CHECKED | MF_GRAYED), MF_CHECKED);  // no envelope
    const int n = menu.GetMenuItemCount();
    // The remote submenu is appended last, so its position is the item count less one.
    EXPECT_EQ(::GetSubMenu(menu.GetSafeHmenu(), n - 1), remote.GetSafeHmenu());
    EXPECT_EQ(Label(menu.GetSafeHmenu(), n - 1), resources::loadString(Menus::kRemoteItem));

    CMenu plain;
    plain.CreatePopupMenu();
    // With both submenus null, the bare menu gets the group switch at 0 and the remote item at 1.
    // The remote item is now a plain command: its label ends in dots and it has an id of its own.
    ASSERT_EQ(menus.AppendWidgetAutomationMenu(&document, c.Get(), &plain, nullptr, TRUE, nullptr), S_OK);
    EXPECT_EQ(plain.GetMenuItemCount(), 2);  // no gang submenu without one to fill
    EXPECT_EQ(Label(plain.GetSafeHmenu(), 1), resources::loadString(Menus::kRemoteItem) + u"...");
    EXPECT_EQ(::GetMenuItemID(plain.GetSafeHmenu(), 1), Menus::kRemoteItem);

    // The alternate connection type never records.
    WidgetConnectionParams p = Params(kPanKind);
    p.connectionType = CONNTYPE_NORECORD;
    RecordingWidget& other = Widget();
    ComPtr<CWidgetParamConnection> d = Make(&other, p);
    // Adds to the menu already filled above; only the state of the arm item is looked at
    // afterwards.
    ASSERT_EQ(menus.AppendWidgetAutomationMenu(&document, d.Get(), &menu, nullptr, FALSE, nullptr), S_OK);
    EXPECT_EQ(State(Menus::kArm) & MF_GRAYED, MF_GRAYED);
}

TEST_F(WidgetAutomationMenusTest, TheGangSubmenuListsAtMostOneBlockAndItsItemsJoinTheGangNamed) {
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    std::vector<ComPtr<IParamGang>> made;
    // Thirty gangs are more than one block of 24 ids can hold, even after one is left out. Each
    // name is G and one character, counting up from GA, so no two are alike.
    for (int i = 0; i < 30; ++i)
        made.push_back(NewGang((u"G" + std::u16string(1, static_cast<char16_t>(u'A' + i))).c_str(),
                               static_cast<std::uint32_t>(i)));
    // The first gang of the collection's own order is left out of menus.
    ComPtr<IParamGang> first = GangAt(0), third = GangAt(2);
    GUID firstId = GUID_NULL;
    ASSERT_EQ(first->GetID(&firstId), S_OK);
    context.leftOut = {firstId};
    ASSERT_EQ(menus.AppendWidgetAutomationMenu(&document, c.Get(), &menu, &gangMenu, FALSE, nullptr), S_OK);
    // Of the 30 gangs one is left out, which leaves 29, and the list is cut to 24: ids kGangFirst
    // to kGangFirst + 23.
    ASSERT_EQ(gangMenu.GetMenuItemCount(), 24);
    EXPECT_EQ(::GetMenuItemID(gangMenu.GetSafeHmenu(), 0), Menus::kGangFirst);
    EXPECT_EQ(::GetMenuItemID(gangMenu.GetSafeHmenu(), 23), Menus::kGangFirst + 23);
    LPWSTR thirdName = nullptr;
    ASSERT_EQ(third->GetName(&thirdName), S_OK);
    // GetName returns task memory that the caller frees, so the text is copied before the release.
    const std::u16string named = thirdName;
    CoTaskMemFree(thirdName);
    // With position 0 left out, item 0 is position 1 and item 1 is position 2, the third gang.
    EXPECT_EQ(ItemText(gangMenu, Menus::kGangFirst + 1), named);

    // Item 2 of the list is the collection's third gang.
    BOOL handled = FALSE;
    // The command must skip left-out gangs just as the menu did. If it counted them, this id would
    // join position 1 instead of position 2.
    ASSERT_EQ(menus.HandleWidgetAutomationCommand(Menus::kGangFirst + 1, &document, c.Get(), &handled), S_OK);
    EXPECT_TRUE(handled);
    ComPtr<IParamGang> joined;
    ASSERT_EQ(c->GetGang(joined.GetAddressOf()), S_OK);
    EXPECT_EQ(joined.Get(), third.Get());
    EXPECT_EQ(context.modified, 1);
}

TEST_F(WidgetAutomationMenusTest, CommandsAnswerHandledAndMarkTheDocumentOnlyOnSuccess) {
    // A range of 0 to 127, so that the mapped gang range checked below differs from the normalised
    // value.
    RecordingWidget& widget = Widget(0.0, 127.0);
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    ComPtr<IParamGang> red = NewGang(u"Red", 0x0000FF);
    // Starts as neither TRUE nor FALSE, so the check after the unknown command proves that the
    // flag was really written.
    BOOL handled = 7;
    EXPECT_EQ(menus.HandleWidgetAutomationCommand(Menus::kArm, nullptr, c.Get(), &handled), E_POINTER);
    EXPECT_EQ(menus.HandleWidgetAutomationCommand(Menus::kArm, &document, nullptr, &handled), E_POINTER);
    EXPECT_EQ(menus.HandleWidgetAutomationCommand(Menus::kArm, &document, c.Get(), nullptr), E_POINTER);

    // An unknown id is not an error: the answer is S_OK with handled cleared, and the document is
    // not marked.
    EXPECT_EQ(menus.HandleWidgetAutomationCommand(12345, &document, c.Get(), &handled), S_OK);
    EXPECT_FALSE(handled);
    EXPECT_EQ(context.modified, 0);

    ASSERT_EQ(menus.HandleWidgetAutomationCommand(Menus::kArm, &document, c.Get(), &handled), S_OK);
    EXPECT_TRUE(handled);
    EXPECT_EQ(c->IsRecordEnabled(), S_OK);
    // The same command toggles: the first call arms, the second disarms, and both count as a
    // change, hence 2.
    ASSERT_EQ(menus.HandleWidgetAutomationCommand(Menus::kArm, &document, c.Get(), &handled), S_OK);
    EXPECT_EQ(c->IsRecordEnabled(), S_FALSE);
    EXPECT_EQ(context.modified, 2);

    ASSERT_EQ(menus.HandleWidgetAutomationCommand(Menus::kRecord, &document, c.Get(), &handled), S_OK);
    // Recording goes to the context's active document, not to the one passed with the command.
    EXPECT_EQ(context.recordDocuments, std::vector<IProjectDocument*>{&active});
    context.result = E_FAIL;
    EXPECT_EQ(menus.HandleWidgetAutomationCommand(Menus::kGangDialog, &document, c.Get(), &handled), E_FAIL);
    // Handled tells that the id was recognised, not that the work succeeded, so it is set along
    // with E_FAIL.
    EXPECT_TRUE(handled);
    EXPECT_EQ(menus.HandleWidgetAutomationCommand(Menus::kRemoveRemote, &document, c.Get(), &handled), E_FAIL);
    // Two arm commands and one record make 3; the two failed commands add nothing.
    EXPECT_EQ(context.modified, 3);
    EXPECT_EQ(context.calls, (std::vector<std::string>{"record", "gang dialog", "remove"}));

    ASSERT_EQ(c->JoinGang(red.Get()), S_OK);
    // The value is normalised: 0.25 of the range 0 to 127 is 31.75, which the next command makes
    // the lower end of the gang range.
    ASSERT_EQ(c->NotifyValue(0.25, TRUE), S_OK);
    ASSERT_EQ(menus.HandleWidgetAutomationCommand(Menus::kGangMinToCurrentToo, &document, c.Get(), &handled), S_OK);
    double lo = 0.0, hi = 0.0;
    ASSERT_EQ(c->GetGangMappedRange(&lo, &hi), S_OK);
    EXPECT_NEAR(lo, 31.75, 1e-9);
    ASSERT_EQ(menus.HandleWidgetAutomationCommand(Menus::kLeaveGang, &document, c.Get(), &handled), S_OK);
    // QueryGang answers 0 for a connection in a gang and 1 for one in none.
    EXPECT_EQ(c->QueryGang(), 1);
}

TEST_F(WidgetAutomationMenusTest, SwitchingAGangedParameterOffTakesItOutOfTheGangFirst) {
    RecordingWidget& widget = Widget();
    // This parameter starts switched off, which lets the join below show that it is switched on.
    ComPtr<CWidgetParamConnection> c = Bound(&widget, Params(kControllerKind, 64));
    ComPtr<IParamGang> red = NewGang(u"Red", 0x0000FF);
    BOOL handled = FALSE;
    // Joining through the menu switches the parameter on first.
    ASSERT_EQ(menus.HandleWidgetAutomationCommand(Menus::kGangFirst, &document, c.Get(), &handled), S_OK);
    EXPECT_EQ(c->IsGroupEnabled(), S_OK);
    EXPECT_EQ(c->QueryGang(), 0);
    // One command does two things here: the group goes off and the gang membership ends. A gang
    // member is therefore not left switched off.
    ASSERT_EQ(menus.HandleWidgetAutomationCommand(Menus::kGroupSwitch, &document, c.Get(), &handled), S_OK);
    EXPECT_EQ(c->IsGroupEnabled(), S_FALSE);
    EXPECT_EQ(c->QueryGang(), 1);
    ASSERT_EQ(menus.HandleWidgetAutomationCommand(Menus::kGroupSwitch, &document, c.Get(), &handled), S_OK);
    EXPECT_EQ(c->IsGroupEnabled(), S_OK);
}

TEST_F(WidgetAutomationMenusTest, TheRemoteControlConnectionIsFoundInTheGroup) {
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Make(&widget);
    ComPtr<IParamConnection> remote;
    // Three refusals or misses come in order: no connection, a connection without a group, and a
    // group without a remote control connection. The last is S_FALSE, not an error.
    EXPECT_EQ(menus.FindWidgetParamConnection(nullptr, remote.GetAddressOf()), E_INVALIDARG);
    EXPECT_EQ(menus.FindWidgetParamConnection(c.Get(), remote.GetAddressOf()), E_UNEXPECTED);
    ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
    EXPECT_EQ(menus.FindWidgetParamConnection(c.Get(), remote.GetAddressOf()), S_FALSE);

    // Default parameters again, so the knob is bound to the same group as the first control and
    // differs only in connection type.
    WidgetConnectionParams p = Params();
    p.connectionType = CONNTYPE_WIDGET;
    RecordingWidget& knob = Widget();
    ComPtr<CWidgetParamConnection> r = Bound(&knob, p);
    ASSERT_EQ(menus.FindWidgetParamConnection(c.Get(), remote.GetAddressOf()), S_OK);
    // The cast makes both sides the same interface type, so that the comparison is of one object's
    // identity.
    EXPECT_EQ(remote.Get(), static_cast<IParamConnection*>(r.Get()));
    ASSERT_EQ(menus.AppendWidgetAutomationMenu(&document, c.Get(), &menu, nullptr, FALSE, nullptr), S_OK);
    EXPECT_EQ(State(Menus::kRemoveRemote) & (MF_GRAYED | MF_DISABLED), 0u);
}

// Parameters are told apart only by their place in the five arrays: connection, submenu, gang menu
// and leave id k belong together. The helper fills one gang block for each and handles commands by
// the same index, so the arrays must keep the same order.
TEST_F(WidgetAutomationMenusTest, ThePannersMenuHasAGangBlockPerParameterAndArmsAllFive) {
    const GUID kinds[5] = {kPanKind, guidOf("F70B12D4-284F-11D4-8550-009027DC745A"),
                           guidOf("E7C35994-2A89-11D4-8552-009027DC745A"), kGainKind,
                           guidOf("CFA692BD-659F-48D1-8A4C-716B0B1E6A9B")};
    ComPtr<CWidgetParamConnection> held[5];
    CWidgetParamConnection* five[5];
    for (int k = 0; k < 5; ++k) {
        // The address stays good while more controls are added, because the fixture keeps them in
        // a deque.
        held[k] = Bound(&Widget(), Params(kinds[k]));
        five[k] = held[k].Get();
    }
    ComPtr<IParamGang> red = NewGang(u"Red", 0x0000FF);
    CMenu panner;
    panner.CreatePopupMenu();
    std::unique_ptr<CMenu> subs[5];
    std::unique_ptr<CColorMenu> gangMenus[5];
    CColorMenu* gangPointers[5];
    const std::uint32_t leaveIds[5] = {33912, 33914, 33934, 33998, 33976};
    for (int k = 0; k < 5; ++k) {
        subs[k] = std::make_unique<CMenu>();
        subs[k]->CreatePopupMenu();
        subs[k]->AppendMenu(MF_STRING, leaveIds[k], u"leave");
        panner.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(subs[k]->GetSafeHmenu()), u"parameter");
        gangMenus[k] = std::make_unique<CColorMenu>(FALSE);
        gangMenus[k]->CreatePopupMenu();
        gangPointers[k] = gangMenus[k].get();
    }
    panner.AppendMenu(MF_STRING, Menus::kPopupPanner, u"panner");
    panner.AppendMenu(MF_STRING, Menus::kArm, u"arm");
    panner.AppendMenu(MF_STRING, Menus::kRecord, u"record");
    // Only index 2 joins, so one leave item must be enabled while another stays greyed.
    ASSERT_EQ(held[2]->JoinGang(red.Get()), S_OK);

    context.running = TRUE;
    ASSERT_EQ(menus.AppendWidgetAutomationMenuMulti(&document, five, &panner, gangPointers), S_OK);
    const std::uint32_t base = Menus::kRecord + 2;  // the largest top-level id + 2
    EXPECT_EQ(Menus::MultiGangBase(), base);
    EXPECT_EQ(::GetMenuState(panner.GetSafeHmenu(), Menus::kArm, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    const std::uint32_t labels[5] = {26766, 26767, 18606, 18640, 17738};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(::GetSubMenu(subs[k]->GetSafeHmenu(), 0), gangMenus[k]->GetSafeHmenu()) << k;
        EXPECT_EQ(Label(subs[k]->GetSafeHmenu(), 0), resources::loadString(labels[k])) << k;
        // Each parameter owns 24 consecutive ids: index 0 starts at base, index 1 at base + 24 and
        // index 4 at base + 96.
        EXPECT_EQ(::GetMenuItemID(gangMenus[k]->GetSafeHmenu(), 0), base + 24 * k) << k;
    }
    // Only the third parameter is in a gang.
    EXPECT_EQ(::GetMenuState(panner.GetSafeHmenu(), 33934, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(::GetMenuState(panner.GetSafeHmenu(), 33912, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);

    BOOL handled = FALSE;
    // One armed parameter out of five makes the next command disarm them all; only when none is
    // armed does it arm all five.
    ASSERT_EQ(held[1]->SetRecordEnabled(TRUE), S_OK);
    // The context still reports a running transport, yet the command works: the running state
    // greys the menu item but does not stop the command.
    ASSERT_EQ(menus.HandleWidgetAutomationCommandMulti(Menus::kArm, &document, five, &handled), S_OK);
    for (auto* c : five)
        EXPECT_EQ(c->IsRecordEnabled(), S_FALSE);
    ASSERT_EQ(menus.HandleWidgetAutomationCommandMulti(Menus::kArm, &document, five, &handled), S_OK);
    for (auto* c : five)
        EXPECT_EQ(c->IsRecordEnabled(), S_OK);

    // The gang item of parameter 4 joins parameter 4.
    ASSERT_EQ(menus.HandleWidgetAutomationCommandMulti(base + 3 * 24, &document, five, &handled), S_OK);
    EXPECT_EQ(five[3]->QueryGang(), 0);
    EXPECT_EQ(five[4]->QueryGang(), 1);
    // The leave id of index 2 acts on that connection, the one that joined before the menu was
    // built.
    ASSERT_EQ(menus.HandleWidgetAutomationCommandMulti(33934, &document, five, &handled), S_OK);
    EXPECT_EQ(five[2]->QueryGang(), 1);
    ASSERT_EQ(menus.HandleWidgetAutomationCommandMulti(Menus::kPopupPanner, &document, five, &handled), S_OK);
    EXPECT_EQ(context.calls, std::vector<std::string>{"panner"});
    // An offset of 120 is the first id past the fifth block, so it is answered like an unknown
    // command.
    EXPECT_EQ(menus.HandleWidgetAutomationCommandMulti(base + 5 * 24, &document, five, &handled), S_OK);
    EXPECT_FALSE(handled);
    // One null among the five is enough for a refusal, even though the other four are valid.
    CWidgetParamConnection* missing[5] = {five[0], five[1], nullptr, five[3], five[4]};
    EXPECT_EQ(menus.HandleWidgetAutomationCommandMulti(Menus::kArm, &document, missing, &handled), E_POINTER);
}

}  // namespace
}  // namespace panels_test

namespace panels_test {
namespace {

TEST_F(WidgetAutomationMenusTest, WithoutAContextTheGangSubmenuIsLeftOutAndItsCommandsAreRefused) {
    // The test only means something while no context is installed for the process, so this is
    // checked first.
    ASSERT_EQ(GetWidgetAutomationContext(), nullptr);
    Menus alone;
    RecordingWidget& widget = Widget();
    ComPtr<CWidgetParamConnection> c = Bound(&widget);
    ComPtr<IParamGang> red = NewGang(u"Red", 0x0000FF);
    const int before = menu.GetMenuItemCount();
    ASSERT_EQ(alone.AppendWidgetAutomationMenu(&document, c.Get(), &menu, &gangMenu, FALSE, nullptr), S_OK);
    // The call succeeds but adds nothing: without a context there is no list of gangs to show.
    EXPECT_EQ(menu.GetMenuItemCount(), before);
    EXPECT_EQ(gangMenu.GetMenuItemCount(), 0);
    BOOL handled = FALSE;
    for (std::uint32_t id : {Menus::kGangDialog, Menus::kRemoveRemote, Menus::kRecord, Menus::kGangFirst}) {
        // These four need the context, so they fail with E_NOTIMPL but still count as handled,
        // because their ids are known.
        EXPECT_EQ(alone.HandleWidgetAutomationCommand(id, &document, c.Get(), &handled), E_NOTIMPL) << id;
        EXPECT_TRUE(handled) << id;
    }
    // The connection's own commands still work.
    EXPECT_EQ(alone.HandleWidgetAutomationCommand(Menus::kArm, &document, c.Get(), &handled), S_OK);
    EXPECT_EQ(c->IsRecordEnabled(), S_OK);
}

}  // namespace
}  // namespace panels_test
