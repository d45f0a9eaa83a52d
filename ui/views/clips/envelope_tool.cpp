// The envelope tool's gestures: hit testing, node selection, the press-drag-release state
// machine, dragging selected nodes and the live edit of the envelope stream.
#include "ui/views/clips/envelope_tool.h"
#include "ui/views/clips/envelopes/envelope_manager.h"
#include "ui/views/clips/envelope_tool_nodes.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdlib>
#include <limits>

#include "interfaces/audio_bus.h"
#include "interfaces/automation.h"
#include "interfaces/fx_chain.h"
#include "interfaces/media_params.h"
#include "interfaces/mp_curve_type.h"
#include "interfaces/project_document.h"
#include "interfaces/stream_project.h"
#include "interfaces/stream_track.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/event_records.h"
#include "model/undo/shape_records.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "panels/valuetext/param_value_text.h"
#include "ui/shell/attributes/connection_attributes_ex.h"
#include "platform/com/task_mem.h"
#include "platform/com/unknown.h"
#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/commands/selection.h"
#include "ui/commands/shape_cache.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/tool_view_owner.h"
#include "ui/views/clips/envelopes/envelope_names.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace envtool {

// Stands for "no unselected neighbour on this side". ComputeDragBounds starts both gaps at this
// value and lowers them with std::min, so a selection with nothing unselected after it keeps it
// and can move right almost without limit.
constexpr std::int64_t kNoGap = 2147483647;
// 101/127: the fader position of unity gain.
constexpr double kUnityFader = 101.0 / 127.0;

// Node times are compared in samples throughout the tool, the same unit in which XToSamples gives
// the mouse position, so a node and a pointer can be compared directly.
std::int64_t Samples(const CShapeCacheItem& node) {
    return node.time.Get(CachedTime::kSeconds).GetSamples(nullptr, 0);
}
// Positions and vertical distances are worked out on the display scale that ValueToY expects. A
// node keeps its own value, so what a drag works out here has to go back through
// UnmapEnvelopeDisplayValue before it is stored.
double Display(const CShapeCacheItem& node) { return MapEnvelopeDisplayValue(node, node.value); }
double DisplayOf(const CShapeCacheItem& node, double value) { return MapEnvelopeDisplayValue(node, value); }

bool HasEnvelope(CStream* stream) {
    return stream && stream->IsStreamClass(CStream::kClassAutomation) && stream->HasEnvelopeObject();
}

// The container GUID of the parameter decides the kind. Clip envelopes are drawn in lanes and can
// be hit only inside their clip's rectangle; for the others LaneOf answers -1.
bool IsClipEnvelope(const CShapeCache* cache) {
    return cache && cache->param.containerGuid == envelope_ids::kClipContainer;
}

GUID ClipGuidOf(CStream* stream) {
    GUID g = GUID_NULL;
    if (stream)
        stream->GetClipGuid(&g);
    return g;
}

// The last node whose sample time is not after the time; the end when none.
CShapeCache::NodePos FindNodeBefore(CShapeCache* cache, std::int64_t samples) {
    // The early break relies on the nodes being in ascending time order. With nodes at 0, 100, 100
    // and 200 samples, a time of 100 returns the second node at 100, and a time before the first
    // node returns the end, which callers must check.
    CShapeCache::NodeList& nodes = cache->EditNodes();
    auto found = nodes.end();
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        if (Samples(*it) > samples)
            break;
        found = it;
    }
    return found;
}

bool KeyDown(int vk) { return ::GetKeyState(vk) < 0; }

CXTime SampleTime(ITimeConvert* converter, std::int64_t samples) {
    CXTime t(converter, std::int64_t{0});
    t.SetSamples(samples, 0);
    return t;
}

// Drops the 16 fraction bits of the 48.16 time and clamps the result to a non-negative 32-bit
// value: 62914560 becomes 960, a negative time becomes 0, and a huge one stops at 0x7FFFFFFF.
std::int32_t WholeTicks(const CXTime& t) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t.GetTicks64() >> 16, 0, 0x7FFFFFFF));
}

// Built on operator< alone: two times are equal when neither lies before the other.
bool Differ(const CXTime& a, const CXTime& b) { return a < b || b < a; }

// One tick in the 48.16 time of the sequence.
constexpr std::int64_t kTickUnit = 65536;

}  // namespace envtool

using namespace envtool;

CEnvelopeTool::CEnvelopeTool(std::int32_t id, CToolView* toolView, CQuorvaneDoc* doc)
    : CMouseTool(id, ::LoadCursorW(nullptr, MAKEINTRESOURCEW(1361)), doc, toolView) {
    m_hSegmentCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(1354));
    m_hNodeCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(1355));
    CAppRegKey key(u"ToolView", 0, kRegRootCurrentUser, FALSE);
    // A setting of 0 is raised to 1, so that nodes stay hittable whatever the user enters.
    std::uint32_t border = key.GetDWord(u"EnvelopeHitTestBorder", 3);
    if (border == 0)
        border = 1;
    // The limit is applied while the number is still unsigned, so that a huge registry value
    // cannot turn negative in the cast. The default of 3 gives a tolerance of 5 pixels on each
    // side, 0 gives 3, and 5000 gives 1002.
    m_nHitBorder = static_cast<std::int32_t>(std::min<std::uint32_t>(border, 1000)) + 2;
}

// A tool destroyed in the middle of a drag takes the half-made edit back and frees the undo record
// and the working copy, both of which it still owns.
CEnvelopeTool::~CEnvelopeTool() { AbortLiveEdit(); }

// --------------------------------------------------------------------------- geometry

int CEnvelopeTool::NodeX(const CShapeCacheItem& node) {
    // The x is relative to the time at the view's left edge, so nodes scrolled out to the left get
    // negative values. Without a ruler the result is 0.
    ITimeRuler* ruler = m_pToolView ? m_pToolView->m_pRuler : nullptr;
    if (!ruler)
        return 0;
    const std::int64_t ticks = node.time.Get(CachedTime::kTicks).GetTicks64();
    return static_cast<int>(ruler->TimeToPixel(ticks) - ruler->TimeToPixel(m_pToolView->m_tOrigin));
}

// The lane is that of the mouse position, not one looked up for the clip, so y must lie in the row
// the cache belongs to. A negative lane from the row test is raised to 0, which keeps -1 free for
// envelopes that are not clip envelopes.
int CEnvelopeTool::LaneOf(CShapeCache* cache, int y) {
    if (!IsClipEnvelope(cache))
        return -1;
    int row = -1;
    int lane = 0;
    m_pToolView->HitTestRow(y, &row, &lane, nullptr);
    return std::max(lane, 0);
}

CShapeCache* CEnvelopeTool::FirstActiveCache(int row) {
    std::vector<CShapeCache*>* list = nullptr;
    if (!m_pToolView || !m_pToolView->GetRowItem(row, &list, nullptr) || !list)
        return nullptr;
    // The word field is the active mark that MarkActiveCaches sets at the press. The live edit,
    // the commit and the cancel all find their stream through it.
    for (CShapeCache* cache : *list)
        if (cache->word && HasEnvelope(cache->stream))
            return cache;
    return nullptr;
}

// --------------------------------------------------------------------------- hit testing

int CEnvelopeTool::CollectEnvelopeStreams(CTrack* track, std::int64_t time, std::vector<CStream*>* streams) {
    // Gathers candidates from three sources: the track's own streams, those linked to the current
    // clip, and those linked to the last clip found at the time. The order matters, because
    // HitTest walks the list backwards and so prefers the clip under the pointer. A stream may be
    // listed twice, which costs a second test but changes no result. The count returned includes
    // such repeats.
    if (!track || !streams)
        return 0;
    streams->clear();
    auto take = [streams](CStream* s) {
        if (HasEnvelope(s))
            streams->push_back(s);
    };
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
        take(track->GetStreamAt(i));
    // When the tool is exclusive, the current clip's envelopes stay candidates even where the
    // pointer's time is outside the clip, provided the clip is on this track.
    if (m_bExclusive && m_pToolView)
        if (CStream* current = m_pToolView->GetCurrentClip())
            if (current->GetTrack() == static_cast<IStreamTrack*>(track))
                for (CStream* s : current->GetLinkedStreams())
                    take(s);
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    if (seq) {
        std::vector<CStream*> clips;
        const CXTime at(seq->GetTimeServer(), time);
        track->CollectStreamsInRange(at, &clips, 0, track->IsAudioTrack() ? CStream::kClassAudio : CStream::kClassMidi);
        if (!clips.empty())
            for (CStream* s : clips.back()->GetLinkedStreams())
                take(s);
    }
    return static_cast<int>(streams->size());
}

