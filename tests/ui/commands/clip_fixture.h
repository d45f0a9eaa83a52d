// A project of five tracks with its document, history and selection (the
// journal fixture) plus audio clips made of stand-in audio events, for the
// clip undo actions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "model/events/event.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"
#include "tests/ui/commands/journal_fixture.h"

namespace vexil_test {

class ClipFixture : public JournalFixture {
protected:
    CXTime Samples(std::int64_t n) {
        CXTime t(seq->GetTimeServer(), std::int32_t{0});
        t.SetSamples(n, 0);
        return t;
    }
    // An audio clip on the track covering [from, from + frames) samples.
    CStream* AudioClip(std::int32_t trackId, std::int64_t from, std::int32_t frames) {
        CStream* stream = CStream::CreateStream(Track(trackId), 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        CEvent wave{FakeAudioEvent(frames)};
        wave.SetTime(Samples(from));
        EXPECT_EQ(stream->InsertEvent(0, wave), 1);
        return stream;
    }
    static std::pair<std::int32_t, std::int32_t> Fades(CStream* stream) {
        std::int32_t in = -1, out = -1;
        EXPECT_EQ(stream->GetClipPtr()->GetFades(&in, &out), S_OK);
        return {in, out};
    }
    static std::pair<std::int32_t, std::int32_t> Curves(CStream* stream) {
        std::int32_t in = -1, out = -1;
        EXPECT_EQ(stream->GetClipPtr()->GetFadeCurves(&in, &out), S_OK);
        return {in, out};
    }
    static bool Muted(CStream* stream) { return stream->GetClipPtr()->TestFlags(CClip::kMuted) != 0; }
    // The hint-15 notices written so far, by argument.
    std::vector<std::intptr_t> TrackHints() {
        std::vector<std::intptr_t> ids;
        for (const auto& [hint, argument] : document.notices)
            if (hint == 15)
                ids.push_back(argument);
        return ids;
    }
};

// The same over the real automation document, for tests whose envelopes
// need connections.
class EnvelopeClipFixture : public ClipFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        automation = library.NewDocument(&time);
        ASSERT_TRUE(automation);
        factory.defaultAutomationDoc = automation.Get();
        ClipFixture::SetUp();
    }
    void TearDown() override {
        ClipFixture::TearDown();
        // The project goes while the automation document lives.
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
    }

    PelmoxaDocuments library;
    FakeTimeConvert time;
    platform::com::ComPtr<IAutomationDoc> automation;
};

}  // namespace vexil_test
