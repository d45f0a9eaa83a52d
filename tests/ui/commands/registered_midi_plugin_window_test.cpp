// The registered MIDI plug-ins' rows in the program's main window: an entry of the registry list
// chosen by its command (sent as a bound key sends it) is made by class, joins the project's
// MIDI-effect host and opens stand-alone in the registered property views (a fake that keeps what
// it was asked); the items follow the transport and the list.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "interfaces/effect_props_views.h"
#include "interfaces/plugin_ref.h"
#include "model/undo/undo_history.h"
#include "platform/com/class_registry.h"
#include "platform/com/guid.h"
#include "platform/system/registry.h"
#include "tests/support/fake_seq_host_objects.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/midi_plugin_rows.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/shell_state.h"

namespace {

using doc_window_test::DocWindowTest;
using platform::com::ComPtr;

constexpr CLSID kArpeggiatorClass = platform::com::guidOf("5B0C7A21-3D44-4E7B-9C1A-6F2E8D0B4A11");
constexpr const char16_t* kMidiPlugInList = u"Software\\MIDI Plugins";

// The plug-ins the class makes, newest last.
std::vector<ComPtr<vexil_test::FakeMfxContextClient>> g_made;
HRESULT g_connectResult = S_OK;

HRESULT MakeArpeggiator(IUnknown* outer, REFIID riid, void** ppv) {
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto plugin = platform::com::MakeComObject<vexil_test::FakeMfxContextClient>();
    plugin->connectResult = g_connectResult;
    g_made.push_back(plugin);
    return plugin->QueryInterface(riid, ppv);
}

// The console's property windows as far as the rows use them.
class RecordingPropsViews final : public IEffectPropsViews {
public:
    void CloseEffectPropsViewFor(IUnknown*) override {}
    BOOL ShowEffectPropsView(CDocument* doc, IUnknown* plugin, const PlugInRef* ref, std::uint32_t kind) override {
        shown.push_back({doc, {}, *ref, kind});
        shown.back().plugin.Attach(plugin);  // the call takes the caller's reference
        return TRUE;
    }
    struct Shown {
        CDocument* doc;
        ComPtr<IUnknown> plugin;
        PlugInRef ref;
        std::uint32_t kind;
    };
    std::vector<Shown> shown;
};

class RegisteredMidiPlugInWindowTest : public DocWindowTest {
protected:
    void SetUp() override {
        g_made.clear();
        g_connectResult = S_OK;
        RegDeleteTree(HKEY_LOCAL_MACHINE, kMidiPlugInList);
        auto factory = platform::com::MakeComObject<platform::com::ClassFactory>(&MakeArpeggiator);
        ASSERT_EQ(platform::com::RegisterClassFactory(kArpeggiatorClass, factory.Get()), S_OK);
        SetEffectPropsViews(&views_);
        DocWindowTest::SetUp();
    }
    void TearDown() override {
        DocWindowTest::TearDown();
        views_.shown.clear();
        g_made.clear();
        SetEffectPropsViews(nullptr);
        platform::com::RevokeClassFactory(kArpeggiatorClass);
        RegDeleteTree(HKEY_LOCAL_MACHINE, kMidiPlugInList);
        RegDeleteTree(HKEY_CLASSES_ROOT, (u"CLSID\\" + platform::com::formatGuidW(kArpeggiatorClass)).c_str());
    }
    // The arpeggiator listed in the registry under its user-type name.
    void ListArpeggiator() {
        const std::u16string clsid = platform::com::formatGuidW(kArpeggiatorClass);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, (std::u16string(kMidiPlugInList) + u"\\" + clsid).c_str(), 0,
                                 nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const DWORD type = 0x12;
        RegSetValueEx(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), sizeof type);
        RegCloseKey(key);
        ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, (u"CLSID\\" + clsid).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string name = u"Arpeggiator";
        RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                      static_cast<DWORD>((name.size() + 1) * sizeof(char16_t)));
        RegCloseKey(key);
    }
    void Send(UINT id) {
        ::PostMessageW(frameHwnd_, WM_COMMAND, id, 0);
        Turn();
    }
    int Enabled(UINT id) { return AskItem(id).enabled; }

    vexil_test::FakeMidiFxContexts contexts_;
    RecordingPropsViews views_;
};

