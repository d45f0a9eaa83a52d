// Project metrics: what Collect takes from a project, the record's versioned
// body, and the version comparison of the compatibility check.
#include "model/project/proj_metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "model/seq/bus_routing.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_aud_engine.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::MemoryStream;
using persist_test::Rewind;

TEST(ProjMetrics, CollectCountsTracksAndTheirOutputReferences) {
    track_fuzz::Project project;
    // A negative port is an output reference whose number is its magnitude: -1 and -3 give
    // references 1 and 3, while port 0 gives none. That is where the highest of 3 and the lowest
    // of 1 below come from.
    for (const auto& [id, port] : {std::pair{1, -1}, std::pair{2, -3}, std::pair{3, 0}})
        ASSERT_NE(CTrack::CreateTrack(project.seq, id, port, 1), nullptr);
    // The special track is left out of the count, so four created tracks are expected as three.
    ASSERT_NE(CTrack::CreateTrack(project.seq, CTrack::kSpecialId, 0, 1), nullptr);
    project.seq->SetText(0, CString(u"Demo"));
    project.seq->GetAudioDocument()->SetFolderWord(0x2A);

    CProjMetrics metrics;
    metrics.auxCount = 5;  // left by an earlier load; Collect starts afresh
    ASSERT_EQ(metrics.Collect(project.seq), S_OK);
    EXPECT_EQ(metrics.trackCount, 3);
    EXPECT_EQ(metrics.highestOutputRef, 3);
    EXPECT_EQ(metrics.lowestOutputRef, 1);
    // The document reports no nodes here, yet one output is still recorded; the next test covers
    // how the two numbers relate.
    EXPECT_EQ(metrics.outputCount, 1);
    EXPECT_EQ(metrics.auxCount, 0);
    EXPECT_EQ(metrics.collected, 1u);
    EXPECT_EQ(metrics.audioDocWord, 0x2Au);
    EXPECT_EQ(metrics.compatibility.programTitle, CString(u"Vexil"));
    EXPECT_EQ(metrics.compatibility.projectInfo, CString(u"Demo"));
    EXPECT_EQ(metrics.compatibility.savedByVersion, CString(u"4.0.0"));
    EXPECT_EQ(metrics.compatibility.minimumReaderVersion, CString(u"3.0.0"));

    // No output references at all: the lowest stays at its "none" value.
    track_fuzz::Project midiOnly;
    ASSERT_NE(CTrack::CreateTrack(midiOnly.seq, 1, 0, 1), nullptr);
    ASSERT_EQ(metrics.Collect(midiOnly.seq), S_OK);
    EXPECT_EQ(metrics.highestOutputRef, 0);
    EXPECT_EQ(metrics.lowestOutputRef, 0x7FFFFFFF);

    // A null project must fail before the record is touched, so the count from the previous
    // Collect has to survive.
    const std::int32_t before = metrics.trackCount;
    EXPECT_EQ(metrics.Collect(nullptr), E_FAIL);
    EXPECT_EQ(metrics.trackCount, before);
}

