// The piano roll toolbar's drop-down menus: the track, draw and grid menus from the resources and
// the pattern menu, built from the pattern library each time it opens, whose file submenus fill
// themselves when first shown. Choosing a pattern makes it the brush's; the pattern button's
// tooltip names the pattern in use.

#include "foundation/text/string_helpers.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"
#include "ui/views/midi/pr_frame.h"

namespace {

// The item text of a recent pattern or of the pattern in use: "file [ pattern ] ".
CString PatternItemText(const CPattern& pattern) {
    CString text = pattern.GetStyleName();
    text += u" [ ";
    text += pattern.GetName();
    text += u" ] ";
    return text;
}

// Reads the label into a zeroed buffer, so an item without text, or a failing call, gives an empty
// string. OnPatternMenuPopup uses the result as the key for finding a file in the library.
CString MenuText(HMENU menu, int position) {
    WCHAR buffer[256] = {};
    ::GetMenuStringW(menu, static_cast<UINT>(position), buffer, 255, MF_BYPOSITION);
    return CString(buffer);
}

}  // namespace

// Frees what the last opening of the pattern menu left behind. DestroyMenu also destroys attached
// submenus, so a recent menu that hangs in the list must not be destroyed on its own.
// BuildPatternMenu clears m_recentMenu when it attaches it, and a non-null handle here therefore
// means the menu is still separate.
void CPianoRollViewFrame::destroyPatternMenus() {
    // The recent-pattern menu belongs to the pattern menu once it is the popup of its item.
    if (m_recentMenu && ::IsMenu(m_recentMenu))
        ::DestroyMenu(m_recentMenu);
    m_recentMenu = nullptr;
    if (m_patternMenu && ::IsMenu(m_patternMenu))
        ::DestroyMenu(m_patternMenu);
    m_patternMenu = nullptr;
}

// TrackPopupMenu returns only once the menu has closed, and the choice reaches the host window as
// a WM_COMMAND. Submenus open during the call, so what OnPatternMenuPopup relies on must be set up
// before it.
void CPianoRollViewFrame::showDropDownMenu(HMENU popup, const RECT& button) {
    if (popup && m_host && m_host->m_hWnd)
        ::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_LEFTBUTTON, button.left, button.bottom, 0,
                         m_host->m_hWnd, nullptr);
}

// Handles a right click on the snap button only. FALSE tells the host to pass the message on,
// which covers a click on another window, on another button or with no toolbar present.
BOOL CPianoRollViewFrame::OnToolbarContextMenu(HWND from, POINT screen) {
    if (!m_toolbar || !m_toolbar->m_hWnd || !from || from != m_toolbar->m_hWnd)
        return FALSE;
    const int index = m_toolbar->CommandToIndex(ID_PR_RULER_SNAP);
    if (index < 0)
        return FALSE;
    RECT button{};
    m_toolbar->GetItemRect(index, &button);
    // The hit test needs toolbar client coordinates, while the dialog is placed with the untouched
    // screen point.
    POINT client = screen;
    ::ScreenToClient(m_toolbar->m_hWnd, &client);
    if (!::PtInRect(&button, client))
        return FALSE;
    RunSnapDialogAt(screen.x, screen.y);
    return TRUE;
}

