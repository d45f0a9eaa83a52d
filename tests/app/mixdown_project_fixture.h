// A project of the program's audio side for mixdown tests: real WAVE takes
// placed on new tracks, the real automation document, file renderers, and
// the real engine over the file device for the bounce and for live playback.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/track_connection_factory.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_omf_import_audio.h"
#include "audio/engine/render_engine.h"
#include "audio/graph/topology_manager.h"
#include "audio/media/render/file_renderer_maker.h"
#include "files/omf_import.h"
#include "interfaces/automation.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"
#include "tests/app/project_audio_wiring.h"
#include "tests/app/project_file_device.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/omf_test_files.h"
#include "tests/support/pelmoxa_document.h"
#include "ui/commands/cmd_aud_mixdown.h"
#include "ui/commands/selection.h"

namespace app_test {

// The sample `k` (interleaved) of the take made with `seed`.
inline std::int16_t MixdownSourceValue(int seed, std::int64_t k) {
    // The remainder keeps values from -10000 to 9999 for non-negative inputs, so they fit 16 bits.
    // Seed 3 with k = 0 gives 23757 % 20000 - 10000 = -6243, and k = 1, the right channel of the
    // same frame, gives -6190.
    return static_cast<std::int16_t>((seed * 7919 + k * 53) % 20000 - 10000);
}

// Stereo 24-bit words of a WAVE file's data chunk (the first two channels).
inline std::vector<std::int32_t> ReadMixdownWords(const std::filesystem::path& path, int* channels) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int32_t> words;
    *channels = 0;
    int bits = 0;
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    // Chunks start after the 12-byte RIFF header, and the loop stops once no whole 8-byte chunk
    // header is left.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 4));
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            *channels = bytes[at + 10];
            // The chunk body starts at `at + 8`, with the channel count 2 bytes in and the bit
            // depth 14 bytes in. The low byte of each is enough for the values the tests use.
            bits = bytes[at + 22];
        } else if (id == "data" && bits == 24) {
            // Samples are taken only when an earlier format chunk said 24 bits; otherwise the
            // result stays empty. Words keep the file's interleaved order, so frame f of a stereo
            // file is at 2f and 2f + 1.
            for (std::size_t i = at + 8; i + 3 <= at + 8 + size && i + 3 <= bytes.size(); i += 3) {
                const std::int32_t w = bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16);
                // Sign-extends 24 bits to 32: 0xFFFFFF becomes 0x7FFFFF after the XOR, and
                // subtracting 0x800000 leaves -1.
                words.push_back((w ^ 0x800000) - 0x800000);
            }
        }
        // RIFF pads odd chunks to an even length: a size of 5 advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return words;
}

// Each test gets its own project. AddTake fills it, and Bounce and Play each build their own file
// device over the same `seq_`, so the engine is up only during those calls.
class MixdownProjectFixture : public ::testing::Test {
protected:
    void SetUp() override {
        WireProjectClipImport(home_.path());
        SetFileRendererMaker(&MakeMixdownFileRenderer);
        ASSERT_TRUE(library_.Registered());
        automationDoc_ = library_.NewDocument(&time_);
        ASSERT_TRUE(automationDoc_);
        // This is a plain pointer, so `automationDoc_` has to keep the document alive. It is set
        // before CreateDefault so that the project is made over this document.
        documents_.next = automationDoc_.Get();
        // The private copies of a mixdown are made over it too.
        seq_ = CSeq::CreateDefault();
        ASSERT_NE(seq_, nullptr);
        ASSERT_TRUE(Document()->SetAudioFolder(Utf16(home_.path() / "audio").c_str()));
        SetTrackMidiConnectionFactory(&app::TrackConnectionFactory());
        // AddTake writes its files at this rate, so one frame of a take is one sample of the
        // project.
        rate_ = Document()->GetSampleRate();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so the project may not
        // exist yet. It is destroyed while the hooks set in SetUp are still in place.
        if (seq_ != nullptr)
            CSeq::Destroy(seq_);
        SetTrackMidiConnectionFactory(nullptr);
        SetFileRendererMaker(nullptr);
        UnwireProjectClipImport();
    }
    static std::u16string Utf16(const std::filesystem::path& path) {
        return platform::text::fromUtf8(path.string());
    }
    CAudDocument* Document() const { return dynamic_cast<CAudDocument*>(seq_->GetAudioDocument()); }
    std::vector<CTrack*> Tracks() const { return ProjectTracksById(seq_); }

