// The document's own envelope manager builds the bus pane's envelope menu from the bus's
// parameter groups in the real automation document: the bus texts of the two submenus, a
// parameter chosen by a real right click on a bus row becoming an envelope of that bus as one
// undo step, hidden when chosen again, and the plug-in instances of the bus's effects chain
// offered one item each, whose picker creates envelopes of that instance's parameters.

// The chain fake has a member named like one of Qt's keywords.
#pragma push_macro("slots")
#undef slots
#include "tests/support/fake_fx_chain.h"
#pragma pop_macro("slots")

#include "tests/ui/views/clips/clips_envelope_fixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "audio/plugins/params/fx_aud_param_connection.h"
#include "audio/plugins/ui/reassign_param_dlg.h"
#include "interfaces/aud_param_collection.h"
#include "interfaces/media_params.h"
#include "interfaces/automation.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/shape_cache.h"
#include "ui/views/clips/envelope_tool.h"
#include "ui/views/clips/envelopes/envelope_picker_dlg.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/mains_data_view.h"

namespace clips_input_test {
namespace {

using namespace envelope_ids;
using platform::com::ComPtr;

// Row height in pixels, set on both bus rows in SetUp. Clicks are worked out from it: the middle
// of row 1 is 1 * 40 + 20 = 60, so changing the height in one place alone would send clicks to the
// wrong bus.
constexpr int kBusMenuRow = 40;

// UTF-16 menu text becomes a UTF-8 std::string, which the tests can compare with plain literals
// and which a failed check can print.
std::string BusText(const CString& s) { return QString::fromStdU16String(s.GetString()).toStdString(); }

// What the bus's volume connection drives.
class BusLevelTarget final : public platform::com::ComObject<BusLevelTarget, IMediaParams> {
public:
    // The comma expression stores the value first and then yields S_OK as the result. The value is
    // a constant, so nothing written through SetParam can be read back here.
    HRESULT GetParam(std::uint32_t, float* value) override { return *value = 0.5f, S_OK; }
    HRESULT SetParam(std::uint32_t, float) override { return S_OK; }
    HRESULT AddEnvelope(std::uint32_t, std::uint32_t, MP_ENVELOPE_SEGMENT*) override { return S_OK; }
    HRESULT FlushEnvelope(std::uint32_t, std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT SetTimeFormat(GUID, std::int64_t) override { return S_OK; }
};

// Two aux buses (200 and 201) in the bus pane's rows; bus 201's volume is a parameter the
// automation document knows, as the bus strip's control makes it known.
class ClipsBusEnvelopeMenuTest : public ClipsEnvelopeMenuTest {
protected:
    // The window class is registered before the base hook runs, since SetUp later expects the
    // frame's inner pane to be a CMainsDataView. A failed assertion leaves only this function;
    // SetUp notices it through HasFatalFailure.
    void BeforeProjectOpens() override {
        ASSERT_TRUE(RegisterMainsDataViewClass());
        ClipsEnvelopeMenuTest::BeforeProjectOpens();
    }
    void SetUp() override {
        ClipsEnvelopeMenuTest::SetUp();
        // A fatal assertion returns only from the function it stands in, so a failure in the base
        // SetUp would come back here and carry on with a fixture that is half built.
        if (HasFatalFailure())
            return;
        // The buses must exist before SyncStrips, because the loop after it sets the heights of
        // rows 0 and 1. Bus 200 is made first and takes row 0, bus 201 takes row 1; the tests
        // click by these row numbers.
        for (std::int32_t id : {200, 201})
            ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(0, id, 0, nullptr), S_OK);
        ASSERT_EQ(manager_->SyncStrips(CMainsDataView::kBusRowKind), S_OK);
        for (int row = 0; row < 2; ++row)
            ASSERT_EQ(manager_->SetRowHeight(CMainsDataView::kBusRowKind, row, kBusMenuRow, kStripUserSized), S_OK);
        // The command toggles, so calling it with the pane already shown would hide it.
        if (!frame_->IsBusPaneShown())
            frame_->ToggleBusPane();
        // The sizes count only once the layout is recalculated. A height of 200 leaves room for
        // both 40-pixel rows, 80 pixels in all, so that a click in row 1 lands inside the pane.
        frame_->GetInnerSplitter().SetRowInfo(3, 200, 18);
        frame_->GetInnerSplitter().RecalcLayout();
        Pump();
        lanes_ = dynamic_cast<CMainsDataView*>(frame_->GetInnerPane(3, 1));
        ASSERT_NE(lanes_, nullptr);
        ASSERT_NE(doc_->GetMainsTrack(), nullptr);

