// The audio files a project, template or work file on disk refers to, read without loading it
// into a project: the native format's audio section (resolved against the folder the project
// kept its audio in), or a newer work file's audio chunk (an older one has none). For the search
// of audio files that no project uses. User-interface thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/persist/stream_file.h"
#include "model/seq/seq.h"

struct IStream;

// Reads the file list of the audio section the stream stands at, resolving relative names
// against the folder (the audio layer's ListAudioDataFiles; it ranks above this library): true
// with the full paths appended.
using AudioSectionLister =
    std::function<bool(IStream* stream, const std::u16string& folder, std::vector<std::u16string>* paths)>;

// Appends the full paths the file's audio data names to `paths`, from the file's position. The
// answer is 21 when the reading completed (a file without audio included), anything else when
// the file could not be read to the end (not a project, cut, damaged).
CSeq::FileResult OpenBundleOrLegacy(CStreamFile* file, const AudioSectionLister& lister,
                                    std::vector<std::u16string>* paths);
