// The envelope shape caches of the clips pane and the drawing of track and clip envelopes from
// them: each shown automation stream keeps its nodes in drawing form (kind, event, value, time in
// both forms), built on the first paint that shows it and kept until the project changes; the
// paint pass draws each envelope as straight lines, curves and dotted levels with raised node
// squares.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "audio/data/laws/gain_law.h"
#include "foundation/text/colour.h"
#include "interfaces/automation.h"
#include "interfaces/mp_curve_type.h"
#include "interfaces/project_document.h"
#include "interfaces/time_ruler.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/com/unknown.h"
#include "platform/ui/cdc.h"
#include "platform/ui/gdi.h"
#include "ui/commands/selection.h"
#include "ui/commands/shape_cache.h"
#include "ui/shell/attributes/connection_attributes_ex.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/clips/envelopes/envelope_manager.h"
#include "ui/views/clips/envelopes/envelope_names.h"

using namespace envelope_ids;

namespace {

// Node kinds of the cache (CShapeCacheItem::id); the node's event index is its sub-id.
constexpr std::int32_t kBoundary = 0;
// A jump has no length, so it yields this single node and no end node; the change of level shows
// in the connector that leads up to it.
constexpr std::int32_t kJumpNode = 1;
// Start and end nodes of one shape carry the same event index, which is how the drawing recognises
// the stretch between them as the inside of a shape.
constexpr std::int32_t kSegmentStart = 2;
constexpr std::int32_t kSegmentEnd = 3;
// Stands for two points at once, the end of one shape and the start of the next, and carries the
// event index of the later shape.
constexpr std::int32_t kJoint = 4;
// Half the side of a node square, less its centre pixel; one more on the selected envelope.
constexpr int kNodeHalf = 3;
// The last sample position: a track envelope's last level holds up to it.
constexpr std::int64_t kLastSample = 0x7FFFFFFF;
// Gain parameters store fader positions and are drawn through the fader law.
constexpr std::int32_t kGainDisplayMode = 1;

// The envelope connection's parameter and container; false when it does not answer.
bool ReadEnvelopeTarget(CStream* stream, GUID* type, std::uint32_t* number, GUID* kind, INT* containerNumber) {
    platform::com::ComPtr<IParamConnectionEnvelope> envelope;
    envelope.Attach(stream ? stream->GetEnvelopeConnection() : nullptr);
    GUID id = GUID_NULL;
    // The connection is tested first and the container is asked for only once the parameter has
    // answered. After a false return the outputs may be partly filled, so callers must not use
    // them.
    return envelope && SUCCEEDED(envelope->GetParameterAttributes(type, number)) &&
           SUCCEEDED(envelope->GetContainerAttributes(kind, containerNumber, &id));
}

// Stores the stream and its connection's parameter and container in the cache and copies the
// stream's colour; false when the connection does not answer.
bool BindShapeCache(CShapeCache* cache, CStream* stream) {
    // The stream is stored before the connection is asked, so a cache whose connection does not
    // answer can still be found by its stream and is not created a second time.
    cache->stream = stream;
    GUID type = GUID_NULL, kind = GUID_NULL;
    std::uint32_t number = 0;
    INT containerNumber = 0;
    if (!ReadEnvelopeTarget(stream, &type, &number, &kind, &containerNumber))
        return false;
    cache->param.paramGuid = type;
    cache->param.paramNumber = number;
    cache->param.containerGuid = kind;
    cache->param.containerNumber = static_cast<std::uint32_t>(containerNumber);
    cache->colour = static_cast<COLORREF>(stream->GetDataAttribute());
    return true;
}

// Works on a copy, so the caller's time keeps the form it had.
CXTime InTicks(CXTime t) {
    t.MakeTicks();
    return t;
}

// Ticks place a node on the x axis, samples compare it with the left edge of the view, and seconds
// feed the curve evaluation.
std::int64_t ItemTicks(const CShapeCacheItem& item) { return item.time.Get(CachedTime::kTicks).GetTicks64(); }
std::int64_t ItemSamples(const CShapeCacheItem& item) {
    return item.time.Get(CachedTime::kSeconds).GetSamples(nullptr, 0);
}
double ItemSeconds(const CShapeCacheItem& item) { return item.time.Get(CachedTime::kSeconds).GetSeconds(); }

}  // namespace

// --------------------------------------------------------------------------- the caches

CShapeCache* CClipsView::FindShapeCacheOfStream(CStream* stream) {
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetParent()) : nullptr;
    if (!track)
        return nullptr;
    // Uses find rather than the index operator, so looking up a track that has no caches adds no
    // empty list to the map.
    auto it = m_shapeCaches.find(track->GetTrackId());
    if (it == m_shapeCaches.end())
        return nullptr;
    for (CShapeCache* cache : it->second)
        if (cache->stream == stream)
            return cache;
    return nullptr;
}

