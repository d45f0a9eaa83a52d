// The time views' saved state and "Big Time" values. The first byte picks the reader: 0 the
// 44-byte window placement (only that size loads; what loads must write and read back to the
// same placement), 1 the colour text (a colour or the default, and a colour written as "%ld"
// reads back the same), 2 the font size (always 8 to 96 points).
#include <cstring>

#include "tests/fuzz/fuzz_support.h"
#include "ui/views/time/big_time_view.h"
#include "ui/views/time/time_view_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t* rest = data + 1;
    const std::size_t n = size - 1;
    switch (data[0] % 3) {
        case 0: {
            WINDOWPLACEMENT wp{};
            const bool read = time_views::ReadPlacementState(rest, n, &wp);
            FUZZ_CHECK(read == (n == time_views::kPlacementStateBytes));
            if (!read)
                return 0;
            std::uint8_t written[time_views::kPlacementStateBytes];
            time_views::WritePlacementState(wp, written);
            FUZZ_CHECK(std::memcmp(written + 4, rest + 4, n - 4) == 0);
            WINDOWPLACEMENT again{};
            FUZZ_CHECK(time_views::ReadPlacementState(written, sizeof written, &again));
            FUZZ_CHECK(std::memcmp(&again.rcNormalPosition, &wp.rcNormalPosition, sizeof wp.rcNormalPosition) == 0);
            FUZZ_CHECK(again.flags == wp.flags && again.showCmd == wp.showCmd);
            return 0;
        }
        case 1: {
            CString text;
            for (std::size_t i = 0; i + 1 < n; i += 2)
                text += CString(std::u16string(1, static_cast<char16_t>(rest[i] | (rest[i + 1] << 8))).c_str());
            const COLORREF colour = time_views::ParseBigTimeColour(text);
            FUZZ_CHECK(colour <= 0xFFFFFF);
            CString written;
            written.Format(u"%ld", static_cast<long>(colour));
            FUZZ_CHECK(time_views::ParseBigTimeColour(written) == colour);
            return 0;
        }
        default: {
            std::int64_t value = 0;
            std::memcpy(&value, rest, std::min<std::size_t>(n, sizeof value));
            const int points = time_views::CheckBigTimeSize(value);
            FUZZ_CHECK(points >= 8 && points <= 96);
            FUZZ_CHECK(points == value || points == 30);
            return 0;
        }
    }
}
