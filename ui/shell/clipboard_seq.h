// The internal clipboard: one private project per process holding what was copied, with the
// copied time range. Copy and cut fill it, paste reads it; it is also filled from a project,
// MIDI or pattern file and from the system clipboard's data, and rendered into the program's
// clipboard formats for the system clipboard and drag and drop. The formats are registered once at
// start-up. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CSeq;
class CStreamFile;
class CXTime;

// The internal clipboard record, zero at start. Later fields (what a copy holds) go at the end.
struct CClipboardSeqRecord {
    CSeq* project = nullptr;     // owned; none when the clipboard is empty
    CXTime* from = nullptr;      // owned; start of the copied range
    CXTime* thru = nullptr;      // owned; end of the copied range
    std::int32_t fromTicks = 0;  // from in whole ticks
    std::int32_t thruTicks = 0;  // thru in whole ticks, at least fromTicks + 1
    // Set when the content came from a file or from the system clipboard.
    std::int32_t loadedFlags[2] = {0, 0};
    CSeq* source = nullptr;      // not owned: the project whose audio format the clipboard took
    // The measures of from and thru in the clipboard's meter map (thru at least one later).
    std::int32_t fromMeasure = 0;
    std::int32_t thruMeasure = 0;
    // What a copy or cut put in, for paste. The copy asked for tempos (the tempo entries of the
    // range are copied in any case):
    BOOL hasTempos = FALSE;
    // Meter/key entries were copied:
    BOOL hasMeterKey = FALSE;
    // An envelope of a clip was cloned:
    BOOL hasClipAutomation = FALSE;
    // An envelope of a track or bus was cloned:
    BOOL hasTrackBusAutomation = FALSE;
    // MIDI, audio streams were taken:
    BOOL hasMidi = FALSE;
    BOOL hasAudio = FALSE;
};
CClipboardSeqRecord& GetClipboardSeqRecord();

// The registered format numbers (0 until RegisterClipboardFormats ran).
extern UINT g_cfQuorvaneVexil;     // "CF_QUORVANE_VEXIL": the native project and the range
extern UINT g_cfQuorvane40;        // "CF_QUORVANE_40": registered only
extern UINT g_cfZrbSeq;            // "CF_ZRBSEQ": registered only
extern UINT g_cfStandardMidiFile;  // "Standard MIDI File": the project as a MIDI file and the range
void RegisterClipboardFormats();

// Destroys the project and the two times and zeroes the record.
void ClearClipboardSeq();
BOOL HasClipboardSeq();
// The same answer, for paste and the scripts.
BOOL HasClipboardSeqCopy();
// Clears the record and makes an empty clipboard project; with `match`, one that takes the active
// project's sample rate and bit depth. Message 17146 and FALSE on failure.
BOOL CreateClipboardSeq(BOOL match);
// Stores the range (only with both times in the record, and only when from is not after thru).
void SetClipboardTimeRange(const CXTime& from, const CXTime& thru);
// Copy and cut call it after filling the clipboard.
void ClipboardNoOp();
// Refills the record from the system clipboard's native data (or a Standard MIDI File): the
// project, then from and thru as 64-bit ticks when present.
BOOL LoadClipboardFromSystem(CStreamFile* file);
// Writes the clipboard in one of the three formats (native, Standard MIDI File, RIFF 11): the
// project, then from and thru. FALSE, writing nothing, for any other format.
BOOL RenderClipboardSeq(UINT format, CStreamFile* file);
// Fills the clipboard from a project or MIDI file; without a path the user picks one. Reports
// its own failures.
BOOL LoadFileIntoClipboard(LPCWSTR path);
// The same for a pattern file (no dialog; an empty path is refused).
BOOL LoadPatternFileIntoClipboard(LPCWSTR path);

// Stores an interface pointer with a new reference (none for null).
template <class T>
void ComPtrCopyTo(T* pointer, T** out) {
    *out = pointer;
    if (pointer) pointer->AddRef();
}