TEST(ProjMetrics, CollectTakesTheNodeCountAndTheAudioFolder) {
    track_fuzz::Project project;
    auto* document = static_cast<vexil_test::FakeAudioDocument*>(project.seq->GetAudioDocument());
    CProjMetrics metrics;
    // The output count follows the node count but does not drop to zero: 0 nodes and 1 node both
    // give 1 output, while 2 give 2 and 6 give 6.
    for (const auto& [nodes, outputs] : {std::pair{0u, 1}, std::pair{1u, 1}, std::pair{2u, 2}, std::pair{6u, 6}}) {
        document->topology.kindZeroCount = nodes;
        ASSERT_EQ(metrics.Collect(project.seq), S_OK);
        EXPECT_EQ(metrics.nodeCount, static_cast<std::int32_t>(nodes));
        EXPECT_EQ(metrics.outputCount, outputs) << nodes;
    }

    struct Case {
        const char16_t* folder;
        const char16_t* projectPath;
        const char16_t* stored;
    };
    // A folder below the project file's directory is stored relative to it. The match ignores case
    // but the stored part keeps its own, so /Music/Song/Audio/Takes becomes Audio/Takes. The
    // prefix must end at a separator, which keeps /music/songs whole; the directory itself also
    // stays whole, as does a folder when the project has no path yet.
    for (const Case& c : {Case{u"/music/song/Audio", u"/music/song/song.vxl", u"Audio"},
                          Case{u"/Music/Song/Audio/Takes", u"/music/song/song.vxl", u"Audio/Takes"},
                          Case{u"/data/audio", u"/music/song/song.vxl", u"/data/audio"},
                          Case{u"/music/songs", u"/music/song/song.vxl", u"/music/songs"},
                          Case{u"/music/song", u"/music/song/song.vxl", u"/music/song"},
                          Case{u"/music/song/Audio", u"", u"/music/song/Audio"},
                          Case{u"", u"/music/song/song.vxl", u""}}) {
        document->recordFolder = c.folder;
        project.seq->SetFilePath(CString(c.projectPath));
        ASSERT_EQ(metrics.Collect(project.seq), S_OK);
        EXPECT_EQ(metrics.audioFolder, CString(c.stored)) << std::string(c.folder, c.folder + std::char_traits<char16_t>::length(c.folder));
    }
}

// The program's audio configuration with a data folder the test sets.
class MetricsAudConfig final : public vexil_test::FakeAudConfigBase {
public:
    MetricsAudConfig() : FakeAudConfigBase(nullptr) {}
    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so the counter only records calls and deletes nothing.
    // It starts at 1 for the test's own hold.
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT GetDataFolder(WCHAR* buffer, std::int32_t capacity) override {
        if (fail)
            return E_FAIL;
        // One place is needed for the terminator: the 11 characters of /data/Audio need a capacity
        // of at least 12.
        if (capacity <= static_cast<std::int32_t>(folder.size()))
            return E_INVALIDARG;
        std::copy(folder.begin(), folder.end(), buffer);
        buffer[folder.size()] = 0;
        return S_OK;
    }
    // The source callback captures nothing, so it reaches the test's configuration through this
    // pointer.
    static MetricsAudConfig* current;
    std::u16string folder;
    bool fail = false;
    int references = 1;
};
MetricsAudConfig* MetricsAudConfig::current = nullptr;

TEST(ProjMetrics, TheConfiguredAudioFolderIsStoredEmpty) {
    track_fuzz::Project project;
    auto* document = static_cast<vexil_test::FakeAudioDocument*>(project.seq->GetAudioDocument());
    project.seq->SetFilePath(CString(u"/music/song/song.vxl"));
    MetricsAudConfig config;
    MetricsAudConfig::current = &config;
    // Each call hands out a counted reference that Collect has to release; the check on references
    // in the loop would show a leak as 2 or more.
    SetStreamCaptureConfigSource([]() -> IAudConfig* {
        MetricsAudConfig::current->AddRef();
        return MetricsAudConfig::current;
    });
    struct Case {
        const char16_t* configured;
        const char16_t* folder;
        bool fail;
        const char16_t* stored;
    };
    CProjMetrics metrics;
    // The configured folder matches without regard to case or a trailing separator, but only as a
    // whole: /data/audio2 is not /data/audio. When the configuration fails to answer, the folder
    // is stored as an ordinary one. The last two rows fix the precedence: the configured folder is
    // stored empty even when it lies beside the project file, and only otherwise does the relative
    // form Audio apply.
    for (const Case& c : {Case{u"/data/Audio", u"/data/Audio", false, u""},
                          Case{u"/data/audio/", u"/DATA/Audio", false, u""},
                          Case{u"/data/audio", u"/data/audio2", false, u"/data/audio2"},
                          Case{u"/data/audio", u"/data/audio", true, u"/data/audio"},
                          Case{u"/music/song/Audio", u"/music/song/Audio", false, u""},
                          Case{u"/data/audio", u"/music/song/Audio", false, u"Audio"}}) {
        config.folder = c.configured;
        config.fail = c.fail;
        document->recordFolder = c.folder;
        ASSERT_EQ(metrics.Collect(project.seq), S_OK);
        EXPECT_EQ(metrics.audioFolder, CString(c.stored))
            << std::string(c.folder, c.folder + std::char_traits<char16_t>::length(c.folder));
        EXPECT_EQ(config.references, 1);  // the configuration is released again
    }
    // The source is unregistered while config still exists, since later calls would otherwise be
    // given a pointer to a dead stack object.
    SetStreamCaptureConfigSource(nullptr);
    MetricsAudConfig::current = nullptr;
    // Without a registered configuration nothing counts as the configured folder.
    document->recordFolder = u"/data/Audio";
    ASSERT_EQ(metrics.Collect(project.seq), S_OK);
    EXPECT_EQ(metrics.audioFolder, CString(u"/data/Audio"));
}

