// The show-tracks dialog as the console and the track view reach it: the program registers one
// CProgramShowTracksDialog, which runs CShowTracksDlg modally (kind buttons shown) over the
// view's strip list. UI thread only.
#pragma once

#include "interfaces/show_tracks_dialog.h"

class CProgramShowTracksDialog final : public IShowTracksDialog {
public:
    BOOL RunShowTracks(std::vector<CStripInfo>* list, std::uintptr_t context, HWND__* parent) override;
};