TEST_F(RegisteredMidiPlugInWindowTest, ChoosingAnEntryOpensItStandAloneJoinedToTheProject) {
    ListArpeggiator();
    if (HasFatalFailure())
        return;
    Send(commands::kFirstRegisteredMidiPlugInCommand);
    ASSERT_EQ(g_made.size(), 1u);
    EXPECT_EQ(g_made[0]->calls, std::vector<std::string>{"connect 1 1 0"});
    EXPECT_EQ(g_made[0]->services, contexts_.context.GetHostServices());
    ASSERT_EQ(views_.shown.size(), 1u);
    const RecordingPropsViews::Shown& shown = views_.shown[0];
    EXPECT_EQ(shown.doc, static_cast<CDocument*>(doc_));
    EXPECT_EQ(shown.plugin.Get(), static_cast<IUnknown*>(static_cast<IMfxContextClient*>(g_made[0].Get())));
    EXPECT_EQ(shown.kind, commands::kStandalonePropsViewKind);
    EXPECT_EQ(shown.ref.version, 4u);
    EXPECT_EQ(shown.ref.clsid, kArpeggiatorClass);
    EXPECT_STREQ(shown.ref.name, "Arpeggiator");
    EXPECT_EQ(shown.ref.words[0], 0u);
    EXPECT_EQ(shown.ref.words[1], 0u);
    EXPECT_EQ(shown.ref.bypassed, 0u);
    EXPECT_NE(shown.ref.instanceId, GUID_NULL);
    EXPECT_EQ(shown.ref.adapterCreated + shown.ref.rackSynth + shown.ref.synthAsEffect, 0u);
    // A second opening is a new use of the plug-in. (The id is kept: the list of shown views
    // grows and `shown` goes with its old storage.)
    const GUID firstInstance = shown.ref.instanceId;
    Send(commands::kFirstRegisteredMidiPlugInCommand);
    ASSERT_EQ(views_.shown.size(), 2u);
    EXPECT_NE(views_.shown[1].ref.instanceId, firstInstance);
    EXPECT_EQ(views_.shown[0].ref.instanceId, firstInstance);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

// Each failing step ends the command before anything is shown (asked directly: the items of
// such entries are off).
TEST_F(RegisteredMidiPlugInWindowTest, AFailingStepShowsNothing) {
    const UINT first = commands::kFirstRegisteredMidiPlugInCommand;
    EXPECT_FALSE(commands::ShowRegisteredMidiPlugIn(*doc_, first));  // no list
    ListArpeggiator();
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(commands::ShowRegisteredMidiPlugIn(*doc_, first + 1));  // no entry
    EXPECT_TRUE(g_made.empty());
    g_connectResult = E_FAIL;  // a plug-in that does not join the host
    EXPECT_FALSE(commands::ShowRegisteredMidiPlugIn(*doc_, first));
    EXPECT_EQ(g_made.size(), 1u);
    g_connectResult = S_OK;
    SetEffectPropsViews(nullptr);  // nowhere to show it: it is not made
    EXPECT_FALSE(commands::ShowRegisteredMidiPlugIn(*doc_, first));
    EXPECT_EQ(g_made.size(), 1u);
    EXPECT_TRUE(views_.shown.empty());
}

TEST_F(RegisteredMidiPlugInWindowTest, ItemsAreOnForListedEntriesWhileTheTransportStands) {
    const UINT first = commands::kFirstRegisteredMidiPlugInCommand;
    EXPECT_EQ(Enabled(first), 0);
    ListArpeggiator();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Enabled(first), 1);
    EXPECT_EQ(Enabled(first + 1), 0);
    EXPECT_EQ(Enabled(commands::kLastRegisteredMidiPlugInCommand), 0);
    shell::SetTransportPlaying(TRUE);
    EXPECT_EQ(Enabled(first), 0);
    // A disabled item's command does nothing.
    Send(first);
    EXPECT_TRUE(g_made.empty());
    shell::SetTransportPlaying(FALSE);
}

// Insert > MIDI Plug-ins, by mouse: the listed entry is an item of the submenu that replaced the
// placeholder, off during playback; clicked while the transport stands it opens the plug-in.
TEST_F(RegisteredMidiPlugInWindowTest, TheInsertMenuListsTheEntriesAndItsItemOpensOne) {
    ListArpeggiator();
    if (HasFatalFailure())
        return;
    // Insert: the Soft Synths and ReWire placeholders, the three commands, a separator, Bank/Patch
    // Change, Marker and MIDI Plug-ins.
    constexpr int kInsertMenu = 7, kInsertItems = 9, kMidiPlugInsItem = 8;
    const UINT first = commands::kFirstRegisteredMidiPlugInCommand;
    auto openSubmenu = [&](std::function<void(QMenu*)> inSubmenu) {
        std::vector<vexil_test::ModalStep> steps;
        steps.push_back([] {
            QMenu* insert = PopupWithItems(kInsertItems);
            if (!insert || !insert->actions()[kMidiPlugInsItem]->menu())
                return false;
            QTest::mouseClick(insert, Qt::LeftButton, {}, insert->actionGeometry(insert->actions()[kMidiPlugInsItem]).center());
            return true;
        });
        steps.push_back([inSubmenu] {
            QMenu* list = PopupWithItems(1);
            if (!list)
                return false;
            inSubmenu(list);
            return true;
        });
        vexil_test::whenModal(std::move(steps));
        CMenuBarWnd* bar = frame_->GetMenuBar();
        ASSERT_NE(bar, nullptr);
        vexil_test::clickMenuBarItem(bar, kInsertMenu);
        Turn();
        Turn();
    };
    shell::SetTransportPlaying(TRUE);
    bool looked = false;
    openSubmenu([&](QMenu* list) {
        looked = true;
        EXPECT_EQ(ItemState(first).text, u"Arpeggiator");
        EXPECT_FALSE(ItemState(first).enabled) << "off during playback";
        list->close();
        if (QMenu* insert = PopupWithItems(kInsertItems))
            insert->close();
    });
    EXPECT_TRUE(looked);
    shell::SetTransportPlaying(FALSE);
    openSubmenu([&](QMenu* list) {
        EXPECT_TRUE(ItemState(first).enabled);
        EXPECT_TRUE(ClickPopupItem(list, 0));
    });
    ASSERT_EQ(g_made.size(), 1u);
    ASSERT_EQ(views_.shown.size(), 1u);
    EXPECT_EQ(views_.shown[0].kind, commands::kStandalonePropsViewKind);
}

}  // namespace