TEST(ProjMetrics, ATrackPlayingAnotherTracksAudioIsNotCounted) {
    track_fuzz::Project project;
    CTrack* own = CTrack::CreateTrack(project.seq, 1, -2, 1);
    CTrack* second = CTrack::CreateTrack(project.seq, 2, -5, 1);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(second, nullptr);
    // The second track now plays the audio of track 1. Its port -5 would have made the highest
    // reference 5, so a highest of 2 proves the whole track was skipped.
    second->SetSecondAudioRef(1);
    CProjMetrics metrics;
    ASSERT_EQ(metrics.Collect(project.seq), S_OK);
    EXPECT_EQ(metrics.trackCount, 1);
    // Its output word takes no part in the references either.
    EXPECT_EQ(metrics.highestOutputRef, 2);
    EXPECT_EQ(metrics.lowestOutputRef, 2);
    // Zero ends the borrowing, and the next Collect counts the track and its reference 5 again.
    second->SetSecondAudioRef(0);
    ASSERT_EQ(metrics.Collect(project.seq), S_OK);
    EXPECT_EQ(metrics.trackCount, 2);
    EXPECT_EQ(metrics.highestOutputRef, 5);
}

TEST(ProjMetrics, RecordRoundTripsAndRefusesUnknownVersions) {
    // The numbers all differ, so two fields stored or read in the wrong order cannot cancel out in
    // the comparisons.
    CProjMetrics saved;
    saved.highestOutputRef = 7;
    saved.lowestOutputRef = 2;
    saved.outputCount = 4;
    saved.auxCount = 3;
    saved.trackCount = 12;
    saved.audioDocWord = 0xA5A5;
    saved.audioFolder = CString(u"Audio");
    saved.compatibility.projectInfo = CString(u"Info");
    saved.compatibility.formatVersion = CString(u"4.0.0");
    auto stream = MemoryStream();
    ASSERT_EQ(saved.Save(stream.Get(), TRUE), S_OK);
    // Saving leaves the stream position behind the record, so it must go back to the start before
    // the load.
    Rewind(stream.Get());
    CProjMetrics loaded;
    ASSERT_EQ(loaded.Load(stream.Get()), S_OK);
    EXPECT_EQ(loaded.highestOutputRef, 7);
    EXPECT_EQ(loaded.lowestOutputRef, 2);
    EXPECT_EQ(loaded.outputCount, 4);
    EXPECT_EQ(loaded.auxCount, 3);
    EXPECT_EQ(loaded.trackCount, 12);
    EXPECT_EQ(loaded.audioDocWord, 0xA5A5u);
    EXPECT_EQ(loaded.audioFolder, CString(u"Audio"));
    EXPECT_EQ(loaded.compatibility.projectInfo, CString(u"Info"));
    EXPECT_EQ(loaded.compatibility.formatVersion, CString(u"4.0.0"));
    EXPECT_EQ(loaded.collected, 0u);  // not stored

    // The stream and the exchange object are valid, so the refusals below can only come from the
    // version numbers passed in.
    auto other = MemoryStream();
    CPersistDDX ddx(other.Get(), TRUE, TRUE);
    EXPECT_EQ(loaded.Persist(0x10010004, &ddx), E_PERSIST_UNKNOWNVERSION);
    EXPECT_EQ(loaded.compatibility.Persist(0x101c0001, &ddx), E_PERSIST_UNKNOWNVERSION);
}

