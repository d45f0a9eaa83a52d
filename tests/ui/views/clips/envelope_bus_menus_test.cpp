// The document's own envelope manager builds the bus pane's envelope menu from the bus's
// parameter groups in the real automation document: the bus texts of the two submenus, and a
// parameter chosen by a real right click on a bus row becoming an envelope of that bus as one
// undo step, hidden when chosen again.
#include "tests/ui/views/clips/clips_envelope_fixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <string>
#include <vector>

#include "audio/plugins/params/fx_aud_param_connection.h"
#include "interfaces/aud_param_collection.h"
#include "interfaces/automation.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_history.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/track/mains_data_view.h"

namespace clips_input_test {
namespace {

using namespace envelope_ids;
using platform::com::ComPtr;

constexpr int kBusMenuRow = 40;

std::string BusText(const CString& s) { return QString::fromStdU16String(s.GetString()).toStdString(); }

// What the bus's volume connection drives.
class BusLevelTarget final : public platform::com::ComObject<BusLevelTarget, IMediaParams> {
public:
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
    void BeforeProjectOpens() override {
        ASSERT_TRUE(RegisterMainsDataViewClass());
        ClipsEnvelopeMenuTest::BeforeProjectOpens();
    }
    void SetUp() override {
        ClipsEnvelopeMenuTest::SetUp();
        if (HasFatalFailure())
            return;
        for (std::int32_t id : {200, 201})
            ASSERT_EQ(audioDocs_.graphs.back()->CreateBus(0, id, 0, nullptr), S_OK);
        ASSERT_EQ(manager_->SyncStrips(CMainsDataView::kBusRowKind), S_OK);
        for (int row = 0; row < 2; ++row)
            ASSERT_EQ(manager_->SetRowHeight(CMainsDataView::kBusRowKind, row, kBusMenuRow, kStripUserSized), S_OK);
        if (!frame_->IsBusPaneShown())
            frame_->ToggleBusPane();
        frame_->GetInnerSplitter().SetRowInfo(3, 200, 18);
        frame_->GetInnerSplitter().RecalcLayout();
        Pump();
        lanes_ = dynamic_cast<CMainsDataView*>(frame_->GetInnerPane(3, 1));
        ASSERT_NE(lanes_, nullptr);
        ASSERT_NE(doc_->GetMainsTrack(), nullptr);

        GUID type = CONNTYPE_AUDIO, container = kBusContainer, none = GUID_NULL, category = CATEGORY_MIXER,
             parameter = kVolume;
        auto target = platform::com::MakeComObject<BusLevelTarget>();
        ASSERT_EQ(CreateFxAudParamConnection(automation_.Get(), 0, u"Bus 201 Volume", 0.5, &type, &container, 201,
                                             &none, &category, &none, &parameter, 0, 0xFFFFFFFFu, target.Get(),
                                             nullptr, volume_.GetAddressOf()),
                  S_OK);
        ASSERT_EQ(volume_->BindToConnectionGroup(), S_OK);
    }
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
            for (QAction* a : sub ? sub->actions() : QList<QAction*>{}) {
                ConnectionAttributesEx entry;
                if (!a->isSeparator() && Busy()->FindBusMenuEntry(a->data().toUInt(), &entry)) {
                    out.names.push_back(BusText(entry.Name));
                    first = first ? first : a;
                }
            }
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
    IBusEnvelopeMenus* Busy() { return Manager(); }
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
    source.Attach(made->GetEnvelopeConnection());
    ASSERT_NE(source.Get(), nullptr);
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
    EXPECT_EQ(History()->GetCount(), steps + 1);
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(BusVolume(), nullptr);
}

}  // namespace
}  // namespace clips_input_test
