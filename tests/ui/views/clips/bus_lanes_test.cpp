// The bus lanes of a real track view beside the clips pane: two buses (200 and 201) in the first
// bus list, rows 40 pixels high, the real envelope manager and automation document. Rows and
// values, the node cache of a bus envelope, painted pixels, and the envelope menu and clicks
// through real Qt input.
#include "tests/ui/views/clips/clips_envelope_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <deque>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>

#include "foundation/settings/reg_key.h"
#include "foundation/text/colour.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_bus.h"
#include "interfaces/topology_manager.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/system/clock.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/commands/doc_commands.h"
#include "ui/commands/edit_node_dlg.h"
#include "ui/views/clips/envelope_tool.h"
#include "ui/commands/shape_cache.h"
#include "ui/views/clips/base/strip_size_info.h"
#include "ui/views/clips/envelopes/envelope_names.h"
#include "ui/views/track/mains_data_view.h"
#include "ui/views/track/tv_bus_strip.h"
#include "ui/views/track/tv_msr_buttons.h"
#include "ui/views/track/tv_mains_view.h"

namespace clips_input_test {
namespace {

using namespace envelope_ids;

constexpr int kBusRow = 40;

class BusLanesTest : public ClipsEnvelopeMenuTest {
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
        ASSERT_EQ(manager_->GetRowCount(CMainsDataView::kBusRowKind), 2);
        for (int row = 0; row < 2; ++row)
            ASSERT_EQ(manager_->SetRowHeight(CMainsDataView::kBusRowKind, row, kBusRow, kStripUserSized), S_OK);
        if (!frame_->IsBusPaneShown())
            frame_->ToggleBusPane();
        frame_->GetInnerSplitter().SetRowInfo(3, 200, 18);
        frame_->GetInnerSplitter().RecalcLayout();
        Pump();
        lanes_ = dynamic_cast<CMainsDataView*>(frame_->GetInnerPane(3, 1));
        ASSERT_NE(lanes_, nullptr);
        ASSERT_NE(lanes_->GetTool(), nullptr);
        ASSERT_NE(doc_->GetMainsTrack(), nullptr);
        ASSERT_GE(lanes_->m_rcClient.bottom, 2 * kBusRow);
    }
    QWidget* L() { return platform::ui::qt::widgetOf(lanes_->m_hWnd); }
    COLORREF LanePixel(int x, int y) { return clip_project::WindowPixel(lanes_->GetSafeHwnd(), x, y); }
    void PaintLanes() {
        lanes_->Invalidate(FALSE);
        lanes_->UpdateWindow();
    }
    // A volume envelope of a bus with one SHAPE event per (start quarter, length, from, to).
    CStream* BusEnvelope(std::int32_t bus, std::initializer_list<std::array<double, 4>> shapes,
                         std::uint32_t curve = MP_CURVE_LINEAR) {
        ConnectionAttributesEx entry = Entry(kBusContainer, kVolume, 0, bus);
        CStream* s = Manager()->CreateEnvelope(doc_->GetMainsTrack(), nullptr, &entry);
        EXPECT_NE(s, nullptr);
        if (!s)
            return nullptr;
        s->DeleteAllEvents();
        for (const auto& [start, length, from, to] : shapes) {
            ITimeConvert* converter = s->GetConverter();
            CShapeEvent shape(converter);
            shape.SetCurveKind(curve);
            shape.SetStart(CXTime(converter, static_cast<std::int64_t>(start * kQuarter)));
            shape.SetDuration(CXTime(converter, static_cast<std::int64_t>(length * kQuarter)));
            shape.SetStartValue(from);
            shape.SetEndValue(to);
            EXPECT_EQ(s->InsertEvent(s->GetEventCount(), CEvent(shape)), 1);
        }
        s->SetEnvelopeShown(1);
        s->SetDataAttribute(static_cast<std::int32_t>(RGB(255, 0, 0)));
        doc_->UpdateAllViews(nullptr, 15, reinterpret_cast<CObject*>(std::intptr_t{-1}));
        return s;
    }
    CShapeCache* CacheOf(CStream* s) { return lanes_->FindCacheOfStream(s); }

    CMainsDataView* lanes_ = nullptr;
};

TEST_F(BusLanesTest, RowsValuesAndBusesFollowTheBusRows) {
    EXPECT_EQ(lanes_->RowToBusId(0), 200);
    EXPECT_EQ(lanes_->RowToBusId(1), 201);
    EXPECT_EQ(lanes_->BusIdToRow(201), 1);
    EXPECT_EQ(lanes_->BusIdToRow(7), -1);
    // A y on the border belongs to the upper row; below the last row is the row count.
    EXPECT_EQ(lanes_->RowFromY(kBusRow - 1), 0);
    EXPECT_EQ(lanes_->RowFromY(kBusRow), 0);
    EXPECT_EQ(lanes_->RowFromY(kBusRow + 1), 1);
    EXPECT_EQ(lanes_->RowFromY(2 * kBusRow + 5), 2);
    // 17 pixels below the last row still counts the rows; 18 give one more.
    EXPECT_EQ(lanes_->RowFromLayoutY(2 * kBusRow + 17), 2);
    EXPECT_EQ(lanes_->RowFromLayoutY(2 * kBusRow + 18), 3);
    // Values: the inset top is 5 pixels below the row top, and back.
    EXPECT_EQ(lanes_->ValueToY(1, 1.0, 0), kBusRow + CMainsDataView::kLaneInset);
    EXPECT_DOUBLE_EQ(lanes_->YToValue(1, kBusRow + CMainsDataView::kLaneInset, 0), 1.0);
    EXPECT_DOUBLE_EQ(lanes_->YToValue(1, kBusRow, 0), 1.0);
    EXPECT_DOUBLE_EQ(lanes_->YToValue(1, 2 * kBusRow, 0), 0.0);
    for (int y = kBusRow + 5; y <= 2 * kBusRow - 5; y += 3)
        EXPECT_EQ(lanes_->ValueToY(1, lanes_->YToValue(1, y, 0), 0), y) << y;
    // A hidden bus row has no height and its rectangle is empty.
    ASSERT_EQ(manager_->SetStripState(CMainsDataView::kBusRowKind, 200, FALSE), S_OK);
    EXPECT_EQ(lanes_->GetRowHeight(0), 0);
    const RECT hidden = lanes_->GetRowRect(0, -1);
    EXPECT_EQ(hidden.top, hidden.bottom);
    EXPECT_EQ(lanes_->RowFromY(kBusRow / 2), 1);
}

TEST_F(BusLanesTest, CacheHoldsRawValuesUpToTheClosingNode) {
    // A falling volume: the closing node repeats the last node's stored value, so that the
    // hold after the last segment lies at the segment's end height.
    // Volume nodes drawn through the fader law: their heights differ from their values.
    const std::uint32_t scaling = GetGainShapeScaling();
    SetGainShapeScaling(1);
    CStream* s = BusEnvelope(201, {{4, 4, 0.8, 0.2}});
    ASSERT_NE(s, nullptr);
    CShapeCache cache;
    ASSERT_TRUE(lanes_->BuildShapeCache(&cache, s));
    SetGainShapeScaling(scaling);
    ASSERT_EQ(cache.Nodes().back().taper, 1);
    ASSERT_NE(MapEnvelopeDisplayValue(cache.Nodes().back(), 0.2), 0.2);
    std::vector<std::pair<int, double>> nodes;
    for (const CShapeCacheItem& n : cache.Nodes())
        nodes.push_back({n.id, n.value});
    const std::vector<std::pair<int, double>> want{{0, 0.8}, {2, 0.8}, {3, 0.2}, {0, 0.2}};
    EXPECT_EQ(nodes, want);
    // Joined segments: the second starts where the first ended.
    CStream* joined = BusEnvelope(200, {{0, 2, 0.3, 0.6}, {2, 2, 0.6, 0.4}});
    CShapeCache two;
    ASSERT_TRUE(lanes_->BuildShapeCache(&two, joined));
    std::vector<int> ids;
    for (const CShapeCacheItem& n : two.Nodes())
        ids.push_back(n.id);
    EXPECT_EQ(ids, (std::vector<int>{0, 2, 3, 4, 3, 0}));
}

TEST_F(BusLanesTest, AStreamWhoseFirstEventIsNoShapeBuildsNothing) {
    CStream* s = BusEnvelope(200, {});
    ASSERT_NE(s, nullptr);
    CShapeCache empty;
    ASSERT_TRUE(lanes_->BuildShapeCache(&empty, s));
    ASSERT_EQ(empty.Nodes().size(), 1u);
    EXPECT_EQ(empty.Nodes().front().id, 0);
    EXPECT_DOUBLE_EQ(empty.Nodes().front().value, 0.5);
    CEvent note;
    note.SetKind(CEvent::NOTE, s->GetConverter());
    ASSERT_EQ(s->InsertEvent(0, note), 1);
    CShapeCache notShape;
    EXPECT_FALSE(lanes_->BuildShapeCache(&notShape, s));
    EXPECT_TRUE(notShape.Nodes().empty());
}

TEST_F(BusLanesTest, PaintsSegmentNodesAndHoldsInTheBusLane) {
    CStream* s = BusEnvelope(201, {{4, 4, 1.0, 0.0}});
    ASSERT_NE(s, nullptr);
    PaintLanes();
    const RECT lane = *lanes_->GetStreamRect(s);
    ASSERT_EQ(lane.top, kBusRow + CMainsDataView::kLaneInset);
    // The node square at the segment's start, in the envelope's colour, at the top of the lane.
    const int x0 = X(4);
    EXPECT_EQ(LanePixel(x0, lane.top), RGB(255, 0, 0));
    // The segment line half way, and nothing of the envelope in the other bus's lane.
    const int midY = lane.bottom - (lane.bottom - lane.top) / 2;
    bool red = false;
    for (int y = midY - 2; y <= midY + 2; ++y)
        red = red || LanePixel(X(6), y) == RGB(255, 0, 0);
    EXPECT_TRUE(red);
    for (int y = 0; y < kBusRow - 1; ++y)
        ASSERT_NE(LanePixel(X(6), y), RGB(255, 0, 0)) << y;
    // Selected nodes are white.
    CShapeCache* cache = CacheOf(s);
    ASSERT_NE(cache, nullptr);
    for (CShapeCacheItem& n : cache->EditNodes())
        n.selected = 1;
    PaintLanes();
    EXPECT_EQ(LanePixel(x0, lane.top), RGB(255, 255, 255));
    // Hidden envelopes are not drawn.
    lanes_->ShowAllEnvelopes(FALSE);
    PaintLanes();
    EXPECT_NE(LanePixel(x0, lane.top), RGB(255, 255, 255));
    EXPECT_NE(LanePixel(x0, lane.top), RGB(255, 0, 0));
}

// "UseMinClipWidth" and "MinClipWidth" (ticks), read when the lanes are made: an envelope
// shorter than the minimum is drawn and hit as that long.
class BusLaneMinWidthTest : public BusLanesTest,
                            public ::testing::WithParamInterface<std::tuple<std::uint32_t, std::uint32_t>> {
protected:
    void BeforeProjectOpens() override {
        Write(std::get<0>(GetParam()), std::get<1>(GetParam()));
        BusLanesTest::BeforeProjectOpens();
    }
    void TearDown() override {
        Write(0, 1);  // the defaults
        BusLanesTest::TearDown();
    }
    static void Write(std::uint32_t use, std::uint32_t width) {
        CAppRegKey key(u"Track View", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"UseMinClipWidth", use);
        key.SetDWord(u"MinClipWidth", width);
    }
};

TEST_P(BusLaneMinWidthTest, AShortEnvelopeEndsAtTheMinimumWidthOnlyWhenTheSettingIsOn) {
    const auto [use, width] = GetParam();
    ASSERT_EQ(lanes_->UsesMinimumWidth(), use > 0 ? TRUE : FALSE);
    // One shape of 100 ticks from the envelope stream's start (time 0), from which its length is
    // measured.
    CStream* s = BusEnvelope(200, {{0, 100.0 / 960.0, 0.3, 0.7}});
    ASSERT_NE(s, nullptr);
    const std::int64_t start = 0;
    const std::int64_t realEnd = lanes_->GetDisplayEnd(s);
    ASSERT_GT(realEnd, start);
    const bool widened = use > 0 && width > 101;
    if (widened)
        EXPECT_EQ(realEnd, start + (std::int64_t{width} << 16));
    else
        EXPECT_EQ(realEnd, start + (std::int64_t{100} << 16));
    // Hit over the same span: the envelope's rectangle reaches the end's pixel.
    const RECT r = lanes_->GetEnvelopeRect(s);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, static_cast<int>(ruler_->TimeToPixel(realEnd)) + 1);
    EXPECT_EQ(r.right > static_cast<int>(ruler_->TimeToPixel(start + (std::int64_t{100} << 16))) + 1, widened);
}