// Entry point of the paint pass. It finds or creates the cache, settles the colour, and builds the
// nodes only when the cache is not valid; null comes back just for a null stream or one whose
// parent is not a track.
CShapeCache* CClipsView::FindOrBuildShapeCache(CStream* stream) {
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetParent()) : nullptr;
    if (!track)
        return nullptr;
    std::vector<CShapeCache*>& list = m_shapeCaches[track->GetTrackId()];
    CShapeCache* cache = nullptr;
    for (CShapeCache* c : list)
        if (c->stream == stream)
            cache = c;
    if (!cache) {
        cache = new CShapeCache;
        // The result is ignored on purpose of keeping the entry: a cache that could not be bound
        // still joins the list, and the build below asks the connection again.
        BindShapeCache(cache, stream);
        list.push_back(cache);
    }
    // A data attribute of -1 marks a colour not chosen yet, the state ForgetEnvelopeColours sets.
    // The answer is written back to the stream, so later paints skip the query; if the connection
    // does not answer, the mark stays and the next call tries again.
    if (stream->GetDataAttribute() == -1) {
        platform::com::ComPtr<IParamConnectionEnvelope> envelope;
        envelope.Attach(stream->GetEnvelopeConnection());
        ConnectionAttributesEx entry;
        if (envelope && SUCCEEDED(entry.FromConnection(envelope.Get()))) {
            const COLORREF colour = GetEnvelopeColor(m_doc, entry);
            stream->SetDataAttribute(static_cast<std::int32_t>(colour));
        }
    }
    // Copied on each call, valid cache or not, so a new colour on the stream shows without
    // rebuilding the nodes.
    cache->colour = static_cast<COLORREF>(stream->GetDataAttribute());
    // The flag is set whatever the build returned. A stream that cannot be built, or a clip's mute
    // envelope, thus keeps an empty node list instead of being tried again on each paint.
    if (!cache->valid) {
        BuildShapeCache(track, cache, stream);
        cache->valid = 1;
    }
    return cache;
}

