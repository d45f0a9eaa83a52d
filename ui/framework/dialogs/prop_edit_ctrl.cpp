/*
 * Shows a typed property as text in an edit window and turns keys, spin arrows, played notes and
 * marker times into new text. Each such change works on a clone or a temporary value, formats it
 * and writes it back to the window, so the window text is the working state and the bound property
 * stays as it was. The base class registers its message handlers once, in its constructor, and
 * they reach the virtual key, character and focus methods, which the cell editor overrides. The
 * cell editor adds a modal loop: its handlers only record how the edit ends, and the loop then
 * parses the text into the property, or goes round again when the text is refused.
 */
#include "ui/framework/dialogs/prop_edit_ctrl.h"

#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/spin_ctrl.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/props/prop_time.h"

// One flag for the whole process: set after the default focus handling and cleared on focus loss,
// so it tells that some property edit has the focus but not which one.
BOOL g_bPropEditHasFocus = FALSE;

namespace {

constexpr UINT EM_SCROLLCARET_ = 0x00B7;
constexpr UINT_PTR kNoteTimer = 1;
constexpr UINT kNoteTimerMs = 200;
constexpr int kDefaultCellLength = 128;
constexpr UINT kQueryEndSession = 0x0011, kInitMenu = 0x0116;

// The high bit of GetKeyState is the pressed state as of the message being handled; the low bit is
// only the toggle state.
bool ctrlDown() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
bool shiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace

// ---- CPropEditCtrl ---------------------------------------------------------------------------

CPropEditCtrl::CPropEditCtrl(CProperty* property, BOOL normaliseOnFocusLoss, IPropNoteSource* noteSource)
    : m_pProp(property), m_bNormaliseOnFocusLoss(normaliseOnFocusLoss), m_pNoteSource(noteSource) {
    // Registered while the base constructor runs, yet a cell editor still gets its own overrides:
    // the handlers make virtual calls later, when a message arrives.
    registerHandlers();
}

// The spin window is a child of the edit's parent, not of the edit, so destroying the edit would
// not take it along. It goes first because it was built with a pointer to this edit.
CPropEditCtrl::~CPropEditCtrl() {
    if (m_pSpin && m_pSpin->m_hWnd) m_pSpin->DestroyWindow();
    m_pSpin.reset();
    if (m_hWnd) DestroyWindow();
}

void CPropEditCtrl::registerHandlers() {
    onMessage(WM_KEYDOWN, [this](WPARAM w, LPARAM l) { return OnKeyDown(w, l); });
    onMessage(WM_CHAR, [this](WPARAM w, LPARAM l) { return OnChar(w, l); });
    onMessage(WM_KILLFOCUS, [this](WPARAM w, LPARAM l) { return OnKillFocus(w, l); });
    // The arrows' scroll codes become the same four step characters the keys use, so both ways of
    // stepping share StepValue. Other codes, such as the end of scrolling, change nothing.
    onMessage(WM_VSCROLL, [this](WPARAM w, LPARAM) -> LRESULT {
        switch (LOWORD(w)) {
        case SB_LINEUP: StepValue(u'+'); break;
        case SB_LINEDOWN: StepValue(u'-'); break;
        case SB_PAGEUP: StepValue(u']'); break;
        case SB_PAGEDOWN: StepValue(u'['); break;
        default: break;
        }
        return 0;
    });
    onMessage(WM_SETFOCUS, [this](WPARAM, LPARAM) -> LRESULT {
        const LRESULT r = Default();
        g_bPropEditHasFocus = TRUE;
        if (m_pProp && m_pProp->AcceptsNoteInput()) {
            // Discards a note played before the edit had the focus; otherwise the first timer tick
            // would overwrite the text with it.
            if (m_pNoteSource) m_pNoteSource->GetLastNote(nullptr, nullptr);
            SetTimer(kNoteTimer, kNoteTimerMs);
        }
        return r;
    });
    // Timers with another id, such as those the edit control runs for itself, must still reach the
    // default handling.
    onMessage(WM_TIMER, [this](WPARAM w, LPARAM) -> LRESULT {
        if (w == kNoteTimer) {
            onNoteTimer();
            return 0;
        }
        return Default();
    });
    // The spin arrows are a sibling window, so hiding or showing the edit does not affect them by
    // itself. SW_SHOWNA shows them without taking the activation away.
    onMessage(WM_SHOWWINDOW, [this](WPARAM w, LPARAM) -> LRESULT {
        const LRESULT r = Default();
        if (m_pSpin && m_pSpin->m_hWnd) m_pSpin->ShowWindow(w ? SW_SHOWNA : SW_HIDE);
        return r;
    });
    onMessage(WM_ENABLE, [this](WPARAM w, LPARAM) -> LRESULT {
        if (m_pSpin && m_pSpin->m_hWnd) m_pSpin->EnableWindow(w ? TRUE : FALSE);
        return Default();
    });
}

BOOL CPropEditCtrl::CanStep() const { return m_pProp && m_pProp->CanStep(); }

CString CPropEditCtrl::GetText() const {
    CString text;
    GetWindowText(text);
    return text;
}

// Selects the whole text after replacing it, so that the next typed character overwrites the value
// instead of being added to it.
void CPropEditCtrl::ShowText(const CString& text) {
    SetWindowText(text);
    SendMessage(EM_SETSEL, 0, -1);
    SendMessage(EM_SCROLLCARET_, 0, 0);
}

// Works in the parent's client coordinates, since the edit and the spin are both its children.
// With `shrink` the edit gives up the spin's width, otherwise the spin takes the space to its
// right. Every call with `shrink` narrows the edit again, so it is meant for one call per
// placement. Later calls move the existing spin window rather than making another.
void CPropEditCtrl::LayoutSpin(BOOL shrink) {
    if (!m_hWnd) return;
    CWnd* parent = GetParent();
    if (!parent) return;
    const DisplayFonts& fonts = GetDisplayFonts();
    const int spinWidth = 2 * fonts.avgCharWidth;

    RECT r{};
    GetWindowRect(&r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(parent->m_hWnd, &tl);
    ScreenToClient(parent->m_hWnd, &br);
    RECT edit{tl.x, tl.y, br.x, br.y};
    if (shrink) {
        edit.right -= spinWidth;
        MoveWindow(edit.left, edit.top, edit.right - edit.left, edit.bottom - edit.top, TRUE);
    }
    RECT spin{edit.right, edit.top, edit.right + spinWidth, edit.bottom};
    // The arrows get at least one and a half text lines of height. With a line height of 16 the
    // minimum is 24, so beside an edit 20 high, from 40 to 60, the spin is centred on it and runs
    // from 38 to 62.
    const int minHeight = (3 * fonts.lineHeight) / 2;
    if (spin.bottom - spin.top < minHeight) {
        const int diff = minHeight - (spin.bottom - spin.top);
        spin.top -= diff / 2;
        spin.bottom = spin.top + minHeight;
        RECT client{};
        parent->GetClientRect(&client);
        // Pushes an enlarged spin back inside the parent without changing its height: -2 to 22
        // becomes 0 to 24, and 78 to 102 in a client area 100 high becomes 76 to 100.
        if (spin.top < 0) {
            spin.bottom -= spin.top;
            spin.top = 0;
        } else if (spin.bottom > client.bottom) {
            spin.top -= spin.bottom - client.bottom;
            spin.bottom = client.bottom;
        }
    }
    if (!m_pSpin) m_pSpin = std::make_unique<CSpinCtrl>(this);
    if (m_pSpin->m_hWnd) {
        m_pSpin->MoveWindow(spin.left, spin.top, spin.right - spin.left, spin.bottom - spin.top, TRUE);
    } else {
        m_pSpin->Create(WS_CHILD | WS_VISIBLE, spin, parent, 0xFFFF);
    }
}

// Starts from the text on screen, so repeated steps add up although the property never changes. A
// step after typing "12" therefore goes on from 12, not from the stored value.
void CPropEditCtrl::StepValue(WCHAR ch) {
    if (!m_pProp || !m_pProp->CanStep()) return;
    std::unique_ptr<CProperty> clone = m_pProp->Clone();
    if (!clone) return;
    // A text that does not parse leaves the clone at the stored value.
    clone->Parse(GetText());
    clone->StepByKey(ch);
    ShowText(clone->Format());
    // Passes the step on as a WM_VSCROLL from this edit, with its handle in lParam. It is sent
    // after ShowText, so a parent that reads the edit in its handler finds the new text.
    if (m_bNotifyParentOfSteps) {
        WPARAM code = SB_LINEUP;
        if (ch == u'-') code = SB_LINEDOWN;
        else if (ch == u']') code = SB_PAGEUP;
        else if (ch == u'[') code = SB_PAGEDOWN;
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_VSCROLL, code, reinterpret_cast<LPARAM>(m_hWnd));
    }
}

// `timeHost` must have been an ITimePropertyHostProvider pointer when it was turned into void*,
// because the cast below restores exactly that type. FALSE means the text was not touched, either
// for lack of a host or time property or because no marker was picked.
BOOL CPropEditCtrl::InsertMarkerTime(void* timeHost) {
    if (!timeHost || !m_pProp || !m_pProp->IsTimeValue()) return FALSE;
    CBaseApp* app = GetBaseApp();
    std::int32_t tick = 0;
    if (!app || !app->PickMarkerTime(timeHost, &tick)) return FALSE;
    // A temporary time property does the formatting, so the marker's tick appears in the notation
    // of the host. Only the window text changes; the bound property waits for the next parse.
    CPropTime time(static_cast<ITimePropertyHostProvider*>(timeHost), tick, 0, 0x7FFFFFFF, FALSE);
    SetWindowText(time.Format());
    SendMessage(EM_SETSEL, 0, 0x7FFF);
    SendMessage(EM_SCROLLCARET_, 0, 0);
    return TRUE;
}

LRESULT CPropEditCtrl::OnKeyDown(WPARAM vk, LPARAM) {
    switch (vk) {
    // The keypad keys step the value, whereas the main keyboard's plus and minus, further down,
    // type the character.
    case VK_ADD:
        StepValue(u'+');
        return 0;
    case VK_SUBTRACT:
        StepValue(u'-');
        return 0;
    case VK_F1 + 4:  // F5
        InsertMarkerTime(nullptr);
        return Default();
    case VK_OEM_PLUS:
    case VK_OEM_MINUS: {
        const bool plus = vk == VK_OEM_PLUS;
        // The main keyboard's '+' needs Shift and its '-' must come without it.
        if (plus != shiftDown()) return Default();
        const WCHAR ch = plus ? u'+' : u'-';
        // The sign has to be inserted here because OnChar drops '+' and '-'. EM_REPLACESEL with
        // TRUE replaces the selection as typing would and keeps the change undoable.
        if (m_pProp && m_pProp->IsValidChar(ch)) {
            const WCHAR text[2] = {ch, 0};
            SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text));
        }
        return 0;
    }
    default:
        return Default();
    }
}

