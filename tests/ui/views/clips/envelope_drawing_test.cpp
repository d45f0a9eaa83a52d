// Track and clip envelopes drawn by the clips pane of a real track view over the real automation
// document, read back from the painted window: where values lie in the row, the line and node
// sizes of the selected envelope, inverted pan envelopes, narrow curves, the dotted last level,
// the clip mute envelope left to the waveform, the stored value of a track envelope's end node,
// and an inserted shape that its undo takes away again.

#include "tests/ui/views/clips/clips_envelope_fixture.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "audio/data/laws/gain_law.h"
#include "foundation/text/colour.h"
#include "interfaces/mp_curve_type.h"
#include "model/undo/shape_records.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/framework/controls/console_services.h"
#include "ui/commands/shape_cache.h"

namespace clips_input_test {
namespace {

using namespace envelope_ids;

class ClipsEnvelopeDrawTest : public ClipsEnvelopeMenuTest {
protected:
    // Every screen colour its own, read by the pane and by the envelope colours alike.
    void SetUp() override {
        for (int i = 0; i < kScreenColorCount; ++i) {
            saved_.push_back(GetScreenColorValue(i));
            SetScreenColorValue(i, RGB(i, 255 - i, (i * 37) % 256));
        }
        SetScreenColorTable(GetScreenColorTable());
        ClipsEnvelopeMenuTest::SetUp();
    }
    void TearDown() override {
        ClipsEnvelopeMenuTest::TearDown();
        SetScreenColorTable(nullptr);
        for (int i = 0; i < kScreenColorCount; ++i)
            SetScreenColorValue(i, saved_[static_cast<std::size_t>(i)]);
    }
    // An empty envelope of a parameter on a track, or on the clip given.
    CStream* Envelope(std::int32_t trackId, const GUID& type, std::uint32_t number, CStream* clip = nullptr) {
        ConnectionAttributesEx e = Entry(clip ? kClipContainer : kTrackContainer, type, number, trackId);
        if (clip)
            clip->GetClipGuid(&e.attributes.guidContainerGUID);
        CStream* s = Manager()->CreateEnvelope(Track(trackId), nullptr, &e);
        EXPECT_NE(s, nullptr);
        return s;
    }
    static CEvent ShapeEvent(CStream* s, double start, double length, double from, double to, std::uint32_t curve) {
        ITimeConvert* converter = s->GetConverter();
        CShapeEvent shape(converter);
        shape.SetCurveKind(curve);
        shape.SetStart(CXTime(converter, static_cast<std::int64_t>(start * kQuarter)));
        shape.SetDuration(CXTime(converter, static_cast<std::int64_t>(length * kQuarter)));
        shape.SetStartValue(from);
        shape.SetEndValue(to);
        return CEvent(shape);
    }
    // A shape over [start, start + length) quarters, put straight into the stream.
    static void AddShape(CStream* s, double start, double length, double from, double to,
                         std::uint32_t curve = MP_CURVE_LINEAR) {
        ASSERT_EQ(s->InsertEvent(s->GetEventCount(), ShapeEvent(s, start, length, from, to, curve)), 1);
    }
    // The document tells the pane that the track changed, and the pane paints.
    void Touched(std::int32_t trackId) {
        doc_->UpdateAllViews(nullptr, IProjectDocument::kHintTrackTouched,
                             reinterpret_cast<CObject*>(static_cast<std::intptr_t>(trackId)));
        Pump();
        Paint();
    }
    static COLORREF ColourOf(CStream* s) { return static_cast<COLORREF>(s->GetDataAttribute()); }
    // The ys of column x in [top, bottom) painted in the colour.
    std::vector<int> RowsOf(int x, int top, int bottom, COLORREF colour) {
        std::vector<int> out;
        for (int y = top; y < bottom; ++y)
            if (Pixel(x, y) == colour)
                out.push_back(y);
        return out;
    }
    // The run of pixels that differ from the background through (x, y), along a row or a column.
    int RunThrough(int x, int y, bool vertical, COLORREF background) {
        int n = 0;
        for (int d = 0; Pixel(vertical ? x : x + d, vertical ? y + d : y) != background; ++d)
            ++n;
        for (int d = -1; Pixel(vertical ? x : x + d, vertical ? y + d : y) != background; --d)
            ++n;
        return n;
    }
    std::vector<std::uint32_t> saved_;
    int Width() {
        RECT r{};
        ::GetClientRect(pane_->m_hWnd, &r);
        return r.right;
    }
};

// Row 1 spans y 40 to 80: values map into 44 (1.0) to 76 (0.0).
TEST_F(ClipsEnvelopeDrawTest, ValuesLieFourPixelsInsideTheRowAndLevelsHoldDottedToTheRightEdge) {
    CStream* s = Envelope(102, kController, 7);
    AddShape(s, 2, 4, 1.0, 1.0);
    AddShape(s, 10, 4, 0.0, 0.0);
    Touched(102);
    ASSERT_NE(s->GetDataAttribute(), -1) << "the colour is computed once and kept on the stream";
    const COLORREF c = ColourOf(s);
    EXPECT_EQ(RowsOf(40, 40, 80, c), std::vector<int>{44}) << "1.0 at the row top + 4, one pixel wide";
    EXPECT_EQ(RowsOf(120, 40, 80, c), std::vector<int>{76}) << "0.0 at the row bottom - 4";
    // The first shape's end level holds dotted until the second starts, then drops.
    const std::vector<int> drop = RowsOf(100, 48, 73, c);
    EXPECT_GT(drop.size(), 6u) << "the dotted drop at the second shape's start";
    EXPECT_LT(drop.size(), 25u) << "dotted, not solid";
    // The last level runs dotted from the last node to the right edge.
    const int width = Width();
    int dots = 0, gaps = 0;
    for (int x = 150; x < width; ++x)
        (Pixel(x, 76) == c ? dots : gaps) += 1;
    EXPECT_GT(dots, 0);
    EXPECT_GT(gaps, 0) << "dotted";
    bool nearEdge = false;
    for (int x = width - 6; x < width; ++x)
        nearEdge = nearEdge || Pixel(x, 76) == c;
    EXPECT_TRUE(nearEdge) << "up to the right edge";
    EXPECT_TRUE(RowsOf(40, 0, 40, c).empty() && RowsOf(40, 80, 120, c).empty()) << "only in its own row";
}

TEST_F(ClipsEnvelopeDrawTest, TheSelectedEnvelopeHasATwoPixelLineAndNinePixelNodes) {
    CStream* s = Envelope(102, kController, 7);
    AddShape(s, 4, 8, 0.25, 0.25);  // y = 76 - 8
    Touched(102);
    const COLORREF c = ColourOf(s);
    const COLORREF background = Pixel(80, 50);
    EXPECT_EQ(RowsOf(80, 40, 80, c), std::vector<int>{68});
    EXPECT_EQ(RunThrough(40, 68, true, background), 7) << "a 7-pixel node at the shape's start";
    EXPECT_EQ(RunThrough(40, 66, false, background), 7);
    // Raised: lit along the top and left, shaded along the bottom and right.
    EXPECT_EQ(Pixel(40, 65), LightenColor(c, 0.2));
    EXPECT_EQ(Pixel(37, 67), LightenColor(c, 0.2));
    EXPECT_EQ(Pixel(40, 71), DarkenColor(c, 0.25));
    EXPECT_EQ(Pixel(43, 69), DarkenColor(c, 0.25));
    EXPECT_EQ(Pixel(40, 67), c) << "filled in the envelope's colour";

    CShapeCache* cache = pane_->GetShapeCache(1, s);
    ASSERT_NE(cache, nullptr);
    cache->word = 1;
    Paint();
    EXPECT_EQ(RowsOf(80, 40, 80, c).size(), 2u) << "a 2-pixel line";
    EXPECT_EQ(RunThrough(40, 68, true, background), 9);
    EXPECT_EQ(RunThrough(40, 65, false, background), 9);

    // A selected node is filled white.
    for (CShapeCacheItem& item : cache->EditNodes())
        if (item.id == 2)
            item.selected = 1;
    Paint();
    EXPECT_EQ(Pixel(40, 67), RGB(255, 255, 255));
}

// Three shapes on row 1: A over quarters 2 to 6 at 0.25, B from 6 to 10 rising to 0.75 (its start
// joins A's end) and C from 14 to 18 at 0.75. Nodes: boundary, A's start, the joint, B's end, C's
// start, C's end, boundary.
class ClipsEnvelopeNodeMarksTest : public ClipsEnvelopeDrawTest {
protected:
    void SetUp() override {
        ClipsEnvelopeDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        s_ = Envelope(102, kController, 7);
        ASSERT_NE(s_, nullptr);
        AddShape(s_, 2, 4, 0.25, 0.25);
        AddShape(s_, 6, 4, 0.25, 0.75);
        AddShape(s_, 14, 4, 0.75, 0.75);
        Touched(102);
        ASSERT_NE(Cache(), nullptr);
        std::vector<std::int32_t> kinds;
        for (const CShapeCacheItem& item : Cache()->Nodes())
            kinds.push_back(item.id);
        ASSERT_EQ(kinds, (std::vector<std::int32_t>{0, 2, 4, 3, 2, 3, 0}));
    }
    CShapeCache* Cache() { return pane_->GetShapeCache(1, s_); }
    std::vector<std::int32_t> Marks() {
        std::vector<std::int32_t> out;
        for (const CShapeCacheItem& item : Cache()->Nodes())
            out.push_back(item.selected);
        return out;
    }
    // Whether each node square between the boundaries is painted white (read beside the lines
    // that run through its centre).
    std::vector<std::int32_t> WhiteSquares() {
        const POINT centres[] = {{20, 68}, {60, 68}, {100, 52}, {140, 52}, {180, 52}};
        std::vector<std::int32_t> out{0};
        for (const POINT& p : centres)
            out.push_back(Pixel(p.x - 1, p.y - 1) == RGB(255, 255, 255) ? 1 : 0);
        out.push_back(0);
        return out;
    }
    // The document's selection holds the events (without a time range unless ranged) and the
    // views hear of it as the document tells them.
    void SelectEvents(const std::vector<std::int32_t>& events, bool ranged = false) {
        Sel()->SelectNone();
        for (std::int32_t e : events)
            ASSERT_EQ(Sel()->SelectEvent(s_, e), 1);
        if (!ranged) {
            const CXTime zero(Seq()->GetTimeServer(), std::int64_t{0});
            Sel()->SetFromThru(zero, zero);
        }
        doc_->NotifySelectionChanged(nullptr);
        Pump();
        Paint();
    }
    CStream* s_ = nullptr;
};

TEST_F(ClipsEnvelopeNodeMarksTest, TheDocumentsSelectionMarksTheNodesOfSelectedEventsWhileNoRangeIsSelected) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> events;
        bool ranged;
        std::vector<std::int32_t> marks;
    };
    const Case cases[] = {
        {"A: its start and the joint that ends it", {0}, false, {0, 1, 1, 0, 0, 0, 0}},
        {"nothing selected any more", {}, false, {0, 0, 0, 0, 0, 0, 0}},
        {"B: the joint that starts it and its end", {1}, false, {0, 0, 1, 1, 0, 0, 0}},
        {"A and C", {0, 2}, false, {0, 1, 1, 0, 1, 1, 0}},
        {"A with the time range it spans", {0}, true, {0, 0, 0, 0, 0, 0, 0}},
        {"C", {2}, false, {0, 0, 0, 0, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SelectEvents(c.events, c.ranged);
        ASSERT_EQ(Sel()->GetThru().GetTicks64() > 0, c.ranged) << c.what;
        EXPECT_EQ(Marks(), c.marks) << c.what;
        EXPECT_EQ(WhiteSquares(), c.marks) << c.what;
    }
    // A change told without the summary refreshes every row.
    Sel()->SelectNone();
    ASSERT_EQ(Sel()->SelectEvent(s_, 1), 1);
    const CXTime zero(Seq()->GetTimeServer(), std::int64_t{0});
    Sel()->SetFromThru(zero, zero);
    doc_->UpdateAllViews(nullptr, CTrkEvtSelectionHolder::kHintSelectionChanged, nullptr);
    Pump();
    Paint();
    EXPECT_EQ(Marks(), (std::vector<std::int32_t>{0, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(WhiteSquares(), Marks());
}

// The pane's own selecting: a time band over the envelope selects its events in the range but
// marks no node; a click on a clip of another track leaves no node marked.
TEST_F(ClipsEnvelopeNodeMarksTest, ATimeBandOrAClickElsewhereLeavesNoNodeMarked) {
    SelectEvents({0});
    ASSERT_EQ(WhiteSquares(), (std::vector<std::int32_t>{0, 1, 1, 0, 0, 0, 0}));

    Press(QPoint(X(1), Y(1, 30)), Qt::AltModifier);
    ASSERT_TRUE(pane_->IsTimeRangeMode());
    pressed_ = true;
    Move(QPoint(X(5), Y(1, 30)), Qt::AltModifier);
    Move(QPoint(X(11), Y(1, 30)), Qt::AltModifier);
    pressed_ = false;
    Release(QPoint(X(11), Y(1, 30)), Qt::AltModifier);
    Pump();
    Paint();
    EXPECT_GT(Sel()->GetThru().GetTicks64(), Sel()->GetFrom().GetTicks64());
    EXPECT_TRUE(Sel()->IsEventInSelection(s_, 0)) << "the band selects the envelope's events in its range";
    EXPECT_EQ(Marks(), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(WhiteSquares(), Marks());

    CStream* clip = Clip(101, 2, 4);
    SelectEvents({0, 1});
    ASSERT_EQ(Marks(), (std::vector<std::int32_t>{0, 1, 1, 1, 0, 0, 0}));
    Click(QPoint(X(3), Y(0)));
    Pump();
    Paint();
    EXPECT_TRUE(Selected(clip));
    EXPECT_FALSE(Sel()->HasSelectedEvents(s_));
    EXPECT_EQ(Marks(), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(WhiteSquares(), Marks());
}

// Audio pan is always drawn with left (0.0) on top; a MIDI pan envelope only with the view
// setting, which is on unless switched off.
TEST_F(ClipsEnvelopeDrawTest, PanEnvelopesOfTheMixerAreDrawnLeftOnTop) {
    struct Case {
        GUID type;
        std::uint32_t number;
        int leftOnTop;  // the setting
        int y;          // of the value 0.0
    };
    const Case cases[] = {{kPan, 0xFFFFFFFFu, 1, 44},
                          {kPan, 0xFFFFFFFFu, 0, 44},
                          {kController, 10, 1, 44},
                          {kController, 10, 0, 76}};
    for (const Case& k : cases) {
        SetDisplayLeftOnTopForMidiPanEnvelopes(k.leftOnTop);
        CStream* s = Envelope(102, k.type, k.number);
        AddShape(s, 4, 8, 0.0, 0.0);
        Touched(102);
        EXPECT_EQ(RowsOf(80, 40, 80, ColourOf(s)), std::vector<int>{k.y})
            << k.number << " with the setting " << k.leftOnTop;
        Manager()->SetStreamShown(s, FALSE);
        Paint();
        EXPECT_TRUE(RowsOf(80, 40, 80, ColourOf(s)).empty()) << "a hidden envelope is not drawn";
    }
    ForgetDisplayLeftOnTopForMidiPanEnvelopes();
}

// A curve is drawn through its values pixel by pixel; one too narrow for that still shows as a
// line between its nodes.
TEST_F(ClipsEnvelopeDrawTest, CurvesBendAndACurveNarrowerThanTwoPixelsIsDrawnStraight) {
    CStream* s = Envelope(102, kController, 7);
    AddShape(s, 2, 10, 0.0, 1.0, MP_CURVE_SQUARE);
    // One pixel wide at x 200, from the level the first curve ends at, so that no connector
    // runs down there.
    AddShape(s, 20, 0.1, 1.0, 0.0, MP_CURVE_SQUARE);
    Touched(102);
    const COLORREF c = ColourOf(s);
    // Halfway along the square curve the value is a quarter of the way up, below the chord.
    double quarterWay = 0.0;
    ASSERT_EQ(EvaluateShapeCurve(&quarterWay, 0.5, MP_CURVE_SQUARE, 0.0, 1.0, 0.0, 1.0), S_OK);
    const int chordY = 60;
    const int curveY = 44 + static_cast<int>((1.0 - quarterWay) * 32 + 0.5);
    ASSERT_GT(curveY, chordY + 3);
    EXPECT_EQ(RowsOf(70, 40, 80, c), std::vector<int>{curveY});
    int covered = 0;
    for (int y = 49; y <= 71; ++y)
        covered += Pixel(200, y) == c || Pixel(201, y) == c ? 1 : 0;
    EXPECT_EQ(covered, 23) << "a solid line between the narrow curve's nodes";
}

TEST_F(ClipsEnvelopeDrawTest, AClipsMuteEnvelopeIsNoLineButItsOtherEnvelopesAre) {
    CStream* clip = Clip(101, 2, 10);
    Paint();
    const int x = 70;
    std::vector<COLORREF> before;
    for (int y = 0; y < 40; ++y)
        before.push_back(Pixel(x, y));
    CStream* mute = Envelope(101, kMute, 0xFFFFFFFFu, clip);
    ASSERT_NE(mute, nullptr);
    AddShape(mute, 2, 10, 0.0, 0.0);
    Touched(101);
    std::vector<COLORREF> withMute;
    for (int y = 0; y < 40; ++y)
        withMute.push_back(Pixel(x, y));
    EXPECT_EQ(withMute, before) << "the mute envelope shows in the clip's contents only";

    CStream* velocity = Envelope(101, kVelocity, 0xFFFFFFFFu, clip);
    ASSERT_NE(velocity, nullptr);
    AddShape(velocity, 2, 10, 0.5, 0.5);
    Touched(101);
    const RECT r = ClipRect(0, clip);
    // Inside the clip, 2 + 2 pixels in from its top and bottom.
    const int h = r.bottom - 2 - (r.top + 2) - 4;
    EXPECT_EQ(RowsOf(x, r.top, r.bottom, ColourOf(velocity)), std::vector<int>{r.bottom - 4 - h / 2});
    EXPECT_TRUE(RowsOf(r.right + 20, 0, 40, ColourOf(velocity)).empty()) << "nothing beyond the clip";
}

// The end node of a track envelope stores the last value as every node does; stored as a drawn
// height it would be mapped twice, and a gain or mirrored envelope would end at a wrong height.
TEST_F(ClipsEnvelopeDrawTest, ATrackEnvelopesEndNodeStoresTheLastValueAndTheTailIsDrawnAtItsHeight) {
    struct Case {
        GUID type;
        double value;
    };
    for (const Case& k : {Case{kVolume, 0.6}, Case{kPan, 0.2}}) {
        CStream* s = Envelope(102, k.type, 0xFFFFFFFFu);
        AddShape(s, 2, 4, k.value, k.value);
        Touched(102);
        CShapeCache* cache = pane_->GetShapeCache(1, s);
        ASSERT_NE(cache, nullptr);
        ASSERT_GE(cache->Nodes().size(), 4u);
        const CShapeCacheItem& end = cache->Nodes().back();
        EXPECT_EQ(end.id, 0);
        EXPECT_DOUBLE_EQ(end.value, k.value);
        const double height = MapEnvelopeDisplayValue(end, end.value);
        EXPECT_NE(height, k.value) << "a value that is drawn at another height";
        const int y = 76 - static_cast<int>(height * 32);
        int dots = 0;
        for (int x = 100; x < 140; ++x)
            dots += Pixel(x, y) == ColourOf(s) ? 1 : 0;
        EXPECT_GT(dots, 10) << "the tail at the end node's height";
        Manager()->SetStreamShown(s, FALSE);
    }
}

// Node kinds: 0 boundary, 1 jump, 2 segment start, 3 segment end, 4 joint.
TEST_F(ClipsEnvelopeDrawTest, CachesJoinShapesThatMeetAndGiveAJumpOneNode) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> shapes;  // start, length, from, to, curve
        std::vector<std::int32_t> kinds;
        std::vector<std::int32_t> events;
    };
    const Case cases[] = {
        {"meeting shapes", {{2, 4, 0.2, 0.8, 2}, {6, 4, 0.8, 0.4, 2}}, {0, 2, 4, 3, 0}, {-1, 0, 1, 1, -1}},
        {"a gap between", {{2, 4, 0.2, 0.8, 2}, {8, 4, 0.8, 0.4, 2}}, {0, 2, 3, 2, 3, 0}, {-1, 0, 0, 1, 1, -1}},
        {"a jump", {{2, 0, 0.3, 0.3, 1}, {6, 4, 0.5, 0.5, 2}}, {0, 1, 2, 3, 0}, {-1, 0, 1, 1, -1}},
        {"no shapes", {}, {0}, {-1}},
    };
    for (const Case& c : cases) {
        CStream* s = Envelope(102, kController, 7);
        for (const auto& v : c.shapes)
            AddShape(s, v[0], v[1], v[2], v[3], static_cast<std::uint32_t>(v[4]));
        Touched(102);
        CShapeCache* cache = pane_->GetShapeCache(1, s);
        ASSERT_NE(cache, nullptr) << c.what;
        std::vector<std::int32_t> kinds, events;
        for (const CShapeCacheItem& item : cache->Nodes()) {
            kinds.push_back(item.id);
            events.push_back(item.subId);
        }
        EXPECT_EQ(kinds, c.kinds) << c.what;
        EXPECT_EQ(events, c.events) << c.what;
        if (c.shapes.empty()) {
            platform::com::ComPtr<IParamConnectionEnvelope> connection;
            connection.Attach(s->GetEnvelopeConnection());
            double neutral = 0.0;
            ASSERT_TRUE(connection && SUCCEEDED(connection->GetNeutralValue(&neutral)));
            EXPECT_DOUBLE_EQ(cache->Nodes().front().value, neutral) << "an empty envelope lies at its neutral value";
        }
        Manager()->SetStreamShown(s, FALSE);
    }
}

TEST_F(ClipsEnvelopeDrawTest, ProjectWideHintsResetTrackCachesAndDropClipCaches) {
    CStream* clip = Clip(101, 2, 10);
    CStream* velocity = Envelope(101, kVelocity, 0xFFFFFFFFu, clip);
    ASSERT_NE(velocity, nullptr);
    AddShape(velocity, 2, 10, 0.5, 0.5);
    CStream* track = Envelope(101, kController, 7);
    AddShape(track, 2, 4, 1.0, 1.0);
    Touched(101);
    CShapeCache* trackCache = pane_->GetShapeCache(0, track);
    ASSERT_NE(trackCache, nullptr);
    ASSERT_NE(pane_->GetShapeCache(0, velocity), nullptr);
    trackCache->EditNodes().back().selected = 0;
    std::next(trackCache->EditNodes().begin())->selected = 1;  // the shape's start node

    doc_->UpdateAllViews(nullptr, 32, nullptr);
    EXPECT_EQ(pane_->GetShapeCache(0, track), trackCache) << "a track envelope's cache stays";
    EXPECT_TRUE(trackCache->Nodes().empty());
    EXPECT_EQ(trackCache->valid, 0) << "and is built again on the next paint";
    EXPECT_EQ(pane_->GetShapeCache(0, velocity), nullptr) << "a clip envelope's cache goes";
    Pump();
    Paint();
    ASSERT_EQ(trackCache->Nodes().size(), 4u);
    EXPECT_EQ(std::next(trackCache->Nodes().begin())->selected, 1) << "its selected node survives the rebuild";
    EXPECT_NE(pane_->GetShapeCache(0, velocity), nullptr);
    EXPECT_EQ(RowsOf(40, 0, 40, ColourOf(track)), std::vector<int>{4});
}

TEST_F(ClipsEnvelopeDrawTest, AnInsertedShapeIsDrawnAndItsUndoTakesItAwayAgain) {
    CStream* s = Envelope(102, kController, 7);
    AddShape(s, 2, 4, 1.0, 1.0);
    Touched(102);
    const COLORREF c = ColourOf(s);
    // Which of the two levels runs through x 130 to 150.
    auto levels = [&] {
        std::vector<int> out;
        for (int y : {44, 76})
            for (int x = 130; x < 150; ++x)
                if (Pixel(x, y) == c) {
                    out.push_back(y);
                    break;
                }
        return out;
    };
    ASSERT_EQ(levels(), std::vector<int>{44});
    CInsertShapeEvent* record = CInsertShapeEvent::Create(doc_, s, 1, ShapeEvent(s, 12, 4, 0.0, 0.0, MP_CURVE_LINEAR),
                                                          nullptr, TRUE, FALSE);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(History()->Push(record));
    Pump();
    Paint();
    EXPECT_EQ(levels(), std::vector<int>{76}) << "the new shape at 0.0";
    EXPECT_EQ(RowsOf(140, 40, 80, c), std::vector<int>{76}) << "solid inside the shape";
    ASSERT_TRUE(History()->Undo());
    Pump();
    Paint();
    EXPECT_EQ(levels(), std::vector<int>{44}) << "back to the first shape's level";
    ASSERT_TRUE(History()->Redo());
    Pump();
    Paint();
    EXPECT_EQ(levels(), std::vector<int>{76});
}

}  // namespace
}  // namespace clips_input_test
