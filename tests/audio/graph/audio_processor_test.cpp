// The node base: stream identifiers, positions after removal, enable
// summaries, channel limits, and the node chunk: hand-written golden bytes,
// round trip, every cut and damaged counts and identifiers.
#include "audio/graph/nodes/audio_processor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "audio/data/last_audio_error.h"
#include "platform/com/memory_stream.h"
#include "tests/audio/graph/node_test_support.h"

namespace {

using node_test::Bytes;
using node_test::LoadFrom;
using node_test::PlainNode;
using node_test::SaveToBytes;

// Checks the node base through PlainNode, first its stream lists in memory and then its saved
// form. A stream has an identifier, normally drawn from one counter shared by inputs and outputs,
// and a position, which moves when an earlier stream of the same direction is removed. The chunk
// tests build the expected bytes with RecordChunk and NodeChunk, compare them with what a node
// saves, and load good, cut and damaged chunks. A refused load must leave the node as it was.
TEST(AudioProcessorStreams, IdentifiersComeFromOneCounterAndOnlyTheFirstOutputStartsEnabled) {
    PlainNode node;
    std::int32_t id = -1;
    for (std::int32_t expected = 0; expected < 3; ++expected) {
        ASSERT_EQ(node.AddInputStream(&id), S_OK);
        EXPECT_EQ(id, expected);
    }
    ASSERT_EQ(node.AddOutputStream(&id), S_OK);
    EXPECT_EQ(id, 3);
    // S_OK is the answer for an enabled stream and S_FALSE for a disabled one.
    EXPECT_EQ(node.IsOutputDisabled(0), S_OK);
    ASSERT_EQ(node.AddOutputStream(nullptr), S_OK);
    std::int32_t second = -1;
    ASSERT_EQ(node.GetOutputId(1, &second), S_OK);
    EXPECT_EQ(second, 4);
    EXPECT_EQ(node.IsOutputDisabled(1), S_FALSE);
    EXPECT_EQ(node.EnabledOutputCount(), 1u);
    EXPECT_EQ(node.LastEnabledOutput(), 0u);
    EXPECT_EQ(node.AnyInputEnabled(), 1u);
}

TEST(AudioProcessorStreams, RemovingAnInputMovesLaterInputsUpAndLeavesOutputsAlone) {
    PlainNode node;
    for (int i = 0; i < 3; ++i)
        node.AddInputStream(nullptr);
    node.AddOutputStream(nullptr);  // 3
    node.AddOutputStream(nullptr);  // 4
    // Identifiers 0 and 2 remain, at positions 0 and 1: stream 2 moves up from position 2 while
    // its identifier stays.
    ASSERT_EQ(node.RemoveInputStream(1), S_OK);

    std::uint32_t index = 99;
    ASSERT_EQ(node.GetInputIndex(2, &index), S_OK);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(node.GetInputIndex(0, &index), S_OK);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(node.GetInputIndex(1, &index), E_INVALIDARG);
    // A failed lookup overwrites the caller's index with -1 as unsigned, so an old position cannot
    // be used by mistake.
    EXPECT_EQ(index, static_cast<std::uint32_t>(-1));
    ASSERT_EQ(node.GetOutputIndex(4, &index), S_OK);
    EXPECT_EQ(index, 1u);
    // An identifier of the other direction is not found as an input.
    EXPECT_EQ(node.GetInputIndex(3, &index), E_INVALIDARG);
    EXPECT_EQ(node.RemoveInputStream(3), E_INVALIDARG);
    // Removed identifiers are not handed out again.
    std::int32_t id = -1;
    node.AddInputStream(&id);
    EXPECT_EQ(id, 5);
}

TEST(AudioProcessorStreams, AddInputStreamWithIdRefusesAnIdentifierInUse) {
    PlainNode node;
    // The caller picks this identifier and the counter stays at 0. That is why the next output
    // gets 0, and why a chosen identifier has to be checked against both directions.
    ASSERT_EQ(node.AddInputStreamWithId(7), S_OK);
    EXPECT_EQ(node.AddInputStreamWithId(7), E_INVALIDARG);
    std::uint32_t count = 0;
    node.GetInputCount(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(node.NextStreamId(), 0);  // the counter does not move
    std::int32_t out = -1;
    node.AddOutputStream(&out);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(node.AddInputStreamWithId(0), E_INVALIDARG);  // held by an output
}

TEST(AudioProcessorStreams, SummariesFollowTheEnabledWords) {
    PlainNode node;
    for (int i = 0; i < 3; ++i) {
        node.AddInputStream(nullptr);
        node.AddOutputStream(nullptr);
    }
    node.EnableInput(0, 0);
    // The enabled word is kept as given, not turned into 1. With the inputs at 0, 5 and 1 the
    // summary is 5, so a caller has to test it against 0 and not against 1.
    node.EnableInput(1, 5);
    EXPECT_EQ(node.AnyInputEnabled(), 5u);
    node.EnableInput(1, 0);
    node.EnableInput(2, 0);
    EXPECT_EQ(node.AnyInputEnabled(), 0u);
    node.EnableOutput(2, 1);
    EXPECT_EQ(node.EnabledOutputCount(), 2u);
    EXPECT_EQ(node.LastEnabledOutput(), 2u);
    node.EnableOutput(0, 0);
    node.EnableOutput(2, 0);
    EXPECT_EQ(node.EnabledOutputCount(), 0u);
    // No enabled output also gives 0, the same answer as when only output 0 is enabled. The count
    // has to be read to tell the two apart.
    EXPECT_EQ(node.LastEnabledOutput(), 0u);
    EXPECT_EQ(node.IsInputDisabled(3), E_INVALIDARG);
    EXPECT_EQ(node.EnableOutput(3, 1), E_INVALIDARG);
}

TEST(AudioProcessorStreams, ChannelCountsOutsideOneToTenAreRefused) {
    PlainNode node;
    node.AddInputStream(nullptr);
    node.AddOutputStream(nullptr);
    struct Case {
        std::uint32_t channels;
        HRESULT expected;
    } cases[] = {{0, E_INVALIDARG}, {1, S_OK}, {10, S_OK}, {11, E_INVALIDARG}};
    for (const Case& c : cases) {
        EXPECT_EQ(node.SetInputChannels(0, c.channels), c.expected) << c.channels;
        EXPECT_EQ(node.SetOutputChannels(0, c.channels), c.expected) << c.channels;
    }
    std::uint32_t channels = 0;
    node.GetInputChannels(0, &channels);
    // 10 was set before 11 was tried, so this shows that the refused 11 left the accepted 10 in
    // place.
    EXPECT_EQ(channels, 10u);
    EXPECT_EQ(node.GetInputChannels(1, &channels), E_INVALIDARG);
    EXPECT_EQ(node.GetInputChannels(0, nullptr), E_POINTER);
    EXPECT_EQ(node.SetOutputChannels(1, 2), E_INVALIDARG);
}

TEST(AudioProcessorStreams, FailuresLandInTheLastAudioErrorWord) {
    PlainNode node;
    // Takes out any error left by earlier calls, so that what is read next was set by GetState.
    TakeLastAudioError();
    EXPECT_EQ(node.GetState(nullptr), E_POINTER);
    EXPECT_EQ(TakeLastAudioError(), E_POINTER);
    std::int32_t id = 0;
    EXPECT_EQ(node.GetInputId(0, &id), E_INVALIDARG);
    EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
}

TEST(AudioProcessorStreams, TheCounterStopsBeforeItWouldWrap) {
    PlainNode node;
    // A chunk whose next identifier is the largest one.
    Bytes chunk = node_test::NodeChunk("", 44100, 1024, std::numeric_limits<std::int32_t>::max(),
                                       {}, {});
    ASSERT_EQ(LoadFrom(node, chunk), S_OK);
    std::int32_t id = 77;
    // Giving out the largest identifier would leave the counter with no value to move to, as
    // adding 1 overflows a signed 32-bit number. The call fails without writing the caller's id or
    // adding a stream.
    EXPECT_EQ(node.AddInputStream(&id), E_FAIL);
    EXPECT_EQ(id, 77);
    std::uint32_t count = 5;
    node.GetInputCount(&count);
    EXPECT_EQ(count, 0u);
}

TEST(AudioProcessorStreams, AttributesAndTargetsStayOnTheirRecord) {
    PlainNode node;
    node.AddOutputStream(nullptr);
    const GUID key = platform::com::guidOf("01234567-89AB-CDEF-0123-456789ABCDEF");
    CAudioProcessor::AttributeValue v{0.5, -1.0, 9};
    ASSERT_EQ(node.SetOutputAttribute(0, key, v), S_OK);
    CAudioProcessor::AttributeValue got;
    ASSERT_EQ(node.GetOutputAttribute(0, key, &got), S_OK);
    EXPECT_EQ(got.a, 0.5);
    EXPECT_EQ(got.word, 9u);
    EXPECT_EQ(node.GetInputAttribute(0, key, &got), E_INVALIDARG);
    EXPECT_EQ(node.GetOutputAttribute(0, GUID{}, &got), E_INVALIDARG);
    PlainNode other;
    ASSERT_EQ(node.SetOutputTarget(0, &other, 3), S_OK);
    EXPECT_EQ(node.Outputs()[0].target, &other);
    EXPECT_EQ(node.SetOutputTarget(1, &other, 0), E_INVALIDARG);
    std::uint32_t isOutput = 9;
    // The 0 here is a stream identifier, not a position. It belongs to the output, as the node has
    // no inputs.
    EXPECT_EQ(node.GetStreamDirection(0, &isOutput), S_OK);
    EXPECT_EQ(isOutput, 1u);
    EXPECT_EQ(node.GetStreamDirection(1, &isOutput), E_INVALIDARG);
}

// Inputs and outputs sharing positions: each identifier keeps its direction and position
// while streams before it come and go.
TEST(AudioProcessorStreams, DirectionsAndPositionsFollowRemovals) {
    PlainNode node;
    // The calls below alternate, so the inputs get identifiers 0, 2 and 4 and the outputs 1 and 3.
    // Both directions then use positions 0 and 1, and a lookup that mixed them up would show.
    std::int32_t in[3] = {}, out[2] = {};
    ASSERT_EQ(node.AddInputStream(&in[0]), S_OK);
    ASSERT_EQ(node.AddOutputStream(&out[0]), S_OK);
    ASSERT_EQ(node.AddInputStream(&in[1]), S_OK);
    ASSERT_EQ(node.AddOutputStream(&out[1]), S_OK);
    ASSERT_EQ(node.AddInputStream(&in[2]), S_OK);
    struct Expect {
        std::int32_t id;
        std::uint32_t isOutput;
        std::uint32_t position;
    };
    // Each identifier must be found in its own direction at the expected position and refused in
    // the other one. The start values 9 and 99 cannot pass for real answers.
    auto check = [&](const std::vector<Expect>& expected) {
        for (const Expect& e : expected) {
            std::uint32_t isOutput = 9, position = 99, other = 99;
            EXPECT_EQ(node.GetStreamDirection(e.id, &isOutput), S_OK) << e.id;
            EXPECT_EQ(isOutput, e.isOutput) << e.id;
            if (e.isOutput) {
                EXPECT_EQ(node.GetOutputIndex(e.id, &position), S_OK) << e.id;
                EXPECT_EQ(node.GetInputIndex(e.id, &other), E_INVALIDARG) << e.id;
            } else {
                EXPECT_EQ(node.GetInputIndex(e.id, &position), S_OK) << e.id;
                EXPECT_EQ(node.GetOutputIndex(e.id, &other), E_INVALIDARG) << e.id;
            }
            EXPECT_EQ(position, e.position) << e.id;
        }
    };
    check({{in[0], 0, 0}, {in[1], 0, 1}, {in[2], 0, 2}, {out[0], 1, 0}, {out[1], 1, 1}});
    ASSERT_EQ(node.RemoveInputStream(in[0]), S_OK);
    check({{in[1], 0, 0}, {in[2], 0, 1}, {out[0], 1, 0}, {out[1], 1, 1}});
    ASSERT_EQ(node.RemoveOutputStream(out[0]), S_OK);
    check({{in[1], 0, 0}, {in[2], 0, 1}, {out[1], 1, 0}});
    std::uint32_t isOutput = 9;
    EXPECT_EQ(node.GetStreamDirection(in[0], &isOutput), E_INVALIDARG);
    EXPECT_EQ(node.GetStreamDirection(out[0], &isOutput), E_INVALIDARG);
    EXPECT_EQ(node.GetStreamDirection(in[1], nullptr), E_INVALIDARG);
}

// ---- persistence ---------------------------------------------------------

TEST(AudioProcessorChunk, AStreamRecordIsFiftySixBytesWithTwoVersionSections) {
    CAudioProcessor::CStreamInfo record;
    record.id = 0x01020304;
    record.channels = 1;
    record.enabled = 0;
    record.word0 = 0xAABBCCDD;
    record.word1 = 0x11223344;
    const Bytes expected = node_test::RecordChunk(0x01020304, 1, 0, 0xAABBCCDD, 0x11223344);
    // A length counts its own 12-byte header. The version 0 section is 12 + 16 = 28, the version 1
    // section 12 + 4 = 16, and the outer record 12 + 28 + 16 = 56.
    const Bytes hand = {
        56, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x04, 0x20,         // outer: length, tag 0x2004/1
        28, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x04, 0x20,         // version 0 section
        0x04, 0x03, 0x02, 0x01, 1, 0, 0, 0, 0, 0, 0, 0,          // id, channels, enabled
        0xDD, 0xCC, 0xBB, 0xAA,                                  // word 0
        16, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x04, 0x20,         // version 1 section
        0x44, 0x33, 0x22, 0x11};                                 // word 1
    // Checks the RecordChunk helper against bytes typed by hand, so that the node tests can build
    // larger chunks from it.
    ASSERT_EQ(expected, hand);
    EXPECT_EQ(SaveToBytes(&record), hand);

    CAudioProcessor::CStreamInfo loaded;
    ASSERT_EQ(LoadFrom(&loaded, hand), S_OK);
    EXPECT_EQ(loaded.id, 0x01020304);
    EXPECT_EQ(loaded.channels, 1u);
    EXPECT_EQ(loaded.enabled, 0u);
    EXPECT_EQ(loaded.word0, 0xAABBCCDDu);
    EXPECT_EQ(loaded.word1, 0x11223344u);
}

TEST(AudioProcessorChunk, ANodeSavesToTheHandWrittenChunk) {
    PlainNode node;
    node.SetName(u"Mix");
    node.SetSampleRate(48000);
    // Only the second size, 1024, goes into the chunk; a node that loads it keeps its own first
    // size.
    node.SetBlockSizes(256, 1024);
    node.AddInputStream(nullptr);
    node.AddInputStream(nullptr);
    node.AddOutputStream(nullptr);
    node.SetInputChannels(1, 1);
    node.EnableInput(0, 0);
    node.MutableInputsForTest()[0].word0 = 7;
    node.MutableInputsForTest()[1].word1 = 8;
    node.MutableInputsForTest()[1].word2 = 99;  // not saved

    const Bytes expected = node_test::NodeChunk(
        "Mix", 48000, 1024, 3,
        {node_test::RecordChunk(0, 2, 0, 7, 0), node_test::RecordChunk(1, 1, 1, 0, 8)},
        {node_test::RecordChunk(2, 2, 1, 0, 0)});
    // The fixed part is 12 + 4 + 4 + 12 = 32 bytes: header, name length, name and three numbers.
    // Each list is a 12-byte header, a 4-byte count and 56 bytes per record, so 128 for two inputs
    // and 72 for one output. 32 + 128 + 72 = 232.
    ASSERT_EQ(expected.size(), 232u);
    // The node's own header and fixed fields, spelled out.
    const Bytes head = {232, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x03, 0x20,
                        4, 0, 0, 0, 'M', 'i', 'x', 0,
                        0x80, 0xBB, 0, 0, 0x00, 0x04, 0, 0, 3, 0, 0, 0};
    ASSERT_TRUE(std::equal(head.begin(), head.end(), expected.begin()));
    EXPECT_EQ(SaveToBytes(node.GetPersistStream()), expected);
}

TEST(AudioProcessorChunk, ALoadedNodeRebuildsItsIndexAndSummaries) {
    // The outputs are stored as 6 and then 5, so that a position can only come from the order in
    // the chunk and not from sorted identifiers.
    const Bytes chunk = node_test::NodeChunk(
        "Bus 1", 96000, 512, 9,
        {node_test::RecordChunk(4, 2, 0, 1, 2), node_test::RecordChunk(8, 1, 3, 0, 0)},
        {node_test::RecordChunk(6, 2, 0, 0, 0), node_test::RecordChunk(5, 2, 1, 0, 0)});
    PlainNode node;
    ASSERT_EQ(LoadFrom(node, chunk), S_OK);
    CString name;
    node.GetName(&name);
    EXPECT_EQ(name.str(), u"Bus 1");
    std::uint32_t rate = 0, block = 0, second = 0;
    node.GetSampleRate(&rate);
    node.GetBlockSizes(&block, &second);
    EXPECT_EQ(rate, 96000u);
    EXPECT_EQ(block, 64u);  // not saved
    EXPECT_EQ(second, 512u);
    std::uint32_t index = 0;
    ASSERT_EQ(node.GetInputIndex(8, &index), S_OK);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(node.GetOutputIndex(5, &index), S_OK);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(node.AnyInputEnabled(), 3u);
    EXPECT_EQ(node.EnabledOutputCount(), 1u);
    EXPECT_EQ(node.LastEnabledOutput(), 1u);
    EXPECT_EQ(node.Inputs()[0].word0, 1u);
    EXPECT_EQ(node.Inputs()[0].word1, 2u);
    std::int32_t id = 0;
    node.AddOutputStream(&id);
    EXPECT_EQ(id, 9);

    // And back again, byte for byte (the new output included).
    PlainNode copy;
    ASSERT_EQ(LoadFrom(copy, SaveToBytes(node.GetPersistStream())), S_OK);
    EXPECT_EQ(SaveToBytes(copy.GetPersistStream()), SaveToBytes(node.GetPersistStream()));
}

TEST(AudioProcessorChunk, IdentifiersAreNotReusedAcrossSaveAndLoad) {
    PlainNode node;
    for (int i = 0; i < 4; ++i)
        node.AddInputStream(nullptr);
    // Removing the highest identifier is the case that matters: 0 to 2 remain, and a counter
    // rebuilt from them would give 3 again. The saved counter gives 4.
    node.RemoveInputStream(3);
    PlainNode loaded;
    ASSERT_EQ(LoadFrom(loaded, SaveToBytes(node.GetPersistStream())), S_OK);
    std::int32_t id = -1;
    loaded.AddInputStream(&id);
    EXPECT_EQ(id, 4);
}

TEST(AudioProcessorChunk, RepeatedIdentifiersAreCorruptAndALowCounterIsRaised) {
    // nextAfter is compared only when loading succeeds; the 0 in the refused rows is not read. An
    // accepted chunk ends with a counter above its largest identifier: 7 and 3 with a saved 2 give
    // 8. The largest possible identifier has nothing above it, so there the counter stays at that
    // value, from which AddInputStream fails.
    struct Case {
        const char* what;
        std::vector<Bytes> inputs;
        std::vector<Bytes> outputs;
        std::int32_t next;
        HRESULT expected;
        std::int32_t nextAfter;
    } cases[] = {
        {"repeat within inputs",
         {node_test::RecordChunk(1, 2, 1, 0, 0), node_test::RecordChunk(1, 2, 1, 0, 0)}, {}, 5,
         STG_E_DOCFILECORRUPT, 0},
        {"repeat across directions", {node_test::RecordChunk(2, 2, 1, 0, 0)},
         {node_test::RecordChunk(2, 2, 1, 0, 0)}, 5, STG_E_DOCFILECORRUPT, 0},
        {"counter below the largest", {node_test::RecordChunk(7, 2, 1, 0, 0)},
         {node_test::RecordChunk(3, 2, 1, 0, 0)}, 2, S_OK, 8},
        {"counter equal to an identifier", {node_test::RecordChunk(4, 2, 1, 0, 0)}, {}, 4, S_OK, 5},
        {"largest identifier", {node_test::RecordChunk(std::numeric_limits<std::int32_t>::max(), 2, 1, 0, 0)},
         {}, 0, S_OK, std::numeric_limits<std::int32_t>::max()},
        {"no channels", {node_test::RecordChunk(1, 0, 1, 0, 0)}, {}, 2, STG_E_DOCFILECORRUPT, 0},
        {"eleven channels", {node_test::RecordChunk(1, 11, 1, 0, 0)}, {}, 2, STG_E_DOCFILECORRUPT, 0},
    };
    for (const Case& c : cases) {
        PlainNode node;
        // The chunk carries the name x, so finding this one after a failure shows that the name
        // was not replaced before the chunk was refused.
        node.SetName(u"kept");
        const HRESULT hr =
            LoadFrom(node, node_test::NodeChunk("x", 44100, 1024, c.next, c.inputs, c.outputs));
        EXPECT_EQ(hr, c.expected) << c.what;
        if (hr == S_OK) {
            EXPECT_EQ(node.NextStreamId(), c.nextAfter) << c.what;
        } else {
            CString name;
            node.GetName(&name);
            EXPECT_EQ(name.str(), u"kept") << c.what;  // the node was left alone
        }
    }
}

TEST(AudioProcessorChunk, EveryCutFailsAndLeavesTheNodeAsItWas) {
    const Bytes chunk = node_test::NodeChunk(
        "Mix", 48000, 1024, 3,
        {node_test::RecordChunk(0, 2, 1, 0, 0), node_test::RecordChunk(1, 2, 1, 0, 0)},
        {node_test::RecordChunk(2, 2, 1, 0, 0)});
    for (std::size_t cut = 0; cut < chunk.size(); ++cut) {
        PlainNode node;
        // One input and a counter of 1 differ from the chunk's two inputs and counter of 3, so a
        // half-finished load would be seen.
        node.AddInputStream(nullptr);
        const Bytes part(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(LoadFrom(node, part))) << cut;
        std::uint32_t count = 0;
        node.GetInputCount(&count);
        EXPECT_EQ(count, 1u) << cut;
        EXPECT_EQ(node.NextStreamId(), 1) << cut;
    }
}

TEST(AudioProcessorChunk, OversizedCountsFail) {
    // The input list's record count (just after its 12-byte header) and the
    // name's byte count, each made huge.
    const Bytes chunk = node_test::NodeChunk("Mix", 48000, 1024, 1,
                                             {node_test::RecordChunk(0, 2, 1, 0, 0)}, {});
    const std::size_t nameCount = 12;
    // 12 for the node's header, 8 for the name length and Mix with its zero, 12 for rate, block
    // size and counter, and 12 for the list's header: the count is at byte 44.
    const std::size_t inputCount = 12 + 8 + 12 + 12;
    for (std::size_t at : {nameCount, inputCount}) {
        // As a record count, 2 claims one record more than the chunk holds. The two large values
        // would overflow a 32-bit size if multiplied by 56, and the last is -1 when read as
        // signed.
        for (std::uint32_t value : {2u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            Bytes bad = chunk;
            std::memcpy(&bad[at], &value, 4);
            PlainNode node;
            EXPECT_TRUE(FAILED(LoadFrom(node, bad))) << at << " " << value;
        }
    }
}

TEST(AudioProcessorChunk, AnUnknownRecordVersionIsRefused) {
    CAudioProcessor::CStreamInfo record;
    // The stream is null, so the refusal has to come from the version alone. A record has sections
    // 0 and 1, which makes 2 the first unknown one.
    CPersistDDX ddx(static_cast<IStream*>(nullptr), FALSE, FALSE);
    EXPECT_EQ(record.Persist(persist_ids::MakeTag(0x2004, 2), &ddx), E_INVALIDARG);
}

}  // namespace
