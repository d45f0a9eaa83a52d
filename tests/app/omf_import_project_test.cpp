// Interchange files opened as projects with the program's audio side: the
// media embedded in the file and the media it names on disk become wave
// files of the project's audio folder, each source clip a stream on its
// track whose window shows the right frames of them, media of another rate
// is converted, and a failed import is reported to the project's document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/project_sections.h"
#include "app/track_connection_factory.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_error.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_omf_import_audio.h"
#include "audio/data/aud_track.h"
#include "audio/data/file_ref.h"
#include "audio/data/laws/gain_law.h"
#include "audio/data/laws/pan_law.h"
#include "audio/data/seq_aud_bridge.h"
#include "audio/graph/audio_bus.h"
#include "audio/plugins/offline/wave_import_converter.h"
#include "audio/plugins/params/aud_param_collection.h"
#include "audio/plugins/params/audio_param_connection.h"
#include "files/omf_import.h"
#include "files/project_file.h"
#include "interfaces/wave_import_converter.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/app/project_audio_wiring.h"
#include "tests/app/project_file_device.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/omf_test_files.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

namespace fs = std::filesystem;

constexpr test_omf::Uid kSong{9, 1, 1};
constexpr test_omf::Uid kVoxMaster{9, 2, 1};
constexpr test_omf::Uid kGtrMaster{9, 2, 2};
constexpr test_omf::Uid kVoxFile{9, 3, 1};
constexpr test_omf::Uid kGtrFile{9, 3, 2};

// Sample k of a source (over its channels): distinct within and across
// sources.
std::int16_t SourceValue(int seed, std::int64_t k) {
    return static_cast<std::int16_t>(seed * 7919 + k * 37);
}

