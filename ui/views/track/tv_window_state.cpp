/*
 * Converts a track view's window state between a record in memory and little-endian byte images in
 * a stream. Writing produces one 176-byte form, while reading picks a versioned layout or one of
 * three older fixed layouts by GUID. Both directions go through lists of offset and field pointer
 * pairs, so a short read fills the fields that arrived whole and leaves the rest as the caller set
 * them. The caller therefore puts its defaults in the record before reading. The remaining
 * functions fill part of a record from the live view and bring stored zooms, snap amounts and
 * placements into usable ranges.
 */
#include "ui/views/track/tv_window_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Eleven 32-bit words: three leading fields, two points of two and a rectangle of four.
constexpr std::uint32_t kPlacementBytes = 44;

// One 32-bit field of a record image: its offset and where it lives in the record.
struct TVStateSlot {
    std::uint32_t offset;
    std::int32_t* field;
};

// The index order is the stored order of the placement, shared by the current and older forms.
// Indexes run from 0 to 10, with 10 served by the default case.
std::int32_t* placementWord(WINDOWPLACEMENT& wp, int i) {
    switch (i) {
    case 0: return reinterpret_cast<std::int32_t*>(&wp.length);
    case 1: return reinterpret_cast<std::int32_t*>(&wp.flags);
    case 2: return reinterpret_cast<std::int32_t*>(&wp.showCmd);
    case 3: return &wp.ptMinPosition.x;
    case 4: return &wp.ptMinPosition.y;
    case 5: return &wp.ptMaxPosition.x;
    case 6: return &wp.ptMaxPosition.y;
    case 7: return &wp.rcNormalPosition.left;
    case 8: return &wp.rcNormalPosition.top;
    case 9: return &wp.rcNormalPosition.right;
    default: return &wp.rcNormalPosition.bottom;
    }
}

// The 32-bit fields of the current form by their offsets in the 176-byte image (the version at 0
// and the two bytes at 168 and 169 are handled apart).
std::vector<TVStateSlot> currentSlots(TVWindowStateRecord& r) {
    std::vector<TVStateSlot> slots;
    slots.reserve(48);
    for (int i = 0; i < 11; ++i)
        slots.push_back({4 + 4 * static_cast<std::uint32_t>(i), placementWord(r.placement, i)});
    const std::pair<std::uint32_t, std::int32_t*> rest[] = {
        {48, &r.stripColumnWidth}, {52, &r.horizontalZoom},   {56, &r.trackRowZoom},
        {60, &r.snapOn},           {64, &r.snapChoice},       {68, &r.snapAmount},
        {72, &r.snapGridValue1},   {76, &r.snapGridValue2},   {80, &r.snapMode},
        {84, &r.selectedTab},      {88, &r.snapGridEnabled},  {96, &r.documentValue},
        {104, &r.trackRowHeight},  {108, &r.busRowHeight},    {112, &r.displayFormat},
        {120, &r.scaleShown},      {124, &r.scaleLabelMode},  {128, &r.fadeKinds[0]},
        {132, &r.fadeKinds[1]},    {136, &r.fadeKinds[2]},    {140, &r.fadeKinds[3]},
        {144, &r.navigatorShown},  {148, &r.navigatorHeight}, {152, &r.navigatorHZoomPlus1},
        {156, &r.navigatorVZoomPlus1}, {160, &r.videoRowHeight}, {164, &r.videoRowShown},
    };
    for (const auto& [offset, field] : rest)
        slots.push_back({offset, field});
    return slots;
}

// Shifting an unsigned copy gives the same bytes on any host, also for negative values: -1 becomes
// four 0xFF bytes.
void putWord(std::uint8_t* at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
    at[2] = static_cast<std::uint8_t>(v >> 16);
    at[3] = static_cast<std::uint8_t>(v >> 24);
}

std::int32_t getWord(const std::uint8_t* at) {
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
    // sign of an int.
    return static_cast<std::int32_t>(std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) |
                                     (std::uint32_t{at[2]} << 16) | (std::uint32_t{at[3]} << 24));
}

