// The bus lanes' painting (background, selection shade, envelopes from their node caches, veils,
// separators, rules and the now line), the building of a node cache from an envelope's SHAPE
// events, and the lanes' own mouse handling: now-time clicks and time-range selection.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "audio/data/laws/gain_law.h"
#include "foundation/text/colour.h"
#include "foundation/ui/drawing.h"
#include "interfaces/automation.h"
#include "interfaces/mp_curve_type.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "interfaces/topology_manager.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/com/unknown.h"
#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/commands/shape_cache.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/track/lane_layer.h"
#include "ui/views/track/mains_data_view.h"
#include "ui/views/track/tv_bus_strip.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// Node kinds of a lane's cache.
constexpr std::int32_t kLaneBoundary = 0;
// A jump event gives this one node, while an event with a shape gives a start or joined node and
// an end node that share its index as subId.
constexpr std::int32_t kLaneJump = 1;
constexpr std::int32_t kLaneStart = 2;
constexpr std::int32_t kLaneEnd = 3;
// Takes the place of a start node that falls on the end of the shape before it, so that no dotted
// hold is drawn between the two.
constexpr std::int32_t kLaneJoined = 4;
// The largest signed 32-bit value, used as the sample position of the node that closes the list.
constexpr std::int64_t kLaneClosingSample = 0x7FFFFFFF;
constexpr int kLaneBackground = 39;
// Times here carry 16 fraction bits: whole tick 3 is 196608.
constexpr std::int64_t kLaneTick = 65536;

// A node's time in ticks. Nodes hold tick times but for the closing one; those are read in place,
// without the copy (and its converter reference) that asking the cached time makes.
std::int64_t LaneTicks(const CShapeCacheItem& item) {
    // The closing node is set in samples, so it needs the converting branch; asking it for ticks
    // gives a value that depends on the tempo.
    const CXTime& value = item.time.GetValue();
    return value.IsTickForm() ? value.GetTicks64() : item.time.Get(CachedTime::kTicks).GetTicks64();
}

// These two switches hold for all views: the first chooses the layered paint over the plain one,
// the second lets a finished layer be blended again in later paints.
bool g_layeredEnvelopes = true;
bool g_keptEnvelopes = true;

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// An event's absolute start in its own time form, read without touching the stream's order: a
// writable look-up drops the list's order marks and makes the next look-up sort it again, which
// for a paint that reads every segment's shape turns into a sort per segment.
CXTime LaneEventStart(CStream* stream, const CEvent& event) {
    // The event's time counts from the stream's offset. The offset is brought to the same form,
    // ticks or seconds, before the two are added.
    const CXTime time = event.GetTime(stream->GetConverter());
    CXTime absolute(stream->GetAbsOffset());
    if (time.IsTickForm())
        absolute.MakeTicks(nullptr);
    else
        absolute.MakeSeconds(nullptr);
    absolute += time;
    return absolute;
}

}  // namespace

// ------------------------------------------------------------------------------- the cache

bool CMainsDataView::BuildShapeCache(CShapeCache* cache, CStream* stream) {
    // Rebuilds the node list from the stream's events: a boundary at time 0, a jump node or a pair
    // of nodes per event, and a closing boundary. The list is cleared before the events are looked
    // at, so a first event that isn't a SHAPE returns false with no nodes.
    if (!cache || !stream)
        return false;
    CShapeCache::NodeList& nodes = cache->EditNodes();
    nodes.clear();
    cache->stream = stream;
    platform::com::ComPtr<IParamConnectionEnvelope> envelope;
    envelope.Attach(stream->GetEnvelopeConnection());
    GUID type = GUID_NULL, kind = GUID_NULL, containerId = GUID_NULL;
    std::uint32_t number = 0;
    INT containerNumber = 0;
    if (envelope && SUCCEEDED(envelope->GetParameterAttributes(&type, &number)) &&
        SUCCEEDED(envelope->GetContainerAttributes(&kind, &containerNumber, &containerId))) {
        cache->param.paramGuid = type;
        cache->param.paramNumber = number;
        cache->param.containerGuid = kind;
        cache->param.containerNumber = static_cast<std::uint32_t>(containerNumber);
    }
    const bool gain = CShapeCache::IsGainParam(type);
    ITimeConvert* converter = stream->GetConverter();
    CShapeCacheItem proto;
    // The prototype carries what all nodes of the envelope share, so that add needs only what
    // differs.
    proto.taper = gain ? static_cast<std::int32_t>(GetGainShapeScaling()) : 0;
    auto add = [&nodes, &proto](std::int32_t id, const CXTime& at, double value, std::int32_t subId) {
        CShapeCacheItem item = proto;
        item.id = id;
        item.subId = subId;
        item.value = value;
        item.time.Set(at);
        nodes.push_back(item);
    };
    // A stream without events gets a single node at half height and no closing node.
    // DrawRowEnvelopes passes such streams over, so this node isn't painted from there.
    if (stream->GetEventCount() == 0) {
        add(kLaneBoundary, CXTime(converter, std::int32_t{0}), 0.5, -1);
        return true;
    }
    CXTime firstTime;
    const CEvent* first = stream->GetEventAndTime(0, &firstTime);
    if (!first || first->GetKind() != CEvent::SHAPE)
        return false;
    proto.inverted = cache->IsInvertedDisplay() ? 1 : 0;
    // The lead node takes the first event's start value and subId -1, which makes the stretch from
    // time 0 to the first event a dotted level.
    if (const CShapeEvent* shape = first->GetShape())
        add(kLaneBoundary, CXTime(converter, std::int32_t{0}), shape->GetStartValue(), -1);
    const std::int32_t count = stream->GetEventCount();
    for (std::int32_t i = 0; i < count; ++i) {
        CXTime at;
        const CEvent* event = stream->GetEventAndTime(i, &at);
        const CShapeEvent* shape = event ? event->GetShape() : nullptr;
        // An event without a shape adds no node, but i still counts it, so that subId remains the
        // event's index in the stream for ReadEvent.
        if (!shape)
            continue;
        const double v = shape->GetStartValue();
        if (shape->GetCurveKind() == MP_CURVE_JUMP) {
            add(kLaneJump, at, v, i);
            continue;
        }
        const bool joins = !nodes.empty() && nodes.back().id == kLaneEnd &&
                           IsNearLastPoint(cache, at.GetSamples(nullptr, 0), v);
        add(joins ? kLaneJoined : kLaneStart, at, v, i);
        // Both nodes of the pair have index i; that equality is what tells DrawSegment to draw the
        // event's shape between them instead of a hold.
        add(kLaneEnd, at + shape->GetDuration(), shape->GetEndValue(), i);
    }
    if (!nodes.empty()) {
        // The last level holds to the end. Its value stays raw like every other node's: the
        // drawing maps values to heights.
        CShapeCacheItem closing = nodes.back();
        // As a boundary with subId -1, the closing node gets no square, and the last level is
        // drawn as a dotted hold out to the pane's right edge.
        closing.id = kLaneBoundary;
        closing.subId = -1;
        CXTime end(converter, std::int32_t{0});
        end.SetSamples(kLaneClosingSample, 0);
        closing.time.Set(end);
        nodes.push_back(closing);
    }
    cache->RestoreSelectionAndValidate();
    return true;
}