LRESULT CPropEditCtrl::OnChar(WPARAM ch, LPARAM) {
    switch (ch) {
    case VK_BACK:
        return Default();
    // A keypad plus produces a key message and then a character message. Letting the character
    // through would type a sign into the value that has just been stepped.
    case u'+':
    case u'-':
        return 0;  // handled as keys
    // The brackets step by the larger amount and never reach the text, even for a property that
    // would accept them.
    case u'[':
        StepValue(u'[');
        return 0;
    case u']':
        StepValue(u']');
        return 0;
    default:
        // Control characters (clipboard keys, Enter, Escape) belong to the default handling.
        if (ch < 0x20) return Default();
        if (m_pProp && m_pProp->IsValidChar(static_cast<WCHAR>(ch))) return Default();
        return 0;
    }
}

// The cell editor calls this too, but with normalising off. For other owners that ask for it, text
// that parses is rewritten in the property's own format, through a clone, and text that does not
// parse stays as typed.
LRESULT CPropEditCtrl::OnKillFocus(WPARAM, LPARAM) {
    const LRESULT r = Default();
    g_bPropEditHasFocus = FALSE;
    if (m_pProp && m_pProp->AcceptsNoteInput()) KillTimer(kNoteTimer);
    if (m_bNormaliseOnFocusLoss && m_pProp) {
        if (std::unique_ptr<CProperty> clone = m_pProp->Clone(); clone && clone->Parse(GetText()))
            SetWindowText(clone->Format());
    }
    return r;
}

