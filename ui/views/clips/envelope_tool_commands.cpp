// The envelope tool's single-shot edits: a double click resets a node or inserts one, and the
// node and segment menus change curves, insert and delete nodes, and clear or delete the
// envelope. Each edit is one undo step.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "interfaces/mp_curve_type.h"
#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/event_records.h"
#include "model/undo/shape_records.h"
#include "model/undo/stream_records.h"
#include "model/undo/undo_composite.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"
#include "ui/commands/edit_node_dlg.h"
#include "ui/commands/shape_cache.h"
#include "interfaces/time_property_host_provider.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/envelope_tool.h"
#include "ui/views/clips/envelope_tool_nodes.h"
#include "ui/views/clips/envelopes/envelope_manager.h"
#include "platform/ui/gdi.h"

namespace envtool_commands {

// OnLButtonDblClk and OnRButtonDown return early while this holds, and the menu builders use it
// again to gray the entries that edit. Without an application object it reads as not recording.
bool Recording() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bRecording.load();
}

// Must stay the inverse of CommandOfCurve: the fast entry is the inverse square and the slow entry
// the square. An id that is not one of the curve entries yields a linear curve.
std::uint32_t CurveKindFromCommand(UINT id) {
    switch (id) {
        case CEnvelopeTool::kCmdCurveJump: return MP_CURVE_JUMP;
        case CEnvelopeTool::kCmdCurveFast: return MP_CURVE_INVSQUARE;
        case CEnvelopeTool::kCmdCurveSlow: return MP_CURVE_SQUARE;
        default: return MP_CURVE_LINEAR;
    }
}

// Returns 0 for a kind without a menu entry; the menus test for that and then check nothing.
UINT CommandOfCurve(std::uint32_t kind) {
    switch (kind) {
        case MP_CURVE_JUMP: return CEnvelopeTool::kCmdCurveJump;
        case MP_CURVE_LINEAR: return CEnvelopeTool::kCmdCurveLinear;
        case MP_CURVE_SQUARE: return CEnvelopeTool::kCmdCurveSlow;
        case MP_CURVE_INVSQUARE: return CEnvelopeTool::kCmdCurveFast;
        default: return 0;
    }
}

// The curve entries as one group, for graying them together.
constexpr UINT kCurveCommands[] = {CEnvelopeTool::kCmdCurveJump, CEnvelopeTool::kCmdCurveLinear,
                                   CEnvelopeTool::kCmdCurveSlow, CEnvelopeTool::kCmdCurveFast};

// A jump at a time with one value.
CEvent Jump(ITimeConvert* converter, const CXTime& at, double value) {
    // No duration is set. Start and end get the same value, so reading either end of the jump
    // gives the same level.
    CShapeEvent shape(converter);
    shape.SetCurveKind(MP_CURVE_JUMP);
    shape.SetStart(at);
    shape.SetStartValue(value);
    shape.SetEndValue(value);
    return CEvent(shape);
}

// The node of a cache with the kind and event of another (the cache may have been rebuilt while
// a dialog was up).
CShapeCacheItem* FindNode(CShapeCache* cache, std::int32_t id, std::int32_t subId) {
    if (!cache)
        return nullptr;
    // Both fields must match, because two nodes can share one event index: the start and the end
    // of the same shape have the same subId and differ in id. The result points into the cache's
    // own list, so it must be looked up again after a rebuild.
    for (CShapeCacheItem& node : cache->EditNodes())
        if (node.id == id && node.subId == subId)
            return &node;
    return nullptr;
}

}  // namespace envtool_commands

using namespace envtool;
using namespace envtool_commands;

