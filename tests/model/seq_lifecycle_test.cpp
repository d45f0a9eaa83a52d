// The project sequence's creation and teardown order, its container
// overrides, file results and version text, and its time-property answers.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/threads/debug_log.h"
#include "interfaces/time_server.h"
#include "model/time/marker_map.h"
#include "tests/support/fake_log_server.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/fake_time_server.h"

namespace {

using vexil_test::Journal;
using vexil_test::SeqFixture;

// It adds nothing to the fixture, which supplies the project, the fake engine, the document
// factory and the journal that the fakes write to.
class SeqLifecycleTest : public SeqFixture {};

TEST_F(SeqLifecycleTest, CreateBuildsInOrderAndDestroyTearsDownInOrder) {
    CreateSeq();
    // The whole journal is compared, so the order counts: the document exists before it gets a
    // listener, and the project is current before the pitch markers are handed over.
    EXPECT_EQ(journal, (Journal{"audio-doc created", "audio-doc listener", "engine current",
                                "audio-doc pitch markers"}));
    // Without a source project the factory is asked for -1 as rate and depth and gets no
    // automation document.
    EXPECT_EQ(factory.lastRate, -1);
    EXPECT_EQ(factory.lastBits, -1);
    EXPECT_EQ(factory.lastAutomationDoc, nullptr);
    EXPECT_EQ(engine.current, seq);
    // One time server is shared by the document's listener, the sequence's length and the marker
    // map, which is why the checks compare pointers.
    ITimeServer* server = seq->GetTimeServer();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(doc->listener, server);
    EXPECT_EQ(server->GetTimebase(), 960);
    EXPECT_EQ(seq->GetLength().GetConverter(), server);
    ASSERT_NE(seq->GetMarkerMap(), nullptr);
    EXPECT_EQ(seq->GetMarkerMap()->GetTimeServer(), server);
    EXPECT_EQ(doc->pitchMarkers, seq->GetPitchMarkers());
    // Two null pointers would also pass the comparison above, so this rules them out.
    EXPECT_NE(seq->GetPitchMarkers(), nullptr);

    AddTracks({3, 1, CTrack::kSpecialId});
    journal.clear();
    // With the project no longer current, teardown has nothing to take from the engine, and the
    // journal below has no "engine current" entry.
    engine.current = nullptr;
    ASSERT_EQ(CSeq::Destroy(seq), S_OK);
    seq = nullptr;
    // The audio side lets go of the pitch markers before the marker map goes.
    EXPECT_EQ(journal, (Journal{"audio-doc pitch markers cleared", "audio-doc deleted"}));
}

TEST_F(SeqLifecycleTest, CreateFromASourceSharesItsServerAndAutomation) {
    CreateSeq();
    doc->sampleRate = 48000;
    doc->bitDepth = 24;
    ITimeServer* server = seq->GetTimeServer();
    // Release returns the count that is left, so an AddRef and Release pair reads the count
    // without changing it. The same pair after the copy is destroyed must give the same number.
    server->AddRef();
    const ULONG refsBefore = server->Release();
    journal.clear();

    // The source's 48000 and 24 reach the factory in place of the -1 defaults, and the last
    // argument arrives there as the flags.
    CSeq* copy = CSeq::Create(seq, 1, 7);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTimeServer(), server);
    EXPECT_EQ(factory.lastAutomationDoc, &automationDoc);
    EXPECT_EQ(factory.lastRate, 48000);
    EXPECT_EQ(factory.lastBits, 24);
    EXPECT_EQ(factory.lastFlags, 7u);
    // A copy is never made current.
    EXPECT_EQ(engine.current, seq);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "engine current"), 0);
    ASSERT_EQ(CSeq::Destroy(copy), S_OK);
    // The copy gave back every reference it took to the shared server.
    server->AddRef();
    EXPECT_EQ(server->Release(), refsBefore);
    EXPECT_EQ(seq->GetTimebase(), 960);
}

TEST_F(SeqLifecycleTest, CreateFailsCleanly) {
    factory.fail = true;
    EXPECT_EQ(CSeq::CreateDefault(), nullptr);
    factory.fail = false;

    // A source without an automation document: no document is even made.
    CreateSeq();
    doc->automationDoc = nullptr;
    journal.clear();
    EXPECT_EQ(CSeq::Create(seq, 0, 0), nullptr);
    EXPECT_TRUE(journal.empty());

    // The factory is global to the process, so it is put back at the end for whatever creates a
    // project next.
    SetAudioDocumentFactory(nullptr);
    EXPECT_EQ(CSeq::CreateDefault(), nullptr);
    SetAudioDocumentFactory(&factory);
}

TEST_F(SeqLifecycleTest, OnlyAStoppedEngineTakesTheNewProject) {
    // The flag is set before creation because the engine is looked at while the project is being
    // made.
    engine.playing = 1;
    CreateSeq();
    EXPECT_EQ(engine.current, nullptr);
    ASSERT_EQ(CSeq::Destroy(seq), S_OK);
    engine.playing = 0;
    // The engine is stopped now, yet Create without a source still does not make the project
    // current, so being stopped is not enough by itself.
    seq = CSeq::Create(nullptr, 0, 0);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(engine.current, nullptr);
}

