#include "ui/views/track/tv_folder_track_strip.h"

#include <cstring>
#include <set>

#include "foundation/persist/legacy_file.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_base_view.h"
#include "ui/views/track/tv_name_controls.h"
#include "ui/views/track/tv_track_strip.h"
#include "ui/views/track/tv_track_view.h"

namespace {

CFolderTrack* FolderOf(CQuorvaneDoc* doc, std::int32_t id) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!folders || FAILED(folders->GetFolder(id, &folder)))
        return nullptr;
    return folder;
}

// The name control of a folder: the folder's display name.
class FolderStripNameControl final : public CTVNameControl {
public:
    FolderStripNameControl(CNWControlSite* site, CTVStripBase* strip) : CTVNameControl(site, strip) {}
    const CString& GetDisplayName() override {
        m_strName = m_strip ? m_strip->GetName() : CString();
        return m_strName;
    }
};

void PutFolderWord(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetFolderWord(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

CTVFolderTrackStrip::CTVFolderTrackStrip(CTVBaseView* view, std::int32_t folderId, CQuorvaneDoc* document)
    : CTVStripBase(folderId, view, document) {
    SetStripKind(kStripFolder);
    m_name = std::make_unique<FolderStripNameControl>(this, this);
    AddControl(m_name.get(), TRUE, FALSE);
    if (CFolderTrack* folder = FolderOf(document, folderId))
        m_open = folder->GetExpanded() != 0 ? TRUE : FALSE;
}

CTVFolderTrackStrip::~CTVFolderTrackStrip() { RemoveControl(m_name.get()); }

void CTVFolderTrackStrip::GetContainerGuid(GUID* out) { *out = CTVTrackStrip::kTrackContainer; }

CString CTVFolderTrackStrip::GetName() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    CString name;
    if (folders)
        folders->GetFolderDisplayName(m_objectId, &name);
    return name;
}

CString CTVFolderTrackStrip::GetDescription() {
    CString text;
    if (CFolderTrack* folder = FolderOf(m_document, m_objectId))
        folder->GetDescription(&text);
    return text;
}

BOOL CTVFolderTrackStrip::GetTrackFlag() {
    CFolderTrack* folder = FolderOf(m_document, m_objectId);
    std::set<std::int32_t> members;
    if (!folder || FAILED(folder->GetExistingMembers(&members)))
        return FALSE;
    for (std::int32_t id : members)
        if (CTrack* track = m_document->GetTrackById(id))
            if (track->LayersOn() != 0)
                return TRUE;
    return FALSE;
}

void CTVFolderTrackStrip::LayoutHeader() {
    m_icon = RECT{kIconLeft, m_header.top + 2, kIconLeft + kIconSize, m_header.top + 2 + kIconSize};
    // The header's left area is the selection area of the strip.
    m_bottomHit = RECT{m_header.left, m_header.top + kBorderWidth, kIconLeft, m_header.bottom};
    SIZE size{};
    m_name->GetSize(&size);
    const int right = m_header.right - 40;
    const SIZE nameSize{std::max<int>(0, std::min<int>(size.cx, right - m_icon.right - 2)), kHeaderHeight - 3};
    m_name->SetSize(&nameSize, FALSE);
    const POINT nameAt{m_icon.right + 1, m_header.top + 1};
    m_name->SetPosition(&nameAt, FALSE);
}

void CTVFolderTrackStrip::ToggleOpen() {
    m_open = !m_open;
    if (m_view)
        m_view->SetFolderState(m_objectId, m_open);
    InvalidateHost();
}

BOOL CTVFolderTrackStrip::OnContextCommand(UINT id) {
    if (id == kCmdFolderProperties) {
        EditProperties();
        return TRUE;
    }
    return CTVStripBase::OnContextCommand(id);
}

BOOL CTVFolderTrackStrip::EditProperties() {
    auto* pane = dynamic_cast<CTrackView*>(m_view);
    return pane ? pane->EditFolderProperties(m_objectId) : FALSE;
}

BOOL CTVFolderTrackStrip::SaveState(CFile* file) {
    if (!file)
        return FALSE;
    std::uint8_t record[28];
    std::memcpy(record, &kFolderStateId, 16);
    PutFolderWord(record + 16, 0);
    PutFolderWord(record + 20, m_open ? 1 : 0);
    PutFolderWord(record + 24, static_cast<std::uint32_t>(m_reserved));
    if (file->Write(record, sizeof record) != S_OK)
        return FALSE;
    return CTVStripBase::SaveState(file);
}

BOOL CTVFolderTrackStrip::LoadState(CFile* file) {
    if (!file)
        return FALSE;
    std::uint8_t head[16];
    const std::uint32_t got = file->Read(head, 16);
    if (got == 16 && std::memcmp(head, &kFolderStateId, 16) == 0) {
        std::uint8_t fields[12];
        const std::uint32_t n = file->Read(fields, 4);
        if (n == 4 && GetFolderWord(fields) == 0) {
            // A cut record keeps the open flag as it was.
            if (file->Read(fields + 4, 8) == 8) {
                m_open = GetFolderWord(fields + 4) != 0 ? TRUE : FALSE;
                m_reserved = static_cast<std::int32_t>(GetFolderWord(fields + 8));
            }
        }
    } else {
        file->Seek(-static_cast<std::int64_t>(got));
    }
    return CTVStripBase::LoadState(file);
}

LRESULT CTVFolderTrackStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const bool onIcon = at.x >= m_icon.left && at.x < m_icon.right && at.y >= m_icon.top && at.y < m_icon.bottom;
    switch (message) {
        case WM_LBUTTONDOWN:
            m_iconPressed = onIcon ? TRUE : FALSE;
            if (onIcon)
                return 0;
            break;
        case WM_LBUTTONUP:
            if (m_iconPressed) {
                m_iconPressed = FALSE;
                if (onIcon)
                    ToggleOpen();
                return 0;
            }
            break;
        case WM_LBUTTONDBLCLK: {
            if (onIcon)
                return 0;
            // Outside every control and the borders and selection area, the folder's properties.
            const int area = HitTestArea(at);
            if (area != kAreaTopBorder && area != kAreaBottomBorder && area != kAreaBottom && !ControlFromPoint(at)) {
                EditProperties();
                return 0;
            }
            break;
        }
        case WM_PAINT: {
            CPaintDC dc(this);
            RECT client{};
            GetClientRect(&client);
            dc.FillSolidRect(&client, GetColorFromTable(72));
            // The icon: a filled square when open, an outline when closed.
            dc.FillSolidRect(&m_icon, RGB(192, 160, 64));
            if (!m_open) {
                const RECT inner{m_icon.left + 2, m_icon.top + 2, m_icon.right - 2, m_icon.bottom - 2};
                dc.FillSolidRect(&inner, GetColorFromTable(72));
            }
            DrawHeaderControls(&dc, &client);
            DrawBodyControls(&dc, &client);
            DrawFocusMark(&dc);
            return 0;
        }
        default:
            break;
    }
    return CTVStripBase::WindowProc(message, wParam, lParam);
}