// Fills the node list in time order: an opening boundary, the nodes of each shape, a closing
// boundary. Past the null check, each return of 0 comes before the first node is added, so a
// failed build leaves an empty list, not a partial one.
int CClipsView::BuildShapeCache(CTrack*, CShapeCache* cache, CStream* stream) {
    if (!cache || !stream)
        return 0;
    cache->EditNodes().clear();
    GUID type = GUID_NULL, kind = GUID_NULL;
    std::uint32_t number = 0;
    INT containerNumber = 0;
    if (!ReadEnvelopeTarget(stream, &type, &number, &kind, &containerNumber))
        return 0;
    // A clip's mute envelope shows in its waveform, never as a line.
    if (kind == kClipContainer && type == kMute)
        return 1;
    BindShapeCache(cache, stream);
    ITimeConvert* converter = stream->GetConverter();
    const bool clip = kind == kClipContainer;
    if (clip) {
        GUID clipGuid = GUID_NULL;
        stream->GetClipGuid(&clipGuid);
        // The clip's span is taken from its primary linked stream, not from the envelope, whose
        // own events may cover only part of the clip.
        CStream* primary = stream->FindPrimaryLinkedStream();
        if (!primary)
            return 0;
        CXTime first(converter, std::int32_t{0}), last(converter, std::int32_t{0}), end(converter, std::int32_t{0});
        primary->GetContentRange(&first, &last, 1);
        primary->GetEndTime(&end);
        cache->SetHeader(clipGuid, InTicks(first), InTicks(end));
    }
    // This default stays in force when the connection is missing or fails; the reported value goes
    // through its own variable so a failed call cannot disturb it.
    double neutral = 0.5;
    {
        platform::com::ComPtr<IParamConnectionEnvelope> envelope;
        envelope.Attach(stream->GetEnvelopeConnection());
        double reported = 0.0;
        if (envelope && SUCCEEDED(envelope->GetNeutralValue(&reported)))
            neutral = reported;
    }
    const bool gain = CShapeCache::IsGainParam(type);
    // Each node starts as a copy of this prototype. The lambda captures it by reference, so a
    // field changed here later applies to the nodes added after that point and not to earlier
    // ones.
    CShapeCacheItem proto;
    proto.taper = gain ? kGainDisplayMode : 0;
    auto add = [&](std::int32_t nodeKind, const CXTime& at, double value, std::int32_t index) {
        CShapeCacheItem item = proto;
        item.id = nodeKind;
        item.subId = index;
        item.value = value;
        item.time.Set(at);
        cache->EditNodes().push_back(item);
    };
    // An envelope without events gets one boundary at the stream's offset. DrawEnvelope returns
    // early for such a stream, so the node serves the cache and is not painted.
    if (stream->GetEventCount() == 0) {
        add(kBoundary, stream->GetAbsOffset(), neutral, -1);
        cache->RestoreSelectionAndValidate();
        return 1;
    }
    CXTime firstTime;
    const CEvent* firstEvent = stream->GetEventAndTime(0, &firstTime);
    // The event's kind is checked before its shape is taken. A stream whose first event is no
    // shape is refused as a whole, since the opening boundary needs that shape's start value.
    const CShapeEvent* firstShape = firstEvent && firstEvent->GetKind() == CEvent::SHAPE ? firstEvent->GetShape() : nullptr;
    if (!firstShape)
        return 0;
    proto.inverted = cache->IsInvertedDisplay() ? 1 : 0;
    // A clip envelope opens at the neutral value at the clip's start. A track envelope opens at
    // time zero with the first shape's start value, so its lead-in is flat: a first shape starting
    // at 0.3 after four seconds gives a boundary of 0.3 at zero.
    if (clip)
        add(kBoundary, cache->rangeStart, neutral, -1);
    else
        add(kBoundary, CXTime(converter, std::int32_t{0}), firstShape->GetStartValue(), -1);
    const std::int32_t count = stream->GetEventCount();
    // Events without a shape give no node but still count in the index, so a node's sub-id remains
    // usable with GetEvent.
    for (std::int32_t i = 0; i < count; ++i) {
        CXTime at;
        const CEvent* event = stream->GetEventAndTime(i, &at);
        const CShapeEvent* shape = event ? event->GetShape() : nullptr;
        if (!shape)
            continue;
        const double v = shape->GetStartValue();
        if (shape->GetCurveKind() == MP_CURVE_JUMP) {
            add(kJumpNode, at, v, i);
            continue;
        }
        // A shape that starts where the previous one ended is joined to it.
        if (IsNearLastPoint(cache, at.GetSamples(nullptr, 0), v)) {
            // Shape 0 from 1 s to 3 s and shape 1 from 3 s to 5 s, meeting at the same value, give
            // start 0 at 1 s, joint 1 at 3 s and end 1 at 5 s; the end node of shape 0 is the one
            // removed. The node replaced can also be the opening boundary, when a track's first
            // shape starts at time zero.
            cache->EditNodes().pop_back();
            add(kJoint, at, v, i);
        } else {
            add(kSegmentStart, at, v, i);
        }
        // Added for joined and separate shapes alike, and directly after the start, because the
        // drawing pairs neighbouring nodes.
        add(kSegmentEnd, at + shape->GetDuration(), shape->GetEndValue(), i);
    }
    if (clip) {
        add(kBoundary, cache->rangeEnd, neutral, -1);
    } else {
        // The last level holds to the end: the stored value, like every other node's (the
        // drawing maps it to a height).
        CXTime end(converter, std::int32_t{0});
        end.SetSamples(kLastSample, 0);
        // The value is read from the last node before the new one is appended, so the closing
        // boundary repeats the final level.
        add(kBoundary, end, cache->EditNodes().back().value, -1);
    }
    // Counterpart of SaveSelectionAndEmpty: it has to run after the last node is added, as the
    // saved selection can only be put back onto nodes that exist.
    cache->RestoreSelectionAndValidate();
    return 1;
}

// Works in three steps whose order matters: empty each cache of the track, rebuild those whose
// automation streams are still there, then delete the caches that did not become valid again.
void CClipsView::RebuildTrackShapeCaches(CTrack* track) {
    if (!track)
        return;
    std::vector<CShapeCache*>& list = m_shapeCaches[track->GetTrackId()];
    for (CShapeCache* cache : list)
        cache->SaveSelectionAndEmpty();
    const std::int32_t n = track->GetStreamCount();
    for (std::int32_t i = 0; i < n; ++i) {
        CStream* s = track->GetStreamAt(i);
        if (!s || !s->IsStreamClass(CStream::kClassAutomation))
            continue;
        // A stream new to the track has no cache yet and gets one here, so this method also covers
        // envelopes that have never been painted.
        CShapeCache* cache = FindShapeCacheOfStream(s);
        if (!cache) {
            cache = new CShapeCache;
            BindShapeCache(cache, s);
            list.push_back(cache);
        }
        BuildShapeCache(track, cache, s);
    }
    // Caches of streams that are gone or cannot be shown.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](CShapeCache* c) {
                                  // The list owns its caches, so the predicate frees each one it
                                  // rejects. That is sound because remove_if calls it exactly once
                                  // per element and the leftover pointers are erased right after.
                                  if (c->valid)
                                      return false;
                                  delete c;
                                  return true;
                              }),
               list.end());
}

