// The plug-in items of the clips pane's new-envelope submenu on an audio track whose effects
// chain holds two instances of one plug-in and another plug-in between them, each parameter
// bound in the real automation document the way a hosted plug-in binds its parameters: one
// item per instance, numbered in chain order, and the envelope picker behind an item, which
// creates and removes envelopes one undo step per parameter.

// The chain fake has a member named like one of Qt's keywords.
#pragma push_macro("slots")
#undef slots
#include "tests/support/fake_fx_chain.h"
#pragma pop_macro("slots")

#include "tests/ui/views/clips/clips_envelope_fixture.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/plugins/params/fx_aud_param_connection.h"
#include "interfaces/automation.h"
#include "interfaces/aud_param_collection.h"
#include "interfaces/media_params.h"
#include "interfaces/project_document.h"
#include "model/undo/undo_history.h"
#include "tests/support/fake_seq_aud_bridge.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/views/clips/envelopes/envelope_picker_dlg.h"

namespace clips_input_test {
namespace {

using namespace envelope_ids;
using platform::com::ComPtr;
using platform::com::guidOf;

// Both filters share this class, so their instance identifiers alone tell them apart.
constexpr CLSID kFilterClass = guidOf("6B1F0E2A-4C3D-4E5F-8A9B-0C1D2E3F4A5B");
constexpr CLSID kDelayClass = guidOf("6B1F0E2A-4C3D-4E5F-8A9B-0C1D2E3F4A5C");
// The chain's first filter has the larger instance identifier, so that numbering by
// identifier and numbering by chain order differ.
constexpr GUID kFirstFilter = guidOf("F0000000-0000-0000-0000-000000000001");
constexpr GUID kDelay = guidOf("80000000-0000-0000-0000-000000000001");
// Sorted by identifier, this one would come first and be called Filter 1; by its place in the
// chain it is Filter 2.
constexpr GUID kSecondFilter = guidOf("10000000-0000-0000-0000-000000000001");

// Converts the UTF-16 text to UTF-8, so that the tests can compare with plain literals and
// failures print readably.
std::string ItemText(const CString& s) { return QString::fromStdU16String(s.GetString()).toStdString(); }

// A hosted plug-in as its chain and the automation see it: labelled parameters from 0 to 1.
class ChainParamPlugIn final : public platform::com::ComObject<ChainParamPlugIn, IMediaParams, IMediaParamInfo> {
public:
    // The value is fixed at 0.25, the same as the neutral value below and the starting value
    // AddPlugIn gives the connections. An index past the labels fails and leaves `value`
    // untouched.
    HRESULT GetParam(std::uint32_t index, float* value) override {
        if (index >= labels.size())
            return E_INVALIDARG;
        *value = 0.25f;
        return S_OK;
    }
    // Accepts any value and drops it, like the envelope calls after it: the tests look at
    // envelopes in the project and not at what reaches the plug-in.
    HRESULT SetParam(std::uint32_t, float) override { return S_OK; }
    HRESULT AddEnvelope(std::uint32_t, std::uint32_t, MP_ENVELOPE_SEGMENT*) override { return S_OK; }
    HRESULT FlushEnvelope(std::uint32_t, std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT SetTimeFormat(GUID, std::int64_t) override { return S_OK; }
    HRESULT GetParamCount(std::uint32_t* count) override {
        *count = static_cast<std::uint32_t>(labels.size());
        return S_OK;
    }
    HRESULT GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) override {
        if (index >= labels.size())
            return E_INVALIDARG;
        *info = {};
        // The structure was zeroed just before and the copy brings no terminator of its own, so a
        // label must stay shorter than szLabel to end properly.
        std::copy(labels[index].begin(), labels[index].end(), info->szLabel);
        info->mpdMinValue = 0.0f;
        info->mpdMaxValue = 1.0f;
        info->mpdNeutralValue = 0.25f;
        return S_OK;
    }
    HRESULT GetParamText(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT GetNumTimeFormats(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetSupportedTimeFormat(std::uint32_t, GUID*) override { return E_NOTIMPL; }
    HRESULT GetCurrentTimeFormat(GUID*, std::int64_t*) override { return E_NOTIMPL; }
    // Their number is the parameter count, so they must be filled in before the plug-in is handed
    // to a chain or a connection.
    std::vector<std::u16string> labels;
};

// Track 101 as an audio track whose source's effects chain holds filter, delay, filter.
class ClipsPlugInEnvelopeTest : public ClipsEnvelopeMenuTest {
protected:
    // Builds the path by which the project reaches the effects: bridge factory, track, source,
    // chain. It is in place before the base fixture goes on to open the project. Only pointers to
    // the members are passed, so the fixture keeps ownership.
    void BeforeProjectOpens() override {
        audTrack_.hasSource = true;
        audTrack_.sourceEffects = &chain_;
        bridges_.audTrack = &audTrack_;
        SetSeqAudBridgeFactory(&bridges_);
        ClipsEnvelopeMenuTest::BeforeProjectOpens();
    }
    void SetUp() override {
        ClipsEnvelopeMenuTest::SetUp();
        // A fatal assertion in the base SetUp ends just that function, so it must be asked about
        // here before the track is used.
        if (HasFatalFailure())
            return;
        Track(101)->GetStrip().port = -1;  // a track with streams keeps its kind through SetOutputPort
        ASSERT_TRUE(Track(101)->IsAudioTrack());
        // The order of these three calls is the chain order that the numbering tests rely on. Both
        // filters carry the same labels, so a mix-up of the instances cannot be excused by the
        // names.
        AddPlugIn(kFilterClass, kFirstFilter, u"Filter", {u"Cutoff", u"Resonance"});
        AddPlugIn(kDelayClass, kDelay, u"Delay", {u"Time"});
        AddPlugIn(kFilterClass, kSecondFilter, u"Filter", {u"Cutoff", u"Resonance"});
    }
    void TearDown() override {
        // Takes back what BindToConnectionGroup did in AddPlugIn, while the connections are still
        // referenced and before the base fixture is torn down. A connection without a group is
        // passed over.
        for (auto& [key, connection] : parameters_) {
            ComPtr<IParamConnectionGroup> group;
            if (connection->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
                group->Unadvise(connection.Get());
        }
        parameters_.clear();
        ClipsEnvelopeMenuTest::TearDown();
    }

    // A plug-in at the end of the chain, its parameters bound as the host binds them: on the
    // track's container with the instance, the plug-in category and class.
    void AddPlugIn(const CLSID& clsid, const GUID& instance, const char16_t* name,
                   std::vector<std::u16string> labels) {
        // Adds the plug-in to the chain first, then creates and binds one connection per label.
        // The chain and the connections get the same object and the same instance identifier,
        // which is how a menu item, its chain slot and its parameters are matched.
        auto plugIn = platform::com::MakeComObject<ChainParamPlugIn>();
        plugIn->labels = labels;
#pragma push_macro("slots")
#undef slots
        chain_.AddObject(clsid, static_cast<IMediaParams*>(plugIn.Get()));
        // The last slot is taken as the one just added, so this has to follow AddObject directly.
        chain_.slots.back().instanceId = instance;
        std::copy_n(name, std::char_traits<char16_t>::length(name), chain_.slots.back().record.name);
#pragma pop_macro("slots")
        for (std::uint32_t i = 0; i < labels.size(); ++i) {
            // The create call takes these by address, so the constants are copied into local
            // variables first.
            GUID type = CONNTYPE_AUDIO, container = kTrackContainer, guid = instance, category = CATEGORY_PLUGIN,
                 cls = clsid, parameter = kPlugInParameter;
            ComPtr<IParamConnection> connection;
            ASSERT_EQ(CreateFxAudParamConnection(automation_.Get(), i, labels[i].c_str(), 0.25, &type, &container, 101,
                                                 &guid, &category, &cls, &parameter, 0, i,
                                                 static_cast<IMediaParams*>(plugIn.Get()), nullptr,
                                                 connection.GetAddressOf()),
                      S_OK);
            ASSERT_EQ(connection->BindToConnectionGroup(), S_OK);
            // The instance is part of the key, because parameter 0 exists in all three plug-ins
            // and is Cutoff in two of them.
            parameters_[{instance, i}] = connection;
        }
    }
    static IParamConnectionGroup* GroupOf(IParamConnection* p) {
        // The reference taken here is dropped on return, so the result is for comparing identity
        // and not for calling. Two connections of one parameter give the same group; null means no
        // connection or no group.
        ComPtr<IParamConnectionGroup> group;
        return p && p->GetConnectionGroup(group.GetAddressOf()) == S_OK ? group.Get() : nullptr;
    }
    // The envelope stream of a parameter of an instance on track 101, or null.
    CStream* EnvelopeOf(const GUID& instance, std::uint32_t number) {
        // The search takes the container kind and number by address, hence the locals. The
        // instance is what separates the two filters, whose parameters have equal numbers.
        const GUID kind = kTrackContainer;
        const INT container = 101;
        auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(doc_);
        return doc->FindEnvelopeStream(Track(101), kPlugInParameter, static_cast<std::int32_t>(number), &instance,
                                       &kind, &container);
    }
    // The plug-in items of the new-envelope submenu, by text, with their instances.
    struct Item {
        std::string text;
        GUID instance;
        CLSID plugIn;
        bool operator==(const Item&) const = default;
    };
    // A missing submenu gives an empty list, so the comparison in the test fails instead of the
    // helper crashing. The action's data is the command identifier; actions the manager does not
    // know as plug-in items are skipped.
    std::vector<Item> PlugInItems(QMenu* created) {
        std::vector<Item> out;
        for (QAction* a : created ? created->actions() : QList<QAction*>{}) {
            CEnvelopeManager::PlugInItem item;
            if (!a->isSeparator() && Manager()->FindPlugInItem(a->data().toUInt(), &item))
                out.push_back({ItemText(item.text), item.instance, item.plugInClass});
        }
        return out;
    }
    // A right click on track 101 that chooses the plug-in item with the text and answers the
    // picker by the steps (each in its own turn of the loop), then OK.
    void ChoosePlugIn(const std::string& text, std::vector<std::function<void(HWND)>> steps) {
        // OK is added here, so an empty list of steps means opening the picker and confirming it
        // unchanged.
        steps.push_back([](HWND d) { dialog_input::ClickEditDialogButton(d, IDOK); });
        // The text and the steps are captured by copy, so the menu handler does not depend on this
        // function's arguments.
        RightClick(QPoint(X(30), Y(0)), [this, text, steps](QMenu* menu) {
            QMenu* created = Submenu(Submenu(menu, 0), 1);
            QAction* chosen = nullptr;
            for (QAction* a : created ? created->actions() : QList<QAction*>{}) {
                CEnvelopeManager::PlugInItem item;
                if (Manager()->FindPlugInItem(a->data().toUInt(), &item) && ItemText(item.text) == text)
                    chosen = a;
            }
            // Escape closes the menu when the item is missing, so the test goes on to fail in its
            // checks instead of waiting in the menu's loop.
            if (!chosen)
                return QTest::keyClick(menu, Qt::Key_Escape), true;
            // Queued before the item is chosen, because the picker that opens then runs a loop of
            // its own and nothing after Choose would be reached until it closed.
            dialog_input::WhenDialogWith(CEnvelopePickerDlg::kList, steps);
            Choose(created, chosen);
            return true;
        });
    }
    // The picker's rows: their texts and whether they opened ticked.
    static std::vector<std::pair<std::string, bool>> Rows(HWND dialog) {
        HWND list = GetDlgItem(dialog, CEnvelopePickerDlg::kList);
        std::vector<std::pair<std::string, bool>> out;
        const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // Reads the record behind the row, not the painted box. Ticks reach bShown on OK, so
            // this tells how the row opened even if a box has been clicked since.
            auto* record = reinterpret_cast<CEnvelopePickerDlg::_ParamStateAssoc*>(
                SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
            if (record)
                out.emplace_back(ItemText(record->strName), record->bShown != FALSE);
        }
        return out;
    }
    // A click on the check box of a row of the picker.
    static void ClickBox(HWND dialog, int row) {
        HWND list = GetDlgItem(dialog, CEnvelopePickerDlg::kList);
        const int h = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        // The middle of the square box at the row's left end: with a row height of 20, row 1 is
        // clicked at (10, 30). The point then goes through screen coordinates, as the widget also
        // covers the window's border.
        POINT screen{h / 2, row * h + h / 2};
        ClientToScreen(list, &screen);
        RECT outer{};
        GetWindowRect(list, &outer);
        QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, Qt::NoModifier,
                          QPoint(screen.x - outer.left, screen.y - outer.top));
    }

    vexil_test::FakeFxChain chain_;
    vexil_test::FakeAudTrack audTrack_;
    vexil_test::FakeSeqAudBridgeFactory bridges_;
    // Keeps every bound connection referenced for the whole test, both for comparing groups and
    // for the Unadvise calls in TearDown.
    std::map<std::pair<GUID, std::uint32_t>, ComPtr<IParamConnection>> parameters_;
};

TEST_F(ClipsPlugInEnvelopeTest, EachInstanceGetsOneItemNumberedInChainOrder) {
    std::vector<Item> items;
    std::vector<std::string> created;
    RightClick(QPoint(X(30), Y(0)), [&](QMenu* menu) {
        QMenu* sub = Submenu(Submenu(menu, 0), 1);
        items = PlugInItems(sub);
        // Collects the ordinary entries of the same submenu, to check that the filters' parameters
        // are not also listed one by one beside the instance items.
        for (QAction* a : sub ? sub->actions() : QList<QAction*>{}) {
            ConnectionAttributesEx entry;
            if (Manager()->FindEntryById(a->data().toUInt(), &entry))
                created.push_back(ItemText(entry.Name));
        }
        // Closes the menu without choosing, as this test is about what is offered.
        QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    });
    std::vector<Item> sorted = items;
    // Sorted by text, because the test fixes the numbers and their instances but not the order of
    // the items in the menu.
    std::sort(sorted.begin(), sorted.end(), [](const Item& a, const Item& b) { return a.text < b.text; });
    EXPECT_EQ(sorted, (std::vector<Item>{{"Delay 1 ...", kDelay, kDelayClass},
                                          {"Filter 1 ...", kFirstFilter, kFilterClass},
                                          {"Filter 2 ...", kSecondFilter, kFilterClass}}));
    for (const std::string& name : created)
        EXPECT_EQ(name.find("Filter:"), std::string::npos) << name << ": parameters are offered per instance";
    // The entries behind the items are named by instance too.
    std::vector<std::string> names;
    for (const ConnectionAttributesEx& e : Manager()->GetEntries())
        if (e.IsPlugInParameter())
            names.push_back(ItemText(e.Name));
    std::sort(names.begin(), names.end());
    // Two parameters for each filter and one for the delay make five names.
    EXPECT_EQ(names, (std::vector<std::string>{"Delay:1 Time", "Filter:1 Cutoff", "Filter:1 Resonance",
                                               "Filter:2 Cutoff", "Filter:2 Resonance"}));
}

TEST_F(ClipsPlugInEnvelopeTest, ThePickerCreatesAndRemovesEnvelopesOneUndoStepPerParameter) {
    const std::int32_t before = History()->GetCount();
    std::vector<std::pair<std::string, bool>> rows;
    // The rows are read in a step before the first click. Then both boxes are ticked, which should
    // create two envelopes at OK.
    ChoosePlugIn("Filter 2 ...", {[&](HWND d) { rows = Rows(d); },
                                  [](HWND d) { ClickBox(d, 0); },
                                  [](HWND d) { ClickBox(d, 1); }});
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"Cutoff", false}, {"Resonance", false}}))
        << "the second filter's own parameters";
    EXPECT_EQ(History()->GetCount(), before + 2) << "one step per parameter";
    CStream* cutoff = EnvelopeOf(kSecondFilter, 0);
    CStream* resonance = EnvelopeOf(kSecondFilter, 1);
    ASSERT_TRUE(cutoff && resonance);
    // Cutoff is parameter 0 of both filters, so an envelope here would mean the instance had been
    // ignored.
    EXPECT_EQ(EnvelopeOf(kFirstFilter, 0), nullptr) << "the first filter is left alone";
    for (auto [stream, number] : {std::pair{cutoff, 0u}, std::pair{resonance, 1u}}) {
        EXPECT_EQ(stream->GetEnvelopeShown(), 1);
        EXPECT_GT(stream->GetEventCount(), 0) << "with its first segment";
        // The default colour goes by parameter number, so the two envelopes are each checked
        // against their own.
        EXPECT_EQ(static_cast<COLORREF>(stream->GetDataAttribute()), GetDefaultEnvelopeColor(number));
        platform::com::ComPtr<IParamConnectionEnvelope> source;
        // Attach takes over the reference that GetEnvelopeConnection returns without adding
        // another, so it is released once when `source` goes.
        source.Attach(stream->GetEnvelopeConnection());
        ASSERT_NE(source.Get(), nullptr);
        EXPECT_EQ(GroupOf(source.Get()), GroupOf(parameters_[{kSecondFilter, number}].Get()))
            << "the envelope drives the instance's parameter";
    }