INSTANTIATE_TEST_SUITE_P(Settings, BusLaneMinWidthTest,
                         ::testing::Values(std::make_tuple(0u, 240u), std::make_tuple(1u, 240u),
                                           std::make_tuple(1u, 50u)));

// Many nodes to a pixel column: the layered paint must give the pixels of drawing every
// primitive through the DC in order.
class BusLanesLayerTest : public BusLanesTest {
protected:
    void TearDown() override {
        CMainsDataView::SetLayeredEnvelopes(true);
        BusLanesTest::TearDown();
    }
    // An envelope of `count` shapes from quarter `from` in steps of `step` quarters, the curve
    // kinds in turn (a gap before every fifth shape leaves a dotted hold), then a few long
    // shapes whose curves span many columns.
    CStream* DenseEnvelope(std::int32_t bus, const GUID& param, int count, double from, double step,
                           std::uint32_t seed, COLORREF colour) {
        ConnectionAttributesEx entry = Entry(kBusContainer, param, 0, bus);
        CStream* s = Manager()->CreateEnvelope(doc_->GetMainsTrack(), nullptr, &entry);
        EXPECT_NE(s, nullptr);
        if (!s)
            return nullptr;
        s->DeleteAllEvents();
        ITimeConvert* converter = s->GetConverter();
        const std::uint32_t kinds[] = {MP_CURVE_LINEAR, MP_CURVE_SQUARE, MP_CURVE_LINEAR, MP_CURVE_INVSQUARE,
                                       MP_CURVE_JUMP,   MP_CURVE_LINEAR, MP_CURVE_SINE};
        double at = from;
        double value = 0.5;
        auto add = [&](std::uint32_t kind, double length, double to) {
            CShapeEvent shape(converter);
            shape.SetCurveKind(kind);
            shape.SetStart(CXTime(converter, static_cast<std::int64_t>(at * kQuarter)));
            shape.SetDuration(CXTime(converter, static_cast<std::int64_t>(kind == MP_CURVE_JUMP ? 0 : length * kQuarter)));
            shape.SetStartValue(value);
            shape.SetEndValue(to);
            EXPECT_EQ(s->InsertEvent(s->GetEventCount(), CEvent(shape)), 1);
            at += kind == MP_CURVE_JUMP ? length / 2 : length;
            value = to;
        };
        for (int i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double to = static_cast<double>((seed >> 8) % 1000) / 999.0;
            if (i % 5 == 4) {
                at += step / 3;
                value = static_cast<double>((seed >> 20) % 100) / 99.0;
            }
            add(kinds[i % 7], step, to);
        }
        for (const std::uint32_t kind : {MP_CURVE_SQUARE, MP_CURVE_INVSQUARE, MP_CURVE_LINEAR, MP_CURVE_SQUARE})
            add(kind, 3.0, value > 0.5 ? 0.1 : 0.9);
        s->SetEnvelopeShown(1);
        s->SetDataAttribute(static_cast<std::int32_t>(colour));
        doc_->UpdateAllViews(nullptr, 15, reinterpret_cast<CObject*>(std::intptr_t{-1}));
        return s;
    }
    // Every pixel of the lanes.
    std::vector<COLORREF> AllPixels() {
        std::vector<COLORREF> out;
        HDC dc = ::GetDC(lanes_->GetSafeHwnd());
        for (int y = 0; y < lanes_->m_rcClient.bottom; ++y)
            for (int x = 0; x < lanes_->m_rcClient.right; ++x)
                out.push_back(::GetPixel(dc, x, y));
        ::ReleaseDC(lanes_->GetSafeHwnd(), dc);
        return out;
    }
    // The pixels after `paint`, painted through the layer and primitive by primitive.
    std::pair<std::vector<COLORREF>, std::vector<COLORREF>> BothWays(const std::function<void()>& paint) {
        std::pair<std::vector<COLORREF>, std::vector<COLORREF>> out;
        for (const bool layered : {true, false}) {
            CMainsDataView::SetLayeredEnvelopes(layered);
            paint();
            (layered ? out.first : out.second) = AllPixels();
        }
        CMainsDataView::SetLayeredEnvelopes(true);
        return out;
    }
    // Where two pictures first differ, for the failure message.
    std::string FirstDifference(const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
        const int w = lanes_->m_rcClient.right;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            if (a[i] != b[i])
                return "first at (" + std::to_string(static_cast<int>(i) % w) + ", " +
                       std::to_string(static_cast<int>(i) / w) + ")";
        return a.size() == b.size() ? "none" : "sizes";
    }
};

