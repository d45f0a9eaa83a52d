/*
 * Shared machinery for toolbars whose child controls show and edit the working project: controls
 * laid over inserted separators, idle refresh, in-place editing and text colours. CreateBar
 * prepares a bar in a fixed order and ends with the derived CreateControls. From then on each idle
 * update refreshes the buttons and calls UpdateControls, whose helpers write to a window only when
 * something differs. During an edit m_pEditor points at an editor on the stack; it blocks a second
 * edit and lets the colour handler recognise the editor's window.
 */
#include "ui/shell/toolbar_family.h"

#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "ui/shell/main_frame.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/dialogs/prop_edit_ctrl.h"
#include "ui/framework/props/prop_settings.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/transport_commands.h"

namespace {

constexpr std::int32_t kFamilyLatestTick = 0x7FFFFFFF;

}  // namespace

CToolBarFamily::CToolBarFamily(const ToolbarServices& services, UINT resource)
    : m_services(services), m_nResource(resource) {
    onMessage(WM_CTLCOLOREDIT, [this](WPARAM dc, LPARAM child) -> LRESULT {
        const LRESULT brush = OnCtlColorEdit(reinterpret_cast<HDC>(dc), reinterpret_cast<HWND>(child));
        return brush ? brush : Default();
    });
}

CToolBarFamily::~CToolBarFamily() = default;

BOOL CToolBarFamily::CreateBar() {
    if (!m_hWnd || !LoadToolBar(m_nResource))
        return FALSE;
    // The tooltip control has to exist before CreateControls runs, because CreateField and
    // CreateCombo register their tips with it.
    if (!m_toolTip.Create(this, TTS_ALWAYSTIP))
        return FALSE;
    return CreateControls();
}

CSeq* CToolBarFamily::GetToolbarSeq() {
    return m_services.shell ? TransportProject(*m_services.shell) : nullptr;
}

BOOL CToolBarFamily::IsPlaying() const { return m_services.shell && m_services.shell->IsPlayingFlag(); }
BOOL CToolBarFamily::IsRecording() const { return m_services.shell && m_services.shell->IsRecordingFlag(); }

void CToolBarFamily::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    CFlatBar::OnUpdateCmdUI(target, disableIfNoHandler);
    UpdateControls();
}

BOOL CToolBarFamily::IsJapaneseUI() {
    CBaseApp* app = GetBaseApp();
    return app && app->IsJapaneseUI();
}

int CToolBarFamily::CharsToPixels(int chars) { return chars * GetDisplayFonts().avgCharWidth; }

std::int32_t CToolBarFamily::RoundTicks(std::int64_t uticks) {
    // The low 16 bits are the fraction and bit 15 is worth half a tick, so adding that bit rounds.
    // 0x18000 (1.5 ticks) gives 1 + 1 = 2, while 0x17FFF gives 1 + 0 = 1. The result is cut to 32
    // bits, so the whole ticks must fit.
    return static_cast<std::int32_t>((uticks >> 16) + ((uticks >> 15) & 1));
}

BOOL CToolBarFamily::InsertSeparator(int position, UINT id, int width, RECT* rect) {
    // The clamp changes position itself because GetItemRect below needs the index the separator
    // really got.
    if (position > GetCount())
        position = GetCount();
    TBBUTTON separator{};
    // For a TBSTYLE_SEP button the toolbar reads iBitmap as the width in pixels, not as an image
    // index.
    separator.iBitmap = width;
    separator.idCommand = static_cast<int>(id);
    separator.fsState = TBSTATE_ENABLED;
    separator.fsStyle = TBSTYLE_SEP;
    if (!InsertButton(position, separator))
        return FALSE;
    if (rect)
        GetItemRect(position, rect);
    return TRUE;
}

BOOL CToolBarFamily::CreateField(CFakeEdit& field, UINT id, const RECT& rect, LPCWSTR text, UINT tip, HFONT font) {
    if (!field.CreateEx(WS_EX_CLIENTEDGE, text, WS_CHILD | WS_VISIBLE | SS_RIGHT, rect, this, id))
        return FALSE;
    field.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : GetDisplayFonts().normal), FALSE);
    field.m_bBitmapBackground = TRUE;
    m_toolTip.AddToolFromString(&field, tip);
    return TRUE;
}

BOOL CToolBarFamily::CreateCombo(CComboBoxCD& combo, UINT id, const RECT& rect, int fontHeights, UINT tip,
                                 DWORD extraStyle) {
    RECT at = rect;
    // A drop-down list's creation height includes its opened list, hence the extra lines. A
    // 22-pixel rectangle with fontHeights 8 and a 13-pixel line gives 22 + 8 * 13 = 126.
    at.bottom = at.top + (rect.bottom - rect.top) + fontHeights * GetDisplayFonts().lineHeight;
    if (!combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | extraStyle, at, this, id))
        return FALSE;
    combo.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetDisplayFonts().normal), FALSE);
    combo.SetColors(GetColorFromTable(kColorValueText), GetSysColor(COLOR_GRAYTEXT));
    m_toolTip.AddToolFromString(&combo, tip);
    return TRUE;
}

