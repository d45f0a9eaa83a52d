// The chord library: a project of the program's own format whose tracks are chord groups, in
// track-id order (the track's name is the group's), and whose CHORD events, in the order of
// each track's single stream, are the group's chords with their fingerings. The program only reads it. Its file
// "CHORDS.QZC" is made when the program is built and lies beside the program; the first use
// copies it into the configuration folder when it is not there yet, and from then on reads the
// configuration folder's copy, which the user may replace. The library is read once per process
// into a project of its own and stays loaded until the program releases it at its end.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/system/cstring.h"

class CEvent;
class CSeq;
class CStream;

inline constexpr char16_t kChordLibraryFileName[] = u"CHORDS.QZC";

// Reads the library file at `path` into a new project; null when no project document is
// active or the file cannot be read as a project.
CSeq* LoadChordLibrary(const std::filesystem::path& path);

// The process's library, read when it is not loaded yet (from the configuration folder, after
// copying the program's file there when missing); null when it cannot be had.
CSeq* GetChordLibrary();
// Destroys the loaded library (the program's end); the next use reads it again.
void ReleaseChordLibrary();

// One group of a library: its name and the stream of its chords (null when its track does not
// have exactly one stream).
struct ChordGroup {
    CString name;
    CStream* stream = nullptr;
};
std::vector<ChordGroup> ChordGroupsOf(CSeq* library);
// The CHORD events of a group's stream, in stream order, with their index in the stream.
std::vector<std::pair<std::int32_t, const CEvent*>> ChordsOf(CStream* stream);