TEST_F(BusLanesLayerTest, DenseEnvelopesPaintThePixelsOfThePlainDrawing) {
    // Bus 200: a volume envelope of 1,500 shapes over 15 quarters (150 columns, about 20 nodes a
    // column) and an emphasised pan envelope over it; bus 201: a sparser volume envelope ending
    // in a segment whose values overrun the lane.
    const COLORREF red = RGB(220, 40, 30), blue = RGB(40, 90, 230), green = RGB(30, 200, 60);
    CStream* volume = DenseEnvelope(200, kVolume, 1500, 0.5, 0.01, 11, red);
    CStream* pan = DenseEnvelope(200, kPan, 600, 2.0, 0.02, 23, blue);
    CStream* other = DenseEnvelope(201, kVolume, 100, 0.0, 0.05, 37, green);
    ASSERT_TRUE(volume && pan && other);
    {
        CShapeEvent overrun(other->GetConverter());
        overrun.SetCurveKind(MP_CURVE_LINEAR);
        overrun.SetStart(CXTime(other->GetConverter(), static_cast<std::int64_t>(19 * kQuarter)));
        overrun.SetDuration(CXTime(other->GetConverter(), static_cast<std::int64_t>(kQuarter)));
        overrun.SetStartValue(1.6);
        overrun.SetEndValue(-0.5);
        ASSERT_EQ(other->InsertEvent(other->GetEventCount(), CEvent(overrun)), 1);
        doc_->UpdateAllViews(nullptr, 15, reinterpret_cast<CObject*>(std::intptr_t{-1}));
    }
    PaintLanes();
    CShapeCache* panCache = CacheOf(pan);
    CShapeCache* volumeCache = CacheOf(volume);
    ASSERT_TRUE(panCache && volumeCache);
    panCache->word = 1;
    int n = 0;
    for (CShapeCacheItem& node : volumeCache->EditNodes())
        node.selected = (n++ % 9) < 2;
    auto [layered, plain] = BothWays([&] { PaintLanes(); });
    ASSERT_EQ(layered, plain) << FirstDifference(layered, plain);
    for (const COLORREF c : {red, blue, green, RGB(255, 255, 255)})
        EXPECT_GT(std::count(layered.begin(), layered.end(), c), 50) << std::hex << c;

    // Scrolled into the dense part, so that segments cross the left edge.
    const std::vector<COLORREF> before = layered;
    ::SendMessageW(lanes_->m_hWnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 3 * 960 + 137), 0);
    Pump();
    std::tie(layered, plain) = BothWays([&] { PaintLanes(); });
    ASSERT_NE(layered, before) << "scrolled";
    ASSERT_EQ(layered, plain) << "scrolled, " << FirstDifference(layered, plain);

    // A paint of part of the window: squares and lines cut at the clip's edges, over what the
    // whole paint left (nodes selected after it, so that the part shows a change).
    std::tie(layered, plain) = BothWays([&] {
        for (CShapeCacheItem& node : volumeCache->EditNodes())
            node.selected = 0;
        PaintLanes();
        for (CShapeCacheItem& node : volumeCache->EditNodes())
            node.selected = 1;
        const RECT part{X(1) + 3, kBusRow / 2 - 1, X(9) - 2, kBusRow + 13};
        lanes_->InvalidateRect(&part, FALSE);
        lanes_->UpdateWindow();
    });
    ASSERT_EQ(layered, plain) << "part, " << FirstDifference(layered, plain);
}

// The frame's "TrackSeparators" and "VerticalRules" settings: a darker and a lighter line part
// each lane from the next, and a rule stands at each measure (every 40 pixels), only while on.
TEST_F(BusLanesTest, SeparatorsAndRulesFollowTheFrameSettings) {
    // Every table entry its own colour, so that the rules differ from the lanes' background.
    class DistinctColours final : public IScreenColorTable {
    public:
        COLORREF GetColorFromTable(int index) override { return RGB(index % 256, (index * 3) % 256, 128); }
    } colours;
    SetScreenColorTable(&colours);
    // The frame writes both settings: they are put back as they were.
    struct Restore {
        CTrackViewFrame* frame;
        BOOL separators, rules;
        ~Restore() {
            frame->SetTrackSeparators(separators);
            frame->SetVerticalRules(rules);
            SetScreenColorTable(nullptr);
        }
    } restore{frame_, frame_->GetTrackSeparators(), frame_->GetVerticalRules()};
    const int x = X(2) + 3;  // clear of the rules and the now line
    for (const BOOL separators : {TRUE, FALSE}) {
        for (const BOOL rules : {FALSE, TRUE}) {
            SCOPED_TRACE(std::to_string(separators) + " " + std::to_string(rules));
            frame_->SetTrackSeparators(separators);
            frame_->SetVerticalRules(rules);
            PaintLanes();
            const COLORREF back = LanePixel(x, kBusRow / 2);
            EXPECT_EQ(LanePixel(x, kBusRow - 1), separators ? DarkenColor(back, 0.2) : back);
            EXPECT_EQ(LanePixel(x, kBusRow), separators ? LightenColor(back, 0.2) : back);
            EXPECT_EQ(LanePixel(x, 2 * kBusRow - 1), separators ? DarkenColor(back, 0.2) : back);
            EXPECT_EQ(LanePixel(X(4), kBusRow / 2) != back, rules == TRUE) << "the rule of measure 2";
            EXPECT_EQ(LanePixel(X(8), kBusRow + kBusRow / 2) != back, rules == TRUE) << "the rule of measure 3";
            EXPECT_EQ(LanePixel(X(4) + 5, kBusRow / 2), back);
        }
    }
}

// The emphasised envelope is drawn with a 2-pixel pen and node squares a pixel larger each side;
// a node at the scroll origin is drawn, one a pixel left of it is not. Both ways of painting.
TEST_F(BusLanesLayerTest, AnEmphasisedEnvelopeIsTwoPixelsWideAndANodeLeftOfTheOriginIsNotDrawn) {
    CStream* s = BusEnvelope(201, {{4, 4, 0.5, 0.5}});
    ASSERT_NE(s, nullptr);
    PaintLanes();
    const RECT lane = *lanes_->GetStreamRect(s);
    const int y = lane.bottom - (lane.bottom - lane.top) / 2;
    const COLORREF red = RGB(255, 0, 0);
    const COLORREF back = LanePixel(X(2), y - 2);  // no envelope there
    auto lineRows = [&] {
        int n = 0;
        for (int row = y - 3; row <= y + 3; ++row)
            n += LanePixel(X(6), row) == red ? 1 : 0;
        return n;
    };
    for (const bool layered : {true, false}) {
        SCOPED_TRACE(layered ? "layered" : "plain");
        CMainsDataView::SetLayeredEnvelopes(layered);
        CacheOf(s)->word = 0;
        PaintLanes();
        EXPECT_EQ(lineRows(), 1);
        EXPECT_NE(LanePixel(X(4) - 3, y - 2), back) << "the square's left edge";
        EXPECT_EQ(LanePixel(X(4) - 4, y - 2), back);
        CacheOf(s)->word = 1;
        PaintLanes();
        EXPECT_EQ(lineRows(), 2);
        EXPECT_NE(LanePixel(X(4) - 4, y - 2), back) << "the larger square's left edge";
        EXPECT_EQ(LanePixel(X(4) - 5, y - 2), back);
        CacheOf(s)->word = 0;
        // Scrolled to the node's time, then one pixel (96 ticks) further.
        for (const int pixels : {0, 1}) {
            ::SendMessageW(lanes_->m_hWnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 4 * 960 + pixels * 96), 0);
            Pump();
            PaintLanes();
            const bool drawn = LanePixel(1, y - 2) != back;
            EXPECT_EQ(drawn, pixels == 0) << pixels << " pixels";
        }
        ::SendMessageW(lanes_->m_hWnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
        Pump();
    }
}

