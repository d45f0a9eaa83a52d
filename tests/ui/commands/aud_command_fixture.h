// A project of real wave files for the destructive audio commands: an audio
// layer over the fake engine, a project whose audio document writes into the
// test's own audio folder, clips made of whole wave files and selected, the
// selection's range in samples, and readers of a clip's samples and of the
// folder's files. Commands run as the menu runs them and a done one goes
// onto the document's undo history. Tests only; one thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/file_ref.h"
#include "audio/data/status/last_audio_error.h"
#include "interfaces/engine_state.h"
#include "model/events/audio_event_layer.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/ui/application.h"
#include "tests/audio/data/aud_document_factory.h"
#include "tests/audio/data/file_ref_fixtures.h"
#include "tests/audio/plugins/commands/command_engine_state.h"
#include "tests/support/fake_project_document.h"
#include "ui/commands/cmd_aud.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"

namespace aud_cmd_test {

// The texts ReportLastAudioError showed while a fixture lived.
inline std::vector<std::u16string>& ShownAudioErrors() {
    static std::vector<std::u16string> texts;
    return texts;
}
inline void KeepAudioError(const std::u16string& text) { ShownAudioErrors().push_back(text); }

class AudCommandFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CFileRef::FreeAll();
        TakeLastAudioError();
        ShownAudioErrors().clear();
        SetAudioErrorMessageSink(&KeepAudioError);
        SetAudioEventLayer(&GetAudEventLayer());
        SetSeqEngineState(&engine);
        std::filesystem::create_directories(home.path() / "audio");
        documents = std::make_unique<file_ref_test::ScopedAudioDocumentFactory>(
            platform::text::fromUtf8((home.path() / "audio").string()), 10);
        seq = CSeq::CreateDefault();
        ASSERT_NE(seq, nullptr);
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
    }
    void TearDown() override {
        document.history.Clear();
        selection.reset();
        SetActiveAudioDocument(nullptr);
        if (seq)
            CSeq::Destroy(seq);
        SetSeqEngineState(nullptr);
        SetAudioEventLayer(nullptr);
        SetAudioErrorMessageSink(nullptr);
        CFileRef::FreeAll();
        documents.reset();
    }

    std::u16string SourcePath(const std::string& leaf) const {
        return platform::text::fromUtf8((home.path() / leaf).string());
    }
    // A 16-bit wave of the project's rate outside the audio folder.
    void Wave(const std::string& leaf, std::uint16_t channels, std::int32_t frames,
              const std::function<std::int32_t(std::int64_t)>& value) {
        file_ref_test::WriteWave(SourcePath(leaf), file_ref_test::PcmFormat(channels, 44100, 16),
                                 frames, value);
    }
    CAudDocument* AudioDoc() { return dynamic_cast<CAudDocument*>(seq->GetAudioDocument()); }
    CTrack* AudioTrack(std::int32_t id, const char16_t* name = u"") {
        documents->topologies.front()->tracks.push_back(id);
        CTrack* track = CTrack::CreateTrack(seq, id, -1, 1);
        if (track)
            track->SetName(name);
        return track;
    }
    // A selected clip of the whole file on a new stream of the track, starting
    // at the sample.
    CStream* Clip(CTrack* track, const std::string& file, std::int32_t at = 0) {
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(),
                                                              &CAudEvent::Delete);
        CRegion block;
        EXPECT_EQ(block.BindToFile(AudioDoc(), SourcePath(file).c_str()), 1);
        clip->GetImp()->SetBlocks({block});
        CEvent wave(*clip);
        wave.SetTime(AtSample(at));
        EXPECT_EQ(stream->InsertEvent(0, wave), 1);
        EXPECT_TRUE(selection->SelectEvent(stream, 0));
        selection->SelectTrackId(track->GetTrackId(), TRUE);
        return stream;
    }
    CXTime AtSample(std::int32_t sample) const {
        CXTime time(seq->GetTimeServer(), std::int32_t{0});
        time.SetSamples(sample, 44100);
        return time;
    }
    void SelectSamples(std::int32_t from, std::int32_t thru) {
        selection->SetFromThru(AtSample(from), AtSample(thru));
    }
    static CAudEvent* ClipAt(CStream* stream, std::int32_t index = 0) {
        CEvent* event = stream->GetEvent(index);
        return event ? dynamic_cast<CAudEvent*>(event->GetAudioEvent()) : nullptr;
    }
    // Every sample of the clip, channels interleaved.
    static std::vector<std::int16_t> Samples(const CAudEvent* clip) {
        std::vector<std::int16_t> out(std::size_t(clip->GetLength()) *
                                      std::size_t(clip->GetChannelCount()));
        EXPECT_EQ(clip->GetImp()->ReadSamples(0, clip->GetLength(), out.data(), kAudReadRaw), 1);
        return out;
    }
    // The files the clip's blocks read.
    static std::vector<std::u16string> FilesOf(const CAudEvent* clip) {
        std::vector<std::u16string> paths;
        for (std::int32_t b = 0; b < clip->GetImp()->GetBlockCount(); ++b) {
            const CFileRef* file = clip->GetImp()->GetBlock(b).GetFile();
            paths.push_back(file ? file->GetPath() : std::u16string());
        }
        return paths;
    }
    // The bytes of every file in the audio folder and of the source waves.
    std::map<std::string, std::string> FileBytes() const {
        std::map<std::string, std::string> bytes;
        for (const auto& item : std::filesystem::recursive_directory_iterator(home.path())) {
            if (!item.is_regular_file() || item.path().extension() != ".wav")
                continue;
            std::ifstream in(item.path(), std::ios::binary);
            bytes[item.path().string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return bytes;
    }
    std::vector<std::filesystem::path> AudioFolder() const {
        std::vector<std::filesystem::path> files;
        for (const auto& item : std::filesystem::directory_iterator(home.path() / "audio"))
            files.push_back(item.path());
        return files;
    }
    // Runs the command as its menu item does: RunInteractive once, onto the
    // history when done, else deleted.
    BOOL Run(CCommand* command) {
        const BOOL result = command->RunInteractive(selection.get());
        if (result && command->IsDone())
            document.history.Push(command);
        else
            delete command;
        return result;
    }

    vexil_test::ScopedConfigFolder home;
    file_ref_test::ScopedFakeAudioLayer layer;
    CommandTestEngine engine;
    std::unique_ptr<file_ref_test::ScopedAudioDocumentFactory> documents;
    CSeq* seq = nullptr;
    vexil_test::FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
};

// The same on the offscreen user interface, with an application object that
// has the display fonts, for commands that open their option dialogs.
class AudCommandUiFixture : public AudCommandFixture {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        AudCommandFixture::SetUp();
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
    }
    void TearDown() override {
        platform::ui::destroyThreadWindows();
        AudCommandFixture::TearDown();
        app.reset();
    }

    std::unique_ptr<CBaseApp> app;
};

}  // namespace aud_cmd_test