// Menu item states: 1 checked, 2 grayed, 3 both.
int CEnvelopeTool::TrackMenu(CWnd* view, UINT menuId, POINT point, const std::vector<std::pair<UINT, int>>& states,
                             CStream* stream, BOOL* reassigned) {
    *reassigned = FALSE;
    // A menu that does not load gives 0, which the callers treat as no command.
    HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(menuId));
    if (!menu)
        return 0;
    // The resource's top level is a menu bar, and TrackPopupMenu needs a popup, so the first
    // submenu is the one filled and shown.
    HMENU popup = ::GetSubMenu(menu, 0);
    int chosen = 0;
    // A new manager replaces the previous menu's. It outlives this call as a member, so ids of the
    // menu just shown can still be resolved through it.
    m_pMenuManager = std::make_unique<CEnvelopeManager>(m_pDoc);
    CEnvelopeManager& manager = *m_pMenuManager;
    if (popup && view && view->GetSafeHwnd()) {
        // An id may appear in several pairs. A pass only adds a check or a gray and removes
        // neither, so {c, 1} followed later by {c, 2} ends up checked and grayed, the same as a
        // single state 3.
        for (const auto& [id, state] : states) {
            if (state & 1)
                ::CheckMenuItem(popup, id, MF_BYCOMMAND | MF_CHECKED);
            if (state & 2)
                ::EnableMenuItem(popup, id, MF_BYCOMMAND | MF_GRAYED);
        }
        manager.BuildToolMenu(stream, popup);
        HCURSOR previous = ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_ARROW)));
        // The mouse point is in client coordinates, while TrackPopupMenu expects screen
        // coordinates.
        POINT screen = point;
        ::ClientToScreen(view->GetSafeHwnd(), &screen);
        // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND; 0 means
        // the menu was dismissed.
        chosen = static_cast<int>(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x,
                                                   screen.y, 0, view->GetSafeHwnd(), nullptr));
        ::SetCursor(previous);
    }
    ::DestroyMenu(menu);
    manager.DetachMenus();
    // Entries added by the manager are carried out here, and the resource's own commands go back
    // to the caller.
    if (chosen > 0 && CEnvelopeManager::IsToolMenuCommand(static_cast<UINT>(chosen))) {
        // The envelope may be moved into another stream and this one dropped: the callers must
        // not touch it afterwards.
        auto* track = stream ? dynamic_cast<CTrack*>(stream->GetParent()) : nullptr;
        // The track id is read before the choice is applied, since the stream may no longer be
        // usable afterwards. It is -1 when the stream's parent is not a track, and then no view is
        // notified.
        const std::int32_t trackId = track ? track->GetTrackId() : -1;
        *reassigned = TRUE;
        if (manager.ApplyToolMenuChoice(static_cast<UINT>(chosen), stream) && m_pDoc && trackId >= 0)
            m_pDoc->Notify(nullptr, IProjectDocument::kHintTrackTouched, trackId);
        return 0;
    }
    return chosen;
}

BOOL CEnvelopeTool::OnLButtonDblClk(CWnd* view, UINT flags, POINT point) {
    // The hover timer is stopped and the tip hidden before anything else, so that no tip stays up
    // over the edit.
    ArmHoverTimer(view, FALSE);
    HideTip(view);
    m_bTipShown = FALSE;
    if (Recording())
        return FALSE;
    CTrack* track = nullptr;
    CStream* stream = nullptr;
    CShapeCache* cache = nullptr;
    CShapeCacheItem* left = nullptr;
    CShapeCacheItem* right = nullptr;
    const int kind = HitTest(point.x, point.y, &track, &stream, &cache, &left, &right);
    // A miss is claimed only when the tool is the exclusive one; otherwise FALSE leaves the double
    // click to others.
    if (kind == kHitNone)
        return m_bExclusive;
    // The gesture is ended as soon as the base class has seen the double click: the edit below
    // completes within this call and no drag follows it.
    CMouseTool::OnLButtonDblClk(view, flags, point);
    CMouseTool::EndGesture();
    int row = -1;
    m_pToolView->HitTestRow(point.y, &row, nullptr, nullptr);
    // A negative subId means that the node stands for no event of the stream, so there is nothing
    // to reset. Such a hit changes nothing but still counts as handled.
    if (kind == kHitNode && left->subId >= 0) {
        ResetNodeToDefault(stream, cache, left);
    } else if (kind == kHitShape || kind == kHitFlat) {
        // The row and the active caches are set up before the insert, because the live edit takes
        // them from shared state and not from its arguments.
        MarkActiveCaches(row, *cache, stream);
        m_nRow = row;
        // InsertNodeAt passes the lane on to YToValue; -1, the member's initial value, keeps a
        // lane from an earlier press out of that conversion.
        m_nLane = -1;
        // The index of the event at the segment's left end. It is -1 when nothing lies to the
        // left, which makes InsertNodeAt place a first jump at the front.
        const std::int32_t index = left ? left->subId : -1;
        ClearSelection();
        InsertNodeCommand(point.x, point.y, row, stream, index, IsShapeSegment(left, right) ? TRUE : FALSE,
                          MP_CURVE_LINEAR);
    }
    return TRUE;
}

// Takes the same route as a drag, for a single node: the node alone is selected and given the
// parameter's default value, then a live edit is begun and finished at once, and the result is
// pushed as one undo step.
void CEnvelopeTool::ResetNodeToDefault(CStream* stream, CShapeCache* cache, CShapeCacheItem* node) {
    if (!stream || !cache || !node)
        return;
    auto* record = new CUndoCompositeNotify(kNameReset, stream);
    // The edit works on selected nodes, so nodes left selected in this cache would be written
    // along with this one.
    cache->ClearNodeSelection();
    node->selected = 1;
    node->SetValue(cache->GetDefaultNormalizedValue(), true);
    BeginLiveEdit(stream);
    // The node's own cache is the one written.
    const std::uint32_t saved = cache->word;
    cache->word = 1;
    int row = -1;
    // FinishLiveEdit takes no row argument, so the row of the stream's own track is lent to it
    // through m_nRow. The former row and the cache's word are put back afterwards, so this reset
    // leaves no trace in the tool's state.
    if (auto* track = dynamic_cast<CTrack*>(stream->GetTrack()))
        row = m_pToolView->GetRowOfTrack(track->GetTrackId());
    const int savedRow = m_nRow;
    m_nRow = row;
    FinishLiveEdit(record, stream, TRUE);
    m_nRow = savedRow;
    cache->word = saved;
    NotifyEnvelopeValueAtNow(stream);
    PushEditRecord(record, stream);
}