// Finds the topmost envelope part at a point. Each candidate stream is walked from the last node
// at or before the pointer: nodes within the hit border win at once, and the first node beyond the
// border closes the segment to be tested. The out pointers may be null and are written on a hit
// alone, so callers must initialise them.
int CEnvelopeTool::HitTest(int x, int y, CTrack** outTrack, CStream** outStream, CShapeCache** outCache,
                           CShapeCacheItem** outLeft, CShapeCacheItem** outRight) {
    if (!m_pToolView || !m_pToolView->m_pRuler)
        return kHitNone;
    CTrack* track = m_pToolView->TrackFromPoint(x, y);
    if (!track)
        return kHitNone;
    const std::int64_t time = m_pToolView->m_pRuler->PixelToTime(x) + m_pToolView->m_tOrigin;
    int row = -1;
    m_pToolView->HitTestRow(y, &row, nullptr, nullptr);
    std::vector<CStream*> streams;
    if (!CollectEnvelopeStreams(track, time, &streams))
        return kHitNone;
    const std::int64_t samples = m_pToolView->XToSamples(x);
    const POINT point{x, y};
    for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
        CStream* stream = *it;
        if (IsClipLocked(stream))
            continue;
        CShapeCache* cache = m_pToolView->GetShapeCache(row, stream);
        if (!cache)
            continue;
        const int lane = LaneOf(cache, y);
        // A clip envelope counts only inside the rectangle of the clip it is linked to. Without
        // this test its line could be grabbed where the clip is not drawn.
        if (IsClipEnvelope(cache)) {
            const RECT* r = m_pToolView->GetStreamRect(stream->FindPrimaryLinkedStream());
            if (!r || !::PtInRect(r, point))
                continue;
        }
        auto node = FindNodeBefore(cache, samples);
        CShapeCacheItem* prev = nullptr;
        for (; node != cache->EditNodes().end(); ++node) {
            const int nx = NodeX(*node);
            const int ny = m_pToolView->ValueToY(row, Display(*node), lane);
            if (std::abs(nx - x) <= m_nHitBorder && std::abs(ny - y) <= m_nHitBorder) {
                auto next = std::next(node);
                if (outTrack)
                    *outTrack = track;
                if (outStream)
                    *outStream = stream;
                if (outCache)
                    *outCache = cache;
                if (outLeft)
                    *outLeft = &*node;
                if (outRight)
                    *outRight = next == cache->EditNodes().end() ? nullptr : &*next;
                // A node with subId -1 has no event behind it and cannot be dragged as a node, so
                // it is reported as part of the line. The right node is null when the hit one is
                // the last.
                return node->subId == -1 ? kHitShape : kHitNode;
            }
            // Nodes are in time order, so none after this one can be near the pointer. With a
            // border of 5 and the pointer at x 100, nodes at 40 and 160 lead here at 160: the
            // segment from 40 to 160 is tested and the walk ends, hit or not.
            if (nx > x + m_nHitBorder) {
                if (prev) {
                    const int kind = HitTestSegment(x, y, cache, prev, &*node);
                    if (kind == kHitShape || kind == kHitFlat) {
                        if (outTrack)
                            *outTrack = track;
                        if (outStream)
                            *outStream = stream;
                        if (outCache)
                            *outCache = cache;
                        if (outLeft)
                            *outLeft = prev;
                        if (outRight)
                            *outRight = &*node;
                        return kind;
                    }
                }
                break;
            }
            prev = &*node;
        }
    }
    return kHitNone;
}

int CEnvelopeTool::HitTestSegment(int x, int y, CShapeCache* cache, CShapeCacheItem* left, CShapeCacheItem* right) {
    if (!cache || !left || !right || !HasEnvelope(cache->stream) || !m_pToolView->TrackFromPoint(x, y))
        return kHitNone;
    // HitTest finds the pair by time and border; this check makes sure the pointer really lies
    // between the two nodes before a value is computed for it.
    if (NodeX(*left) > x || x > NodeX(*right))
        return kHitNone;
    int row = -1;
    m_pToolView->HitTestRow(y, &row, nullptr, nullptr);
    const int lane = LaneOf(cache, y);
    // A start or joint on the left with an end or joint on the right means that an event runs
    // between the nodes, so its curve must be evaluated. Every other pair is a gap in which the
    // left node's value is held, and comparing with that one height is enough.
    const bool shape = (left->id == kShapeStart || left->id == kJoint) && (right->id == kShapeEnd || right->id == kJoint);
    if (shape) {
        CEvent event;
        double value = 0.0;
        // For a joint, subId names the event that begins there, so the left node's subId is the
        // event under the pointer in both cases.
        if (!AbsShape(cache->stream, left->subId, &event))
            return kHitNone;
        const CShapeEvent* s = event.GetShape();
        const CXTime at(cache->stream->GetConverter(),
                        m_pToolView->m_tOrigin + m_pToolView->m_pRuler->PixelToTime(x));
        // If the curve cannot be evaluated, its end value stands in, so the segment can still be
        // hit at that height.
        if (FAILED(CShapeEvent::GetValueAt(&value, s, at, CShapeCache::IsGainParam(cache->param.paramGuid))))
            value = s->GetEndValue();
        return std::abs(m_pToolView->ValueToY(row, DisplayOf(*left, value), lane) - y) <= m_nHitBorder ? kHitShape
                                                                                                      : kHitNone;
    }
    return std::abs(m_pToolView->ValueToY(row, Display(*left), lane) - y) <= m_nHitBorder ? kHitFlat : kHitNone;
}

// --------------------------------------------------------------------------- selection

void CEnvelopeTool::MarkActiveCaches(int row, const CShapeCache& hit, CStream* stream) {
    // Makes the pressed parameter the row's active one: a cache is marked when its parameter GUID,
    // parameter number and clip GUID all match the hit, and the mark of every other cache in the
    // row is cleared. Drags, bounds and commits then leave unmarked caches alone.
    std::vector<CShapeCache*>* list = nullptr;
    if (!m_pToolView || !m_pToolView->GetRowItem(row, &list, nullptr) || !list)
        return;
    const GUID clip = ClipGuidOf(stream);
    for (CShapeCache* cache : *list) {
        const bool active = cache->param.paramGuid == hit.param.paramGuid &&
                            cache->param.paramNumber == hit.param.paramNumber && ClipGuidOf(cache->stream) == clip;
        cache->word = active ? 1 : 0;
        // In exclusive use the clip becomes the current clip too, which lets
        // CollectEnvelopeStreams find its envelopes again wherever the next press falls on the
        // track.
        if (active && m_bExclusive && IsClipEnvelope(cache) && cache->stream)
            if (CStream* primary = cache->stream->FindPrimaryLinkedStream())
                m_pToolView->SetCurrentClip(primary);
    }
    m_pToolView->InvalidateRow(row, nullptr);
}

// Selection is kept in two places, the node's own flag and the document's selection, and this
// method changes both together. Nodes without an event (subId below 0) have nothing to register in
// the document, so they get the flag alone.
void CEnvelopeTool::SetNodeSelected(CStream* stream, CShapeCacheItem* node, BOOL select) {
    if (!node)
        return;
    node->selected = select ? 1 : 0;
    auto* selection = m_pDoc ? dynamic_cast<CTrkEvtSelection*>(m_pDoc->GetSelection()) : nullptr;
    if (!selection || !stream || node->subId < 0)
        return;
    if (select)
        selection->SelectEvent(stream, node->subId);
    else
        selection->DeselectEvent(stream, node->subId);
}

void CEnvelopeTool::ClearSelection() {
    if (m_pToolView)
        m_pToolView->DeselectEnvelopePoints();
    if (m_pDoc)
        m_pDoc->NotifySelectionChanged(nullptr);
}

// Deselects the events of the clip that the envelope hangs on, not those of the envelope itself,
// so that a press on the envelope does not leave the clip's own events selected beside the nodes.
void CEnvelopeTool::ClearLinkedStreamSelection(CStream* stream) {
    CStream* primary = stream ? stream->FindPrimaryLinkedStream() : nullptr;
    auto* selection = m_pDoc ? dynamic_cast<CTrkEvtSelection*>(m_pDoc->GetSelection()) : nullptr;
    if (primary && selection)
        selection->DeselectStreamEvents(primary);
}

