// The project's MIDI destination table: records made from what routing
// plug-ins report, patches sent to destinations, routing of plug-in output to
// the destinations, the held sink, and the stored form.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/project/destinations.h"
#include "tests/model/project_record_io.h"
#include "tests/support/fake_mfx_router.h"
#include "tests/support/fake_midi_engine.h"

namespace {

using namespace project_records_test;
using vexil_test::FakeDataQueue;
using vexil_test::FakeEventQueue;
using vexil_test::FakeMidiOutPorts;
using vexil_test::FakePlainPlugin;
using vexil_test::FakeRouter;

constexpr std::uint16_t kDestinationsId = 0x1018;

struct Words {
    std::int32_t w[7];
};

Words Get(const CDestinations& table, std::int32_t port, std::int32_t channel) {
    Words words{};
    EXPECT_EQ(table.GetDestination(port, channel, words.w), S_OK) << port << "/" << channel;
    return words;
}

MfxEvent Event(std::uint8_t port, std::uint8_t channel, std::uint32_t type, std::uint8_t first,
               std::uint16_t bank = 0) {
    MfxEvent e{};
    e.time = 10;
    e.port = port;
    e.channel = channel;
    e.type = type;
    e.payload[0] = first;
    e.payload[2] = std::uint8_t(bank);
    e.payload[3] = std::uint8_t(bank >> 8);
    return e;
}

class DestinationsTest : public ::testing::Test {
protected:
    DestinationsTest() {
        out.availability[1] = 0x0101;  // port 1 has a device; port 2 has none
        first.outputs = {{1, 0}, {1, 9}};
        second.outputs = {{1, 9}, {2, 3}};
    }

    FakeMidiOutPorts out;
    FakeRouter first;
    FakeRouter second;
};

TEST_F(DestinationsTest, PlugInsReportPairsAndShareTheirRecords) {
    CDestinations table(nullptr);
    FakePlainPlugin plain;
    EXPECT_EQ(table.ReportDestinations(&plain), E_FAIL);
    std::int32_t words[7] = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(table.SetDestination(1, 9, words), E_FAIL);  // only reported pairs have records

    ASSERT_EQ(table.ReportDestinations(&first), S_OK);
    EXPECT_EQ(first.refs, 2u);  // the table holds the plug-in
    Words w = Get(table, 1, 9);
    EXPECT_EQ(w.w[0], -1);
    EXPECT_EQ(w.w[1], -1);
    EXPECT_EQ(w.w[2], 0x0101);  // from the port's device

    const std::int32_t patch5[7] = {2, 5, 0, 10, 11, 12, 13};
    ASSERT_EQ(table.SetDestination(1, 9, patch5), S_OK);
    ASSERT_EQ(table.ReportDestinations(&second), S_OK);
    EXPECT_EQ(table.GetDestinationCount(), 3u);  // (1,9) is shared
    w = Get(table, 1, 9);
    EXPECT_EQ(w.w[1], 5);
    EXPECT_EQ(w.w[2], 0x0101);  // refreshed by the rebuild
    EXPECT_EQ(w.w[6], 13);
    EXPECT_EQ(Get(table, 2, 3).w[2], 0);  // no device on port 2

    // A plug-in that stops writing to a pair drops its record unless another
    // plug-in still reports it.
    first.outputs = {{1, 0}};
    ASSERT_EQ(table.ReportDestinations(&first), S_OK);
    EXPECT_EQ(table.GetDestinationCount(), 3u);
    second.outputs = {};
    ASSERT_EQ(table.ReportDestinations(&second), S_OK);
    EXPECT_EQ(table.GetDestinationCount(), 1u);
    EXPECT_EQ(table.GetDestination(1, 9, words), E_FAIL);
}

TEST_F(DestinationsTest, DestroyingTheTableReleasesWhatItHolds) {
    {
        CDestinations table(nullptr);
        ASSERT_EQ(table.ReportDestinations(&first), S_OK);
        ASSERT_EQ(table.ReportDestinations(&first), S_OK);  // one entry, one reference
        ASSERT_EQ(table.SetSink(&second), S_OK);
        EXPECT_EQ(first.refs, 2u);
        EXPECT_EQ(second.refs, 2u);
    }
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 1u);
}