// Polls the note source while the edit has the focus. Pitch and velocity properties each ask for
// their own half of the last note, and any other kind of property ignores it. The clone is not
// parsed from the text, because the played note replaces the whole value.
void CPropEditCtrl::onNoteTimer() {
    if (!m_pProp || !m_pProp->AcceptsNoteInput() || !m_pNoteSource) return;
    std::unique_ptr<CProperty> clone = m_pProp->Clone();
    if (!clone) return;
    if (auto* pitch = dynamic_cast<CPropPitch*>(clone.get())) {
        BYTE note = 0;
        if (m_pNoteSource->GetLastNote(&note, nullptr)) {
            VARIANT v;
            VariantInit(&v);
            v.vt = VT_I4;
            v.lVal = note;
            pitch->SetValue(v);  // any note number, whatever the range
            ShowText(pitch->Format());
        }
    } else if (auto* vel = dynamic_cast<CPropVel*>(clone.get())) {
        BYTE velocity = 0;
        if (m_pNoteSource->GetLastNote(nullptr, &velocity)) {
            vel->SetIfInRange(velocity);
            ShowText(vel->Format());
        }
    }
}

// Takes the clipboard keys before they are translated, so no control character follows them.
BOOL CPropEditCtrl::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN && ctrlDown()) {
        switch (pMsg->wParam) {
        case 'C': SendMessage(WM_COPY); return TRUE;
        case 'V': SendMessage(WM_PASTE); return TRUE;
        case 'X': SendMessage(WM_CUT); return TRUE;
        // The key counts as handled even when undo is switched off; passing it on would let the
        // edit control undo by itself.
        case 'Z':
            if (m_bAllowUndoKey) SendMessage(WM_UNDO);
            return TRUE;
        default: break;
        }
    }
    return CWnd::PreTranslateMessage(pMsg);
}

