// Fuzz target of a project's remote-control connection list: a count, then
// each MIDI input connection in the MIDI engine's own record, made in a real
// automation document. Connections whose track is not in the project's graph
// are dropped. What reads cleanly must save, read back and save again to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/persist/legacy_file.h"
#include "midi/connections/midi_in_connection.h"
#include "midi/connections/track_connection_factory.h"
#include "model/project/remote_control_mgr.h"
#include "model/seq/seq_services.h"
#include "tests/fuzz/automation_fixture.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/fake_topology_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexil_test::FakeTimeConvert time;
    CMidiInConnectionMgr inputs;
    CTrackConnectionFactory factory(inputs);
    SetTrackMidiConnectionFactory(&factory);
    vexil_test::FakeTopologyGraph graph;
    // Track nodes 0 and 2 to 4 (1 is the graph's hardware output).
    for (const std::int32_t id : {0, 2, 3, 4})
        FUZZ_CHECK(graph.CreateBus(1, id, 0, nullptr) == S_OK);
    {
        track_fuzz::Project project;
        FUZZ_CHECK(project.seq != nullptr);
        project.factory.last->topologyOverride = &graph;
        auto doc = fuzz::NewDocument(&time);
        FUZZ_CHECK(doc->InitNew() == S_OK);
        CSeq* seq = project.seq;
        IUnknown* owner = static_cast<IAutomationDoc*>(doc.Get());
        fuzz::ReadSaveReadBack(
            {data, size}, [] { return std::make_unique<CRemoteControlMgr>(); },
            [&](const std::unique_ptr<CRemoteControlMgr>& mgr, IStream* in) {
                CFile file(in);
                std::int32_t error = 21;
                return mgr->Load(&file, seq, &error, owner);
            },
            [&](const std::unique_ptr<CRemoteControlMgr>& mgr, IStream* out) {
                CFile file(out);
                std::int32_t error = 21;
                return mgr->Save(&file, seq, &error);
            });
        project.factory.last->topologyOverride = nullptr;
    }
    inputs.RemoveAll();
    SetTrackMidiConnectionFactory(nullptr);
    return 0;
}