        // The ids are locals because the call takes them by pointer. Container kind and number 201
        // name the bus, category and parameter name its volume, and GUID_NULL stands where a
        // plug-in would give its instance and class. The parameter number 0xFFFFFFFF is the -1
        // that BusVolume searches with.
        GUID type = CONNTYPE_AUDIO, container = kBusContainer, none = GUID_NULL, category = CATEGORY_MIXER,
             parameter = kVolume;
        auto target = platform::com::MakeComObject<BusLevelTarget>();
        ASSERT_EQ(CreateFxAudParamConnection(automation_.Get(), 0, u"Bus 201 Volume", 0.5, &type, &container, 201,
                                             &none, &category, &none, &parameter, 0, 0xFFFFFFFFu, target.Get(),
                                             nullptr, volume_.GetAddressOf()),
                  S_OK);
        // Binding puts the connection in its parameter group. The tests compare that group with
        // the envelope's own, and TearDown has to take the connection out again.
        ASSERT_EQ(volume_->BindToConnectionGroup(), S_OK);
    }
    // TearDown also runs after a SetUp that stopped early, so the connection may still be null. It
    // leaves its group while the document is alive, and before Reset, because Unadvise needs the
    // pointer.
    void TearDown() override {
        if (volume_) {
            ComPtr<IParamConnectionGroup> group;
            if (volume_->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
                group->Unadvise(volume_.Get());
            volume_.Reset();
        }
        ClipsEnvelopeMenuTest::TearDown();
    }
    // A right click on a bus row: the envelope submenu's two submenus' texts, the entry names of
    // the one at `pick` (0 existing, 1 new), and its first entry chosen when `choose`.
    struct Opened {
        std::vector<std::string> submenus;
        std::vector<std::string> names;
    };
    // The answer is set up before the click, since the popup runs its own event loop while it is
    // open. The step returns false as long as no popup is up and true once it has dealt with it.
    // It writes into the local result by reference, so it has to be finished before this method
    // returns.
    Opened RightClickBus(int row, int pick, bool choose) {
        Opened out;
        vexil_test::whenModal({[&, pick, choose] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            QMenu* envelopes = Submenu(menu, 0);
            out.submenus = Texts(envelopes);
            QMenu* sub = Submenu(envelopes, pick);
            QAction* first = nullptr;
            // A missing submenu gives an empty list, so the names stay empty and the caller's
            // comparison fails instead of a null pointer being followed.
            for (QAction* a : sub ? sub->actions() : QList<QAction*>{}) {
                ConnectionAttributesEx entry;
                // The item's data is the id the manager looks up. Items that are no bus parameter,
                // such as those opening a plug-in picker, have no entry and are left out of the
                // names. Only the first match is kept for choosing.
                if (!a->isSeparator() && Busy()->FindBusMenuEntry(a->data().toUInt(), &entry)) {
                    out.names.push_back(BusText(entry.Name));
                    first = first ? first : a;
                }
            }
            // One of the two branches has to close the popup, even when there was nothing to
            // choose; otherwise its event loop would keep the test waiting.
            if (choose && first)
                Choose(sub, first);
            else
                QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        }});
        QTest::mouseClick(platform::ui::qt::widgetOf(lanes_->m_hWnd), Qt::RightButton, {},
                          QPoint(10, row * kBusMenuRow + kBusMenuRow / 2));
        Pump();
        return out;
    }
    // Where the lanes draw the node of an event of a stream in bus 201's row (row 1).
    QPoint BusNodeAt(CStream* s, std::int32_t event) {
        // UpdateWindow paints at once, so the nodes read from the cache below belong to the
        // stream's present events and not to an earlier paint.
        lanes_->Invalidate(FALSE);
        lanes_->UpdateWindow();
        if (CShapeCache* cache = lanes_->FindCacheOfStream(s))
            for (const CShapeCacheItem& n : cache->Nodes())
                if (n.subId == event && n.id == 1)
                    return QPoint(X(static_cast<double>(n.time.GetValue().GetTicks64()) / kQuarter),
                                  lanes_->ValueToY(1, MapEnvelopeDisplayValue(n, n.value), -1));
        // The failure is not fatal and the point returned is (0, 0). The callers therefore compare
        // the x they get with the expected quarter before they click there.
        ADD_FAILURE() << "no node of event " << event;
        return {};
    }
    // A right click at a node of the lanes with the envelope tool chosen alone: `act` gets the
    // node menu's last item, the reassignment submenu, with the tool's manager of this build, and
    // returns the item to choose (null: the menu is closed); `after` answers what that opens.
    void NodeMenu(QPoint at, std::function<QAction*(QMenu*, CEnvelopeManager*)> act,
                  std::vector<vexil_test::ModalStep> after = {}) {
        // The menu's step comes first and the caller's steps are appended behind it, because the
        // dialog they answer opens only after an item has been chosen. All of them are handed over
        // before the right click that starts the chain.
        std::vector<vexil_test::ModalStep> steps{[this, act] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            // The submenu is found by position: with n items in the node menu it is index n - 1.
            // An item added behind it would break this lookup.
            QMenu* sub = Submenu(menu, static_cast<int>(menu->actions().size()) - 1);
            // Item ids are looked up in the manager belonging to the tool active in the lanes, not
            // in the fixture's Manager(). If another tool is active the cast gives null, nothing
            // is chosen and Escape closes the menu.
            auto* tool = dynamic_cast<CEnvelopeTool*>(lanes_->GetTool());
            CEnvelopeManager* manager = tool ? tool->GetMenuManager() : nullptr;
            QAction* chosen = sub && manager ? act(sub, manager) : nullptr;
            if (chosen)
                Choose(sub, chosen);
            else
                QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        }};
        steps.insert(steps.end(), after.begin(), after.end());
        vexil_test::whenModal(std::move(steps));
        QTest::mouseClick(platform::ui::qt::widgetOf(lanes_->m_hWnd), Qt::RightButton, {}, at);
        Pump();
    }
    // The reassignment submenu's parameter names, and the item named `choose` chosen.
    std::vector<std::string> Reassign(QPoint at, const std::string& choose) {
        // Names are gathered in menu order, whether or not one is chosen. If none equals the
        // wanted name the result is null, NodeMenu closes the menu, and the caller still gets the
        // full list to compare.
        std::vector<std::string> names;
        NodeMenu(at, [&](QMenu* sub, CEnvelopeManager* manager) {
            QAction* chosen = nullptr;
            for (QAction* a : sub->actions()) {
                ConnectionAttributesEx entry;
                // Items without a parameter entry, such as the plug-in items, are passed over.
                if (a->isSeparator() || !manager->FindEntryById(a->data().toUInt(), &entry))
                    continue;
                names.push_back(BusText(entry.Name));
                if (names.back() == choose)
                    chosen = a;
            }
            return chosen;
        });
        return names;
    }
    // The stream's events become jumps to 0.5 at the quarters, shown.
    void SetBusJumps(CStream* s, std::initializer_list<double> quarters) {
        // Old events go first, so the indices start at 0 again. Each jump is then inserted at the
        // end, which is why the quarters are given in rising order: {2.0, 6.0} makes event 0 at 2
        // * kQuarter ticks and event 1 at 6 * kQuarter, the one the tests click.
        s->DeleteAllEvents();
        for (const double at : quarters) {
            ITimeConvert* converter = s->GetConverter();
            CShapeEvent shape(converter);
            shape.SetCurveKind(MP_CURVE_JUMP);
            shape.SetStart(CXTime(converter, static_cast<std::int64_t>(at * kQuarter)));
            shape.SetDuration(CXTime(converter, std::int64_t{0}));
            shape.SetStartValue(0.5);
            shape.SetEndValue(0.5);
            EXPECT_EQ(s->InsertEvent(s->GetEventCount(), CEvent(shape)), 1);
        }
        s->SetEnvelopeShown(1);
        // With a null sender every view of the document is told. The hint is the number -1 carried
        // in a pointer type, not an object, and must not be dereferenced.
        doc_->UpdateAllViews(nullptr, 15, reinterpret_cast<CObject*>(std::intptr_t{-1}));
    }
    // NodeMenu depends on this: it asks the lanes for their active tool and finds no menu manager
    // unless that is the envelope tool.
    void ChooseEnvelopeToolAlone() {
        ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(CClipsView::kCmdEnvelopeTool, 0), 0);
        Pump();
    }
    // The fixture's manager seen through its bus menu interface, which RightClickBus uses to turn
    // item ids into entries.
    IBusEnvelopeMenus* Busy() { return Manager(); }
    // Bus envelopes are looked for on the mains track, told apart by container kind and bus
    // number. The -1 and the null instance mean a mixer parameter, not a plug-in's. Null is an
    // expected answer, used to show that the envelope is absent.
    CStream* BusVolume() {
        CTrack* mains = doc_->GetMainsTrack();
        const GUID kind = kBusContainer;
        const INT bus = 201;
        return dynamic_cast<CQuorvaneMFCDoc*>(doc_)->FindEnvelopeStream(mains, kVolume, -1, nullptr, &kind, &bus);
    }