// ---- CCellPropEditCtrl -----------------------------------------------------------------------

CCellPropEditCtrl::CCellPropEditCtrl(void* timeHost, CProperty* property, int maxLength)
    : CPropEditCtrl(property, FALSE, nullptr), m_pTimeHost(timeHost), m_nMaxLength(maxLength) {
    // Another window may cancel modes while the edit is running; that ends the edit without a
    // commit. An edit that is already finished keeps its result.
    onMessage(WM_CANCELMODE, [this](WPARAM, LPARAM) -> LRESULT {
        const LRESULT r = Default();
        if (!m_bDone) end(FALSE, m_nExitKey);
        return r;
    });
}

// Only records the outcome; the loop in EditCell sees m_bDone and does the parsing and the
// clean-up. Callers that cancel pass the current exit key back in, so it keeps the key of the last
// commit, or 0 if there was none.
void CCellPropEditCtrl::end(BOOL commit, int exitKey) {
    m_bCommit = commit;
    m_bDone = TRUE;
    m_nExitKey = exitKey;
}

// A message for another window that ends the pass (it is then left in the queue, so that it
// reaches its window once the editor is gone).
bool CCellPropEditCtrl::endsPassFromOutside(const MSG& msg) const {
    const UINT m = msg.message;
    if (m >= WM_KEYDOWN && m <= 0x108 && m != WM_KEYUP && m != WM_CHAR)
        return msg.wParam != 0x2B && msg.wParam != 0x2D;
    if (m >= 0xA1 && m <= 0xA9) return true;  // non-client button messages
    // Clicks in another window end the edit, while mouse moves, timers and painting do not and are
    // dispatched as usual.
    if (m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN) return true;
    return m == WM_CLOSE || m == WM_DESTROY || m == kQueryEndSession || m == kInitMenu;
}

