// Choosing a folder through the folder dialog. UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"

// Shows the folder chooser over `owner` with `title`, starting at `initialFolder` (may be
// null), with a box to type a path in when `withEditBox`. Returns 1 with the chosen folder in
// `folder`; 0, leaving `folder` as it was, when the user cancels.
int BrowseForFolder(HWND owner, LPCWSTR title, CString& folder, LPCWSTR initialFolder, BOOL withEditBox);
