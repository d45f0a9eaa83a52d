// IScriptTextRunner: runs script text (QEM) against a project document for callers outside the
// script subsystem (the DDE server). The script library implements it; the program hands it to
// the shell. User-interface thread only.
#pragma once

#include <cstddef>

#include "platform/system/win_scalars.h"

class IProjectDocument;

class IScriptTextRunner {
public:
    // True while script text runs (its wait cursor shows).
    virtual bool IsScriptRunning() const = 0;
    // Runs `length` characters of 8-bit script text against the document with the wait cursor
    // up; the message the text leaves goes into returnMessage (at most cchReturn characters with
    // the terminating zero; "#ERROR#" after an error, which the run has shown). True when the
    // text ran, false when another run was active.
    virtual bool RunScriptTextWithWaitCursor(IProjectDocument* document, const char* text, std::size_t length,
                                             WCHAR* returnMessage, int cchReturn) = 0;

protected:
    ~IScriptTextRunner() = default;
};