    // Unticking the cutoff takes its envelope away as a step of its own.
    const std::int32_t made = History()->GetCount();
    // Both boxes open ticked now, so one click on row 0 unticks the cutoff and leaves the
    // resonance as it is.
    ChoosePlugIn("Filter 2 ...", {[&](HWND d) { rows = Rows(d); }, [](HWND d) { ClickBox(d, 0); }});
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"Cutoff", true}, {"Resonance", true}}))
        << "ticked where an envelope exists";
    EXPECT_EQ(History()->GetCount(), made + 1);
    EXPECT_EQ(EnvelopeOf(kSecondFilter, 0), nullptr);
    EXPECT_EQ(EnvelopeOf(kSecondFilter, 1), resonance) << "the ticked one stays";
    ASSERT_TRUE(History()->Undo());
    // Undo brings back the very same stream, not a copy, so the pointer from before still compares
    // equal.
    EXPECT_EQ(EnvelopeOf(kSecondFilter, 0), cutoff);
    ASSERT_TRUE(History()->Redo());
    EXPECT_EQ(EnvelopeOf(kSecondFilter, 0), nullptr);
    // The first Undo takes back the removal, which returns the cutoff; the second takes back the
    // newest creation, the resonance. The cutoff's creation is still in place, which shows that
    // the two were separate steps.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(EnvelopeOf(kSecondFilter, 1), nullptr) << "each creation undone on its own";
    EXPECT_EQ(EnvelopeOf(kSecondFilter, 0), cutoff);
}

