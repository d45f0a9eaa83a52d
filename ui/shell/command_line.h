// The program's command line: the framework's reading of it plus the "DefaultToolBars" switch,
// which asks the main frame to start with its toolbars as shipped instead of as the user left
// them. UI thread only.
#pragma once

#include "platform/ui/command_line_info.h"

class CCommandLineInfoExt : public CCommandLineInfo {
public:
    CCommandLineInfoExt() = default;

    // A switch that reads exactly "DefaultToolBars" (letter case counts) sets the flag; every
    // argument then goes on to the framework's reading.
    void ParseParam(LPCWSTR pszParam, BOOL bFlag, BOOL bLast) override;

    BOOL m_bDefaultToolBars = FALSE;
};
