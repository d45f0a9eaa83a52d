// Shared helpers of the event-list tests: events built at a tick with a label
// in the owner word (carried by copies, so it follows a record through
// sorts), and a list owned by one fake stream whose observer records every
// notification.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/streams/stream_imp.h"
#include "tests/support/fake_advise_sink.h"
#include "tests/support/fake_stream_owner.h"

namespace vexil_test {

inline constexpr std::int64_t kTick = 65536;  // UTicks per tick

inline CEvent EventAt(std::uint8_t kind, std::int64_t uticks, std::uint16_t label = 0) {
    CEvent e(kind);
    e.SetTickValue(uticks);
    e.SetOwnerWord(label);
    return e;
}

inline CEvent NoteAt(std::int32_t tick, std::uint16_t label = 0) {
    return EventAt(CEvent::NOTE, tick * kTick, label);
}

// A SHAPE event whose shape starts at the tick, labelled by its tag and by
// the owner word.
inline CEvent ShapeAt(std::int32_t tick, std::uint16_t label) {
    CShapeEvent shape(nullptr);
    shape.SetStart(CXTime(nullptr, tick));
    shape.SetTag(label);
    CEvent e(shape);
    e.SetOwnerWord(label);
    return e;
}

// A list with one owner (kind and bridge as given) whose observer is `sink`.
struct OwnedList {
    explicit OwnedList(std::int32_t kind = 0, ISeqAudBridge* bridge = nullptr,
                       std::int32_t hint = 0)
        : owner(kind, bridge) {
        owner.sinks.push_back(&sink);
        data = CStreamImp::Create(&owner, hint);
    }
    ~OwnedList() {
        if (data)
            data->RemoveOwner(&owner);
    }
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;

    // Appends quietly, counted, and forgets the notifications so far.
    void Fill(const std::vector<CEvent>& events) {
        for (const CEvent& e : events)
            ASSERT_EQ(data->InsertEvents(data->GetCount(), e, 1, true), 1);
        Forget();
    }
    void Forget() {
        sink.calls.clear();
        owner.stored.clear();
        owner.changedMarks = 0;
        owner.trackTotalInvalidations = 0;
    }
    std::vector<std::int64_t> Keys(const CXTime& origin = CXTime()) const {
        std::vector<std::int64_t> keys;
        for (std::int32_t i = 0; i < data->GetCount(); ++i)
            keys.push_back(CStreamImp::KeyOf(*data->GetEventPtr(i), origin));
        return keys;
    }
    std::vector<std::int32_t> Labels() const {
        std::vector<std::int32_t> labels;
        for (std::int32_t i = 0; i < data->GetCount(); ++i)
            labels.push_back(data->GetEventPtr(i)->GetOwnerWord());
        return labels;
    }

    FakeEventsAdviseSink sink;
    FakeStreamOwner owner;
    CStreamImp* data = nullptr;
};

}  // namespace vexil_test
