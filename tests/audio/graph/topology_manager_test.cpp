// The topology manager's ordered id lists, and a project sequence whose
// display order lives in a real manager inside a real audio document.
#include "audio/graph/topology_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/data/aud_document.h"
#include "interfaces/topology_edit_guard.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "tests/Automation/fake_automation_doc.h"

namespace {

using Ids = std::vector<std::int32_t>;

TEST(TopologyManagerTest, ListsAreReadAndRearrangedByPosition) {
    CTopologyManager topology;
    ASSERT_EQ(topology.SetOrder(0, {100, 101}), S_OK);
    ASSERT_EQ(topology.SetOrder(1, {1, 2, 3, 4}), S_OK);
    ASSERT_EQ(topology.SetOrder(2, {200}), S_OK);

    std::int32_t id = -1;
    ASSERT_EQ(topology.GetItemIdAt(1, 2, &id), S_OK);
    EXPECT_EQ(id, 3);
    // Kind 3 walks the three lists in turn.
    for (const auto& [position, expected] :
         std::vector<std::pair<int, int>>{{0, 100}, {2, 1}, {5, 4}, {6, 200}}) {
        ASSERT_EQ(topology.GetItemIdAt(3, position, &id), S_OK) << position;
        EXPECT_EQ(id, expected) << position;
    }
    EXPECT_EQ(topology.GetItemIdAt(3, 7, &id), E_INVALIDARG);

    // Both directions of a move.
    ASSERT_EQ(topology.MoveEntry(1, 0, 2), S_OK);
    Ids ids;
    ASSERT_EQ(topology.GetIds(1, &ids), S_OK);
    EXPECT_EQ(ids, (Ids{2, 3, 1, 4}));
    ASSERT_EQ(topology.MoveEntry(1, 3, 0), S_OK);
    ASSERT_EQ(topology.GetIds(1, &ids), S_OK);
    EXPECT_EQ(ids, (Ids{4, 2, 3, 1}));

    std::int32_t position = -1;
    ASSERT_EQ(topology.FindPosition(1, 3, &position), S_OK);
    EXPECT_EQ(position, 2);
}

TEST(TopologyManagerTest, RefusalsLeaveTheListsAndTheLastErrorWord) {
    CTopologyManager topology;
    ASSERT_EQ(topology.SetOrder(1, {1, 2}), S_OK);
    std::int32_t out = 0;
    struct Case {
        const char* what;
        HRESULT result;
    };
    const Case cases[] = {
        {"position past the end", topology.GetItemIdAt(1, 2, &out)},
        {"negative position", topology.GetItemIdAt(1, -1, &out)},
        {"unknown kind", topology.GetItemIdAt(4, 0, &out)},
        {"absent id", topology.FindPosition(1, 9, &out)},
        {"move past the end", topology.MoveEntry(1, 0, 2)},
        {"move of kind 3", topology.MoveEntry(3, 0, 1)},
        {"repeated id", topology.SetOrder(1, {5, 5})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, E_INVALIDARG) << c.what;
    EXPECT_EQ(GetSeqLastError(), E_INVALIDARG);
    EXPECT_EQ(topology.GetIds(1, nullptr), E_POINTER);
    Ids ids;
    ASSERT_EQ(topology.GetIds(1, &ids), S_OK);
    EXPECT_EQ(ids, (Ids{1, 2}));
}

// Documents with a real topology manager over a fake automation document.
class DocumentFactory final : public IAudioDocumentFactory {
public:
    DocumentFactory() { SetAudioDocumentFactory(this); }
    ~DocumentFactory() { SetAudioDocumentFactory(nullptr); }
    IAudioDocument* CreateAudioDocument(IAutomationDoc* automationDoc, std::int32_t rate,
                                        std::int32_t bits, std::uint32_t flags) override {
        return CAudDocument::Create(automationDoc ? automationDoc : &automation, rate, bits, flags,
                                    std::make_unique<CTopologyManager>());
    }
    automation_test::FakeAutomationDoc automation;
};

TEST(TopologyManagerTest, ASequenceKeepsItsDisplayOrderInTheManager) {
    DocumentFactory factory;
    CSeq* seq = CSeq::Create(nullptr, 0, 0);
    ASSERT_NE(seq, nullptr);
    for (const std::int32_t id : {5, 6, 7, CTrack::kSpecialId})
        ASSERT_NE(CTrack::CreateTrack(seq, id, 0, 1), nullptr);
    EXPECT_EQ(seq->ReorderTracks({7, 5, 6}), S_OK);
    EXPECT_EQ(seq->MoveTrack(0, 2), S_OK);
    EXPECT_EQ(seq->MoveTrackLast(6), S_OK);
    Ids ids;
    ASSERT_EQ(seq->GetTrackIds(&ids, 1), S_OK);
    EXPECT_EQ(ids, (Ids{5, 7, 6, CTrack::kSpecialId}));
    EXPECT_EQ(seq->GetTrackIdAt(1), 7);
    EXPECT_EQ(seq->GetTrackIndex(6), 2);
    EXPECT_EQ(seq->GetSampleRate(), CAudDocument::kDefaultSampleRate);
    EXPECT_EQ(CSeq::Destroy(seq), S_OK);
}

TEST(TopologyManagerTest, SampleRateAndNestedEditBrackets) {
    CTopologyManager topology;
    EXPECT_EQ(topology.GetSampleRate(), 44100u);
    EXPECT_EQ(topology.SetSampleRate(0), E_INVALIDARG);
    EXPECT_EQ(topology.SetSampleRate(96000), S_OK);
    EXPECT_EQ(topology.GetSampleRate(), 96000u);
    {
        CTopologyEditGuard outer(&topology, TOPO_EDIT_DEFAULT);
        {
            CTopologyEditGuard inner(&topology, TOPO_EDIT_REBUILD);
            EXPECT_EQ(topology.GetEditDepth(), 2);
        }
        EXPECT_EQ(topology.GetEditDepth(), 1);
        CTopologyEditGuard none(nullptr, TOPO_EDIT_DEFAULT);
        EXPECT_EQ(topology.GetEditDepth(), 1);
    }
    EXPECT_EQ(topology.GetEditDepth(), 0);
}

}  // namespace

namespace {

TEST(TopologyManagerTrackIds, ComeFromACounterThatNeverHandsOut2047) {
    CTopologyManager topology;
    std::int32_t id = -1;
    EXPECT_EQ(topology.GetNextTrackId(nullptr, TRUE), E_INVALIDARG);
    ASSERT_EQ(topology.GetNextTrackId(&id, FALSE), S_OK);
    EXPECT_EQ(id, 0);
    // Asking without reserving leaves the counter where it is.
    ASSERT_EQ(topology.GetNextTrackId(&id, FALSE), S_OK);
    EXPECT_EQ(id, 0);
    for (int i = 0; i < 2047; ++i)
        ASSERT_EQ(topology.GetNextTrackId(&id, TRUE), S_OK);
    EXPECT_EQ(id, 2046);
    ASSERT_EQ(topology.GetNextTrackId(&id, FALSE), S_OK);
    EXPECT_EQ(id, 2048);
    ASSERT_EQ(topology.GetNextTrackId(&id, TRUE), S_OK);
    EXPECT_EQ(id, 2048);
    ASSERT_EQ(topology.GetNextTrackId(&id, FALSE), S_OK);
    EXPECT_EQ(id, 2049);
}

}  // namespace