// ------------------------------------------------------------------------------- painting

int CMainsDataView::NodeX(const CShapeCacheItem& node) {
    // The distance from the left edge is held to 2^46 either way, which is 2^30 whole ticks,
    // before it is turned into a pixel. The closing node can lie very far to the right.
    return X16(std::clamp<std::int64_t>(LaneTicks(node) - m_tOrigin, -(std::int64_t{1} << 46), std::int64_t{1} << 46));
}

// Height 0 is the lane's bottom and 1 its top: in a lane from 100 to 200 a height of 0.25 gives
// 200 - 25 = 175. PlaceLaneIndex repeats this sum and has to match it.
int CMainsDataView::NodeY(const CShapeCacheItem& node, double value, const RECT& lane) {
    const double h = MapEnvelopeDisplayValue(node, value);
    return lane.bottom - static_cast<int>(h * (lane.bottom - lane.top));
}

void CMainsDataView::OnDraw(CDC* dc) {
    if (!dc)
        return;
    // Must change before the rows are drawn: LaneIndexOf stamps the indexes it hands out with it,
    // and DropStaleLaneIndexes removes those with an older number.
    ++m_paintSerial;
    m_keptDraws = 0;
    const COLORREF background = GetColorFromTable(kLaneBackground);
    dc->FillSolidRect(&m_rcClient, background);
    CTVStateManager* manager = Manager();
    CTrack* busTrack = BusTrack();
    if (!busTrack || !manager)
        return;
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    // Once any bus is soloed, each strip whose bus isn't soloed is veiled as if it were muted.
    const bool solo = topology && topology->IsAnyBusSoloed() == S_OK;
    CMainsView* strips = m_frame ? m_frame->GetMainsView() : nullptr;
    const int rows = manager->GetRowCount(kBusRowKind);
    int y = 0;
    for (int row = GetFirstVisibleRow(); row < rows; ++row) {
        CStripSizeInfo info;
        if (manager->GetRowState(kBusRowKind, row, &info) != S_OK)
            break;
        // A hidden row is skipped before y moves on, so the next shown row takes its place.
        if (info.IsHidden())
            continue;
        const RECT band{0, y, ClientWidth(), y + info.height};
        y += info.height;
        const std::int32_t busId = RowToBusId(row);
        // The order sets what covers what: the selection shade lies under the envelopes, recording
        // previews over them, the veil dims all three, and the separator goes on last.
        DrawRowSelectionShade(dc, busId, band);
        DrawRowEnvelopes(dc, busId);
        auto* strip = strips ? dynamic_cast<CTVBusStrip*>(strips->GetStrip(row, TRUE)) : nullptr;
        if (strip) {
            DrawRecordingPreviews(dc, strip, band);
            const bool veiled = strip->IsMuted() || (solo && topology->IsBusSoloed(strip->GetObjectId()) != S_OK);
            if (veiled) {
                CShadeOverlay veil(dc->GetSafeHdc(), 32, 32, 0, 0, 2, 100, RGB(100, 100, 100));
                veil.Draw(dc->GetSafeHdc(), &band);
            }
        }
        DrawRowSeparator(dc, band);
    }
    // Only now has each row had its chance to mark the indexes it uses; an earlier call would drop
    // indexes still needed in this paint.
    DropStaleLaneIndexes();
    if (m_frame && m_frame->GetVerticalRules() && m_pRuler && seq) {
        // The clip set for the rules is undone with the saved state, so that it doesn't limit the
        // now line drawn next.
        const int saved = dc->SaveDC();
        dc->IntersectClipRect(m_rcClient);
        DrawMeasureLines(dc, seq->GetMeterMap(), m_rcClient, m_tOrigin, m_tOrigin + ClientTimeWidth());
        dc->RestoreDC(saved);
    }
    // Drawn last, because it inverts what lies beneath it, and MoveNowLine later removes it by
    // inverting the same pixels again.
    if (m_tNowLine >= m_tOrigin)
        DrawNowLine(dc, m_tNowLine);
}

void CMainsDataView::DrawRowSeparator(CDC* dc, const RECT& band) {
    if (!m_frame || !m_frame->GetTrackSeparators() || band.bottom <= band.top)
        return;
    const COLORREF c = GetColorFromTable(kLaneBackground);
    // For a band from 0 to 40 the dark line is row 39, the band's last, and the light line is row
    // 40, the first row of the band below.
    dc->FillSolidRect(band.left, band.bottom - 1, band.right - band.left, 1, DarkenColor(c, 0.2));
    dc->FillSolidRect(band.left, band.bottom, band.right - band.left, 1, LightenColor(c, 0.2));
}

void CMainsDataView::DrawRowSelectionShade(CDC* dc, std::int32_t busId, const RECT& band) {
    CQuorvaneDoc* doc = Doc();
    CSelection* selection = doc ? doc->GetSelection() : nullptr;
    CTrack* track = BusTrack();
    if (!selection || !track || !m_pRuler)
        return;
    // The selection is cut to the time the pane shows, and nothing is drawn when no part of it is
    // left.
    const std::int64_t from = std::max<std::int64_t>(selection->GetFrom().GetTicks64(), m_tOrigin);
    const std::int64_t thru = std::min<std::int64_t>(selection->GetThru().GetTicks64(), m_tOrigin + ClientTimeWidth());
    if (thru <= from)
        return;
    // The overlay's phase comes from the scroll position, in pixels across and in the height of
    // the rows above the top one.
    const int phaseX = static_cast<int>(m_pRuler->TimeToPixel(m_tOrigin));
    const int phaseY = HeightOfVisibleRows(Manager() ? Manager()->GetTopRow(kBusRowKind) : 0);
    // Each selected, shown stream of this bus draws its own shade, so two selected envelopes in
    // one row shade it twice.
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
        CStream* s = track->GetStreamAt(i);
        std::int32_t bus = -1;
        if (!s || !selection->IsStreamSelected(s) || !s->GetEnvelopeShown() || !StreamBusId(s, &bus) || bus != busId)
            continue;
        CShadeOverlay shade(dc->GetSafeHdc(), 64, std::max<int>(band.bottom - band.top, 1), phaseX, phaseY, 2, 35,
                            RGB(0, 0, 0));
        const RECT r{X16(from - m_tOrigin), band.top, X16(thru - m_tOrigin), band.bottom};
        shade.Draw(dc->GetSafeHdc(), &r);
    }
}

void CMainsDataView::DrawRowEnvelopes(CDC* dc, std::int32_t busId) {
    CTrack* track = BusTrack();
    for (std::int32_t i = 0; track && i < track->GetStreamCount(); ++i) {
        CStream* s = track->GetStreamAt(i);
        std::int32_t bus = -1;
        if (!s || !s->GetEnvelopeShown() || s->GetEventCount() == 0 || !StreamBusId(s, &bus) || bus != busId)
            continue;
        const RECT lane = *GetStreamRect(s);
        DrawEnvelope(dc, lane, s, busId);
    }
}