// Only the marks on the streams change here; the colours are chosen afresh when
// FindOrBuildShapeCache next meets each stream.
void CClipsView::ForgetEnvelopeColours() {
    const int rows = GetRowCount();
    for (int row = 0; row < rows; ++row) {
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        if (folder)
            continue;
        CTrack* track = TrackById(id);
        if (!track)
            break;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            if (!s || !s->IsStreamClass(CStream::kClassAutomation))
                continue;
            platform::com::ComPtr<IParamConnectionEnvelope> envelope;
            envelope.Attach(s->GetEnvelopeConnection());
            GUID category = GUID_NULL, categoryClass = GUID_NULL;
            // A connection that is missing or does not answer counts as not belonging to a
            // plug-in, so its colour is forgotten too.
            if (envelope && SUCCEEDED(envelope->GetCategoryAttributes(&category, &categoryClass)) &&
                category == kPlugInCategory)
                continue;  // plug-in envelopes keep their colour
            s->SetDataAttribute(-1);
        }
    }
}

// Invalidates rather than frees where it can: track envelopes that have nodes keep their cache
// object and saved selection for the next build, while clip envelopes and empty caches are deleted
// and made again when painted.
void CClipsView::DropShapeCaches() {
    for (auto it = m_shapeCaches.begin(); it != m_shapeCaches.end();) {
        std::vector<CShapeCache*>& list = it->second;
        // A track that is gone takes its caches along: their streams went with it.
        const bool gone = TrackById(it->first) == nullptr;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [gone](CShapeCache* c) {
                                      // The test reads only what the cache itself stores and does
                                      // not go through its stream pointer, which may dangle once
                                      // the track is gone.
                                      if (gone || c->param.containerGuid == kClipContainer || c->Nodes().empty()) {
                                          delete c;
                                          return true;
                                      }
                                      c->SaveSelectionAndEmpty();
                                      return false;
                                  }),
                   list.end());
        // Erasing hands back the next iterator; advancing the old one after an erase would be
        // undefined.
        it = gone ? m_shapeCaches.erase(it) : std::next(it);
    }
}

// Searches the lists of all tracks instead of asking the stream for its parent. The pointer is
// compared and not followed, so this works for a stream already detached from its track.
void CClipsView::ForgetShapeCacheOfStream(CStream* stream) {
    for (auto& [id, list] : m_shapeCaches) {
        auto it = std::find_if(list.begin(), list.end(), [stream](CShapeCache* c) { return c->stream == stream; });
        if (it != list.end()) {
            // Freed first, then taken off the list, and the method returns at once because the
            // erase invalidates the iterators of the running loops over this list.
            delete *it;
            list.erase(it);
            return;
        }
    }
}

// The map holds plain pointers, so clearing it without these deletes would leak the caches.
void CClipsView::FreeShapeCaches() {
    for (auto& [id, list] : m_shapeCaches)
        for (CShapeCache* cache : list)
            delete cache;
    m_shapeCaches.clear();
}

// The last row is included, unlike the end row of RefreshShapeSelection. Track and clip envelopes
// are both affected, and repainting is left to the caller.
void CClipsView::SetEnvelopesShown(int firstRow, int lastRow, BOOL show) {
    CTrkEvtSelection* selection = TrkSelection();
    for (int row = firstRow; row <= lastRow; ++row) {
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        CTrack* track = folder ? nullptr : TrackById(id);
        if (!track)
            continue;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* s = track->GetStreamAt(i);
            if (!s || !s->IsStreamClass(CStream::kClassAutomation))
                continue;
            s->SetEnvelopeShown(show ? 1 : 0);
            // Hiding also deselects, so no point stays selected that the user can no longer see.
            if (!show && selection)
                selection->DeselectStreamEvents(s);
        }
    }
}

void CClipsView::ShowAllEnvelopes(BOOL show) {
    // With no rows the last row is -1 and the loop does not run.
    SetEnvelopesShown(0, GetRowCount() - 1, show);
    FullRepaint();
}

// Clears the marks in the caches and the events in the selection together. With the marks alone
// cleared, the next RefreshShapeSelection would set them again from the selection.
void CClipsView::DeselectEnvelopePoints() {
    CTrkEvtSelection* selection = TrkSelection();
    for (auto it = m_shapeCaches.rbegin(); it != m_shapeCaches.rend(); ++it)
        for (CShapeCache* cache : it->second) {
            cache->ClearNodeSelection();
            if (selection && cache->stream)
                selection->DeselectStreamEvents(cache->stream);
        }
}