// Works on every envelope in the row, not just the active one, so nodes of several envelopes that
// lie on top of each other are selected together. Nodes without an event are passed over.
void CEnvelopeTool::SelectNodesAtPoint(int row, int x, int y, BOOL select) {
    std::vector<CShapeCache*>* list = nullptr;
    if (!m_pToolView || !m_pToolView->GetRowItem(row, &list, nullptr) || !list)
        return;
    const std::int64_t samples = m_pToolView->XToSamples(x);
    for (CShapeCache* cache : *list) {
        if (!HasEnvelope(cache->stream))
            continue;
        const int lane = LaneOf(cache, y);
        for (auto node = FindNodeBefore(cache, samples); node != cache->EditNodes().end(); ++node) {
            const int nx = NodeX(*node);
            if (nx > x + m_nHitBorder)
                break;
            if (node->subId < 0)
                continue;
            if (std::abs(nx - x) <= m_nHitBorder &&
                std::abs(m_pToolView->ValueToY(row, Display(*node), lane) - y) <= m_nHitBorder)
                SetNodeSelected(cache->stream, &*node, select);
        }
    }
}

void CEnvelopeTool::SelectNodesInRect(int row, std::int64_t fromSamples, std::int64_t toSamples, double bottom,
                                      double top, BOOL select) {
    std::vector<CShapeCache*>* list = nullptr;
    if (!m_pToolView || !m_pToolView->GetRowItem(row, &list, nullptr) || !list)
        return;
    for (CShapeCache* cache : *list) {
        if (!HasEnvelope(cache->stream))
            continue;
        auto node = FindNodeBefore(cache, fromSamples);
        // The band may begin before the first node, where FindNodeBefore has nothing to return.
        // The walk then starts at the first node instead of selecting nothing.
        if (node == cache->EditNodes().end())
            node = cache->EditNodes().begin();
        for (; node != cache->EditNodes().end(); ++node) {
            const std::int64_t s = Samples(*node);
            if (s > toSamples)
                break;
            if (node->subId < 0 || s < fromSamples)
                continue;
            // Both value limits are inclusive and on the display scale, as YToValue gives them for
            // the band's edges. With limits of 0.25 and 0.75, a node shown at exactly 0.75 is
            // taken.
            const double v = Display(*node);
            if (v >= bottom && v <= top)
                SetNodeSelected(cache->stream, &*node, select);
        }
    }
}

// --------------------------------------------------------------------------- drawing and timers

