// The load and save helpers of the project body: every row of the audio
// error to file result table, the taking of the last-error word, older
// files' track numbers mapped to project tracks, and the INI integer writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "audio/data/status/last_audio_error.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "foundation/persist/persist_ddx.h"
#include "tests/support/persist_fixtures.h"
#include "platform/system/ini.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_topology_graph.h"

namespace {

// Values such as 0x8CA20004 do not fit a signed HRESULT, and the braces of the table would reject
// the narrowing without an explicit cast.
constexpr HRESULT HelpersStatus(std::uint32_t bits) {
    return static_cast<HRESULT>(bits);
}

TEST(AudioErrorFileResult, EveryNumberMapsToItsResultAndStatus) {
    // Tolerance matters only for 8 to 12 and 14, where result 1 with a failure becomes 21 with
    // S_OK. In every row with a status other than S_OK its low word repeats the result, for
    // example 19 as 0x0013. Statuses starting with 0x8 are failures to the FAILED macro, while
    // those starting with 0x0, for results 19, 9 and 13, count as successes although they are not
    // S_OK.
    const struct {
        std::int32_t number;
        std::int32_t result, tolerantResult;  // -1: left unchanged
        HRESULT status, tolerantStatus;
    } rows[] = {
        {0, 21, 21, S_OK, S_OK},
        {1, -1, -1, S_OK, S_OK},
        {2, 21, 21, S_OK, S_OK},
        {3, 21, 21, S_OK, S_OK},
        {4, 4, 4, HelpersStatus(0x8CA20004), HelpersStatus(0x8CA20004)},
        {5, 19, 19, HelpersStatus(0x0CA20013), HelpersStatus(0x0CA20013)},
        {6, -1, -1, S_OK, S_OK},
        {7, -1, -1, S_OK, S_OK},
        {8, 1, 21, HelpersStatus(0x8CA20001), S_OK},
        {9, 1, 21, HelpersStatus(0x8CA20001), S_OK},
        {10, 1, 21, HelpersStatus(0x8CA20001), S_OK},
        {11, 1, 21, HelpersStatus(0x8CA20001), S_OK},
        {12, 1, 21, HelpersStatus(0x8CA20001), S_OK},
        {13, 0, 0, HelpersStatus(0x8CA20000), HelpersStatus(0x8CA20000)},
        {14, 1, 21, HelpersStatus(0x8CA20001), S_OK},
        {15, 9, 9, HelpersStatus(0x0CA20009), HelpersStatus(0x0CA20009)},
        {16, 4, 4, HelpersStatus(0x8CA20004), HelpersStatus(0x8CA20004)},
        {17, 13, 13, HelpersStatus(0x0CA2000D), HelpersStatus(0x0CA2000D)},
        {18, 1, 1, HelpersStatus(0x8CA20001), HelpersStatus(0x8CA20001)},
        {19, 1, 1, HelpersStatus(0x8CA20001), HelpersStatus(0x8CA20001)},
        {20, -1, -1, S_OK, S_OK},
    };
    for (const auto& row : rows) {
        for (const BOOL tolerant : {FALSE, TRUE}) {
            // The start value equals the table's mark for an unchanged result, so numbers 1, 6, 7
            // and 20 pass only if nothing is written.
            std::int32_t result = -1;
            EXPECT_EQ(FileResultOfAudioError(row.number, &result, tolerant),
                      tolerant ? row.tolerantStatus : row.status)
                << row.number << " " << tolerant;
            EXPECT_EQ(result, tolerant ? row.tolerantResult : row.result)
                << row.number << " " << tolerant;
        }
        // The caller may leave out the result and still gets the same status.
        EXPECT_EQ(FileResultOfAudioError(row.number, nullptr, FALSE), row.status);
    }
}

// The registered source stands in for the audio side: it takes the word and
// gives the number the test chose for that status.
std::int32_t HelpersTestErrorNumber() {
    const HRESULT taken = TakeLastAudioError();
    // Number 9 is one that tolerance would forgive and 5 is one it would not, which lets the tests
    // tell the two modes apart. Any other status, S_OK included, becomes 0.
    return taken == E_OUTOFMEMORY ? 9 : taken == E_ACCESSDENIED ? 5 : 0;
}

TEST(AudioErrorFileResult, TakesAndClearsTheLastErrorWord) {
    SetLastAudioErrorNumberSource(&HelpersTestErrorNumber);
    SetLastAudioError(E_OUTOFMEMORY);
    std::int32_t result = 21;
    // E_OUTOFMEMORY becomes number 9, which the strict mode maps to result 1. The peek below then
    // has to find the word cleared.
    EXPECT_EQ(MapAudioErrorToFileResult(&result, FALSE), HelpersStatus(0x8CA20001));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(PeekLastAudioError(), S_OK);
    SetLastAudioError(E_ACCESSDENIED);
    EXPECT_EQ(MapAudioErrorToFileResult(&result, TRUE), HelpersStatus(0x0CA20013));
    EXPECT_EQ(result, 19);
    // The word was taken by the call before, so the source now sees S_OK, answers 0, and the
    // result goes from 19 back to 21.
    EXPECT_EQ(MapAudioErrorToFileResult(&result, FALSE), S_OK);
    EXPECT_EQ(result, 21);

    // Without a source the word is still taken.
    SetLastAudioErrorNumberSource(nullptr);
    SetLastAudioError(E_FAIL);
    EXPECT_EQ(MapAudioErrorToFileResult(nullptr, FALSE), S_OK);
    EXPECT_EQ(PeekLastAudioError(), S_OK);
}

class LegacyTrackMapTest : public ::testing::Test {
protected:
    // The automation document has to be in place before the project is created, while the graph
    // can only be attached afterwards, because factory.last is the audio document made during that
    // creation.
    LegacyTrackMapTest() {
        factory.defaultAutomationDoc = &automationDoc;
        seq = CSeq::CreateDefault();
        EXPECT_NE(seq, nullptr);
        factory.last->topologyOverride = &graph;
    }
    // The project is destroyed in the destructor's body, before the members go, so the graph,
    // factory and engine it works with still exist.
    ~LegacyTrackMapTest() override { CSeq::Destroy(seq); }
    // Maps a number; a new track is entered in the graph's track order as
    // the audio side would.
    std::int32_t Map(std::int32_t number, BOOL create, CTrack** track) {
        const std::int32_t found = MapLegacyTrackNumber(seq, number, track, create);
        // Only a track the graph does not know yet gets a bus; a number that maps to an existing
        // track must not enter it twice.
        if (found && *track && graph.At((*track)->GetIndex()) == nullptr) {
            EXPECT_EQ(graph.CreateBus(1, (*track)->GetIndex(), 0, nullptr), S_OK);
        }
        return found;
    }

