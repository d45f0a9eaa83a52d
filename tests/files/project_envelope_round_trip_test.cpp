// A project whose envelopes are bound to groups of the real automation
// document, one of them holding a recorded pass, saved through the path entry
// and opened into a fresh project with a document of its own: the envelopes
// come back bound with the same shapes, the settings records come back, and a
// second save writes the same bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/project_file.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/shape_event.h"
#include "model/seq/seq_props.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "tests/files/library_project.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

namespace envfs = std::filesystem;
using platform::com::ComPtr;
using platform::com::guidOf;

constexpr GUID kEnvVolume = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
constexpr std::int64_t kEnvMs = 10'000;  // REFERENCE_TIME units per millisecond

using EnvLibraryProject = files_test::LibraryProject;

CEvent EnvShape(CSeq* seq, std::int64_t startMs, std::int64_t lengthMs, double from, double to,
                std::uint32_t curve) {
    CShapeEvent shape(seq->GetTimeServer());
    CXTime start(seq->GetTimeServer(), std::int32_t{0});
    start.SetSamples(startMs, 1000);
    shape.SetStart(start);
    shape.SetCurveKind(curve);
    if (curve != MP_CURVE_JUMP) {
        CXTime length(seq->GetTimeServer(), std::int32_t{0});
        length.SetSamples(lengthMs, 1000);
        shape.SetDuration(length);
    }
    shape.SetStartValue(from);
    shape.SetEndValue(to);
    return CEvent(shape);
}

// Moves both clocks the recording reads: the engine's converter and the
// project's now time.
void EnvMoveTo(EnvLibraryProject& project, std::int64_t ms) {
    project.time.now = ms * kEnvMs;
    CXTime at(project.seq->GetTimeServer(), std::int32_t{0});
    at.SetSamples(ms, 1000);
    project.seq->SetNowTicks(at.GetTicks64());
}

double EnvValueAt(CStream* stream, std::int64_t ms) {
    std::int64_t t = ms * kEnvMs;
    double v = -1;
    stream->GetValueAt(&t, &v);
    return v;
}

bool EnvBound(CStream* stream) {
    ComPtr<IParamConnectionGroup> group;
    return stream->GetEnvelopeObject() &&
           stream->GetEnvelopeObject()->GetConnectionGroup(group.GetAddressOf()) == S_OK && group;
}

GUID EnvGroupId(CStream* stream) {
    ComPtr<IParamConnectionGroup> group;
    GUID id{};
    if (stream->GetEnvelopeObject() &&
        stream->GetEnvelopeObject()->GetConnectionGroup(group.GetAddressOf()) == S_OK && group)
        group->GetID(&id);
    return id;
}

// Zeroes the one place the id occurs in the bytes and returns it; npos when
// the id is missing or occurs more than once.
std::size_t EnvBlankGuid(std::vector<std::uint8_t>* bytes, const GUID& id) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&id);
    auto found = std::search(bytes->begin(), bytes->end(), raw, raw + sizeof id);
    if (found == bytes->end() || std::search(found + 1, bytes->end(), raw, raw + sizeof id) !=
                                     bytes->end())
        return std::string::npos;
    std::fill(found, found + sizeof id, std::uint8_t{0});
    return static_cast<std::size_t>(found - bytes->begin());
}

std::vector<std::uint8_t> EnvFileBytes(const envfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ProjectEnvelopeRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        const char* base = std::getenv("VEXIL_TEST_TMP");
        static std::atomic<int> serial{0};
        m_dir = envfs::path(base ? base : envfs::temp_directory_path().string()) /
                ("project_envelopes_" + std::to_string(::getpid()) + "_" +
                 std::to_string(serial++));
        envfs::create_directories(m_dir);
    }
    void TearDown() override { envfs::remove_all(m_dir); }

    vexil_test::PelmoxaDocuments library;
    envfs::path m_dir;
};