// With "HorizontalSnap" and "VerticalSnap" set wide enough to see, a SHAPE event that starts less
// than both snap distances from the previous one's end joins it: one solid line, no dotted hold
// step. At either distance itself it is a step of its own: the hold is dotted. (A stream keeps
// its shapes apart, so a start before the previous end does not arise.) Both ways of painting.
class BusLaneSnapTest : public BusLanesLayerTest {
protected:
    static constexpr std::uint32_t kSnapSamples = 88200;
    static constexpr std::uint32_t kSnapPercent = 50;
    void BeforeProjectOpens() override {
        Write(kSnapSamples, kSnapPercent);
        BusLanesLayerTest::BeforeProjectOpens();
    }
    void TearDown() override {
        Write(1000, 5);  // the defaults
        BusLanesLayerTest::TearDown();
    }
    static void Write(std::uint32_t samples, std::uint32_t percent) {
        CAppRegKey key(u"ToolView", 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(u"HorizontalSnap", samples);
        key.SetDWord(u"VerticalSnap", percent);
    }
    // Two linear shapes on bus 200: the first over quarters 0.5..6 ending at `endValue`, the
    // second two quarters long from `apart` samples after the first one's end, from `nextValue`.
    CStream* Pair(double endValue, std::int64_t apart, double nextValue) {
        CStream* s = BusEnvelope(200, {{0.5, 5.5, 0.5, endValue}});
        if (!s)
            return nullptr;
        ITimeConvert* converter = s->GetConverter();
        const std::int64_t end = CXTime(converter, 6 * kQuarter).GetSamples(nullptr, 0);
        CXTime start(converter, std::int64_t{0});
        start.SetSamples(end + apart, 0);
        EXPECT_TRUE(start.MakeTicks());
        CShapeEvent shape(converter);
        shape.SetCurveKind(MP_CURVE_LINEAR);
        shape.SetStart(start);
        shape.SetDuration(CXTime(converter, 2 * kQuarter));
        shape.SetStartValue(nextValue);
        shape.SetEndValue(nextValue);
        EXPECT_EQ(s->InsertEvent(s->GetEventCount(), CEvent(shape)), 1);
        doc_->UpdateAllViews(nullptr, 15, reinterpret_cast<CObject*>(std::intptr_t{-1}));
        return s;
    }
    // How many of the pixels from `from` to `to` (a straight run, ends included) are red.
    int RedAlong(QPoint from, QPoint to) {
        const int n = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
        int red = 0;
        for (int i = 0; i <= n; ++i) {
            const int x = from.x() + (n ? (to.x() - from.x()) * i / n : 0);
            const int y = from.y() + (n ? (to.y() - from.y()) * i / n : 0);
            red += LanePixel(x, y) == RGB(255, 0, 0) ? 1 : 0;
        }
        return red;
    }
};

TEST_F(BusLaneSnapTest, AShapeJoinsThePreviousOneOnlyWithinBothSnapDistances) {
    // An exact half in both the stored values and the snap distance: 0.25 to 0.75 is no join.
    const struct {
        const char* what;
        double endValue;
        std::int64_t apart;  // samples after the first one's end
        double nextValue;
        bool joined;
    } cases[] = {
        {"a sample within the time snap after the end", 0.5, kSnapSamples - 1, 0.5, true},
        {"at the time snap after the end", 0.5, kSnapSamples, 0.5, false},
        {"just within the value snap", 0.25, 0, 0.7490234375, true},
        {"at the value snap", 0.25, 0, 0.75, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CStream* s = Pair(c.endValue, c.apart, c.nextValue);
        ASSERT_NE(s, nullptr);
        PaintLanes();
        CShapeCache* cache = CacheOf(s);
        ASSERT_NE(cache, nullptr);
        std::vector<int> ids;
        for (const CShapeCacheItem& n : cache->Nodes())
            ids.push_back(n.id);
        ASSERT_EQ(ids, c.joined ? (std::vector<int>{0, 2, 3, 4, 3, 0}) : (std::vector<int>{0, 2, 3, 2, 3, 0}));
        // The nodes are where the shapes put them, the distance as asked.
        const std::vector<CShapeCacheItem> nodes(cache->Nodes().begin(), cache->Nodes().end());
        ASSERT_EQ(nodes[3].time.GetValue().GetSamples(nullptr, 0) - nodes[2].time.GetValue().GetSamples(nullptr, 0),
                  c.apart);

        auto [layered, plain] = BothWays([&] { PaintLanes(); });
        ASSERT_EQ(layered, plain) << FirstDifference(layered, plain);
        // The run between the first one's end node and the second one's start node, clear of
        // their squares: solid when joined, dotted when a step.
        const RECT lane = *lanes_->GetStreamRect(s);
        const auto at = [&](const CShapeCacheItem& n) {
            return QPoint(static_cast<int>(ruler_->TimeToPixel(n.time.GetValue().GetTicks64())),
                          lane.bottom - static_cast<int>(MapEnvelopeDisplayValue(n, n.value) * (lane.bottom - lane.top)));
        };
        const QPoint a = at(nodes[2]), b = at(nodes[3]);
        QPoint from, to;
        if (a.y() == b.y()) {
            ASSERT_GE(std::abs(b.x() - a.x()), 14) << "the time snap spans pixels enough to see";
            from = QPoint(std::min(a.x(), b.x()) + 5, a.y());
            to = QPoint(std::max(a.x(), b.x()) - 5, a.y());
        } else {
            ASSERT_EQ(a.x(), b.x());
            ASSERT_GE(std::abs(b.y() - a.y()), 14) << "the value snap spans pixels enough to see";
            from = QPoint(a.x(), std::max(a.y(), b.y()) - 5);
            to = QPoint(a.x(), std::min(a.y(), b.y()) + 5);
        }
        const int length = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y())) + 1;
        const int red = RedAlong(from, to);
        // Rules stand every 40 pixels across a level run; a dotted run has about half its pixels.
        if (c.joined)
            EXPECT_GE(red, length - 1) << "solid, " << red << " of " << length;
        else
            EXPECT_LE(red, length / 2 + 2) << "dotted, " << red << " of " << length;
        EXPECT_GE(red, length / 3) << "the run is drawn";
        s->SetEnvelopeShown(0);
    }
}

// A curve one pixel wide, or within a pixel, is drawn as the straight line between its nodes;
// curves wider than that are sampled column by column. Both ways of painting.
TEST_F(BusLanesLayerTest, ACurveOfAPixelOrLessIsAStraightLineBetweenItsNodes) {
    for (const std::uint32_t curve : {MP_CURVE_SQUARE, MP_CURVE_INVSQUARE}) {
        // 96 ticks are one pixel: a curve of one pixel at quarter 2, one of 40 ticks at quarter 6.
        CStream* s = BusEnvelope(201, {{2, 96.0 / 960.0, 0.1, 0.9}, {6, 40.0 / 960.0, 0.9, 0.1}}, curve);
        ASSERT_NE(s, nullptr);
        PaintLanes();
        const RECT lane = *lanes_->GetStreamRect(s);
        const int height = lane.bottom - lane.top;
        const int low = lane.bottom - static_cast<int>(0.1 * height);
        const int high = lane.bottom - static_cast<int>(0.9 * height);
        ASSERT_GT(low - high, 16);
        auto [layered, plain] = BothWays([&] { PaintLanes(); });
        ASSERT_EQ(layered, plain) << FirstDifference(layered, plain);
        // Every row between the node squares has the line in the curve's column or the next.
        for (const int x : {X(2), X(6)}) {
            for (int y = high + 4; y <= low - 4; ++y)
                EXPECT_TRUE(LanePixel(x, y) == RGB(255, 0, 0) || LanePixel(x + 1, y) == RGB(255, 0, 0))
                    << "curve " << curve << " x " << x << " y " << y;
        }
        s->SetEnvelopeShown(0);
        doc_->UpdateAllViews(nullptr, 15, reinterpret_cast<CObject*>(std::intptr_t{-1}));
    }
}

// An envelope's finished layer is kept and blended again by a paint that changes nothing it
// shows; after each change below the lanes show what the plain drawing shows. An envelope whose
// walk reads the tempo (curves) is never kept.
TEST_F(BusLanesLayerTest, AKeptLayerIsBlendedAgainOnlyWhileNothingItShowsChanges) {
    CStream* first = BusEnvelope(200, {{0.5, 2, 0.2, 0.9}, {2.5, 1, 0.9, 0.4}, {5, 3, 0.1, 0.7}, {9, 2, 0.6, 0.3}});
    CStream* second = BusEnvelope(201, {{1, 4, 0.8, 0.1}, {6, 1, 0.3, 0.3}, {8, 2.5, 0.5, 0.95}});
    CStream* curved = DenseEnvelope(201, kPan, 40, 0.5, 0.25, 5, RGB(40, 90, 230));
    ASSERT_TRUE(first && second && curved);
    second->SetDataAttribute(static_cast<std::int32_t>(RGB(30, 200, 60)));
    PaintLanes();
    PaintLanes();
    EXPECT_EQ(lanes_->GetKeptEnvelopeDraws(), 2u) << "the two straight envelopes come from their layers";
    std::size_t kept = 0;
    auto paint = [&] {
        PaintLanes();
        if (CMainsDataView::LayeredEnvelopes())
            kept = lanes_->GetKeptEnvelopeDraws();
    };
    auto [layered, plain] = BothWays(paint);
    ASSERT_EQ(layered, plain) << FirstDifference(layered, plain);
    EXPECT_EQ(kept, 2u);
    PaintLanes();  // the plain paint kept nothing
    const struct {
        const char* what;
        std::function<void()> change;
        std::size_t kept;  // envelopes still blended from their layers after it
        bool shows;        // the change shows on the lanes
    } cases[] = {
        {"nodes selected",
         [&] {
             int n = 0;
             for (CShapeCacheItem& node : CacheOf(first)->EditNodes())
                 node.selected = n++ % 2;
         },
         1, true},
        {"emphasised", [&] { CacheOf(second)->word = 1; }, 1, true},
        {"colour", [&] { first->SetDataAttribute(static_cast<std::int32_t>(RGB(250, 200, 20))); }, 1, true},
        {"a project change told by a hint", [&] { doc_->UpdateAllViews(nullptr, 1, nullptr); }, 0, false},
        {"scrolled",
         [&] {
             ::SendMessageW(lanes_->m_hWnd, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 960 + 300), 0);
             Pump();
         },
         0, true},
        {"lane height (the second lane moves up too)",
         [&] {
             ASSERT_EQ(manager_->SetRowHeight(CMainsDataView::kBusRowKind, 0, 30, kStripUserSized), S_OK);
             Pump();
         },
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<COLORREF> before = AllPixels();
        c.change();
        std::tie(layered, plain) = BothWays(paint);
        ASSERT_EQ(layered, plain) << FirstDifference(layered, plain);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(layered != before, c.shows);
        PaintLanes();  // after the plain paint each envelope keeps its layer again
    }
    // A paint of part of the lanes over a node just selected.
    std::tie(layered, plain) = BothWays([&] {
        for (CShapeCacheItem& node : CacheOf(second)->EditNodes())
            node.selected = 0;
        PaintLanes();
        PaintLanes();
        for (CShapeCacheItem& node : CacheOf(second)->EditNodes())
            node.selected = 1;
        const RECT part{X(1) - 2, kBusRow / 2, X(6) + 3, kBusRow + 25};
        lanes_->InvalidateRect(&part, FALSE);
        lanes_->UpdateWindow();
    });
    ASSERT_EQ(layered, plain) << "part, " << FirstDifference(layered, plain);
}