    // The journal comes first because the factory and the engine are built with its address.
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    vexil_test::FakeTopologyGraph graph;
    CSeq* seq = nullptr;
};

TEST_F(LegacyTrackMapTest, NumbersGetPositionsInTheOrderMet) {
    CTrack* t3 = nullptr;
    CTrack* t7 = nullptr;
    CTrack* again = nullptr;
    // Without leave to create, an unmapped number is reported as 0 and the track pointer stays
    // null.
    EXPECT_EQ(Map(3, FALSE, &t3), 0);
    EXPECT_EQ(t3, nullptr);
    // Starting the counter on the reserved number forces it to step over: old number 3 gets 2048
    // and old number 7 gets 2049.
    graph.nextId = 2047;
    ASSERT_EQ(Map(3, TRUE, &t3), 1);
    ASSERT_EQ(Map(7, TRUE, &t7), 1);
    ASSERT_EQ(Map(3, TRUE, &again), 1);
    EXPECT_EQ(again, t3);
    EXPECT_EQ(seq->GetTrackCount(FALSE), 2);
    EXPECT_EQ(t3->GetIndex(), 2048);  // the counter never hands out 2047
    EXPECT_EQ(t7->GetIndex(), 2049);
    // The position is separate from the id: the track for number 7 was met second, so it stands at
    // position 1 whatever its id is.
    EXPECT_EQ(seq->GetTrackIndex(t7->GetIndex()), 1);

    // 2047 is the special track.
    CTrack* special = nullptr;
    // This calls the function directly, so no bus is entered in the graph for the special track.
    ASSERT_EQ(MapLegacyTrackNumber(seq, 2047, &special, TRUE), 1);
    EXPECT_EQ(special->GetIndex(), 2047);
    CTrack* same = nullptr;
    // The second request may not create anything, so success shows that the special track made
    // above was found again.
    ASSERT_EQ(MapLegacyTrackNumber(seq, 2047, &same, FALSE), 1);
    EXPECT_EQ(same, special);
    // With nowhere to put the track the call maps nothing, even though creation is allowed.
    EXPECT_EQ(MapLegacyTrackNumber(seq, 5, nullptr, TRUE), 0);
}

TEST(ProfileInt, WritesDecimalText) {
    vexil_test::ScopedConfigFolder folder;
    const std::string path = (folder.path() / "HELPERS.INI").string();
    const std::u16string file(path.begin(), path.end());
    ASSERT_TRUE(WriteProfileInt(u"Options", u"Count", -42, file.c_str()));
    WCHAR buffer[32] = {};
    // The default is empty, so an entry that was not written cannot pass for -42.
    GetPrivateProfileStringW(u"Options", u"Count", u"", buffer, 32, file.c_str());
    EXPECT_EQ(std::u16string(buffer), u"-42");
}

TEST_F(LegacyTrackMapTest, ClipListWritesASharedClipOnce) {
    CTrack* track = CTrack::CreateTrack(seq, 5, 0, 1);
    ASSERT_NE(track, nullptr);
    // The track was made directly and not through Map, so its bus has to be entered by hand.
    ASSERT_EQ(graph.CreateBus(1, 5, 0, nullptr), S_OK);
    CStream* a = CStream::CreateStream(track, 0, CStream::kTrackStream);
    CStream* b = CStream::CreateStream(track, 0, CStream::kTrackStream);
    CStream* c = CStream::CreateStream(track, 0, CStream::kTrackStream);
    CStream* empty = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_TRUE(a && b && c && empty);
    for (CStream* s : {a, b, c})
        ASSERT_EQ(s->InsertEvent(0, CEvent(CEvent::WHEEL, 0)), 1);
    // From here on a and b refer to one clip. The GUIDs are read only after this, so the one taken
    // from a stands for both streams.
    ASSERT_EQ(b->SetClip(a->GetClipPtr()), S_OK);
    GUID shared{}, own{}, none{};
    a->GetClipGuid(&shared);
    c->GetClipGuid(&own);
    empty->GetClipGuid(&none);

    auto stream = persist_test::MemoryStream();
    {
        CPersistDDX ddx(stream.Get(), TRUE, FALSE);
        ASSERT_EQ(SaveClipsByGuid(&ddx, seq), S_OK);
    }
    const persist_test::Image bytes = persist_test::StreamBytes(stream.Get());
    // The search tries every byte offset, since nothing aligns a GUID within the written stream.
    // Adding 16 to the offset, instead of subtracting it from the size, keeps the bound right for
    // a stream shorter than a GUID.
    auto occurrences = [&](const GUID& g) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&g);
        int n = 0;
        for (std::size_t at = 0; at + 16 <= bytes.size(); ++at)
            n += std::equal(p, p + 16, bytes.begin() + static_cast<std::ptrdiff_t>(at)) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(occurrences(shared), 1);
    EXPECT_EQ(occurrences(own), 1);
    EXPECT_EQ(occurrences(none), 0);  // a stream without events writes nothing
    ASSERT_GE(bytes.size(), 16u);
    // Sixteen zero bytes, the size of one GUID, close the list.
    EXPECT_TRUE(std::all_of(bytes.end() - 16, bytes.end(), [](std::uint8_t x) { return x == 0; }));
    EXPECT_EQ(seq->GetClipDict()->GetCount(), 0);

