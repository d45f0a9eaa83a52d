// A colour set or the colours page's stream: the byte count and the colour blob, read into the
// screen colour table. A blob that loaded must save as 800 bytes that load back to the same
// table.
#include "tests/fuzz/fuzz_support.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/dialogs/base/screen_colors_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ResetScreenColors();
    auto stream = fuzz::StreamOf({data, size});
    if (LoadScreenColorBlob(stream.Get()) != S_OK) {
        for (int i = 0; i < kScreenColorCount; ++i)
            FUZZ_CHECK(GetScreenColorValue(i) == GetDefaultScreenColors()[i].color);
        DeleteColorGdiObjects();
        return 0;
    }
    auto saved = fuzz::StreamOf({});
    FUZZ_CHECK(SaveScreenColorBlob(saved.Get()) == S_OK);
    const auto bytes = fuzz::BytesOf(saved.Get());
    FUZZ_CHECK(bytes.size() == 4 + kScreenColorBlobBytes);
    ResetScreenColors();
    auto again = fuzz::StreamOf(bytes);
    FUZZ_CHECK(LoadScreenColorBlob(again.Get()) == S_OK);
    auto resaved = fuzz::StreamOf({});
    FUZZ_CHECK(SaveScreenColorBlob(resaved.Get()) == S_OK);
    FUZZ_CHECK(fuzz::BytesOf(resaved.Get()) == bytes);
    DeleteColorGdiObjects();
    return 0;
}