// A view that writes down the arguments of the track-touched hints (15) it hears.
class TouchedHintView final : public CView {
public:
    void OnUpdate(CView*, LPARAM hint, CObject* argument) override {
        // The argument is a number carried in a pointer. Going back through the signed type makes
        // the value for all tracks read as -1 and not as a huge number.
        if (hint == IProjectDocument::kHintTrackTouched)
            arguments.push_back(static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(argument)));
    }
    void OnDraw(CDC*) override {}
    std::vector<std::intptr_t> arguments;
};

TEST_F(ClipsPlugInEnvelopeTest, ThePickerTellsTheViewsOfEachEnvelopeItRemoves) {
    // Both envelopes are created before the view is added, so hints sent by their creation are not
    // counted.
    ChoosePlugIn("Filter 1 ...", {[](HWND d) { ClickBox(d, 0); }, [](HWND d) { ClickBox(d, 1); }});
    ASSERT_TRUE(EnvelopeOf(kFirstFilter, 0) && EnvelopeOf(kFirstFilter, 1));
    TouchedHintView hints;
    doc_->AddView(&hints);
    ChoosePlugIn("Filter 1 ...", {});
    EXPECT_TRUE(hints.arguments.empty()) << "a picker that changes nothing sends none";
    // The boxes open ticked, so the same two clicks that created the envelopes now remove them.
    ChoosePlugIn("Filter 1 ...", {[](HWND d) { ClickBox(d, 0); }, [](HWND d) { ClickBox(d, 1); }});
    // The view is a local object, so it leaves the document before it goes out of scope.
    doc_->RemoveView(&hints);
    EXPECT_EQ(EnvelopeOf(kFirstFilter, 0), nullptr);
    EXPECT_EQ(EnvelopeOf(kFirstFilter, 1), nullptr);
    // Counts the -1 arguments alone, because a hint naming a single track may arrive as well.
    EXPECT_EQ(std::count(hints.arguments.begin(), hints.arguments.end(), std::intptr_t{-1}), 2)
        << "one hint for every track per removal (the stream's own removal tells its track too)";
}