void CEnvelopeTool::DrawFrame(CWnd* view, const RECT& rect, int style, int width) {
    if (!view || !view->GetSafeHwnd() || ::IsRectEmpty(&rect))
        return;
    CClientDC dc(view);
    CPen pen;
    pen.CreatePen(style, width, RGB(0, 0, 0));
    HGDIOBJ oldPen = dc.SelectObject(pen.m_hObject);
    HGDIOBJ oldBrush = dc.SelectObject(::GetStockObject(NULL_BRUSH));
    // R2_NOT inverts the pixels under the pen, so drawing the same rectangle again with the same
    // style and width erases it. Callers must therefore repeat the last frame exactly before they
    // change m_rcDrag.
    const int oldRop = dc.SetROP2(R2_NOT);
    RECT r = rect;
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    dc.Rectangle(r.left, r.top, r.right, r.bottom);
    // The old objects go back into the device context before the pen is destroyed, since GDI does
    // not delete an object that is still selected.
    dc.SetROP2(oldRop);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

void CEnvelopeTool::ArmHoverTimer(CWnd* view, BOOL on) {
    if (!view || !view->GetSafeHwnd())
        return;
    // Setting a timer again under the same id restarts its 150 ms. As OnMouseMove does this on
    // each idle move, the tip appears once the mouse has come to rest.
    if (on)
        view->SetTimer(kHoverTimer, 150, nullptr);
    else
        view->KillTimer(kHoverTimer);
}

// --------------------------------------------------------------------------- messages

BOOL CEnvelopeTool::OnKeyDown(CWnd* view, UINT nChar, UINT, UINT) {
    if (!view)
        return FALSE;
    if (nChar == VK_ESCAPE) {
        CancelDrag(view);
        return TRUE;
    }
    return m_bExclusive;
}

BOOL CEnvelopeTool::ApplyCursor(CWnd*) {
    if (m_bExclusive && m_hCursor)
        ::SetCursor(m_hCursor);
    return m_bExclusive;
}

// Starts one of two gestures and records it in m_nState: 1 is a press on an envelope that may
// become a drag (2), and 3 is a selection band begun on empty space. FALSE leaves the click
// unhandled: while recording, for an Alt press, and for a miss when the tool is not exclusive. The
// selection has to be settled before the drag bounds are computed, because the bounds depend on
// which nodes are selected.
BOOL CEnvelopeTool::OnLButtonDown(CWnd* view, UINT flags, POINT point) {
    CQuorvaneApp* app = GetQuorvaneApp();
    if (app && app->m_bRecording.load())
        return FALSE;
    m_ptLastDrag = point;
    ArmHoverTimer(view, FALSE);
    // Alt asks for the host's own gesture (a time range): the tool chosen alone tells the host so.
    if (KeyDown(VK_MENU)) {
        if (m_bExclusive)
            m_pToolView->SetAltDrag();
        return FALSE;
    }
    const BOOL shift = (flags & MK_SHIFT) ? TRUE : FALSE;
    const BOOL ctrl = (flags & MK_CONTROL) ? TRUE : FALSE;
    CTrack* track = nullptr;
    CStream* stream = nullptr;
    CShapeCache* cache = nullptr;
    CShapeCacheItem* left = nullptr;
    CShapeCacheItem* right = nullptr;
    const int kind = HitTest(point.x, point.y, &track, &stream, &cache, &left, &right);
    BOOL changed = FALSE;
    if (kind == kHitNone) {
        if (!m_bExclusive)
            return FALSE;
        if (CStream* old = m_pToolView->GetCurrentClip()) {
            m_pToolView->SetCurrentClip(nullptr);
            m_pToolView->RedrawStream(old);
        }
        // Outside all tracks there is no row for a band to select in, so the press is taken but no
        // gesture starts.
        if (!m_pToolView->TrackFromPoint(point.x, point.y)) {
            CMouseTool::OnLButtonDown(view, flags, point);
            return TRUE;
        }
        m_nRow = -1;
        int lane = 0;
        m_pToolView->HitTestRow(point.y, &m_nRow, &lane, nullptr);
        m_nLane = -1;
        m_nState = 3;
        ::SetCapture(view->GetSafeHwnd());
        // With Shift or Ctrl held the existing selection stays, because at the release such a band
        // takes nodes out of it.
        if (!shift && !ctrl) {
            ClearSelection();
            changed = TRUE;
        }
        m_rcDrag = RECT{point.x, point.y, point.x, point.y};
        view->UpdateWindow();
        CMouseTool::OnLButtonDown(view, flags, point);
        if (changed && m_pDoc)
            m_pDoc->NotifySelectionChanged(view);
        return TRUE;
    }
    // HitTestRow is called here for its side effect: it writes m_nRow, and as the condition is
    // evaluated before either branch, the row handed on is the one just found.
    MarkActiveCaches(m_pToolView->HitTestRow(point.y, &m_nRow, nullptr, nullptr) >= 0 ? m_nRow : m_nRow, *cache,
                     stream);
    ::SetCursor(kind == kHitNode && !KeyDown(VK_SHIFT) ? m_hNodeCursor : m_hSegmentCursor);
    m_nLane = LaneOf(cache, point.y);
    if (kind == kHitNode) {
        ClearLinkedStreamSelection(stream);
        // The document's selection counts too: the host marks nodes after it only while no time
        // range is selected.
        auto* selection = m_pDoc ? dynamic_cast<CTrkEvtSelection*>(m_pDoc->GetSelection()) : nullptr;
        m_bWasSelected = left->selected || (selection && left->subId >= 0 &&
                                            selection->IsEventSelectedIgnoringRange(stream, left->subId))
                             ? TRUE
                             : FALSE;
        if (m_bWasSelected)
            left->selected = 1;
        // Pressing an unselected node without modifiers replaces the selection. The node itself is
        // selected a little further down by SelectNodesAtPoint, which runs because m_bWasSelected
        // is FALSE.
        if (!shift && !ctrl && !left->selected) {
            ClearSelection();
            SetNodeSelected(stream, left, FALSE);
            changed = TRUE;
        }
    } else {
        ClearLinkedStreamSelection(stream);
        // A press on a segment is no press on a selected node.
        m_bWasSelected = FALSE;
        // If both ends of the segment are already selected the selection survives, so a group of
        // nodes can be dragged by a line inside it.
        if (!shift && !ctrl && !(left && right && left->selected && right->selected))
            ClearSelection();
        if (left && left->subId >= 0)
            SetNodeSelected(stream, left, TRUE);
        if (right && left) {
            // Both ends belong to the same event, or the right node starts the first event and the
            // left one has no event at all. In either case the right node has an event of its own
            // to register in the document's selection.
            if (right->subId == left->subId || ((right->id == kPoint || right->id == kShapeStart) && right->subId == 0))
                SetNodeSelected(stream, right, TRUE);
            else if ((left->id == kShapeStart || left->id == kJoint) && (right->id == kShapeEnd || right->id == kJoint))
                right->selected = 1;
        }
        changed = TRUE;
    }
    if (!m_bWasSelected) {
        SelectNodesAtPoint(m_nRow, point.x, point.y, TRUE);
        m_pToolView->InvalidateRow(m_nRow, nullptr);
    }
    m_nState = 1;
    // Holding the button for 300 ms turns the press into a drag even without movement; OnTimer
    // makes the change from state 1 to state 2.
    view->SetTimer(kPressTimer, 300, nullptr);
    ::SetCapture(view->GetSafeHwnd());
    // The pane takes the keys during the gesture, so that Escape reaches the tool.
    ::SetFocus(view->GetSafeHwnd());
    // An empty rectangle makes DrawFrame return at once, so its calls during a node or segment
    // drag draw nothing; a band sets a real rectangle instead.
    m_rcDrag = RECT{0, 0, 0, 0};
    m_ptPress = point;
    m_llPressTime = m_pToolView->XToSamples(point.x);
    m_pDragNode = nullptr;
    m_nFillIndex = -1;
    m_pEditStream = nullptr;
    // Must follow the marking and selecting above: the bounds are taken from the selected nodes of
    // the active caches.
    ComputeDragBounds(m_llPressTime);
    // DragTo computes every step from these values as they were at the press, not from the
    // previous step, so rounding and magnetic positions do not add up along the drag.
    for (CShapeCacheItem& node : cache->EditNodes()) {
        node.originalValue = node.value;
        node.originalTime = node.time.GetValue();
    }
    // A segment moves up and down only. The same holds for the node of the first event (subId 0)
    // when IsTrackOrBusEnvelope rejects the stream.
    bool timeLocked = kind != kHitNode;
    if (kind == kHitNode && !IsTrackOrBusEnvelope(stream) && left->subId == 0)
        timeLocked = true;
    if (timeLocked) {
        // Equal offsets of 0 pin the time in DragTo, and a latest time just one sample after the
        // earliest tells it that the drag is locked in time and the whole row is to be repainted.
        m_bounds.earliest = m_llPressTime;
        m_bounds.latest = m_llPressTime + 1;
        m_bounds.minOffset = m_bounds.maxOffset = 0;
        // Remembers the event that ends a flat gap. When the drag is committed, FillGapAfter puts
        // a real segment in front of it.
        if (kind == kHitFlat && right)
            m_nFillIndex = right->subId;
    } else {
        m_pDragNode = left;
    }
    view->UpdateWindow();
    ShowTipAt(view, point.x, point.y, stream, kind == kHitNode && left ? left->value : 0.0);
    CMouseTool::OnLButtonDown(view, flags, point);
    if (changed && m_pDoc)
        m_pDoc->NotifySelectionChanged(view);
    return TRUE;
}

BOOL CEnvelopeTool::OnMouseMove(CWnd* view, UINT flags, POINT point) {
    CMouseTool::OnMouseMove(view, flags, point);
    CQuorvaneApp* app = GetQuorvaneApp();
    if (app && app->m_bRecording.load())
        return FALSE;
    // Without the capture or a gesture this is plain hovering. While no tip is shown each move
    // restarts the delay; once one is shown it follows the pointer, and leaving the envelope
    // clears m_bTipShown so that the delay applies again.
    if (!view || ::GetCapture() != view->GetSafeHwnd() || m_nState == 0) {
        if (!m_bTipShown) {
            ArmHoverTimer(view, TRUE);
            if (m_bExclusive)
                ApplyCursor(view);
            return m_bExclusive;
        }
        if (!UpdateHoverTip(point.x, point.y, view))
            m_bTipShown = FALSE;
        return m_bExclusive;
    }
    if (m_nState == 1) {
        // The first move ends the 300 ms wait, and from then on distance decides: 2 pixels both
        // ways is still a press, 3 pixels in either direction starts the drag.
        view->KillTimer(kPressTimer);
        if (std::abs(point.x - m_ptPress.x) < 3 && std::abs(point.y - m_ptPress.y) < 3)
            return TRUE;
        m_nState = 2;
    }
    // Auto-scrolling at the window's edges.
    RECT client{};
    ::GetClientRect(view->GetSafeHwnd(), &client);
    int delta = 0;
    // Past the window's edge the pointer is held at the border and the parent is told to scroll
    // one line. SendMessage returns after the scroll has been handled, so the steps below already
    // work on the scrolled view. The press point and the band's left edge are then shifted by the
    // width of 960 ticks, to the right for a scroll to the left, so that the band's anchor moves
    // with the content.
    if (point.x < 0 || point.x >= client.right) {
        const bool leftward = point.x < 0;
        point.x = leftward ? 0 : std::max<LONG>(client.right - 1, 0);
        if (HWND parent = ::GetParent(view->GetSafeHwnd())) {
            if (CWnd* splitter = CWnd::FromHandle(parent))
                splitter->SendMessage(WM_HSCROLL, leftward ? SB_LINELEFT : SB_LINERIGHT, 0);
            const int width = m_pToolView->TicksToPixels(960);
            delta = leftward ? width : -width;
            m_ptPress.x += delta;
            m_rcDrag.left += delta;
        }
    }
    if (m_nState == 2) {
        // Windows may send a mouse move without any movement; skipping it spares an undo record
        // and a repaint. The edit itself opens with the first real step, so a plain click leaves
        // nothing to undo.
        if (point.x != m_ptLastDrag.x || point.y != m_ptLastDrag.y) {
            BeginDragEdit();
            DragTo(delta, point.x, point.y, view);
        }
    } else if (m_nState == 3) {
        // The first call erases the old band by inverting it again, and the second draws the new
        // one.
        DrawFrame(view, m_rcDrag, PS_DOT, 2);
        m_rcDrag.right = point.x;
        m_rcDrag.bottom = point.y;
        DrawFrame(view, m_rcDrag, PS_DOT, 2);
    }
    return TRUE;
}

void CEnvelopeTool::OnTimer(CWnd* view, UINT_PTR timerId) {
    if (timerId == kPressTimer) {
        if (m_nState == 1) {
            m_nState = 2;
            DrawFrame(view, m_rcDrag, PS_SOLID, 3);
        }
        // Window timers repeat, so it is stopped here to make the delay fire once.
        if (view && view->GetSafeHwnd())
            view->KillTimer(kPressTimer);
        return;
    }
    if (timerId == kHoverTimer && view && view->GetSafeHwnd()) {
        // A timer message carries no usable mouse position, so the current one is fetched. The
        // timer goes on firing until a tip is shown, which also catches an envelope that comes
        // under a resting mouse.
        POINT at{0, 0};
        ::GetCursorPos(&at);
        ::ScreenToClient(view->GetSafeHwnd(), &at);
        if (UpdateHoverTip(at.x, at.y, view)) {
            m_bTipShown = TRUE;
            view->KillTimer(kHoverTimer);
        }
    }
}

// Finishes the gesture according to m_nState: a band selects, a press that stayed a press may
// deselect, and a drag is committed. The state returns to 0 at the end, whichever branch ran.
void CEnvelopeTool::OnLButtonUp(CWnd* view, UINT flags, POINT point) {
    CMouseTool::OnLButtonUp(view, flags, point);
    // The keys as they are at the release, also where the button-up message leaves them out.
    if (KeyDown(VK_CONTROL))
        flags |= MK_CONTROL;
    if (KeyDown(VK_SHIFT))
        flags |= MK_SHIFT;
    m_bTipShown = FALSE;
    HideTip(view);
    if (m_nState == 0)
        return;
    point.x = std::max<LONG>(point.x, 0);
    point.y = std::max<LONG>(point.y, 0);
    BOOL changed = FALSE;
    BOOL committed = FALSE;
    if (view && view->GetSafeHwnd())
        view->KillTimer(kPressTimer);
    if (m_nState == 3) {
        DrawFrame(view, m_rcDrag, PS_DOT, 2);
        // These two flag values end the band without a selection; the frame has been erased by
        // then in either case.
        if (flags != kXButton1 && flags != kXButton2) {
            m_rcDrag.right = point.x;
            m_rcDrag.bottom = point.y;
            RECT r = m_rcDrag;
            if (r.left > r.right)
                std::swap(r.left, r.right);
            if (r.top > r.bottom)
                std::swap(r.top, r.bottom);
            if (r.right - r.left > 3) {
                const std::int64_t from = m_pToolView->XToSamples(r.left);
                const std::int64_t to = m_pToolView->XToSamples(r.right);
                // A smaller y is a higher value, so the band's top edge gives the upper limit and
                // its bottom edge the lower one.
                const double top = m_pToolView->YToValue(m_nRow, r.top, m_nLane);
                const double bottom = m_pToolView->YToValue(m_nRow, r.bottom, m_nLane);
                // With Shift or Ctrl the band takes nodes out of the selection, without them it
                // adds nodes. This is why the press cleared the old selection only in the plain
                // case.
                const BOOL select = (flags & (MK_SHIFT | MK_CONTROL)) ? FALSE : TRUE;
                SelectNodesInRect(m_nRow, from, to, bottom, top, select);
                changed = TRUE;
                CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
                if (seq) {
                    const std::int32_t a = WholeTicks(SampleTime(seq->GetTimeServer(), from));
                    const std::int32_t b = WholeTicks(SampleTime(seq->GetTimeServer(), to));
                    m_pToolView->InvalidateRowTimes(m_nRow, a, b, nullptr, nullptr);
                }
            } else if (auto* frame = dynamic_cast<CTrackViewFrame*>(m_pToolView->GetFrame())) {
                            // A band at most 3 pixels wide counts as a click on empty space and,
                            // if the frame has that option on, moves the now time there.
                            if (frame->GetSetNowOnLeftClick() && m_pToolView->m_pRuler)
                    m_pToolView->m_pRuler->SetNowTime(m_pToolView->m_tOrigin +
                                                      m_pToolView->m_pRuler->PixelToTime(point.x));
            }
        }
    } else if (m_nState == 1) {
        // Ctrl on a selected node deselects at the release and not at the press, so that Ctrl with
        // a drag can still move the whole selection. It applies when no drag began and the pointer
        // is still on an envelope.
        if ((flags & MK_CONTROL) && m_bWasSelected &&
            HitTest(point.x, point.y, nullptr, nullptr, nullptr, nullptr, nullptr)) {
            SelectNodesAtPoint(m_nRow, point.x, point.y, FALSE);
            m_pToolView->InvalidateRow(m_nRow, nullptr);
            changed = TRUE;
        }
        m_bounds = CDragBounds{};
    } else if (m_nState == 2) {
        m_bounds = CDragBounds{};
        DrawFrame(view, m_rcDrag, PS_SOLID, 3);
        if (::GetCapture())
            ::ReleaseCapture();
        if (flags == kXButton1 || flags == kXButton2) {
            // The gesture ends without an edit: the working copy must not survive into the next
            // edit, which may be of another stream.
            AbortLiveEdit();
            m_nFillIndex = -1;
            m_pToolView->InvalidateRow(m_nRow, nullptr);
        } else {
            CommitDrag();
            committed = TRUE;
        }
    }
    if ((changed || committed) && view) {
        view->Invalidate(FALSE);
        if (m_pDoc)
            m_pDoc->NotifySelectionChanged(view);
    }
    if (::GetCapture())
        ::ReleaseCapture();
    m_nState = 0;
}

void CEnvelopeTool::CancelDrag(CWnd* view) {
    // A live edit is also checked for, not just the state, so that an open undo record and working
    // copy cannot outlast the gesture. The base class is told in every case.
    if (m_nState != 0 || m_pShapeEdit) {
        if (view && view->GetSafeHwnd())
            view->KillTimer(kPressTimer);
        // The band has to be inverted once more while m_rcDrag still holds what was drawn, or its
        // frame would stay on the screen.
        if (m_nState == 3)
            DrawFrame(view, m_rcDrag, PS_DOT, 2);
        if (::GetCapture())
            ::ReleaseCapture();
        m_nState = 0;
        m_bounds = CDragBounds{};
        m_nFillIndex = -1;
        AbortLiveEdit();
        if (CShapeCache* cache = FirstActiveCache(m_nRow)) {
            m_pToolView->InvalidateRow(m_nRow, nullptr);
            if (auto* track = cache->stream ? dynamic_cast<CTrack*>(cache->stream->GetTrack()) : nullptr)
                if (m_pDoc)
                    m_pDoc->Notify(nullptr, IProjectDocument::kHintTrackTouched, track->GetTrackId());
        }
    }
    CMouseTool::CancelDrag(view);
}

// --------------------------------------------------------------------------- dragging

void CEnvelopeTool::ComputeDragBounds(std::int64_t pressSamples) {
    m_bounds = CDragBounds{};
    std::vector<CShapeCache*>* list = nullptr;
    if (!m_pToolView || !m_pToolView->GetRowItem(m_nRow, &list, nullptr) || !list)
        return;
    std::int64_t leftGap = kNoGap;
    std::int64_t rightGap = kNoGap;
    double lowest = 1.0;
    double highest = 0.0;
    bool firstSelected = true;
    std::int64_t reference = pressSamples;
    for (CShapeCache* cache : *list) {
        if (!cache->word || !HasEnvelope(cache->stream))
            continue;
        // Starting at 0 makes time zero act as the left neighbour when no unselected node comes
        // first, so nothing can be dragged before the beginning.
        std::int64_t lastUnselected = 0;
        bool anySelected = false;
        std::int64_t lastSelected = 0;
        bool previousSelected = false;
        for (CShapeCacheItem& node : cache->EditNodes()) {
            const std::int64_t s = Samples(node);
            if (!node.selected) {
                if (previousSelected)
                    m_bounds.rightNeighbour = s;
                // Taken against the last selected node so far; the minimum keeps the nearest
                // unselected node that follows a selected one.
                if (anySelected)
                    rightGap = std::min(rightGap, s - lastSelected);
                lastUnselected = s;
                previousSelected = false;
                continue;
            }
            ++m_bounds.count;
            if (firstSelected) {
                m_bounds.leftNeighbour = lastUnselected;
                firstSelected = false;
            }
            const double v = Display(node);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
            leftGap = std::min(leftGap, s - lastUnselected);
            lastSelected = s;
            anySelected = true;
            previousSelected = true;
            // A single selected node is measured from its own time. With none or several, the
            // press position is the reference.
            if (m_bounds.count == 1)
                reference = s;
        }
    }
    if (m_bounds.count != 1)
        reference = pressSamples;
    m_bounds.earliest = reference - leftGap;
    m_bounds.latest = reference + rightGap;
    m_bounds.minOffset = -leftGap;
    m_bounds.maxOffset = rightGap;
    m_bounds.maxValueOffset = 1.0 - highest;
    m_bounds.minValueOffset = -lowest;
}

// A non-null m_pShapeEdit is what marks an edit as live, so a second call during the same drag
// does nothing. The record is created before any change, because its Undo must restore the stream
// as it was. Changes are made to a detached copy, and without that copy the record is dropped and
// no edit begins.
void CEnvelopeTool::BeginLiveEdit(CStream* stream) {
    if (m_pShapeEdit || !stream)
        return;
    m_pShapeEdit = CUndoShapeEdit::Create(m_pDoc, stream, nullptr, FALSE);
    m_pWorkStream = m_pShapeEdit ? stream->CloneDetached() : nullptr;
    if (!m_pWorkStream) {
        delete m_pShapeEdit;
        m_pShapeEdit = nullptr;
        return;
    }
    m_pEditStream = stream;
}

// Applies the nodes one last time when asked to, then hands the shape record to the composite,
// which owns it from there; without a composite it is deleted. The working copy is destroyed
// either way and the three pointers are cleared, ready for the next BeginLiveEdit.
void CEnvelopeTool::FinishLiveEdit(CUndoComposite* record, CStream* stream, BOOL apply) {
    if (!m_pShapeEdit)
        return;
    ApplyNodesToStream(stream, apply);
    if (record)
        record->Add(m_pShapeEdit);
    else
        delete m_pShapeEdit;
    CStream::DestroyStream(m_pWorkStream);
    m_pShapeEdit = nullptr;
    m_pWorkStream = nullptr;
    m_pEditStream = nullptr;
}

void CEnvelopeTool::AbortLiveEdit() {
    if (!m_pShapeEdit)
        return;
    CUndoShapeEdit* record = m_pShapeEdit;
    CStream* stream = record->GetStream();
    record->Undo();
    m_pShapeEdit = nullptr;
    // The record's Undo has already restored the events. This call copies nothing and serves to
    // bring playback up to date with them.
    ApplyNodesToStream(stream, FALSE);
    delete record;
    CStream::DestroyStream(m_pWorkStream);
    m_pWorkStream = nullptr;
    m_pEditStream = nullptr;
}

// Writes the selected nodes of the active caches into the working copy and hands its events to the
// stream in one step. With apply FALSE the stream's events are left as they are and just the
// playback part runs, which is what AbortLiveEdit needs after its undo.
void CEnvelopeTool::ApplyNodesToStream(CStream* stream, BOOL apply) {
    if (!stream)
        return;
    CQuorvaneApp* app = GetQuorvaneApp();
    const bool playing = app && app->m_bPlaying.load();
    // While the transport plays, the group's segments from now on are dropped before the stream
    // changes and sent again after it, so that the engine never plays half-edited values.
    IParamConnectionGroup* group = nullptr;
    std::int64_t nowRef = 0;
    if (playing) {
        if (IParamConnectionEnvelope* connection = stream->GetEnvelopeConnection()) {
            if (FAILED(connection->GetConnectionGroup(&group)))
                group = nullptr;
            connection->Release();
        }
        IStreamProject* project = stream->GetTrack() ? stream->GetTrack()->GetStreamProject() : nullptr;
        nowRef = project ? project->GetNowRefTime() : 0;
        if (group)
            group->FlushEnvelope(nullptr, nowRef, std::numeric_limits<std::int64_t>::max());
    }
    if (apply && m_pWorkStream) {
        std::vector<CShapeCache*>* list = nullptr;
        if (m_pToolView->GetRowItem(m_nRow, &list, nullptr) && list) {
            for (CShapeCache* cache : *list) {
                if (!cache->word || cache->stream != stream)
                    continue;
                for (auto it = cache->EditNodes().begin(); it != cache->EditNodes().end(); ++it) {
                    CShapeCacheItem& node = *it;
                    // Nodes without an event are drawn but have nothing to write back.
                    if (!node.selected || node.subId < 0)
                        continue;
                    CEvent event;
                    if (!AbsShape(m_pWorkStream, node.subId, &event))
                        continue;
                    CShapeEvent* shape = event.GetShape();
                    const CXTime t = node.time.GetValue();
                    const CXTime end = shape->GetEndTime();
                    auto lengthTo = [](const CXTime& from, const CXTime& to) {
                        CXTime d = to - from;
                        return d;
                    };
                    switch (node.id) {
                        // A point has one value for both ends and no length to adjust.
                        case kPoint:
                            shape->SetStartValue(node.value);
                            shape->SetEndValue(node.value);
                            shape->SetStart(t);
                            break;
                        // Moving the start leaves the end where it was, so the length is computed
                        // from the end read before the change: a shape from 100 to 500 whose start
                        // goes to 200 gets a length of 300.
                        case kShapeStart:
                            shape->SetStart(t);
                            shape->SetDuration(lengthTo(t, end));
                            shape->SetStartValue(node.value);
                            break;
                        case kShapeEnd:
                            // The length is rewritten only if the end really moved, which leaves a
                            // purely vertical drag's length untouched.
                            if (Differ(end, t))
                                shape->SetDuration(lengthTo(shape->GetStart(), t));
                            if (shape->IsJump())
                                shape->SetStartValue(node.value);
                            shape->SetEndValue(node.value);
                            break;
                        // A joint is the end of one event and the start of the next in a single
                        // node, so both events must change together or a gap or an overlap would
                        // open between them. The earlier one, subId - 1, is written back first,
                        // and the later one after the switch.
                        case kJoint: {
                            CEvent before;
                            if (AbsShape(m_pWorkStream, node.subId - 1, &before)) {
                                CShapeEvent* b = before.GetShape();
                                if (Differ(b->GetEndTime(), t))
                                    b->SetDuration(lengthTo(b->GetStart(), t));
                                b->SetEndValue(node.value);
                                CContainerPin pin(m_pWorkStream);
                                m_pWorkStream->ReplaceEvent(node.subId - 1, before);
                            }
                            // If the next node is selected as well, both ends move by the same
                            // offset and the length stays. Otherwise the far end is fixed and the
                            // length has to absorb the move.
                            if (!cache->IsNextNodeSelected(node))
                                shape->SetDuration(lengthTo(t, end));
                            shape->SetStart(t);
                            shape->SetStartValue(node.value);
                            break;
                        }
                        default:
                            continue;
                    }
                    CContainerPin pin(m_pWorkStream);
                    m_pWorkStream->ReplaceEvent(node.subId, event);
                }
            }
        }
        stream->TransferEventsLocked(m_pWorkStream);
    }
    // There is no group while the transport is stopped, nor when the stream has no connection to
    // one. Then it is enough to pass on the value at the now position.
    if (!group) {
        NotifyEnvelopeValueAtNow(stream);
        return;
    }
    group->ResendEnvelope(nullptr, nowRef);
    // In a gap after the event at now the engine has no segment: it takes the held value.
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    if (seq) {
        // The sequence's now position is in whole ticks, while CXTime takes 48.16: tick 10 becomes
        // 655360.
        const CXTime now(stream->GetConverter(), seq->GetNowTicks() * kTickUnit);
        const std::int32_t index = stream->FindEventCovering(now, false);
        CEvent event;
        if (index < stream->GetEventCount() && AbsShape(stream, index, &event)) {
            const CShapeEvent* shape = event.GetShape();
            // Now at or past the end of the event found means that it lies in the gap behind it. A
            // jump holds its start value there, any other shape its end value.
            if (!(now < shape->GetEndTime())) {
                double offset = 0.0;
                if (FAILED(group->GetOffsetValue(&offset)))
                    offset = 0.0;
                group->NotifyEx(nullptr, shape->IsJump() ? shape->GetStartValue() : shape->GetEndValue(), offset);
            }
        }
    }
    // Balances the reference obtained from GetConnectionGroup at the top.
    group->Release();
}

void CEnvelopeTool::BeginDragEdit() {
    if (m_pShapeEdit)
        return;
    if (CShapeCache* cache = FirstActiveCache(m_nRow))
        BeginLiveEdit(cache->stream);
}

// Performs one drag step: turns the pointer into a time offset and a value offset, limits both by
// m_bounds, moves every selected node of the active caches from its values at the press, and
// applies the result to the streams at once, so it can be heard during playback.
void CEnvelopeTool::DragTo(int scrollDelta, int x, int y, CWnd* view) {
    CSeq* seq = m_pDoc ? m_pDoc->GetSeq() : nullptr;
    ITimeRuler* ruler = m_pToolView->m_pRuler;
    if (!seq || !ruler)
        return;
    // The time offset.
    const std::int64_t t = m_pToolView->XToSamples(x);
    std::int64_t offset = t - m_llPressTime;
    auto* dragSnap = dynamic_cast<IDragSnapRuler*>(ruler);
    if (dragSnap && ruler->IsSnapGridEnabled() && ruler->GetSnapOn()) {
        ITimeConvert* server = seq->GetTimeServer();
        const std::int64_t onePixel = ruler->PixelToTime(1) - ruler->PixelToTime(0);
        // With a grabbed node the pointer's absolute time is snapped and the node's original time
        // subtracted, so the node itself lands on the grid: a node from sample 10000 with the
        // pointer snapped to 12000 gives an offset of 2000. Without one the distance is snapped,
        // as a magnitude whose sign is put back afterwards.
        if (m_pDragNode) {
            const std::int64_t ticks = SampleTime(server, t).GetTicks64();
            const std::int64_t snapped = dragSnap->SnapDragTime(ticks, onePixel, 6);
            offset = CXTime(server, snapped).GetSamples(nullptr, 0) -
                     CXTime(m_pDragNode->originalTime).GetSamples(nullptr, 0);
        } else {
            const bool negative = offset <= 0;
            const std::int64_t magnitude = SampleTime(server, negative ? -offset : offset).GetTicks64();
            const std::int64_t snapped = dragSnap->SnapDragTime(magnitude, onePixel, 6);
            const std::int64_t s = CXTime(server, snapped).GetSamples(nullptr, 0);
            offset = negative ? -s : s;
        }
    }
    // Both limits may be reached, so a node can come to the same time as its unselected neighbour
    // but not pass it.
    offset = std::max(std::min(offset, m_bounds.maxOffset), m_bounds.minOffset);
    // The value offset.
    const double v = m_pToolView->YToValue(m_nRow, y, m_nLane);
    double dv = v - m_pToolView->YToValue(m_nRow, m_ptPress.y, m_nLane);
    // With the pointer at the very top or bottom the full remaining distance is used, wherever the
    // press was. If the highest node is shown at 0.8, the top gives +0.2 even when the press at
    // 0.85 would have allowed just 0.15.
    if (dv > m_bounds.maxValueOffset || v == 1.0)
        dv = m_bounds.maxValueOffset;
    else if (dv < m_bounds.minValueOffset || v == 0.0)
        dv = m_bounds.minValueOffset;
    const bool verticalOnly = KeyDown(VK_SHIFT);
    // The tip goes before the row repaints: what it saved would be stale afterwards.
    HideTip(view);
    double largest = 0.0;
    CStream* tipStream = nullptr;
    std::vector<CShapeCache*>* list = nullptr;
    RECT rowRect{};
    if (m_pToolView->GetRowItem(m_nRow, &list, &rowRect) && list) {
        for (CShapeCache* cache : *list) {
            if (!cache->word)
                continue;
            const bool gain = CShapeCache::IsGainParam(cache->param.paramGuid);
            ITimeConvert* converter = cache->stream ? cache->stream->GetConverter() : nullptr;
            for (CShapeCacheItem& node : cache->EditNodes()) {
                if (!node.selected)
                    continue;
                // The offset is added on the display scale and the sum mapped back, so the node
                // follows the pointer on the screen also where the two scales differ.
                double value = UnmapEnvelopeDisplayValue(node, DisplayOf(node, node.originalValue) + dv);
                // Magnetic rows: the top, the bottom, the middle and a gain parameter's unity.
                const int height = rowRect.bottom - rowRect.top;
                // In a row from y 100 to 200, a value of 0.493 falls on pixel row 150, the middle,
                // and becomes exactly 0.5. For a gain parameter 0.79 falls on row 120 and becomes
                // 101/127, about 0.795.
                const int p = std::max<int>(rowRect.top, static_cast<int>(rowRect.bottom - height * value - 0.5));
                if (p <= rowRect.top)
                    value = 1.0;
                else if (p >= rowRect.bottom)
                    value = 0.0;
                else if (p == (rowRect.top + rowRect.bottom) / 2)
                    value = 0.5;
                else if (gain && p == rowRect.bottom - static_cast<int>(std::lround(0.8 * height)))
                    value = kUnityFader;
                else
                    value = std::clamp(value, 0.0, 1.0);
                // Begins with the node's current time, so pressing Shift during a drag freezes the
                // time already reached and does not return the node to where it started.
                CXTime time = node.time.GetValue();
                if (!verticalOnly) {
                    const std::int64_t press = CXTime(node.originalTime).GetSamples(nullptr, 0);
                    time = SampleTime(converter, std::max<std::int64_t>(press + offset, 0));
                    // A node whose time was kept in ticks goes back to ticks after the arithmetic
                    // in samples, so that its time form survives the drag.
                    if (node.originalTime.IsTickForm())
                        time.MakeTicks();
                }
                node.Set(node.id, time, value, node.subId, true);
                // With several nodes moving, the tip shows the highest value and names the
                // envelope it belongs to.
                if (!tipStream || value > largest) {
                    largest = value;
                    tipStream = cache->stream;
                }
                // The leading node without an event shows the value held before the first event.
                // It has to follow that event's start, or the line in front of it would stay at
                // the old height.
                if (node.subId == 0 && !IsClipEnvelope(cache) && node.id == kShapeStart && !cache->EditNodes().empty() &&
                    cache->EditNodes().front().subId == -1)
                    cache->EditNodes().front().value = value;
            }
            ApplyNodesToStream(cache->stream, TRUE);
        }
    }
    m_ptLastDrag = POINT{x, y};
    // A time-locked drag repaints the whole row. Otherwise nothing outside the two unselected
    // neighbours can change, so the span between them is enough, with 6 extra at each side.
    if (m_bounds.latest <= m_bounds.earliest + 1) {
        m_pToolView->InvalidateRow(m_nRow, nullptr);
    } else {
        ITimeConvert* server = seq->GetTimeServer();
        const RECT margins{6, 0, 6, 0};
        m_pToolView->InvalidateRowTimes(m_nRow, WholeTicks(SampleTime(server, m_bounds.leftNeighbour)),
                                        WholeTicks(SampleTime(server, m_bounds.rightNeighbour)), nullptr, &margins);
    }
    // Paints at once, so that the tip shown next is laid over the finished picture.
    if (view)
        view->UpdateWindow();
    if (tipStream)
        ShowTipAt(view, x, y, tipStream, largest);
    (void)scrollDelta;
}

// Turns the live edit into one undo step. Without an active cache the edit is rolled back; without
// a live edit there is nothing to record, and the remembered gap is forgotten.
void CEnvelopeTool::CommitDrag() {
    CShapeCache* cache = FirstActiveCache(m_nRow);
    if (!cache) {
        AbortLiveEdit();
        return;
    }
    CStream* stream = cache->stream;
    if (!m_pShapeEdit) {
        m_nFillIndex = -1;
        return;  // pressed and held without a drag step: nothing changed
    }
    auto* record = new CUndoCompositeNotify(kNameChange, stream);
    FinishLiveEdit(record, stream, TRUE);
    // Must come after FinishLiveEdit, because the fill takes its held value and limits from the
    // stream's edited events. It goes into the same composite, so one undo takes back both the
    // move and the new segment.
    if (m_nFillIndex > -1) {
        FillGapAfter(stream, m_nFillIndex, record);
        m_nFillIndex = -1;
    }
    PushEditRecord(record, stream);
    NotifyEnvelopeValueAtNow(stream);
}

// Puts a flat linear segment into the gap before the event at index, so that the dragged line
// becomes an event of its own. A jump holding 0.3 before an event at tick 1920 gives a segment of
// 0.3 from the jump's end to 1920, and the jump is removed. An index out of range, or a user
// setting of 0, leaves the gap as it is.
void CEnvelopeTool::FillGapAfter(CStream* stream, std::int32_t index, CUndoComposite* record) {
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return;
    CAppRegKey key(u"ToolView", 0, kRegRootCurrentUser, FALSE);
    if (key.GetDWord(u"AutoFillAutomationGaps", 1) == 0)
        return;
    ITimeConvert* converter = stream->GetConverter();
    double fill = 0.5;
    CXTime gapStart(converter, std::int64_t{0});
    CXTime gapEnd(converter, std::int64_t{0x124F8000000});
    // In a clip's envelope a gap without an earlier event begins at the stream's absolute offset,
    // not at time zero.
    if (!stream->HasContainerEnvelope() && stream->FindPrimaryLinkedStream())
        gapStart = stream->GetAbsOffset();
    bool removeBefore = false;
    CEvent before;
    if (index - 1 >= 0 && AbsShape(stream, index - 1, &before)) {
        gapStart = before.GetShape()->GetEndTime();
        fill = HeldValue(*before.GetShape());
        removeBefore = before.GetShape()->IsJump();
    }
    CEvent at;
    if (AbsShape(stream, index, &at)) {
        gapEnd = at.GetShape()->GetStart();
        // With no event in front of the gap there is no held value, so the first event's start
        // value is continued backwards.
        if (index - 1 < 0)
            fill = at.GetShape()->GetStartValue();
    }
    CShapeEvent shape(converter);
    shape.SetCurveKind(MP_CURVE_LINEAR);
    shape.SetStart(gapStart);
    shape.SetDuration(gapEnd - gapStart);
    shape.SetStartValue(fill);
    shape.SetEndValue(fill);
    if (CInsertShapeEvent* insert = CInsertShapeEvent::Create(m_pDoc, stream, index, CEvent(shape), nullptr, FALSE, FALSE))
        record->Add(insert);
    // The jump's work is now done by the new segment's start. Because the insertion was made at
    // index, behind the jump, index - 1 still names the jump here.
    if (removeBefore)
        if (CRemoveEvent* remove = CRemoveEvent::Create(stream, index - 1, m_pDoc ? m_pDoc->GetSelection() : nullptr,
                                                        FALSE, FALSE))
            record->Add(remove);
}

void CEnvelopeTool::PushEditRecord(CUndoComposite* record, CStream* stream) {
    CUndoHistory* history = m_pDoc ? m_pDoc->GetUndoHistory() : nullptr;
    // Takes over the record in every case: the history keeps it if the push succeeds, otherwise it
    // is deleted here. Callers must not use the record afterwards.
    if (!history || !history->Push(record))
        delete record;
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetTrack()) : nullptr;
    if (track && m_pDoc)
        m_pDoc->Notify(nullptr, IProjectDocument::kHintTrackTouched, track->GetTrackId());
}