TEST_F(BusLanesTest, OneSegmentHoldsItsValuesInDotsToTimeZeroAndToTheRightEdge) {
    CStream* s = BusEnvelope(201, {{4, 4, 0.8, 0.2}});
    ASSERT_NE(s, nullptr);
    PaintLanes();
    const RECT lane = *lanes_->GetStreamRect(s);
    const int height = lane.bottom - lane.top;
    const int startY = lane.bottom - static_cast<int>(0.8 * height);
    const int endY = lane.bottom - static_cast<int>(0.2 * height);
    // Three pixels on, three off, counted from each hold's start: time 0 and the segment's end.
    // The node squares (3 pixels each side) and the measure rules (every 40 pixels) lie over it.
    struct Hold {
        int from, to, y;
    };
    for (const Hold& hold : {Hold{0, X(4) - 4, startY}, Hold{X(8), X(8) + 60, endY}}) {
        for (int x = hold.from + 4; x < hold.to; ++x) {
            if (x % 40 == 0)
                continue;
            const bool dot = (x - hold.from) % 6 < 3;
            EXPECT_EQ(LanePixel(x, hold.y) == RGB(255, 0, 0), dot) << "x " << x << " y " << hold.y;
        }
    }
    // The segment itself is solid between its nodes.
    for (int x = X(4) + 4; x < X(8) - 4; ++x) {
        bool red = false;
        for (int y = lane.top; y <= lane.bottom; ++y)
            red = red || LanePixel(x, y) == RGB(255, 0, 0);
        EXPECT_TRUE(red) << x;
    }
}

TEST_F(BusLanesTest, HintsRefreshOnlyForTheBusTrack) {
    CStream* s = BusEnvelope(200, {{0, 2, 0.5, 0.5}});
    PaintLanes();
    CShapeCache* cache = CacheOf(s);
    ASSERT_NE(cache, nullptr);
    ASSERT_TRUE(cache->valid);
    doc_->UpdateAllViews(nullptr, 15, reinterpret_cast<CObject*>(std::intptr_t{101}));
    EXPECT_TRUE(cache->valid);
    doc_->UpdateAllViews(nullptr, 15, reinterpret_cast<CObject*>(std::intptr_t{2047}));
    EXPECT_FALSE(cache->valid);
    // A vanishing stream takes its cache along.
    PaintLanes();
    doc_->UpdateAllViews(nullptr, 17, reinterpret_cast<CObject*>(s));
    EXPECT_EQ(CacheOf(s), nullptr);
}

// The document's envelope manager with a bus menu of one entry, the bus's volume: the program's
// bus volume parameter is known to the automation library through the bus strips' controls,
// which this project has not. Creating, showing and first segments are the real manager's.
class OneEntryBusMenus final : public IEnvelopeManager, public IBusEnvelopeMenus {
public:
    explicit OneEntryBusMenus(IProjectDocument* owner) : real(owner) {}
    CStream* CreateEnvelope(CTrack* track, CUndoComposite* composite, ConnectionAttributesEx* a) override {
        ++creates;
        return real.CreateEnvelope(track, composite, a);
    }
    CStream* FindEnvelope(CTrack* track, const GUID& p, std::int32_t index) override {
        return real.FindEnvelope(track, p, index);
    }
    void ShowEnvelopesOnAllTracks(const EnvelopeParamRef& p) override { real.ShowEnvelopesOnAllTracks(p); }
    CString GetMessageString(std::uint32_t id) override { return real.GetMessageString(id); }
    void BuildBusEnvelopeMenu(CTrack*, std::int32_t busId, void* popup, std::uint32_t firstId) override {
        entry = Entry(kBusContainer, kVolume, 0, busId);
        id = firstId;
        ::AppendMenuW(static_cast<HMENU>(popup), MF_STRING, firstId, u"Bus Volume");
    }
    bool FindBusMenuEntry(std::uint32_t chosen, ConnectionAttributesEx* out) override {
        if (chosen != id)
            return false;
        *out = entry;
        return true;
    }
    void DetachBusMenus() override {}
    bool ChooseBusPlugInParameters(std::uint32_t, CTrack*) override { return false; }  // offers no plug-ins
    void SetBusParameterShown(CTrack* t, const ConnectionAttributesEx& e, bool show) override {
        real.SetBusParameterShown(t, e, show);
    }
    void StartEnvelope(CStream* s, CUndoComposite* c) override { real.StartEnvelope(s, c); }
    std::uint32_t GetEnvelopeColour(CStream* s) override { return real.GetEnvelopeColour(s); }

    CEnvelopeManager real;
    ConnectionAttributesEx entry;
    std::uint32_t id = 0;
    int creates = 0;
};

class OneEntryBusMenuFactory final : public IEnvelopeManagerFactory {
public:
    IEnvelopeManager* CreateEnvelopeManager(IProjectDocument* owner) override {
        last = new OneEntryBusMenus(owner);
        return last;
    }
    void FreeEnvelopeManager(IEnvelopeManager* m) override { delete static_cast<OneEntryBusMenus*>(m); }
    OneEntryBusMenus* last = nullptr;
};

class BusLaneMenuTest : public BusLanesTest {
protected:
    void BeforeProjectOpens() override {
        BusLanesTest::BeforeProjectOpens();
        SetEnvelopeManagerFactory(&factory_);
    }
    // A right click on a bus row whose menu chooses the entry (or closes with nothing); the
    // envelope submenu's texts are kept.
    void ChooseFromMenu(int row, bool choose = true) {
        // Every call opens a menu: a step left waiting would fail a later test.
        texts_.clear();
        vexil_test::whenModal({[this, choose] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            QMenu* envelopes = Submenu(menu, 0);
            texts_ = Texts(envelopes);
            if (choose && envelopes && !envelopes->actions().empty())
                Choose(envelopes, envelopes->actions()[0]);
            else
                QTest::keyClick(menu, Qt::Key_Escape);
            return true;
        }});
        QTest::mouseClick(L(), Qt::RightButton, {}, QPoint(X(2), row * kBusRow + kBusRow / 2));
        Pump();
    }
    OneEntryBusMenuFactory factory_;
    std::vector<std::string> texts_;
};

TEST_F(BusLaneMenuTest, TheEnvelopeMenuCreatesABusVolumeEnvelopeAsOneStepAndThenHidesIt) {
    CTrack* bus = doc_->GetMainsTrack();
    const std::int32_t before = bus->GetStreamCount();
    const std::int32_t steps = History()->GetCount();
    ChooseFromMenu(1);
    EXPECT_EQ(texts_, (std::vector<std::string>{"#" + std::to_string(CMainsDataView::kFirstEnvelopeId)}));
    EXPECT_EQ(lanes_->GetContextRow(), 1);
    EXPECT_EQ(factory_.last->entry.attributes.nContainerNum, 201) << "the menu of the clicked bus";
    ASSERT_EQ(bus->GetStreamCount(), before + 1);
    CStream* made = bus->GetStreamAt(bus->GetStreamCount() - 1);
    ASSERT_EQ(History()->GetCount(), steps + 1);
    CString name;
    History()->GetUndoText(&name);
    EXPECT_NE(std::u16string(name.GetString()).find(LoadResString(CMainsDataView::kStrCreateEnvelope)),
              std::u16string::npos)
        << QString::fromStdU16String(name.GetString()).toStdString();
    EXPECT_GT(made->GetEventCount(), 0);
    EXPECT_TRUE(made->GetEnvelopeShown());
    std::vector<CStream*> streams;
    ASSERT_TRUE(lanes_->GetRowStreams(1, &streams));
    EXPECT_EQ(streams, std::vector<CStream*>{made});
    // One undo step: undone the stream goes, redone it is back.
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(bus->GetStreamCount(), before);
    ASSERT_TRUE(History()->Redo());
    ASSERT_EQ(bus->GetStreamCount(), before + 1);
    made = bus->GetStreamAt(bus->GetStreamCount() - 1);
    // Chosen again the envelope, which has events now, is hidden: no new step, no new stream.
    ChooseFromMenu(1);
    EXPECT_FALSE(made->GetEnvelopeShown());
    EXPECT_EQ(History()->GetCount(), steps + 1);
    EXPECT_EQ(factory_.last->creates, 1);
    ChooseFromMenu(1);
    EXPECT_TRUE(made->GetEnvelopeShown());
}

