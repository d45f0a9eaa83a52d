// The bus commands in the program's main window: Insert > Audio Bus and Surround Bus clicked with
// real Qt input, the document's delete-bus operation with a console whose plug-in windows are
// open, and a bus move undone and redone with Ctrl+Z and Ctrl+Y.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/effect_props_views.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/undo/undo_history.h"
#include "platform/com/unknown.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/bus_commands.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/shell_state.h"

namespace {

using doc_window_test::DocWindowTest;

constexpr int kBusInsertMenu = 7;
// Insert without plug-ins: two greyed plug-in placeholders, Audio Files, Audio Bus, Surround Bus,
// a separator, Bank/Patch Change, Marker and the greyed MIDI plug-ins placeholder.
constexpr int kBusInsertItems = 9;
constexpr int kAudioBusItem = 3;
constexpr std::int32_t kBusAuxList = 0;

// A view and a console that write what they hear into one log, in order.
class BusLogView final : public CView {
public:
    explicit BusLogView(std::vector<std::string>* log) : log_(log) {}
    void OnUpdate(CView*, LPARAM hint, CObject* argument) override {
        if (hint == 19 || hint == 21 || hint == 40)
            log_->push_back("hint " + std::to_string(hint) + " " +
                            std::to_string(static_cast<long long>(reinterpret_cast<std::intptr_t>(argument))));
    }
    void OnDraw(CDC*) override {}

private:
    std::vector<std::string>* log_;
};

class BusLogPlugIn final : public IUnknown {
public:
    explicit BusLogPlugIn(std::string name) : name(std::move(name)) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    std::string name;
    int refs = 1;
};

class BusLogPropsViews final : public IEffectPropsViews {
public:
    explicit BusLogPropsViews(std::vector<std::string>* log) : log_(log) {}
    // Not opened by these commands.
    BOOL ShowEffectPropsView(CDocument*, IUnknown*, const PlugInRef*, std::uint32_t) override { return FALSE; }
    void CloseEffectPropsViewFor(IUnknown* plugin) override {
        log_->push_back("close " + static_cast<BusLogPlugIn*>(plugin)->name);
    }

private:
    std::vector<std::string>* log_;
};

class BusCommandsWindowTest : public DocWindowTest {
protected:
    void SetUp() override {
        DocWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        doc_->AddView(&logView_);
    }
    void TearDown() override {
        SetEffectPropsViews(nullptr);
        if (doc_)
            doc_->RemoveView(&logView_);
        DocWindowTest::TearDown();
    }
    ITopologyManager* Topology() { return doc_->GetSeq()->GetTopology(); }
    std::vector<std::int32_t> AuxIds() {
        std::uint32_t n = 0;
        Topology()->GetBusCount(&n, kBusAuxList);
        std::vector<std::uint32_t> order;
        Topology()->GetBusOrder(kBusAuxList, &order, n);
        return {order.begin(), order.end()};
    }
    std::vector<DocWindowTest::MenuItemState> ClickInsert(int position) {
        return ClickMenu(kBusInsertMenu, kBusInsertItems, position,
                         {commands::kCmdInsertAudioBus, commands::kCmdInsertSurroundBus});
    }

    std::vector<std::string> log_;
    BusLogView logView_{&log_};
};

TEST_F(BusCommandsWindowTest, InsertAudioBusAddsABusAndNamesItToTheViews) {
    const std::vector<std::int32_t> before = AuxIds();
    const auto states = ClickInsert(kAudioBusItem);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].enabled);
    EXPECT_TRUE(states[1].enabled);
    const std::vector<std::int32_t> after = AuxIds();
    ASSERT_EQ(after.size(), before.size() + 1);
    const std::int32_t made = after.back();
    // The views hear the changed buses first, then the new bus by its id.
    EXPECT_EQ(log_, (std::vector<std::string>{"hint 21 -1", "hint 40 " + std::to_string(made)}));
    // Not an undo step.
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 0);
}

TEST_F(BusCommandsWindowTest, BothBusItemsAreOffWhileRecording) {
    const std::size_t before = AuxIds().size();
    shell::SetTransportRecording(TRUE);
    // A click on a disabled item leaves the popup open: read the items and close it.
    const auto states = ClickInsert(-1);
    shell::SetTransportRecording(FALSE);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_FALSE(states[0].enabled);
    EXPECT_FALSE(states[1].enabled);
    EXPECT_EQ(AuxIds().size(), before);
    EXPECT_TRUE(log_.empty());
}

