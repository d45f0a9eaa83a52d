/*
 * Draws and edits the names in the strip headers and runs the minimise and maximise buttons beside
 * them. GetDisplayName refreshes m_strName from the track, bus or folder behind the strip, and
 * both drawing and the tooltip go through it. A rename goes from EditName through the in-place
 * editor to the object's SetName, then AfterRename repaints, notifies the views and marks the
 * project modified. The size buttons share one image list and turn a mouse release or the activate
 * command into OnClick, which each kind answers by changing the strip's size state.
 */
#include "ui/views/track/tv_name_controls.h"

#include <algorithm>

#include "interfaces/audio_processor.h"
#include "interfaces/topology_manager.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/gdi.h"
#include "resources/string_table.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/props/prop_text.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_strip_base.h"

namespace {

constexpr int kColorNameBack = 72;
constexpr int kColorNameText = 81;
// The hint that tells the views an object's name changed.
constexpr int kHintNameChanged = 5;
constexpr UINT kSizeButtonsBitmap = 746;

CString StringOf(UINT id) { return CString(resources::loadString(id).c_str()); }

}  // namespace

// ---------------------------------------------------------------- the name control

CTVNameControl::CTVNameControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVControl(site, strip),
      m_background(GetColorFromTable(kColorNameBack)),
      m_text(GetColorFromTable(kColorNameText)) {
    m_headerState = 1;
}

// The right and bottom edges are exclusive, so with a grip from 115 to 120 the x values 115 to 119
// hit and 120 misses.
BOOL CTVNameControl::HitTestGrip(const POINT* point) {
    return IsVisible() && point->x >= m_grip.left && point->x < m_grip.right && point->y >= m_grip.top &&
           point->y < m_grip.bottom;
}

// m_sizing may stay set while the control is hidden; the visibility test keeps a hidden control
// from reporting a resize.
BOOL CTVNameControl::IsSizing() { return m_sizing && IsVisible(); }

// The reference answered is to m_strName, which the next call overwrites; a caller that needs the
// text for longer must copy it.
const CString& CTVNameControl::GetDisplayName() {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    // A strip whose track is gone shows nothing.
    if (!track) {
        m_strName.Empty();
        return m_strName;
    }
    m_strName = track->GetName(FALSE);
    // The track index counts from zero and the label from one: an index of 4 gives the number 5.
    // Only the shown text gets this label; the track's own name stays empty.
    if (m_strName.IsEmpty())
        m_strName.Format(StringOf(kUnnamedTrackString), m_strip->GetDocument()->GetTrackIndex(track->GetIndex()) + 1);
    return m_strName;
}

// Without a strip there is no editor to open, so the answer is FALSE. Callers may therefore use
// m_strip unchecked once this has answered TRUE.
BOOL CTVNameControl::RunEditor(CString* text) {
    CPropText property(*text, 0x7FFFFFFF);
    return m_strip && m_strip->EditControlText(&property, m_rect, text);
}

void CTVNameControl::AfterRename(std::intptr_t notifyId) {
    m_pSite->InvalidateControl(this);
    // The id travels as the pointer value itself and must not be dereferenced by a receiver. It is
    // a track index for tracks and -1 for buses and folders.
    m_pSite->NotifyHost(kHintNameChanged, reinterpret_cast<void*>(notifyId));
    m_pSite->MarkModified();
}

BOOL CTVNameControl::EditName() {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    // Nothing to rename once the track is gone.
    if (!track)
        return FALSE;
    // Starts from the stored name, not from GetDisplayName, so that an unnamed track opens with
    // empty text and its numbered label can't be saved as a real name.
    CString text = track->GetName(FALSE);
    if (!RunEditor(&text))
        return FALSE;
    // The editor may run the message loop: look the track up again.
    track = m_strip->GetTrack();
    if (!track)
        return FALSE;
    track->SetName(text);
    AfterRename(track->GetIndex());
    return TRUE;
}

// The grip is derived from m_rect and must be recomputed after each move or resize. A control
// spanning x 20 to 120 gets a grip from 115 to 120.
void CTVNameControl::UpdateGrip() { m_grip = RECT{m_rect.right - kGripWidth, m_rect.top, m_rect.right, m_rect.bottom}; }

void CTVNameControl::SetSize(const SIZE* size, BOOL redraw) {
    CTVControl::SetSize(size, redraw);
    // -1 means that no width has been set yet. The first size supplies it: 90 pixels wide gives
    // 90, and a later size of 120 leaves it at 90.
    if (m_nameWidth == -1)
        m_nameWidth = size->cx;
    UpdateGrip();
}