TEST_F(BusLaneMenuTest, AnEmptyBusEnvelopeGetsItsFirstSegmentAsOneStep) {
    ChooseFromMenu(0);
    CTrack* bus = doc_->GetMainsTrack();
    CStream* made = bus->GetStreamAt(bus->GetStreamCount() - 1);
    made->DeleteAllEvents();
    made->SetEnvelopeShown(0);
    const std::int32_t streams = bus->GetStreamCount();
    const std::int32_t steps = History()->GetCount();
    ChooseFromMenu(0);
    EXPECT_EQ(bus->GetStreamCount(), streams) << "the empty stream is reused";
    ASSERT_EQ(History()->GetCount(), steps + 1);
    EXPECT_EQ(made->GetEventCount(), 1);
    EXPECT_TRUE(made->GetEnvelopeShown());
    ASSERT_TRUE(History()->Undo());
    EXPECT_EQ(made->GetEventCount(), 0);
}

TEST_F(BusLaneMenuTest, NoMenuBelowTheLastRowOrWhileTheMouseIsCaptured) {
    // The step closes a menu should one open, and is done when none does.
    bool opened = false;
    vexil_test::whenModal({[&opened] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            opened = true;
            QTest::keyClick(menu, Qt::Key_Escape);
        }
        return true;
    }});
    QTest::mouseClick(L(), Qt::RightButton, {}, QPoint(X(2), 2 * kBusRow + kBusRow / 2));
    Pump();
    Pump();
    EXPECT_FALSE(opened);
    EXPECT_EQ(lanes_->GetContextRow(), -1);
    ::SetCapture(lanes_->m_hWnd);
    POINT screen{X(2), kBusRow / 2};
    ::ClientToScreen(lanes_->m_hWnd, &screen);
    lanes_->OnContextMenu(screen);
    ::ReleaseCapture();
    EXPECT_EQ(lanes_->GetContextRow(), -1);
}

TEST_F(BusLanesTest, ClickMovesTheNowTimeUnlessShiftOrPlaying) {
    struct Case {
        Qt::KeyboardModifiers mods;
        bool playing;
        bool moves;
    };
    for (const Case c : {Case{{}, true, false}, Case{Qt::ShiftModifier, false, false}, Case{{}, false, true}}) {
        ruler_->SetNowTime(0);
        GetQuorvaneApp()->m_bPlaying = c.playing ? 1 : 0;
        QTest::mouseClick(L(), Qt::LeftButton, c.mods, QPoint(X(8), kBusRow / 2));
        Pump();
        GetQuorvaneApp()->m_bPlaying = 0;
        EXPECT_EQ(ruler_->GetNowTime(), c.moves ? 8 * kQuarter : 0) << c.playing << " " << c.moves;
    }
}

TEST_F(BusLanesTest, AltDragSelectsTheBusEnvelopeEventsInTheRange) {
    CStream* s = BusEnvelope(200, {{1, 1, 0.5, 0.6}, {5, 1, 0.6, 0.2}, {9, 1, 0.2, 0.3}});
    ASSERT_NE(s, nullptr);
    PaintLanes();
    ruler_->SetSnapOn(TRUE);
    ruler_->SetSnapAmount(960);
    QTest::keyPress(L(), Qt::Key_Alt, Qt::AltModifier);
    QTest::mousePress(L(), Qt::LeftButton, Qt::AltModifier, QPoint(X(4.2), kBusRow / 2));
    Pump();
    for (double q : {5.0, 6.0, 7.8}) {
        QMouseEvent e(QEvent::MouseMove, QPointF(X(q), kBusRow / 2), L()->mapToGlobal(QPointF(X(q), kBusRow / 2)),
                      Qt::NoButton, Qt::LeftButton, Qt::AltModifier);
        QApplication::sendEvent(L(), &e);
        Pump();
    }
    QTest::mouseRelease(L(), Qt::LeftButton, Qt::AltModifier, QPoint(X(7.8), kBusRow / 2));
    QTest::keyRelease(L(), Qt::Key_Alt, {});
    Pump();
    // From the grid line before the press to the one after the release.
    EXPECT_EQ(Sel()->GetFrom().GetTicks64(), 4 * kQuarter);
    EXPECT_EQ(Sel()->GetThru().GetTicks64(), 8 * kQuarter);
    EXPECT_TRUE(Sel()->IsStreamSelected(s));
    EXPECT_FALSE(Sel()->IsEventSelectedIgnoringRange(s, 0));
    EXPECT_TRUE(Sel()->IsEventSelectedIgnoringRange(s, 1));
    EXPECT_FALSE(Sel()->IsEventSelectedIgnoringRange(s, 2));
    // The selected event's nodes are marked.
    CShapeCache* cache = CacheOf(s);
    ASSERT_NE(cache, nullptr);
    std::vector<int> marked;
    for (const CShapeCacheItem& n : cache->Nodes())
        if (n.selected)
            marked.push_back(n.subId);
    EXPECT_EQ(marked, (std::vector<int>{1, 1}));
    // Hiding every envelope deselects the events and clears the marks.
    lanes_->ShowAllEnvelopes(FALSE);
    EXPECT_FALSE(Sel()->IsEventSelectedIgnoringRange(s, 1));
    for (const CShapeCacheItem& n : cache->Nodes())
        EXPECT_EQ(n.selected, 0);
}

TEST_F(BusLanesTest, AltClickSelectsTheClickedBusBetweenTheGridLinesAroundIt) {
    CStream* other = BusEnvelope(201, {{5, 1, 0.6, 0.2}});
    CStream* clicked = BusEnvelope(200, {{1, 1, 0.5, 0.6}, {5, 1, 0.6, 0.2}});
    ASSERT_NE(clicked, nullptr);
    PaintLanes();
    Sel()->SelectStreamInRange(clicked, nullptr, nullptr);
    ruler_->SetSnapOn(TRUE);
    ruler_->SetSnapAmount(960);
    QTest::keyPress(L(), Qt::Key_Alt, Qt::AltModifier);
    QTest::mouseClick(L(), Qt::LeftButton, Qt::AltModifier, QPoint(X(5.4), kBusRow / 2));
    QTest::keyRelease(L(), Qt::Key_Alt, {});
    Pump();
    EXPECT_EQ(Sel()->GetFrom().GetTicks64(), 5 * kQuarter);
    EXPECT_EQ(Sel()->GetThru().GetTicks64(), 6 * kQuarter);
    EXPECT_FALSE(Sel()->IsEventSelectedIgnoringRange(clicked, 0)) << "the old selection is cleared";
    EXPECT_TRUE(Sel()->IsEventSelectedIgnoringRange(clicked, 1));
    EXPECT_FALSE(Sel()->IsStreamSelected(other)) << "only the clicked bus's lane";
}

// The bus strips beside the lanes: this rig does not run the program's start-up registration,
// so the fixture registers their pane while its track view opens and puts the empty pane back
// afterwards.
class BusLaneVeilTest : public BusLanesTest {
protected:
    static std::deque<CRuntimeClass>& Classes() {
        static std::deque<CRuntimeClass> classes;
        return classes;
    }
    void BeforeProjectOpens() override {
        Classes().emplace_back("CMainsView", []() -> CWnd* { return new CMainsView; });
        BusLanesTest::BeforeProjectOpens();
    }
    void TearDown() override {
        BusLanesTest::TearDown();
        if (const CRuntimeClass* empty = CRuntimeClass::FromName("CTVEmptyPane"))
            Classes().emplace_back("CMainsView", empty->m_pfnCreateObject);
    }
};

TEST_F(BusLaneVeilTest, MutedAndSoloExcludedBusesAreVeiled) {
    CMainsView* strips = frame_->GetMainsView();
    ASSERT_NE(strips, nullptr);
    if (!strips->GetStrip(1, TRUE)) {
        ASSERT_EQ(strips->SyncStripsWithBuses(), S_OK);
    }
    Pump();
    ITopologyManager* topology = Seq()->GetTopology();
    ASSERT_NE(topology, nullptr);
    auto strip = [&](int row) { return dynamic_cast<CTVBusStrip*>(strips->GetStrip(row, TRUE)); };
    ASSERT_TRUE(strip(0) && strip(1));
    // A spot of each lane with no envelope, rule, separator or now line.
    const int x = X(4.5);
    PaintLanes();
    const COLORREF bare = LanePixel(x, kBusRow / 2);
    ASSERT_EQ(LanePixel(x, kBusRow + kBusRow / 2), bare);
    auto veiled = [bare](COLORREF c) {
        // RGB(100, 100, 100) blended over the background with alpha 100.
        for (const int shift : {0, 8, 16}) {
            const int got = static_cast<int>((c >> shift) & 0xFF), under = static_cast<int>((bare >> shift) & 0xFF);
            if (std::abs(got - (100 * 100 + under * 155) / 255) > 1)
                return false;
        }
        return true;
    };
    ASSERT_FALSE(veiled(bare));
    struct Step {
        bool mute200, solo200, solo201;
        bool veiled0, veiled1;
    };
    const Step steps[] = {
        {true, false, false, true, false},    // bus 200 muted
        {true, false, true, true, false},     // bus 201 soloed: 200 is muted and not soloed
        {false, false, true, true, false},    // 200 unmuted: still outside the solo set
        {false, true, true, false, false},    // both soloed
        {false, true, false, false, true},    // only 200 soloed: 201 is excluded
        {false, false, false, false, false},  // no solo, no mute
    };
    for (const Step& step : steps) {
        strip(0)->GetMuteButton()->SetValue(step.mute200 ? 1.0 : 0.0, FALSE);
        ASSERT_EQ(strip(0)->IsMuted() != FALSE, step.mute200);
        ASSERT_EQ(topology->SetBusSolo(200, step.solo200), S_OK);
        ASSERT_EQ(topology->SetBusSolo(201, step.solo201), S_OK);
        PaintLanes();
        const COLORREF top = LanePixel(x, kBusRow / 2), bottom = LanePixel(x, kBusRow + kBusRow / 2);
        const std::string at = std::to_string(&step - steps);
        EXPECT_EQ(veiled(top), step.veiled0) << at;
        EXPECT_EQ(veiled(bottom), step.veiled1) << at;
        if (!step.veiled0) {
            EXPECT_EQ(top, bare) << at;
        }
        if (!step.veiled1) {
            EXPECT_EQ(bottom, bare) << at;
        }
    }
}

