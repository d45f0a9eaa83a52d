// The tablature of a track as plain text: one line per string (the highest first) headed by the
// string's note name, measures ended by "|", each note's fret at its place in time, the lines
// wrapped into blocks of at least 70 characters, each block followed by an empty line. Notes
// without a playable string are reported on lines of their own. Lines end in CR LF.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

class CSeq;
class CTrack;
class CWnd;

// Appends the text to out; 1 when at least one note was placed, else 0. A track whose tablature
// was never generated gets it first (with 6 strings when it has none).
int WriteTabAsText(CSeq* project, CTrack* track, std::string* out);

// The fretboard's export command: asks for a file and writes the track's tablature into it. A
// missing track, a file that cannot be written and a track without any placed note are told in
// a message (the last one leaves no file behind).
void ExportTabText(CSeq* project, std::int32_t trackId, CWnd* parent);
