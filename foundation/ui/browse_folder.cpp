#include "foundation/ui/browse_folder.h"

#include "platform/ui/common_dialogs.h"

int BrowseForFolder(HWND owner, LPCWSTR title, CString& folder, LPCWSTR initialFolder, BOOL withEditBox) {
    std::u16string chosen;
    if (!platform::ui::PickFolderW(owner, title, initialFolder, withEditBox, &chosen)) return 0;
    folder = CString(chosen);
    return 1;
}