// Alt-drags that leave the lanes: above the first row, below the last, and held near the right
// edge.
class BusLaneRangeTest : public BusLanesTest {
protected:
    void AltPress(QPoint at) {
        QTest::keyPress(L(), Qt::Key_Alt, Qt::AltModifier);
        QTest::mousePress(L(), Qt::LeftButton, Qt::AltModifier, at);
        Pump();
    }
    void AltMove(QPoint at) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at), L()->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                      Qt::AltModifier);
        QApplication::sendEvent(L(), &e);
        Pump();
    }
    void AltRelease(QPoint at) {
        QTest::mouseRelease(L(), Qt::LeftButton, Qt::AltModifier, at);
        QTest::keyRelease(L(), Qt::Key_Alt, {});
        Pump();
    }
};

TEST_F(BusLaneRangeTest, ADragAboveTheFirstRowIsClampedToTheLanes) {
    struct Case {
        int anchorRow;
        int y;
    };
    CStream* top = BusEnvelope(200, {{5, 1, 0.6, 0.2}});
    CStream* bottom = BusEnvelope(201, {{5, 1, 0.6, 0.2}});
    ASSERT_TRUE(top && bottom);
    PaintLanes();
    for (const Case c : {Case{1, -30}, Case{1, -3}}) {
        AltPress(QPoint(X(4.2), c.anchorRow * kBusRow + kBusRow / 2));
        AltMove(QPoint(X(6), c.anchorRow * kBusRow + kBusRow / 2));
        AltMove(QPoint(X(6.5), c.y));
        AltRelease(QPoint(X(6.5), c.y));
        // From the anchor's row to the first row: both buses.
        EXPECT_TRUE(Sel()->IsEventSelectedIgnoringRange(top, 0)) << c.y;
        EXPECT_TRUE(Sel()->IsEventSelectedIgnoringRange(bottom, 0)) << c.y;
        EXPECT_EQ(::GetCapture(), nullptr);
    }
}

TEST_F(BusLaneRangeTest, AnAltDragHeldNearTheRightEdgeScrollsAQuarterEveryHundredMilliseconds) {
    ruler_->lineQuarters = 1;
    const int right = lanes_->m_rcClient.right;
    // An event three quarters past the lanes' right edge, reached only by scrolling.
    const double beyond = right / 10.0 + 3;
    CStream* s = BusEnvelope(200, {{beyond, 0.5, 0.6, 0.2}});
    ASSERT_NE(s, nullptr);
    PaintLanes();
    // Time goes on in steps of 10 ms each time the window layer lets Qt run.
    platform::ManualClock clock(1000);
    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&clock] { clock.advance(10); });
    stepper.start(0);
    AltPress(QPoint(right - 60, kBusRow / 2));
    AltMove(QPoint(right - 40, kBusRow / 2));
    ASSERT_EQ(lanes_->m_tOrigin, 0) << "not near the edge yet";
    // Towards the edge; from here on every scroll posts the next move, so the moves are
    // dispatched one at a time.
    {
        const QPoint at(right - 10, kBusRow / 2);
        QMouseEvent e(QEvent::MouseMove, QPointF(at), L()->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                      Qt::AltModifier);
        QApplication::sendEvent(L(), &e);
    }
    // The held button keeps posting moves at the held point; each scrolls a quarter.
    std::vector<DWORD> times;
    for (int i = 0; i < 400 && times.size() < 6; ++i) {
        QCoreApplication::processEvents();
        MSG msg{};
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            continue;
        const bool held = msg.message == WM_MOUSEMOVE && msg.hwnd == lanes_->m_hWnd;
        const std::int64_t before = lanes_->m_tOrigin;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
        if (held) {
            EXPECT_EQ(lanes_->m_tOrigin, before + kQuarter) << times.size();
            times.push_back(msg.time);
        }
    }
    ASSERT_EQ(times.size(), 6u);
    // The first move came from the user; each repeat follows 100 ms after the one before.
    for (std::size_t i = 2; i < times.size(); ++i)
        EXPECT_EQ(times[i] - times[i - 1], 100u) << i;
    EXPECT_EQ(lanes_->m_tOrigin, 6 * kQuarter);
    stepper.stop();
    AltRelease(QPoint(right - 10, kBusRow / 2));
    EXPECT_TRUE(Sel()->IsEventSelectedIgnoringRange(s, 0)) << "the range followed the scroll";
}


// The envelope tool in the bus lanes: the clips pane's tool, made through the registered maker,
// edits a bus envelope under real mouse input and takes its value tip away when the mouse
// leaves the lanes and when they scroll.
class BusLaneToolTest : public BusLanesTest {
protected:
    void SetUp() override {
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        BusLanesTest::SetUp();
    }
    void TearDown() override {
        BusLanesTest::TearDown();
        SetDocCommandRowsInstaller(nullptr);
    }
    CEnvelopeTool* Tool() { return dynamic_cast<CEnvelopeTool*>(lanes_->GetTool()); }
    void Send(QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
        QMouseEvent e(type, QPointF(at), L()->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, mods);
        QApplication::sendEvent(L(), &e);
        Pump();
    }
    void Wait(std::uint64_t ms) {
        for (std::uint64_t t = 0; t < ms; t += 10) {
            clock_.advance(10);
            Pump();
        }
    }
    // Where the cache draws the node of an event.
    QPoint NodeAt(CStream* s, std::int32_t event) {
        CShapeCache* cache = CacheOf(s);
        EXPECT_NE(cache, nullptr);
        if (cache)
            for (const CShapeCacheItem& n : cache->Nodes())
                if (n.subId == event && n.id == 1)
                    return QPoint(X(static_cast<double>(n.time.GetValue().GetTicks64()) / kQuarter),
                                  lanes_->ValueToY(0, MapEnvelopeDisplayValue(n, n.value), -1));
        ADD_FAILURE() << "no node of event " << event;
        return {};
    }
    static double StartQuarter(CStream* s, std::int32_t i) {
        CEvent e;
        s->GetEventAbs(&e, i);
        CXTime start = e.GetShape()->GetStart();
        start.MakeTicks();
        return static_cast<double>(start.GetTicks64()) / kQuarter;
    }
    RECT TipRect() {
        RECT r{};
        Tool()->GetTip().GetRect(&r);
        return r;
    }
    std::vector<COLORREF> Pixels(const RECT& r) {
        std::vector<COLORREF> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                out.push_back(LanePixel(x, y));
        return out;
    }
    platform::ManualClock clock_{1000};
};

