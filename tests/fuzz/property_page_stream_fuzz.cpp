// A generic property page's saved values (a bool, an int, a double and a text) read from the
// input. When they read, the page is saved again; a second page must read that and save the
// same bytes.
#include <memory>

#include "tests/fuzz/fuzz_support.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"

namespace {

class SavedPage : public CGenPropertyPage {
public:
    SavedPage() : CGenPropertyPage(0, 0) {
        BindProperty(-1, &flag);
        BindProperty(-1, &count);
        BindProperty(-1, &gain);
        BindProperty(-1, &name);
    }
    CPropBool flag{FALSE};
    CPropInt count{0, -1000, 1000};
    CPropDouble gain{0.0, -100.0, 100.0};
    CPropText name{CString(u""), 64};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReadSaveReadBack(
        std::span<const std::uint8_t>(data, size), [] { return std::make_unique<SavedPage>(); },
        [](auto& page, IStream* s) { return page->Load(s); },
        [](auto& page, IStream* s) { return page->Save(s, TRUE); });
    return 0;
}
