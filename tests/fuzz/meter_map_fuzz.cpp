// The persisted meter map, read into a fresh map.
#include "model/time/meter_map.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_time_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexil_test::FakeTimeServer server;
    fuzz::ReadSaveReadBackChunk({data, size}, [&] {
        return fuzz::Owned<CMeterMap, &CMeterMap::Delete>(CMeterMap::Create(&server));
    });
    return 0;
}
