// The event list's process-wide tables: the nine columns (width and start in average character
// widths, title string) and the eighteen event kinds (name string and screen colour).
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/ui/win_types.h"

struct EventListColumn {
    int id;
    int width;
    UINT title;
    int start;
};

inline constexpr int kEventListColumns = 9;

// The table; its starts are those of the last RecomputeEventListColumns (English widths until
// the first call).
EventListColumn* GetEventListColumns();
// The widths of the language (Japanese widens the SMPTE, measure:beat:tick and kind columns to
// 14), then every start the previous start plus its width plus one.
void RecomputeEventListColumns(BOOL japanese);

struct EventListKind {
    std::uint8_t kind;
    UINT name;
    int colour;
};

inline constexpr int kEventListKinds = 18;
const EventListKind* GetEventListKinds();
// The kind table's row of an event kind (channel nibble already cleared); 1 for other kinds.
int GetKindRow(std::uint8_t kind);

// Texts of the list.
inline constexpr UINT kIdsEventListNoChannel = 16740;
inline constexpr UINT kIdsEventListPrintFace = 16742;
inline constexpr UINT kIdsEventListPrintTitle = 16743;
inline constexpr UINT kIdsEventListCrescendo = 16856;
inline constexpr UINT kIdsEventListDiminuendo = 16857;
inline constexpr UINT kIdsEventListSamples = 16979;
inline constexpr UINT kIdsEventListTitle = 17235;
inline constexpr UINT kIdsEventListOneTrack = 17274;
inline constexpr UINT kIdsEventListSeveralTracks = 17275;
inline constexpr UINT kIdsEventListGrooveClip = 17543;
inline constexpr UINT kIdsEventListShapeValues = 18169;
inline constexpr UINT kIdsEventListTypeTitle = 18178;
// Bank-select methods 0..3 and the shape curve kinds 1, 2, 4, 8, 16.
inline constexpr UINT kIdsBankMethod[4] = {16571, 16573, 16572, 16574};
inline constexpr UINT kIdsShapeCurve[5] = {18164, 18165, 18166, 18167, 18168};