    CMainsDataView* lanes_ = nullptr;
    ComPtr<IParamConnection> volume_;
};

TEST_F(ClipsBusEnvelopeMenuTest, TheBusMenuOffersTheBusParametersUnderTheBusTextsAndMakesOneStep) {
    const std::int32_t steps = History()->GetCount();
    const Opened first = RightClickBus(1, 1, true);
    EXPECT_EQ(first.submenus, (std::vector<std::string>{"&Bus Envelopes", "&Create Bus Envelope"}));
    EXPECT_EQ(first.names, (std::vector<std::string>{"Volume"}));
    CStream* made = BusVolume();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(History()->GetCount(), steps + 1);
    EXPECT_GT(made->GetEventCount(), 0);
    EXPECT_TRUE(made->GetEnvelopeShown());
    ComPtr<IParamConnectionEnvelope> source;
    // Attach takes over the reference that GetEnvelopeConnection hands out without adding another,
    // so the ComPtr gives back exactly that one.
    source.Attach(made->GetEnvelopeConnection());
    ASSERT_NE(source.Get(), nullptr);
    // Equal group pointers show that both connections belong to the same parameter; an equal name
    // or type would not prove that.
    ComPtr<IParamConnectionGroup> a, b;
    ASSERT_EQ(source->GetConnectionGroup(a.GetAddressOf()), S_OK);
    ASSERT_EQ(volume_->GetConnectionGroup(b.GetAddressOf()), S_OK);
    EXPECT_EQ(a.Get(), b.Get()) << "the envelope drives the bus's volume";

    // The other bus offers nothing of bus 201.
    EXPECT_TRUE(RightClickBus(0, 1, false).names.empty());
    // Now an existing envelope: chosen again it is hidden, with no new step.
    const Opened again = RightClickBus(1, 0, true);
    EXPECT_EQ(again.names, (std::vector<std::string>{"Volume"}));
    EXPECT_FALSE(made->GetEnvelopeShown());
    // Hiding is not recorded, so the single Undo below takes back the creation itself and the
    // lookup finds no envelope any more.
    EXPECT_EQ(History()->GetCount(), steps + 1);
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(BusVolume(), nullptr);
}

