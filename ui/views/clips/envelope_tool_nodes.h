// What the envelope tool's two halves share about the nodes of the host's envelope caches and the
// shape events behind them. User-interface thread only.
#pragma once

#include <cstdint>

#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/streams/stream.h"
#include "interfaces/automation.h"
#include "ui/commands/shape_cache.h"
#include "ui/views/clips/envelopes/envelope_names.h"

namespace envtool {

// Node kinds of the host's caches (CShapeCacheItem::id); the node's event index is its sub-id.
inline constexpr std::int32_t kBoundary = 0;
inline constexpr std::int32_t kPoint = 1;
inline constexpr std::int32_t kShapeStart = 2;
inline constexpr std::int32_t kShapeEnd = 3;
inline constexpr std::int32_t kJoint = 4;

// The mouse flags of the extra buttons.
inline constexpr UINT kXButton1 = 0x20;
inline constexpr UINT kXButton2 = 0x40;

// A copy of an event with absolute times; false when the index lies outside the stream or the
// event is no shape.
inline bool AbsShape(CStream* stream, std::int32_t index, CEvent* out) {
    if (!stream || index < 0 || index >= stream->GetEventCount())
        return false;
    stream->GetEventAbs(out, index);
    return out->GetKind() == CEvent::SHAPE && out->GetShape();
}

// The value a shape holds after it: its start value for a jump, else its end value.
inline double HeldValue(const CShapeEvent& shape) {
    return shape.IsJump() ? shape.GetStartValue() : shape.GetEndValue();
}

// Both ends of a shape event: a start or joint on the left, an end or joint on the right.
inline bool IsShapeSegment(const CShapeCacheItem* left, const CShapeCacheItem* right) {
    return left && right && (left->id == kShapeStart || left->id == kJoint) &&
           (right->id == kShapeEnd || right->id == kJoint);
}

// A track or bus envelope: its connection's container is neither missing nor a clip. The first
// node of any other envelope (a clip's) is fixed at the clip's start.
inline bool IsTrackOrBusEnvelope(CStream* stream) {
    IParamConnectionEnvelope* connection = stream ? stream->GetEnvelopeConnection() : nullptr;
    if (!connection)
        return false;
    GUID container = GUID_NULL;
    INT number = 0;
    GUID id = GUID_NULL;
    const bool ok = SUCCEEDED(connection->GetContainerAttributes(&container, &number, &id));
    connection->Release();
    return ok && container != GUID_NULL && container != envelope_ids::kClipContainer;
}

}  // namespace envtool
