// One connection attribute record in the form of the group chunk version the
// first input byte chooses (0 to 3), read against a document stand-in.
#include <memory>

#include "Automation/connection_attributes.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    automation_test::FakeAutomationDoc doc;
    const int version = data[0] % (CConnectionAttributes::kCurrentVersion + 1);
    int readVersion = version;
    fuzz::ReadSaveReadBack(
        {data + 1, size - 1}, [] { return std::make_unique<CConnectionAttributes>(); },
        [&](auto& r, IStream* s) {
            const HRESULT hr = r->Load(&doc, s, readVersion);
            // What is written is the current form, whatever was read.
            readVersion = CConnectionAttributes::kCurrentVersion;
            return hr == S_OK ? hr : E_FAIL;
        },
        [&](auto& r, IStream* s) {
            const std::uint32_t expected = r->GetSize();
            const HRESULT hr = r->Save(&doc, s);
            ULARGE_INTEGER end{};
            FUZZ_CHECK(s->Seek(MakeLargeInteger(0), STREAM_SEEK_CUR, &end) == S_OK);
            FUZZ_CHECK(FAILED(hr) || end.QuadPart == expected);
            return hr;
        });
    return 0;
}