    // Read back into the clips the dictionary names; an unknown GUID fails.
    seq->GetClipDict()->SetAt(shared, a->GetClipPtr());
    seq->GetClipDict()->SetAt(own, c->GetClipPtr());
    auto in = persist_test::MemoryStream(bytes);
    {
        CPersistDDX ddx(in.Get(), FALSE, FALSE);
        EXPECT_EQ(LoadClipsByGuid(&ddx, seq), S_OK);
    }
    // With one GUID gone the same bytes must fail, since the load may not skip a clip it cannot
    // place.
    seq->GetClipDict()->RemoveKey(own);
    auto again = persist_test::MemoryStream(bytes);
    {
        CPersistDDX ddx(again.Get(), FALSE, FALSE);
        EXPECT_EQ(LoadClipsByGuid(&ddx, seq), E_FAIL);
    }
    seq->GetClipDict()->RemoveAll();
    // The stream is cut at 0, 7, 14 and so on, always short of its full length, so at least part
    // of the closing zeros is missing and each load must fail. The dictionary is refilled on every
    // round so that the failure comes from the cut and not from an unknown GUID.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
        seq->GetClipDict()->SetAt(shared, a->GetClipPtr());
        seq->GetClipDict()->SetAt(own, c->GetClipPtr());
        auto part = persist_test::MemoryStream(
            persist_test::Image(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        CPersistDDX ddx(part.Get(), FALSE, FALSE);
        EXPECT_LT(LoadClipsByGuid(&ddx, seq), 0) << cut;
        seq->GetClipDict()->RemoveAll();
    }
    EXPECT_EQ(SaveClipsByGuid(nullptr, seq), E_POINTER);
    // With both arguments null the answer is E_FAIL, not the E_POINTER that saving gives for a
    // missing exchange object.
    EXPECT_EQ(LoadClipsByGuid(nullptr, nullptr), E_FAIL);
}

TEST_F(LegacyTrackMapTest, EmbeddedAudioBlockHoldsEveryWaveEvent) {
    CTrack* track = CTrack::CreateTrack(seq, 6, 0, 1);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(graph.CreateBus(1, 6, 0, nullptr), S_OK);
    CStream* midi = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(midi, nullptr);
    ASSERT_EQ(midi->InsertEvent(0, CEvent(CEvent::WHEEL, 0)), 1);
    // This is the audio document of the fixture's project; the fake lists the embedding calls it
    // receives in embedded.
    auto* doc = factory.last;

    // No WAVE event: only the flag 0.
    auto plain = persist_test::MemoryStream();
    ASSERT_EQ(SaveEmbeddedAudio(plain.Get(), seq), S_OK);
    // The flag takes four bytes, lowest first, so 0 is written as four zeros and the 1 further
    // down as 1, 0, 0, 0.
    EXPECT_EQ(persist_test::StreamBytes(plain.Get()), persist_test::Image({0, 0, 0, 0}));
    EXPECT_TRUE(doc->embedded.empty());

    CStream* audio = CStream::CreateStream(track, 0, CStream::kTrackStream);
    ASSERT_NE(audio, nullptr);
    // The two WAVE events should lead to one write each, inside a single pair of begin and end.
    ASSERT_EQ(audio->InsertEvent(0, CEvent{vexil_test::FakeAudioEvent(100)}), 1);
    ASSERT_EQ(audio->InsertEvent(1, CEvent{vexil_test::FakeAudioEvent(200)}), 1);
    auto withAudio = persist_test::MemoryStream();
    ASSERT_EQ(SaveEmbeddedAudio(withAudio.Get(), seq), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(withAudio.Get()), persist_test::Image({1, 0, 0, 0}));
    EXPECT_EQ(doc->embedded, (std::vector<std::string>{"begin", "write", "write", "end"}));

    doc->embedded.clear();
    // The fake now fails at begin. Neither a write nor an end may follow, and the caller sees
    // E_EMBEDDED_AUDIO in place of the fake's own E_FAIL.
    doc->embeddedResult = E_FAIL;
    auto failing = persist_test::MemoryStream();
    EXPECT_EQ(SaveEmbeddedAudio(failing.Get(), seq), E_EMBEDDED_AUDIO);
    EXPECT_EQ(doc->embedded, (std::vector<std::string>{"begin"}));

    // Loading: the flag 0 asks nothing; a failing read is E_FAIL.
    doc->embedded.clear();
    auto zero = persist_test::MemoryStream({0, 0, 0, 0});
    EXPECT_EQ(LoadEmbeddedAudio(zero.Get(), seq), S_OK);
    EXPECT_TRUE(doc->embedded.empty());
    auto one = persist_test::MemoryStream({1, 0, 0, 0});
    EXPECT_EQ(LoadEmbeddedAudio(one.Get(), seq), E_FAIL);
    doc->embeddedResult = S_OK;
    auto okay = persist_test::MemoryStream({1, 0, 0, 0});
    EXPECT_EQ(LoadEmbeddedAudio(okay.Get(), seq), S_OK);
    // Only two of the flag's four bytes are present, so the load must report a failure instead of
    // working with half a number.
    auto cut = persist_test::MemoryStream({1, 0});
    EXPECT_LT(LoadEmbeddedAudio(cut.Get(), seq), 0);
}


// The bundle reader's paths come back lower-cased (ASCII only) in the
// caller's lists, its error is mapped, and paths that are too long or leave
// the audio folder are refused.
TEST_F(LegacyTrackMapTest, BundleAudioPathsAreListedLowerCasedAndConfined) {
    SetLastAudioErrorNumberSource(&HelpersTestErrorNumber);
    auto* doc = factory.last;
    doc->bundleFolder = u"/home/u/Audio";
    // The non-ASCII letter in the first name must keep its case while the letters around it are
    // lowered.
    doc->bundleWritten = {u"/home/u/Audio/Kick ÄB.WAV", u"/home/u/Audio/sub/Snare.wav"};
    doc->bundleStored = {u"C:\\Old\\Kick ÄB.WAV", u"Snare.WAV"};
    auto bundle = persist_test::MemoryStream();
    // The entry already in the list shows that paths are appended and the caller's earlier ones
    // stay.
    std::vector<std::u16string> files{u"kept"};
    std::vector<std::u16string> stored;
    std::int32_t result = 0;
    SetLastAudioError(E_FAIL);  // an earlier operation's error is not this one's
    EXPECT_EQ(LoadBundleAudio(doc, bundle.Get(), &files, &result, &stored, TRUE, u"/p/x.prj"),
              S_OK);
    EXPECT_EQ(result, 21);
    EXPECT_EQ(files, (std::vector<std::u16string>{u"kept", u"/home/u/audio/kick Äb.wav",
                                                   u"/home/u/audio/sub/snare.wav"}));
    EXPECT_EQ(stored, (std::vector<std::u16string>{u"c:\\old\\kick Äb.wav", u"snare.wav"}));
    EXPECT_EQ(doc->bundleCalls, (std::vector<std::u16string>{u"/p/x.prj"}));

    // Without the flag the paths stay as written; no second list is fine.
    files.clear();
    EXPECT_EQ(LoadBundleAudio(doc, bundle.Get(), &files, &result, nullptr, FALSE), S_OK);
    EXPECT_EQ(files, doc->bundleWritten);
    EXPECT_EQ(doc->bundleCalls.back(), u"");

    // A path of 260 characters, one climbing out of the folder and one
    // beside it are left out; 259 characters pass.
    const std::u16string base = u"/home/u/Audio/";
    // The base has 14 characters, so 245 letters bring the first path to 259 and 246 bring the
    // second to 260, one too many. The third path resolves to /home/u/Escape.wav, the fourth
    // merely begins with the same text as the folder, and the last lies elsewhere altogether.
    doc->bundleWritten = {base + std::u16string(259 - base.size(), u'a'),
                          base + std::u16string(260 - base.size(), u'b'),
                          u"/home/u/Audio/../Escape.wav", u"/home/u/AudioX/near.wav",
                          u"/etc/passwd"};
    doc->bundleStored = {u"a", u"b", u"c", u"d", u"e"};
    files.clear();
    stored.clear();
    // S_FALSE tells the caller that some paths were dropped. The stored list must lose the same
    // entries, so that position 0 in both lists still speaks of the same file.
    EXPECT_EQ(LoadBundleAudio(doc, bundle.Get(), &files, &result, &stored, FALSE), S_FALSE);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size(), 259u);
    EXPECT_EQ(stored, (std::vector<std::u16string>{u"a"}));