TEST(ProjMetrics, CompatibilityCheckAfterLoadWarnsOrRefuses) {
    // The program is at 4.0.0. A minimum reader of 5.0 is above that and gives 8 with the advice
    // to upgrade; a format of 4.1.0 is merely newer and gives 20 with a warning. Format 4.0.9
    // differs only in its third number, which is not compared, so it gives 21 and no message.
    const struct {
        const char16_t* minimumReader;
        const char16_t* format;
        std::int32_t result;
        const char16_t* messageEnd;
    } cases[] = {
        {u"5.0", u"4.0.0", 8, u"To open it, install a newer version of Vexil"},
        {u"3.0.0", u"4.1.0", 20, u"Some of its contents may not be shown or kept by this version."},
        {u"3.0.0", u"4.0.9", 21, u""},
    };
    for (const auto& c : cases) {
        track_fuzz::Project project;
        CDocCompatibility read;
        read.programTitle = CString(u"Vexil");
        read.projectInfo = CString(u"Song");
        read.savedByVersion = CString(u"4.2.0");
        read.minimumReaderVersion = CString(c.minimumReader);
        read.formatVersion = CString(c.format);
        // None of the rows expects -1, so a check that leaves the result unwritten is noticed.
        std::int32_t result = -1;
        read.CheckAfterLoad(project.seq, &result);
        EXPECT_EQ(result, c.result) << c.result;
        const std::u16string message(project.seq->GetLoadMessage().GetString());
        const std::u16string end(c.messageEnd);
        // An empty ending stands for no message at all; the other rows are checked at both ends,
        // leaving the middle of the text free to change.
        if (end.empty()) {
            EXPECT_TRUE(message.empty());
        } else {
            // Searching backwards from position 0 can only match at the very start, which makes
            // this a test for a prefix.
            EXPECT_EQ(message.rfind(u"This project was saved by version 4.2.0 of Vexil.\nSong\n", 0), 0u)
                << c.result;
            // Without this guard the subtraction below would wrap around for a message shorter
            // than its expected ending.
            ASSERT_GE(message.size(), end.size());
            EXPECT_EQ(message.substr(message.size() - end.size()), end) << c.result;
        }
    }
}

TEST(ProjMetrics, VersionStringsCompareByTheirFirstTwoNumbers) {
    // The parts compare as numbers, not as text, so 10.2.0 is above 9.9. The third number is
    // ignored: 4.0.0 equals 4.0.9. Strings without any full stop, such as 4,1 and 4,2 or 4 and 9,
    // yield nothing to tell them apart and come out equal.
    const struct {
        const char16_t* a;
        const char16_t* b;
        int expected;
    } cases[] = {
        {u"4.0.0", u"3.0.0", 1},  {u"4.0.0", u"5.0", -1},   {u"4.0.0", u"4.1.0", -1},
        {u"4.0.0", u"4.0.9", 0},  {u"4,1", u"4,2", 0},      {u"4", u"9", 0},
        // "4.0" has no separator after its second number, which counts as -1.
        {u"10.2.0", u"9.9", 1},   {u"4.0.0", u"4.0", 1},
    };
    int row = 0;
    for (const auto& c : cases)
        EXPECT_EQ(CompareVersionStrings(CString(c.a), CString(c.b)), c.expected) << "row " << row++;
}

}  // namespace