TEST_F(DestinationsTest, LookupGivesPortsOfEveryPairEverReported) {
    CDestinations table(nullptr);
    const std::uint32_t* ports = nullptr;
    std::int32_t count = 0;
    EXPECT_EQ(table.Lookup(nullptr, &ports, &count), E_POINTER);
    EXPECT_EQ(table.Lookup(&first, nullptr, &count), E_POINTER);
    EXPECT_EQ(table.Lookup(&first, &ports, &count), S_FALSE);

    // Ports no other test reports, so that the shared set grows by exactly one.
    first.outputs = {{60, 1}};
    second.outputs = {{61, 2}};
    ASSERT_EQ(table.ReportDestinations(&first), S_OK);
    ASSERT_EQ(table.Lookup(&first, &ports, &count), S_OK);
    const std::vector<std::uint32_t> firstPorts(ports, ports + count);
    EXPECT_NE(std::find(firstPorts.begin(), firstPorts.end(), 60u), firstPorts.end());

    ASSERT_EQ(table.ReportDestinations(&second), S_OK);
    ASSERT_EQ(table.Lookup(&second, &ports, &count), S_OK);
    const std::vector<std::uint32_t> secondPorts(ports, ports + count);
    // The second plug-in's words also carry the first plug-in's port.
    EXPECT_EQ(secondPorts.size(), firstPorts.size() + 1);
    EXPECT_NE(std::find(secondPorts.begin(), secondPorts.end(), 60u), secondPorts.end());
    EXPECT_NE(std::find(secondPorts.begin(), secondPorts.end(), 61u), secondPorts.end());
    EXPECT_TRUE(std::is_sorted(secondPorts.begin(), secondPorts.end()));
}