test_omf::Bytes Samples(int seed, int frames, int channels) {
    test_omf::Bytes bytes;
    for (std::int64_t k = 0; k < std::int64_t{frames} * channels; ++k) {
        const auto v = static_cast<std::uint16_t>(SourceValue(seed, k));
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

void WriteBytes(const fs::path& path, const test_omf::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// One source clip as the file places it: on the composition's track, at
// `position`, frames [start, start + length) of the source.
struct Placed {
    std::int32_t position, start, length;
};

class OmfImportProject : public ::testing::Test {
protected:
    void SetUp() override {
        app_test::WireProjectClipImport(home_.path());
        documents_.next = &automation_;
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        ASSERT_NE(Document(), nullptr);
        ASSERT_TRUE(Document()->SetAudioFolder(Utf16(home_.path() / "audio").c_str()));
        rate_ = Document()->GetSampleRate();
    }
    void TearDown() override {
        if (seq_ != nullptr)
            CSeq::Destroy(seq_);
        app_test::UnwireProjectClipImport();
    }

    static std::u16string Utf16(const fs::path& path) {
        return platform::text::fromUtf8(path.string());
    }
    CAudDocument* Document() const { return dynamic_cast<CAudDocument*>(seq_->GetAudioDocument()); }

    // The project's ordinary tracks in id order (the import adds them with
    // rising ids, so this is the file's track order).
    std::vector<CTrack*> Tracks() const { return app_test::ProjectTracksById(seq_); }

    // A composition of two sound tracks at the audio edit rate: "Vox" plays
    // a mono take embedded in the file, "Gtr" twice a stereo take the file
    // names by its path.
    // The embedded take has the given rate (the project's when 0).
    std::string WriteSong(std::int32_t embeddedRate = 0) {
        if (embeddedRate == 0)
            embeddedRate = rate_;
        const std::pair<std::int32_t, std::int32_t> rate{rate_, 1};
        test_omf::OmfBuilder b(2, true);
        const auto comp = b.mob("CMOB", kSong, "Song");
        b.track(comp, 1, rate, "Vox",
                b.sequence("Sound", 400, rate,
                           {b.component("FILL", "Sound", vox.position, rate),
                            b.sourceClip("Sound", vox.length, rate, kVoxMaster, 1, vox.start)}));
        b.track(
            comp, 2, rate, "Gtr",
            b.sequence("Sound", 1800, rate,
                       {b.component("FILL", "Sound", gtr[0].position, rate),
                        b.sourceClip("Sound", gtr[0].length, rate, kGtrMaster, 1, gtr[0].start),
                        b.component("FILL", "Sound",
                                    gtr[1].position - gtr[0].position - gtr[0].length, rate),
                        b.sourceClip("Sound", gtr[1].length, rate, kGtrMaster, 1, gtr[1].start)}));
        const auto voxMob = b.mob("MMOB", kVoxMaster, "Vox take");
        b.track(voxMob, 1, rate, "", b.sourceClip("Sound", kVoxFrames, rate, kVoxFile, 1, 0));
        b.fileMob(kVoxFile, "WAVD", embeddedRate);
        b.embed(kVoxFile,
                test_omf::makeWave(1, static_cast<std::uint32_t>(embeddedRate), 16,
                                   Samples(1, kVoxFrames, 1)),
                false);
        const fs::path external = home_.path() / "media" / "gtr take.wav";
        WriteBytes(external, test_omf::makeWave(2, static_cast<std::uint32_t>(rate_), 16,
                                                Samples(2, kGtrFrames, 2)));
        const auto gtrMob = b.mob("MMOB", kGtrMaster, "Gtr take");
        b.track(gtrMob, 1, rate, "", b.sourceClip("Sound", kGtrFrames, rate, kGtrFile, 1, 0));
        b.fileMob(kGtrFile, "WAVD", rate_, {{"UNXL", external.string()}});
        const fs::path path = home_.path() / "Song.omf";
        WriteBytes(path, b.finish());
        return path.string();
    }

    // The frames the stream's window shows of its one clip, read from the
    // audio the project's audio track holds for it: the window in project
    // samples, and each frame's samples (all channels).
    struct Heard {
        std::int64_t from = 0, to = 0;
        std::int32_t channels = 0;
        std::vector<std::int16_t> samples;
    };
    Heard HeardFrom(CTrack* track, CStream* stream) {
        Heard heard;
        heard.from = stream->GetAbsStart().GetSamples(nullptr, 0);
        heard.to = stream->GetAbsEnd().GetSamples(nullptr, 0);
        // The audio track's entry of the stream's clip: where its audio
        // starts in the project.
        const auto entries = app_test::AudioTrackClips(seq_, track->GetTrackId());
        const CEvent* event = stream->GetEvent(0);
        const auto* clip = event ? static_cast<const CAudEvent*>(event->GetAudioEvent()) : nullptr;
        for (const auto& [start, audio] : entries) {
            if (audio != clip)
                continue;
            heard.channels = audio->GetChannelCount();
            const auto frames = static_cast<std::size_t>(heard.to - heard.from);
            heard.samples.assign(frames * static_cast<std::size_t>(heard.channels), 0);
            EXPECT_NE(audio->ReadInt16Samples(static_cast<std::int32_t>(heard.from - start),
                                              static_cast<std::int32_t>(heard.to - start),
                                              heard.samples.data()),
                      0);
        }
        return heard;
    }
    // Checks that the window shows frames [start, start + length) of the
    // source at `position`.
    void ExpectPlays(const Heard& heard, const Placed& placed, int seed, std::int32_t channels) {
        EXPECT_EQ(heard.from, placed.position);
        EXPECT_EQ(heard.to, placed.position + placed.length);
        ASSERT_EQ(heard.channels, channels);
        ASSERT_EQ(heard.samples.size(), static_cast<std::size_t>(placed.length * channels));
        for (std::size_t i = 0; i < heard.samples.size(); ++i)
            ASSERT_EQ(heard.samples[i], SourceValue(seed, std::int64_t{placed.start} * channels +
                                                              static_cast<std::int64_t>(i)))
                << "sample " << i;
    }

    static constexpr int kVoxFrames = 1000;
    static constexpr int kGtrFrames = 3000;
    Placed vox{100, 50, 300};
    Placed gtr[2] = {{40, 0, 500}, {900, 1200, 700}};

    app_test::ProjectTestGround ground_;
    vexil_test::ScopedConfigFolder& home_ = ground_.home;
    automation_test::FakeAutomationDoc& automation_ = ground_.automation;
    app_test::ProgramDocuments& documents_ = ground_.documents;
    CSeq* seq_ = nullptr;
    std::int32_t rate_ = 0;
};

TEST_F(OmfImportProject, EmbeddedAndExternalMediaOpenAsClipsPlayingTheirFrames) {
    const std::string path = WriteSong();
    ASSERT_EQ(LoadFromPath(seq_, path), CSeq::kFileResultSuccess);
    EXPECT_EQ(seq_->GetFileKind(), kProjectFileNative);

    const std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(std::u16string(tracks[0]->GetName(TRUE).GetString()), u"Vox");
    EXPECT_EQ(std::u16string(tracks[1]->GetName(TRUE).GetString()), u"Gtr");
    for (CTrack* track : tracks) {
        EXPECT_TRUE(track->IsAudioTrack());
        EXPECT_EQ(track->GetStrip().GetGain(), 0.5);
        EXPECT_FALSE(track->GetStrip().statusFlags & 1);
    }
    EXPECT_EQ(tracks[0]->GetStrip().interleave, 1);
    EXPECT_EQ(tracks[1]->GetStrip().interleave, 2);

    ASSERT_EQ(tracks[0]->GetStreamCount(), 1);
    CStream* voxStream = tracks[0]->GetStreamAt(0);
    EXPECT_EQ(std::u16string(voxStream->GetName(TRUE).GetString()), u"Vox take");
    ExpectPlays(HeardFrom(tracks[0], voxStream), vox, 1, 1);

    ASSERT_EQ(tracks[1]->GetStreamCount(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ExpectPlays(HeardFrom(tracks[1], tracks[1]->GetStreamAt(i)), gtr[i], 2, 2);
    }

    // Both media were copied into the project's audio folder, the named one
    // once for its two clips; nothing plays the file outside the project.
    std::vector<std::u16string> files;
    for (CTrack* track : tracks)
        for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
            const auto* clip =
                static_cast<const CAudEvent*>(track->GetStreamAt(s)->GetEvent(0)->GetAudioEvent());
            ASSERT_EQ(clip->GetBlockCount(), 1);
            files.push_back(clip->GetBlock(0).GetFile()->GetPath());
        }
    ASSERT_EQ(files.size(), 3u);
    EXPECT_NE(files[0], files[1]);
    EXPECT_EQ(files[1], files[2]);
    for (const std::u16string& file : files)
        EXPECT_EQ(fs::path(platform::text::toUtf8(file)).parent_path(), home_.path() / "audio");
}

TEST_F(OmfImportProject, MediaOfAnotherRateIsConvertedIntoTheProjectsFormat) {
    const std::int32_t other = rate_ == 44100 ? 48000 : 44100;
    const std::string path = WriteSong(other);
    ASSERT_EQ(LoadFromPath(seq_, path), CSeq::kFileResultSuccess);
    const std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_EQ(tracks[0]->GetStreamCount(), 1);
    const auto* clip =
        static_cast<const CAudEvent*>(tracks[0]->GetStreamAt(0)->GetEvent(0)->GetAudioEvent());
    ASSERT_EQ(clip->GetBlockCount(), 1);
    const CRegion& block = clip->GetBlock(0);
    ASSERT_NE(block.GetBlockFormatPtr(), nullptr);
    EXPECT_EQ(block.GetBlockFormatPtr()->nSamplesPerSec, static_cast<std::uint32_t>(rate_));
    EXPECT_EQ(block.GetBlockFormatPtr()->wBitsPerSample, Document()->GetBitDepth());
    // The take lasts as long at the project's rate.
    EXPECT_NEAR(clip->GetLength(), static_cast<double>(kVoxFrames) * rate_ / other, 2);
    // The copy at the file's rate is gone; the converted file and the other
    // track's copy remain.
    std::size_t waves = 0;
    for (const auto& entry : fs::directory_iterator(home_.path() / "audio"))
        waves += entry.path().extension() == ".wav" ? 1 : 0;
    EXPECT_EQ(waves, 2u);
}

TEST_F(OmfImportProject, AFailedImportIsReportedToTheProjectsDocumentWithTheFilesPath) {
    CAudOmfImportAudio& audio = GetAudOmfImportAudio();
    EXPECT_TRUE(audio.HasProblemReporter(seq_));
    EXPECT_FALSE(audio.HasProblemReporter(nullptr));

    // A file cut after its trailer's start: the reader refuses it.
    std::string path = WriteSong();
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes.erase(bytes.begin() + 40, bytes.end() - 24);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(LoadFromPath(seq_, path), 4);
    IErrorUI* errors = Document()->GetErrorUI();
    ASSERT_NE(errors, nullptr);
    EXPECT_TRUE(errors->HasError());
    std::u16string text;
    ASSERT_EQ(errors->GetText(&text), S_OK);
    EXPECT_NE(text.find(platform::text::fromUtf8(path)), std::u16string::npos)
        << platform::text::toUtf8(text);
}

TEST_F(OmfImportProject, AClipOverAFileThatCannotBeUsedLeavesNoStream) {
    CAudOmfImportAudio& audio = GetAudOmfImportAudio();
    const fs::path bad = home_.path() / "audio" / "not a wave.wav";
    WriteBytes(bad, test_omf::Bytes(100, 0x41));
    OmfClipPlacement clip;
    clip.wavePath = Utf16(bad);
    clip.length = 10;
    clip.trackName = u"T";
    EXPECT_TRUE(FAILED(audio.AddClip(seq_, clip)));
    for (CTrack* track : Tracks())
        EXPECT_EQ(track->GetStreamCount(), 0);

    // Values the project's sample positions cannot hold are refused.
    clip.wavePath = Utf16(home_.path() / "media" / "x.wav");
    WriteBytes(home_.path() / "media" / "x.wav",
               test_omf::makeWave(1, static_cast<std::uint32_t>(rate_), 16, Samples(3, 10, 1)));
    clip.position = std::int64_t{1} << 31;
    EXPECT_EQ(audio.AddClip(seq_, clip), E_INVALIDARG);
    clip.position = 0;
    clip.start = -1;
    EXPECT_EQ(audio.AddClip(seq_, clip), E_INVALIDARG);
    clip.start = 0;
    EXPECT_EQ(audio.AddClip(seq_, clip), S_OK);
    ASSERT_EQ(Tracks().size(), 1u);
    EXPECT_EQ(Tracks()[0]->GetStreamCount(), 1);

    // A clip at the project's start that begins inside its media: the
    // audio starts before the project does, the window at 0.
    clip.start = 5;
    clip.length = 3;
    EXPECT_EQ(audio.AddClip(seq_, clip), S_OK);
    ASSERT_EQ(Tracks()[0]->GetStreamCount(), 2);
    ExpectPlays(HeardFrom(Tracks()[0], Tracks()[0]->GetStreamAt(1)), Placed{0, 5, 3}, 3, 1);
}


// The same project over the program's automation document, as an opened
// project has it (the buses' controls bind to it), played through the file
// device.
class OmfProjectPlayback : public OmfImportProject {
protected:
    void SetUp() override {
        OmfImportProject::SetUp();
        ASSERT_TRUE(library_.Registered());
        automationDoc_ = library_.NewDocument(&time_);
        ASSERT_TRUE(automationDoc_);
        CSeq::Destroy(seq_);
        documents_.next = automationDoc_.Get();
        seq_ = CSeq::CreateDefault();
        documents_.next = &automation_;
        ASSERT_NE(seq_, nullptr);
        ASSERT_TRUE(Document()->SetAudioFolder(Utf16(home_.path() / "audio").c_str()));
        // As the program wires it: each audio track's own volume, pan and
        // mute connections, the ones its strip moves.
        SetTrackMidiConnectionFactory(&app::TrackConnectionFactory());
    }
    void TearDown() override {
        OmfImportProject::TearDown();
        SetTrackMidiConnectionFactory(nullptr);
    }

    // Plays the project from its start; the played stereo frames (24-bit
    // words, interleaved).
    std::vector<std::int32_t> Play(std::int32_t frames,
                                   const std::function<void()>& attached = {}) {
        app_test::ProjectFileDevice device(home_.path());
        return device.Play(seq_, frames, attached);
    }

    // The left and right gains a track's samples meet on their way out:
    // the fader law at its bus's output level and the pan law (the
    // parameters' default law) at its output pan.
    // A mono take of 600 frames (seed 6) in the project's media folder, placed at 120 and
    // 30 frames into the take for 400 frames on a track "Late" made while the project is open.
    OmfClipPlacement LateTake() {
        const fs::path take = home_.path() / "media" / "take.wav";
        WriteBytes(take, test_omf::makeWave(1, static_cast<std::uint32_t>(rate_), 16,
                                            Samples(6, 600, 1)));
        OmfClipPlacement clip;
        clip.channels = 1;
        clip.wavePath = Utf16(take);
        clip.position = 120;
        clip.start = 30;
        clip.length = 400;
        clip.trackName = u"Late";
        return clip;
    }
    std::pair<double, double> TrackGains(CTrack* track) {
        IAudioBus* bus = nullptr;
        ITopologyManager* topology = Document()->GetTopology();
        EXPECT_NE(topology, nullptr);
        if (topology == nullptr || topology->GetBus(track->GetTrackId(), &bus) != S_OK)
            return {0.0, 0.0};
        // The controls of the bus's main output: its level, then its pan.
        auto* trackBus = static_cast<CAudioBus*>(bus);
        std::int32_t output = 0;
        EXPECT_EQ(trackBus->GetOutputId(0, &output), S_OK);
        const CAudioBus::ControlList* controls = nullptr;
        std::uint32_t mode = 0;
        EXPECT_EQ(trackBus->GetOutputControls(output, &controls, &mode), S_OK);
        if (controls == nullptr || controls->size() < 2)
            return {0.0, 0.0};
        double volume = 0.0;
        double pan = 0.0;
        EXPECT_EQ((*controls)[0]->GetCurrentValue(&volume), S_OK);
        EXPECT_EQ((*controls)[1]->GetCurrentValue(&pan), S_OK);
        float left = 0.0f;
        float right = 0.0f;
        PanToStereoGainsByLaw(static_cast<float>(pan), &left, &right, 0);
        const double fader = FaderPositionToGain(static_cast<float>(volume));
        return {fader * left, fader * right};
    }

    // A clip as it should sound: the source's frames [start, start +
    // length) at `position`, each side its own channel (or the one channel)
    // scaled by its gain.
    struct Heard {
        Placed placed;
        int seed;
        int channels;
        std::pair<double, double> gains;
    };
    // Every frame in [0, frames) holds the sum of the clips that cover it,
    // within the 24-bit rounding; silence where none does.
    static void ExpectPlayed(const std::vector<std::int32_t>& words, std::int32_t frames,
                             const std::vector<Heard>& clips) {
        ASSERT_GE(words.size(), 2 * static_cast<std::size_t>(frames));
        constexpr double kScale = app_test::ProjectFileDevice::kFullScale;
        for (std::int32_t f = 0; f < frames; ++f) {
            for (int side = 0; side < 2; ++side) {
                double expected = 0.0;
                for (const Heard& clip : clips) {
                    const Placed& p = clip.placed;
                    if (f < p.position || f >= p.position + p.length)
                        continue;
                    const std::int64_t frame = p.start + (f - p.position);
                    const int channel = clip.channels == 2 ? side : 0;
                    expected += SourceValue(clip.seed, frame * clip.channels + channel) / 32768.0 *
                                (side == 0 ? clip.gains.first : clip.gains.second);
                }
                // Where the two tracks sum past full scale, the device's
                // word saturates.
                expected = std::clamp(expected, -1.0, (kScale - 1.0) / kScale);
                ASSERT_NEAR(words[2 * std::size_t(f) + std::size_t(side)] / kScale, expected,
                            2.0 / kScale)
                    << "frame " << f << (side == 0 ? " left" : " right");
            }
        }
    }

    // Moves the track's fader and pan the way the mixer's commands do, and
    // checks that its bus's output level and pan follow. The left and right
    // gains the positions give by the fader and pan laws.
    std::pair<double, double> MoveStrip(CTrack* track, float volume, float pan) {
        EXPECT_EQ(track->SetMixParam(0, 0, volume), S_OK);
        EXPECT_EQ(track->SetMixParam(1, 0, pan), S_OK);
        IAudioBus* found = nullptr;
        EXPECT_EQ(Document()->GetTopology()->GetBus(track->GetTrackId(), &found), S_OK);
        auto* bus = static_cast<CAudioBus*>(found);
        std::int32_t output = 0;
        const CAudioBus::ControlList* controls = nullptr;
        std::uint32_t mode = 0;
        if (bus == nullptr || bus->GetOutputId(0, &output) != S_OK ||
            bus->GetOutputControls(output, &controls, &mode) != S_OK || controls == nullptr ||
            controls->size() < 2) {
            ADD_FAILURE() << "the track's bus has no output level and pan";
        } else {
            double level = -1.0, position = -1.0;
            EXPECT_EQ((*controls)[0]->GetCurrentValue(&level), S_OK);
            EXPECT_EQ((*controls)[1]->GetCurrentValue(&position), S_OK);
            EXPECT_NEAR(level, volume, 1e-6);
            EXPECT_NEAR(position, pan, 1e-6);
        }
        float left = 0.0f, right = 0.0f;
        PanToStereoGainsByLaw(pan, &left, &right, 0);
        const double fader = FaderPositionToGain(volume);
        return {fader * left, fader * right};
    }

    vexil_test::PelmoxaDocuments library_;
    vexil_test::FakeTimeConvert time_;
    platform::com::ComPtr<IAutomationDoc> automationDoc_;
};

TEST_F(OmfProjectPlayback, TheOpenedFilePlaysItsEmbeddedAndExternalTakes) {
    ASSERT_EQ(LoadFromPath(seq_, WriteSong()), CSeq::kFileResultSuccess);
    const std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    // Played past the last clip's end: the rest is silence. The buses get
    // their controls when the project joins the engine.
    constexpr std::int32_t kFrames = 1800;
    const std::vector<std::int32_t> words = Play(kFrames);
    const auto voxGains = TrackGains(tracks[0]);
    const auto gtrGains = TrackGains(tracks[1]);
    ExpectPlayed(words, kFrames,
                 {{vox, 1, 1, voxGains}, {gtr[0], 2, 2, gtrGains}, {gtr[1], 2, 2, gtrGains}});
}

TEST_F(OmfProjectPlayback, AProjectsOneClipPlaysItsWindowAtItsPlace) {
    // One stereo track holding one clip, made in the project directly: a
    // window of 300 frames from frame 100 of the take, at frame 250.
    const fs::path take = home_.path() / "media" / "take.wav";
    WriteBytes(take, test_omf::makeWave(2, static_cast<std::uint32_t>(rate_), 16,
                                        Samples(3, 600, 2)));
    OmfClipPlacement clip;
    clip.channels = 2;
    clip.wavePath = Utf16(take);
    clip.position = 250;
    clip.start = 100;
    clip.length = 300;
    clip.trackName = u"Take";
    ASSERT_EQ(GetAudOmfImportAudio().AddClip(seq_, clip), S_OK);
    ASSERT_EQ(Tracks().size(), 1u);
    // Its bus binds its controls as an opened project's buses do.
    ASSERT_TRUE(SUCCEEDED(
        Document()->GetTopology()->AttachNodeAutomation(Tracks()[0]->GetTrackId(), TRUE)));
    constexpr std::int32_t kFrames = 700;
    const std::vector<std::int32_t> words = Play(kFrames);
    ExpectPlayed(words, kFrames, {{Placed{250, 100, 300}, 3, 2, TrackGains(Tracks()[0])}});
}

// A track's gain is heard once, whether its bus passes the track's stream
// through (a stereo clip into the stereo output) or mixes it (a mono clip
// spread over two sides): the fader and pan laws times the gain, never the
// gain squared. At unity the two would sound alike, so the tracks play at
// half gain.
TEST_F(OmfProjectPlayback, ATracksGainIsAppliedOnceWhetherItsBusMixesOrPassesThrough) {
    const fs::path mono = home_.path() / "media" / "mono.wav";
    const fs::path stereo = home_.path() / "media" / "stereo.wav";
    WriteBytes(mono, test_omf::makeWave(1, static_cast<std::uint32_t>(rate_), 16,
                                        Samples(4, 600, 1)));
    WriteBytes(stereo, test_omf::makeWave(2, static_cast<std::uint32_t>(rate_), 16,
                                          Samples(5, 600, 2)));
    const struct {
        const fs::path* wave;
        std::int32_t channels;
        Placed placed;
        std::uint32_t passThrough;
    } cases[] = {{&mono, 1, {50, 20, 300}, 0u}, {&stereo, 2, {400, 60, 300}, 1u}};
    for (const auto& c : cases) {
        OmfClipPlacement clip;
        clip.trackIndex = c.channels - 1;
        clip.channels = c.channels;
        clip.wavePath = Utf16(*c.wave);
        clip.position = c.placed.position;
        clip.start = c.placed.start;
        clip.length = c.placed.length;
        clip.trackName = c.channels == 1 ? u"Mono" : u"Stereo";
        ASSERT_EQ(GetAudOmfImportAudio().AddClip(seq_, clip), S_OK);
    }
    const std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    ITopologyManager* topology = Document()->GetTopology();
    std::vector<Heard> heard;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::int32_t id = tracks[i]->GetTrackId();
        CAudTrack* aud = Document()->GetTrack(id, false, 0);
        ASSERT_NE(aud, nullptr);
        // The mono clip plays on a stereo track: its bus mixes it.
        ASSERT_TRUE(SUCCEEDED(aud->SetInterleave(2)));
        ASSERT_TRUE(SUCCEEDED(topology->AttachNodeAutomation(id, TRUE)));
        aud->SetGainDb(-6.0206f);
        const double gain = static_cast<double>(aud->GetGain());
        ASSERT_NEAR(gain, 0.5, 1e-4);
        auto [left, right] = TrackGains(tracks[i]);
        heard.push_back({cases[i].placed, i == 0 ? 4 : 5, cases[i].channels,
                         {left * gain, right * gain}});
    }
    constexpr std::int32_t kFrames = 800;
    const std::vector<std::int32_t> words = Play(kFrames);
    // Both ways through the track bus were taken.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        IAudioBus* bus = nullptr;
        ASSERT_EQ(topology->GetBus(tracks[i]->GetTrackId(), &bus), S_OK);
        EXPECT_EQ(static_cast<CAudioBus*>(bus)->GetPassThrough(), cases[i].passThrough) << i;
    }
    ExpectPlayed(words, kFrames, heard);
}

// A track made in a project that is already open gets its volume and pan
// controls with its bus: moving them changes what is heard.
TEST_F(OmfProjectPlayback, ANewTracksVolumeAndPanActOnWhatIsHeard) {
    const OmfClipPlacement clip = LateTake();
    std::pair<double, double> gains{0.0, 0.0};
    // The track is made once the project plays on the engine, and its
    // controls are moved, as the strip moves them, before the transport
    // starts: the fader pulled down and the pan moved left.
    const auto makeAndMove = [&] {
        ASSERT_EQ(GetAudOmfImportAudio().AddClip(seq_, clip), S_OK);
        ASSERT_EQ(Tracks().size(), 1u);
        CTrack* track = Tracks()[0];
        IAudioBus* found = nullptr;
        ASSERT_EQ(Document()->GetTopology()->GetBus(track->GetTrackId(), &found), S_OK);
        auto* bus = static_cast<CAudioBus*>(found);
        EXPECT_TRUE(bus->IsAutomationAttached());
        std::int32_t output = 0;
        ASSERT_EQ(bus->GetOutputId(0, &output), S_OK);
        const CAudioBus::ControlList* controls = nullptr;
        std::uint32_t mode = 0;
        ASSERT_EQ(bus->GetOutputControls(output, &controls, &mode), S_OK);
        ASSERT_NE(controls, nullptr);
        ASSERT_GE(controls->size(), 2u);
        const auto before = TrackGains(track);
        ASSERT_GT(before.second, 0.0);
        // Moved from outside the group, so that every member hears it.
        const double moved[] = {0.35, 0.2};
        for (std::size_t k = 0; k < 2; ++k) {
            platform::com::ComPtr<IParamConnectionGroup> group;
            ASSERT_EQ((*controls)[k]->GetConnectionGroup(group.GetAddressOf()), S_OK);
            ASSERT_TRUE(group);
            ASSERT_TRUE(SUCCEEDED(group->Notify(nullptr, moved[k], TRUE)));
        }
        gains = TrackGains(track);
        // Far enough from where the controls started that a track left at
        // its defaults could not pass.
        EXPECT_LT(gains.second, 0.5 * before.second);
        EXPECT_LT(gains.second, 0.5 * gains.first);
    };
    constexpr std::int32_t kFrames = 700;
    const std::vector<std::int32_t> words = Play(kFrames, makeAndMove);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPlayed(words, kFrames, {{Placed{120, 30, 400}, 6, 1, gains}});
}

// The strip's fader and pan of a track made while the project plays on the
// engine reach its bus: what is heard follows the strip, not the defaults.
TEST_F(OmfProjectPlayback, ANewTracksStripFaderAndPanAreHeard) {
    const OmfClipPlacement clip = LateTake();
    std::pair<double, double> gains{0.0, 0.0};
    const auto makeAndMove = [&] {
        ASSERT_EQ(GetAudOmfImportAudio().AddClip(seq_, clip), S_OK);
        ASSERT_EQ(Tracks().size(), 1u);
        gains = MoveStrip(Tracks()[0], 0.375f, 0.25f);
    };
    constexpr std::int32_t kFrames = 700;
    const std::vector<std::int32_t> words = Play(kFrames, makeAndMove);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPlayed(words, kFrames, {{Placed{120, 30, 400}, 6, 1, gains}});
}

// The same for a track read with the project: its strip moves its own bus
// and no other track's.
TEST_F(OmfProjectPlayback, AnOpenedTracksStripFaderAndPanAreHeard) {
    ASSERT_EQ(LoadFromPath(seq_, WriteSong()), CSeq::kFileResultSuccess);
    const std::vector<CTrack*> tracks = Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    std::pair<double, double> voxGains{0.0, 0.0};
    std::pair<double, double> gtrGains{0.0, 0.0};
    const auto move = [&] {
        gtrGains = TrackGains(tracks[1]);
        voxGains = MoveStrip(tracks[0], 0.375f, 0.75f);
        EXPECT_EQ(TrackGains(tracks[1]), gtrGains);
    };
    constexpr std::int32_t kFrames = 1800;
    const std::vector<std::int32_t> words = Play(kFrames, move);
    ASSERT_FALSE(HasFatalFailure());
    ExpectPlayed(words, kFrames,
                 {{vox, 1, 1, voxGains}, {gtr[0], 2, 2, gtrGains}, {gtr[1], 2, 2, gtrGains}});
}

}  // namespace