    // The reader's error is mapped, not tolerant; a reader failing without
    // an error is no success.
    doc->bundleWritten.clear();
    doc->bundleStored.clear();
    // E_OUTOFMEMORY becomes number 9, which a tolerant mapping would turn into 21 and S_OK.
    // Getting result 1 shows that the mapping is strict; the TRUE in the call only asks for lower
    // case.
    doc->bundleError = E_OUTOFMEMORY;
    EXPECT_EQ(LoadBundleAudio(doc, bundle.Get(), &files, &result, nullptr, TRUE),
              HelpersStatus(0x8CA20001));
    EXPECT_EQ(result, 1);
    doc->bundleError = S_OK;
    // With no error word to map, the reader's own E_FAIL is passed on, and the result is set to 0
    // so that it does not read as the 21 of a good load.
    doc->bundleResult = E_FAIL;
    EXPECT_EQ(LoadBundleAudio(doc, bundle.Get(), &files, &result, nullptr, TRUE), E_FAIL);
    EXPECT_EQ(result, 0);
    // A missing document still sets the result, to 2, alongside E_POINTER.
    EXPECT_EQ(LoadBundleAudio(nullptr, bundle.Get(), &files, &result, nullptr, TRUE), E_POINTER);
    EXPECT_EQ(result, 2);
    // The source is shared by the whole process, so it is removed before other tests run.
    SetLastAudioErrorNumberSource(nullptr);
}