    // A stereo take of `frames` frames placed at `position` on a new track (on the audio track
    // at `trackIndex`: 0, the first, unless told).
    void AddTake(const char* name, int seed, std::int32_t frames, std::int32_t position, std::int32_t trackIndex = 0) {
        // The name is also the file name, so takes in one test need different names.
        const std::filesystem::path take = home_.path() / "media" / (std::string(name) + ".wav");
        test_omf::Bytes bytes;
        bytes.reserve(static_cast<std::size_t>(frames) * 4);
        for (std::int64_t k = 0; k < std::int64_t{frames} * 2; ++k) {
            // Made unsigned to split into little-endian bytes: -6243 is 0xE79D and is stored as 9D
            // E7.
            const auto v = static_cast<std::uint16_t>(MixdownSourceValue(seed, k));
            bytes.push_back(static_cast<std::uint8_t>(v));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        const test_omf::Bytes wave = test_omf::makeWave(2, static_cast<std::uint32_t>(rate_), 16, bytes);
        // The temporary stream closes at the end of this statement, so the whole file is on disk
        // before AddClip is given its path.
        std::ofstream(take, std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
        OmfClipPlacement clip;
        clip.channels = 2;
        clip.wavePath = Utf16(take);
        clip.position = position;
        clip.start = 0;
        clip.length = frames;
        clip.trackName = platform::text::fromUtf8(name);
        clip.trackIndex = trackIndex;
        ASSERT_EQ(GetAudOmfImportAudio().AddClip(seq_, clip), S_OK);
    }

    // Runs the command over the whole project (empty range) with the engine
    // up; its result.
    BOOL Bounce(CCmdAudMixdown* command, CTrkEvtSelection* selection = nullptr) {
        // Declared out here so that a selection made below lives until the command has finished.
        std::unique_ptr<CTrkEvtSelection> own;
        if (selection == nullptr) {
            own = std::make_unique<CTrkEvtSelection>(seq_, nullptr);
            selection = own.get();
        }
        BOOL result = FALSE;
        ProjectFileDevice device(home_.path());
        // An EXPECT is used because ASSERT cannot return from a function with a result. If the
        // command never runs, `result` stays FALSE.
        EXPECT_TRUE(device.WithEngine(seq_, [&] {
            GetRenderEngine()->SetRenderProgress(progress_);
            result = command->RunWithSettings(selection);
            // The progress object usually lives on the test's stack, so the engine must not keep
            // the pointer after the run.
            GetRenderEngine()->SetRenderProgress(nullptr);
        }));
        return result;
    }

    // Returns the interleaved stereo words the device received, for comparison with a rendered
    // file. Callers check the size before indexing.
    std::vector<std::int32_t> Play(std::int32_t frames) {
        ProjectFileDevice device(home_.path());
        return device.Play(seq_, frames);
    }

    // Must be declared before `home_` and `documents_`, which are references into it.
    ProjectTestGround ground_;
    vexil_test::ScopedConfigFolder& home_ = ground_.home;
    ProgramDocuments& documents_ = ground_.documents;
    // Declared before `automationDoc_`, as is `time_`, so both outlive the fixture's reference to
    // the document made from them.
    vexil_test::PelmoxaDocuments library_;
    vexil_test::FakeTimeConvert time_;
    platform::com::ComPtr<IAutomationDoc> automationDoc_;
    // Borrowed: a test sets it before Bounce and keeps the object alive through the call. Null
    // means no progress is watched.
    IRenderProgress* progress_ = nullptr;
    // Owned by the fixture, made in SetUp and destroyed in TearDown.
    CSeq* seq_ = nullptr;
    std::int32_t rate_ = 0;
};

}  // namespace app_test
