// Fuzz target of a project's saved audio topology record as an older file
// holds it: the first input byte is the legacy output count the load metrics
// give, the rest the record. Legacy output records rebuild buses in an
// in-memory graph; what loads must save with an empty output body and read
// back.
#include <cstddef>
#include <cstdint>

#include "model/seq/topo_config.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_topology_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    vexil_test::FakeTopologyGraph graph;
    {
        track_fuzz::Project project;
        FUZZ_CHECK(project.seq != nullptr);
        project.factory.last->topologyOverride = &graph;
        project.seq->SetFileVersion(CString(u"11.0.0.0"));
        const std::int32_t outputs = data[0] % 64;
        auto in = fuzz::StreamOf({data + 1, size - 1});
        CTopoConfig topo(outputs, project.seq);
        if (SUCCEEDED(topo.Load(in.Get()))) {
            auto out = fuzz::StreamOf({});
            FUZZ_CHECK(topo.Save(out.Get(), TRUE) == S_OK);
            const fuzz::Image saved = fuzz::BytesOf(out.Get());
            // A save writes no legacy records, so nothing is expected back.
            CTopoConfig again(0, project.seq);
            auto back = fuzz::StreamOf(saved);
            FUZZ_CHECK(again.Load(back.Get()) == S_OK);
        }
        ClearLoadContext();
        project.factory.last->topologyOverride = nullptr;
    }
    return 0;
}
