/*
 * Keeps the drop options in one object in memory, moves them to and from the registry and shows
 * them on a property sheet. Both dialog routes run the same way: SnapshotDragDropOptions reloads
 * the stored values, the page edits the shared object directly through its bound properties, and
 * only OK leads to CommitDragDropOptions, which writes them. The snapshot has to come before the
 * commit, because the commit may put the remembered linking option back.
 */
#include "ui/commands/drag_drop_options.h"

#include <algorithm>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "ui/commands/command_context.h"
#include "ui/framework/dialogs/gen_property_sheet.h"

namespace {

constexpr WCHAR kDragDropKey[] = u"DragDrop";
constexpr UINT kIdsDragDropCaption = 16534;

// The linking option as stored at the last snapshot.
BOOL& SnapshotLinked() {
    static BOOL linked = FALSE;
    return linked;
}

void DropSetBool(CPropBool& p, BOOL on) { p.CopyFrom(CPropBool(on ? TRUE : FALSE)); }

// Stored numbers outside 0 to 2 are pulled to the nearer end: 5 is taken as 2, and 0xFFFFFFFF,
// which turns into -1 in the cast, as 0.
void DropSetBehavior(CPropEnum<CPasteArgs::Existing>& p, std::int32_t v) {
    p.CopyFrom(CPropEnum<CPasteArgs::Existing>(
        static_cast<CPasteArgs::Existing>(std::clamp<std::int32_t>(v, 0, 2)), CPasteArgs::kBlend,
        CPasteArgs::kSlide));
}

}  // namespace

CDragDropOptions& DragDropOptions() {
    static CDragDropOptions options;
    return options;
}

void LoadOrSaveDragDropOptions(BOOL save) {
    CDragDropOptions& o = DragDropOptions();
    CAppRegKey key(kDragDropKey, 1, kRegRootCurrentUser, FALSE);
    if (save) {
        key.SetDWord(u"DropBehavior", static_cast<std::uint32_t>(o.DropBehavior.Get()));
        key.SetDWord(u"MeasureAlign", static_cast<std::uint32_t>(o.MeasureAlign.Get()));
        key.SetDWord(u"AskEveryTime", static_cast<std::uint32_t>(o.AskEveryTime.Get()));
        key.SetDWord(u"LinkedClipsWhenPossible",
                     static_cast<std::uint32_t>(o.LinkedClipsWhenPossible.Get()));
        return;
    }
    // The defaults apply when a value is not stored. MeasureAlign is built as FALSE but loads as
    // TRUE by default, so the options must be loaded before a drop reads them.
    DropSetBehavior(o.DropBehavior, static_cast<std::int32_t>(key.GetDWord(u"DropBehavior", 0)));
    DropSetBool(o.MeasureAlign, key.GetDWord(u"MeasureAlign", 1));
    DropSetBool(o.AskEveryTime, key.GetDWord(u"AskEveryTime", 1));
    DropSetBool(o.LinkedClipsWhenPossible, key.GetDWord(u"LinkedClipsWhenPossible", 0));
}

void SnapshotDragDropOptions() {
    // Reloading also throws away edits that a cancelled sheet left in memory.
    LoadOrSaveDragDropOptions(FALSE);
    SnapshotLinked() = DragDropOptions().LinkedClipsWhenPossible.Get();
}

void CommitDragDropOptions(int context, BOOL transposing) {
    // For these drops the page clears the linking box, which also clears the option in memory.
    // With linking stored as 1, OK on a move would otherwise write 0; the snapshot restores 1
    // before the save.
    if (transposing || context == kDragContextMove)
        DropSetBool(DragDropOptions().LinkedClipsWhenPossible, SnapshotLinked());
    LoadOrSaveDragDropOptions(TRUE);
}

