// The track view's window-state record: placement, pane sizes, zoom, snap settings, the
// selected strip tab and the visibility of the navigator, the video row and the inspector, as
// one binary record at the head of the track view's part of a window-layout stream or of a
// project's window data. The strip panes and the inspector append their own records after it.
//
// The current form is 176 bytes at version 10 (a version word and a rest whose length the
// version selects); three older unversioned forms (72, 68 and 60 bytes) are read under the
// older view-type GUIDs and never written. Reading is bounded by the record: exactly the bytes
// of the form are asked of the stream, nothing read drives an allocation or a skip, a field the
// stream did not deliver keeps its default, and an unknown version reads nothing more.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "foundation/persist/legacy_file.h"
#include "platform/com/guid.h"
#include "platform/ui/win_types.h"

// The view-type GUIDs the track view was stored under, newest first.
inline constexpr GUID kTrackViewTypeGuid = platform::com::guidOf("{34CB2D72-DE19-48A8-9B63-FC135CD18336}");
inline constexpr GUID kTrackViewGuidV2 = platform::com::guidOf("{D3B2F743-5656-436E-B030-90A21E6F4E6A}");
inline constexpr GUID kTrackViewGuid72 = platform::com::guidOf("{C19BB89E-0F3C-4DA9-B4F6-64BC1F0B3C5D}");
inline constexpr GUID kTrackViewGuid68 = platform::com::guidOf("{8EA627E0-304B-11D2-AF6A-00104BC9200C}");
inline constexpr GUID kTrackViewGuid60 = platform::com::guidOf("{14646780-F781-11CF-B2A5-00AA0061EA5D}");

// Which form a record was read in.
enum class TVStateForm : std::int32_t {
    kNone = 0,     // not one of the track view's GUIDs: nothing read
    kCurrent = 1,  // versioned (any version, known or not)
    kForm72 = 2,
    kForm68 = 3,
    kForm60 = 4,
};

struct TVWindowStateRecord {
    static constexpr std::int32_t kVersion = 10;
    static constexpr std::uint32_t kBytes = 176;
    // The snap amount the 60-byte form implies: a whole note.
    static constexpr std::int32_t kWholeNoteTicks = 3840;

    std::int32_t version = 0;
    WINDOWPLACEMENT placement{};
    std::int32_t stripColumnWidth = 0;  // pixels; average character widths before version 8
    std::int32_t horizontalZoom = 0;    // truncated
    std::int32_t trackRowZoom = 0;
    std::int32_t snapOn = 0;
    std::int32_t snapChoice = 0;
    std::int32_t snapAmount = 0;        // 960-per-quarter ticks
    std::int32_t snapGridValue1 = 0;
    std::int32_t snapGridValue2 = 0;
    std::int32_t snapMode = 0;
    std::int32_t selectedTab = 0;
    std::int32_t snapGridEnabled = 1;
    std::int32_t documentValue = 1;
    std::int32_t trackRowHeight = 1000;
    std::int32_t busRowHeight = 0;
    std::int32_t displayFormat = 0;
    std::int32_t scaleShown = 1;
    std::int32_t scaleLabelMode = 1;
    std::int32_t fadeKinds[4] = {2, -2, 2, -2};
    std::int32_t navigatorShown = 0;
    std::int32_t navigatorHeight = 0;
    std::int32_t navigatorHZoomPlus1 = 0;
    std::int32_t navigatorVZoomPlus1 = 0;
    std::int32_t videoRowHeight = 50;
    std::int32_t videoRowShown = 0;
    std::uint8_t videoFlagA = 1;
    std::uint8_t videoFlagB = 0;

    // The defaults a reader starts from; the display format is the ruler's current one.
    static TVWindowStateRecord Defaults(std::int32_t displayFormat);
};

// The length of the rest of a versioned record after the version word; -1 for an unknown
// version.
std::int32_t TVWindowStateRestLength(std::int32_t version);
// Whether a GUID names the track view in any of its forms.
BOOL IsTrackViewStateGuid(const GUID& guid);

// Writes the current form (176 bytes, version 10, whatever `record.version` holds); the reserved
// words at 92, 100 and 116 are written as 0. FALSE when the stream refused a byte.
BOOL WriteTVWindowState(CFile* file, const TVWindowStateRecord& record);

// Reads a record of the form the GUID names into `record`, which holds the defaults on entry
// (TVWindowStateRecord::Defaults). projectTimebase converts the 68-byte form's snap amount (a
// positive timebase only). Answers the form read; kNone reads nothing.
TVStateForm ReadTVWindowState(CFile* file, const GUID& guid, std::int32_t projectTimebase,
                              TVWindowStateRecord* record);

// What the frame shows, for the parts of the record that depend on more than one value.
struct TVWindowStateView {
    BOOL navigatorExists = FALSE;
    BOOL navigatorRowShown = FALSE;
    std::int32_t navigatorRowHeight = 0;    // while shown
    std::int32_t navigatorHiddenHeight = 0; // the outer splitter's stored height while hidden
    std::int32_t navigatorHZoom = 0;
    std::int32_t navigatorVZoom = 0;
    BOOL videoRowShown = FALSE;
    std::int32_t videoRowCurrentHeight = 0; // while shown
    std::int32_t videoRowRemembered = 50;   // while hidden
    BOOL videoPaneExists = FALSE;
    std::uint8_t videoFlagA = 1;
    std::uint8_t videoFlagB = 0;
    BOOL snapOn = FALSE;
    std::int32_t snapGridValue1 = 1;
    std::int32_t snapGridValue2 = 0;
};
// Fills the navigator, video and snap-grid fields of a record to be written from what the
// frame shows: the navigator counts as shown only with a non-zero height and is written 40 high
// when shown with none; a hidden video row is written with its remembered height, at least 50;
// the grid values are written only while snap is on (else 1 and 0).
void CaptureTVWindowStateView(const TVWindowStateView& view, TVWindowStateRecord* record);

// The horizontal zoom a stored value gives, within the ruler's limits.
float TVStoredZoomToRuler(std::int32_t stored);
// The track-row zoom the row faders show for a stored value (3 to 96).
std::int32_t TVRowZoomForFaders(std::int32_t stored);
// The 68-byte form's snap amount in 960-per-quarter ticks.
std::int32_t TVSnapAmountFromProjectTicks(std::int32_t amount, std::int32_t timebase);

// Makes a stored placement fit to be applied: an inverted rectangle is put in order, one wider
// (or taller) than the virtual screen is moved to the left (top) edge and made as wide (tall) as
// the main window's client area less one pixel, and every coordinate stays within 16 bits, so
// that no size read from a file reaches the window layer. Answers whether the frame is to be
// shown maximised (the rectangle's top plus the caption height lies above -1).
BOOL FitTVStoredPlacement(WINDOWPLACEMENT* placement, SIZE virtualScreen, SIZE mainClient, int captionHeight);
