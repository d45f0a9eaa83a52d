// A project sequence created over the fake neighbours, for the sequence's
// tests, with helpers to give it tracks in a chosen display order.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_services.h"

namespace vexil_test {

class SeqFixture : public ::testing::Test {
protected:
    SeqFixture() { factory.defaultAutomationDoc = &automationDoc; }
    ~SeqFixture() override {
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        }
    }

    void CreateSeq() {
        seq = CSeq::CreateDefault();
        ASSERT_NE(seq, nullptr);
        doc = factory.last;
    }
    // Creates the tracks; the ordinary ones go into the display order as
    // listed (2047 never does).
    void AddTracks(std::initializer_list<std::int32_t> ids) {
        for (const std::int32_t id : ids) {
            ASSERT_NE(CTrack::CreateTrack(seq, id, 0, 1), nullptr) << id;
            if (id != CTrack::kSpecialId) {
                doc->topology.tracks.push_back(id);
            }
        }
    }
    std::int32_t IdAt(std::int32_t position) {
        CTrack* track = nullptr;
        return SUCCEEDED(seq->GetTrack(position, &track)) ? track->GetIndex() : -100;
    }

    Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    FakeAudioDocumentFactory factory{&journal};
    FakeSeqEngineState engine{&journal};
    CSeq* seq = nullptr;
    FakeAudioDocument* doc = nullptr;
};

}  // namespace vexil_test