// Carries the event selection over to the node marks, one way only: the selection is the source
// and the nodes follow it. The end row is not included.
void CClipsView::RefreshShapeSelection(int firstRow, int endRow) {
    CTrkEvtSelection* selection = TrkSelection();
    if (!selection)
        return;
    // Nodes are marked one by one only while no time range is selected; a range shows as such.
    const bool noRange = selection->GetFrom().GetTicks64() == 0 && selection->GetThru().GetTicks64() == 0;
    for (int row = std::max(firstRow, 0); row < endRow && row < GetRowCount(); ++row) {
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        // Folder rows and negative ids are turned into a failed lookup, so one test covers them
        // and tracks without caches.
        auto it = folder || id < 0 ? m_shapeCaches.end() : m_shapeCaches.find(id);
        if (it == m_shapeCaches.end())
            continue;
        for (CShapeCache* cache : it->second) {
            CStream* stream = cache->stream;
            // A stream that lost its selected events loses its marks too.
            if (!stream || !selection->HasSelectedEvents(stream) || !selection->IsStreamSelected(stream)) {
                cache->ClearNodeSelection();
                continue;
            }
            // Starts at a value no node can match: sub-ids go down to -1, so a sub-id less one is
            // never below -2.
            std::int32_t marked = -9999;
            // Relies on the nodes being in time order. With event 0 selected and event 1 joined to
            // it, start 0 is marked, then joint 1 is marked because 1 - 1 equals the last marked
            // event, and end 1 stays unmarked.
            for (CShapeCacheItem& node : cache->EditNodes()) {
                if (node.subId >= 0 && selection->IsEventSelectedIgnoringRange(stream, node.subId)) {
                    node.selected = noRange ? 1 : 0;
                    marked = noRange ? node.subId : 0;
                } else {
                    // A joint also ends the shape before it.
                    node.selected = noRange && node.id == kJoint && node.subId - 1 == marked ? 1 : 0;
                }
            }
        }
    }
}

// Asks each stream's connection for its present parameter type rather than trusting the stored
// one. The first match in list order is returned, and nothing is built.
CShapeCache* CClipsView::FindParameterShapeCache(int row, const GUID& parameter, std::uint32_t number) {
    std::vector<CShapeCache*>* list = nullptr;
    RECT rect{};
    if (!GetRowItem(row, &list, &rect) || !list)
        return nullptr;
    for (CShapeCache* cache : *list) {
        GUID type = GUID_NULL, kind = GUID_NULL;
        std::uint32_t n = 0;
        INT containerNumber = 0;
        if (!cache->stream || !ReadEnvelopeTarget(cache->stream, &type, &n, &kind, &containerNumber))
            continue;
        // A stored number of 0xFFFFFFFF accepts whatever number the caller asks for.
        if (type == parameter && (cache->param.paramNumber == 0xFFFFFFFFu || cache->param.paramNumber == number))
            return cache;
    }
    return nullptr;
}

// Takes the track from the row, not from the stream's parent, so a stream belonging to another
// row's track gives null.
CShapeCache* CClipsView::GetShapeCache(int row, CStream* stream) {
    BOOL folder = FALSE;
    const std::int32_t id = GetRowTrackId(row, &folder);
    auto it = folder ? m_shapeCaches.end() : m_shapeCaches.find(id);
    if (it == m_shapeCaches.end())
        return nullptr;
    for (CShapeCache* cache : it->second)
        if (cache->stream == stream)
            return cache;
    return nullptr;
}

// Both outputs are optional and stay untouched on FALSE. The list handed out is the live one in
// the map, so the pointer is good only until DropShapeCaches or FreeShapeCaches removes that
// entry.
BOOL CClipsView::GetRowItem(int row, std::vector<CShapeCache*>** item, RECT* rect) {
    BOOL folder = FALSE;
    // A row out of range becomes id -1 before GetRowTrackId is called.
    const std::int32_t id = row >= 0 && row < GetRowCount() ? GetRowTrackId(row, &folder) : -1;
    auto it = folder || id < 0 ? m_shapeCaches.end() : m_shapeCaches.find(id);
    if (it == m_shapeCaches.end())
        return FALSE;
    if (item)
        *item = &it->second;
    if (rect)
        *rect = GetRowRect(row, -1);
    return TRUE;
}

// --------------------------------------------------------------------------- drawing

void CClipsView::DrawTrackEnvelopes(CDC* dc, int row, const std::vector<CStream*>& streams) {
    const RECT rowRect = GetRowRect(row, -1);
    for (CStream* s : streams) {
        if (!s || !s->IsStreamClass(CStream::kClassAutomation) || !s->GetEnvelopeShown())
            continue;
        GUID type = GUID_NULL, kind = GUID_NULL;
        std::uint32_t number = 0;
        INT containerNumber = 0;
        // The container check leaves out clip envelopes, which DrawClipEnvelopes paints inside the
        // rectangle of their clip.
        if (!ReadEnvelopeTarget(s, &type, &number, &kind, &containerNumber) || kind != kTrackContainer)
            continue;
        // The two pixels taken off here add to the two that DrawEnvelope takes off: a row 100
        // pixels high gives a clip area of 96 and a drawing height of 92.
        DrawEnvelope(dc, s, RECT{0, rowRect.top + 2, m_rcClient.right, rowRect.bottom - 2});
    }
}

