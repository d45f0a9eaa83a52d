// The properties of a track folder between the track view and the dialog that shows them. The
// track view hands the dialog its strip states (ITrackViewStripStates: the flags of a track
// strip, bit 0 the strip hidden by the user); the dialogs' library registers the dialog
// (SetFolderPropsDialog), which the track view runs for a folder strip and whose edited name and
// description it takes on OK. Without a registered dialog the track view offers none.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CSeq;
class IProjectDocument;
struct HWND__;

class ITrackViewStripStates {
public:
    // The flags of the strip of a kind (0 tracks) and id; a failure when the view has none.
    virtual HRESULT FindStripFlags(std::int32_t kind, std::int32_t id, std::uint32_t* flags) = 0;

protected:
    ~ITrackViewStripStates() = default;
};

class IFolderPropsDialog {
public:
    // Runs the dialog for the folder modally; TRUE on OK with the edited texts in name and
    // description (left alone otherwise).
    virtual BOOL RunFolderProps(IProjectDocument* doc, CSeq* seq, std::int32_t folderId, ITrackViewStripStates* view,
                                HWND__* parent, CString* name, CString* description) = 0;

protected:
    ~IFolderPropsDialog() = default;
};

namespace folder_props_detail {
inline IFolderPropsDialog*& Registered() {
    static IFolderPropsDialog* dialog = nullptr;
    return dialog;
}
}  // namespace folder_props_detail

inline void SetFolderPropsDialog(IFolderPropsDialog* dialog) { folder_props_detail::Registered() = dialog; }
inline IFolderPropsDialog* GetFolderPropsDialog() { return folder_props_detail::Registered(); }
