// Reading the audio a bundle carries, for the search of missing audio files:
// a native project file with audio data, or an older work file with its audio
// chunk. Nothing is loaded into a project. User-interface thread.
#pragma once

#include <string>
#include <vector>

#include "foundation/persist/stream_file.h"
#include "model/seq/seq.h"
#include "platform/system/cstring.h"

class IAudioDocument;

// Hands the bundle's audio, from `file`'s position, to the audio document's
// bundle reader; the paths of the files it gives up are appended to `files`
// (lower-cased with `lowerCase`). *projectPath receives the folder the bundle's
// project had when it was saved (absolute: a relative one is taken against the
// bundle's folder, then canonicalised), or stays as it was when unknown.
// With `twoPass` the reader runs once without that path first. The answer
// is a file result: 21, 2 (not a bundle), 4 (cut or unreadable), or what the
// audio reader's error maps to.
CSeq::FileResult OpenBundleAudio(CStreamFile* file, IAudioDocument* audio,
                                 std::vector<std::u16string>* files, CString* projectPath,
                                 BOOL lowerCase, BOOL twoPass);