void CTVNameControl::SetPosition(const POINT* point, BOOL redraw) {
    CTVControl::SetPosition(point, redraw);
    UpdateGrip();
}

void CTVNameControl::OnLButtonDown(UINT flags, POINT* point) {
    // The flag only records that the press began on the grip; the press still goes on to the base
    // class.
    if (HitTestGrip(point))
        m_sizing = TRUE;
    CTVControl::OnLButtonDown(flags, point);
}

// Ends the resize wherever the button is released, and clears the drag state here because the base
// handler isn't called.
void CTVNameControl::OnLButtonUp(UINT, POINT*) {
    m_sizing = FALSE;
    SetField(kNWStateDrag, 0);
}

void CTVNameControl::OnLButtonDblClk(UINT, POINT*) { EditName(); }

BOOL CTVNameControl::StepValue(int command) {
    if (command == kNWCmdActivate) {
        EditName();
        return TRUE;
    }
    return CTVControl::StepValue(command);
}

void CTVNameControl::GetToolTipText(CString* text) { *text = GetDisplayName(); }

void CTVNameControl::Draw(CDC* dc) {
    if (!IsVisible() || !dc->RectVisible(&m_rect))
        return;
    const int saved = dc->SaveDC();
    const RECT inner{m_rect.left + 1, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1};
    dc->FillSolidRect(&inner, m_background);
    DrawCutFrame(dc, &m_rect);
    dc->SetBkMode(TRANSPARENT);
    // The bold face is a copy of the font now selected in the DC with only the weight changed, so
    // it follows the size and family the caller selected.
    LOGFONTW face{};
    HGDIOBJ current = ::GetCurrentObject(dc->GetSafeHdc(), OBJ_FONT);
    ::GetObjectW(current, sizeof face, &face);
    face.lfWeight = FW_BOLD;
    HFONT bold = ::CreateFontIndirectW(&face);
    // If the bold font can't be made, the name is still drawn in the current font.
    HGDIOBJ previous = bold ? dc->SelectObject(bold) : nullptr;
    dc->SetTextColor(m_text);
    RECT text{m_rect.left + 2, m_rect.top, m_rect.right, m_rect.bottom};
    dc->DrawText(GetDisplayName(), &text, DT_VCENTER | DT_SINGLELINE);
    DrawFrame(dc);
    // The old font goes back first, since a GDI font must not be deleted while it is selected into
    // a DC.
    if (bold) {
        dc->SelectObject(previous);
        ::DeleteObject(bold);
    }
    dc->RestoreDC(saved);
}

// ---------------------------------------------------------------- bus and folder names

const CString& CTVAudioBusNameCtrl::GetDisplayName() {
    CQuorvaneDoc* document = m_strip ? m_strip->GetDocument() : nullptr;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    IAudioProcessor* node = nullptr;
    // When the node can't be found or its name can't be read, m_strName keeps the last name shown
    // instead of going blank.
    if (topology && SUCCEEDED(topology->GetNode(m_strip->GetObjectId(), &node, nullptr)) && node) {
        CString name;
        if (SUCCEEDED(node->GetName(&name)))
            m_strName = name;
    }
    return m_strName;
}

BOOL CTVNameControl::EditShownName(CString* text) {
    *text = GetDisplayName();
    if (!RunEditor(text))
        return FALSE;
    // Stored before the caller writes to the model, so the control shows the new text even if the
    // object lookup that follows fails.
    m_strName = *text;
    return TRUE;
}

BOOL CTVAudioBusNameCtrl::EditName() {
    CString text;
    if (!EditShownName(&text))
        return FALSE;
    // m_strip needs no test here, because EditShownName answers TRUE only when there is a strip.
    CQuorvaneDoc* document = m_strip->GetDocument();
    CSeq* seq = document ? document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    IAudioProcessor* node = nullptr;
    if (topology && SUCCEEDED(topology->GetNode(m_strip->GetObjectId(), &node, nullptr)) && node)
        node->SetName(text.GetString());
    AfterRename(-1);
    return TRUE;
}

const CString& CTVFolderNameCtrl::GetDisplayName() {
    CQuorvaneDoc* document = m_strip ? m_strip->GetDocument() : nullptr;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    // A missing folder collection blanks the name, while a failed lookup of the one folder below
    // keeps the last text.
    if (!folders) {
        m_strName.Empty();
        return m_strName;
    }
    CString name;
    if (SUCCEEDED(folders->GetFolderDisplayName(m_strip->GetObjectId(), &name)))
        m_strName = name;
    return m_strName;
}