void CEnvelopeTool::InsertNodeCommand(int x, int y, int row, CStream* stream, std::int32_t index, BOOL shape,
                                      std::uint32_t curve) {
    // The insert gets its own record here, while InsertNodeAt merely fills the record it is given;
    // this keeps one command to one undo step.
    ClearLinkedStreamSelection(stream);
    auto* record = new CUndoCompositeNotify(kNameInsertNode, stream);
    InsertNodeAt(x, y, row, stream, index, shape, curve, record);
    PushEditRecord(record, stream);
}

void CEnvelopeTool::InsertNodeAt(int x, int y, int row, CStream* stream, std::int32_t index, BOOL shape,
                                 std::uint32_t curve, CUndoComposite* record) {
    if (!stream)
        return;
    // The event at index and the shape flag choose one of four edits: split the shape under the
    // point, turn a jump into a shape that ends at the point, add a shape from the end of the
    // previous one, or put a first jump at the front. The edit is made on the live edit's working
    // copy and then transferred to the stream.
    ITimeConvert* converter = stream->GetConverter();
    CXTime t(converter, std::int64_t{0});
    t.SetSamples(m_pToolView->XToSamples(x), 0);
    // The new time follows the form of the stream's start, so a tick based envelope does not
    // receive an event in samples.
    if (stream->GetStart().IsTickForm())
        t.MakeTicks();
    GUID type = GUID_NULL;
    {
        // The connection comes with a reference that must be released here. Without one the type
        // stays GUID_NULL.
        IParamConnectionEnvelope* envelope = stream->GetEnvelopeConnection();
        std::uint32_t number = 0;
        if (envelope) {
            envelope->GetParameterAttributes(&type, &number);
            envelope->Release();
        }
    }
    // Tells GetValueAt whether to evaluate the curve as a gain parameter, which affects the value
    // between the ends of a shape.
    const bool gain = CShapeCache::IsGainParam(type);
    CEvent event;
    double value = 0.0;
    if (index >= 0) {
        // With an event to the left, the node's value comes from the curve at that time and not
        // from the mouse height. If the curve cannot be evaluated there, the event's end value is
        // used.
        value = 0.5;
        if (AbsShape(stream, index, &event) &&
            FAILED(CShapeEvent::GetValueAt(&value, event.GetShape(), t, gain)))
            value = event.GetShape()->GetEndValue();
    } else {
        // Nothing precedes the point, so there is no curve to read and the mouse height sets the
        // value.
        value = m_pToolView->YToValue(row, y, m_nLane);
    }
    // Sets up m_pWorkStream, the copy that the steps below change; without it there is nothing to
    // edit.
    BeginLiveEdit(stream);
    CStream* work = m_pWorkStream;
    if (!work)
        return;
    {
        CContainerPin pin(work);
        if (index >= 0 && event.GetShape()) {
            CShapeEvent* s = event.GetShape();
            // Read before the shape is shortened, because the length of the second part or the
            // start of an added shape is measured from the old end.
            const CXTime end = s->GetEndTime();
            if (shape) {
                // Splits the shape in two that share the new node. A linear shape from 0 to 100
                // with values 0 to 1, cut at 25 where the curve gives 0.25, becomes 0 to 25 ending
                // at 0.25 and 25 to 100 starting at 0.25. Both parts keep the curve kind.
                CEvent second = event;
                CShapeEvent* b = second.GetShape();
                CXTime first = t - s->GetStart();
                s->SetDuration(first);
                s->SetEndValue(value);
                b->SetStart(t);
                b->SetDuration(end - t);
                b->SetStartValue(value);
                work->ReplaceEvent(index, event);
                work->InsertEventAt(std::min(index + 1, work->GetEventCount()), second);
            } else if (s->IsJump()) {
                // A jump has no ramp of its own, so the same event is turned into a shape from its
                // start to the new node, and no event is added.
                s->SetCurveKind(curve);
                s->SetDuration(t - s->GetStart());
                s->SetEndValue(value);
                work->ReplaceEvent(index, event);
            } else {
                // The point lies behind a shape that has already ended. A new shape bridges the
                // gap from that end, starting at the value held there: with the old end at 100 and
                // the point at 160 it starts at 100 and lasts 60.
                CShapeEvent added(converter);
                added.SetCurveKind(curve);
                added.SetStart(end);
                added.SetDuration(t - end);
                added.SetStartValue(HeldValue(*s));
                added.SetEndValue(value);
                work->InsertEventAt(std::min(index + 1, work->GetEventCount()), CEvent(added));
            }
        } else {
            work->InsertEventAt(0, Jump(converter, t, value));
        }
    }
    // The pin's scope has closed before the working copy's events are handed to the stream.
    stream->TransferEventsLocked(work);
    // FALSE, because the events were edited directly and already transferred; the cache nodes are
    // not the source of this change.
    FinishLiveEdit(record, stream, FALSE);
}