void CClipsView::DrawClipEnvelopes(CDC* dc, CStream* clipStream, int row) {
    const CClip* clip = clipStream ? clipStream->GetClipPtr() : nullptr;
    if (!clip || (clip->GetFlags() & CClip::kFrozen))
        return;
    const std::vector<CStream*>& linked = clipStream->GetLinkedStreams();
    // With one linked stream there is only the clip itself and no envelope to draw.
    if (linked.size() == 1)
        return;
    RECT rect{};
    if (!GetClipRect(row, clipStream, &rect))
        return;
    // Cut to the visible width, since a long clip can reach far beyond both sides of the window.
    rect.left = std::max<LONG>(rect.left, 0);
    rect.right = std::min<LONG>(rect.right, m_rcClient.right);
    rect.top += 2;
    rect.bottom -= 2;
    for (CStream* s : linked)
        if (s && s->IsStreamClass(CStream::kClassAutomation) && s->GetEnvelopeShown())
            DrawEnvelope(dc, s, rect);
}

// What the drawing helpers share during the paint of one envelope. The view's edges are worked out
// once in ticks, samples and seconds, so that no helper converts them again for each node.
struct CClipsView::EnvelopeFrame {
    CStream* stream = nullptr;
    CShapeCache* cache = nullptr;
    RECT rect{};
    int height = 0;
    std::int64_t right = 0;  // the right-edge time
    std::int64_t paintTo = 0;
    std::int64_t leftSample = 0;
    std::int64_t rightSample = 0;
    double leftSeconds = 0.0;
    double rightSeconds = 0.0;
    ITimeConvert* converter = nullptr;
};

int CClipsView::EnvelopeX(std::int64_t ticks) {
    // The distance from the view's origin is held within 2^46 ticks either way before it becomes
    // pixels, so a far node such as a track's closing boundary cannot push the conversion to
    // extreme values.
    return X16(std::clamp<std::int64_t>(ticks - m_tOrigin, -(std::int64_t{1} << 46), std::int64_t{1} << 46));
}

void CClipsView::DrawEnvelope(CDC* dc, CStream* stream, RECT rect) {
    if (!dc || !stream || stream->GetEventCount() == 0 || IsFrozenClip(stream) ||
        !stream->IsStreamClass(CStream::kClassAutomation))
        return;
    CShapeCache* cache = FindOrBuildShapeCache(stream);
    if (!cache)
        return;
    GUID type = GUID_NULL, kind = GUID_NULL;
    std::uint32_t number = 0;
    INT containerNumber = 0;
    // FindOrBuildShapeCache returns an empty cache for a mute envelope or a silent connection, not
    // null, so both cases are turned away here.
    if (!ReadEnvelopeTarget(stream, &type, &number, &kind, &containerNumber) ||
        (kind == kClipContainer && type == kMute))
        return;
    EnvelopeFrame f;
    f.stream = stream;
    f.cache = cache;
    f.converter = stream->GetConverter();
    f.right = m_tOrigin + XToTime(m_rcClient.right - m_rcClient.left);
    f.paintTo = f.right;
    const CXTime left(f.converter, std::int64_t{m_tOrigin});
    const CXTime right(f.converter, std::int64_t{f.right});
    f.leftSample = left.GetSamples(nullptr, 0);
    f.rightSample = right.GetSamples(nullptr, 0);
    f.leftSeconds = left.GetSeconds();
    f.rightSeconds = right.GetSeconds();

    // Drawing only reads the nodes.
    const CShapeCache& nodes = *cache;
    const auto end = nodes.Nodes().end();
    // Starts one node before the left edge, because the segment leaving that node may cross into
    // the view. Only when there is none does the first node from the edge onwards serve.
    auto first = nodes.FindNodeBeforeTime(f.leftSample);
    if (first == end)
        first = nodes.FindNodeAtOrAfterTime(f.leftSample);
    if (first == end)
        return;

    const COLORREF colour = cache->colour;
    // The cache's word field marks the selected envelope: a thicker line here, larger node squares
    // below.
    HPEN linePen = ::CreatePen(PS_SOLID, cache->word ? 2 : 1, colour);
    const HGDIOBJ oldPen = dc->SelectObject(linePen);
    // The line pen is selected before the state is saved, so RestoreDC brings back the old
    // clipping with this pen still selected. The old pen must then be selected again before this
    // one can be deleted.
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(rect);
    // Only the drawing area shrinks, not the clip region, which leaves lines at the lowest and
    // highest value clear of the clip edge.
    rect.top += 2;
    rect.bottom -= 2;
    f.rect = rect;
    f.height = rect.bottom - rect.top;
    m_envelopePens.light = ::CreatePen(PS_SOLID, 1, LightenColor(colour, 0.2));
    m_envelopePens.dark = ::CreatePen(PS_SOLID, 1, DarkenColor(colour, 0.25));
    m_envelopePens.line = linePen;

    // Each turn draws the segment leaving a node and then the node. The segment arriving was drawn
    // a turn earlier, so the square lies on top of both.
    for (auto it = first; it != end;) {
        auto nextIt = std::next(it);
        const bool hasNext = nextIt != end;
        const CShapeCacheItem& next = hasNext ? *nextIt : *it;
        // True when the next node closes the list; that segment is then stretched to the window's
        // right edge.
        const bool isLast = !hasNext || std::next(nextIt) == end;
        DrawEnvelopeSegment(dc, f, *it, next, isLast);
        if (it->id != kBoundary)
            DrawEnvelopeNode(dc, f, *it, cache->word != 0);
        if (!hasNext)
            break;
        it = nextIt;
        // Stops at the first node at or past the right edge, and at the closing node, from which
        // no segment leaves.
        if (ItemTicks(*it) >= f.paintTo || std::next(it) == end)
            break;
    }

    dc->RestoreDC(saved);
    dc->SelectObject(oldPen);
    // The line pen is freed through the member as well, and the members are set to null so that no
    // handle outlives the paint.
    for (HPEN* pen : {&m_envelopePens.line, &m_envelopePens.light, &m_envelopePens.dark}) {
        if (*pen)
            ::DeleteObject(*pen);
        *pen = nullptr;
    }
}