// Runs one complete edit and returns only when the window is gone. An inner loop handles messages
// until end() is called; the outer one parses the text and starts another pass if the property
// refuses it. FALSE covers a failed start, a cancel and a commit of unchanged text alike. With
// parsing on commit switched off, the property stays untouched and the caller works from
// GetFinalText.
BOOL CCellPropEditCtrl::EditCell(CWnd* parent, const RECT& cell, DWORD style, WCHAR initialChar, int spinMode,
                                 HFONT font, UINT id, LPCWSTR initialText) {
    if (!parent || !parent->m_hWnd || !m_pProp || m_hWnd) return FALSE;
    parent->SendMessage(WM_CANCELMODE);
    m_bMultiLine = (style & ES_MULTILINE) ? TRUE : FALSE;
    const DWORD exStyle = (style & WS_BORDER) ? WS_EX_CLIENTEDGE : 0;
    // Created hidden, so that the font, the text and the spin arrows are in place before the user
    // sees the editor.
    if (!CreateEx(exStyle, u"EDIT", u"", (style | WS_CHILD | WS_CLIPSIBLINGS) & ~WS_VISIBLE, cell, parent, id))
        return FALSE;
    // Mode 1 takes the arrows' width out of the cell; any other non-zero mode puts them to the
    // right of it.
    if (spinMode != 0 && m_pProp->CanStep()) LayoutSpin(spinMode == 1);

    const CString startText = initialText ? CString(initialText) : m_pProp->Format();
    SendMessage(EM_LIMITTEXT, m_nMaxLength == -1 ? kDefaultCellLength : m_nMaxLength, 0);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : GetDisplayFonts().normal), FALSE);
    ShowText(startText);
    // The character that opened the editor replaces the old value, with the caret behind it. The
    // comparison at the end still uses startText: opening "12" with '5' and pressing Enter returns
    // TRUE, but opening "5" with '5' returns FALSE.
    if (initialChar && m_pProp->IsValidChar(initialChar)) {
        const WCHAR text[2] = {initialChar, 0};
        SetWindowText(text);
        SendMessage(EM_SETSEL, 1, 1);
    }
    ShowWindow(SW_SHOW);
    if (m_pSpin && m_pSpin->m_hWnd) m_pSpin->ShowWindow(SW_SHOWNA);

    // The handles are copied because the window can be destroyed while a message is dispatched,
    // and the test after the dispatch needs the old handle.
    const HWND self = m_hWnd;
    const HWND spin = m_pSpin ? m_pSpin->m_hWnd : nullptr;
    for (;;) {
        bool endedFromOutside = false;
        SetFocus();
        m_bDone = FALSE;
        while (!m_bDone) {
            MSG msg{};
            // Looks without removing, so a click elsewhere can end the edit and still be delivered
            // to its own window afterwards.
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
                WaitMessage();
                continue;
            }
            const bool mine = msg.hwnd == self || (spin && msg.hwnd == spin) || (msg.hwnd && ::IsChild(self, msg.hwnd));
            if (!mine && endsPassFromOutside(msg)) {
                endedFromOutside = true;
                m_bCommit = TRUE;
                m_bDone = TRUE;
                break;
            }
            // Take out exactly the message looked at (input may have arrived ahead of it meanwhile).
            const MSG seen = msg;
            if (!PeekMessageW(&msg, seen.hwnd, seen.message, seen.message, PM_REMOVE)) continue;
            if (msg.message == WM_QUIT) {
                // Posts the quit message again for the loop that called this one, which would
                // otherwise never learn that the application is closing. The edit itself is
                // cancelled.
                PostQuitMessage(static_cast<int>(msg.wParam));
                m_bCommit = FALSE;
                m_bDone = TRUE;
                break;
            }
            if (mine && PreTranslateMessage(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            // Returns at once, because the clean-up below uses the parent window, which may be
            // gone as well.
            if (!::IsWindow(self)) {  // the parent went away under us
                m_hWnd = nullptr;
                return FALSE;
            }
        }
        if (!m_bCommit) break;
        m_strText = GetText();
        if (!m_bParseOnCommit || m_pProp->Parse(m_strText)) break;
        // The message that ended the pass is still in the queue and would end the next pass
        // straight away, so invalid text is given up here instead of being offered for correction
        // again.
        if (endedFromOutside) {
            m_bCommit = FALSE;
            break;
        }
        SendMessage(EM_SETSEL, 0, -1);  // invalid text: keep editing with it selected
    }

    // m_bDone is still TRUE here, so the focus loss caused by destroying the window does not turn
    // a commit into a cancel.
    if (m_pSpin && m_pSpin->m_hWnd) m_pSpin->DestroyWindow();
    DestroyWindow();
    RECT dirty = cell;
    dirty.bottom += 2;
    parent->InvalidateRect(&dirty, TRUE);
    return m_bCommit && m_strText.str() != startText.str();
}

