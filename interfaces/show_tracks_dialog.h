// The dialog in which the console and the track view choose which strips they show. The views
// hand it their strip list (CStripInfo records in display order); on OK the dialog has written
// the check states into the records' shown flags and the view applies them, on Cancel the list
// is as it was. The dialogs' library registers it (SetShowTracksDialog); without one the views'
// command does nothing. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/win_scalars.h"

struct CStripInfo;
struct HWND__;

class IShowTracksDialog {
public:
    // Runs the dialog modally over the list; TRUE on OK.
    virtual BOOL RunShowTracks(std::vector<CStripInfo>* list, std::uintptr_t context, HWND__* parent) = 0;

protected:
    ~IShowTracksDialog() = default;
};

namespace show_tracks_detail {
inline IShowTracksDialog*& Registered() {
    static IShowTracksDialog* dialog = nullptr;
    return dialog;
}
}  // namespace show_tracks_detail

inline void SetShowTracksDialog(IShowTracksDialog* dialog) { show_tracks_detail::Registered() = dialog; }
inline IShowTracksDialog* GetShowTracksDialog() { return show_tracks_detail::Registered(); }