// The play thread's copy: Lookup's ports once each, in order, cut at the
// caller's room.
TEST_F(DestinationsTest, CopyPortsGivesEachPortOnceWithinTheRoomGiven) {
    CDestinations table(nullptr);
    std::uint32_t ports[4] = {};
    std::int32_t count = -1;
    EXPECT_EQ(table.CopyPorts(nullptr, ports, 4, &count), E_POINTER);
    EXPECT_EQ(table.CopyPorts(&first, nullptr, 4, &count), E_POINTER);
    EXPECT_EQ(table.CopyPorts(&first, ports, 4, nullptr), E_POINTER);
    EXPECT_EQ(table.CopyPorts(&first, ports, 4, &count), S_FALSE);
    EXPECT_EQ(count, 0);

    // Ports no other test reports; the port repeats across channels.
    first.outputs = {{71, 0}, {71, 1}, {72, 3}};
    ASSERT_EQ(table.ReportDestinations(&first), S_OK);
    const std::uint32_t* words = nullptr;
    std::int32_t wordCount = 0;
    ASSERT_EQ(table.Lookup(&first, &words, &wordCount), S_OK);
    std::vector<std::uint32_t> distinct;
    for (std::int32_t i = 0; i < wordCount; ++i)
        if (std::find(distinct.begin(), distinct.end(), words[i]) == distinct.end())
            distinct.push_back(words[i]);
    ASSERT_LT(distinct.size(), static_cast<std::size_t>(wordCount));  // 71 twice at least

    std::vector<std::uint32_t> all(distinct.size() + 1);
    ASSERT_EQ(table.CopyPorts(&first, all.data(), std::int32_t(all.size()), &count), S_OK);
    EXPECT_EQ(std::vector<std::uint32_t>(all.begin(), all.begin() + count), distinct);
    ASSERT_EQ(table.CopyPorts(&first, ports, 1, &count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ports[0], distinct[0]);
}

TEST_F(DestinationsTest, SendPatchesSendsOnlyRealPatches) {
    CDestinations table(nullptr);
    ASSERT_EQ(table.ReportDestinations(&first), S_OK);
    const std::int32_t patch5[7] = {0x12345, 5, 0, 0, 0, 0, 0};
    ASSERT_EQ(table.SetDestination(1, 9, patch5), S_OK);
    const std::int32_t bankOnly[7] = {4, -1, 0, 0, 0, 0, 0};
    ASSERT_EQ(table.SetDestination(1, 0, bankOnly), S_OK);
    ASSERT_EQ(table.Rebuild(), S_OK);  // the device words come back

    ASSERT_EQ(table.SendPatches(), S_OK);
    ASSERT_EQ(out.sent.size(), 1u);
    const auto& sent = out.sent[0];
    EXPECT_EQ(sent.port, 1);
    EXPECT_EQ(sent.channel, 9);
    EXPECT_EQ(sent.kind, 0xC0);
    EXPECT_EQ(sent.program, 5);
    EXPECT_EQ(sent.bank, 0x2345);  // the low 16 bits of the bank word
    EXPECT_EQ(sent.method, 0x01);  // the low byte of the device word
}

TEST_F(DestinationsTest, RoutedEventsGoToEveryPairAndFixedPatchesWin) {
    CDestinations table(nullptr);
    ASSERT_EQ(table.ReportDestinations(&first), S_OK);
    const std::int32_t patch5[7] = {-1, 5, 0, 0, 0, 0, 0};
    ASSERT_EQ(table.SetDestination(1, 9, patch5), S_OK);

    FakeEventQueue in;
    FakeEventQueue routed;
    in.events = {Event(4, 2, 0, 60), Event(4, 2, kMfxPatch, 7, 3), Event(6, 5, 0, 61)};
    ASSERT_EQ(table.RouteEvents(&first, 4, &in, &routed), S_OK);
    ASSERT_EQ(routed.events.size(), 4u);
    // The note once per pair.
    EXPECT_EQ(routed.events[0].port, 1);
    EXPECT_EQ(routed.events[0].channel, 0);
    EXPECT_EQ(routed.events[1].channel, 9);
    EXPECT_EQ(routed.events[1].payload[0], 60);
    // The patch change only where the destination has no patch: (1,0).
    EXPECT_EQ(routed.events[2].type, kMfxPatch);
    EXPECT_EQ(routed.events[2].channel, 0);
    EXPECT_EQ(routed.events[2].payload[2], 3);
    // Another port's event passes unchanged.
    EXPECT_EQ(routed.events[3].port, 6);
    EXPECT_EQ(routed.events[3].channel, 5);

    // A destination with a bank but no patch takes the change without its bank.
    const std::int32_t bankOnly[7] = {8, -1, 0, 0, 0, 0, 0};
    ASSERT_EQ(table.SetDestination(1, 0, bankOnly), S_OK);
    routed.events.clear();
    in.events = {Event(4, 2, kMfxPatch, 7, 3)};
    ASSERT_EQ(table.RouteEvents(&first, 4, &in, &routed), S_OK);
    ASSERT_EQ(routed.events.size(), 1u);
    EXPECT_EQ(routed.events[0].payload[2], 0xFF);
    EXPECT_EQ(routed.events[0].payload[3], 0xFF);
    EXPECT_EQ(routed.events[0].payload[0], 7);
}

TEST_F(DestinationsTest, RoutedMessagesTakeThePairsPortAndChannel) {
    CDestinations table(nullptr);
    ASSERT_EQ(table.ReportDestinations(&first), S_OK);
    const std::int32_t patch5[7] = {-1, 5, 0, 0, 0, 0, 0};
    ASSERT_EQ(table.SetDestination(1, 9, patch5), S_OK);

    FakeDataQueue in;
    FakeDataQueue routed;
    in.records = {MfxDataRecord{0, 0x92, 60, 100, 0, 4}, MfxDataRecord{1, 0xC2, 7, 0, 0, 4},
                  MfxDataRecord{2, 0xF8, 0, 0, 0, 4}, MfxDataRecord{3, 0x95, 1, 1, 0, 5}};
    ASSERT_EQ(table.RouteData(&first, 4, &in, &routed), S_OK);
    std::vector<std::pair<int, int>> seen;  // (status, port)
    for (const auto& r : routed.records)
        seen.emplace_back(r.status, r.port);
    const std::vector<std::pair<int, int>> expected = {
        {0x90, 1}, {0x99, 1},  // the note to both pairs
        {0xC0, 1},             // the patch change only to (1,0)
        {0xF8, 1}, {0xF8, 1},  // a system message keeps its status
        {0x95, 5},             // another port: unchanged
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(DestinationsTest, StoredFormAndLoading) {
    CDestinations table(nullptr);
    ASSERT_EQ(table.ReportDestinations(&first), S_OK);
    // Edited as the drum-map dialog does: the device word is kept.
    Words edit = Get(table, 1, 9);
    edit.w[0] = 2;
    edit.w[1] = 5;
    for (int i = 3; i < 7; ++i)
        edit.w[i] = 7 + i;
    ASSERT_EQ(table.SetDestination(1, 9, edit.w), S_OK);

    Bytes body;
    body.u32(2);
    // channel, port, bank, device word, patch, four more: in port x 16 + channel order.
    body.u32(0).u32(1).u32(0xFFFFFFFF).u32(0x0101).u32(0xFFFFFFFF).u32(0).u32(0).u32(0).u32(0);
    body.u32(9).u32(1).u32(2).u32(0x0101).u32(5).u32(10).u32(11).u32(12).u32(13);
    Bytes expected;
    Header(expected, body.data().size(), kDestinationsId, 0).append(body);
    EXPECT_EQ(SaveImage(&table), expected.data());

    // Loading into a table that knows (1,0) and (1,9): the records come back
    // with the device word refreshed; (2,3), reported by nobody, is dropped.
    Bytes loadBody;
    loadBody.u32(2);
    loadBody.u32(9).u32(1).u32(6).u32(0x7777).u32(8).u32(1).u32(2).u32(3).u32(4);
    loadBody.u32(3).u32(2).u32(1).u32(1).u32(1).u32(1).u32(1).u32(1).u32(1);
    Bytes image;
    Header(image, loadBody.data().size(), kDestinationsId, 0).append(loadBody);
    CDestinations loaded(nullptr);
    ASSERT_EQ(loaded.ReportDestinations(&first), S_OK);
    ASSERT_EQ(LoadImage(&loaded, image), S_OK);
    EXPECT_EQ(loaded.GetDestinationCount(), 2u);
    const Words w = Get(loaded, 1, 9);
    EXPECT_EQ(w.w[0], 6);
    EXPECT_EQ(w.w[1], 8);
    EXPECT_EQ(w.w[2], 0x0101);
    EXPECT_EQ(w.w[3], 1);
    EXPECT_EQ(w.w[6], 4);
    std::int32_t none[7];
    EXPECT_EQ(loaded.GetDestination(2, 3, none), E_FAIL);
}

TEST_F(DestinationsTest, AHeldSinkSavesOnlyItsOwnDestinations) {
    CDestinations table(nullptr);
    EXPECT_EQ(table.SetSink(nullptr), E_UNEXPECTED);
    ASSERT_EQ(table.ReportDestinations(&first), S_OK);
    ASSERT_EQ(table.ReportDestinations(&second), S_OK);
    FakeRouter stranger;
    ASSERT_EQ(table.SetSink(&stranger), S_OK);
    EXPECT_EQ(table.SetSink(&second), E_UNEXPECTED);
    auto stream = persist_test::MemoryStream();
    EXPECT_EQ(table.Save(stream.Get(), TRUE), E_FAIL);  // the sink never reported
    ASSERT_EQ(table.SetSink(nullptr), S_OK);
    EXPECT_EQ(stranger.refs, 1u);

    ASSERT_EQ(table.SetSink(&second), S_OK);
    const Image saved = SaveImage(&table);
    ASSERT_GE(saved.size(), 16u);
    EXPECT_EQ(saved[12], 2);  // (1,9) and (2,3), not (1,0)
    EXPECT_EQ(saved.size(), 12u + 4 + 2 * 36);
}

}  // namespace