// Paints one envelope. It finds or makes the stream's node cache, refreshes it when it isn't
// valid, and tries the layered paint first; when that is off or declines, it walks the nodes and
// draws them with pens. Anything but an envelope connection is left undrawn.
void CMainsDataView::DrawEnvelope(CDC* dc, const RECT& laneRect, CStream* stream, std::int32_t busId) {
    platform::com::ComPtr<IParamConnectionEnvelope> envelope;
    envelope.Attach(stream->GetEnvelopeConnection());
    GUID connectionType = GUID_NULL;
    if (!envelope || FAILED(envelope->GetConnectionType(&connectionType)) || connectionType != CONNTYPE_ENVELOPE)
        return;
    std::vector<CShapeCache*>& list = m_caches[busId];
    CShapeCache* cache = nullptr;
    for (CShapeCache* c : list)
        if (c->stream == stream)
            cache = c;
    if (!cache) {
        // The new cache stays in the bus's list, so later paints find it by its stream. Its
        // address is also the key of its lane index.
        cache = new CShapeCache;
        cache->stream = stream;
        list.push_back(cache);
    }
    // -1 stands for a colour not chosen yet. The answer is stored on the stream, so the menus are
    // asked once, not at each paint.
    if (stream->GetDataAttribute() == -1)
        if (IBusEnvelopeMenus* menus = BusMenus())
            stream->SetDataAttribute(static_cast<std::int32_t>(menus->GetEnvelopeColour(stream)));
    cache->colour = static_cast<COLORREF>(stream->GetDataAttribute());
    if (!cache->valid) {
        BuildShapeCache(cache, stream);
        // Set whatever BuildShapeCache answered, so that a stream that can't be read isn't tried
        // again at each paint.
        cache->valid = 1;
    }
    ITimeConvert* converter = stream->GetConverter();
    // The searches for the first node compare samples, so the left edge is converted once here.
    const std::int64_t leftSample = CXTime(converter, std::int64_t{m_tOrigin}).GetSamples(nullptr, 0);
    if (g_layeredEnvelopes) {
        SLaneIndex& index = LaneIndexOf(*cache);
        const std::size_t first = index.FirstToDraw(leftSample);
        if (first == index.nodes.size())
            return;
        // False means that nothing was put on the DC, so the plain walk below can draw the
        // envelope from the start.
        if (DrawEnvelopeLayered(dc, laneRect, stream, *cache, index, first))
            return;
    }
    const CShapeCache& nodes = *cache;
    const auto end = nodes.Nodes().end();
    // The walk starts at the node before the left edge, since its segment may reach into view.
    // With no such node, it starts at the first one at or after the edge.
    auto a = nodes.FindNodeBeforeTime(leftSample);
    if (a == end)
        a = nodes.FindNodeAtOrAfterTime(leftSample);
    if (a == end)
        return;
    const COLORREF oldBk = dc->GetBkColor();
    const COLORREF oldText = dc->GetTextColor();
    m_penColour = cache->colour;
    HPEN pen = ::CreatePen(PS_SOLID, cache->word ? 2 : 1, cache->colour);
    const HGDIOBJ oldPen = dc->SelectObject(pen);
    const std::int64_t rightEdge = m_tOrigin + ClientTimeWidth();
    for (;;) {
        auto next = std::next(a);
        auto b = next != end ? next : a;
        const bool last = std::next(b) == end;
        // The segment comes before its left node's square, so that the square covers the line's
        // start. The layered paint has to turn this order round.
        DrawSegment(dc, stream, *a, *b, laneRect, last);
        if (a->id != kLaneBoundary)
            DrawNode(dc, *a, cache->colour, laneRect, cache->word != 0);
        if (next == end)
            break;
        a = next;
        // A node at or past the right edge, or the last one, served as the far end of the segment
        // just drawn and starts none of its own.
        if (LaneTicks(*a) >= rightEdge || std::next(a) == end)
            break;
    }
    // The pen must be out of the DC before it is deleted.
    dc->SelectObject(oldPen);
    ::DeleteObject(pen);
    dc->SetBkColor(oldBk);
    dc->SetTextColor(oldText);
}

// Draws what lies between two neighbouring nodes: a dotted hold between different events, or the
// shape of the event that a belongs to. Ends outside the pane are moved to its edges. LayerShape
// and the hold branch of DrawEnvelopeLayered follow the same rules and must change together with
// this.
void CMainsDataView::DrawSegment(CDC* dc, CStream* stream, const CShapeCacheItem& a, const CShapeCacheItem& b,
                                 const RECT& lane, bool last) {
    int x0 = NodeX(a);
    int y0 = NodeY(a, a.value, lane);
    int x1 = NodeX(b);
    int y1 = NodeY(b, b.value, lane);
    // Towards a boundary node the line runs to the pane's edge, whatever time that node holds.
    if (last || b.id == kLaneBoundary)
        x1 = ClientWidth();
    // The end of event 2 and the start of event 3 differ in subId, so the level is held between
    // them. A joined node on either side rules the hold out, as the two shapes touch there.
    const bool hold = (a.subId != b.subId || a.subId == -1) && a.id != kLaneJoined && b.id != kLaneJoined;
    if (hold) {
        HPEN dotted = ::CreatePen(PS_DOT, 1, m_penColour);
        const HGDIOBJ old = dc->SelectObject(dotted);
        // With a transparent background the gaps between the dots keep what is already on the DC.
        const int mode = dc->SetBkMode(TRANSPARENT);
        dc->MoveTo(x0, y0);
        dc->LineTo(x1, y0);
        dc->LineTo(x1, y1);
        dc->SetBkMode(mode);
        dc->SelectObject(old);
        ::DeleteObject(dotted);
        return;
    }
    // The index is checked against the stream's present event count before the event is read.
    const CEvent* event = a.subId >= 0 && a.subId < stream->GetEventCount() ? stream->ReadEvent(a.subId) : nullptr;
    const CShapeEvent* shape = event ? event->GetShape() : nullptr;
    if (!shape)
        return;
    const std::uint32_t curve = shape->GetCurveKind();
    const CXTime shapeStart = LaneEventStart(stream, *event);
    const double start = shapeStart.GetSeconds();
    // The length in seconds is taken as end minus start, because the same number of ticks lasts
    // longer or shorter depending on the tempo where it lies.
    const double duration = (shapeStart + shape->GetDuration()).GetSeconds() - start;
    const double va = shape->GetStartValue();
    const double vb = shape->GetEndValue();
    auto curveAt = [&](double seconds) {
        double v = va;
        // If the curve can't be evaluated, the shape's start value is used.
        if (FAILED(EvaluateShapeCurve(&v, seconds, curve, start, duration, va, vb)))
            v = va;
        return v;
    };
    ITimeConvert* converter = stream->GetConverter();
    const std::int64_t rightEdge = m_tOrigin + ClientTimeWidth();
    // The node lies left of the pane, so the line starts at x = 0 at the height the curve has
    // reached at the left edge. Using the node's own height would give the line the wrong slope.
    if (LaneTicks(a) < m_tOrigin) {
        x0 = 0;
        y0 = NodeY(a, curveAt(CXTime(converter, std::int64_t{m_tOrigin}).GetSeconds()), lane);
    }
    if (LaneTicks(b) > rightEdge) {
        x1 = ClientWidth();
        y1 = NodeY(b, curveAt(CXTime(converter, std::int64_t{rightEdge}).GetSeconds()), lane);
    }
    switch (curve) {
        case MP_CURVE_LINEAR:
            dc->MoveTo(x0, y0);
            dc->LineTo(x1, y1);
            break;
        case MP_CURVE_SQUARE:
        case MP_CURVE_INVSQUARE:
            // Between neighbouring columns there is no room for a curve to bend, so a straight
            // line does.
            if (x1 > x0 + 1) {
                DrawCurve(dc, a, b, curve, start, duration, va, vb, lane, x0, x1);
            } else {
                dc->MoveTo(x0, y0);
                dc->LineTo(x1, y1);
            }
            break;
        // Other curve kinds draw nothing.
        default:
            break;
    }
}