// --------------------------------------------------------------------------- the value tip

void CEnvelopeTool::OnViewUpdate(CWnd*, LPARAM hint, CObject*) {
    // SetTipStream returns early for the stream it already knows, so its cached caption would
    // outlive a change. Forgetting the stream after these hints makes the next tip read the name
    // and the parameter again.
    if (hint == 9 || hint == 21 || hint == 22 || hint == 24)
        SetTipStream(nullptr);
}

void CEnvelopeTool::SetTipStream(CStream* stream) {
    if (stream == m_pTipStream)
        return;
    // Everything cached is cleared before the connection is read, so a failure on the way leaves
    // an empty caption rather than that of the previous stream.
    m_pTipStream = stream;
    m_strCaption.Empty();
    m_bOffsetCaption = FALSE;
    m_tipParamType = GUID_NULL;
    m_tipParamNumber = 0;
    m_tipContainer = GUID_NULL;
    if (!stream)
        return;
    IParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
    if (!connection)
        return;
    ConnectionAttributesEx entry;
    entry.FromConnection(connection);
    bool offset = false;
    IParamConnectionGroup* group = nullptr;
    if (SUCCEEDED(connection->GetConnectionGroup(&group)) && group) {
        std::int32_t mode = 0;
        offset = SUCCEEDED(group->GetNotifyMode(&mode)) && mode != 0;
        group->Release();
    }
    connection->Release();
    m_tipParamType = entry.attributes.guidParameterType;
    m_tipParamNumber = entry.attributes.dwParameterNum;
    m_tipContainer = entry.attributes.guidContainerID;
    EnvelopeNameContext context;
    context.track = dynamic_cast<CTrack*>(stream->GetTrack());
    const CString name = GetParameterName(&entry, context);
    // In a non-zero notify mode the caption is the name in parentheses, with a resource string for
    // a missing name. FormatTipText then shows it alone, without a value.
    if (offset) {
        m_strCaption = CString(u" (") + (name.IsEmpty() ? CString(LoadResString(17473)) : name) + CString(u") ");
        m_bOffsetCaption = TRUE;
    } else {
        m_strCaption = name;
    }
}