// A node is a view of an event, so its kind decides what deletion means: a point's event goes, a
// joint merges two shapes, and an outer end of a shape leaves a jump at the other end unless a
// neighbouring shape already provides that node. The changes are gathered in the caller's record,
// and pushing it is the caller's task.
void CEnvelopeTool::DeleteNode(CStream* stream, CShapeCache* cache, CShapeCacheItem* node, CUndoComposite* record) {
    if (!stream || !cache || !node || node->subId < 0)
        return;
    CSelection* selection = m_pDoc ? m_pDoc->GetSelection() : nullptr;
    const std::int32_t index = node->subId;
    // Create may return null, and then nothing is added to the record.
    auto remove = [&](std::int32_t i) {
        if (CRemoveEvent* r = CRemoveEvent::Create(stream, i, selection, FALSE, TRUE))
            record->Add(r);
    };
    CEvent event;
    if (!AbsShape(stream, index, &event))
        return;
    CShapeEvent* shape = event.GetShape();
    switch (node->id) {
        case kPoint:
            remove(index);
            break;
        case kJoint: {
            CEvent before;
            // A joint is stored with the shape that starts there, so the shape ending there is the
            // event before it.
            if (!AbsShape(stream, index - 1, &before))
                return;
            CShapeEvent* b = before.GetShape();
            // The left shape is stretched over the right one and takes its final value. Shapes
            // from 0 to 40 and 40 to 100 become one from 0 to 100 with the left one's curve and
            // start value.
            b->SetDuration(b->GetDuration() + shape->GetDuration());
            b->SetEndValue(HeldValue(*shape));
            remove(index);
            if (CModifyShapeEvent* m = CModifyShapeEvent::Create(m_pDoc, stream, index - 1, before, nullptr))
                record->Add(m);
            break;
        }
        case kShapeStart: {
            CShapeCacheItem* next = nullptr;
            if (!cache->GetNextNode(*node, &next) || !next)
                return;
            // At a joint the next shape already carries the remaining node, so the whole event can
            // go.
            if (next->id == kJoint) {
                remove(index);
            } else {
                // The value and the end time are read while the event is still a shape. A shape
                // from 20 to 80 then becomes a jump at 80 that keeps the level reached there.
                const double held = HeldValue(*shape);
                shape->SetStart(shape->GetEndTime());
                shape->SetStartValue(held);
                shape->SetCurveKind(MP_CURVE_JUMP);
                if (CModifyShapeEvent* m = CModifyShapeEvent::Create(m_pDoc, stream, index, event, nullptr))
                    record->Add(m);
            }
            break;
        }
        case kShapeEnd: {
            CShapeCacheItem* prev = nullptr;
            if (!cache->GetPreviousNode(*node, &prev) || !prev)
                return;
            // Mirrors the case above: the shape before already provides the node at this one's
            // start, so the event is removed.
            if (prev->id == kJoint) {
                remove(index);
            } else {
                // The start is left in place, so a shape from 20 to 80 becomes a jump at 20.
                shape->SetCurveKind(MP_CURVE_JUMP);
                if (CModifyShapeEvent* m = CModifyShapeEvent::Create(m_pDoc, stream, index, event, nullptr))
                    record->Add(m);
            }
            break;
        }
        default:
            break;
    }
}

void CEnvelopeTool::RemoveAllEvents(CStream* stream, CUndoComposite* record) {
    CSelection* selection = m_pDoc ? m_pDoc->GetSelection() : nullptr;
    // Runs from the last event to the first, so that a removal does not shift the indices still to
    // be visited.
    for (std::int32_t i = stream->GetEventCount() - 1; i >= 0; --i)
        if (CRemoveEvent* r = CRemoveEvent::Create(stream, i, selection, FALSE, TRUE))
            record->Add(r);
}

BOOL CEnvelopeTool::DestroyEnvelope(CStream* stream, CUndoComposite* record) {
    auto* destroy = new CDestroyStream(stream);
    // The record takes ownership only when the destruction was recorded; otherwise the object is
    // freed here.
    if (destroy->Record(nullptr)) {
        record->Add(destroy);
        return TRUE;
    }
    delete destroy;
    return FALSE;
}