ITimePropertyHostProvider* CToolBarFamily::GetTimeHost() {
    CSeq* seq = GetToolbarSeq();
    return seq && m_services.shell ? m_services.shell->GetTimeHostProvider(seq) : nullptr;
}

BOOL CToolBarFamily::EditToolbarField(CFakeEdit& field, CProperty& property, int* exitKey, int spinMode) {
    // m_pEditor is set for as long as EditCell runs, so a field command arriving meanwhile is
    // refused here. This return leaves exitKey unwritten, so callers must initialise it.
    if (!field.m_hWnd || m_pEditor)
        return FALSE;
    // 1. The field's rectangle in the bar, as tall as the display font plus 4, centred on it.
    RECT cell{};
    field.GetWindowRect(&cell);
    // A null source window means screen coordinates; the two points are the rectangle's corners.
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&cell), 2);
    const int height = GetDisplayFonts().lineHeight + 4;
    const int middle = (cell.top + cell.bottom) / 2;
    // With a line height of 13 the editor is 17 high. Over a field from 2 to 24 the middle is 13,
    // so it runs from 13 - 8 = 5 to 22.
    cell.top = middle - height / 2;
    cell.bottom = cell.top + height;

    // 2. The editor runs in place of the hidden field.
    field.ShowWindow(SW_HIDE);
    CCellPropEditCtrl editor(GetTimeHost(), &property, 0);
    editor.SetNotifyParentOfSteps(m_bEditorNotifiesSteps);
    m_pEditor = &editor;
    const BOOL changed = editor.EditCell(this, cell, WS_BORDER | ES_AUTOHSCROLL, 0, spinMode,
                                         GetDisplayFonts().normal, kEditorId, nullptr);
    // Cleared before the editor goes out of scope, or GetActiveEditor and OnCtlColorEdit would
    // follow a dangling pointer.
    m_pEditor = nullptr;

    // 3.
    if (exitKey)
        *exitKey = editor.GetExitKey();
    // The handle is tested again in case the field's window went away during the edit.
    if (field.m_hWnd)
        field.ShowWindow(SW_SHOW);
    FocusMainWindow();
    return changed;
}

void CToolBarFamily::ShowTimeField(CFakeEdit& field, TimeFieldCache& cache, std::int64_t uticks) {
    const std::int32_t ticks = RoundTicks(uticks);
    const int smpte = GetPropDisplaySettings().smpteDisplay ? 1 : 0;
    // A fresh cache holds INT_MIN and -1. As smpte is 0 or 1 here, the first call always formats.
    if (ticks == cache.ticks && smpte == cache.smpte)
        return;
    cache.ticks = ticks;
    cache.smpte = smpte;
    CPropTime time(GetTimeHost(), ticks, 0, kFamilyLatestTick, FALSE);
    SetControlText(field, time.Format());
}

void CToolBarFamily::EnableControl(CWnd& control, BOOL enable) {
    // Both sides are reduced to bool first, since a BOOL may hold any nonzero value and comparing
    // 1 with 2 would report a false difference.
    if (control.m_hWnd && (control.IsWindowEnabled() != FALSE) != (enable != FALSE))
        control.EnableWindow(enable);
}

void CToolBarFamily::SetControlText(CWnd& control, const CString& text) {
    if (!control.m_hWnd)
        return;
    CString shown;
    control.GetWindowText(shown);
    if (shown != text)
        control.SetWindowText(text.GetString());
}

// The open editor skips the ComboColors choice and takes the black scheme below. A child that is
// neither the editor nor a CComboBoxCD gets 0.
LRESULT CToolBarFamily::OnCtlColorEdit(HDC dc, HWND child) {
    const bool editor = m_pEditor && m_pEditor->m_hWnd == child;
    if (!editor) {
        // Only the editor and the bar's lists ask with the edit kind.
        auto* combo = dynamic_cast<CComboBoxCD*>(CWnd::FromHandlePermanent(child));
        if (!combo || m_comboColors == ComboColors::kFlatBar)
            return 0;
        // Answered before the high-contrast test, so hollow lists keep these colours in that mode
        // too.
        if (m_comboColors == ComboColors::kHollow) {
            SetTextColor(dc, GetColorFromTable(kColorValueText));
            SetBkColor(dc, RGB(0, 0, 0));
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
        }
    }
    // Light text on black would fight the desktop's own high-contrast colours.
    if (CMainFrame::ReadHighContrast())
        return m_bBlackInHighContrast ? reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH)) : 0;
    SetTextColor(dc, GetColorFromTable(kColorValueText));
    SetBkColor(dc, RGB(0, 0, 0));
    return reinterpret_cast<LRESULT>(GetStockObject(BLACK_BRUSH));
}

void CToolBarFamily::FocusMainWindow() {
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
        ::SetFocus(main->m_hWnd);
}
