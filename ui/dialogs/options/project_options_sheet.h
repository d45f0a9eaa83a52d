// The project options sheet: the project's clock, metronome, MIDI output and synchronisation
// settings and its surround configuration on five pages, filled from the project before the run and written back after OK in
// a fixed order (clock source, SMPTE format, SMPTE offset, timebase, output settings, then the
// metronome under a transport pause). A changed SMPTE offset asks first when it would move
// markers locked to SMPTE time. Cancel changes nothing. UI thread only.
#pragma once

#include <cstdint>

class CQuorvaneMFCDoc;

namespace options {

// The pages by index.
inline constexpr int kClockPage = 0, kMetronomePage = 1, kMidiOutPage = 2, kSyncPage = 3, kSurroundPage = 4;
inline constexpr unsigned kSheetCaption = 17162;
// The offset questions: one for an offset past the first SMPTE-locked marker (OK, Cancel), one
// for any other change (Yes moves the markers, No keeps them, Cancel keeps the old offset).
inline constexpr unsigned kOffsetPastMarker = 17030, kOffsetMovesMarkers = 16434;
// The document hints the sheet sends.
inline constexpr std::int32_t kHintProject = 1, kHintTimebase = 16;

// Runs the sheet over the document's project. startPage -1 opens the page that was active when a
// sheet opened that way last closed (the first page at first); another value opens that page and
// leaves the remembered one alone.
void RunProjectOptionsSheet(CQuorvaneMFCDoc* doc, int startPage);
// The page the next sheet opened with -1 shows.
int GetProjectOptionsLastPage();
void SetProjectOptionsLastPage(int page);

// Sets the project's SMPTE offset to newOffset (frames), asking at the first SMPTE-locked marker
// whether that marker moves with it, and re-expresses the SMPTE-locked markers when they move or
// the frame rate changed from oldRate. 1 when applied, 0 when the user cancelled (the offset is
// then left alone).
int ApplySmpteOffsetChange(CQuorvaneMFCDoc* doc, std::int32_t newOffset, std::int32_t oldOffset, double oldRate);

}  // namespace options
