/*
 * Runs the dialog modally from a stack object; TRUE means OK, while Cancel or a null list gives
 * FALSE.
 */
#include "ui/dialogs/tracks/show_tracks_runner.h"

#include "ui/dialogs/tracks/show_tracks_dlg.h"

BOOL CProgramShowTracksDialog::RunShowTracks(std::vector<CStripInfo>* list, std::uintptr_t context, HWND__* parent) {
    if (!list)
        return FALSE;
    CShowTracksDlg dialog(list, context, parent ? CWnd::FromHandle(parent) : nullptr, FALSE);
    return dialog.DoModal() == IDOK ? TRUE : FALSE;
}
