/*
 * Thin wrappers that load the chooser's title, pass the caller's string as the starting folder and
 * turn a result of 1 into TRUE.
 */
#include "ui/framework/dialogs/folder_pickers.h"

#include "foundation/text/string_helpers.h"
#include "foundation/ui/browse_folder.h"

BOOL BrowseForFolderWithTitleId(HWND owner, std::uint32_t titleId, CString& path, UINT, BOOL withEditBox) {
    const CString start = path;  // the chooser may write into `path`
    // An empty string is passed as null, so no starting folder is given.
    return BrowseForFolder(owner, LoadResString(titleId), path, start.IsEmpty() ? nullptr : start.GetString(),
                           withEditBox) == 1;
}

BOOL BrowseForFolderIntoString(HWND owner, std::uint32_t titleId, CFolderPathRecord* record, UINT flags,
                               BOOL withEditBox) {
    if (!record) return FALSE;
    return BrowseForFolderWithTitleId(owner, titleId, record->path, flags, withEditBox);
}