BOOL CTVFolderNameCtrl::EditName() {
    CString text;
    if (!EditShownName(&text))
        return FALSE;
    CQuorvaneDoc* document = m_strip->GetDocument();
    CSeq* seq = document ? document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    CFolderTrack* folder = nullptr;
    if (folders && SUCCEEDED(folders->GetFolder(m_strip->GetObjectId(), &folder)) && folder)
        folder->SetName(text);
    AfterRename(-1);
    return TRUE;
}

// ---------------------------------------------------------------- size buttons

namespace {

// The pictures of the size buttons, made once and kept for the program's life.
HIMAGELIST SizeButtonImages() {
    // The initializer runs once, on the first call. Its result is kept even when it is null, so a
    // failed creation isn't tried again and DrawImage has to test for it.
    static HIMAGELIST images = [] {
        HIMAGELIST list = ImageList_Create(CTVSizeButton::kWidth, CTVSizeButton::kHeight, ILC_MASK, 3, 0);
        HBITMAP bitmap = ::LoadBitmapW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kSizeButtonsBitmap)));
        // Magenta pixels become the transparent part of each picture. The list takes a copy of the
        // pixels, so the bitmap can be deleted afterwards.
        if (list && bitmap)
            ImageList_AddMasked(list, bitmap, RGB(255, 0, 255));
        if (bitmap)
            ::DeleteObject(bitmap);
        return list;
    }();
    return images;
}

}  // namespace

CTVSizeButton::CTVSizeButton(CNWControlSite* site, CTVStripBase* strip) : CTVControl(site, strip) {
    // Builds the shared list when the first button is created, before any painting needs it.
    SizeButtonImages();
    m_headerState = 1;
}

void CTVSizeButton::OnLButtonUp(UINT flags, POINT* point) {
    // A release anywhere after a press on the button clicks it.
    if (GetField(kNWStateDrag) != 0)
        OnClick();
    CTVControl::OnLButtonUp(flags, point);
}

BOOL CTVSizeButton::StepValue(int command) {
    if (command == kNWCmdActivate) {
        OnClick();
        return TRUE;
    }
    return CTVControl::StepValue(command);
}

void CTVSizeButton::OnMouseEnter() {
    m_hovered = TRUE;
    SetField(kNWStateHot, 1);
    m_pSite->InvalidateControl(this);
}

void CTVSizeButton::OnMouseLeave() {
    m_hovered = FALSE;
    SetField(kNWStateHot, 0);
    m_pSite->InvalidateControl(this);
}

void CTVSizeButton::ShowRestore(BOOL on) {
    // Compares truth values and not raw numbers, so 1 and 2 count as equal and cause no repaint.
    if ((on != FALSE) == (m_restore != FALSE))
        return;
    m_restore = on;
    m_pSite->InvalidateControl(this);
}

void CTVSizeButton::DrawImage(CDC* dc, int picture) {
    // Without an image list only the picture is left out; the frames are still drawn.
    if (HIMAGELIST images = SizeButtonImages())
        ImageList_Draw(images, picture, dc->GetSafeHdc(), m_rect.left, m_rect.top, ILD_TRANSPARENT);
    DrawFrame(dc);
    if (m_hovered) {
        const RECT inner{m_rect.left + 1, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1};
        Draw3dFrame(dc, &inner);
    }
}

void CTVMinimizeButton::GetToolTipText(CString* text) { *text = StringOf(m_restore ? kTipRestore : kTipMinimize); }

void CTVMinimizeButton::OnClick() {
    // Only the minimised state restores. A maximised strip goes straight to minimised, without
    // passing through normal.
    if (m_strip->GetSizeState() == kStripMinimized)
        m_strip->RestoreNormal();
    else
        m_strip->Minimize();
}

void CTVMaximizeButton::GetToolTipText(CString* text) {
    *text = StringOf(m_restore ? CTVMinimizeButton::kTipRestore : kTipMaximize);
}

void CTVMaximizeButton::OnClick() {
    // The mirror case: a minimised strip is maximised directly, and only a maximised one returns
    // to normal.
    if (m_strip->GetSizeState() == kStripMaximized)
        m_strip->RestoreNormal();
    else
        m_strip->Maximize();
}