TEST_F(SeqLifecycleTest, DestroyingThePlayingProjectIsRefused) {
    EXPECT_EQ(CSeq::Destroy(nullptr), E_POINTER);
    CreateSeq();
    AddTracks({1});
    engine.current = seq;
    engine.playing = 1;
    journal.clear();
    // The fixture must be able to destroy it whatever fails below.
    struct Stop {
        // A reference, so the destructor changes the engine's own flag, even when a failing ASSERT
        // leaves the test early.
        BOOL& playing;
        ~Stop() { playing = 0; }
    } stop{engine.playing};
    vexil_test::FakeLogServer log;
    CDebugLog& seqLog = CSeq::GetLog();
    // The log object outlives this test, so its quiet state is saved, switched off to let the
    // warning through, and restored.
    const bool wasQuiet = seqLog.IsQuiet();
    seqLog.SetQuiet(false);
    EXPECT_EQ(seqLog.Attach(&log, u"Sequence"), S_OK);
    EXPECT_EQ(CSeq::Destroy(seq), E_ACCESSDENIED);
    // The log is closed while the fake server still exists, since that server is a local of this
    // test.
    seqLog.Close();
    seqLog.SetQuiet(wasQuiet);
    // A refusal must come before any teardown step: the journal stays empty, and the track and
    // time server are still there below.
    EXPECT_TRUE(journal.empty());
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, CDebugLog::kLevelWarning);
    EXPECT_NE(log.lines[0].text.find(u"stop playback"), std::u16string::npos);
    EXPECT_EQ(seq->GetTrackCount(1), 1);
    EXPECT_NE(seq->GetTimeServer(), nullptr);
    // Another project may go while this one plays.
    CSeq* other = CSeq::Create(nullptr, 0, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(CSeq::Destroy(other), S_OK);
    engine.playing = 0;
    // Stopped, it goes; the engine's threads lose it before any of it goes.
    journal.clear();
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
    seq = nullptr;
    EXPECT_EQ(engine.current, nullptr);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(), "engine current");
}

TEST_F(SeqLifecycleTest, TheSequenceSitsAtZeroAndBindsItsTracksToItsServer) {
    CreateSeq();
    AddTracks({1});
    EXPECT_EQ(seq->GetParent(), nullptr);
    // Setting a parent is ignored, even when it is the sequence itself.
    seq->SetParent(seq);
    EXPECT_EQ(seq->GetParent(), nullptr);
    EXPECT_TRUE(seq->IsAbsolute());
    EXPECT_TRUE(seq->GetAbsStart().IsZero());
    // The length is the largest 32-bit tick count, held in units of 1/65536 tick.
    EXPECT_EQ(seq->GetLength().GetTicks64(), 0x7FFFFFFFLL * 65536);
    ITimeServer* server = seq->GetTimeServer();
    EXPECT_EQ(seq->SetOffset(CXTime(server, std::int32_t{0})), S_OK);
    // Zero is the one offset accepted here. Five ticks are refused and the offset stays at zero.
    EXPECT_EQ(seq->SetOffset(CXTime(server, std::int32_t{5})), E_FAIL);
    EXPECT_TRUE(seq->GetAbsOffset().IsZero());

    EXPECT_EQ(seq->SetConverter(nullptr), E_INVALIDARG);
    // S_FALSE says that the server is already bound, as opposed to S_OK for a real change.
    EXPECT_EQ(seq->SetConverter(server), S_FALSE);
    server->AddRef();  // kept alive while the sequence is bound elsewhere
    vexil_test::FakeTimeServer other;
    // Rebinding has to reach the audio document's listener, the track's length and the sequence's
    // own length. One left behind would point to the wrong server.
    EXPECT_EQ(seq->SetConverter(&other), S_OK);
    EXPECT_EQ(seq->GetTimeServer(), &other);
    EXPECT_EQ(doc->listener, &other);
    CTrack* track = nullptr;
    ASSERT_EQ(seq->GetTrackById(1, &track), S_OK);
    EXPECT_EQ(track->GetLength().GetConverter(), &other);
    EXPECT_EQ(seq->GetLength().GetConverter(), &other);
    // Give the original server back before the fake goes away.
    EXPECT_EQ(seq->SetConverter(server), S_OK);
    // The fake lives on the stack, so a reference still held by the sequence would dangle after
    // the test.
    EXPECT_EQ(other.refs, 0u);
    server->Release();
}