// Reads up to `count` bytes (at most the buffer) and answers how many arrived; a stream that
// delivers in pieces is asked again until it gives nothing more.
std::uint32_t readUpTo(CFile* file, std::uint8_t* buffer, std::uint32_t count) {
    std::uint32_t got = 0;
    while (got < count) {
        const std::uint32_t n = file->Read(buffer + got, count - got);
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// Copies every slot whose four bytes lie within the received part of the image.
void takeSlots(const std::vector<TVStateSlot>& slots, const std::uint8_t* image, std::uint32_t imageStart,
               std::uint32_t received) {
    for (const TVStateSlot& slot : slots) {
        // Skipping these first keeps the unsigned subtraction below from wrapping round to a huge
        // offset.
        if (slot.offset < imageStart)
            continue;
        const std::uint32_t at = slot.offset - imageStart;
        // A field cut off by the end of the data keeps its old value. With a start of 4 and 84
        // bytes received, the slot at 84 lies at 80 and is taken, while the one at 88 lies at 84
        // and is not.
        if (at + 4 <= received)
            *slot.field = getWord(image + at);
    }
}

}  // namespace

TVWindowStateRecord TVWindowStateRecord::Defaults(std::int32_t displayFormat) {
    TVWindowStateRecord r;
    r.displayFormat = displayFormat;
    return r;
}

// Counts the bytes after the version word, so version 10 gives 172 of the 176. Each length ends
// just behind the last field its version holds: version 5 ends at offset 120, after the display
// format at 112 and the unused word at 116. The result must not exceed 172, because the reader's
// buffer has no more room. An unknown version gives -1.
std::int32_t TVWindowStateRestLength(std::int32_t version) {
    switch (version) {
    case 1: return 84;
    case 2: return 92;
    case 3: return 100;
    case 4: return 108;
    case 5: return 116;
    case 6: return 124;
    case 7:
    case 8: return 140;
    case 9: return 156;
    case 10: return 172;
    default: return -1;
    }
}

// The reader takes any GUID accepted here that it does not match by name as the 60-byte form, so a
// GUID added to this list needs its own branch there.
BOOL IsTrackViewStateGuid(const GUID& guid) {
    for (const GUID& g : {kTrackViewTypeGuid, kTrackViewGuidV2, kTrackViewGuid72, kTrackViewGuid68, kTrackViewGuid60}) {
        if (guid == g)
            return TRUE;
    }
    return FALSE;
}

BOOL WriteTVWindowState(CFile* file, const TVWindowStateRecord& record) {
    if (!file)
        return FALSE;
    // The slot table needs pointers to non-const fields, so it is built over a copy.
    TVWindowStateRecord copy = record;
    std::array<std::uint8_t, TVWindowStateRecord::kBytes> image{};
    // The version written is the current one, whatever version the record was read with.
    putWord(image.data(), TVWindowStateRecord::kVersion);
    for (const TVStateSlot& slot : currentSlots(copy))
        putWord(image.data() + slot.offset, *slot.field);
    image[168] = copy.videoFlagA;
    image[169] = copy.videoFlagB;
    // The last six bytes are filled with 0xFF; they have no slot, and reading passes over them.
    image[170] = image[171] = 0xFF;
    putWord(image.data() + 172, -1);
    return SUCCEEDED(file->Write(image.data(), TVWindowStateRecord::kBytes)) ? TRUE : FALSE;
}

TVStateForm ReadTVWindowState(CFile* file, const GUID& guid, std::int32_t projectTimebase,
                              TVWindowStateRecord* record) {
    if (!file || !record || !IsTrackViewStateGuid(guid))
        return TVStateForm::kNone;
    std::array<std::uint8_t, TVWindowStateRecord::kBytes> image{};
    TVWindowStateRecord& r = *record;

    if (guid == kTrackViewTypeGuid || guid == kTrackViewGuidV2) {
        if (readUpTo(file, image.data(), 4) < 4)
            return TVStateForm::kCurrent;
        r.version = getWord(image.data());
        const std::int32_t rest = TVWindowStateRestLength(r.version);
        // With an unknown version the layout cannot be located, so reading stops after the version
        // word. The form is still reported as current and the other fields stay as they were.
        if (rest < 0)
            return TVStateForm::kCurrent;
        const std::uint32_t received = readUpTo(file, image.data() + 4, static_cast<std::uint32_t>(rest));
        takeSlots(currentSlots(r), image.data() + 4, 4, received);
        // Of the known versions just 10 is long enough to reach this; shorter ones leave both
        // flags alone.
        if (received >= 166) {  // offsets 168 and 169, counted from 4
            r.videoFlagA = image[168];
            r.videoFlagB = image[169];
        }
        return TVStateForm::kCurrent;
    }

    // The older forms: placement, then a run of words in the current form's order.
    TVStateForm form;
    std::uint32_t size;
    if (guid == kTrackViewGuid72) {
        form = TVStateForm::kForm72;
        size = 72;
    } else if (guid == kTrackViewGuid68) {
        form = TVStateForm::kForm68;
        size = 68;
    } else {
        form = TVStateForm::kForm60;
        size = 60;
    }
    // These values are set before the slots are taken, because the older forms lack most of them.
    // The 72-byte form does carry the selected tab, which then replaces the zero.
    r.version = 0;
    r.selectedTab = 0;
    r.snapGridValue1 = 0;
    r.snapGridValue2 = 0;
    r.snapMode = 0;
    if (form == TVStateForm::kForm60)
        r.snapAmount = TVWindowStateRecord::kWholeNoteTicks;
    const std::uint32_t received = readUpTo(file, image.data(), size);
    std::vector<TVStateSlot> slots;
    for (int i = 0; i < 11; ++i)
        slots.push_back({4 * static_cast<std::uint32_t>(i), placementWord(r.placement, i)});
    std::int32_t* words[] = {&r.stripColumnWidth, &r.horizontalZoom, &r.trackRowZoom, &r.snapOn,
                             &r.snapChoice,       &r.snapAmount,     &r.selectedTab};
    // The size decides how many words follow the placement: 72 bytes give all seven, 68 give six,
    // ending with the snap amount, and 60 give four, ending with the snap switch.
    for (std::uint32_t i = 0; kPlacementBytes + 4 * i + 4 <= size; ++i)
        slots.push_back({kPlacementBytes + 4 * i, words[i]});
    takeSlots(slots, image.data(), 0, received);
    // The 68-byte form keeps its amount (offset 64) in the project's own ticks.
    if (form == TVStateForm::kForm68 && received >= 68)
        r.snapAmount = TVSnapAmountFromProjectTicks(r.snapAmount, projectTimebase);
    return form;
}

void CaptureTVWindowStateView(const TVWindowStateView& view, TVWindowStateRecord* record) {
    TVWindowStateRecord& r = *record;
    // A shown row of zero height counts as hidden, yet its stored height becomes 40, so that a
    // usable height is kept.
    const BOOL navigatorShown = view.navigatorRowShown && view.navigatorRowHeight != 0;
    r.navigatorShown = navigatorShown ? 1 : 0;
    if (view.navigatorRowShown)
        r.navigatorHeight = view.navigatorRowHeight != 0 ? view.navigatorRowHeight : 40;
    else
        r.navigatorHeight = view.navigatorHiddenHeight;
    // Zero stands for no navigator, so real zoom values are stored one higher: zoom 0 is written
    // as 1.
    r.navigatorHZoomPlus1 = view.navigatorExists ? view.navigatorHZoom + 1 : 0;
    r.navigatorVZoomPlus1 = view.navigatorExists ? view.navigatorVZoom + 1 : 0;
    r.videoRowShown = view.videoRowShown ? 1 : 0;
    r.videoRowHeight = view.videoRowShown ? view.videoRowCurrentHeight : std::max(view.videoRowRemembered, 50);
    r.videoFlagA = view.videoPaneExists ? view.videoFlagA : 1;
    r.videoFlagB = view.videoPaneExists ? view.videoFlagB : 0;
    r.snapOn = view.snapOn ? 1 : 0;
    r.snapGridValue1 = view.snapOn ? view.snapGridValue1 : 1;
    r.snapGridValue2 = view.snapOn ? view.snapGridValue2 : 0;
}

float TVStoredZoomToRuler(std::int32_t stored) {
    // Whole values from 1 to 3200000 pass unchanged; zero and negatives become 0.25.
    return std::clamp(static_cast<float>(stored), 0.25f, 3200000.0f);
}

std::int32_t TVRowZoomForFaders(std::int32_t stored) { return std::clamp(stored, 3, 96); }

std::int32_t TVSnapAmountFromProjectTicks(std::int32_t amount, std::int32_t timebase) {
    if (timebase <= 0)
        return amount;
    // Scales to 960 ticks per timebase unit in floating point, so the product cannot overflow an
    // integer. The added half makes the truncating cast round non-negative amounts: 120 at
    // timebase 480 gives 240.5, hence 240.
    const double ticks = static_cast<double>(amount) / timebase * 960.0 + 0.5;
    // Far outside the tick range the stored value cannot be a snap amount: keep it in range.
    return static_cast<std::int32_t>(std::clamp(ticks, -2147483648.0, 2147483647.0));
}

BOOL FitTVStoredPlacement(WINDOWPLACEMENT* placement, SIZE virtualScreen, SIZE mainClient, int captionHeight) {
    RECT& r = placement->rcNormalPosition;
    auto coordinate = [](LONG v) { return static_cast<LONG>(std::clamp<LONG>(v, -32768, 32767)); };
    // Swapped edges are put in order, and the limits keep the width and height subtractions below
    // from overflowing.
    r = RECT{coordinate(std::min(r.left, r.right)), coordinate(std::min(r.top, r.bottom)),
             coordinate(std::max(r.left, r.right)), coordinate(std::max(r.top, r.bottom))};
    // Must be decided before an oversized height resets the top to 0. With a caption of 23, a top
    // of -40 gives -17 and asks for maximising, while -24 gives -1 and does not.
    const BOOL maximise = static_cast<std::int64_t>(r.top) + captionHeight < -1 ? TRUE : FALSE;
    // A width equal to the virtual screen is kept. A wider one is replaced by the main client's:
    // for a client of 1200 the edges become 0 and 1199.
    if (r.right - r.left > virtualScreen.cx) {
        r.left = 0;
        r.right = std::max<LONG>(mainClient.cx - 1, 0);
    }
    if (r.bottom - r.top > virtualScreen.cy) {
        r.top = 0;
        r.bottom = std::max<LONG>(mainClient.cy - 1, 0);
    }
    for (POINT* p : {&placement->ptMinPosition, &placement->ptMaxPosition})
        *p = POINT{coordinate(p->x), coordinate(p->y)};
    return maximise;
}
