/*
 * Holds the layout of the event list's columns and the name and colour of each event kind, and
 * hands out pointers to both tables. The column table is shared and rewritten in place when the
 * language changes, so a pointer obtained earlier sees the new widths and starts. The kind table
 * is constant and is searched from the top.
 */
#include "ui/views/midi/ev_tables.h"

#include "model/events/event.h"
#include "ui/framework/controls/console_services.h"

namespace {

constexpr int kEnglishWidths[kEventListColumns] = {2, 5, 12, 13, 4, 12, 20, 8, 10};

// The starts must agree with the widths: 0 + 2 + 1 = 3, 3 + 5 + 1 = 9, 9 + 12 + 1 = 22.
EventListColumn g_columns[kEventListColumns] = {
    {0, 2, 16731, 0},   {1, 5, 16732, 3},    {2, 12, 16733, 9},
    {3, 13, 16734, 22}, {4, 4, 16735, 36},   {5, 12, 16736, 41},
    {6, 20, 16739, 54}, {7, 8, 16737, 75},   {8, 10, 16738, 84},
};

constexpr EventListKind kKinds[kEventListKinds] = {
    {CEvent::NOTE, 16724, kColorEventNote},
    {CEvent::KEYAFT, 16725, kColorEventKeyAft},
    {CEvent::CONTROL, 16726, kColorEventControl},
    {CEvent::PATCH, 16727, kColorEventPatch},
    {CEvent::CHANAFT, 16728, kColorEventChanAft},
    {CEvent::WHEEL, 16729, kColorEventWheel},
    {CEvent::SYSX, 16730, kColorEventSysx},
    {CEvent::TEXT, 16762, kColorEventMeta},
    {CEvent::LYRIC, 16836, kColorEventMeta},
    {CEvent::MCI, 16837, kColorEventMeta},
    {CEvent::WAVE, 16838, kColorEventMeta},
    {CEvent::EXPRESSION, 16853, kColorEventMeta},
    {CEvent::HAIRPIN, 16854, kColorEventMeta},
    {CEvent::CHORD, 16855, kColorEventMeta},
    {CEvent::SYSXDATA, 16990, kColorEventSysx},
    {CEvent::RPN, 16991, kColorEventControl},
    {CEvent::NRPN, 16992, kColorEventControl},
    {CEvent::SHAPE, 18163, kColorEventControl},
};

}  // namespace

EventListColumn* GetEventListColumns() {
    return g_columns;
}

void RecomputeEventListColumns(BOOL japanese) {
    // The English widths go in first, so a change back from Japanese leaves nothing behind. With
    // Japanese, the starts become 0, 3, 9, 24, 39, 44, 59, 80 and 89.
    for (int c = 0; c < kEventListColumns; ++c)
        g_columns[c].width = kEnglishWidths[c];
    if (japanese) {
        g_columns[2].width = 14;
        g_columns[3].width = 14;
        g_columns[5].width = 14;
        g_columns[6].width = 20;
    }
    g_columns[0].start = 0;
    for (int c = 0; c + 1 < kEventListColumns; ++c)
        g_columns[c + 1].start = g_columns[c].start + g_columns[c].width + 1;
}

const EventListKind* GetEventListKinds() {
    return kKinds;
}

int GetKindRow(std::uint8_t kind) {
    for (int r = 0; r < kEventListKinds; ++r)
        if (kKinds[r].kind == kind)
            return r;
    return 1;
}