TEST_F(SeqLifecycleTest, FileResultsAndVersionText) {
    CreateSeq();
    // Codes 21, 5, 0 and 8 come back as they are and are not recorded. Codes 30, 9 and 20 are
    // recorded but answered with 21, and the repeated 30 is kept once.
    for (const auto& [code, answer] : std::vector<std::pair<int, int>>{
             {21, 21}, {5, 5}, {0, 0}, {8, 8}, {30, 21}, {9, 21}, {20, 21}, {30, 21}}) {
        EXPECT_EQ(seq->AddFileResult(code), answer) << code;
    }
    EXPECT_EQ(seq->GetFileResults(), (std::set<CSeq::FileResult>{9, 20, 30}));

    EXPECT_EQ(seq->GetFileVersionText().str(), u"not available");
    struct Case {
        const char16_t* text;
        std::int32_t v[4];
    };
    // The last part goes to the last slot and the others fill from the front, so "12.1" gives 12,
    // -1, -1, 1. Unused slots hold -1. Text that is no number and an empty last part give 0, and a
    // part too large stops at 2147483647.
    for (const Case& c : {Case{u"10.5.0.255", {10, 5, 0, 255}}, Case{u"4,2,1,7", {4, 2, 1, 7}},
                          Case{u"3", {-1, -1, -1, 3}}, Case{u"12.1", {12, -1, -1, 1}},
                          Case{u"9.x.99999999999.", {9, 0, 2147483647, 0}}}) {
        CSeq* fresh = CSeq::Create(nullptr, 0, 0);
        ASSERT_NE(fresh, nullptr);
        fresh->SetFileVersion(c.text);
        EXPECT_EQ(fresh->GetFileVersionText().str(), c.text);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(fresh->GetFileVersion(i), c.v[i])
                << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) << " #"
                << i;
        EXPECT_EQ(CSeq::Destroy(fresh), S_OK);
    }
}

TEST_F(SeqLifecycleTest, TimePropertiesForwardToTheMapsOrAnswerZero) {
    CreateSeq();
    ITimePropertyHost* host = seq;
    EXPECT_EQ(host->GetTimebase(), 960);
    std::int32_t m = 0, b = 0, t = 0;
    // 1925 ticks are two beats of 960 and 5 ticks. Measures and beats count from 1 and ticks from
    // 0, which gives 1, 3, 5.
    host->TicksToMbt(1920 + 5, &m, &b, &t);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(t, 5);
    std::int32_t tick = 0;
    host->MbtToTicks(&tick, 2, 1, 0);
    // One whole measure of four beats comes before measure 2: 4 * 960 = 3840.
    EXPECT_EQ(tick, 3840);
    WCHAR text[32];
    EXPECT_GT(host->FormatMbt(3840, text, 32, true), 0);
    EXPECT_EQ(std::u16string(text), u"2:01:000");
    host->ParseMbt(u"3:2:10", &m, &b, &t);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(t, 10);
    doc->sampleRate = 48000;
    EXPECT_EQ(host->GetSampleRate(), 48000);
    engine.lastNote = 64;
    EXPECT_EQ(host->GetLastMidiInNote(), 64);
    EXPECT_EQ(host->GetTimeServer(), seq->GetTimeServer());
    EXPECT_GT(host->GetFrameRate(), 0.0);
    seq->GetTempoMap()->SetSmpteOffset(90);
    EXPECT_EQ(host->GetSmpteOffset(), 90);
    seq->GetTempoMap()->SetSmpteFormat(CTempoMap::kSmpte2997Drop);
    // The 29.97 drop format answers with its nominal whole rate of 30.
    EXPECT_EQ(host->GetFramesPerSecond(), 30);
    seq->GetTempoMap()->SetSmpteFormat(CTempoMap::kSmpte25);
    EXPECT_EQ(host->GetFramesPerSecond(), 25);

    // A bare sequence without time server or audio document.
    CSeq* bare = new CSeq(nullptr);
    ITimePropertyHost* none = bare;
    // Starting from 7 shows that the call writes zeros, not that it leaves its outputs untouched.
    m = b = t = 7;
    none->TicksToMbt(1920, &m, &b, &t);
    EXPECT_EQ(m + b + t, 0);
    EXPECT_EQ(none->GetTimebase(), 0);
    EXPECT_EQ(none->TicksToSamples(960, 44100), 0);
    EXPECT_EQ(none->GetSampleRate(), 0);
    EXPECT_EQ(none->GetFrameRate(), 0.0);
    EXPECT_EQ(none->GetFramesPerSecond(), 0);
    EXPECT_EQ(none->GetSmpteOffset(), 0);
    EXPECT_EQ(none->FormatMbt(0, text, 32, true), 0);
    // A result of 0 still has to leave a terminated, empty string, because the buffer held
    // "2:01:000" before.
    EXPECT_EQ(text[0], 0);
    EXPECT_EQ(bare->GetTopology(), nullptr);
    CTrack* track = nullptr;
    EXPECT_EQ(bare->GetTrack(0, &track), E_INVALIDARG);
    // Destroy also has to cope with a sequence that never got a document.
    EXPECT_EQ(CSeq::Destroy(bare), S_OK);
}

}  // namespace
