// Opening through the one entry that recognises a file's format, saving by
// the project's file kind, and saving to a path through a temporary file
// that replaces the target only when everything was written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/project_file.h"
#include "foundation/settings/reg_key.h"
#include "foundation/persist/buffered_stream_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/topo_config.h"
#include "model/streams/stream.h"
#include "model/time/tempo_map.h"
#include "tests/fuzz/track_project.h"
#include "platform/system/registry.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_midi_engine.h"
#include "tests/support/fake_topology_graph.h"
#include "tests/support/persist_fixtures.h"
#include "tests/support/smf_builder.h"

namespace {

namespace dispatch_fs = std::filesystem;
using DispatchBytes = std::vector<std::uint8_t>;

// A file whose writes fail once `limit` bytes were written in all (the
// write that crosses it stores its share first), or whose push to the
// device fails.
class DispatchFailingFile final : public CBufferedStreamFile {
public:
    explicit DispatchFailingFile(std::uint64_t limit, bool failFlush = false)
        : m_limit(limit), m_failFlush(failFlush) {}
    Status Write(const void* pv, std::uint32_t cb, std::uint32_t* put) override {
        const std::uint64_t room = m_written >= m_limit ? 0 : m_limit - m_written;
        if (cb <= room) {
            m_written += cb;
            return CBufferedStreamFile::Write(pv, cb, put);
        }
        CBufferedStreamFile::Write(pv, static_cast<std::uint32_t>(room), put);
        m_written += *put;
        return Status::kDiskFull;
    }
    Status Flush() override { return m_failFlush ? Status::kError : CBufferedStreamFile::Flush(); }
    std::uint64_t Written() const { return m_written; }

private:
    std::uint64_t m_limit;
    bool m_failFlush;
    std::uint64_t m_written = 0;
};

class ProjectOpenSave : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        static std::atomic<int> serial{0};
        m_dir = dispatch_fs::path(base ? base : dispatch_fs::temp_directory_path().string()) /
                ("project_open_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        dispatch_fs::create_directories(m_dir);
    }
    void TearDown() override { dispatch_fs::remove_all(m_dir); }

