/*
 * Stores command handlers as identifier ranges with a code and finds them again in OnCmdMsg. The
 * typed registration methods wrap their handler into one common signature, so commands, update
 * queries, control codes and notifications share a single table. CCmdUI::DoUpdate sends an update
 * query through the same routing and may follow it with a dry-run command query.
 */
#include "platform/ui/cmd_target.h"

#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "platform/ui/wnd.h"

void CCmdTarget::add(UINT first, UINT last, int code, std::function<void(UINT, void*)> run) {
    entries_.push_back(Entry{first, last, code, std::move(run)});
}

void CCmdTarget::onCommand(UINT id, std::function<void()> handler) {
    add(id, id, CN_COMMAND, [h = std::move(handler)](UINT, void*) { h(); });
}

void CCmdTarget::onCommandRange(UINT first, UINT last, std::function<void(UINT)> handler) {
    add(first, last, CN_COMMAND, [h = std::move(handler)](UINT id, void*) { h(id); });
}

void CCmdTarget::onUpdateCommandUI(UINT id, std::function<void(CCmdUI*)> handler) {
    onUpdateCommandUIRange(id, id, std::move(handler));
}

void CCmdTarget::onUpdateCommandUIRange(UINT first, UINT last, std::function<void(CCmdUI*)> handler) {
    add(first, last, CN_UPDATE_COMMAND_UI, [h = std::move(handler)](UINT, void* extra) { h(static_cast<CCmdUI*>(extra)); });
}

void CCmdTarget::onControl(UINT code, UINT id, std::function<void()> handler) {
    // Code 0 equals CN_COMMAND, so a control handler for code 0 also answers a plain command with
    // that id.
    add(id, id, static_cast<int>(code), [h = std::move(handler)](UINT, void*) { h(); });
}

void CCmdTarget::onNotify(UINT code, UINT id, std::function<void(NMHDR*, LRESULT*)> handler) {
    // The key holds the low 16 bits of the code under WM_NOTIFY: code -2 (0xFFFFFFFE) becomes
    // 0x004EFFFE. The caller of OnCmdMsg must build it the same way.
    add(id, id, static_cast<int>(MAKELPARAM(static_cast<int>(code), static_cast<int>(WM_NOTIFY))),
        [h = std::move(handler)](UINT, void* extra) {
            auto* n = static_cast<AFX_NOTIFY*>(extra);
            h(n->pNMHDR, n->pResult);
        });
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // Searching from the back gives later registrations precedence. The first match settles the
    // call; older matches are not tried, even when an update handler asks to continue routing.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->code != nCode || nID < it->first || nID > it->last) continue;
        if (pHandlerInfo) {
            pHandlerInfo->pTarget = this;
            return TRUE;
        }
        if (nCode == CN_UPDATE_COMMAND_UI) {
            auto* ui = static_cast<CCmdUI*>(pExtra);
            ui->m_bContinueRouting = FALSE;
            it->run(nID, pExtra);
            // A handler that asked for routing to go on has not handled the query.
            return ui->m_bContinueRouting ? FALSE : TRUE;
        }
        it->run(nID, pExtra);
        return TRUE;
    }
    return FALSE;
}

void CCmdUI::Enable(BOOL bOn) {
    if (m_pOther && m_pOther->m_hWnd) {
        // Focus moves to the parent first, since a disabled window cannot take the keyboard input
        // it would still be receiving.
        if (!bOn && GetFocus() == m_pOther->m_hWnd) SetFocus(GetParent(m_pOther->m_hWnd));
        EnableWindow(m_pOther->m_hWnd, bOn);
    }
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int) {}

void CCmdUI::SetRadio(BOOL bOn) { SetCheck(bOn ? 1 : 0); }

void CCmdUI::SetText(LPCWSTR lpszText) {
    if (m_pOther && m_pOther->m_hWnd) SetWindowTextW(m_pOther->m_hWnd, lpszText);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler) {
    if (m_nID == 0 || !pTarget) return TRUE;
    m_bEnableChanged = FALSE;
    const BOOL handled = pTarget->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (bDisableIfNoHndler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info;
        // The info record makes this a question only, so the command itself does not run.
        Enable(pTarget->OnCmdMsg(m_nID, CN_COMMAND, this, &info));
    }
    return handled;
}