// A compressor with two labelled parameters, as its chain and the automation see it.
class BusChainPlugIn final : public platform::com::ComObject<BusChainPlugIn, IMediaParams, IMediaParamInfo> {
public:
    HRESULT GetParam(std::uint32_t, float* value) override { return *value = 0.5f, S_OK; }
    HRESULT SetParam(std::uint32_t, float) override { return S_OK; }
    HRESULT AddEnvelope(std::uint32_t, std::uint32_t, MP_ENVELOPE_SEGMENT*) override { return S_OK; }
    HRESULT FlushEnvelope(std::uint32_t, std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT SetTimeFormat(GUID, std::int64_t) override { return S_OK; }
    // The count has to agree with the range check in GetParamInfo: indices 0 and 1 are answered, 2
    // and above are refused.
    HRESULT GetParamCount(std::uint32_t* count) override { return *count = 2, S_OK; }
    // Index 0 is Threshold and 1 is Ratio, the same numbers the fixture gives the connections.
    // Clearing the struct first ends the copied label with a zero and leaves the minimum at 0, so
    // the range is 0 to 1.
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override {
        if (index >= 2)
            return E_INVALIDARG;
        *info = {};
        const std::u16string label = index == 0 ? u"Threshold" : u"Ratio";
        std::copy(label.begin(), label.end(), info->szLabel);
        info->mpdMaxValue = 1.0f;
        return S_OK;
    }
    HRESULT GetParamText(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT GetNumTimeFormats(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetSupportedTimeFormat(std::uint32_t, GUID*) override { return E_NOTIMPL; }
    HRESULT GetCurrentTimeFormat(GUID*, std::int64_t*) override { return E_NOTIMPL; }
};

// Bus 201's effects chain holds two compressors, their parameters bound on the bus's container.
class ClipsBusPlugInEnvelopeTest : public ClipsBusEnvelopeMenuTest {
protected:
    // Both compressors share one class, so only the instance id separates them. The second id is
    // numerically below the first, so chain order and id order differ.
    static constexpr CLSID kCompClass = platform::com::guidOf("7C2E1F3B-5D4E-4F60-9B0C-1D2E3F4A5B6C");
    static constexpr GUID kFirstComp = platform::com::guidOf("E0000000-0000-0000-0000-0000000000C1");
    static constexpr GUID kSecondComp = platform::com::guidOf("20000000-0000-0000-0000-0000000000C2");
    void SetUp() override {
        ClipsBusEnvelopeMenuTest::SetUp();
        if (HasFatalFailure())
            return;
        vexil_test::FakeGraphNode* node = audioDocs_.graphs.back()->At(201);
        ASSERT_NE(node, nullptr);
        // The graph's node now refers to a member of this fixture, so TearDown clears it before
        // the base class takes the rest down.
        node->fxChain = &chain_;
        for (const GUID& instance : {kFirstComp, kSecondComp}) {
            auto plugIn = platform::com::MakeComObject<BusChainPlugIn>();
#pragma push_macro("slots")
#undef slots
            // The object implements two interfaces, and the cast picks the one the chain is given.
            // The slot this adds is the last one, which the next lines fill with the instance id
            // and name.
            chain_.AddObject(kCompClass, static_cast<IMediaParams*>(plugIn.Get()));
            chain_.slots.back().instanceId = instance;
            // Both instances get the same name, so the menu can tell them apart only by numbering
            // them.
            const std::u16string name = u"Comp";
            std::copy(name.begin(), name.end(), chain_.slots.back().record.name);
#pragma pop_macro("slots")
            // Connections are stored by instance and then by parameter: 0 and 1 are the first
            // compressor's threshold and ratio, 2 and 3 the second's. The tests index the vector
            // by this order.
            for (std::uint32_t i = 0; i < 2; ++i) {
                GUID type = CONNTYPE_AUDIO, container = kBusContainer, guid = instance, category = CATEGORY_PLUGIN,
                     cls = kCompClass, parameter = kPlugInParameter;
                ComPtr<IParamConnection> c;
                ASSERT_EQ(CreateFxAudParamConnection(automation_.Get(), i, i == 0 ? u"Threshold" : u"Ratio", 0.5,
                                                     &type, &container, 201, &guid, &category, &cls, &parameter, 0,
                                                     i, static_cast<IMediaParams*>(plugIn.Get()), nullptr,
                                                     c.GetAddressOf()),
                          S_OK);
                ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
                plugInParams_.push_back(c);
            }
        }
    }
    void TearDown() override {
        for (auto& c : plugInParams_) {
            ComPtr<IParamConnectionGroup> group;
            if (c->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
                group->Unadvise(c.Get());
        }
        plugInParams_.clear();
        // After an early failure in SetUp there may be no graph or no bus 201, so both are checked
        // before the chain is taken off the node.
        if (vexil_test::FakeGraphNode* node = audioDocs_.graphs.empty() ? nullptr : audioDocs_.graphs.back()->At(201))
            node->fxChain = nullptr;
        ClipsBusEnvelopeMenuTest::TearDown();
    }
    vexil_test::FakeFxChain chain_;
    std::vector<ComPtr<IParamConnection>> plugInParams_;
};

TEST_F(ClipsBusPlugInEnvelopeTest, EachInstanceOfTheBusChainGetsAnItemWhosePickerMakesItsEnvelopes) {
    std::vector<std::string> items;
    QAction* second = nullptr;
    QMenu* created = nullptr;
    const std::int32_t steps = History()->GetCount();
    vexil_test::whenModal({[&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        // The first item of the popup holds the envelope submenu, and index 1 in that is the one
        // for creating envelopes.
        created = Submenu(Submenu(menu, 0), 1);
        for (QAction* a : created ? created->actions() : QList<QAction*>{}) {
            CEnvelopeManager::PlugInItem item;
            if (Manager()->FindPlugInItem(a->data().toUInt(), &item)) {
                items.push_back(BusText(item.text));
                if (item.instance == kSecondComp)
                    second = a;
            }
        }
        // Without the item the menu is still closed and the step reported as done, so the test
        // fails on the comparisons below and does not hang in the popup.
        if (!second)
            return QTest::keyClick(menu, Qt::Key_Escape), true;
        // The dialog's answers are queued before Choose, because choosing the item opens the
        // picker and it must find them waiting. The first step ticks a row, the second presses OK.
        dialog_input::WhenDialogWith(CEnvelopePickerDlg::kList, {[](HWND d) {
                                                                     HWND list = GetDlgItem(d, CEnvelopePickerDlg::kList);
                                                                     const int h = static_cast<int>(
                                                                         SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
                                                                     // With a row height h of 16 the point is (8, 24):
                                                                     // row 1 covers y 16 to 31, and x 8 lies in the box
                                                                     // at its left. The point is then turned from client
                                                                     // to screen and back to the list's outer corner, so
                                                                     // that a border does not shift the click.
                                                                     POINT at{h / 2, h + h / 2};  // row 1's box
                                                                     ClientToScreen(list, &at);
                                                                     RECT outer{};
                                                                     GetWindowRect(list, &outer);
                                                                     QTest::mouseClick(platform::ui::qt::widgetOf(list),
                                                                                       Qt::LeftButton, Qt::NoModifier,
                                                                                       QPoint(at.x - outer.left,
                                                                                              at.y - outer.top));
                                                                 },
                                                                 [](HWND d) {
                                                                     dialog_input::ClickEditDialogButton(d, IDOK);
                                                                 }});
        Choose(created, second);
        return true;
    }});
    QTest::mouseClick(platform::ui::qt::widgetOf(lanes_->m_hWnd), Qt::RightButton, {},
                      QPoint(10, kBusMenuRow + kBusMenuRow / 2));
    Pump();
    // Sorting makes the comparison independent of the order of the items in the menu.
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"Comp 1 ...", "Comp 2 ..."})) << "numbered in chain order";
    EXPECT_EQ(History()->GetCount(), steps + 1) << "one step for the one parameter ticked";
    const GUID kind = kBusContainer;
    const INT bus = 201;
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(doc_);
    CStream* ratio = doc->FindEnvelopeStream(doc_->GetMainsTrack(), kPlugInParameter, 1, &kSecondComp, &kind, &bus);
    ASSERT_NE(ratio, nullptr);
    // The neighbours are checked too: neither the second compressor's threshold nor the first
    // one's ratio may have got an envelope.
    EXPECT_EQ(doc->FindEnvelopeStream(doc_->GetMainsTrack(), kPlugInParameter, 0, &kSecondComp, &kind, &bus), nullptr);
    EXPECT_EQ(doc->FindEnvelopeStream(doc_->GetMainsTrack(), kPlugInParameter, 1, &kFirstComp, &kind, &bus), nullptr);
    ComPtr<IParamConnectionEnvelope> source;
    source.Attach(ratio->GetEnvelopeConnection());
    ASSERT_NE(source.Get(), nullptr);
    ComPtr<IParamConnectionGroup> a, b;
    ASSERT_EQ(source->GetConnectionGroup(a.GetAddressOf()), S_OK);
    // Index 3 is the second instance's parameter 1, its ratio.
    ASSERT_EQ(plugInParams_[3]->GetConnectionGroup(b.GetAddressOf()), S_OK);
    EXPECT_EQ(a.Get(), b.Get()) << "the envelope drives the second compressor's ratio";
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(doc->FindEnvelopeStream(doc_->GetMainsTrack(), kPlugInParameter, 1, &kSecondComp, &kind, &bus), nullptr);
}

}  // namespace
}  // namespace clips_input_test