LRESULT CCellPropEditCtrl::OnKeyDown(WPARAM vk, LPARAM lParam) {
    DWORD selStart = 0, selEnd = 0;
    switch (vk) {
    case VK_ESCAPE:
        end(FALSE, m_nExitKey);
        return 0;
    case VK_LEFT:
        SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
        // Left leaves the cell only when the caret stands at the very start with nothing selected.
        // Right after opening, the whole text is selected, so the first Left merely drops the
        // selection.
        if (selStart == 0 && selEnd == 0) {
            end(TRUE, VK_LEFT);
            return 0;
        }
        return CPropEditCtrl::OnKeyDown(vk, lParam);
    case VK_RIGHT:
        SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
        // Compares the start of the selection with the text length. In "120" a caret at 3 leaves
        // the cell, while a full selection starts at 0 and goes to the base handling; an empty
        // text leaves at once.
        if (selStart >= static_cast<DWORD>(GetText().GetLength())) {
            end(TRUE, VK_RIGHT);
            return 0;
        }
        return CPropEditCtrl::OnKeyDown(vk, lParam);
    case VK_UP:
    case VK_DOWN:
        end(TRUE, static_cast<int>(vk));
        return 0;
    case VK_F1 + 4:  // F5
        // A marker time that was inserted commits at once, with the same exit key as Enter.
        if (m_pTimeHost && InsertMarkerTime(m_pTimeHost)) end(TRUE, 13);
        return 0;
    default:
        if (ctrlDown() && (vk == 'C' || vk == 'V' || vk == 'X' || vk == 'Z')) {
            const UINT m = vk == 'C' ? WM_COPY : vk == 'V' ? WM_PASTE : vk == 'X' ? WM_CUT : WM_UNDO;
            PostMessage(m);
            return 0;
        }
        return CPropEditCtrl::OnKeyDown(vk, lParam);
    }
}

LRESULT CCellPropEditCtrl::OnChar(WPARAM ch, LPARAM lParam) {
    const bool lyric = dynamic_cast<CPropLyric*>(m_pProp) != nullptr;
    switch (ch) {
    case VK_ESCAPE:
        end(FALSE, m_nExitKey);
        return 0;
    case 13:
        end(TRUE, 13);
        return 0;
    case 9:
        end(TRUE, 9);
        return 0;
    // The line feed of Ctrl+Enter. A lyric gets a pilcrow in its text, a multi-line edit a real
    // line break, and for anything else it commits with exit key 10.
    case 10:
        if (lyric) {
            if (m_pProp->IsValidChar(u'\u00B6')) {
                const WCHAR text[2] = {u'\u00B6', 0};
                SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text));
            }
            return 0;
        }
        if (m_bMultiLine) return CPropEditCtrl::OnChar(ch, lParam);
        end(TRUE, 10);
        return 0;
    case 3: PostMessage(WM_COPY); return 0;
    case 22: PostMessage(WM_PASTE); return 0;
    case 24: PostMessage(WM_CUT); return 0;
    case 26: PostMessage(WM_UNDO); return 0;
    case u' ':
    case u'-':
        // In a lyric, space and hyphen finish the syllable, and the exit key tells the caller
        // which one it was. A hyphen from the main keyboard was already inserted by OnKeyDown if
        // the property accepts it, so it is part of the committed text; the space is not.
        if (lyric && !m_bKeepSpaceAndHyphen) {
            end(TRUE, static_cast<int>(ch));
            if (ch == u' ') return 0;
        }
        return CPropEditCtrl::OnChar(ch, lParam);
    default:
        return CPropEditCtrl::OnChar(ch, lParam);
    }
}

LRESULT CCellPropEditCtrl::OnKillFocus(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CPropEditCtrl::OnKillFocus(wParam, lParam);
    // Losing the focus with the edit still open cancels it, unlike a click elsewhere that the loop
    // sees first, which commits.
    if (!m_bDone) end(FALSE, m_nExitKey);
    return r;
}

// Returning TRUE makes the loop skip translation, so no tab, return or escape character follows
// the key.
BOOL CCellPropEditCtrl::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN) {
        switch (pMsg->wParam) {
        case VK_TAB: end(TRUE, 9); return TRUE;
        case VK_RETURN:
            // Ctrl+Enter goes on as the line-feed character, which the character handling
            // turns into a pilcrow for lyrics or the Ctrl+Enter exit for other properties.
            if (ctrlDown()) break;
            end(TRUE, 13);
            return TRUE;
        case VK_ESCAPE: end(FALSE, m_nExitKey); return TRUE;
        default: break;
        }
    }
    return CPropEditCtrl::PreTranslateMessage(pMsg);
}