void CEnvelopeTool::ClearEnvelope(CStream* stream) {
    auto* record = new CUndoCompositeNotify(kNameClear, stream);
    // The parameter's level stays as one jump at the envelope's start with its default value.
    CEvent first;
    // Used when the row has no active cache to supply the parameter's default. The row and its
    // active caches were set by OnRButtonDown.
    double level = 0.5;
    CXTime at = stream->GetAbsOffset();
    if (CShapeCache* cache = FirstActiveCache(m_nRow))
        level = cache->GetDefaultNormalizedValue();
    // The old events are removed first, so the new jump goes in at index 0 of an emptied stream.
    RemoveAllEvents(stream, record);
    if (CInsertShapeEvent* insert =
            CInsertShapeEvent::Create(m_pDoc, stream, 0, Jump(stream->GetConverter(), at, level), nullptr, TRUE, FALSE))
        record->Add(insert);
    PushEditRecord(record, stream);
}

void CEnvelopeTool::DeleteEnvelope(CStream* stream) {
    // The track is looked up before the envelope is destroyed, because the notification at the end
    // needs it and the stream should not be asked again by then.
    auto* track = dynamic_cast<CTrack*>(stream->GetTrack());
    auto* record = new CUndoCompositeNotify(kNameDelete, stream);
    DestroyEnvelope(stream, record);
    CUndoHistory* history = m_pDoc ? m_pDoc->GetUndoHistory() : nullptr;
    // The history owns the record once Push accepts it; if there is no history or it refuses, the
    // record is freed here.
    if (!history || !history->Push(record))
        delete record;
    if (track && m_pDoc)
        m_pDoc->Notify(nullptr, IProjectDocument::kHintTrackTouched, track->GetTrackId());
}

BOOL CEnvelopeTool::OnRButtonDown(CWnd* view, UINT flags, POINT point) {
    ArmHoverTimer(view, FALSE);
    HideTip(view);
    m_bTipShown = FALSE;
    if (Recording())
        return FALSE;
    CTrack* track = nullptr;
    CStream* stream = nullptr;
    CShapeCache* cache = nullptr;
    CShapeCacheItem* left = nullptr;
    CShapeCacheItem* right = nullptr;
    // The node and segment menus belong to the tool chosen alone; otherwise the pane's own
    // context menu (with its envelope items) answers the right button.
    if (!m_bExclusive)
        return FALSE;
    const int kind = HitTest(point.x, point.y, &track, &stream, &cache, &left, &right);
    if (kind == kHitNone)
        return m_bExclusive;
    (void)flags;
    // The row is kept in the member because the commands behind the menus, such as clearing and
    // the node dialog, read it from there.
    m_pToolView->HitTestRow(point.y, &m_nRow, nullptr, nullptr);
    MarkActiveCaches(m_nRow, *cache, stream);
    // A segment that lacks an end node opens no menu, yet the press still counts as handled.
    if ((kind == kHitShape || kind == kHitFlat) && left && right)
        RunSegmentMenu(view, point, stream, left, right, TRUE);
    else if (kind == kHitNode)
        RunNodeMenu(view, point, track, stream, cache, left, right);
    return TRUE;
}

void CEnvelopeTool::RunSegmentMenu(CWnd* view, POINT point, CStream* stream, CShapeCacheItem* left,
                                   CShapeCacheItem* right, BOOL insertAllowed) {
    // A shape lies between the nodes when both belong to one event or when either is a joint.
    // Otherwise the segment is a stretch between events, where the last value is held.
    const bool shape = left->subId == right->subId || left->id == kJoint || right->id == kJoint;
    std::vector<std::pair<UINT, int>> states;
    CEvent event;
    const bool hasEvent = AbsShape(stream, left->subId, &event);
    if (hasEvent && shape) {
        if (UINT c = CommandOfCurve(event.GetShape()->GetCurveKind()))
            states.push_back({c, 1});
    } else if (right->id != 0 && hasEvent && (left->id == kPoint || left->id == kShapeEnd)) {
        // A held stretch behaves like a jump, so that entry is checked. The other curves stay
        // available, as choosing one puts a shape there.
        states.push_back({kCmdCurveJump, 1});
    } else {
        for (UINT c : kCurveCommands)
            states.push_back({c, c == kCmdCurveJump ? 3 : 2});
    }
    if (!insertAllowed)
        states.push_back({kCmdInsertNode, 2});
    if (Recording()) {
        for (UINT c : kCurveCommands)
            states.push_back({c, 2});
        for (UINT c : {kCmdInsertNode, kCmdDeleteEnvelope, kCmdClear})
            states.push_back({c, 2});
    }
    BOOL reassigned = FALSE;
    const UINT command = static_cast<UINT>(TrackMenu(view, kSegmentMenu, point, states, stream, &reassigned));
    // The stream may have been dropped by the reassignment, so not even the closing value
    // notification may run.
    if (reassigned)
        return;
    switch (command) {
        case 0:
            break;
        case kCmdClear:
            ClearEnvelope(stream);
            break;
        case kCmdInsertNode: {
            int row = -1;
            m_pToolView->HitTestRow(point.y, &row, nullptr, nullptr);
            InsertNodeCommand(point.x, point.y, row, stream, left->subId, shape ? TRUE : FALSE, MP_CURVE_LINEAR);
            break;
        }
        case kCmdDeleteEnvelope:
            DeleteEnvelope(stream);
            // Returns instead of breaking, since the code after the switch would use the stream
            // that was just deleted.
            return;
        case kCmdCurveJump:
        case kCmdCurveLinear:
        case kCmdCurveSlow:
        case kCmdCurveFast:
            if (hasEvent) {
                const std::uint32_t k = CurveKindFromCommand(command);
                // Choosing the curve the shape already has makes no change and no undo step.
                if (!(shape && event.GetShape()->GetCurveKind() == k))
                    SetSegmentCurve(stream, left, right, k);
            }
            break;
        default:
            break;
    }
    NotifyEnvelopeValueAtNow(stream);
}