    static DispatchBytes FileBytes(const dispatch_fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return DispatchBytes(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const dispatch_fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : dispatch_fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Tracks 1, 5 and 2047, a stream of notes on 5, an edited tempo.
    static void Fill(CSeq* seq) {
        for (const std::int32_t id : {1, 5, CTrack::kSpecialId})
            ASSERT_NE(CTrack::CreateTrack(seq, id, 0, 1), nullptr);
        CTrack* track = nullptr;
        ASSERT_EQ(seq->GetTrackById(5, &track), S_OK);
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        ASSERT_NE(stream, nullptr);
        for (int i = 0; i < 20; ++i) {
            CEvent note(CEvent::NOTE);
            note.SetTick(i * 240);
            ASSERT_EQ(stream->InsertEvent(stream->GetEventCount(), note), 1);
        }
        CTempoEntry tempo;
        tempo.tempo = 9000;
        tempo.tick = 1920;
        ASSERT_TRUE(seq->GetTempoMap()->InsertEntry(nullptr, tempo, nullptr));
    }
    dispatch_fs::path m_dir;
};

TEST_F(ProjectOpenSave, ASavedProjectOpensThroughThePathEntriesAndSavesTheSameBytes) {
    track_fuzz::Project original;
    Fill(original.seq);
    // A native file keeps its own timebase: only imports are rescaled.
    ASSERT_EQ(original.seq->SetTimebase(480), S_OK);
    original.seq->SetNowTicks(std::int64_t{960} << 16);
    const dispatch_fs::path first = m_dir / "song.vxl";
    ASSERT_EQ(SaveToPath(original.seq, first), CSeq::kFileResultSuccess);
    EXPECT_EQ(Names(), std::vector<std::string>{"song.vxl"});

    track_fuzz::Project opened;
    CSeq* back = opened.seq;
    back->SetFileKind(kProjectFileRiffDmst);
    // Legacy output and aux numbering left from an earlier load is gone once
    // an open ends.
    GetTopoConfigState() = TopoConfigState{3, back, {{0, 7}, {1, 8}, {2, 9}}};
    GetLegacyAuxConfigState() = TopoConfigState{2, back, {{0, 4}, {1, 5}}};
    ASSERT_EQ(LoadFromPath(back, first), CSeq::kFileResultSuccess);
    EXPECT_EQ(GetSeqBeingLoaded(), nullptr);
    for (const TopoConfigState* state : {&GetTopoConfigState(), &GetLegacyAuxConfigState()}) {
        EXPECT_EQ(state->count, 0);
        EXPECT_EQ(state->seq, nullptr);
        EXPECT_TRUE(state->ids.empty());
    }
    EXPECT_EQ(back->GetFileKind(), kProjectFileNative);
    EXPECT_TRUE(back->GetFileResults().empty());
    EXPECT_EQ(back->GetTimebase(), 480);
    for (const std::int32_t id : {1, 5, CTrack::kSpecialId})
        EXPECT_TRUE(back->HasTrackId(id)) << id;
    EXPECT_EQ(back->GetAllTrackIds(), (std::vector<std::int32_t>{1, 5}));
    CTrack* track = nullptr;
    ASSERT_EQ(back->GetTrackById(5, &track), S_OK);
    ASSERT_EQ(track->GetStreamCount(), 1);
    ASSERT_EQ(track->GetStreamAt(0)->GetEventCount(), 20);
    std::int32_t tick = 0;
    track->GetStreamAt(0)->GetEventAndTick(19, &tick);
    EXPECT_EQ(tick, 19 * 240);
    ASSERT_EQ(back->GetTempoMap()->GetEntryCount(), 2);
    EXPECT_EQ(back->GetTempoMap()->GetEntryCount(), original.seq->GetTempoMap()->GetEntryCount());
    // The return-to time follows the opened now time.
    EXPECT_EQ(back->GetAuxTime(), std::int64_t{960} << 16);

    const dispatch_fs::path second = m_dir / "again.vxl";
    ASSERT_EQ(SaveToPath(back, second), CSeq::kFileResultSuccess);
    EXPECT_EQ(FileBytes(second), FileBytes(first));
}

// Each form is recognised by its content in turn; forms this program does
// not read fail with the result the form asks for, and the file kind says
// what was found.
TEST_F(ProjectOpenSave, EveryFormIsRecognisedByItsContent) {
    using persist_test::Bytes;
    constexpr std::int32_t kUnset = 42;
    const auto midi = [](std::uint32_t length, std::uint16_t format) {
        return Bytes().text("MThd").u8(0).u8(0).u8(0).u8(static_cast<std::uint8_t>(length))
            .u8(static_cast<std::uint8_t>(format >> 8)).u8(static_cast<std::uint8_t>(format)).data();
    };
    const auto riff = [](const char* form) { return Bytes().text("RIFF").u32(4).text(form).data(); };
    const auto work = [](std::uint16_t version) { return Bytes().text("QUORVANE").u8(0x1A).u16(version).data(); };
    const struct {
        const char* name;
        DispatchBytes bytes;
        CSeq::FileResult result;
        std::int32_t kind;
    } cases[] = {
        {"empty", {}, 2, kUnset},
        {"shorter than a chunk head", Bytes().text("MT").data(), 2, kUnset},
        {"unknown content", Bytes().text("nothing we know of here").data(), 2, kUnset},
        {"MIDI format 0 cut after its format", midi(6, 0), 4, kProjectFileMidi0},
        {"MIDI format 1 cut after its format", midi(6, 1), 4, kProjectFileMidi1},
        {"MIDI format 2", midi(6, 2), 2, kUnset},
        {"MIDI header too short", midi(5, 0), 2, kUnset},
        {"RIFF MIDI without a MIDI file", Bytes().text("RIFF").u32(16).text("RMID").text("data").u32(4).text("none").data(),
         2, kProjectFileRiffMidi},
        {"RIFF DMST", riff("DMST"), 1, kProjectFileRiffDmst},
        {"RIFF DMSG", riff("DMSG"), 1, kProjectFileRiffDmsg},
        {"RIFF of another form", riff("WAVE"), 2, kUnset},
        {"work file 3 without its end mark", work(0x300), 4, kProjectFileWork},
        {"work file 2 without its end mark", work(0x200), 4, kProjectFileWork},
        {"work file of another version", work(0x100), 2, kUnset},
        {"work file cut after its brand", Bytes().text("QUORVANE").data(), 4, kUnset},
        {"work file cut in its version", Bytes().text("QUORVANE").u8(0x1A).u8(3).data(), 4, kUnset},
    };
    for (const auto& c : cases) {
        track_fuzz::Project fresh;
        fresh.seq->SetFileKind(kUnset);
        CMemStreamFile file(c.bytes);
        EXPECT_EQ(LoadFromFile(fresh.seq, &file, nullptr, 0, 0), c.result) << c.name;
        EXPECT_EQ(fresh.seq->GetFileKind(), c.kind) << c.name;
        EXPECT_EQ(GetSeqBeingLoaded(), nullptr) << c.name;
    }
}

// A root written by a build no longer read, and one holding only a body of a
// newer format, carry their refusal to the caller as the file result.
// Settings read from a fresh configuration folder while the object lives;
// the settings of the folder before it are read back afterwards.
class DispatchSettingsHome {
public:
    DispatchSettingsHome() { platform::registry::reloadFromConfigFolder(); }
    ~DispatchSettingsHome() {
        m_folder.reset();
        platform::registry::reloadFromConfigFolder();
    }

private:
    std::unique_ptr<vexil_test::ScopedConfigFolder> m_folder =
        std::make_unique<vexil_test::ScopedConfigFolder>();
};

TEST_F(ProjectOpenSave, FilesOfOtherProgramsTakeTheOffsetModeChosenForThem) {
    DispatchSettingsHome home;
    track_fuzz::Project source;
    Fill(source.seq);
    CMemStreamFile native;
    ASSERT_EQ(SaveToFile(source.seq, &native), CSeq::kFileResultSuccess);
    const DispatchBytes midi = smf_test::File(
        0, 480, {smf_test::Track().Msg(0, 0x90, {60, 100}).Msg(480, 0x80, {60, 0}).End()});
    const auto riff = [](const char* form) {
        return persist_test::Bytes().text("RIFF").u32(4).text(form).data();
    };
    const struct {
        const char* name;
        DispatchBytes bytes;
        bool takesMode;
    } cases[] = {
        {"native project", native.GetBytes(), false},
        {"MIDI file", midi, true},
        {"RIFF DMST", riff("DMST"), true},
        {"RIFF DMSG", riff("DMSG"), true},
        {"unknown content", persist_test::Bytes().text("nothing we know").data(), false},
    };
    for (const std::uint32_t mode : {0u, 1u}) {
        CAppRegKey(u"", 1, kRegRootCurrentUser, FALSE).SetDWord(u"NonVexilOffsetMode", mode);
        for (const auto& c : cases) {
            track_fuzz::Project fresh;
            vexil_test::FakeTopologyGraph graph;  // hands out the imported tracks' ids
            fresh.factory.last->topologyOverride = &graph;
            CMemStreamFile file(c.bytes);
            LoadFromFile(fresh.seq, &file, nullptr, 0, 0);
            const std::vector<std::int32_t> expected =
                c.takesMode ? std::vector<std::int32_t>{static_cast<std::int32_t>(mode)}
                            : std::vector<std::int32_t>{};
            EXPECT_EQ(fresh.automationDoc.defaultOffsetModes, expected) << c.name << " " << mode;
        }
    }
}

TEST_F(ProjectOpenSave, RefusedRootsAnswerTheirOwnResult) {
    using persist_test::Bytes;
    const std::string signature("Quorvane_VEXIL\x1A", 15);
    const struct {
        const char* name;
        DispatchBytes bytes;
        CSeq::FileResult result;
    } cases[] = {
        {"version 0", Bytes().u64(12 + 15).u32(0x10000000).text(signature).data(), 6},
        {"only version 3",
         Bytes().u64(12 + 12 + 15).u32(0x10000003).u64(12 + 15).u32(0x10000003).text(signature).data(), 8},
    };
    for (const auto& c : cases) {
        track_fuzz::Project fresh;
        CMemStreamFile file(c.bytes);
        EXPECT_EQ(LoadFromFile(fresh.seq, &file, nullptr, 0, 0), c.result) << c.name;
        EXPECT_EQ(fresh.seq->GetFileKind(), kProjectFileNative) << c.name;
        EXPECT_EQ(fresh.seq->GetTrackCount(FALSE), 0) << c.name;
    }
}

// Once the engine's current project has opened, every ordinary track with a
// program on a hardware output sends it at once; another project sends none.
TEST_F(ProjectOpenSave, TheCurrentProjectSendsItsTrackProgramsAfterOpening) {
    track_fuzz::Project original;
    const struct {
        std::int32_t id, port, channel, patch;
    } tracks[] = {
        {1, 0, 2, 5},                     // sent
        {2, 1, 3, -1},                    // no program
        {3, 4, 0, 7},                     // past the hardware ports
        {4, 1, -1, 8},                    // no channel to send on
        {CTrack::kSpecialId, 0, 0, 9},    // the special track
    };
    for (const auto& t : tracks) {
        CTrack* track = CTrack::CreateTrack(original.seq, t.id, t.port, 1);
        ASSERT_NE(track, nullptr);
        track->GetStrip().channel = t.channel;
        track->GetStrip().patch = t.patch;
        track->GetStrip().bank = 3;
    }
    CMemStreamFile saved;
    ASSERT_EQ(SaveToFile(original.seq, &saved), CSeq::kFileResultSuccess);

    vexil_test::FakeMidiOutPorts outputs;
    outputs.hardwareCount = 2;
    {
        track_fuzz::Project other;
        other.engine.current = nullptr;
        CMemStreamFile file(saved.GetBytes());
        ASSERT_EQ(LoadFromFile(other.seq, &file, nullptr, 0, 0), CSeq::kFileResultSuccess);
        EXPECT_TRUE(outputs.trackSends.empty());
    }
    track_fuzz::Project current;
    current.engine.current = current.seq;
    CMemStreamFile file(saved.GetBytes());
    ASSERT_EQ(LoadFromFile(current.seq, &file, nullptr, 0, 0), CSeq::kFileResultSuccess);
    ASSERT_EQ(outputs.trackSends.size(), 1u);
    CTrack* first = nullptr;
    ASSERT_EQ(current.seq->GetTrackById(1, &first), S_OK);
    EXPECT_EQ(outputs.trackSends[0].first, first);
    EXPECT_EQ(outputs.trackSends[0].second.kind, CEvent::PATCH);
    EXPECT_EQ(outputs.trackSends[0].second.channel, 2);
    EXPECT_EQ(outputs.trackSends[0].second.program, 5);
    EXPECT_EQ(outputs.trackSends[0].second.bank, 3);
    current.engine.current = nullptr;
}

// A saved project cut anywhere inside its root, or with a damaged root
// length, fails to open and leaves no load in progress.
TEST_F(ProjectOpenSave, CutAndDamagedFilesFailCleanly) {
    track_fuzz::Project project;
    Fill(project.seq);
    CMemStreamFile saved;
    ASSERT_EQ(SaveToFile(project.seq, &saved), CSeq::kFileResultSuccess);
    const DispatchBytes& bytes = saved.GetBytes();
    std::uint64_t rootLength = 0;
    ASSERT_GE(bytes.size(), sizeof rootLength);
    std::memcpy(&rootLength, bytes.data(), sizeof rootLength);
    ASSERT_LE(rootLength, bytes.size());

    for (std::size_t cut = 0; cut < rootLength; ++cut) {
        track_fuzz::Project fresh;
        CMemStreamFile file(DispatchBytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        ASSERT_LT(LoadFromFile(fresh.seq, &file, nullptr, 0, 0), CSeq::kFirstWarningResult) << "cut " << cut;
        ASSERT_EQ(GetSeqBeingLoaded(), nullptr);
    }
    for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{11}, std::uint64_t{12}, rootLength - 1,
                                       std::uint64_t{bytes.size()} + 1, ~std::uint64_t{0}}) {
        DispatchBytes damaged = bytes;
        std::memcpy(damaged.data(), &length, sizeof length);
        track_fuzz::Project fresh;
        CMemStreamFile file(damaged);
        EXPECT_LT(LoadFromFile(fresh.seq, &file, nullptr, 0, 0), CSeq::kFirstWarningResult) << "length " << length;
        EXPECT_EQ(GetSeqBeingLoaded(), nullptr);
    }
}

TEST_F(ProjectOpenSave, FileKindsThatAreNotWrittenLeaveTheTargetAlone) {
    const dispatch_fs::path target = m_dir / "kept.vxl";
    WriteFile(target, "what was there");
    const DispatchBytes before = FileBytes(target);
    const struct {
        std::int32_t kind;
        CSeq::FileResult result;
    } cases[] = {
        {kProjectFileWork, 2},        {kProjectFileOmf, 2},         {kProjectFileRiffDmst, 1},
        {kProjectFileRiffDmsg, 1},    {10, 2},
    };
    for (const auto& c : cases) {
        track_fuzz::Project project;
        Fill(project.seq);
        project.seq->SetFileKind(c.kind);
        EXPECT_EQ(SaveToPath(project.seq, target), c.result) << c.kind;
        EXPECT_EQ(FileBytes(target), before) << c.kind;
        EXPECT_EQ(Names(), std::vector<std::string>{"kept.vxl"}) << c.kind;
    }
}

// However far a save gets before the disk fills (the table of contents at
// the very end included) or the file cannot be pushed to its device, the
// result is a write failure, the old file keeps its bytes and no temporary
// file stays behind.
TEST_F(ProjectOpenSave, AFailedSaveAtAnyOffsetKeepsTheOldFile) {
    track_fuzz::Project project;
    Fill(project.seq);
    const dispatch_fs::path target = m_dir / "song.vxl";
    WriteFile(target, "the previous save");
    const DispatchBytes before = FileBytes(target);

    std::uint64_t total = 0;
    {
        track_fuzz::Project probe;
        Fill(probe.seq);
        const dispatch_fs::path measured = m_dir / "measured.vxl";
        ASSERT_EQ(SaveToPath(probe.seq, measured,
                             [&total]() -> std::unique_ptr<CStreamFile> {
                                 struct Counting final : CBufferedStreamFile {
                                     explicit Counting(std::uint64_t* n) : count(n) {}
                                     Status Write(const void* pv, std::uint32_t cb, std::uint32_t* put) override {
                                         *count += cb;
                                         return CBufferedStreamFile::Write(pv, cb, put);
                                     }
                                     std::uint64_t* count;
                                 };
                                 return std::make_unique<Counting>(&total);
                             }),
                  CSeq::kFileResultSuccess);
        dispatch_fs::remove(measured);
    }
    ASSERT_GT(total, 0u);

    for (std::uint64_t limit = 0; limit < total; ++limit) {
        const CSeq::FileResult result = SaveToPath(project.seq, target, [limit] {
            return std::unique_ptr<CStreamFile>(std::make_unique<DispatchFailingFile>(limit));
        });
        ASSERT_EQ(result, 5) << "limit " << limit;
        ASSERT_EQ(FileBytes(target), before) << "limit " << limit;
        ASSERT_EQ(Names(), std::vector<std::string>{"song.vxl"}) << "limit " << limit;
    }
    EXPECT_EQ(SaveToPath(project.seq, target,
                         [] { return std::unique_ptr<CStreamFile>(std::make_unique<DispatchFailingFile>(~0ull, true)); }),
              5);
    EXPECT_EQ(FileBytes(target), before);
    EXPECT_EQ(Names(), std::vector<std::string>{"song.vxl"});
    // With room for every byte the same save succeeds.
    EXPECT_EQ(SaveToPath(project.seq, target,
                         [total] { return std::unique_ptr<CStreamFile>(std::make_unique<DispatchFailingFile>(total)); }),
              CSeq::kFileResultSuccess);
    EXPECT_NE(FileBytes(target), before);
}

// The body's writer names the project it writes in the saved-bus context; a
// save, failed or not, ends with the context as it found it, so no later
// bus look-up reaches a project that is gone, and a load under way keeps its
// own.
TEST_F(ProjectOpenSave, ASaveLeavesTheSavedBusContextAsItFoundIt) {
    const dispatch_fs::path target = m_dir / "song.vxl";
    struct Case {
        const char* name;
        bool failFlush;
        CSeq::FileResult result;
    };
    for (const Case& c : {Case{"flush fails", true, 5}, Case{"written", false, CSeq::kFileResultSuccess}}) {
        SCOPED_TRACE(c.name);
        for (const bool loading : {false, true}) {
            SCOPED_TRACE(loading ? "during a load" : "alone");
            track_fuzz::Project other;
            std::optional<CTopoConfig> load;
            if (loading)
                load.emplace(3, other.seq);
            {
                track_fuzz::Project project;
                Fill(project.seq);
                EXPECT_EQ(SaveToPath(project.seq, target,
                                     [&c] {
                                         return std::unique_ptr<CStreamFile>(
                                             std::make_unique<DispatchFailingFile>(~0ull, c.failFlush));
                                     }),
                          c.result);
                EXPECT_EQ(GetLegacyAuxConfigState().seq, nullptr);
            }
            const TopoConfigState& state = GetTopoConfigState();
            EXPECT_EQ(state.seq, loading ? other.seq : nullptr);
            EXPECT_EQ(state.count, loading ? 3 : 0);
            if (!loading) {
                EXPECT_EQ(GetSavedOutputBusId(0), -1);
            }
            ClearLoadContext();
        }
    }
}

// Saving over a link replaces the file it names and keeps the link; the new
// file has the old one's permission bits.
TEST_F(ProjectOpenSave, ASaveKeepsPermissionsAndSymbolicLinks) {
    track_fuzz::Project project;
    Fill(project.seq);
    const dispatch_fs::path real = m_dir / "real.vxl";
    const dispatch_fs::path link = m_dir / "link.vxl";
    WriteFile(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    dispatch_fs::create_symlink("real.vxl", link);

    ASSERT_EQ(SaveToPath(project.seq, link), CSeq::kFileResultSuccess);
    EXPECT_TRUE(dispatch_fs::is_symlink(dispatch_fs::symlink_status(link)));
    EXPECT_EQ(dispatch_fs::read_symlink(link), dispatch_fs::path("real.vxl"));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"link.vxl", "real.vxl"}));

    track_fuzz::Project opened;
    ASSERT_EQ(LoadFromPath(opened.seq, real), CSeq::kFileResultSuccess);
    EXPECT_TRUE(opened.seq->HasTrackId(5));
}

