// The distributor: a chain of children run in series, what it forwards to
// them, and its chunk with the children's chunks inside.
#include "audio/graph/nodes/distributor.h"

#include <gtest/gtest.h>

#include "tests/audio/graph/node_test_support.h"

namespace {

using node_test::Bytes;
using node_test::EnginePool;
using node_test::Floats;
using node_test::ScriptNode;

// Builds chains from scripted nodes and checks which child each call reaches: input settings go to
// the first, output settings to the last, and state, rate and block sizes to all of them in order.
// Pulls are followed through samples queued on the first child and the nodes' call counters, and
// saved chunks are compared byte for byte with ones put together by hand. The children are local
// objects declared before their chain, so they are destroyed after it.
class Chain : public CDistributor {
public:
    void Add(IAudioProcessor* child) { MutableChildren().push_back(child); }
};

TEST(Distributor, WithoutChildrenItRefusesAudioAndStillStoresItsOwnSettings) {
    Chain chain;
    IMediaSample* out = nullptr;
    EXPECT_EQ(chain.GetOutput(0, &out), E_ACCESSDENIED);
    EXPECT_EQ(chain.PutInput(0, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(chain.AddInputStream(nullptr), E_ACCESSDENIED);
    EXPECT_EQ(chain.AddInputStreamWithId(4), E_ACCESSDENIED);
    chain.AddOutputStream(nullptr);
    // S_FALSE is a success code: no child took the setting, but the distributor keeps it for its
    // own output, and the query below returns the stored 1 with S_FALSE again.
    EXPECT_EQ(chain.SetOutputChannels(0, 1), S_FALSE);
    std::uint32_t channels = 0;
    EXPECT_EQ(chain.GetOutputChannels(0, &channels), S_FALSE);
    EXPECT_EQ(channels, 1u);
}

TEST(Distributor, InputsAreMirroredOnTheFirstChild) {
    ScriptNode first, last;
    Chain chain;
    chain.Add(&first);
    chain.Add(&last);
    std::int32_t id = -1;
    ASSERT_EQ(chain.AddInputStream(&id), S_OK);
    EXPECT_EQ(id, 0);  // the distributor's own identifier
    std::uint32_t count = 0;
    first.GetInputCount(&count);
    // A scripted node already has one input of its own, while the chain starts with none. After
    // one addition the chain has one input and the child two, so their counts differ.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(chain.SetInputChannels(0, 1), S_OK);
    first.GetInputChannels(1, &count);
    EXPECT_EQ(count, 2u);  // the index is the same, not the identifier's stream
    first.GetInputChannels(0, &count);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(chain.RemoveInputStream(0), S_OK);
    first.GetInputCount(&count);
    EXPECT_EQ(count, 1u);
    // Here the caller chooses the identifier, and it is handed on unchanged: 42 can be looked up
    // on the chain and on the first child alike.
    ASSERT_EQ(chain.AddInputStreamWithId(42), S_OK);
    std::uint32_t index = 0;
    EXPECT_EQ(first.GetInputIndex(42, &index), S_OK);
    EXPECT_EQ(chain.GetInputIndex(42, &index), S_OK);
}

TEST(Distributor, OutputSettingsReachTheLastChild) {
    ScriptNode first, last(2, 1);
    Chain chain;
    chain.Add(&first);
    chain.Add(&last);
    // The chain gets two outputs while the last child has one, so index 0 exists on both and index
    // 1 only on the chain.
    chain.AddOutputStream(nullptr);
    chain.AddOutputStream(nullptr);
    std::uint32_t channels = 0;
    ASSERT_EQ(chain.GetOutputChannels(0, &channels), S_OK);
    EXPECT_EQ(channels, 1u);  // the last child's
    ASSERT_EQ(chain.GetOutputChannels(1, &channels), S_OK);
    EXPECT_EQ(channels, 2u);  // beyond the last child's outputs: its own
    ASSERT_EQ(chain.SetOutputChannels(0, 2), S_OK);
    last.GetOutputChannels(0, &channels);
    EXPECT_EQ(channels, 2u);
    ASSERT_EQ(chain.EnableOutput(0, 0), S_OK);
    // S_FALSE is the answer "no, not disabled", not a failure.
    EXPECT_EQ(last.IsOutputDisabled(0), S_FALSE);
}

TEST(Distributor, StateRateAndBlockSizesGoToEveryChild) {
    ScriptNode a, b, c;
    Chain chain;
    chain.Add(&a);
    chain.Add(&b);
    chain.Add(&c);
    ASSERT_EQ(chain.SetSampleRate(48000), S_OK);
    ASSERT_EQ(chain.SetBlockSizes(128, 2048), S_OK);
    std::uint32_t rate = 0, block = 0, second = 0;
    // Asking the last of the three shows that the walk passed all the children; a walk that ended
    // early would leave its old values in place.
    c.GetSampleRate(&rate);
    c.GetBlockSizes(&block, &second);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(block, 128u);
    EXPECT_EQ(second, 2048u);

    b.runResult = E_FAIL;
    EXPECT_EQ(chain.Run(), E_FAIL);
    EXPECT_EQ(c.runs, 0);  // the walk ends at the failure
    // Starts with a value that is no expected state, so a call that writes nothing would be
    // noticed.
    std::uint32_t state = 9;
    chain.GetState(&state);
    EXPECT_EQ(state, IAudioProcessor::kStopped);
    a.GetState(&state);
    EXPECT_EQ(state, IAudioProcessor::kRunning);  // earlier children keep it
    b.runResult = S_OK;
    // After a partial start Run can simply be called again: the first child is already running and
    // does not stop the walk.
    ASSERT_EQ(chain.Run(), S_OK);
    chain.GetState(&state);
    EXPECT_EQ(state, IAudioProcessor::kRunning);
}

TEST(Distributor, TheChainPullPassesEachOutputToTheNextChild) {
    EnginePool pool;
    ScriptNode first(2, 2), middle(2, 2), last(2, 2);
    middle.passThrough = true;
    last.passThrough = true;
    Chain chain;
    chain.Add(&first);
    chain.Add(&middle);
    chain.Add(&last);
    chain.AddOutputStream(nullptr);
    IMediaSample* in = pool.Make({1, 2, 3, 4});
    // The sample waits in the first child's queue. One pull on the chain takes it from there, puts
    // it into the middle child, takes that child's output and does the same with the last.
    first.outputs.push_back(in);
    IMediaSample* out = nullptr;
    ASSERT_EQ(chain.GetOutput(0, &out), S_OK);
    // The same sample comes out, not a copy: the channel counts match all along the chain, so
    // nothing is converted.
    EXPECT_EQ(out, in);
    EXPECT_EQ(middle.puts, 1);
    EXPECT_EQ(last.puts, 1);
    // The caller owns the reference that a successful pull hands out and has to release it.
    out->Release();
}

TEST(Distributor, AChildWithNothingToGiveEndsThePull) {
    EnginePool pool;
    ScriptNode first, middle, last;
    middle.getResult = S_FALSE;
    Chain chain;
    chain.Add(&first);
    chain.Add(&middle);
    chain.Add(&last);
    chain.AddOutputStream(nullptr);
    first.outputs.push_back(pool.Make({1, 2}));
    // The address is only a marker and is never dereferenced. It shows that the pull clears the
    // caller's pointer when a later child has nothing.
    IMediaSample* out = reinterpret_cast<IMediaSample*>(0x1);
    EXPECT_EQ(chain.GetOutput(0, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(last.gets, 0);
    EXPECT_EQ(last.puts, 0);

    // Nothing from the first child: the caller's place is left alone.
    IMediaSample* untouched = reinterpret_cast<IMediaSample*>(0x2);
    // The first child's queue is now empty, so the pull ends before the pointer is written.
    // Callers must go by the result, since S_FALSE can leave the old pointer in place.
    EXPECT_EQ(chain.GetOutput(0, &untouched), S_FALSE);
    EXPECT_EQ(untouched, reinterpret_cast<IMediaSample*>(0x2));
    // A failure from a child in the middle reaches the caller as it is, not turned into S_FALSE.
    middle.getResult = E_FAIL;
    first.outputs.push_back(pool.Make({1, 2}));
    EXPECT_EQ(chain.GetOutput(0, &out), E_FAIL);
}

TEST(Distributor, AMonoOutputIsWidenedForAStereoInput) {
    EnginePool pool;
    ScriptNode first(2, 1), second(2, 2);
    second.passThrough = true;
    Chain chain;
    chain.Add(&first);
    chain.Add(&second);
    chain.AddOutputStream(nullptr);
    first.outputs.push_back(pool.Make({0.25f, -0.5f, 1.0f}));
    IMediaSample* out = nullptr;
    ASSERT_EQ(chain.GetOutput(0, &out), S_OK);
    ASSERT_EQ(second.received.size(), 1u);
    // Three mono floats take 12 bytes; widened to two channels they take 3 * 2 * 4 = 24. Each
    // value is written twice in a row, left then right, at its full level.
    EXPECT_EQ(out->GetActualDataLength(), 24);
    EXPECT_EQ(Floats(out, 6), (std::vector<float>{0.25f, 0.25f, -0.5f, -0.5f, 1.0f, 1.0f}));
    out->Release();
}

TEST(DistributorChunk, HoldsTheNodeChunkAndEachChildsChunk) {
    ScriptNode a, b;
    a.SetName(u"A");
    Chain chain;
    chain.Add(&a);
    chain.Add(&b);
    chain.SetName(u"Chain");
    const Bytes saved = node_test::SaveToBytes(chain.GetPersistStream());

    // By hand: header (0x2006/0), node chunk, count 2, child chunks.
    Bytes body = node_test::NodeChunk("Chain", 44100, 1024, 0, {}, {});
    node_test::PutU32(body, 2);
    // The children's chunks follow in chain order. The second child was never named, so its chunk
    // carries an empty name.
    for (const char* name : {"A", ""}) {
        const Bytes child = node_test::NodeChunk(name, 44100, 1024, 2,
                                                 {node_test::RecordChunk(0, 2, 1, 0, 0)},
                                                 {node_test::RecordChunk(1, 2, 1, 0, 0)});
        body.insert(body.end(), child.begin(), child.end());
    }
    EXPECT_EQ(saved, node_test::Chunk(0x2006, 0, body));

    // Loading needs the children in place; a larger count is clamped.
    ScriptNode a2, b2;
    Chain loaded;
    loaded.Add(&a2);
    loaded.Add(&b2);
    // Loading fills the nodes already in the chain and creates none, so the name "A" turns up on
    // a2 itself.
    ASSERT_EQ(node_test::LoadFrom(loaded.GetPersistStream(), saved), S_OK);
    CString name;
    a2.GetName(&name);
    EXPECT_EQ(name.str(), u"A");
    loaded.GetName(&name);
    EXPECT_EQ(name.str(), u"Chain");
    ScriptNode only;
    Chain fewer;
    fewer.Add(&only);
    // The saved count is 2 but there is one child. Any success code is accepted here, not just
    // S_OK.
    EXPECT_TRUE(SUCCEEDED(node_test::LoadFrom(fewer.GetPersistStream(), saved)));
}

TEST(DistributorChunk, EveryCutFails) {
    ScriptNode a;
    Chain chain;
    chain.Add(&a);
    const Bytes saved = node_test::SaveToBytes(chain.GetPersistStream());
    // Tries each length from 0 up to one byte less than the whole. The full length is left out
    // because it is the one that loads.
    for (std::size_t cut = 0; cut < saved.size(); ++cut) {
        // Each cut gets a new child and chain, so nothing that a failed load left behind can
        // affect the next one.
        ScriptNode child;
        Chain target;
        target.Add(&child);
        const Bytes part(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(FAILED(node_test::LoadFrom(target.GetPersistStream(), part))) << cut;
    }
}

}  // namespace