void CMainsDataView::DrawCurve(CDC* dc, const CShapeCacheItem& a, const CShapeCacheItem& b, std::uint32_t curve,
                               double start, double duration, double va, double vb, const RECT& lane, int x0, int x1) {
    // Node b's own position is passed besides x1, which may have been cut at the pane's edge;
    // CurvePoints compares the two.
    CurvePoints(a, b, NodeX(b), curve, start, duration, va, vb, lane, x0, x1);
    if (!m_points.empty())
        dc->Polyline(m_points.data(), static_cast<int>(m_points.size()));
}

// Fills m_points with one point for each column from x0 to x1. The vector is shared by the plain
// and the layered paint and is overwritten by the next call, so it must be used at once.
void CMainsDataView::CurvePoints(const CShapeCacheItem& a, const CShapeCacheItem& b, int bx, std::uint32_t curve,
                                 double start, double duration, double va, double vb, const RECT& lane, int x0, int x1) {
    const bool gain = a.taper == 1;
    // A fader-scaled gain is turned from position to gain first, so that the curve runs between
    // gain values. Below, half the gain is its height: gain 1.0 lands in the middle of the lane
    // and 2.0 at its top.
    if (gain) {
        va = FaderPositionToGain(static_cast<float>(va));
        vb = FaderPositionToGain(static_cast<float>(vb));
    }
    const int height = lane.bottom - lane.top;
    // Rounds to the nearest pixel from the top: in a lane from 100 to 200 a height of 0.25 gives
    // 100 + 75 = 175.
    auto toY = [&](double h) { return lane.top + static_cast<int>((1.0 - h) * height + 0.5); };
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    m_points.clear();
    m_points.reserve(static_cast<std::size_t>(std::max(x1 - x0 + 1, 0)));
    for (int x = x0; x <= x1; ++x) {
        const CXTime at(seq ? seq->GetTimeServer() : nullptr, std::int64_t{m_tOrigin + (m_pRuler ? m_pRuler->PixelToTime(x) : 0)});
        // A column's time can fall slightly outside the shape, so it is held to the shape's span.
        // The inner max keeps the upper limit from dropping below the lower one, which std::clamp
        // requires.
        const double seconds = std::clamp(at.GetSeconds(), start, start + std::max(duration, 0.0));
        double v = va;
        if (FAILED(EvaluateShapeCurve(&v, seconds, curve, start, duration, va, vb)))
            v = va;
        m_points.push_back(POINT{x, toY(gain ? v * 0.5 : MapEnvelopeDisplayValue(a, v))});
    }
    // When the curve ends at b itself and not at the pane's edge, its last point takes b's value,
    // so that the curve meets the node in spite of the column's rounded time.
    if (x1 == bx && !m_points.empty())
        m_points.back().y = toY(MapEnvelopeDisplayValue(b, b.value));
}

// Draws a node's square with a light and a dark pen over a fill. CLaneLayer::Square has to produce
// the same pixels, and the layered paint also relies on where the last LineTo leaves the DC.
void CMainsDataView::DrawNode(CDC* dc, const CShapeCacheItem& node, COLORREF colour, const RECT& lane,
                              bool emphasised) {
    if (LaneTicks(node) < m_tOrigin)
        return;
    const int x = NodeX(node);
    const int y = NodeY(node, node.value, lane);
    const int half = kNodeHalf + (emphasised ? 1 : 0);
    const COLORREF fill = node.selected ? RGB(255, 255, 255) : colour;
    // The fill stops one pixel short on the right and at the bottom; the dark lines supply column
    // x + half and row y + half.
    dc->FillSolidRect(x - half, y - half, 2 * half, 2 * half, fill);
    HPEN light = ::CreatePen(PS_SOLID, 1, LightenColor(fill, 0.45));
    HPEN dark = ::CreatePen(PS_SOLID, 1, DarkenColor(fill, 0.25));
    const HGDIOBJ old = dc->SelectObject(light);
    dc->MoveTo(x - half, y + half);
    dc->LineTo(x - half, y - half);
    dc->LineTo(x + half, y - half);
    dc->SelectObject(dark);
    // Starts again at the bottom left corner, which turns that pixel from light to dark.
    dc->MoveTo(x - half, y + half);
    dc->LineTo(x + half, y + half);
    // LineTo leaves its end point out, so the line aims one row above the square to include the
    // top right corner.
    dc->LineTo(x + half, y - half - 1);
    dc->SelectObject(old);
    ::DeleteObject(light);
    ::DeleteObject(dark);
}

// ------------------------------------------------------------------------------- the layered paint
//
// The same walk, segments and nodes as above, painted through the layer in reverse order: a
// pixel keeps the colour of the last primitive that would have covered it, so the result is
// that of the plain drawing while each pixel is written once. With many nodes to a pixel column
// nearly every later square and line finds its pixels taken and costs a few mask tests. Times
// and positions are worked out once per node, the shape of a segment is read only when a curve
// or a clipped end needs it, and no pen or DC call is made per node.

void CMainsDataView::SetLayeredEnvelopes(bool on) { g_layeredEnvelopes = on; }

bool CMainsDataView::LayeredEnvelopes() { return g_layeredEnvelopes; }

// Switching it off leaves kept pictures in place but unused; the next layered paint of an envelope
// marks its picture as not kept.
void CMainsDataView::SetKeptEnvelopes(bool on) { g_keptEnvelopes = on; }

// Compares everything a kept picture depends on. Whatever new input comes to affect the pixels has
// to be added here and where the key is filled in, or an outdated picture would be blended.
bool CMainsDataView::SLaneIndex::SKeptKey::operator==(const SKeptKey& o) const {
    return stamp == o.stamp && ruler == o.ruler && zoom == o.zoom && scale == o.scale && origin == o.origin &&
           SameRect(visible, o.visible) && SameRect(lane, o.lane) && rightEdge == o.rightEdge &&
           clientWidth == o.clientWidth && first == o.first && colour == o.colour && emphasised == o.emphasised &&
           events == o.events && otherTicks == o.otherTicks;
}