// Load problems are reported into the project being opened only: a line per
// report in the form its string asks for, the text kept by its key, and the
// warnings 11 and 12.
TEST_F(ProjectOpenSave, LoadProblemsAreReportedOnlyWhileTheProjectLoads) {
    track_fuzz::Project project;
    track_fuzz::Project other;
    CSeq* seq = project.seq;
    const GUID keyA = {0x1, 0x2, 0x3, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID keyB = {0x9, 0x2, 0x3, {1, 2, 3, 4, 5, 6, 7, 8}};

    SetSeqBeingLoaded(other.seq);
    seq->ReportLoadProblem(26820, 3, CString(u"Reverb"), keyA);
    seq->ReportOtherLoadProblem();
    EXPECT_TRUE(seq->GetLoadProblemText().IsEmpty());
    EXPECT_TRUE(seq->GetFileResults().empty());

    SetSeqBeingLoaded(seq);
    seq->ReportLoadProblem(26820, 3, CString(u"Reverb"), keyA);
    seq->ReportLoadProblem(26822, 1, CString(u"Echo"), keyB);
    seq->ReportLoadProblem(26823, 9, CString(u"Synth"), keyB);
    seq->ReportLoadProblem(100, 9, CString(u"Plain"), keyA);
    ClearSeqBeingLoaded();
    EXPECT_EQ(seq->GetLoadProblemText(),
              CString(u"Reverb (track 3)\r\nEcho (send B)\r\nSynth (project)\r\nPlain\r\n"));
    ASSERT_NE(seq->FindLoadProblem(keyB), nullptr);
    EXPECT_EQ(*seq->FindLoadProblem(keyB), CString(u"Synth"));
    EXPECT_EQ(seq->GetFileResults(), (std::set<CSeq::FileResult>{11}));

    SetSeqBeingLoaded(seq);
    seq->ReportOtherLoadProblem();
    ClearSeqBeingLoaded();
    EXPECT_EQ(seq->GetFileResults(), (std::set<CSeq::FileResult>{11, 12}));

    // The next open starts with neither.
    CMemStreamFile empty;
    EXPECT_EQ(LoadFromFile(seq, &empty, nullptr, 0, 0), 2);
    EXPECT_TRUE(seq->GetLoadProblemText().IsEmpty());
    EXPECT_TRUE(seq->GetFileResults().empty());
}

TEST_F(ProjectOpenSave, OnlyWaveFilesWithAProjectChunkCarryAProject) {
    using persist_test::Bytes;
    const auto wave = [](const char* id) {
        return Bytes().text("RIFF").u32(40).text("WAVE").text("fmt ").u32(3).text("abc").u8(0)
            .text(id).u32(4).text("data").data();
    };
    const struct {
        const char* name;
        DispatchBytes bytes;
        bool carries;
    } cases[] = {
        {"native project chunk inside the form", wave("qzp1"), false},
        {"work-file chunk inside the form", wave("wrk4"), false},
        {"work-file chunk after the form",
         Bytes().text("RIFF").u32(4).text("WAVE").text("wrk4").u32(1).u8(0xFF).data(), true},
        {"sound only", wave("data"), false},
        {"not a wave", Bytes().text("RIFF").u32(4).text("RMID").text("qzp1").data(), false},
        {"chunk size past the end", Bytes().text("RIFF").u32(40).text("WAVE").text("fmt ").u32(999).data(),
         false},
    };
    for (const auto& c : cases) {
        const dispatch_fs::path path = m_dir / "take.wav";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        EXPECT_EQ(IsWaveWithProjectChunk(path), c.carries) << c.name;
    }
    EXPECT_FALSE(IsWaveWithProjectChunk(m_dir / "missing.wav"));
}

}  // namespace

