// Fuzz target of a project's folder collection: the folders with their
// member tracks, names and states, then the track view's rows. The project
// has three tracks. What loads must save, read back and save again to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/seq/folder_tracks.h"
#include "model/seq/track.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_topology_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexil_test::FakeTopologyGraph graph;
    {
        track_fuzz::Project project;
        FUZZ_CHECK(project.seq != nullptr);
        project.factory.last->topologyOverride = &graph;
        for (const std::int32_t id : {20, 21, 22}) {
            FUZZ_CHECK(CTrack::CreateTrack(project.seq, id, 0, 1) != nullptr);
            FUZZ_CHECK(graph.CreateBus(1, id, 0, nullptr) == S_OK);
        }
        CSeq* seq = project.seq;
        fuzz::ReadSaveReadBack(
            {data, size}, [seq] { return std::make_unique<CFolderTrackColl>(seq); },
            [](const std::unique_ptr<CFolderTrackColl>& coll, IStream* in) {
                return coll->Load(in);
            },
            [](const std::unique_ptr<CFolderTrackColl>& coll, IStream* out) {
                return coll->Save(out, TRUE);
            });
        project.factory.last->topologyOverride = nullptr;
    }
    return 0;
}