// Answers TRUE when it has written the text and FALSE when the caller should fall back on the
// general formatting, which happens for any parameter that is not a plug-in's and whenever the
// plug-in cannot be reached or asked.
bool CEnvelopeTool::PlugInTipText(double value, CString* text) const {
    if (m_tipParamType != envelope_ids::kPlugInParameter || !m_pTipStream)
        return false;
    ConnectionAttributesEx entry;
    {
        platform::com::ComPtr<IParamConnectionEnvelope> connection;
        // Attach takes over the reference that GetEnvelopeConnection returned without adding
        // another, so it is released once at the end of the block, on the early return too.
        connection.Attach(m_pTipStream->GetEnvelopeConnection());
        if (!connection || FAILED(entry.FromConnection(connection.Get()))) {
            *text = m_strCaption + CString(u": ");  // no index to ask the plug-in about
            return true;
        }
    }
    entry.Stream = m_pTipStream;
    IAudioBus* bus = CEnvelopeManager::GetContainerObject(entry);
    IFxChain* chain = bus ? bus->GetFxChain() : nullptr;
    const std::int32_t position = CEnvelopeManager::FindPlugInIndex(entry);
    IUnknown* object = nullptr;
    if (!chain || position < 0 || !chain->GetPlugInFilter(position, &object) || !object)
        return false;
    platform::com::ComPtr<IUnknown> plugIn;
    plugIn.Attach(object);
    platform::com::ComPtr<IMediaParamInfo> info;
    const std::uint32_t index = entry.attributes.dwParameterNum;
    _MP_PARAMINFO description{};
    if (FAILED(plugIn->QueryInterface(platform::com::uuidof<IMediaParamInfo>(),
                                      reinterpret_cast<void**>(info.GetAddressOf()))) ||
        !info || FAILED(info->GetParamInfo(index, &description)))
        return false;
    if (description.mpType == MPT_ENUM) {
        CString choice;
        WCHAR* choices = nullptr;
        if (SUCCEEDED(info->GetParamText(index, &choices)) && choices) {
            // The stored value is a fraction of the parameter's range: 0.5 in a range from 0 to 4
            // asks for the choice at 2. If no choice matches, the text after the colon stays
            // empty.
            const double at = description.mpdMinValue + value * (description.mpdMaxValue - description.mpdMinValue);
            if (FAILED(GetChoiceText(at, choices, &choice)))
                choice.Empty();
        }
        // The text block from GetParamText belongs to the caller, so it is freed here whether or
        // not a choice was found in it.
        if (choices)
            CoTaskMemFree(choices);
        *text = m_strCaption + CString(u": ") + choice;
        return true;
    }
    platform::com::ComPtr<IMediaParamValueMap> map;
    float shown = 0.0f;
    if (FAILED(plugIn->QueryInterface(platform::com::uuidof<IMediaParamValueMap>(),
                                      reinterpret_cast<void**>(map.GetAddressOf()))) ||
        !map || FAILED(map->MapToDisplayValue(index, static_cast<float>(value), &shown)))
        return false;
    // The unit text comes from the plug-in in a fixed array; ending it here keeps the %s below
    // from reading past the array.
    description.szUnitText[std::size(description.szUnitText) - 1] = 0;
    text->Format(u"%s: %.1f %s", m_strCaption.GetString(), static_cast<double>(shown), description.szUnitText);
    return true;
}