namespace {

// A drop's sheet opens with its lower right corner 10 pixels up and left of
// the cursor, pushed back onto the screen where needed.
class CDropOptionsSheet final : public CGenPropertySheet {
public:
    explicit CDropOptionsSheet(int context)
        : CGenPropertySheet(LoadResString(kIdsDragDropCaption), commands::GetMainFrame(), 0),
          m_context(context) {}
    BOOL OnInitDialog() override {
        const BOOL result = CGenPropertySheet::OnInitDialog();
        if (m_context == kDragContextMove || m_context == kDragContextCopy) {
            POINT cursor{};
            ::GetCursorPos(&cursor);
            RECT r{};
            ::GetWindowRect(m_hWnd, &r);
            // With the cursor at 500,400 and a sheet of 300 by 200, the corner goes to 190,190.
            // With the cursor at x 200 the sum is -110, so the sheet starts at 0.
            const int x = std::max<int>(0, cursor.x - 10 - (r.right - r.left));
            const int y = std::max<int>(0, cursor.y - 10 - (r.bottom - r.top));
            ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        return result;
    }

private:
    int m_context;
};

}  // namespace

BOOL AskDragDropOptions(int context, BOOL transposing) {
    SnapshotDragDropOptions();
    CDragDropPropPage page(&DragDropOptions(), context, transposing);
    CDropOptionsSheet sheet(context);
    sheet.AddPage(&page);
    if (sheet.DoModal() != IDOK)
        return FALSE;
    CommitDragDropOptions(context, transposing);
    return TRUE;
}

void RunDragDropOptionsCommand() {
    SnapshotDragDropOptions();
    CDragDropPropPage page(&DragDropOptions(), kDragContextOptions, FALSE);
    CGenPropertySheet sheet(LoadResString(kIdsDragDropCaption), commands::GetMainFrame(), 0);
    sheet.AddPage(&page);
    if (sheet.DoModal() == IDOK)
        CommitDragDropOptions(kDragContextOptions, FALSE);
}

CDragDropPropPage::CDragDropPropPage(CDragDropOptions* options, int context, BOOL transposing)
    : CDragDropPropPage(kTemplate, options, context, transposing) {}

CDragDropPropPage::CDragDropPropPage(UINT templateId, CDragDropOptions* options, int context,
                                     BOOL transposing)
    : CGenPropertyPage(templateId, 0),
      m_options(options),
      m_context(context),
      m_transposing(transposing) {
    if (m_options) {
        // MeasureAlign is not bound here, because two boxes show it; DoDataExchange carries it
        // instead.
        BindProperty(kBlend, &m_options->DropBehavior);
        BindProperty(kAskEveryTime, &m_options->AskEveryTime);
        BindProperty(kLinked, &m_options->LinkedClipsWhenPossible);
    }
}

void CDragDropPropPage::DoDataExchange(CDataExchange* pDX) {
    // The base exchange comes first, so that DropBehavior already holds the chosen button when the
    // switch below reads it.
    CGenPropertyPage::DoDataExchange(pDX);
    if (!m_options)
        return;
    // One option shown by two boxes: the one of the chosen behaviour counts.
    if (pDX->m_bSaveAndValidate) {
        // With blend neither box counts and the option becomes FALSE. The boxes themselves keep
        // their marks, so going back to replace or slide reads the earlier choice again.
        BOOL align = FALSE;
        switch (m_options->DropBehavior.Get()) {
            case CPasteArgs::kReplace:
                align = ::IsDlgButtonChecked(m_hWnd, kAlignReplace) == BST_CHECKED;
                break;
            case CPasteArgs::kSlide:
                align = ::IsDlgButtonChecked(m_hWnd, kAlignSlide) == BST_CHECKED;
                break;
            default:
                break;
        }
        DropSetBool(m_options->MeasureAlign, align);
    } else {
        const UINT state = m_options->MeasureAlign.Get() ? BST_CHECKED : BST_UNCHECKED;
        ::CheckDlgButton(m_hWnd, kAlignReplace, state);
        ::CheckDlgButton(m_hWnd, kAlignSlide, state);
    }
}

void CDragDropPropPage::UpdateEnabling() {
    if (!m_options)
        return;
    UpdateData(TRUE);
    const std::int32_t behavior = m_options->DropBehavior.Get();
    ::EnableWindow(::GetDlgItem(m_hWnd, kAlignSlide), behavior == CPasteArgs::kSlide);
    ::EnableWindow(::GetDlgItem(m_hWnd, kAlignReplace), behavior == CPasteArgs::kReplace);
}

BOOL CDragDropPropPage::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    // Has to follow the base call, which fills the controls from the options. UpdateEnabling then
    // reads the cleared box back into the shared options, which is why the commit restores the
    // linking option.
    if (m_transposing || m_context == kDragContextMove) {
        ::CheckDlgButton(m_hWnd, kLinked, BST_UNCHECKED);
        ::EnableWindow(::GetDlgItem(m_hWnd, kLinked), FALSE);
    }
    UpdateEnabling();
    return TRUE;
}

BOOL CDragDropPropPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && id >= kBlend && id <= kSlide) {
        // The base class handles the click before the alignment boxes are enabled to match the new
        // behaviour.
        const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
        UpdateEnabling();
        return result;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}