namespace {

// A child process that waits until the returned descriptor is closed, then
// ends; its id names a writer that is still running.
struct RunningChild {
    RunningChild() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[1]);
            char c;
            while (::read(fds[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(fds[0]);
        hold = fds[1];
    }
    ~RunningChild() {
        ::close(hold);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    pid_t pid = -1;
    int hold = -1;
};

// The id of a process that has ended.
pid_t EndedProcess() {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// A save file that runs `during` once, while its first bytes are written.
class DuringSaveFile final : public CBufferedStreamFile {
public:
    explicit DuringSaveFile(std::function<void()> during) : m_during(std::move(during)) {}
    Status Write(const void* pv, std::uint32_t cb, std::uint32_t* put) override {
        if (m_during) {
            auto once = std::move(m_during);
            m_during = nullptr;
            once();
        }
        return CBufferedStreamFile::Write(pv, cb, put);
    }

private:
    std::function<void()> m_during;
};

TEST_F(ProjectOpenSave, SavesAndOpensRemoveOnlyTheTemporariesOfEndedWriters) {
    track_fuzz::Project project;
    Fill(project.seq);
    const dispatch_fs::path target = m_dir / "song.vxl";
    ASSERT_EQ(SaveToPath(project.seq, target), CSeq::kFileResultSuccess);
    const std::string mine = std::to_string(::getpid());
    RunningChild running;
    const std::string ended = ".song.vxl.tmp-" + std::to_string(EndedProcess()) + "-3";
    const std::string endedLocked = ".song.vxl.tmp-" + std::to_string(EndedProcess()) + "-4";
    // Left by an earlier process with this process's id: no save here uses
    // such a number.
    const std::string earlierSelf = ".song.vxl.tmp-" + mine + "-999999999";
    const std::string live = ".song.vxl.tmp-" + std::to_string(running.pid) + "-0";
    const std::vector<std::string> kept = {
        ".other.vxl.tmp-" + std::to_string(EndedProcess()) + "-0",  // another file's
        ".song.vxl.tmp-x-1",                                         // not a name saves make
        live,
        endedLocked,
    };
    const auto plant = [&] {
        for (const std::string& name : {ended, earlierSelf})
            WriteFile(m_dir / name, "partial");
        for (const std::string& name : kept)
            WriteFile(m_dir / name, "partial");
    };
    const auto expected = [&] {
        std::vector<std::string> names = kept;
        names.push_back("song.vxl");
        std::sort(names.begin(), names.end());
        return names;
    };

    plant();
    // A writer elsewhere holding its temporary locked (a process id that
    // means nothing on this machine) keeps it.
    const int lock = ::open((m_dir / endedLocked).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    ASSERT_EQ(SaveToPath(project.seq, target), CSeq::kFileResultSuccess);
    EXPECT_EQ(Names(), expected());

    plant();
    track_fuzz::Project opened;
    ASSERT_EQ(LoadFromPath(opened.seq, target), CSeq::kFileResultSuccess);
    EXPECT_EQ(Names(), expected());
    ::close(lock);

    // A save of this process still writing keeps its temporary through a
    // clean-up, and then completes.
    std::vector<std::string> during;
    std::size_t removedDuring = 99;
    ASSERT_EQ(SaveToPath(project.seq, target,
                         [&] {
                             return std::unique_ptr<CStreamFile>(std::make_unique<DuringSaveFile>([&] {
                                 WriteFile(m_dir / ended, "partial");
                                 removedDuring = RemoveStaleProjectTemporaries(target);
                                 during = Names();
                             }));
                         }),
              CSeq::kFileResultSuccess);
    EXPECT_EQ(removedDuring, 1u);  // the ended writer's
    EXPECT_EQ(std::count_if(during.begin(), during.end(),
                            [&](const std::string& n) { return n.rfind(".song.vxl.tmp-" + mine + "-", 0) == 0; }),
              1);
    std::vector<std::string> after = kept;
    std::erase(after, endedLocked);
    after.push_back("song.vxl");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(Names(), after);
    track_fuzz::Project again;
    EXPECT_EQ(LoadFromPath(again.seq, target), CSeq::kFileResultSuccess);
    EXPECT_TRUE(again.seq->HasTrackId(5));
}

TEST_F(ProjectOpenSave, APipeOrAFolderIsRefusedWithoutReading) {
    const dispatch_fs::path pipe = m_dir / "pipe.vxl";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const dispatch_fs::path folder = m_dir / "folder.vxl";
    dispatch_fs::create_directory(folder);
    // No writer opens the pipe, so an open that waits for one would never
    // return; should that happen, a guard keeps opening and closing the
    // writing end after a long while, and the open fails this test instead.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> guardActed{false};
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        auto wait = std::chrono::milliseconds(20000);
        while (!done.wait_for(lock, wait, [&] { return finished; })) {
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                guardActed = true;
                ::close(writer);
            }
            wait = std::chrono::milliseconds(50);
        }
    });
    for (const dispatch_fs::path& path : {pipe, folder}) {
        track_fuzz::Project project;
        EXPECT_EQ(LoadFromPath(project.seq, path), 2) << path;
    }
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_one();
    guard.join();
    EXPECT_FALSE(guardActed) << "the open waited for a writer of the pipe";
    track_fuzz::Project project;
    EXPECT_EQ(LoadFromPath(project.seq, m_dir / "missing.vxl"), 4);
}

}  // namespace