TEST_F(ProjectEnvelopeRoundTrip, EnvelopesARecordedPassAndSettingsRecordsComeBack) {
    EnvLibraryProject original(library, false);
    ASSERT_NE(original.seq, nullptr);
    CSeq* seq = original.seq;

    // A MIDI track with notes, an audio track whose clip has a volume
    // envelope, and an automation track whose volume envelope gets a pass.
    CTrack* midi = CTrack::CreateTrack(seq, 1, 0, 1);
    CTrack* audio = CTrack::CreateTrack(seq, 2, -1, 1);
    CTrack* automated = CTrack::CreateTrack(seq, 3, -1, 1);
    ASSERT_TRUE(midi && audio && automated);
    CStream* notes = CStream::CreateStream(midi, 0, CStream::kTrackStream);
    ASSERT_NE(notes, nullptr);
    for (int i = 0; i < 8; ++i) {
        CEvent note(CEvent::NOTE);
        note.SetTick(i * 480);
        ASSERT_EQ(notes->InsertEvent(notes->GetEventCount(), note), 1);
    }

    CStream* clipStream = CStream::CreateStream(audio, 0, CStream::kTrackStream);
    ASSERT_NE(clipStream, nullptr);
    CClip* clip = nullptr;
    ASSERT_EQ(CClip::Create(&clip), S_OK);
    ASSERT_EQ(clipStream->SetClip(clip), S_OK);
    clip->Release();
    ASSERT_EQ(clipStream->SetEnvelopeTarget(CONTAINER_CLIP, kNoContainer, GUID_NULL, kEnvVolume, 0,
                                            CATEGORY_MIXER, GUID_NULL, true),
              S_OK);
    ASSERT_TRUE(EnvBound(clipStream));
    ASSERT_EQ(clipStream->InsertEvent(0, EnvShape(seq, 0, 400, 0.1, 0.9, MP_CURVE_LINEAR)), 1);
    ASSERT_EQ(clipStream->InsertEvent(1, EnvShape(seq, 600, 0, 0.25, 0.25, MP_CURVE_JUMP)), 1);

    CStream* trackEnv = CStream::CreateStream(automated, 0, CStream::kTrackStream);
    ASSERT_NE(trackEnv, nullptr);
    ASSERT_EQ(trackEnv->SetEnvelopeTarget(CONTAINER_TRACK, 3, GUID_NULL, kEnvVolume, 0,
                                          CATEGORY_MIXER, GUID_NULL, true),
              S_OK);
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(trackEnv->GetEnvelopeObject()->GetConnectionGroup(group.GetAddressOf()), S_OK);
    auto fader = vexil_test::FakeParamConnection::Make(
        guidOf("00000000-0000-0000-0000-0000000000E1"), CONNTYPE_AUDIO);
    fader->parameterType = kEnvVolume;
    fader->parameterNum = 0;
    ASSERT_EQ(group->Advise(fader.Get()), S_OK);
    ASSERT_EQ(group->EnableRecord(TRUE), S_OK);
    {
        auto transport = library.Create<IAutomationTransport>(CLSID_AutomationTransport);
        ASSERT_TRUE(transport);
        ASSERT_EQ(transport->SetDocument(original.doc.Get()), S_OK);
        EnvMoveTo(original, 1000);
        ASSERT_EQ(seq->GetNowRefTime(), 1000 * kEnvMs);
        ASSERT_EQ(transport->PREROLL(1000 * kEnvMs, 1000, 500), S_OK);
        ASSERT_EQ(transport->Start(), S_OK);
        EnvMoveTo(original, 1100);
        ASSERT_EQ(group->PunchIn(fader.Get(), 1100 * kEnvMs, PUNCH_NOW), S_OK);
        ASSERT_EQ(group->Notify(fader.Get(), 0.3, FALSE), S_OK);
        EnvMoveTo(original, 1200);
        ASSERT_EQ(group->Notify(fader.Get(), 0.7, FALSE), S_OK);
        EnvMoveTo(original, 1300);
        ASSERT_EQ(group->PunchOut(fader.Get(), 1300 * kEnvMs, PUNCH_NOW), S_OK);
        ASSERT_EQ(transport->Stop(), S_OK);
        ASSERT_EQ(transport->SetDocument(nullptr), S_OK);
    }
    ASSERT_EQ(group->EnableRecord(FALSE), S_OK);
    ASSERT_EQ(group->Unadvise(fader.Get()), S_OK);
    group = nullptr;
    ASSERT_GE(trackEnv->GetEventCount(), 1);
    ASSERT_NEAR(EnvValueAt(trackEnv, 1150), 0.3, 1e-6);
    ASSERT_NEAR(EnvValueAt(trackEnv, 1250), 0.7, 1e-6);

    // The settings records, each away from its defaults.
    CSeqShuttleProps shuttle;
    shuttle.flag1 = 1;
    shuttle.flag3 = 1;
    shuttle.from = std::int64_t{960} << 16;
    shuttle.thru = std::int64_t{7680} << 16;
    seq->SetShuttleProps(shuttle);
    CSeqOutputProps outputs = seq->GetOutputProps();
    outputs.SendMidiClock = 1;
    outputs.SongPositionDelay = 17;
    outputs.SendMmc = 1;
    outputs.MidiClockPortCount = 2;
    outputs.MidiClockPorts[0] = 0x5A;
    seq->SetOutputProps(outputs);
    CSeqInputProps inputs = seq->GetInputProps();
    inputs.filterMask = 0x00F0;
    ASSERT_EQ(seq->SetInputProps(inputs), S_OK);
    seq->GetChan2Track().enabled = 1;
    seq->GetChan2Track().channelTrack[9] = 3;

    const envfs::path first = m_dir / "envelopes.vxl";
    ASSERT_EQ(SaveToPath(seq, first), CSeq::kFileResultSuccess);

    EnvLibraryProject opened(library, true);
    ASSERT_NE(opened.seq, nullptr);
    CSeq* back = opened.seq;
    ASSERT_EQ(LoadFromPath(back, first), CSeq::kFileResultSuccess);
    EXPECT_TRUE(back->GetUnboundStreams().empty());

    CTrack* midiBack = nullptr;
    CTrack* audioBack = nullptr;
    CTrack* automatedBack = nullptr;
    ASSERT_EQ(back->GetTrackById(1, &midiBack), S_OK);
    ASSERT_EQ(back->GetTrackById(2, &audioBack), S_OK);
    ASSERT_EQ(back->GetTrackById(3, &automatedBack), S_OK);
    ASSERT_EQ(midiBack->GetStreamCount(), 1);
    EXPECT_EQ(midiBack->GetStreamAt(0)->GetEventCount(), 8);
    EXPECT_TRUE(audioBack->IsAudioTrack());

    // Both envelopes are bound to groups of the opened project's own
    // document and give the saved values.
    ASSERT_EQ(audioBack->GetStreamCount(), 1);
    CStream* clipBack = audioBack->GetStreamAt(0);
    ASSERT_NE(clipBack->GetClipPtr(), nullptr);
    GUID savedClip{}, loadedClip{};
    clipStream->GetClipGuid(&savedClip);
    clipBack->GetClipGuid(&loadedClip);
    EXPECT_EQ(loadedClip, savedClip);
    EXPECT_TRUE(EnvBound(clipBack));
    ASSERT_EQ(clipBack->GetEventCount(), 2);
    for (const std::int64_t ms : {0, 200, 399, 650})
        EXPECT_NEAR(EnvValueAt(clipBack, ms), EnvValueAt(clipStream, ms), 1e-9) << ms;

    ASSERT_EQ(automatedBack->GetStreamCount(), 1);
    CStream* trackBack = automatedBack->GetStreamAt(0);
    EXPECT_TRUE(EnvBound(trackBack));
    ASSERT_EQ(trackBack->GetEventCount(), trackEnv->GetEventCount());
    for (std::int32_t i = 0; i < trackBack->GetEventCount(); ++i)
        ASSERT_NE(trackBack->GetEvent(i)->GetShape(), nullptr) << i;
    for (const std::int64_t ms : {1100, 1150, 1250, 1299})
        EXPECT_NEAR(EnvValueAt(trackBack, ms), EnvValueAt(trackEnv, ms), 1e-9) << ms;
    EXPECT_NEAR(EnvValueAt(trackBack, 1150), 0.3, 1e-6);
    EXPECT_NEAR(EnvValueAt(trackBack, 1250), 0.7, 1e-6);

    const CSeqShuttleProps& shuttleBack = back->GetShuttleProps();
    EXPECT_EQ(shuttleBack.flag1, 1);
    EXPECT_EQ(shuttleBack.flag2, 0);
    EXPECT_EQ(shuttleBack.flag3, 1);
    EXPECT_EQ(shuttleBack.from, shuttle.from);
    EXPECT_EQ(shuttleBack.thru, shuttle.thru);
    CSeqOutputProps& outputsBack = back->GetOutputProps();
    EXPECT_EQ(outputsBack.SendMidiClock, 1);
    EXPECT_EQ(outputsBack.SongPositionDelay, 17);
    EXPECT_EQ(outputsBack.SendMmc, 1);
    EXPECT_EQ(outputsBack.MidiClockPortCount, 2u);
    EXPECT_EQ(std::memcmp(outputsBack.MidiClockPorts, outputs.MidiClockPorts, sizeof outputs.MidiClockPorts), 0);
    // The record filter is the running program's: the file's is read past.
    EXPECT_EQ(back->GetInputProps().filterMask, CSeqInputProps::GetDefaultFilterMask());
    back->GetInputProps().filterMask = inputs.filterMask;
    EXPECT_EQ(back->GetChan2Track().enabled, 1);
    EXPECT_EQ(back->GetChan2Track().channelTrack[9], 3);

    const envfs::path second = m_dir / "envelopes-again.vxl";
    ASSERT_EQ(SaveToPath(back, second), CSeq::kFileResultSuccess);
    // The document keeps no clip groups (their envelopes belong to the clip),
    // so the clip envelope joins a new group in every session and saves that
    // group's id; everything else is the same bytes.
    auto first_bytes = EnvFileBytes(first);
    auto second_bytes = EnvFileBytes(second);
    ASSERT_EQ(second_bytes.size(), first_bytes.size());
    const std::size_t savedAt = EnvBlankGuid(&first_bytes, EnvGroupId(clipStream));
    const std::size_t againAt = EnvBlankGuid(&second_bytes, EnvGroupId(clipBack));
    ASSERT_NE(savedAt, std::string::npos);
    EXPECT_EQ(againAt, savedAt);
    EXPECT_EQ(second_bytes, first_bytes);
}

}  // namespace
