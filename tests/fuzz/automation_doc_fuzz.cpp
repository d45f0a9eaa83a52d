// The automation document's chunk (its settings, gangs and groups), read
// into a fresh document.
#include "tests/fuzz/automation_fixture.h"
#include "tests/support/fake_time_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexil_test::FakeTimeConvert time;
    fuzz::ReadSaveReadBackChunk({data, size}, [&] { return fuzz::NewDocument(&time); });
    return 0;
}
