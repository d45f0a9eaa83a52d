// IAudMissingFile: the application's handler of a project's audio file that
// is not where the project names it. The audio data layer asks it while a
// project's file list is read; the shell installs it at start-up
// (SetMissingFileHandler). User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/text.h"
#include "platform/system/win_scalars.h"

class CAudDocument;

// Action codes handed back with the answer.
inline constexpr std::int32_t AUD_MISSING_MOVED = 0;      // copied or moved into the audio folder
inline constexpr std::int32_t AUD_MISSING_CANCELLED = 1;  // keep the missing path
inline constexpr std::int32_t AUD_MISSING_SKIP_ALL = 2;   // keep it, ask about no later file
inline constexpr std::int32_t AUD_MISSING_IN_PLACE = 3;   // use the given path where it is
inline constexpr std::int32_t AUD_MISSING_SAME_PATH = 4;  // the file is back at its path

class IAudMissingFile {
public:
    // `document` gives the project's audio folder; `missingPath` is the path
    // the project names. The handler fills `newPath` (capacity characters with
    // the terminator) and `*action`. A result of 1 keeps the missing path;
    // any other takes `newPath`. `newLoad` is set for the first file of a
    // project being read.
    virtual HRESULT LocateMissingFile(CAudDocument* document, const WCHAR* missingPath,
                                      WCHAR* newPath, std::int32_t capacity,
                                      std::int32_t* action, BOOL newLoad) = 0;

protected:
    ~IAudMissingFile() = default;
};