// Returns the flattened nodes of a cache, rebuilt when its edit stamp has changed. items holds
// pointers into the cache's node list, so the index is good only as long as the stamp tells of
// each change to that list. Stamp 0 always rebuilds.
CMainsDataView::SLaneIndex& CMainsDataView::LaneIndexOf(const CShapeCache& cache) {
    SLaneIndex& index = m_laneIndex[&cache];
    index.paint = m_paintSerial;
    if (index.stamp == cache.GetEditStamp() && index.stamp != 0)
        return index;
    index.stamp = cache.GetEditStamp();
    index.placed = false;
    // The kept picture was painted from the old nodes and goes with them.
    index.kept.reset();
    index.ordered = true;
    index.nodes.clear();
    index.items.clear();
    index.heights.clear();
    index.otherForms.clear();
    const std::size_t count = cache.Nodes().size();
    index.nodes.reserve(count);
    index.items.reserve(count);
    index.heights.reserve(count);
    for (const CShapeCacheItem& item : cache.Nodes()) {
        SLaneNode n;
        n.tickForm = item.time.GetValue().IsTickForm();
        // A time in another form stays 0 here until PlaceLaneIndex converts it.
        n.ticks = n.tickForm ? item.time.GetValue().GetTicks64() : 0;
        n.id = item.id;
        n.subId = item.subId;
        n.selected = item.selected != 0;
        n.last = index.nodes.size() + 1 == count;
        // Ordered: tick times that never go back, a time in any other form only last.
        if (!index.nodes.empty()) {
            const SLaneNode& previous = index.nodes.back();
            // Ticks 10, 20, 15 clear the flag, as does any node after one of another form.
            // FirstToDraw then searches one by one.
            if (!previous.tickForm || (n.tickForm && n.ticks < previous.ticks))
                index.ordered = false;
        }
        if (!n.tickForm)
            index.otherForms.push_back(index.nodes.size());
        index.nodes.push_back(n);
        index.items.push_back(&item);
        // The display height depends on the node and not on the lane, so it is worked out once and
        // only scaled when the lane moves or is resized.
        index.heights.push_back(MapEnvelopeDisplayValue(item, item.value));
    }
    return index;
}

// Removes the indexes that the current paint didn't ask for, along with their kept pictures. The
// cache address serves only as a key here and is not followed.
void CMainsDataView::DropStaleLaneIndexes() {
    for (auto it = m_laneIndex.begin(); it != m_laneIndex.end();)
        it = it->second.paint == m_paintSerial ? std::next(it) : m_laneIndex.erase(it);
}

// Sets each node's pixel position, and recomputes them all only when the view or the lane has
// changed. It has to run before the nodes' x, y or converted ticks are read.
void CMainsDataView::PlaceLaneIndex(SLaneIndex* index, const RECT& lane) {
    // The ruler's pixels follow its zoom: the nodes' places stay good while the ruler, its zoom
    // and scale, the origin and the lane do. Times of another form than ticks follow the tempo
    // and are converted at each paint.
    auto xOf = [this](std::int64_t ticks) {
        // The same limits as in NodeX, so that both ways of painting place a node alike.
        return X16(std::clamp<std::int64_t>(ticks - m_tOrigin, -(std::int64_t{1} << 46), std::int64_t{1} << 46));
    };
    const float zoom = m_pRuler ? m_pRuler->GetZoom() : 0.0f;
    const double scale = m_pRuler ? m_pRuler->GetScale() : 0.0;
    const bool same = index->placed && index->placedRuler == m_pRuler && index->placedZoom == zoom &&
                      index->placedScale == scale && index->placedOrigin == m_tOrigin &&
                      index->placedTop == lane.top && index->placedBottom == lane.bottom;
    if (!same) {
        const int laneHeight = static_cast<int>(lane.bottom - lane.top);
        const int bottom = static_cast<int>(lane.bottom);
        for (std::size_t i = 0; i < index->nodes.size(); ++i) {
            SLaneNode& n = index->nodes[i];
            if (n.tickForm)
                n.x = xOf(n.ticks);
            // As NodeY places it.
            n.y = bottom - static_cast<int>(index->heights[i] * laneHeight);
        }
        index->placed = true;
        index->placedRuler = m_pRuler;
        index->placedZoom = zoom;
        index->placedScale = scale;
        index->placedOrigin = m_tOrigin;
        index->placedTop = lane.top;
        index->placedBottom = lane.bottom;
    }
    // Done at each call, even when the places are still good, because a tempo change alters these
    // ticks without changing anything compared above.
    for (std::size_t i : index->otherForms) {
        SLaneNode& n = index->nodes[i];
        n.ticks = LaneTicks(*index->items[i]);
        n.x = xOf(n.ticks);
    }
}

namespace {

// A node's position in samples, as the cache's searches compare them.
std::int64_t LaneSamples(const CShapeCacheItem& item) {
    return item.time.Get(CachedTime::kSeconds).GetSamples(nullptr, 0);
}

}  // namespace