TEST_F(BusCommandsWindowTest, TheDocumentsInsertReportsAFailedInsertion) {
    auto* graph = audioDocs_.graphs.back().get();
    graph->failures["CreateBus"] = E_OUTOFMEMORY;
    IAudioBus* bus = nullptr;
    EXPECT_EQ(doc_->InsertBus(&bus, kBusAuxList, -1, 1), E_OUTOFMEMORY);
    EXPECT_EQ(bus, nullptr);
    EXPECT_TRUE(log_.empty());
    graph->failures.clear();
    // A position puts the new bus there.
    ASSERT_EQ(doc_->InsertBus(&bus, kBusAuxList, -1, 1), S_OK);
    ASSERT_EQ(doc_->InsertBus(&bus, kBusAuxList, 0, 1), S_OK);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(AuxIds().front(), bus->GetId());
}

TEST_F(BusCommandsWindowTest, DeletingABusClosesItsEffectWindowsFirst) {
    IAudioBus* bus = nullptr;
    ASSERT_EQ(doc_->InsertBus(&bus, kBusAuxList, -1, 1), S_OK);
    const std::vector<std::int32_t> ids = AuxIds();
    const auto index = static_cast<std::uint32_t>(ids.size() - 1);
    auto* node = dynamic_cast<vexil_test::FakeGraphNode*>(bus);
    ASSERT_NE(node, nullptr);
    BusLogPlugIn reverb("reverb"), delay("delay");
    node->bin.effects = {&reverb, &delay};
    BusLogPropsViews console(&log_);
    SetEffectPropsViews(&console);
    log_.clear();

    // The deleting hint names the bus by its id, as the panes know their strips, never by its
    // place in the list (which may be some other strip's id).
    ASSERT_NE(ids.back(), static_cast<std::int32_t>(index));
    EXPECT_EQ(doc_->DeleteBus(index), S_OK);
    EXPECT_EQ(log_, (std::vector<std::string>{"hint 19 " + std::to_string(ids.back()), "close reverb", "close delay",
                                              "hint 21 -1"}));
    EXPECT_EQ(AuxIds().size(), ids.size() - 1);
    // Every plug-in reference taken was given back.
    EXPECT_EQ(reverb.refs, 1);
    EXPECT_EQ(delay.refs, 1);
}

TEST_F(BusCommandsWindowTest, ABusThatCannotBeFetchedStillSendsTheDeletingHintAndNothingElse) {
    const std::size_t count = AuxIds().size();
    BusLogPropsViews console(&log_);
    SetEffectPropsViews(&console);
    const auto index = static_cast<std::uint32_t>(count + 5);
    EXPECT_TRUE(FAILED(doc_->DeleteBus(index)));
    EXPECT_EQ(log_, (std::vector<std::string>{"hint 19 -1"})) << "no bus: an id that names no strip";
    EXPECT_EQ(AuxIds().size(), count);
}

TEST_F(BusCommandsWindowTest, AMovedBusGoesBackWithUndoAndAgainWithRedo) {
    IAudioBus* bus = nullptr;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(doc_->InsertBus(&bus, kBusAuxList, -1, 1), S_OK);
    const std::vector<std::int32_t> start = AuxIds();
    ASSERT_GE(start.size(), 3u);
    const auto last = static_cast<std::uint32_t>(start.size() - 1);
    std::vector<std::int32_t> moved = start;
    moved.insert(moved.begin(), moved.back());
    moved.pop_back();
    log_.clear();

    ASSERT_TRUE(commands::DoMoveBus(doc_, kBusAuxList, last, 0));
    EXPECT_EQ(AuxIds(), moved);
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), 1);
    UndoByKey();
    EXPECT_EQ(AuxIds(), start);
    RedoByKey();
    EXPECT_EQ(AuxIds(), moved);
    UndoByKey();
    EXPECT_EQ(AuxIds(), start);
    // Each step told the views once.
    EXPECT_EQ(log_, std::vector<std::string>(4, "hint 21 -1"));

    // A move the topology refuses leaves no record.
    EXPECT_FALSE(commands::DoMoveBus(doc_, kBusAuxList, last + 7, 0));
    EXPECT_EQ(AuxIds(), start);
}

}  // namespace
