// A track-view strip's saved state: the strip record, then the layout record of one of its
// controls. A record that reads must save, read into a fresh strip or control and save to the
// same bytes; a record that does not read must leave the file where it was.
#include <cstdlib>
#include <cstring>

#include "foundation/persist/legacy_file.h"
#include "platform/ui/application.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/bare_strip.h"

namespace {

using FuzzStrip = vexil_test::BareStrip;

struct World {
    World() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FUZZ_CHECK(platform::ui::startApplication());
    }
};

fuzz::Image SaveStrip(FuzzStrip& strip) {
    auto out = fuzz::StreamOf({});
    CFile file(out.Get());
    FUZZ_CHECK(strip.SaveState(&file));
    return fuzz::BytesOf(out.Get());
}

fuzz::Image SaveControl(CTVControl& control) {
    auto out = fuzz::StreamOf({});
    CFile file(out.Get());
    FUZZ_CHECK(control.SaveState(&file));
    return fuzz::BytesOf(out.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    auto stream = fuzz::StreamOf({data, size});
    CFile file(stream.Get());
    FuzzStrip strip;
    if (strip.LoadState(&file)) {
        const fuzz::Image first = SaveStrip(strip);
        FUZZ_CHECK(first.size() == 84);
        auto again = fuzz::StreamOf(first);
        CFile second(again.Get());
        FuzzStrip copy;
        FUZZ_CHECK(copy.LoadState(&second));
        FUZZ_CHECK(SaveStrip(copy) == first);
    } else {
        FUZZ_CHECK(file.Seek(0) == 0);
    }
    const std::int64_t at = file.Seek(0);
    if (strip.name->LoadState(&file)) {
        const fuzz::Image first = SaveControl(*strip.name);
        FUZZ_CHECK(first.size() == 40);
        auto again = fuzz::StreamOf(first);
        CFile second(again.Get());
        FuzzStrip copy;
        FUZZ_CHECK(copy.name->LoadState(&second));
        FUZZ_CHECK(SaveControl(*copy.name) == first);
    } else {
        FUZZ_CHECK(file.Seek(0) == at);
    }
    return 0;
}
