// The gang collection chunk, read into a fresh collection.
#include "Automation/automation_lock.h"
#include "Automation/gangs.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReadSaveReadBackChunk(
        {data, size}, [] { return platform::com::MakeComObject<CGangs>(MakeAutomationLock()); });
    return 0;
}
