// A document's group collection chunk, read into the collection of a fresh
// document (groups, their records and the gang links they name).
#include "Automation/connection_groups.h"
#include "tests/fuzz/automation_fixture.h"
#include "tests/support/fake_time_convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexil_test::FakeTimeConvert time;
    fuzz::ReadSaveReadBack(
        {data, size}, [&] { return fuzz::NewDocument(&time); },
        [](auto& doc, IStream* s) { return doc->Groups()->Load(s); },
        [](auto& doc, IStream* s) { return doc->Groups()->Save(s, FALSE); });
    return 0;
}