// The return value is a contract with the host's window procedure: 0 means the notification is
// finished, 1 lets the host carry on with its own handling.
LRESULT CPianoRollViewFrame::OnToolbarNotify(NMHDR* header) {
    if (!header || header->code != TBN_DROPDOWN)
        return 1;
    const auto* bar = reinterpret_cast<const NMTOOLBARW*>(header);
    // The button rectangle comes in toolbar client coordinates. Mapping it as two points to the
    // null window gives the screen coordinates that the menu and the dialog take.
    RECT r = bar->rcButton;
    ::MapWindowPoints(header->hwndFrom, nullptr, reinterpret_cast<POINT*>(&r), 2);
    const UINT id = static_cast<UINT>(bar->iItem);
    UINT resource = 0;
    if (id == ID_PR_PICK_TRACKS)
        resource = kPrTracksMenu;
    else if (id == ID_PR_TOOL_DRAW)
        resource = kPrDrawMenu;
    else if (id == ID_PR_CUSTOM_GRID)
        resource = kPrGridMenu;
    if (resource) {
        // With the flag down, OnPatternMenuPopup ignores the popups of these resource menus, even
        // if a pattern menu from an earlier opening still exists.
        m_patternMenuOpen = FALSE;
        // The popup shown is the first submenu of the loaded menu. Destroying the loaded menu
        // frees both, which is possible here because showDropDownMenu returns after the menu has
        // closed.
        if (HMENU menu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(resource))) {
            showDropDownMenu(::GetSubMenu(menu, 0), r);
            ::DestroyMenu(menu);
        }
        return 0;
    }
    if (id == ID_PR_RULER_SNAP) {
        // No menu: the snap dialog under the button; the host passes the notification on.
        RunSnapDialogAt(r.left, r.bottom);
        return 1;
    }
    if (id == ID_PR_TOOL_PATTERN) {
        // The menus of the previous opening go before their handles are overwritten.
        destroyPatternMenus();
        m_recentMenu = ::CreatePopupMenu();
        m_patternMenu = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kPrPatternMenu));
        HMENU list = m_patternMenu ? ::GetSubMenu(m_patternMenu, 0) : nullptr;
        // If the resource cannot be loaded, the recent menu was still created, so both handles are
        // released before leaving.
        if (!list) {
            destroyPatternMenus();
            return 0;
        }
        BuildPatternMenu(list);
        // The flag must be up before the list is shown, because the file submenus are filled by
        // popup messages that arrive while the menu is being tracked.
        m_patternMenuOpen = TRUE;
        showDropDownMenu(list, r);
        return 0;
    }
    return 1;
}

// Hands out the next command id and files the pattern under it, so OnPatternMenuCommand needs
// neither the menu nor a position in the library. Submenus filled later go on counting from the
// same number, which keeps ids distinct within one opening.
UINT CPianoRollViewFrame::mapPatternItem(const CPattern& pattern) {
    const UINT id = m_nextPatternItem++;
    m_patternItems[id] = pattern;
    return id;
}

void CPianoRollViewFrame::BuildPatternMenu(HMENU list) {
    // Ids start over at each opening, so an id is valid only until the pattern menu is built
    // again.
    m_patternItems.clear();
    m_nextPatternItem = ID_PR_FIRST_PATTERN_ITEM;
    CPatternLibrary& library = GetPatternLibrary();
    library.EnsureScanned();
    // With an empty library the list stays as the resource has it. The recent menu is not attached
    // and remains in m_recentMenu, where destroyPatternMenus finds it next time.
    if (library.GetStyleCount() == 0) {
        // Nothing to choose from: the brush paints its built-in pattern.
        if (!m_builtInPattern) {
            m_builtInPattern = TRUE;
            ApplyPatternBrushOptions();
        }
        return;
    }
    ::DeleteMenu(list, ID_PR_PATTERN_HOLDER, MF_BYCOMMAND);
    // A file's submenu starts with a single placeholder that marks it as not yet filled. The
    // list's own placeholder has the same id and is deleted before this loop, because a search by
    // command also looks into submenus.
    for (int i = 0; i < library.GetStyleCount(); ++i) {
        HMENU file = ::CreatePopupMenu();
        ::AppendMenuW(file, MF_STRING, ID_PR_PATTERN_HOLDER, u"HOLDER");
        ::AppendMenuW(list, MF_POPUP, reinterpret_cast<UINT_PTR>(file),
                      library.GetStyle(i)->GetStyleName().GetString());
    }
    if (m_recentMenu) {
        // ModifyMenuW replaces the whole item, so its label is read first and given back unchanged
        // with the popup.
        WCHAR text[256] = {};
        ::GetMenuStringW(list, ID_PR_RECENT_PATTERNS, text, 255, MF_BYCOMMAND);
        if (::ModifyMenuW(list, ID_PR_RECENT_PATTERNS, MF_BYCOMMAND | MF_POPUP,
                          reinterpret_cast<UINT_PTR>(m_recentMenu), text)) {
            HMENU recent = m_recentMenu;
            m_recentMenu = nullptr;  // the list owns it now
            // Recent patterns take the first ids. With three of them they get
            // ID_PR_FIRST_PATTERN_ITEM + 0 to + 2, and the first file submenu to be opened
            // continues at + 3.
            for (int i = 0; i < m_recent.GetCount(); ++i) {
                if (const CPattern* pattern = m_recent.GetAt(i)) {
                    const UINT id = mapPatternItem(*pattern);
                    ::AppendMenuW(recent, MF_STRING, id, PatternItemText(*pattern).GetString());
                }
            }
        }
    }
    // While the built-in pattern is in use, m_pattern may still hold an earlier choice, so no file
    // is ticked.
    if (m_builtInPattern)
        return;
    const CString title = m_pattern.GetStyleName();
    for (int i = 0; i < ::GetMenuItemCount(list); ++i) {
        // Only items with a submenu can be files. The comparison ignores case, and the first match
        // gets the check mark.
        if (::GetSubMenu(list, i) && MenuText(list, i).CompareNoCase(title.GetString()) == 0) {
            ::CheckMenuItem(list, static_cast<UINT>(i), MF_BYPOSITION | MF_CHECKED);
            break;
        }
    }
}