// Picks the node the walk starts with, or the node count when there is none. With samples 0, 100,
// 200 and 300, position 150 finds 200 as the first later node and returns index 1. A position
// before the first node returns 0.
std::size_t CMainsDataView::SLaneIndex::FirstToDraw(std::int64_t samples) const {
    const std::size_t n = nodes.size();
    // The first node later than the position (n when none) and the first at or after it, as the
    // cache's own searches find them: by halving where the nodes' samples can't go back (tick
    // times in order; a last time of another form no earlier than the one before it), else one
    // by one.
    bool halve = ordered && n >= 2;
    // The order flag covers ticks only, so a last node of another form is compared with its
    // neighbour in samples before halving is relied on.
    if (halve && !nodes[n - 1].tickForm)
        halve = LaneSamples(*items[n - 1]) >= LaneSamples(*items[n - 2]);
    auto firstWhere = [&](auto&& holds) {
        if (!halve) {
            for (std::size_t i = 0; i < n; ++i)
                if (holds(i))
                    return i;
            return n;
        }
        // Nodes before lo fail the test and nodes from hi on pass it; when the two meet, lo is the
        // first that passes, or n.
        std::size_t lo = 0, hi = n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (holds(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    const std::size_t later = firstWhere([&](std::size_t i) { return LaneSamples(*items[i]) > samples; });
    if (later != n && later != 0)
        return later - 1;
    // Reached when no node is later, or when the very first one already is. A position beyond the
    // last node gives n, and the caller draws nothing.
    return firstWhere([&](std::size_t i) { return LaneSamples(*items[i]) >= samples; });
}

// Paints the envelope through the layer, or blends last time's picture when its key still matches.
// Each false return comes before anything is put on the DC, so the caller can still draw the plain
// way.
bool CMainsDataView::DrawEnvelopeLayered(CDC* dc, const RECT& lane, CStream* stream, const CShapeCache& cache,
                                         SLaneIndex& index, std::size_t first) {
    // Other raster modes combine the pen with what is on the DC, which the layer doesn't know
    // about.
    if (dc->GetROP2() != R2_COPYPEN)
        return false;
    RECT visible{0, 0, 0, 0};
    if (dc->GetClipBox(&visible) == ERROR)
        return false;
    // Goes before the key, which takes its zoom, scale and converted ticks from the index.
    PlaceLaneIndex(&index, lane);
    const std::int64_t rightEdge = m_tOrigin + ClientTimeWidth();
    // The layer this envelope finished with last time is blended again while everything it was
    // painted from is the same.
    SLaneIndex::SKeptKey key;
    key.stamp = index.stamp;
    key.ruler = m_pRuler;
    key.zoom = index.placedZoom;
    key.scale = index.placedScale;
    key.origin = m_tOrigin;
    // The picture holds only pixels inside the clip box it was painted for, so a different box
    // needs a new one.
    key.visible = visible;
    key.lane = lane;
    key.rightEdge = rightEdge;
    key.clientWidth = ClientWidth();
    key.first = first;
    key.colour = cache.colour;
    key.emphasised = cache.word != 0;
    key.events = stream->GetEventCount();
    for (std::size_t i : index.otherForms)
        key.otherTicks.push_back(index.nodes[i].ticks);
    if (g_keptEnvelopes && index.kept && index.kept->IsKept() && index.keptKey == key) {
        index.kept->Draw(dc->GetSafeHdc());
        // The current position is moved as well, since blending alone doesn't do it.
        if (index.keptEndSet)
            dc->MoveTo(index.keptEnd.x, index.keptEnd.y);
        ++m_keptDraws;
        return true;
    }
    // Made at the first need and reused, so its bitmap serves later envelopes without being
    // allocated again.
    if (!m_layer)
        m_layer = std::make_unique<CLaneLayer>();
    // Room for an emphasised square and a 2-pixel pen around the lane; anything beyond it that
    // shows sends the envelope to the plain drawing.
    const int pad = kNodeHalf + 4;
    if (!m_layer->Begin(static_cast<int>(lane.top) - pad, static_cast<int>(lane.bottom) + pad, visible))
        return false;
    // LayerShape raises this when it converts times to seconds; it has to start clear for each
    // envelope.
    m_layerReadTempo = false;
    const SLaneNode* walk = index.nodes.data() + first;
    const CShapeCacheItem* const* items = index.items.data() + first;
    // The walk's nodes a0, a1, ...: from the first up to the first at or past the right edge or
    // the last; that one is only the far end of the last segment.
    std::size_t walked = 1;
    std::size_t steps = 1;
    if (!walk[0].last) {
        // For ticks 0, 10, 20 and 30 with the right edge at 15, this stops at 20: three nodes are
        // walked and two segments painted. The mark on the last node ends the loop even when the
        // edge is never reached.
        while (!walk[walked].last && walk[walked].ticks < rightEdge)
            ++walked;
        ++walked;
        steps = walked - 1;
    }
    const int clientWidth = ClientWidth();
    const COLORREF colour = cache.colour;
    const bool emphasised = cache.word != 0;
    const int width = emphasised ? 2 : 1;
    const int half = kNodeHalf + (emphasised ? 1 : 0);
    const COLORREF white = RGB(255, 255, 255);
    // The pixel values are prepared once for each kind of square, since there may be very many
    // nodes.
    const CLaneLayer::SquareInk plainInk =
        CLaneLayer::Ink(colour, LightenColor(colour, 0.45), DarkenColor(colour, 0.25));
    const CLaneLayer::SquareInk selectedInk =
        CLaneLayer::Ink(white, LightenColor(white, 0.45), DarkenColor(white, 0.25));
    POINT endPos{0, 0};
    bool endSet = false;
    // Runs from the last segment to the first, and within each step paints the square before the
    // segment, the exact reverse of the plain walk.
    for (std::size_t k = steps; k-- > 0;) {
        const SLaneNode& a = walk[k];
        const std::size_t kb = k + 1 < walked ? k + 1 : k;
        const SLaneNode& b = walk[kb];
        if (a.id != kLaneBoundary && a.ticks >= m_tOrigin) {
            m_layer->Square(a.x, a.y, half, a.selected ? selectedInk : plainInk);
            // In reverse order the first primitive met is the last one drawn plainly, so the first
            // to set the end position decides it. This is where DrawNode's final LineTo stops.
            if (!endSet) {
                endPos = POINT{a.x + half, a.y - half - 1};
                endSet = true;
            }
        }
        const int x1 = b.last || b.id == kLaneBoundary ? clientWidth : b.x;
        const bool hold = (a.subId != b.subId || a.subId == -1) && a.id != kLaneJoined && b.id != kLaneJoined;
        if (hold) {
            // Dotted, across then down; lines of no length draw nothing, and with many nodes to
            // a column most are.
            if (a.y != b.y)
                m_layer->Line(POINT{x1, a.y}, POINT{x1, b.y}, colour, 1, true);
            if (a.x != x1)
                m_layer->Line(POINT{a.x, a.y}, POINT{x1, a.y}, colour, 1, true);
            // Set even when both lines have no length, because LineTo moves the current position
            // all the same.
            if (!endSet) {
                endPos = POINT{x1, b.y};
                endSet = true;
            }
            continue;
        }
        // Within two columns every drawn shape is the straight line between the nodes: when that
        // lies under taken pixels the shape needn't be read (once the end position is known).
        if (endSet && a.ticks >= m_tOrigin && b.ticks <= rightEdge && x1 <= a.x + 1 &&
            m_layer->Hides(POINT{a.x, a.y}, POINT{x1, b.y}, width))
            continue;
        LayerShape(stream, a, b, *items[k], *items[kb], lane, x1, rightEdge, colour, width, &endPos, &endSet);
    }
    // Something visible fell outside the layer's rows, so the whole layer is dropped. The old
    // picture no longer fits its key either and is marked as not kept.
    if (m_layer->Overflowed()) {
        m_layer->Discard();
        if (index.kept)
            index.kept->Clear();
        return false;
    }
    // A walk that read the tempo map keeps nothing: a tempo change moves what it drew.
    CLanePicture* keep = nullptr;
    if (g_keptEnvelopes && !m_layerReadTempo) {
        if (!index.kept)
            index.kept = std::make_shared<CLanePicture>();
        keep = index.kept.get();
        // The key is stored before Finish has copied the pixels; if that copy fails, the picture
        // reports itself as not kept and the key isn't used.
        index.keptKey = std::move(key);
        index.keptEnd = endPos;
        index.keptEndSet = endSet;
    } else if (index.kept) {
        index.kept->Clear();
    }
    m_layer->Finish(dc->GetSafeHdc(), keep);
    // The DC is left where the plain drawing leaves it.
    if (endSet)
        dc->MoveTo(endPos.x, endPos.y);
    return true;
}

// Layered counterpart of DrawSegment for segments that are not holds. It works from the positions
// already in the index and reads the event's times only for a curve or a cut end, and it reports
// through endPos where the plain drawing would leave the DC.
void CMainsDataView::LayerShape(CStream* stream, const SLaneNode& a, const SLaneNode& b, const CShapeCacheItem& na,
                                const CShapeCacheItem& nb, const RECT& lane, int x1, std::int64_t rightEdge,
                                COLORREF colour, int width, POINT* endPos, bool* endSet) {
    int x0 = a.x;
    int y0 = a.y;
    int y1 = b.y;
    // Keeps the first position reported in the whole reverse walk and ignores later ones.
    auto ends = [&](int x, int y) {
        if (!*endSet) {
            *endPos = POINT{x, y};
            *endSet = true;
        }
    };
    const bool cutLeft = a.ticks < m_tOrigin;
    const bool cutRight = b.ticks > rightEdge;
    const CEvent* event = a.subId >= 0 && a.subId < stream->GetEventCount() ? stream->ReadEvent(a.subId) : nullptr;
    const CShapeEvent* shape = event ? event->GetShape() : nullptr;
    if (!shape)
        return;
    const std::uint32_t curve = shape->GetCurveKind();
    const bool isCurve = curve == MP_CURVE_SQUARE || curve == MP_CURVE_INVSQUARE;
    // As in the plain drawing, other kinds paint nothing and leave the current position alone.
    if (curve != MP_CURVE_LINEAR && !isCurve)
        return;
    double start = 0.0, duration = 0.0;
    const double va = shape->GetStartValue();
    const double vb = shape->GetEndValue();
    // An uncut straight line needs only the nodes' pixels. Anything else depends on the tempo
    // through seconds, and the flag then stops the finished layer from being kept.
    if (cutLeft || cutRight || isCurve) {
        m_layerReadTempo = true;
        const CXTime shapeStart = LaneEventStart(stream, *event);
        start = shapeStart.GetSeconds();
        duration = (shapeStart + shape->GetDuration()).GetSeconds() - start;
    }
    auto curveAt = [&](double seconds) {
        double v = va;
        if (FAILED(EvaluateShapeCurve(&v, seconds, curve, start, duration, va, vb)))
            v = va;
        return v;
    };
    ITimeConvert* converter = stream->GetConverter();
    if (cutLeft) {
        x0 = 0;
        y0 = NodeY(na, curveAt(CXTime(converter, std::int64_t{m_tOrigin}).GetSeconds()), lane);
    }
    if (cutRight) {
        x1 = ClientWidth();
        y1 = NodeY(nb, curveAt(CXTime(converter, std::int64_t{rightEdge}).GetSeconds()), lane);
    }
    // Returns without reporting an end position, because GDI's Polyline doesn't move the current
    // one.
    if (isCurve && x1 > x0 + 1) {
        CurvePoints(na, nb, b.x, curve, start, duration, va, vb, lane, x0, x1);
        if (!m_points.empty())
            m_layer->Polyline(m_points.data(), static_cast<int>(m_points.size()), colour, width);
        return;
    }
    // A line of no length is skipped, but its end still counts as the position, as it would after
    // LineTo.
    if (x0 != x1 || y0 != y1)
        m_layer->Line(POINT{x0, y0}, POINT{x1, y1}, colour, width, false);
    ends(x1, y1);
}

// Draws with a white XOR pen, which inverts the pixels, so a second call with the same time and
// origin removes the line.
void CMainsDataView::DrawNowLine(CDC* dc, std::int64_t t) {
    if (!m_pRuler || !dc)
        return;
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    const HGDIOBJ old = dc->SelectObject(pen);
    const int rop = dc->SetROP2(R2_XORPEN);
    // The distance is held to the 16-bit range before it becomes a coordinate.
    const int x = static_cast<int>(
        std::clamp<std::int64_t>(m_pRuler->TimeToPixel(t) - m_pRuler->TimeToPixel(m_tOrigin), -32768, 32767));
    dc->MoveTo(x, 0);
    dc->LineTo(x, m_rcClient.bottom);
    dc->SetROP2(rop);
    dc->SelectObject(old);
    ::DeleteObject(pen);
}

// Removes the old line by drawing it again, then draws the new one. This works only while
// m_tNowLine names the line that is on the screen.
void CMainsDataView::MoveNowLine(LPARAM object) {
    CQuorvaneDoc* doc = Doc();
    (void)doc;
    std::int64_t next = 0;
    // During playback the argument carries the position in whole ticks, scaled here to the pane's
    // finer units; otherwise the ruler is asked.
    if (IsPlaying())
        next = m_pRuler ? static_cast<std::int64_t>(static_cast<std::int32_t>(object)) * kLaneTick : 0;
    else
        next = m_pRuler ? m_pRuler->GetNowTime() : 0;
    const std::int64_t end = m_tOrigin + ClientTimeWidth();
    const std::int64_t old = m_tNowLine;
    if (m_hWnd && m_pRuler) {
        CClientDC dc(this);
        // The new position is out of view, so an old line that was visible is removed and none is
        // drawn.
        if (next < m_tOrigin || next >= end) {
            if (old >= m_tOrigin && old < end)
                DrawNowLine(&dc, old);
        } else if (m_pRuler->TimeToPixel(old) != m_pRuler->TimeToPixel(next)) {
            if (old >= m_tOrigin && old < end)
                DrawNowLine(&dc, old);
            DrawNowLine(&dc, next);
        }
    }
    // Also stored when both times fall on the same pixel and nothing was redrawn: the line on the
    // screen still matches.
    m_tNowLine = next;
}

// ------------------------------------------------------------------------------- the mouse

void CMainsDataView::MoveNowTo(std::int64_t t) {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!m_pRuler || !seq)
        return;
    // The present position is scaled to the same units, so whole tick 960 compares as 62914560. An
    // unchanged position isn't set again.
    if (t != seq->GetNowTicks() * kLaneTick)
        m_pRuler->SetNowTime(t);
}

void CMainsDataView::OnLButtonDown(UINT flags, POINT point) {
    ResetAutoScroll();
    // The press point is kept for the whole drag: OnMouseMove builds the band from its time and y,
    // and OnLButtonUp takes the first row from it.
    m_hit = CToolHit{};
    m_hit.x = point.x;
    m_hit.y = point.y;
    m_hit.time = PointToTime(point.x, FALSE);
    m_hit.anchorRow = RowFromY(point.y);
    if (m_frame)
        m_frame->ActivateStripPane(3);
    if (!m_pRuler)
        return;
    // The active tool is offered the press first. If it takes it, the lanes do nothing more, and
    // the flag sends the release to the tool as well.
    m_toolTookPress = m_tool && m_tool->IsActive() && m_tool->OnLButtonDown(this, flags, point);
    if (m_toolTookPress)
        return;
    m_pRuler->SetInteractionMode(7);
    m_hit.anchorRow = RowFromY(point.y);
    const bool alt = ::GetKeyState(VK_MENU) < 0;
    m_bAltDrag = alt ? TRUE : FALSE;
    CQuorvaneDoc* doc = Doc();
    // A plain or Alt press clears the selection, while Shift or Ctrl without Alt keeps it.
    if (alt || !(flags & (MK_SHIFT | MK_CONTROL))) {
        // Comes before the deselecting, while it is still known which envelopes were selected and
        // need repainting.
        InvalidateSelectedEnvelopes();
        DeselectEnvelopePoints();
        if (doc)
            doc->NotifySelectionChanged(nullptr);
        if (m_hWnd)
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    if (alt) {
        const std::int64_t t = m_tOrigin + m_pRuler->PixelToTime(point.x);
        const RECT row = GetRowRect(m_hit.anchorRow, -1);
        m_band.Clear();
        // The band starts with no length in time but with the full height of the pressed row.
        m_band.tStart = m_band.tEnd = t;
        m_band.top = row.top;
        m_band.bottom = row.bottom;
        ::SetCapture(m_hWnd);
        ::UpdateWindow(m_hWnd);
        // The band keeps the pointer's times; what is drawn is snapped.
        m_drawnBand = m_band;
        SnapRange(&m_drawnBand.tStart, 0);
        // No band is on the screen yet, so there is no old one to pass.
        InvertDragRect(this, nullptr, &m_drawnBand);
    }
}

void CMainsDataView::OnMouseMove(UINT flags, POINT point) {
    m_lastMouse = point;
    m_ptMouse = point;
    if (!m_pRuler)
        return;
    const int x = point.x > 0 ? point.x : 0;
    // Windows cancels leave tracking once it has sent the message, so it is requested again with
    // each move.
    TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&tme);
    // The time tip is refreshed only when the pointer has moved sideways, since its time depends
    // on x alone.
    if (point.x != m_lastMoveX && m_frame)
        m_frame->ShowCursorTimeTip(PointToTime(x, FALSE));
    m_lastMoveX = point.x;
    if (!m_bAltDrag) {
        ++m_toolMoveDepth;
        const BOOL taken = m_tool && m_tool->IsActive() ? m_tool->OnMouseMove(this, flags, point) : FALSE;
        --m_toolMoveDepth;
        if (taken)
            return;
    }
    ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
    if (!m_bAltDrag)
        return;
    if (x >= 0 && x <= ClientWidth() && point.y >= 0 && point.y <= m_rcClient.bottom) {
        SelectionRange now = m_band, moved = m_band;
        moved.tEnd = m_tOrigin + m_pRuler->PixelToTime(x);
        moved.bottom = point.y;
        SnapRange(&now.tStart, 0);
        SnapRange(&moved.tStart, 0);
        // The pointer is inside the pane and the band would come out the same, so it isn't
        // redrawn.
        if (now.tStart == moved.tStart && now.tEnd == moved.tEnd && now.top == moved.top && now.bottom == moved.bottom)
            return;
    }
    POINT at = point;
    const BOOL scrolled = AutoScroll(this, at, 0, 0, 24);
    SelectionRange next = m_band;
    // The band is built from the press point at each move, not from the last band, so dragging
    // back across the start works. The swaps below then put the ends in order: a press at y 50
    // dragged to 10 gives 10 to 50.
    next.tStart = m_hit.time;
    next.tEnd = PointToTime(at.x, FALSE);
    next.top = m_hit.y;
    next.bottom = std::clamp<int>(at.y, 0, static_cast<int>(m_rcClient.bottom));
    if (next.tStart > next.tEnd)
        std::swap(next.tStart, next.tEnd);
    if (next.top > next.bottom)
        std::swap(next.top, next.bottom);
    // Whole rows: from the top of the upper row to the bottom of the lower one.
    const RECT upper = GetRowRect(RowFromY(next.top), -1);
    const RECT lower = GetRowRect(RowFromY(next.bottom), -1);
    // The band is stretched to whole rows only when the two row rectangles span some height;
    // otherwise it keeps the pointer's own limits.
    if (lower.bottom > upper.top) {
        next.top = upper.top;
        next.bottom = lower.bottom;
    }
    m_band = next;
    SelectionRange drawn = next;
    SnapRange(&drawn.tStart, 0);
    // The call gets the band last drawn together with the new one, so m_drawnBand has to be
    // updated right after it.
    InvertDragRect(this, &m_drawnBand, &drawn);
    m_drawnBand = drawn;
    if (scrolled)
        TrackMouseHold(m_hWnd, nullptr, 100);
}

void CMainsDataView::OnLButtonUp(UINT flags, POINT point) {
    if (m_pRuler)
        m_pRuler->EndSnap();
    FocusFrame();
    // The tool that took the press gets the release, and the lanes' own handling below is skipped.
    if (!m_bAltDrag && m_toolTookPress && m_tool) {
        m_toolTookPress = false;
        m_tool->OnLButtonUp(this, flags, point);
        return;
    }
    if (!m_pRuler)
        return;
    m_pRuler->SetInteractionMode(1);
    CQuorvaneDoc* doc = Doc();
    // Only a click without Shift, Ctrl or an Alt drag, with playback stopped, moves the now time.
    if (!IsPlaying() && !m_bAltDrag && !(flags & (MK_SHIFT | MK_CONTROL)) && m_frame &&
        m_frame->GetSetNowOnLeftClick())
        MoveNowTo(m_pRuler->SnapTime(m_tOrigin + m_pRuler->PixelToTime(point.x), FALSE));
    // The selection is made only if the mouse is still captured; a drag that lost its capture goes
    // straight to the clean-up at the end.
    if (::GetCapture() && m_bAltDrag) {
        InvertDragRect(this, &m_drawnBand, nullptr);
        const int y = std::clamp<int>(point.y, 0, static_cast<int>(m_rcClient.bottom));
        ::ReleaseCapture();
        auto step = [this](std::int64_t t) {
            // Adding half a tick rounds to the nearest whole one: 98304 is 1.5 ticks and becomes
            // 2. Negative times count as 0.
            const auto tick = static_cast<std::int32_t>((std::max<std::int64_t>(t, 0) + kLaneTick / 2) / kLaneTick);
            return std::int64_t{m_pRuler->GetSnapStepAt(tick)} * kLaneTick;
        };
        std::int64_t start = std::min(m_band.tStart, m_band.tEnd);
        std::int64_t end = std::max(m_band.tStart, m_band.tEnd);
        // Each end is moved outward by half its own snap step before snapping. With a step of 480
        // ticks, a band from 1000 to 1100 is handed to SnapTime as 760 and 1340.
        start = m_pRuler->SnapTime(std::max<std::int64_t>(0, start - step(start) / 2), FALSE);
        end = m_pRuler->SnapTime(end + step(end) / 2, FALSE);
        if (end < start)
            end = start;
        auto* selection = doc ? dynamic_cast<CTrkEvtSelection*>(doc->GetSelection()) : nullptr;
        if (selection) {
            CSeq* seq = doc->GetSeq();
            const CXTime from(seq ? seq->GetTimeServer() : nullptr, std::int64_t{start});
            const CXTime thru(seq ? seq->GetTimeServer() : nullptr, std::int64_t{end});
            selection->SetFromThru(from, thru);
            // The range is read back from the selection, so the streams below are selected with
            // the limits it actually holds.
            const CXTime selFrom = selection->GetFrom();
            const CXTime selThru = selection->GetThru();
            const int rowA = m_hit.anchorRow, rowB = RowFromY(y);
            // Covers each row from the pressed one to the one under the release, whichever is
            // higher.
            for (int row = std::min(rowA, rowB); row <= std::max(rowA, rowB); ++row) {
                std::vector<CStream*> streams;
                if (!GetRowStreams(row, &streams))
                    continue;
                for (CStream* s : streams)
                    if (s->GetEnvelopeShown() && s->IsStreamClass(CStream::kClassAutomation))
                        selection->SelectStreamInRange(s, &selFrom, &selThru);
            }
            InvalidateSelectedEnvelopes();
        }
        // Follows the change of the selection, so that the nodes are brought into line with the
        // new range before others are notified.
        SyncNodeSelection();
        if (doc)
            doc->NotifySelectionChanged(this);
        if (m_hWnd)
            ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    // Clears the Alt drag flag, which the code above still needed, and sets the ruler's mode again
    // for all the ways that lead here.
    OnCancelMode();
}

void CMainsDataView::OnCancelMode() {
    if (m_pRuler)
        m_pRuler->SetInteractionMode(1);
    m_bAltDrag = FALSE;
    FocusFrame();
}

void CMainsDataView::OnRButtonUp(UINT, POINT point) {
    // Works like the left click's now-time setting, but with its own option and without looking at
    // the modifier keys.
    if (m_frame && m_frame->GetSetNowOnRightClick() && !IsPlaying() && m_pRuler)
        MoveNowTo(m_pRuler->SnapTime(m_tOrigin + m_pRuler->PixelToTime(point.x), FALSE));
}