TEST(BundlePaths, InsideFolderAfterCanonicalising) {
    // Dots are resolved before the comparison: /a/b/../c.wav becomes /a/c.wav and is outside,
    // while /a/b/x/../../b/c.wav comes back to /a/b/c.wav and is inside. The folder must match up
    // to a separator, which rules out /a/bc, and the folder itself does not count as being inside.
    const struct {
        const char16_t* path;
        const char16_t* folder;
        bool inside;
    } rows[] = {
        {u"/a/b/c.wav", u"/a/b", true},        {u"/a/b/c.wav", u"/a/b/", true},
        {u"/a/b/./d/c.wav", u"/a/b", true},    {u"/a/b/../c.wav", u"/a/b", false},
        {u"/a/bc/c.wav", u"/a/b", false},      {u"/a/b", u"/a/b", false},
        {u"/a/b/x/../../b/c.wav", u"/a/b", true}, {u"c.wav", u"/a/b", false},
        {u"/a/b/c.wav", u"", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(IsPathInsideFolder(row.path, row.folder), row.inside)
            << std::string(row.path, row.path + std::char_traits<char16_t>::length(row.path));
}

// Streams the load left over are destroyed and the list emptied; those
// still pending when the project goes are destroyed with it.
TEST_F(LegacyTrackMapTest, PendingStreamsAreDestroyed) {
    CTrack* track = CTrack::CreateTrack(seq, 6, 0, 1);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(graph.CreateBus(1, 6, 0, nullptr), S_OK);
    CStream* listed = CStream::CreateStream(track, 0, CStream::kTrackStream);
    CStream* pending = CStream::CreateStream(track, 0, CStream::kPending);
    CStream* detached = CStream::CreateStream(track, 0, CStream::kDetached);
    ASSERT_TRUE(listed && pending && detached);
    seq->AddPendingStream(pending);
    seq->AddPendingStream(detached);
    // A second entry for the same stream would have it destroyed twice, so the list must ignore it
    // and stay at two.
    seq->AddPendingStream(detached);  // entered once
    EXPECT_EQ(seq->GetPendingStreamCount(), 2u);
    DestroyPendingStreams(seq);
    EXPECT_EQ(seq->GetPendingStreamCount(), 0u);
    // Only the stream created as a track stream remains; the pending and the detached one went
    // with the list.
    EXPECT_EQ(track->GetStreamCount(), 1);
    DestroyPendingStreams(seq);  // nothing left: nothing happens
    DestroyPendingStreams(nullptr);

    // Left for the project to destroy (ASan reports a leak otherwise).
    seq->AddPendingStream(CStream::CreateStream(track, 0, CStream::kPending));
}

}  // namespace