// Heights count up from the bottom: with the bottom at 94, a height of 92 and a display value of
// 0.25, y is 94 - 23 = 71. The node is passed along for its display settings, while the value may
// be any point on its curve.
int CClipsView::EnvelopeStraightY(const EnvelopeFrame& f, const CShapeCacheItem& item, double value) {
    const double d = MapEnvelopeDisplayValue(item, value);
    return f.rect.bottom - static_cast<int>(d * f.height);
}

// Decides between the two kinds of stretch: the inside of a shape follows its curve in a solid
// line, and a gap between shapes is a dotted level.
void CClipsView::DrawEnvelopeSegment(CDC* dc, const EnvelopeFrame& f, const CShapeCacheItem& item,
                                     const CShapeCacheItem& next, bool isLast) {
    int x0 = EnvelopeX(ItemTicks(item));
    int y0 = EnvelopeStraightY(f, item, item.value);
    int x1 = EnvelopeX(ItemTicks(next));
    int y1 = EnvelopeStraightY(f, next, next.value);
    if (isLast)
        x1 = m_rcClient.right - m_rcClient.left;
    // Boundaries share the sub-id -1, so equal sub-ids count only when they name an event. A joint
    // needs its own test, since the node before it belongs to the previous shape: start 0 followed
    // by joint 1 is still the inside of shape 0.
    const bool inside = (item.subId != -1 && item.subId == next.subId) || item.id == kJoint || next.id == kJoint;
    if (inside) {
        // The curve belongs to the event of the left node, also when the right one is a joint. An
        // index outside the stream's current events draws nothing.
        const CEvent* event = item.subId >= 0 && item.subId < f.stream->GetEventCount() ? f.stream->GetEvent(item.subId)
                                                                                         : nullptr;
        const CShapeEvent* shape = event ? event->GetShape() : nullptr;
        if (!shape)
            return;
        const std::uint32_t curve = shape->GetCurveKind();
        const double start = ItemSeconds(item);
        const double duration = ItemSeconds(next) - start;
        // If the evaluation fails, the shape's start value stands in.
        auto valueAt = [&](double seconds) {
            double v = item.value;
            if (FAILED(EvaluateShapeCurve(&v, seconds, curve, start, duration, item.value, next.value)))
                v = item.value;
            return v;
        };
        // A shape cut by the left edge starts at x 0 with the value it has there: a linear shape
        // from 0 to 1 over 0 s to 10 s, seen from 4 s, starts at 0.4.
        if (ItemSamples(item) < f.leftSample) {
            x0 = 0;
            y0 = EnvelopeStraightY(f, item, valueAt(f.leftSeconds));
        }
        if (ItemTicks(next) > f.right) {
            x1 = m_rcClient.right - m_rcClient.left;
            y1 = EnvelopeStraightY(f, next, valueAt(f.rightSeconds));
        }
        switch (curve) {
            case MP_CURVE_LINEAR:
                dc->MoveTo(x0, y0);
                dc->LineTo(x1, y1);
                break;
            case MP_CURVE_SQUARE:
            case MP_CURVE_INVSQUARE:
                // A curve at most one pixel wide has no visible bend, so a plain line does.
                if (x1 > x0 + 1) {
                    DrawEnvelopeCurve(dc, f, curve, item, next);
                } else {
                    dc->MoveTo(x0, y0);
                    dc->LineTo(x1, y1);
                }
                break;
            default:
                break;  // a jump shows in the connectors
        }
        return;
    }
    // Between shapes: the level of a shape's end holds until the next one starts.
    if (item.subId == -1 && next.subId == 0 && x0 == x1)
        return;
    // GDI draws dotted lines only with pens one pixel wide, which width 0 gives. The transparent
    // background mode leaves the gaps between the dots unpainted.
    HPEN dotted = ::CreatePen(PS_DOT, 0, f.cache->colour);
    const HGDIOBJ old = dc->SelectObject(dotted);
    const int oldMode = dc->SetBkMode(TRANSPARENT);
    dc->MoveTo(x0, y0);
    // Holds the old level up to the next node and then goes straight to the new one: from 0.3 to a
    // jump at 0.7, the line stays at 0.3 until the jump's time. The last segment has no such step,
    // so the value of the closing boundary is not drawn.
    dc->LineTo(x1, y0);
    if (!isLast)
        dc->LineTo(x1, y1);
    dc->SetBkMode(oldMode);
    dc->SelectObject(old);
    ::DeleteObject(dotted);
}