// Works on the event at the segment's left end. A held stretch gains a shape or has its jump
// turned into one, and a shape changes its curve. Making a shape into a jump depends on which of
// its ends are joints, because a neighbouring shape already supplies the node there.
void CEnvelopeTool::SetSegmentCurve(CStream* stream, CShapeCacheItem* left, CShapeCacheItem* right,
                                    std::uint32_t k) {
    const bool shape = left->subId == right->subId || left->id == kJoint || right->id == kJoint;
    CEvent event;
    if (!AbsShape(stream, left->subId, &event))
        return;
    CShapeEvent* s = event.GetShape();
    auto* track = dynamic_cast<CTrack*>(stream->GetTrack());
    auto touched = [&] {
        if (track && m_pDoc)
            m_pDoc->Notify(nullptr, IProjectDocument::kHintTrackTouched, track->GetTrackId());
    };
    // Both times are copied before the stream is changed, so the steps below do not depend on the
    // nodes staying as they are.
    const CXTime leftTime = left->time.GetValue();
    const CXTime rightTime = right->time.GetValue();
    if (!shape && !s->IsJump()) {
        // The left event is a shape that has ended, so the stretch gets an event of its own.
        // Between nodes at 100 with value 0.3 and at 160 with value 0.8, the new shape starts at
        // 100, lasts 60 and runs from 0.3 to 0.8.
        CEvent copy = event;
        CShapeEvent* c = copy.GetShape();
        c->SetCurveKind(k);
        c->SetStart(leftTime);
        c->SetStartValue(left->value);
        c->SetEndValue(right->value);
        c->SetDuration(rightTime - leftTime);
        // The new event goes in front of the right node's event, or at the end when that node
        // stands for no event.
        const std::int32_t at = right->subId >= 0 ? right->subId : stream->GetEventCount();
        CInsertShapeEvent::Execute(m_pDoc, stream, at, copy, nullptr, FALSE);
    } else if (s->IsJump()) {
        if (k == MP_CURVE_JUMP)
            return;
        // The jump keeps its start and value and is stretched to the next node, so no event is
        // added.
        s->SetCurveKind(k);
        s->SetDuration(rightTime - s->GetStart());
        s->SetEndValue(right->value);
        CModifyShapeEvent::Execute(m_pDoc, stream, left->subId, event, nullptr);
    } else if (k != MP_CURVE_JUMP) {
        s->SetCurveKind(k);
        CModifyShapeEvent::Execute(m_pDoc, stream, left->subId, event, nullptr);
    } else if (left->id == kJoint && right->id == kJoint && left->subId + 1 < stream->GetEventCount()) {
        // Both ends are kept by the neighbouring shapes, so removing this one is enough: the value
        // the left shape ends on holds until the next one starts.
        auto* record = new CUndoCompositeNotify(kNameChange, stream);
        if (CRemoveEvent* r = CRemoveEvent::Create(stream, left->subId, m_pDoc ? m_pDoc->GetSelection() : nullptr,
                                                   FALSE, TRUE))
            record->Add(r);
        PushEditRecord(record, stream);
        return;
    } else if (left->id == kJoint) {
        // The shape before keeps the left node, so this event moves to its right end and holds the
        // value reached there.
        const double held = HeldValue(*s);
        s->SetStart(s->GetEndTime());
        s->SetStartValue(held);
        s->SetCurveKind(MP_CURVE_JUMP);
        CModifyShapeEvent::Execute(m_pDoc, stream, left->subId, event, nullptr);
    } else if (right->id == kJoint) {
        // The next shape keeps the right node, so this event stays at its start as a jump.
        s->SetCurveKind(MP_CURVE_JUMP);
        CModifyShapeEvent::Execute(m_pDoc, stream, left->subId, event, nullptr);
    } else {
        // A lone shape becomes two jumps, one at each of its ends.
        auto* record = new CUndoCompositeNotify(kNameChange, stream);
        ITimeConvert* converter = stream->GetConverter();
        // Both jumps are built from the shape before it is removed. For a shape from 20 to 80 they
        // stand at 20 and 80.
        const CEvent startJump = Jump(converter, s->GetStart(), s->GetStartValue());
        const CEvent endJump = Jump(converter, s->GetEndTime(), HeldValue(*s));
        const std::int32_t index = left->subId;
        // The removal frees the index first; the start jump then takes that index and the end jump
        // the one after it, which keeps the events in time order.
        if (CRemoveEvent* r = CRemoveEvent::Create(stream, index, m_pDoc ? m_pDoc->GetSelection() : nullptr, FALSE,
                                                   TRUE))
            record->Add(r);
        if (CInsertShapeEvent* a = CInsertShapeEvent::Create(m_pDoc, stream, index, startJump, nullptr, TRUE, FALSE))
            record->Add(a);
        if (CInsertShapeEvent* b = CInsertShapeEvent::Create(m_pDoc, stream, index + 1, endJump, nullptr, TRUE, FALSE))
            record->Add(b);
        PushEditRecord(record, stream);
        return;
    }
    touched();
}