TEST_F(ClipsPlugInEnvelopeTest, ACancelledPickerChangesNothing) {
    const std::int32_t before = History()->GetCount();
    // The stream count is taken beside the undo count, so an envelope created without an undo step
    // would be noticed too.
    const std::int32_t streams = Track(101)->GetStreamCount();
    // Does not use ChoosePlugIn, since that ends in OK. The loop keeps the last plug-in item it
    // meets; which one it is does not matter, as nothing may change.
    RightClick(QPoint(X(30), Y(0)), [this](QMenu* menu) {
        QMenu* created = Submenu(Submenu(menu, 0), 1);
        QAction* chosen = nullptr;
        for (QAction* a : created ? created->actions() : QList<QAction*>{}) {
            CEnvelopeManager::PlugInItem item;
            if (Manager()->FindPlugInItem(a->data().toUInt(), &item))
                chosen = a;
        }
        if (!chosen)
            return QTest::keyClick(menu, Qt::Key_Escape), true;
        // Ticks the first box and then cancels. With OK this tick would create an envelope and an
        // undo step.
        dialog_input::WhenDialogWith(CEnvelopePickerDlg::kList, {[](HWND d) { ClickBox(d, 0); },
                                                                 [](HWND d) {
                                                                     dialog_input::ClickEditDialogButton(d, IDCANCEL);
                                                                 }});
        Choose(created, chosen);
        return true;
    });
    EXPECT_EQ(History()->GetCount(), before);
    EXPECT_EQ(Track(101)->GetStreamCount(), streams);
}

}  // namespace
}  // namespace clips_input_test
