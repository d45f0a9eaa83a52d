// How the data model reports the progress of a long edit (a loop clip's
// re-slice) without knowing the audio layer's progress window: the audio
// side registers an IProgressReporter at start-up; each report lives for one
// operation. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/system/text.h"

class IProgressReport {
public:
    // Reports (done, total); false once the user asked to cancel.
    virtual bool Update(std::int64_t done, std::int64_t total) = 0;
    // Ends the report; the object is gone afterwards.
    virtual void End() = 0;

protected:
    ~IProgressReport() = default;
};

class IProgressReporter {
public:
    // A report titled with the string of that number; null when none can be
    // shown.
    virtual IProgressReport* Begin(std::uint32_t titleStringId) = 0;
    // A report titled with a text the caller composed; null when none can be
    // shown (a reporter that only knows numbered titles shows none).
    virtual IProgressReport* BeginTitled(const WCHAR* title) = 0;

protected:
    ~IProgressReporter() = default;
};
