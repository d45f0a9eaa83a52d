// CSortTracksDlg: the key the track rows are sorted by (name, mute, archive, selection, event
// count, port or channel) and the order (descending or ascending), each a radio group. The
// caller fills both before the run and reads them after OK. UI thread only.
#pragma once

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CSortTracksDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 300;
    static constexpr int kSortBy = 1044;
    static constexpr int kOrder = 1437;

    enum ESortBy { kByName, kByMute, kByArchive, kBySelection, kByEventCount, kByPort, kByChannel };
    enum EOrder { kDescending, kAscending };

    explicit CSortTracksDlg(CWnd* pParent);

    CPropEnum<ESortBy> m_sortBy{kByName, kByName, kByChannel};
    CPropEnum<EOrder> m_order{kAscending, kDescending, kAscending};
};
