// The notation settings shared by every staff view of one project, and the two program-wide
// dictionaries that find them: project document -> staff document and staff view -> staff
// document. The first staff view of a project creates the staff document, later views of that
// project share it, and the last one to go deletes it. User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/views/notation/layout/staff_view_settings.h"

class CQuorvaneDoc;
class CStaffView;

namespace notation {

class CStaffDoc {
public:
    // Settings start from the registry and the INI profile.
    explicit CStaffDoc(CQuorvaneDoc* document);
    CStaffDoc(const CStaffDoc&) = delete;
    CStaffDoc& operator=(const CStaffDoc&) = delete;

    StaffViewSettings Settings;
    // The project this staff document belongs to; null when made without one.
    CQuorvaneDoc* Document = nullptr;
};

// A new staff document of the project; null when it cannot be allocated.
CStaffDoc* NewStaffDoc(CQuorvaneDoc* document);

// Registers a view of a project: the project's staff document, made when the project has none
// yet. An existing entry of the view is kept. Answers the view's staff document, null when none
// could be made (the view then must not be shown).
CStaffDoc* AttachStaffDoc(CStaffView* view, CQuorvaneDoc* document);
// Unregisters a view; the staff document goes with the last view that uses it. A view never
// attached changes nothing.
void DetachStaffDoc(CStaffView* view);
// The staff document of a view; null for a view not attached.
CStaffDoc* GetStaffSettings(const CStaffView* view);
// The staff document of a project; null while the project has no staff view.
CStaffDoc* FindStaffDoc(const CQuorvaneDoc* document);

// The music font's point size on screen a new view starts with: the settings' when it lies in
// 7..128, else 26.
std::int16_t InitialDisplayPointSize(const StaffViewSettings& settings);

}  // namespace notation
