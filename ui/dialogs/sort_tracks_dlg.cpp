/*
 * Binds the sort key and order radio groups to properties.
 */
#include "ui/dialogs/sort_tracks_dlg.h"

CSortTracksDlg::CSortTracksDlg(CWnd* pParent) : CGenDialog(kTemplate, pParent) {
    BindProperty(kSortBy, &m_sortBy);
    BindProperty(kOrder, &m_order);
}