void CEnvelopeTool::AddShapeAfterNode(CStream* stream, CEvent& event, CShapeCacheItem* node, CShapeCacheItem* next) {
    // The event passed in supplies the curve kind; its start, length and both values are
    // overwritten from the two nodes.
    CShapeEvent* s = event.GetShape();
    if (!s || !node || !next)
        return;
    s->SetStart(node->time.GetValue());
    s->SetStartValue(node->value);
    s->SetDuration(next->time.GetValue() - node->time.GetValue());
    s->SetEndValue(next->value);
    auto* record = new CUndoCompositeNotify(kNameNewShape, stream);
    // Index subId + 1 puts the shape directly behind the node's own event.
    if (CInsertShapeEvent* insert = CInsertShapeEvent::Create(m_pDoc, stream, node->subId + 1, event, nullptr, TRUE,
                                                              FALSE))
        record->Add(insert);
    PushEditRecord(record, stream);
}

void CEnvelopeTool::RunNodeMenu(CWnd* view, POINT point, CTrack* track, CStream* stream, CShapeCache* cache,
                                CShapeCacheItem* node, CShapeCacheItem* next) {
    const bool startsShape = node->id == kShapeStart;
    // The start of the first shape is fixed when the envelope does not belong to a track or bus:
    // its delete entry is grayed and its time is locked in the properties dialog, though its value
    // can still be edited.
    const bool fixedFirst = startsShape && node->subId == 0 && !IsTrackOrBusEnvelope(stream);
    std::vector<std::pair<UINT, int>> states;
    CEvent event;
    const bool hasEvent = AbsShape(stream, node->subId, &event);
    if (startsShape && hasEvent) {
        if (UINT c = CommandOfCurve(event.GetShape()->GetCurveKind()))
            states.push_back({c, 1});
    } else if (!next || next->id == 0) {
        // No node follows, so there is no second end to which a curve could lead.
        for (UINT c : kCurveCommands)
            states.push_back({c, 2});
    }
    if (Recording())
        for (UINT c : {kCmdResetNode, kCmdDeleteEnvelope, kCmdClear})
            states.push_back({c, 2});
    if (Recording() || fixedFirst)
        states.push_back({kCmdDeleteNode, 2});
    BOOL reassigned = FALSE;
    const UINT command = static_cast<UINT>(TrackMenu(view, kNodeMenu, point, states, stream, &reassigned));
    if (reassigned)
        return;
    switch (command) {
        case 0:
            break;
        case kCmdClear:
            ClearEnvelope(stream);
            break;
        case kCmdDeleteEnvelope:
            DeleteEnvelope(stream);
            return;
        case kCmdDeleteNode: {
            auto* record = new CUndoCompositeNotify(kNameDeleteNode, stream);
            DeleteNode(stream, cache, node, record);
            // Deleting the last node leaves an empty envelope, which is destroyed within the same
            // record, so one undo step covers both. The return then skips the code after the
            // switch, which would use the stream.
            if (stream->GetEventCount() == 0) {
                DestroyEnvelope(stream, record);
                CUndoHistory* history = m_pDoc ? m_pDoc->GetUndoHistory() : nullptr;
                if (!history || !history->Push(record))
                    delete record;
                if (track && m_pDoc)
                    m_pDoc->Notify(nullptr, IProjectDocument::kHintTrackTouched, track->GetTrackId());
                return;
            }
            PushEditRecord(record, stream);
            break;
        }
        case kCmdInsertNode:
            // The row comes from the track that was hit; the row remembered from the press serves
            // when there is no track.
            InsertNodeCommand(point.x, point.y, track ? m_pToolView->GetRowOfTrack(track->GetTrackId()) : m_nRow,
                              stream, node->subId, startsShape ? TRUE : FALSE, MP_CURVE_LINEAR);
            break;
        case kCmdResetNode:
            ResetNodeToDefault(stream, cache, node);
            break;
        case kCmdNodeProperties:
            EditNodeProperties(view, stream, cache, node, fixedFirst ? TRUE : FALSE);
            break;
        case kCmdCurveJump:
        case kCmdCurveLinear:
        case kCmdCurveSlow:
        case kCmdCurveFast:
            if (hasEvent) {
                CEvent copy = event;
                copy.GetShape()->SetCurveKind(CurveKindFromCommand(command));
                // A node that starts a shape has its own event changed. For another node a new
                // shape is added up to the next node, built from the copy so that the original
                // event stays as it is.
                if (!startsShape) {
                    AddShapeAfterNode(stream, copy, node, next);
                } else if (CModifyShapeEvent::Execute(m_pDoc, stream, node->subId, copy, nullptr) && track && m_pDoc) {
                    m_pDoc->Notify(nullptr, IProjectDocument::kHintTrackTouched, track->GetTrackId());
                }
            }
            break;
        default:
            break;
    }
    NotifyEnvelopeValueAtNow(stream);
}

