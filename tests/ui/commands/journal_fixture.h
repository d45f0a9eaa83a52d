// A project of five tracks (ids 1 to 5 in that order) with its document,
// undo history and selection, for the change journal and the commands. Its tracks get plain
// notation layouts, which a track needs to be saved.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "model/streams/stream.h"
#include "tests/fuzz/track_project.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_project.h"
#include "ui/commands/duper_swapper.h"
#include "ui/commands/selection.h"

namespace vexil_test {

class JournalFixture : public SeqFixture {
protected:
    void SetUp() override {
        CreateSeq();
        AddTracks({1, 2, 3, 4, 5});
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
    }
    void TearDown() override {
        // Records and journals go before the selection and the project.
        document.history.Clear();
        selection.reset();
    }

    CTrack* Track(std::int32_t id) {
        CTrack* track = nullptr;
        seq->GetTrackById(id, &track);
        return track;
    }
    std::vector<std::int32_t> Order() {
        std::vector<std::int32_t> ids;
        seq->GetTrackIds(&ids, FALSE);
        return ids;
    }
    // A stream on the track holding notes at the ticks.
    CStream* StreamWithNotes(CTrack* track, std::initializer_list<std::int32_t> ticks) {
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        EXPECT_NE(stream, nullptr);
        std::int32_t i = 0;
        for (const std::int32_t tick : ticks)
            EXPECT_TRUE(stream->InsertEventAt(i++, NoteAt(tick)));
        return stream;
    }
    // How many private projects were torn down so far.
    std::size_t AudioDocsDeleted() const {
        return std::count(journal.begin(), journal.end(), std::string("audio-doc deleted"));
    }

    // Registered before the project's tracks are made, so each gets its layout.
    track_fuzz::PlainLayouts layouts;
    FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
};

}  // namespace vexil_test
