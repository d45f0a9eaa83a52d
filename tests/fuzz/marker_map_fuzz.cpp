// The persisted marker map, read into a fresh map of a project whose time
// server places markers of every kind.
#include "model/time/marker_map.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_time_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexil_test::FakeTimeServer server;
    vexil_test::FakeTimeMapProject project(&server);
    fuzz::ReadSaveReadBackChunk({data, size}, [&] {
        return fuzz::Owned<CMarkerMap, &CMarkerMap::Delete>(CMarkerMap::Create(&project));
    });
    return 0;
}
