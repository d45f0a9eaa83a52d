// The folder chooser with its title taken from the string table; the caller's string is the
// folder it starts at and receives the chosen one. Cancelling leaves the string as it was.
// `flags` is kept for callers that pass the chooser's options; our chooser has none beyond the
// edit box. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"

// A caller's record that holds the path.
struct CFolderPathRecord {
    CString path;
};

BOOL BrowseForFolderIntoString(HWND owner, std::uint32_t titleId, CFolderPathRecord* record, UINT flags,
                               BOOL withEditBox);
BOOL BrowseForFolderWithTitleId(HWND owner, std::uint32_t titleId, CString& path, UINT flags, BOOL withEditBox);
