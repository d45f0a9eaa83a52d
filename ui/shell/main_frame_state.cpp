/*
 * Holds the fixed toolbar table and converts window state between structures and little-endian
 * byte records. The encoders and decoders share four small helpers that write and read one 32-bit
 * field at a given offset, so a field's offset has to agree in both directions. The geometry
 * functions work purely on the rectangles passed in; FitRectOnScreen relies on RectsMeet to decide
 * whether it has to act.
 */
#include "ui/shell/main_frame_state.h"

#include <algorithm>

#include "platform/ui/gdi.h"

namespace shell {

namespace {

// Shifting instead of copying memory makes the byte order independent of the processor: 44 becomes
// 2C 00 00 00.
void putU32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t getU32(const std::uint8_t* in) {
    std::uint32_t v = 0;
    // The cast comes before the shift because a byte is promoted to a signed int, where a top byte
    // of 0x80 or more would reach the sign bit.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return v;
}

// Signed values travel as their two's complement pattern, so -1 is stored as FF FF FF FF and
// getI32 brings it back.
void putI32(std::uint8_t* out, std::int32_t v) { putU32(out, static_cast<std::uint32_t>(v)); }
std::int32_t getI32(const std::uint8_t* in) { return static_cast<std::int32_t>(getU32(in)); }

}  // namespace

const std::array<ToolbarRow, kToolbarRows>& ToolbarTable() {
    // Built on the first call and shared afterwards, so the returned reference stays valid. The
    // rows that load their buttons have docking 0, the others 1.
    static const std::array<ToolbarRow, kToolbarRows> table{{
        {156, TRUE, 16443, TRUE, 0, {820, 1097, 1095, 820, 1096}, 32946},
        {395, FALSE, 16452, TRUE, 1, {821, 1090, 1134, 821, 1091}, 33025},
        {161, TRUE, 16445, TRUE, 0, {822, 1137, 1138, 1139, 1140}, 32944},
        {356, FALSE, 16448, TRUE, 1, {816, 1115, 1116, 816, 1114}, 32973},
        {392, FALSE, 16447, TRUE, 1, {823, 1129, 1127, 823, 1128}, 33024},
        {390, FALSE, 16449, TRUE, 1, {812, 1113, 1110, 1111, 1112}, 33023},
        {194, TRUE, 16444, TRUE, 0, {808, 1093, 1094, 808, 1092}, 32945},
        {360, FALSE, 16451, TRUE, 1, {824, 1126, 1122, 1123, 1125}, 32975},
        {976, FALSE, 18422, TRUE, 1, {0, 0, 0, 0, 0}, 33816},
        {553, FALSE, 16952, FALSE, 1, {827, 1100, 1101, 1098, 1099}, 33150},
        {364, FALSE, 16450, FALSE, 1, {826, 1133, 1130, 1131, 1132}, 32974},
        {603, TRUE, 18060, FALSE, 0, {1119, 1121, 1117, 1118, 1120}, 33285},
        {688, FALSE, 17077, FALSE, 1, {809, 1105, 1102, 1103, 1104}, 33443},
        {389, FALSE, 16446, FALSE, 1, {825, 1141, 1142, 1143, 1144}, 33011},
        {924, FALSE, 17521, FALSE, 1, {1107, 1109, 1106, 0, 1108}, 32959},
    }};
    return table;
}

std::array<std::uint8_t, kPlacementRecordSize> EncodePlacement(const WINDOWPLACEMENT& p) {
    std::array<std::uint8_t, kPlacementRecordSize> out{};
    // The record's own size is written, whatever p.length holds.
    putU32(&out[0], static_cast<std::uint32_t>(kPlacementRecordSize));
    putU32(&out[4], p.flags);
    putU32(&out[8], p.showCmd);
    putI32(&out[12], p.ptMinPosition.x);
    putI32(&out[16], p.ptMinPosition.y);
    putI32(&out[20], p.ptMaxPosition.x);
    putI32(&out[24], p.ptMaxPosition.y);
    putI32(&out[28], p.rcNormalPosition.left);
    putI32(&out[32], p.rcNormalPosition.top);
    putI32(&out[36], p.rcNormalPosition.right);
    putI32(&out[40], p.rcNormalPosition.bottom);
    return out;
}

std::optional<WINDOWPLACEMENT> DecodePlacement(const std::uint8_t* data, std::size_t size) {
    if (!data || size != kPlacementRecordSize) return std::nullopt;
    WINDOWPLACEMENT p{};
    p.length = static_cast<UINT>(kPlacementRecordSize);
    p.flags = getU32(&data[4]);
    p.showCmd = getU32(&data[8]);
    p.ptMinPosition = POINT{getI32(&data[12]), getI32(&data[16])};
    p.ptMaxPosition = POINT{getI32(&data[20]), getI32(&data[24])};
    p.rcNormalPosition = RECT{getI32(&data[28]), getI32(&data[32]), getI32(&data[36]), getI32(&data[40])};
    return p;
}

std::array<std::uint8_t, kBarRectRecordSize> EncodeBarRect(const RECT& r) {
    std::array<std::uint8_t, kBarRectRecordSize> out{};
    putI32(&out[0], r.left);
    putI32(&out[4], r.top);
    putI32(&out[8], r.right);
    putI32(&out[12], r.bottom);
    return out;
}

std::optional<RECT> DecodeBarRect(const std::uint8_t* data, std::size_t size) {
    if (!data || size != kBarRectRecordSize) return std::nullopt;
    return RECT{getI32(&data[0]), getI32(&data[4]), getI32(&data[8]), getI32(&data[12])};
}

bool RectsMeet(const RECT& a, const RECT& b) {
    // Right and bottom edges are exclusive, so rectangles that merely touch do not meet, nor does
    // an empty one.
    RECT common{};
    return IntersectRect(&common, &a, &b) != FALSE;
}

bool FitRectOnScreen(RECT& rect, const RECT& virtualScreen, const RECT& workArea) {
    // Even a partly visible rectangle is left alone.
    if (RectsMeet(rect, virtualScreen)) return false;
    // Widths in 64 bits: a damaged record may hold any corner.
    const std::int64_t areaW = std::int64_t{workArea.right} - workArea.left;
    const std::int64_t areaH = std::int64_t{workArea.bottom} - workArea.top;
    // The lower limit of 1 catches inverted or empty rectangles. On a work area of 1920 by 1040, a
    // rectangle 800 by 600 keeps its size and lands at 560, 220; one 2500 wide shrinks to 1920 and
    // starts at the left edge.
    const std::int64_t w = std::clamp<std::int64_t>(std::int64_t{rect.right} - rect.left, 1, std::max<std::int64_t>(areaW, 1));
    const std::int64_t h = std::clamp<std::int64_t>(std::int64_t{rect.bottom} - rect.top, 1, std::max<std::int64_t>(areaH, 1));
    rect.left = workArea.left + static_cast<LONG>((areaW - w) / 2);
    rect.top = workArea.top + static_cast<LONG>((areaH - h) / 2);
    rect.right = rect.left + static_cast<LONG>(w);
    rect.bottom = rect.top + static_cast<LONG>(h);
    return true;
}

RECT NextDockRect(const RECT& leftBar, int barWidth, int frameRight) {
    RECT r = leftBar;
    const int height = leftBar.bottom - leftBar.top;
    // barWidth decides just the row; the result keeps the left bar's size. With frameRight 500, a
    // left bar {100, 50, 300, 76} and a width of 200, the sum reaches the edge exactly and the
    // result is {0, 77, 200, 103}.
    if (leftBar.right + barWidth >= frameRight) {
        // The width has to be taken before left is set to 0.
        r.right -= r.left;
        r.left = 0;
        r.top += height + 1;
        r.bottom += height + 1;
    } else {
        r.left += 1;
        r.right += 1;
    }
    return r;
}

}  // namespace shell