// Draws the curve as a polyline with one point per visible pixel column, so the cost depends on
// the window's width and not on the shape's length.
void CClipsView::DrawEnvelopeCurve(CDC* dc, const EnvelopeFrame& f, std::uint32_t curve, const CShapeCacheItem& item,
                                   const CShapeCacheItem& next) {
    const bool gain = item.taper == kGainDisplayMode;
    const double start = ItemSeconds(item);
    const double duration = ItemSeconds(next) - start;
    double va = item.value;
    double vb = next.value;
    // Gain curves are bent in gain, not in fader position, so both ends are converted first and
    // the curve is evaluated between the converted values.
    if (gain) {
        va = FaderPositionToGain(static_cast<float>(va));
        vb = FaderPositionToGain(static_cast<float>(vb));
    }
    const std::int64_t itemTicks = ItemTicks(item);
    const std::int64_t nextTicks = ItemTicks(next);
    const int xa = EnvelopeX(std::max(itemTicks, m_tOrigin));
    const int xb = EnvelopeX(std::min(nextTicks, f.right));
    const int xn = EnvelopeX(nextTicks);
    auto curveY = [&](const CShapeCacheItem& of, double v) {
        // Gain is halved for display: 1.0 lies at mid-height and 2.0 at the top. At a height of
        // 92, gain 1.0 gives 46.5, cut to 46 pixels below the top.
        const double d = gain ? v * 0.5 : MapEnvelopeDisplayValue(of, v);
        return f.rect.top + static_cast<int>((1.0 - d) * f.height + 0.5);
    };
    static std::vector<POINT> points;  // scratch, kept between curves
    points.clear();
    // The lower limit of 0 matters, as a negative count would turn into a huge unsigned size.
    points.reserve(static_cast<std::size_t>(std::max(xb - xa + 1, 0)));
    for (int x = xa; x <= xb; ++x) {
        const CXTime at(f.converter, std::int64_t{(m_pRuler ? m_pRuler->PixelToTime(x) : 0) + m_tOrigin});
        // Turning a pixel back into time can land just outside the shape, so the time is held
        // within it. The inner limit keeps the bounds in order, which std::clamp requires, should
        // the duration be negative.
        const double seconds = std::clamp(at.GetSeconds(), start, start + std::max(duration, 0.0));
        double v = va;
        if (FAILED(EvaluateShapeCurve(&v, seconds, curve, start, duration, va, vb)))
            v = va;
        points.push_back(POINT{x, curveY(item, v)});
    }
    // When the shape's end is in view, the last point is set from the next node's own value, since
    // the time of the last pixel may fall short of the end.
    if (xb == xn && !points.empty())
        points.back().y = curveY(next, gain ? FaderPositionToGain(static_cast<float>(next.value)) : next.value);
    if (!points.empty())
        dc->Polyline(points.data(), static_cast<int>(points.size()));
}

// The selected argument concerns the whole envelope and sets the size; the node's own flag sets
// the fill.
void CClipsView::DrawEnvelopeNode(CDC* dc, const EnvelopeFrame& f, const CShapeCacheItem& item, bool selected) {
    // The loop in DrawEnvelope usually starts with a node left of the view, whose segment is
    // needed but whose square is not.
    if (ItemSamples(item) < f.leftSample)
        return;
    const int x = EnvelopeX(ItemTicks(item));
    const int y = EnvelopeStraightY(f, item, item.value);
    const int half = kNodeHalf + (selected ? 1 : 0);
    const RECT square{x - half, y - half, x + half, y + half};
    FillRectOpaque(dc, square, item.selected ? RGB(255, 255, 255) : f.cache->colour);
    // Light on the left and top edges, dark on the bottom and right, gives the square its raised
    // look.
    const HGDIOBJ old = dc->SelectObject(m_envelopePens.light);
    const POINT lit[3] = {{square.left, square.bottom}, {square.left, square.top}, {square.right, square.top}};
    dc->Polyline(lit, 3);
    dc->SelectObject(m_envelopePens.dark);
    // A GDI polyline leaves out its final pixel, so the line runs one pixel past the top for the
    // corner itself to be drawn.
    const POINT shaded[3] = {{square.left, square.bottom}, {square.right, square.bottom}, {square.right, square.top - 1}};
    dc->Polyline(shaded, 3);
    dc->SelectObject(old);
}
