// Envelope node drags while the transport plays: every drag step drops the automation group's
// segments from now on, rewrites the stream and has the group send them again, while another
// thread reads the envelope through its connection the way the play thread does. The reader
// must only ever see whole event sets: as many segments as the envelope has, in time order,
// with values inside 0..1.
#include "tests/ui/views/clips/envelope_tool_fixture.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

#include "platform/com/guid.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_param_group.h"
#include "ui/shell/quorvane_app.h"

namespace clips_input_test {
namespace {

using EnvelopeToolStress = EnvelopeToolTest;

TEST_F(EnvelopeToolStress, DragStepsWhilePlayingResendTheGroupAndThePlayThreadReadsWholeSets) {
    ChooseEnvelopeTool();
    CStream* s = JumpEnvelope(7, {{4, 0.5}, {8, 0.5}, {12, 0.25}});
    ASSERT_NE(s, nullptr);
    Touched();
    IParamConnectionEnvelope* connection = s->GetEnvelopeConnection();
    ASSERT_NE(connection, nullptr);
    IParamConnectionGroup* own = nullptr;
    if (connection->GetConnectionGroup(&own) != S_OK)
        own = nullptr;
    vexil_test::FakeParamGroup group(platform::com::guidOf("5E0C1D2A-7B31-4C86-9A0E-2F64D1B7C903"));
    ASSERT_EQ(connection->SetConnectionGroup(&group), S_OK);
    // The now time after the last jump: the level held there reaches the group at once.
    Seq()->SetNowTicks(14 * 960);

    auto readAll = [&](std::uint32_t* count, _MP_ENVELOPE_SEGMENT** buffer) {
        return connection->GetEnvelope(0, std::numeric_limits<std::int64_t>::max() / 2, count, buffer, 0);
    };
    std::uint32_t capacity = 0;
    _MP_ENVELOPE_SEGMENT* first = nullptr;
    ASSERT_EQ(readAll(&capacity, &first), S_OK);
    const std::uint32_t segments = capacity;
    CoTaskMemFree(first);
    ASSERT_GT(segments, 0u);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread player([&] {
        std::uint32_t room = 0;
        _MP_ENVELOPE_SEGMENT* buffer = nullptr;
        while (!stop.load()) {
            std::uint32_t count = room;
            if (readAll(&count, &buffer) != S_OK) {
                bad.fetch_add(1);
                continue;
            }
            room = std::max(room, count);
            bool whole = count == segments;
            for (std::uint32_t i = 0; whole && i < count; ++i) {
                whole = buffer[i].rtEnd >= buffer[i].rtStart && buffer[i].valStart >= 0.0f &&
                        buffer[i].valStart <= 1.0f && buffer[i].valEnd >= 0.0f && buffer[i].valEnd <= 1.0f &&
                        (i == 0 || buffer[i].rtStart >= buffer[i - 1].rtStart);
            }
            if (!whole)
                bad.fetch_add(1);
            reads.fetch_add(1);
        }
        CoTaskMemFree(buffer);
    });

    GetQuorvaneApp()->m_bPlaying = 1;
    // The node at quarter 8 (80, 60) goes back and forth between its neighbours and up and down.
    Press(QPoint(80, 60));
    pressed_ = true;
    std::size_t steps = 0;
    for (int i = 0; i < 300; ++i) {
        const std::size_t flushes = group.flushes.size(), resends = group.resends.size();
        Move(QPoint(50 + (i * 7) % 70, 50 + (i * 3) % 20));
        if (group.flushes.size() == flushes)
            continue;  // the point did not change
        ++steps;
        ASSERT_EQ(group.flushes.size(), flushes + 1) << "one flush a step";
        ASSERT_EQ(group.resends.size(), resends + 1) << "one resend a step";
    }
    pressed_ = false;
    Release(QPoint(90, 55));
    GetQuorvaneApp()->m_bPlaying = 0;
    while (reads.load() < 100)
        std::this_thread::yield();
    stop.store(true);
    player.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(steps, 250u);
    // Flushes and resends from now, flushes up to the end of time.
    const std::int64_t now = group.resends.front();
    for (const auto& [from, to] : group.flushes) {
        EXPECT_EQ(from, now);
        EXPECT_EQ(to, std::numeric_limits<std::int64_t>::max());
    }
    for (std::int64_t from : group.resends)
        EXPECT_EQ(from, now);
    EXPECT_GT(now, 0) << "the now time as the project has it";
    // In the gap after the last jump the group heard its level every step.
    ASSERT_FALSE(group.notifiedEx.empty());
    EXPECT_DOUBLE_EQ(group.notifiedEx.back().value, 0.25);
    EXPECT_EQ(group.notifiedEx.size(), group.resends.size());
    // The drag is one step; the stream ends where the release put the node.
    EXPECT_EQ(UndoName(), "&Undo Change Event");
    EXPECT_EQ(Events(s).size(), 3u);
    connection->SetConnectionGroup(own);
    if (own)
        own->Release();
    connection->Release();
}

}  // namespace
}  // namespace clips_input_test