TEST_F(BusLaneToolTest, ADragMovesABusNodeAsOneStepUndoneAndRedoneByKeys) {
    CStream* s = BusEnvelope(200, {{2, 0, 0.5, 0.5}, {4, 0, 0.5, 0.5}, {8, 0, 0.5, 0.5}}, MP_CURVE_JUMP);
    ASSERT_NE(s, nullptr);
    PaintLanes();
    ASSERT_NE(Tool(), nullptr) << "the lanes' tool is the clips pane's envelope tool";
    const QPoint node = NodeAt(s, 1);
    ASSERT_EQ(node.x(), X(4));
    const std::int32_t entries = History()->GetCount();
    Send(QEvent::MouseButtonPress, node, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        Send(QEvent::MouseMove, node + QPoint(step * 5, 0), Qt::LeftButton);
    EXPECT_TRUE(Tool()->HasLiveEdit());
    Send(QEvent::MouseButtonRelease, node + QPoint(20, 0), Qt::NoButton);
    EXPECT_FALSE(Tool()->HasLiveEdit());
    EXPECT_DOUBLE_EQ(StartQuarter(s, 1), 6.0);
    EXPECT_DOUBLE_EQ(StartQuarter(s, 0), 2.0);
    EXPECT_DOUBLE_EQ(StartQuarter(s, 2), 8.0);
    EXPECT_EQ(History()->GetCount(), entries + 1) << "one step";
    // Past the neighbour at quarter 8 the node stops there.
    const QPoint moved = NodeAt(s, 1);
    Send(QEvent::MouseButtonPress, moved, Qt::LeftButton);
    for (int step = 1; step <= 4; ++step)
        Send(QEvent::MouseMove, moved + QPoint(step * 10, 0), Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, moved + QPoint(40, 0), Qt::NoButton);
    EXPECT_DOUBLE_EQ(StartQuarter(s, 1), 8.0);
    QTest::keyClick(L(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_DOUBLE_EQ(StartQuarter(s, 1), 6.0);
    QTest::keyClick(L(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_DOUBLE_EQ(StartQuarter(s, 1), 4.0);
    QTest::keyClick(L(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_DOUBLE_EQ(StartQuarter(s, 1), 6.0);
}

// With the envelope tool chosen alone in the clips pane, the lanes' tool is too, and the node
// menu of a bus envelope opened by a right click offers the node dialog (the release opens no
// second menu): the lowest gain typed there lowers the volume node as one undo step, painted,
// undone and redone by the keys; the node keeps its time.
TEST_F(BusLaneToolTest, TheNodeDialogOfABusNodeSetsItsValueAsOneStep) {
    CStream* s = BusEnvelope(200, {{2, 0, 0.5, 0.5}, {4, 0, 0.5, 0.5}, {8, 0, 0.5, 0.5}}, MP_CURVE_JUMP);
    ASSERT_NE(s, nullptr);
    ASSERT_FALSE(Tool()->IsExclusive());
    ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(CClipsView::kCmdEnvelopeTool, 0), 0);
    Pump();
    ASSERT_TRUE(Tool()->IsExclusive()) << "the lanes follow the clips pane's choice";
    PaintLanes();
    const QPoint node = NodeAt(s, 1);
    // Just right of the node: the flat stretch to the next node, at the old height and wherever
    // the new value puts it.
    const auto drawnAt = [&](int y) {
        PaintLanes();
        return LanePixel(node.x() + 6, y) == RGB(255, 0, 0);
    };
    ASSERT_TRUE(drawnAt(node.y()));
    const std::int32_t entries = History()->GetCount();
    const auto startValue = [s](std::int32_t i) {
        CEvent e;
        s->GetEventAbs(&e, i);
        return e.GetShape()->GetStartValue();
    };
    std::u16string shown;
    vexil_test::whenModal({[&] {
        HWND d = dialog_input::FindEditDialog(CEditNodeDlg::kValue);
        if (!d)
            return false;
        shown = dialog_input::ShownText(d, CEditNodeDlg::kValue);
        dialog_input::TypeIntoEditDialog(d, CEditNodeDlg::kValue, QStringLiteral("-144"));
        dialog_input::ClickEditDialogButton(d, IDOK);
        return true;
    }});
    bool offered = false;
    int menus = 0;
    vexil_test::whenModal({[&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return false;
        ++menus;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("&Properties...")) {
                offered = true;
                Q_EMIT menu->triggered(a);
                return true;
            }
        QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    }});
    QTest::mouseClick(L(), Qt::RightButton, {}, node);
    Pump();
    ASSERT_TRUE(offered) << "the node menu's properties item";
    // A menu left open by the release would still be up here.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(menus, 1);
    EXPECT_FALSE(shown.empty());
    EXPECT_LT(startValue(1), 0.5) << "the node went down";
    EXPECT_DOUBLE_EQ(StartQuarter(s, 1), 4.0) << "its time kept";
    EXPECT_DOUBLE_EQ(startValue(0), 0.5);
    EXPECT_DOUBLE_EQ(startValue(2), 0.5);
    EXPECT_EQ(History()->GetCount(), entries + 1) << "one step";
    const double lowered = startValue(1);
    PaintLanes();
    const int low = NodeAt(s, 1).y();
    EXPECT_GT(low, node.y());
    EXPECT_TRUE(drawnAt(low)) << "the stretch is painted lower";
    EXPECT_FALSE(drawnAt(node.y()));
    QTest::keyClick(L(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    EXPECT_DOUBLE_EQ(startValue(1), 0.5);
    EXPECT_TRUE(drawnAt(node.y()));
    EXPECT_FALSE(drawnAt(low));
    QTest::keyClick(L(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    EXPECT_DOUBLE_EQ(startValue(1), lowered);
    EXPECT_TRUE(drawnAt(low));

    // Back to the default tools: the lanes' tool leaves the right button to the lanes' menu.
    ::SendMessageW(main_->m_hWnd, WM_COMMAND, MAKEWPARAM(CClipsView::kCmdDefaultTool, 0), 0);
    Pump();
    EXPECT_FALSE(Tool()->IsExclusive());
}

TEST_F(BusLaneToolTest, ANodeDraggedAfterAPaintIsDrawnWhereItGoesAndBackAfterUndo) {
    // The layered paint keeps each cache's nodes from one paint to the next; what the tool
    // changes in the cache after a paint must show at the next one, as the drawing straight from
    // the cache shows it.
    CStream* s = BusEnvelope(200, {{2, 0, 0.3, 0.3}, {4, 0, 0.7, 0.7}, {8, 0, 0.3, 0.3}}, MP_CURVE_JUMP);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(CMainsDataView::LayeredEnvelopes());
    PaintLanes();
    const RECT lane{0, 0, lanes_->m_rcClient.right, kBusRow};
    // Bus 200's lane painted through the layer, and the same drawn primitive by primitive.
    auto bothWays = [&] {
        PaintLanes();
        const std::vector<COLORREF> layered = Pixels(lane);
        CMainsDataView::SetLayeredEnvelopes(false);
        PaintLanes();
        const std::vector<COLORREF> plain = Pixels(lane);
        CMainsDataView::SetLayeredEnvelopes(true);
        EXPECT_EQ(layered, plain);
        return layered;
    };
    const std::vector<COLORREF> before = bothWays();
    const QPoint node = NodeAt(s, 1);
    ASSERT_EQ(node.x(), X(4));
    const COLORREF white = RGB(255, 255, 255);
    Send(QEvent::MouseButtonPress, node, Qt::LeftButton);
    Send(QEvent::MouseMove, node + QPoint(10, 0), Qt::LeftButton);
    // In the middle of the drag: the tool moved the node in the cache and the lanes painted it.
    EXPECT_EQ(LanePixel(X(5), node.y()), white) << "the selected node where the drag has it";
    const std::vector<COLORREF> halfway = bothWays();
    EXPECT_NE(halfway, before);
    Send(QEvent::MouseMove, node + QPoint(20, 0), Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, node + QPoint(20, 0), Qt::NoButton);
    ASSERT_DOUBLE_EQ(StartQuarter(s, 1), 6.0);
    const std::vector<COLORREF> moved = bothWays();
    EXPECT_NE(moved, halfway);
    EXPECT_EQ(LanePixel(X(6), node.y()), white);
    EXPECT_NE(LanePixel(X(4), node.y()), white);
    EXPECT_NE(LanePixel(X(5), node.y()), white);

    QTest::keyClick(L(), Qt::Key_Z, Qt::ControlModifier);
    Pump();
    ASSERT_DOUBLE_EQ(StartQuarter(s, 1), 4.0);
    const std::vector<COLORREF> undone = bothWays();
    EXPECT_NE(undone, moved);
    const COLORREF back = LanePixel(X(4), node.y());
    EXPECT_TRUE(back == white || back == RGB(255, 0, 0)) << std::hex << back;
    EXPECT_NE(LanePixel(X(6), node.y()), white) << "nothing left where the drag had it";
    QTest::keyClick(L(), Qt::Key_Y, Qt::ControlModifier);
    Pump();
    ASSERT_DOUBLE_EQ(StartQuarter(s, 1), 6.0);
    bothWays();
}

TEST_F(BusLaneToolTest, TheTipGoesWhenTheMouseLeavesTheLanesAndWhenTheyScroll) {
    CStream* s = BusEnvelope(200, {{2, 0, 0.5, 0.5}, {12, 0, 0.5, 0.5}}, MP_CURVE_JUMP);
    ASSERT_NE(s, nullptr);
    PaintLanes();
    const RECT area{0, 0, 200, 2 * kBusRow};
    const std::vector<COLORREF> bare = Pixels(area);
    for (const bool leave : {true, false}) {
        Send(QEvent::MouseMove, NodeAt(s, 0), Qt::NoButton);
        Wait(160);
        ASSERT_TRUE(Tool()->IsTipShown()) << leave;
        const RECT tip = TipRect();
        ASSERT_FALSE(::IsRectEmpty(&tip));
        EXPECT_NE(Pixels(area), bare) << "the tip is drawn";
        if (leave) {
            QEvent e(QEvent::Leave);
            QApplication::sendEvent(L(), &e);
        } else {
            ::SendMessageW(lanes_->m_hWnd, WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);
        }
        Pump();
        RECT after{};
        Tool()->GetTip().GetRect(&after);
        EXPECT_TRUE(::IsRectEmpty(&after)) << leave;
        if (leave) {
            EXPECT_EQ(Pixels(area), bare) << "what lay under the tip is back";
        }
        Send(QEvent::MouseMove, QPoint(X(7), 2 * kBusRow + 5), Qt::NoButton);
    }
}

}  // namespace
}  // namespace clips_input_test
