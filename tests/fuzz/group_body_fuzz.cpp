// A connection group's body in the stored version the first input byte
// chooses (0 to 3), taking the rest of the input as its size.
#include <memory>

#include "Automation/group_body.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    automation_test::FakeAutomationDoc doc;
    int version = data[0] % 4;
    fuzz::ReadSaveReadBack(
        {data + 1, size - 1}, [] { return std::make_unique<GroupBody>(); },
        [&](auto& body, IStream* s) {
            STATSTG st{};
            FUZZ_CHECK(s->Stat(&st, STATFLAG_NONAME) == S_OK);
            const HRESULT hr = LoadGroupBody(s, version, st.cbSize.QuadPart, &doc, body.get());
            version = 3;  // the version that is written
            return hr;
        },
        [&](auto& body, IStream* s) {
            const HRESULT hr = SaveGroupBody(s, *body, &doc);
            STATSTG st{};
            FUZZ_CHECK(s->Stat(&st, STATFLAG_NONAME) == S_OK);
            FUZZ_CHECK(FAILED(hr) || st.cbSize.QuadPart == GroupBodySize(*body));
            return hr;
        });
    return 0;
}