CString CEnvelopeTool::FormatTipText(double value) const {
    if (m_bOffsetCaption)
        return m_strCaption;
    if (CString text; PlugInTipText(value, &text))
        return text;
    _MP_PARAMINFO info{};
    const CString text = FormatParamValueText(static_cast<float>(value), info, m_tipParamType, m_tipParamNumber,
                                              m_tipContainer);
    return m_strCaption + CString(u": ") + text;
}

void CEnvelopeTool::ShowTipAt(CWnd* view, int x, int y, CStream* stream, double value) {
    if (!stream)
        return;
    // Has to run before FormatTipText, which reads the caption and the parameter that this call
    // caches.
    SetTipStream(stream);
    m_tip.Place(x + 30, y + 16, FormatTipText(value), view);
    m_tip.Show(view, TRUE);
}

BOOL CEnvelopeTool::UpdateHoverTip(int x, int y, CWnd* view) {
    CStream* stream = nullptr;
    CShapeCache* cache = nullptr;
    CShapeCacheItem* left = nullptr;
    const int kind = HitTest(x, y, nullptr, &stream, &cache, &left, nullptr);
    // The old tip goes away before the result is looked at, so none is left behind when the
    // pointer is no longer on an envelope.
    HideTip(view);
    if (kind == kHitNone)
        return FALSE;
    if (!cache || !cache->stream)
        return TRUE;
    double value = left ? left->value : 0.0;
    if (kind == kHitNode) {
        ::SetCursor(KeyDown(VK_SHIFT) ? m_hSegmentCursor : m_hNodeCursor);
    } else {
        CEvent event;
        // Between nodes the tip shows the curve's value at the pointer, not that of the left node,
        // which remains the answer when no event can be read or evaluated.
        if (left && AbsShape(cache->stream, left->subId, &event)) {
            const CXTime at(cache->stream->GetConverter(), m_pToolView->m_tOrigin + m_pToolView->m_pRuler->PixelToTime(x));
            double at_value = value;
            if (SUCCEEDED(CShapeEvent::GetValueAt(&at_value, event.GetShape(), at,
                                                   CShapeCache::IsGainParam(cache->param.paramGuid))))
                value = at_value;
        }
        ::SetCursor(m_hSegmentCursor);
    }
    ShowTipAt(view, x, y, cache->stream, value);
    return TRUE;
}
