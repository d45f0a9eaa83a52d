// The automation engine's thread reads an automation stream's envelope
// through its connection while the editing thread inserts and deletes shapes
// and finally destroys the stream: every read sees a whole event list, and
// once the stream is gone the connection answers without touching it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/automation/param_connection_envelope.h"
#include "model/events/shape_event.h"
#include "model/streams/stream.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_stream_track.h"

namespace {

TEST(StreamEnvelopeStress, EnvelopeReadsRaceShapeEditsAndTheStreamsEnd) {
    vexil_test::FakeAutomationDocument doc;
    vexil_test::FakeProject project;
    project.SetAutomationDoc(&doc);
    vexil_test::FakeStreamTrack track(&project, nullptr, 3);
    CStream* stream = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    ASSERT_NE(stream, nullptr);
    IParamConnectionEnvelope* conn = stream->GetEnvelopeConnection();
    ASSERT_NE(conn, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<bool> dropped{false};
    std::atomic<int> badReads{0};
    std::atomic<int> readsAfterDrop{0};
    std::thread engine([&] {
        std::uint32_t capacity = 0;
        _MP_ENVELOPE_SEGMENT* buffer = nullptr;
        while (!stop.load()) {
            const bool gone = dropped.load();
            std::uint32_t count = capacity;
            const HRESULT hr = conn->GetEnvelope(0, 100'000'000, &count, &buffer, 0);
            if (gone) {
                readsAfterDrop.fetch_add(1);
                if (hr != E_UNEXPECTED)
                    badReads.fetch_add(1);
                continue;
            }
            if (hr == E_UNEXPECTED)  // the drop began after the flag was read
                continue;
            if (hr != S_OK) {
                badReads.fetch_add(1);
                continue;
            }
            capacity = std::max(capacity, count);
            for (std::uint32_t i = 0; i < count; ++i)
                if (buffer[i].rtEnd < buffer[i].rtStart || buffer[i].valStart < 0.0f ||
                    buffer[i].valStart > 1.0f)
                    badReads.fetch_add(1);
        }
        CoTaskMemFree(buffer);
    });

    for (int i = 0; i < 3000; ++i) {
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
    dropped.store(true);
    while (readsAfterDrop.load() < 100)
        std::this_thread::yield();
    stop.store(true);
    engine.join();
    EXPECT_EQ(badReads.load(), 0);
    conn->Release();
    EXPECT_EQ(doc.removes, 1);
}

}  // namespace
