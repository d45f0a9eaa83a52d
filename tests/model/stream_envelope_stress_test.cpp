// The automation engine's thread calls an automation stream through its
// envelope connection (reading segments, or recording) while the editing
// thread inserts and deletes shapes and finally destroys the stream: every
// read sees a whole event list, and once the stream is gone the connection
// answers without touching it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "model/automation/param_connection_envelope.h"
#include "model/events/shape_event.h"
#include "model/streams/stream.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_stream_track.h"

namespace {

class StreamEnvelopeStress : public testing::Test {
protected:
    void SetUp() override {
        project.SetAutomationDoc(&doc);
        stream = CStream::CreateStream(&track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
    }
    void Connect() {
        conn = stream->GetEnvelopeConnection();
        ASSERT_NE(conn, nullptr);
    }

    // Runs `call` on an engine thread while this thread edits `edits` shapes
    // and destroys the stream; `call` answers whether its result was sound
    // (gone: the stream had been destroyed before the call).
    void RaceEditsAndTheEnd(int edits, const std::function<bool(std::int64_t, bool)>& call) {
        std::atomic<bool> stop{false}, dropped{false};
        std::atomic<int> bad{0}, afterDrop{0};
        std::thread engine([&] {
            for (std::int64_t i = 0; !stop.load(); ++i) {
                const bool gone = dropped.load();
                if (!call(i, gone))
                    bad.fetch_add(1);
                if (gone)
                    afterDrop.fetch_add(1);
            }
        });
        for (int i = 0; i < edits; ++i) {
            CShapeEvent shape(&project.server);
            CXTime start(&project.server, std::int32_t{0});
            start.SetSamples((i * 7919) % 400'000, 44100);
            shape.SetStart(start);
            shape.SetCurveKind(MP_CURVE_JUMP);
            shape.SetStartValue((i % 10) / 10.0);
            shape.SetEndValue((i % 10) / 10.0);
            stream->InsertEvent(stream->GetEventCount(), CEvent(shape));
            if (i % 3 == 2)
                stream->DeleteEvents(0, 1);
            if (i % 500 == 499)
                stream->Resort();
        }
        CStream::DestroyStream(stream);
        stream = nullptr;
        dropped.store(true);
        while (afterDrop.load() < 100)
            std::this_thread::yield();
        stop.store(true);
        engine.join();
        EXPECT_EQ(bad.load(), 0);
        conn->Release();
        EXPECT_EQ(doc.removes, 1);
    }

    vexil_test::FakeAutomationDocument doc;
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack track{&project, nullptr, 3};
    CStream* stream = nullptr;
    IParamConnectionEnvelope* conn = nullptr;
};

TEST_F(StreamEnvelopeStress, EnvelopeReadsRaceShapeEditsAndTheStreamsEnd) {
    Connect();
    std::uint32_t capacity = 0;
    _MP_ENVELOPE_SEGMENT* buffer = nullptr;
    RaceEditsAndTheEnd(3000, [&](std::int64_t, bool gone) {
        std::uint32_t count = capacity;
        const HRESULT hr = conn->GetEnvelope(0, 100'000'000, &count, &buffer, 0);
        if (gone)
            return hr == E_UNEXPECTED;
        if (hr == E_UNEXPECTED)  // the drop began after the flag was read
            return true;
        if (hr != S_OK)
            return false;
        capacity = std::max(capacity, count);
        for (std::uint32_t i = 0; i < count; ++i)
            if (buffer[i].rtEnd < buffer[i].rtStart || buffer[i].valStart < 0.0f ||
                buffer[i].valStart > 1.0f)
                return false;
        return true;
    });
    CoTaskMemFree(buffer);
}

TEST_F(StreamEnvelopeStress, RecordingCallsRaceEditsAndTheStreamsEnd) {
    const GUID volume = platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
    ASSERT_EQ(stream->SetEnvelopeTarget(CONTAINER_TRACK, 3, GUID_NULL, volume, 0, GUID_NULL,
                                        GUID_NULL, false),
              S_OK);
    Connect();
    ASSERT_EQ(conn->OnInitRecord(), S_OK);
    RaceEditsAndTheEnd(2000, [&](std::int64_t i, bool gone) {
        project.now = i * 1000;
        HRESULT hr = S_OK;
        switch (i % 4) {
            case 0:
                hr = conn->OnPunchIn(0, PUNCH_NOW);
                break;
            case 3:
                hr = conn->OnPunchOut(0, PUNCH_NOW);
                break;
            default:
                hr = conn->OnNotify((i % 10) / 10.0);
                break;
        }
        return gone ? hr == E_UNEXPECTED : hr == S_OK || hr == E_UNEXPECTED;
    });
}

}  // namespace