// Called for the popups of the host window in general, so it first makes sure that the pattern
// menu is the one being shown. The list itself is complete by then; only its submenus have work
// left.
void CPianoRollViewFrame::OnPatternMenuPopup(HMENU popup) {
    if (!m_patternMenuOpen || !m_patternMenu || !::IsMenu(m_patternMenu))
        return;
    HMENU list = ::GetSubMenu(m_patternMenu, 0);
    if (!list || popup == list)
        return;
    for (int i = 0; i < ::GetMenuItemCount(list); ++i) {
        // The popup is matched by handle to find its item, whose label then names the file. If the
        // library does not know that name, the placeholder stays.
        if (::GetSubMenu(list, i) != popup)
            continue;
        CStyle* style = nullptr;
        if (SUCCEEDED(GetPatternLibrary().FindStyleByName(MenuText(list, i), &style)))
            fillPatternFileMenu(popup, style);
        return;
    }
}

void CPianoRollViewFrame::fillPatternFileMenu(HMENU popup, CStyle* style) {
    // Filling happens once per opening. The count alone is not enough: a file with one pattern has
    // one item both before and after, but after filling the placeholder is gone and DeleteMenu
    // fails, which ends the call here.
    if (::GetMenuItemCount(popup) > 1 || !::DeleteMenu(popup, ID_PR_PATTERN_HOLDER, MF_BYCOMMAND))
        return;
    style->EnsureLoaded();
    // The file is compared by path here, while the check mark in the list goes by title. A pattern
    // of the same name in another file is therefore not ticked.
    const bool sameFile = !m_builtInPattern &&
                          style->GetPath().CompareNoCase(m_pattern.GetStylePath().GetString()) == 0;
    for (int i = 0; i < style->GetPatternCount(); ++i) {
        const CPattern* pattern = style->GetPattern(i);
        const bool current =
            sameFile && pattern->GetName().CompareNoCase(m_pattern.GetName().GetString()) == 0;
        const UINT id = mapPatternItem(*pattern);
        ::AppendMenuW(popup, MF_STRING | (current ? MF_CHECKED : MF_UNCHECKED), id,
                      pattern->GetName().GetString());
    }
    // The grayed line has id 0 and is not entered in m_patternItems, so it only informs.
    if (style->GetPatternCount() == 0)
        ::AppendMenuW(popup, MF_STRING | MF_GRAYED, 0, LoadResString(kPrNoPatternsString));
}

// Makes the chosen pattern the current one. An id that was not given out since the last build
// yields FALSE, so the caller can treat the command as not a pattern item.
BOOL CPianoRollViewFrame::OnPatternMenuCommand(UINT id) {
    const auto it = m_patternItems.find(id);
    if (it == m_patternItems.end())
        return FALSE;
    m_pattern = it->second;
    // Notes are loaded on demand, before the pattern goes to the recent list and to the brush.
    if (!m_pattern.HasNotes())
        m_pattern.LoadNotes();
    // Generated patterns and patterns without a name can become the brush's, but they do not enter
    // the recent list.
    if (!m_pattern.IsGenerated() && !m_pattern.GetName().IsEmpty())
        m_recent.AddRecent(m_pattern);
    m_builtInPattern = FALSE;
    ApplyPatternBrushOptions();
    return TRUE;
}

BOOL CPianoRollViewFrame::GetPatternToolTip(CString& text) const {
    const CString resource(LoadResString(ID_PR_TOOL_PATTERN));
    if (resource.IsEmpty())
        return FALSE;
    // The resource string may hold two parts separated by a newline, and the tooltip uses the
    // second. "Paint patterns\nPattern" with pattern "Roll" from file "Drums" gives "Pattern:
    // Drums [ Roll ] ". Without a newline the whole string is used.
    const int newline = resource.Find(u'\n');
    text = newline >= 0 ? resource.Mid(newline + 1) : resource;
    text += u": ";
    if (m_builtInPattern)
        text += LoadResString(kPrBuiltInPatternString);
    else
        text += PatternItemText(m_pattern);
    return TRUE;
}
