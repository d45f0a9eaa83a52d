// Test helpers of the offline effects: a document with an audio folder of its
// own and one track, clips made of real wave files placed on the track, and
// readers of a clip's samples. Tests only; one thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_fx.h"
#include "audio/data/aud_progress.h"
#include "audio/data/aud_track.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace aud_fx_test {

struct EventDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};

class FxFixture : public file_ref_test::FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        std::filesystem::create_directories(AudioFolderPath());
        doc_ = NewDocument(44100, 16);
        ASSERT_NE(doc_, nullptr);
        ASSERT_TRUE(doc_->SetAudioFolder(platform::text::fromUtf8(AudioFolderPath()).c_str()));
        track_ = doc_->GetTrack(1, true, 0);
        ASSERT_NE(track_, nullptr);
    }
    void TearDown() override {
        SetAudProgressAdvise(nullptr);
        if (track_ != nullptr)
            track_->ClearEvents();
        if (doc_ != nullptr)
            doc_->Delete();
        events_.clear();
        FileRefFixture::TearDown();
    }

    std::string AudioFolderPath() const {
        return (std::filesystem::path(home_.path()) / "audio").string();
    }
    // The wave files the effects wrote into the audio folder.
    std::vector<std::filesystem::path> NewFiles() const {
        std::vector<std::filesystem::path> files;
        for (const auto& item : std::filesystem::directory_iterator(AudioFolderPath()))
            files.push_back(item.path());
        return files;
    }

    // A wave (outside the audio folder) whose sample i, over all channels,
    // holds value(i).
    std::u16string Wave(const std::string& leaf, std::uint16_t channels, std::uint16_t bits,
                        std::int32_t frames, const std::function<std::int32_t(std::int64_t)>& value,
                        std::uint32_t rate = 44100) {
        const std::u16string path = Path(leaf);
        file_ref_test::WriteWave(path, file_ref_test::PcmFormat(channels, rate, bits), frames,
                                 value);
        return path;
    }
    // A clip of the whole file (an empty name: `frames` of silence).
    CAudEvent* Clip(const std::u16string& file, std::int32_t frames = 0) {
        events_.emplace_back(CAudEvent::Create());
        CAudEvent* event = events_.back().get();
        if (file.empty()) {
            EXPECT_EQ(event->InsertSilence(0, frames), 1);
        } else {
            CRegion region;
            EXPECT_EQ(region.BindToFile(nullptr, file.c_str()), 1);
            std::vector<CRegion> blocks;
            blocks.push_back(std::move(region));
            event->GetImp()->SetBlocks(std::move(blocks));
        }
        return event;
    }
    // Places a clip on the track, optionally under a project clip.
    CAudEventInTrack* Place(CAudEvent* event, std::int32_t start, IClip* clip = nullptr) {
        std::int32_t index = -1;
        track_->InsertEvent(start, event, clip, &index, false);
        EXPECT_GE(index, 0);
        return &track_->GetEventList()->EntryAt(index);
    }
    CAudEventInTrack* EntryOf(const CAudEvent* event) {
        CAudEventList* list = track_->GetEventList();
        for (std::int32_t i = 0; i < list->GetCount(); ++i)
            if (list->EntryAt(i).event == event)
                return &list->EntryAt(i);
        return nullptr;
    }

    // The clip's frames [start, end) as the file stores them.
    static std::vector<std::int16_t> Read16(const CAudEvent* event, std::int32_t channels,
                                            std::int32_t start = 0, std::int32_t end = -1) {
        if (end < 0)
            end = event->GetLength();
        std::vector<std::int16_t> out(std::size_t(end - start) * std::size_t(channels));
        EXPECT_EQ(event->GetImp()->ReadSamples(start, end, out.data(), kAudReadRaw), 1);
        return out;
    }
    static std::vector<std::int32_t> Read32(const CAudEvent* event, std::int32_t channels) {
        std::vector<std::int32_t> out(std::size_t(event->GetLength()) * std::size_t(channels));
        EXPECT_EQ(event->GetImp()->ReadSamples(0, event->GetLength(), out.data(), kAudReadInt32),
                  1);
        return out;
    }
    // The path of a block's file, or empty for silence.
    static std::u16string BlockFile(const CAudEvent* event, std::int32_t block) {
        const CRegion& region = event->GetImp()->GetBlock(block);
        return region.GetFile() != nullptr ? region.GetFile()->GetPath() : std::u16string();
    }

    file_ref_test::ScopedFakeAudioLayer layer_;
    CAudDocument* doc_ = nullptr;
    CAudTrack* track_ = nullptr;
    std::vector<std::unique_ptr<CAudEvent, EventDeleter>> events_;
};

// A progress sink that asks to cancel at the given report (counted from 1).
class CancelAt final : public CAudProgressAdvise {
public:
    explicit CancelAt(int report) : at(report) {}
    int OnProgress(std::int64_t done, std::int64_t total, const WCHAR* text, const WCHAR*,
                   std::uint32_t) override {
        title = text != nullptr ? text : u"";
        if (total == 0 && done == 0)
            return 1;  // the closing report
        return ++reports == at ? 0 : 1;
    }
    int at;
    int reports = 0;
    std::u16string title;
};

}  // namespace aud_fx_test