namespace clips_input_test {
namespace {

// Bus 201 also has a pan the automation document knows. With the envelope tool chosen alone, the
// node menu of a bus envelope in the lanes offers the bus's parameters (not a track's) to move
// the envelope to.
class ClipsBusReassignTest : public ClipsBusEnvelopeMenuTest {
protected:
    void SetUp() override {
        ClipsBusEnvelopeMenuTest::SetUp();
        if (HasFatalFailure())
            return;
        // Apart from the parameter id these are the values used for the volume, so the pan belongs
        // to the same bus and the node menu has to offer both.
        GUID type = CONNTYPE_AUDIO, container = kBusContainer, none = GUID_NULL, category = CATEGORY_MIXER,
             parameter = kPan;
        auto target = platform::com::MakeComObject<BusLevelTarget>();
        ASSERT_EQ(CreateFxAudParamConnection(automation_.Get(), 1, u"Bus 201 Pan", 0.5, &type, &container, 201, &none,
                                             &category, &none, &parameter, 0, 0xFFFFFFFFu, target.Get(), nullptr,
                                             pan_.GetAddressOf()),
                  S_OK);
        ASSERT_EQ(pan_->BindToConnectionGroup(), S_OK);
    }
    void TearDown() override {
        // The pan leaves its group first; the base class then does the same for the volume and
        // closes the document.
        if (pan_) {
            ComPtr<IParamConnectionGroup> group;
            if (pan_->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
                group->Unadvise(pan_.Get());
            pan_.Reset();
        }
        ClipsBusEnvelopeMenuTest::TearDown();
    }
    CStream* BusStream(const GUID& type) {
        const GUID kind = kBusContainer;
        const INT bus = 201;
        return dynamic_cast<CQuorvaneMFCDoc*>(doc_)->FindEnvelopeStream(doc_->GetMainsTrack(), type, -1, nullptr,
                                                                         &kind, &bus);
    }
    // Bus 201's volume envelope from the entry the manager collects, holding two jumps.
    CStream* VolumeEnvelope() {
        CTrack* mains = doc_->GetMainsTrack();
        // Collecting fills the list that GetEntries returns, so it has to come before the loop.
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(Manager()->CollectParameters(mains, 201, kBusContainer, FALSE), S_OK);
        // Each entry is copied, since the bus number is written into it before its address goes to
        // CreateEnvelope; the manager's own list stays as collected.
        for (ConnectionAttributesEx entry : Manager()->GetEntries()) {
            if (entry.attributes.guidParameterType != kVolume)
                continue;
            entry.attributes.nContainerNum = 201;
            CStream* s = Manager()->CreateEnvelope(mains, nullptr, &entry);
            if (!s)
                break;
            SetBusJumps(s, {2.0, 6.0});
            return s;
        }
        ADD_FAILURE() << "no volume entry of bus 201";
        return nullptr;
    }
    ComPtr<IParamConnection> pan_;
};

TEST_F(ClipsBusReassignTest, ABusEnvelopeMovesToAnotherParameterOfItsBusAsOneStep) {
    CStream* volume = VolumeEnvelope();
    ASSERT_NE(volume, nullptr);
    ChooseEnvelopeToolAlone();
    const QPoint node = BusNodeAt(volume, 1);
    ASSERT_EQ(node.x(), X(6));
    // Counted after the envelope has been made and filled, so that only the reassignments below
    // show up in the difference.
    const std::int32_t steps = History()->GetCount();
    // The bus's own parameters are offered; its own one chosen changes nothing.
    const std::vector<std::string> names = Reassign(node, "Volume");
    // Pan is expected first although the volume was bound before it. Choosing the parameter the
    // envelope already has must leave both the step count and the stream pointer as they were,
    // which also keeps the node's position valid for the second click.
    EXPECT_EQ(names, (std::vector<std::string>{"Pan", "Volume"}));
    EXPECT_EQ(History()->GetCount(), steps);
    EXPECT_EQ(BusStream(kVolume), volume);

    Reassign(node, "Pan");
    EXPECT_EQ(History()->GetCount(), steps + 1) << "one step";
    EXPECT_EQ(BusStream(kVolume), nullptr) << "the volume envelope is gone";
    CStream* pan = BusStream(kPan);
    ASSERT_NE(pan, nullptr);
    EXPECT_GE(pan->GetEventCount(), 2);
    ComPtr<IParamConnectionEnvelope> source;
    source.Attach(pan->GetEnvelopeConnection());
    ASSERT_NE(source.Get(), nullptr);
    ComPtr<IParamConnectionGroup> a, b;
    ASSERT_EQ(source->GetConnectionGroup(a.GetAddressOf()), S_OK);
    ASSERT_EQ(pan_->GetConnectionGroup(b.GetAddressOf()), S_OK);
    EXPECT_EQ(a.Get(), b.Get()) << "the envelope drives the bus's pan";
    // The move removes one envelope and makes another, so undo and redo are checked on both
    // streams: a step that covered only half would leave both or neither.
    ASSERT_TRUE(History()->Undo());
    EXPECT_NE(BusStream(kVolume), nullptr);
    EXPECT_EQ(BusStream(kPan), nullptr);
    ASSERT_TRUE(History()->Redo());
    EXPECT_EQ(BusStream(kVolume), nullptr);
    EXPECT_NE(BusStream(kPan), nullptr);
}

// The node menu of a bus envelope of the first compressor's threshold offers an item for each
// compressor of the bus's chain; the first one's lists its parameters, and the one chosen there
// takes the envelope as one undo step.
TEST_F(ClipsBusPlugInEnvelopeTest, TheNodeMenusPlugInItemMovesTheEnvelopeAmongItsInstancesParameters) {
    CTrack* mains = doc_->GetMainsTrack();
    ASSERT_EQ(Manager()->CollectParameters(mains, 201, kBusContainer, FALSE), S_OK);
    ConnectionAttributesEx threshold;
    // The type alone would match four parameters and the number alone one in each compressor;
    // instance and number together leave only the first compressor's threshold.
    for (const ConnectionAttributesEx& e : Manager()->GetEntries())
        if (e.attributes.guidParameterType == kPlugInParameter && e.attributes.guidContainerGUID == kFirstComp &&
            e.attributes.dwParameterNum == 0)
            threshold = e;
    // An entry that was never assigned has no connection, so this stops the test when the loop
    // found nothing.
    ASSERT_TRUE(threshold.Connection);
    threshold.attributes.nContainerNum = 201;
    CStream* s = Manager()->CreateEnvelope(mains, nullptr, &threshold);
    ASSERT_NE(s, nullptr);
    SetBusJumps(s, {2.0, 6.0});
    ChooseEnvelopeToolAlone();
    const QPoint node = BusNodeAt(s, 1);
    ASSERT_EQ(node.x(), X(6));
    const std::int32_t steps = History()->GetCount();
    std::vector<std::string> items, rows;
    NodeMenu(
        node,
        [&](QMenu* sub, CEnvelopeManager* manager) {
            QAction* first = nullptr;
            for (QAction* a : sub->actions()) {
                CEnvelopeManager::PlugInItem item;
                if (a->isSeparator() || !manager->FindPlugInItem(a->data().toUInt(), &item))
                    continue;
                items.push_back(BusText(item.text));
                if (item.instance == kFirstComp)
                    first = a;
            }
            return first;
        },
        {[&] {
            // The dialog is recognised by its list control, and false is returned until it is
            // there.
            HWND h = dialog_input::FindEditDialog(CReassignPluginParamDlg::kList);
            if (!h)
                return false;
            HWND list = ::GetDlgItem(h, CReassignPluginParamDlg::kList);
            // The rows are read before the selection moves. The End key then selects the last row,
            // Ratio, and the posted OK accepts it.
            for (LRESULT i = 0; i < ::SendMessageW(list, LB_GETCOUNT, 0, 0); ++i) {
                WCHAR text[64] = {};
                ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                rows.push_back(QString::fromStdU16String(text).toStdString());
            }
            ::SetFocus(list);
            ::SendMessageW(list, WM_KEYDOWN, VK_END, 0);
            ::PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            // OK is posted and not sent, so this step can return before the dialog handles the
            // button and closes.
            return true;
        }});
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<std::string>{"Comp 1 ...", "Comp 2 ..."}));
    // The star is expected only beside Threshold, the parameter that holds the envelope while the
    // dialog is open.
    EXPECT_EQ(rows, (std::vector<std::string>{"Threshold *", "Ratio"})) << "the first compressor's parameters";
    EXPECT_EQ(History()->GetCount(), steps + 1) << "one step";
    const GUID kind = kBusContainer;
    const INT bus = 201;
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(doc_);
    // Kind and bus stay fixed while instance and number vary, so each check below names one
    // parameter of one compressor: (kFirstComp, 1) is the first one's ratio.
    const auto find = [&](const GUID& instance, std::int32_t number) {
        return doc->FindEnvelopeStream(mains, kPlugInParameter, number, &instance, &kind, &bus);
    };
    EXPECT_EQ(find(kFirstComp, 0), nullptr) << "the threshold envelope is gone";
    CStream* ratio = find(kFirstComp, 1);
    ASSERT_NE(ratio, nullptr);
    EXPECT_GE(ratio->GetEventCount(), 2);
    EXPECT_EQ(find(kSecondComp, 1), nullptr) << "the other compressor is untouched";
    ASSERT_TRUE(History()->Undo());
    EXPECT_NE(find(kFirstComp, 0), nullptr);
    EXPECT_EQ(find(kFirstComp, 1), nullptr);
    ASSERT_TRUE(History()->Redo());
    EXPECT_EQ(find(kFirstComp, 0), nullptr);
    EXPECT_NE(find(kFirstComp, 1), nullptr);
}

}  // namespace
}  // namespace clips_input_test