void CEnvelopeTool::EditNodeProperties(CWnd* view, CStream* stream, CShapeCache* cache, CShapeCacheItem* node,
                                       BOOL timeLocked) {
    CShapeCacheItem* prev = nullptr;
    CShapeCacheItem* next = nullptr;
    // Both neighbours are needed because they limit the time that the dialog accepts.
    if (!stream || !cache || !node || node->subId < 0 || !cache->GetPreviousNode(*node, &prev) || !prev ||
        !cache->GetNextNode(*node, &next) || !next)
        return;
    ITimeConvert* converter = stream->GetConverter();
    // The node may not reach its left neighbour: one sample (or one whole tick) after it, unless
    // the neighbour is the envelope's boundary.
    CXTime earliest = prev->time.GetValue();
    if (prev->id != kBoundary) {
        // Tick times carry 16 fraction bits. The shift drops the fraction, one tick is added and
        // the result is shifted back, so a neighbour at 480.5 ticks gives 481.
        if (earliest.IsTickForm())
            earliest = CXTime(converter, ((earliest.GetTicks64() >> 16) + 1) << 16);
        else
        {
            // In samples the step is one, so a neighbour at 1000 gives 1001.
            const std::int64_t after = earliest.GetSamples(nullptr, 0) + 1;
            earliest = CXTime(converter, std::int64_t{0});
            earliest.SetSamples(after, 0);
        }
    }
    const CXTime latest = next->time.GetValue();
    // The kind, index and row are copied because the node pointer may not survive the modal
    // dialog; they are what finds the node again.
    const std::int32_t id = node->id;
    const std::int32_t subId = node->subId;
    const int row = m_nRow;
    CEditNodeDlg dialog(dynamic_cast<ITimePropertyHostProvider*>(m_pDoc), node->time.GetValue(), node->value,
                        earliest, latest, CEnvelopeManager::GetNodeValueKind(stream), nullptr);
    if (timeLocked)
        dialog.m_timeEditable = FALSE;
    if (dialog.DoModal() != IDOK)
        return;
    (void)view;
    // The caches may have been rebuilt while the dialog was up: find the node again.
    cache = m_pToolView->GetShapeCache(row, stream);
    node = FindNode(cache, id, subId);
    if (!node)
        return;
    // The edited node becomes the sole selection of its cache, as the commit below works on
    // selected nodes.
    cache->ClearNodeSelection();
    node->selected = 1;
    // Node values are normalized, so the dialog's result is held within 0 to 1.
    node->value = std::clamp(dialog.m_value, 0.0, 1.0);
    // For a locked first node the time from the dialog is ignored and the node keeps its own.
    if (!timeLocked) {
        node->time.Init(converter);
        node->time.Set(dialog.m_nodeTime.Get());
    }
    // The row is set again, since the member may have changed while the dialog ran, and the cache
    // is marked for writing as in ResetNodeToDefault.
    m_nRow = row;
    cache->word = 1;
    // From here on the edit runs like a finished drag: the live edit opens and the commit writes
    // the selected node as one undo step.
    BeginLiveEdit(stream);
    CommitDrag();
}
