/*
 * Shows and edits the descriptive texts of a project, a column of one-line fields and a notes
 * field, and prints them. The texts move from the document's sequence into the edits once, when
 * the view first has both a document and its controls; typing only marks the document modified,
 * and SaveState writes the texts back. Keys pass through PreTranslateMessage before the frames'
 * key tables see them, and Tab order is handled by the view itself. Printing lays the notes out
 * afresh for each page from the edits' current text. The label width and the last focused control
 * are shared by all views of this kind.
 */
#include "ui/dialogs/files/file_info_view.h"

#include <algorithm>
#include <cstring>

#include "foundation/persist/legacy_file.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "platform/system/muldiv.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/mdi.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/base_document.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/project_stats.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/time/time_view_frames.h"

namespace {

// Each class object pairs a name with a function that makes the window. The factory below hands
// these out for the frame and the view.
const CRuntimeClass kFileInfoViewClass("CFileInfoView", []() -> CWnd* { return new CFileInfoView; });
const CRuntimeClass kFileInfoFrameClass("CFileInfoViewFrame", []() -> CWnd* { return new CFileInfoViewFrame; });

// The pitch and family of a variable-pitch face of the Swiss family.
constexpr BYTE kSwissVariablePitch = 0x02 | 0x20;

// Shared by every view of this kind.
int g_labelWidth = 0;
// Set to 0 when a view is created and afterwards by StepFocus. ShowStatistics uses it to decide
// where the focus returns.
int g_lastFocusId = 0;

// A missing string resource gives an empty text instead of a null pointer, so callers can use the
// result unchecked.
CString fiStr(UINT id) {
    LPCWSTR text = LoadResString(id);
    return text ? CString(text) : CString();
}

// W and H of the user-interface font.
int fiCharWidth() { return time_views::CharWidth(); }
int fiLineHeight() { return time_views::LineHeight(); }

// Closing punctuation that a line of the Japanese interface never starts with.
bool closesPhrase(char16_t c) {
    // Besides punctuation the list holds small kana and the long vowel mark, which may not begin a
    // line either. The search runs to the terminating zero.
    static constexpr char16_t kClosing[] = u"、。，．・：；？！ー）］｝〕〉》」』】ゝゞぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ,.:;?!)]}";
    for (const char16_t* k = kClosing; *k; ++k)
        if (*k == c) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------- factory and frame

const CRuntimeClass* CFileInfoViewFactory::GetFrameClass(const GUID*) { return &kFileInfoFrameClass; }

const CRuntimeClass* CFileInfoViewFactory::GetViewClass() { return &kFileInfoViewClass; }

CFileInfoViewFactory* GetFileInfoViewFactory() {
    // Built on the first call and then shared, so registration and the frame's constructor work
    // with the same factory.
    static CFileInfoViewFactory factory;
    return &factory;
}

BOOL RegisterFileInfoViewType() {
    return RegisterAppViewFactory(static_cast<int>(ID_VIEW_FILE_INFO), GetFileInfoViewFactory());
}

CFileInfoViewFrame::CFileInfoViewFrame() {
    GUID host{};
    GetFileInfoViewFactory()->GetSecondGuid(&host);
    SetViewTypeGuid(&host);
}

// ---------------------------------------------------------------- wrapping the notes

std::vector<std::u16string> WrapNotesText(const std::u16string& text,
                                          const std::function<bool(const std::u16string&)>& fits, bool byCharacter) {
    // Splits the text at carriage returns and wraps each paragraph on its own. With room for every
    // line, "ab\r\ncd" gives "ab", an empty line and "cd". A return at the very end adds its one
    // blank line and no more, and an empty text gives no lines at all.
    std::vector<std::u16string> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(u'\r', at);
        const bool lastParagraph = end == std::u16string::npos;
        if (lastParagraph) end = text.size();
        const std::u16string paragraph = text.substr(at, end - at);
        std::size_t p = 0;
        bool emitted = false;
        while (p < paragraph.size()) {
            // Spaces at the start of a line are dropped, so the space at which the previous line
            // was broken does not indent the next one. A paragraph of spaces alone ends here
            // without a line.
            if (!byCharacter) {
                while (p < paragraph.size() && paragraph[p] == u' ') ++p;
                if (p >= paragraph.size()) break;
            }
            // The longest run of characters from p that fits, then moved back to a break the rules allow.
            std::size_t take = 0;
            while (p + take < paragraph.size() && fits(paragraph.substr(p, take + 1))) ++take;
            // Only a line that stops short of the paragraph's end needs a break point; the
            // remainder of a paragraph is taken whole.
            if (p + take < paragraph.size()) {
                // Gives up characters until the next line no longer starts with a closing one, but
                // keeps at least one. If two characters of "あい。" fit, the first line is "あ" and
                // the second "い。".
                if (byCharacter) {
                    while (take > 1 && closesPhrase(paragraph[p + take])) --take;
                } else {
                    // The search includes the first character that did not fit, so a word ending
                    // exactly at the edge stays whole. If nine characters of "one two three" fit,
                    // the space at 7 is found and the line is "one two". A word longer than the
                    // line has no space after p and is cut where it stops fitting.
                    std::size_t space = paragraph.rfind(u' ', p + take);
                    if (space != std::u16string::npos && space > p) take = space - p;
                }
            }
            // Without this p would not advance and the loop would not end.
            if (take == 0) take = 1;  // not even one character fits: it goes alone
            std::u16string line = paragraph.substr(p, take);
            if (!byCharacter)
                while (!line.empty() && line.back() == u' ') line.pop_back();
            lines.push_back(line);
            emitted = true;
            p += take;
        }
        // An empty paragraph between two returns still takes a line of its own, in addition to the
        // blank line its return adds below.
        if (!emitted && (!lastParagraph || !paragraph.empty())) lines.emplace_back();
        if (lastParagraph) break;
        // The carriage return (and its line feed) ends the line and leaves one blank line.
        lines.emplace_back();
        at = end + 1;
        if (at < text.size() && text[at] == u'\n') ++at;
        if (at >= text.size()) break;
    }
    return lines;
}

// ---------------------------------------------------------------- edits

LRESULT CFileInfoEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // An edit not yet bound to a view behaves as a plain window.
    if (m_view) {
        switch (message) {
            case WM_KEYDOWN:
                if (wParam == VK_TAB) {
                    m_view->StepFocus(m_id, GetKeyState(VK_SHIFT) < 0);
                    return 0;
                }
                if (wParam == VK_ESCAPE) {
                    m_view->ActivateOwnFrame();
                    return 0;
                }
                break;
            case WM_CHAR:
                // Tab and Escape were acted on as key presses. The characters made from the same
                // presses are dropped here so that they do not reach the edit's own handling.
                if (wParam == u'\t' || wParam == 0x1B) return 0;
                break;
            default:
                break;
        }
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- the view

CFileInfoView::CFileInfoView() : CAppView(this) {
    // Bound before any window exists, so each edit knows its view and its number from its first
    // message on.
    for (int id = 0; id < kTextCount; ++id) m_edits[id].Bind(this, id);
    // Print is shown disabled and its handler does nothing, while print preview is always enabled.
    onCommand(kPrint, [] {});
    onUpdateCommandUI(kPrint, [](CCmdUI* ui) { ui->Enable(FALSE); });
    onCommand(kPrintPreview, [this] { OnFilePrintPreview(); });
    onUpdateCommandUI(kPrintPreview, [](CCmdUI* ui) { ui->Enable(TRUE); });
}

CFileInfoView::~CFileInfoView() {
    if (m_printFont) ::DeleteObject(m_printFont);
}

const CRuntimeClass* CFileInfoView::Class() { return &kFileInfoViewClass; }

CQuorvaneDoc* CFileInfoView::Doc() const { return dynamic_cast<CQuorvaneDoc*>(GetDocument()); }

int CFileInfoView::GetLabelWidth() { return g_labelWidth; }

int CFileInfoView::GetLastFocusId() { return g_lastFocusId; }

// An unknown id or an edit without a window gives an empty text.
CString CFileInfoView::GetEditText(int id) const {
    CString text;
    if (id >= 0 && id < kTextCount && m_edits[id].GetSafeHwnd()) m_edits[id].GetWindowText(text);
    return text;
}

// Builds the controls in the order the later steps need: the label width is measured before layout
// uses it, and the edits exist before attachDocument fills them. A result of -1 makes the creation
// of the view fail.
int CFileInfoView::onCreate() {
    CFrameWnd* frame = GetParentFrame();
    if (auto* appFrame = dynamic_cast<CBaseAppFrame*>(frame)) SetOwnerFrame(appFrame);
    HFONT font = GetDisplayFonts().normal;
    const int w = fiCharWidth(), h = fiLineHeight();

    // The label column: as wide as the widest label and one character, at least 13 characters.
    int widest = 0;
    if (HDC dc = ::GetDC(m_hWnd)) {
        HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
        const CString text = fiStr(kWidestLabel);
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent);
        widest = extent.cx;
        if (old) ::SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
    }
    // With a character width of 6, a label of 90 pixels gives 96, while one of 50 is raised to the
    // minimum of 78.
    g_labelWidth = std::max(widest + w, 13 * w);

    for (int k = 0; k < kLineCount; ++k) {
        const int top = h + 2 * k * h;
        const RECT place{w, top, w + g_labelWidth, top + 7 * h / 4};
        if (!m_labels[k].CreateEx(0, u"STATIC", fiStr(kFirstLabel + static_cast<UINT>(k)).GetString(),
                                  WS_CHILD | WS_VISIBLE | SS_LEFT, place, this, 0xFFFF))
            return -1;
        m_labels[k].SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    const RECT none{0, 0, 0, 0};
    if (!m_button.CreateEx(0, u"BUTTON", fiStr(kButtonText).GetString(),
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, none, this, kStatsButton))
        return -1;
    m_button.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The control id of an edit is also the number of its text in the sequence. fill, SaveState
    // and the EN_CHANGE test all rely on that.
    for (int id = 0; id < kTextCount; ++id) {
        const DWORD style = id == kNotes ? WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE |
                                               ES_AUTOVSCROLL | ES_WANTRETURN
                                         : WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
        if (!m_edits[id].CreateEx(WS_EX_CLIENTEDGE, u"EDIT", u"", style, none, this, static_cast<UINT>(id)))
            return -1;
        m_edits[id].SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    layout(client.right, client.bottom);
    ::SetFocus(m_edits[0].m_hWnd);
    g_lastFocusId = 0;
    // The document may already be known here. If not, OnInitialUpdate tries again.
    attachDocument();
    return 0;
}

void CFileInfoView::attachDocument() {
    CQuorvaneDoc* doc = Doc();
    // Called from two places, but the work is done once, by the first call that finds both a
    // document and the edits. A second fill would overwrite what the user has typed.
    if (m_attached || !doc || !m_edits[0].GetSafeHwnd()) return;
    m_attached = true;
    UpdateFileStats(doc, FALSE);
    fill();
    // Remembered only when the registration succeeded, so that WM_DESTROY undoes exactly what was
    // done here.
    if (auto* base = dynamic_cast<CBaseDocument*>(GetDocument()); base && RegisterWithFactory(base))
        m_registeredDoc = base;
}

void CFileInfoView::fill() {
    CQuorvaneDoc* doc = Doc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq) return;
    // Setting a text can raise EN_CHANGE. The flag keeps that from marking a project as modified
    // just because it was shown.
    m_updating = true;
    for (int id = 0; id < kTextCount; ++id) m_edits[id].SetWindowText(seq->GetText(id).GetString());
    m_updating = false;
}

void CFileInfoView::OnInitialUpdate() { attachDocument(); }

void CFileInfoView::layout(int cx, int cy) {
    // A size message can arrive before the controls have been made.
    if (!m_button.GetSafeHwnd()) return;
    const int w = fiCharWidth(), h = fiLineHeight();
    m_button.MoveWindow(cx - w - 13 * w, h / 2, 13 * w, 5 * h / 3);
    // Leaves the button's 13 characters, a gap of two and the right margin free. With a character
    // width of 6, a label column of 96 and a client width of 600, the edits are 408 wide and end
    // at 504, and the button starts at 516. In a narrow window the width stops at 0 instead of
    // turning negative.
    const int width = std::max(0, std::max(5 * w, cx - w - g_labelWidth) - 2 * w - 13 * w);
    for (int k = 0; k < kLineCount; ++k) m_edits[k].MoveWindow(g_labelWidth, h / 2 + 2 * k * h, width, 7 * h / 4);
    m_edits[kNotes].MoveWindow(w, 13 * h, std::max(0, cx - 2 * w), std::max(7 * h / 4, cy - h / 2 - 13 * h));
}

void CFileInfoView::StepFocus(int id, bool back) {
    int next = id;
    if (!back) {
        next = id + 1;  // from the notes to the statistics button
    } else if (id > 0) {
        next = id - 1;
    }
    // Shift+Tab in the first edit stays there: no control comes before it.
    CWnd* target = next == kStatsButton ? &m_button : Edit(next);
    if (!target || !target->GetSafeHwnd()) return;
    ::SetFocus(target->m_hWnd);
    // Recorded only after the target proved to have a window, so the number names a control that
    // could take the focus.
    g_lastFocusId = next;
}

void CFileInfoView::ActivateOwnFrame() {
    if (CMDIChildWnd* child = GetMDIChildFrame()) child->MDIActivate();
}

void CFileInfoView::ShowStatistics() {
    // The focus is put back afterwards on the control that StepFocus last reached, or on the first
    // edit if Tab has not been used.
    ShowFileStatsDlg(Doc());
    CWnd* target = g_lastFocusId == kStatsButton ? &m_button : Edit(g_lastFocusId);
    if (target && target->GetSafeHwnd()) ::SetFocus(target->m_hWnd);
}

namespace {

// The keys an edit uses itself that the frames' key tables bind too: Tab, Escape, an unshifted
// '/', Home, End, Delete, Space (the project's windows move the now time, start the transport and
// delete events with them), the clipboard's Ctrl+C, Ctrl+X and Ctrl+V, and Ctrl+Z and Ctrl+Y,
// which would undo and redo in the project instead of in the edit.
bool IsEditOwnKey(WPARAM key) {
    // GetKeyState is negative while a key is held down. Ctrl+Z therefore belongs to the edit,
    // while Ctrl+Shift+Z and a plain Z go on to the usual translation.
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    switch (key) {
        case VK_TAB:
        case VK_ESCAPE:
        case VK_HOME:
        case VK_END:
        case VK_DELETE:
        case VK_SPACE: return true;
        case VK_OEM_2: return !shift && !control;
        case 'C':
        case 'X':
        case 'V':
        case 'Z':
        case 'Y': return control && !shift;
        default: return false;
    }
}

}  // namespace

BOOL CFileInfoView::PreTranslateMessage(MSG* msg) {
    // In an edit those keys are the edit's own, before any key table of the frames.
    if (msg && msg->message == WM_KEYDOWN) {
        for (CFileInfoEdit& edit : m_edits) {
            if (msg->hwnd != edit.m_hWnd) continue;
            if (IsEditOwnKey(msg->wParam)) {
                // A clipboard key is no character: its letter must not be typed as well.
                if (GetKeyState(VK_CONTROL) >= 0) ::TranslateMessage(msg);
                ::DispatchMessageW(msg);
                // TRUE tells the message loop that the message is dealt with. It has been
                // dispatched here and must not be dispatched a second time.
                return TRUE;
            }
        }
    }
    return CPrintView::PreTranslateMessage(msg);
}

LRESULT CFileInfoView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            // The base class sets itself up first, and its failure ends the creation before any
            // control is made.
            if (CPrintView::WindowProc(message, wParam, lParam) == -1) return -1;
            return onCreate();
        case WM_SIZE:
            // A minimised window reports no useful size, so the controls keep their places.
            if (wParam != SIZE_MINIMIZED) layout(LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)));
            return CPrintView::WindowProc(message, wParam, lParam);
        case WM_ERASEBKGND: {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            HBRUSH brush = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            ::DeleteObject(brush);
            // TRUE says that the background is painted, here in the colour of a dialog's face to
            // match the labels.
            return TRUE;
        }
        case WM_SETFOCUS:
            if (m_edits[0].GetSafeHwnd()) ::SetFocus(m_edits[0].m_hWnd);
            return 0;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            // lParam is the control's window and is zero for menus and key tables. The test keeps
            // a command with a small number from being taken for an edit.
            if (lParam && id >= 0 && id < kTextCount && code == EN_CHANGE) {
                if (!m_updating)
                    if (CQuorvaneDoc* doc = Doc()) doc->SetModifiedFlag(TRUE);
                return 0;
            }
            if (lParam && id == kStatsButton && code == BN_CLICKED) {
                ShowStatistics();
                return 0;
            }
            break;
        }
        case WM_DESTROY:
            if (m_registeredDoc) {
                // Done while the view is still whole, before the base class handles the
                // destruction.
                UnregisterFromFactory(m_registeredDoc);
                m_registeredDoc = nullptr;
            }
            break;
        default:
            break;
    }
    return CPrintView::WindowProc(message, wParam, lParam);
}

void CFileInfoView::FormatTitle(CString& title) {
    CString formatted;
    // Formatted into a second string because the old title is itself an argument of the format.
    formatted.Format(fiStr(kViewTitle).GetString(), title.GetString());
    title = formatted;
}

BOOL CFileInfoView::SaveState(CFile* file, int context) {
    // The texts go into the sequence only when project data is being saved; the placement is
    // written in every case. A minimised frame is recorded as FALSE in the notes flag.
    if (context == kStateProjectData) {
        if (CQuorvaneDoc* doc = Doc(); doc && doc->GetSeq()) {
            CSeq* seq = doc->GetSeq();
            CFrameWnd* frame = GetParentFrame();
            seq->SetNotesFlag(frame && ::IsIconic(frame->m_hWnd) ? FALSE : TRUE);
            for (int id = 0; id < kTextCount; ++id) seq->SetText(id, GetEditText(id));
        }
    }
    return time_views::SavePlacement(this, this, file);
}

BOOL CFileInfoView::LoadState(CFile* file, const GUID*, std::uint32_t length, int) {
    // State of another length is no error: it is left unread and the view keeps its present
    // placement.
    if (length != time_views::kPlacementStateBytes) return TRUE;
    return time_views::LoadPlacement(this, this, file, length);
}

// ---------------------------------------------------------------- printing

BOOL CFileInfoView::OnPreparePrinting(CPrintInfo* info) {
    m_lastPage = 0;
    m_pageLimit = kPageLimit;
    // The number of pages is known only once the notes have been laid out, so a large maximum
    // stands in until OnPrint sets the real one.
    if (info) info->SetMaxPage(65535);
    return DoPreparePrinting(info);
}

void CFileInfoView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
    if (m_printFont) {
        ::DeleteObject(m_printFont);
        m_printFont = nullptr;
    }
    if (dc && dc->m_hDC) {
        LOGFONTW description{};
        // The negative height asks for the size of the characters without internal leading. A size
        // of 10 points at 600 dots per inch would give -83.
        description.lfHeight = -MulDiv(kPrintPointSize, dc->GetDeviceCaps(LOGPIXELSY), 72);
        description.lfWeight = 400;
        description.lfCharSet = DEFAULT_CHARSET;
        description.lfPitchAndFamily = kSwissVariablePitch;
        const CString face = fiStr(kPrintFace);
        // The name is cut to 31 characters, and the zeroed structure supplies the terminator in
        // the last of the 32 places.
        std::copy_n(face.GetString(), std::min(face.GetLength(), 31), description.lfFaceName);
        m_printFont = ::CreateFontIndirectW(&description);
    }
    // Without a font nothing can be measured or printed, so the job is ended before its first
    // page.
    m_notesRemain = m_printFont != nullptr;
    if (info && !m_printFont) info->m_bContinuePrinting = FALSE;
}

void CFileInfoView::OnPrepareDC(CDC*, CPrintInfo* info) {
    if (!info) return;
    // The first page always prints (when there is a font); later ones while notes remain.
    info->m_bContinuePrinting =
        m_printFont && (info->m_nCurPage == 1 || m_notesRemain) && static_cast<int>(info->m_nCurPage) <= m_pageLimit;
}

void CFileInfoView::OnPrint(CDC* dc, CPrintInfo* info) {
    if (!dc || !dc->m_hDC || !info || !m_printFont) return;
    const int page = static_cast<int>(info->m_nCurPage);
    // The answer is kept for OnPrepareDC, which decides by it whether another page follows.
    m_notesRemain = printPage(dc->m_hDC, page, true);
    if (!m_notesRemain) {
        m_lastPage = page;
        info->SetMaxPage(static_cast<UINT>(page));
    }
}

// Goes through the layout from page 1 up to the wanted page but draws only that one. No starting
// point is stored between calls, so pages can be asked for in any order. The result is true while
// notes remain after this page.
bool CFileInfoView::printPage(HDC dc, int page, bool draw) {
    // The former font is selected again at the end, because m_printFont must not be deleted while
    // the device context still holds it.
    HGDIOBJ oldFont = ::SelectObject(dc, m_printFont);
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    const int h = std::max<int>(1, tm.tmHeight);
    // Margins of half an inch on each side: at 600 dots per inch and a printable width of 4800,
    // left is 300 and the text is 4200 wide.
    const int left = ::GetDeviceCaps(dc, LOGPIXELSX) / 2;
    const int top = ::GetDeviceCaps(dc, LOGPIXELSY) / 2;
    const int pageWidth = ::GetDeviceCaps(dc, HORZRES);
    const int bottom = ::GetDeviceCaps(dc, VERTRES) - top;
    const int width = std::max(1, pageWidth - 2 * left);
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SetBkMode(dc, TRANSPARENT);
    // Measures with the font selected above, so the lines are wrapped for the same font they are
    // drawn in.
    auto extentOf = [dc](const CString& text) {
        SIZE extent{};
        ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &extent);
        return extent.cx;
    };

    const std::vector<std::u16string> notes = WrapNotesText(
        GetEditText(kNotes).str(),
        [&](const std::u16string& text) { return extentOf(CString(text)) <= width; },
        AfxGetApp() && dynamic_cast<CBaseApp*>(AfxGetApp()) && dynamic_cast<CBaseApp*>(AfxGetApp())->IsJapaneseUI());

    CString header;
    if (CQuorvaneDoc* doc = Doc()) header.Format(fiStr(kPrintHeader).GetString(), doc->GetProjectName().GetString());
    std::size_t next = 0;
    for (int p = 1; p <= page; ++p) {
        const bool shown = draw && p == page;
        if (shown) ::TextOutW(dc, left + (width - extentOf(header)) / 2, top, header.GetString(), header.GetLength());
        int y = top + 3 * h / 2;
        if (p == 1) {
            // The texts start to the right of the widest label, with two letters' width between
            // them.
            const int textColumn = left + extentOf(fiStr(kWidestLabel) + u"xx");
            for (int k = 0; k < kLineCount; ++k) {
                if (shown) {
                    const CString label = fiStr(kFirstPrintLabel + static_cast<UINT>(k));
                    const CString text = GetEditText(k);
                    ::TextOutW(dc, left, y, label.GetString(), label.GetLength());
                    ::TextOutW(dc, textColumn, y, text.GetString(), text.GetLength());
                }
                // y moves on whether or not the page is drawn. If it did not, the notes on later
                // pages would start at the wrong line.
                y += 3 * h / 2;
            }
            if (shown) {
                RECT rule{left, y, left + width, y + 1};
                HBRUSH black = ::CreateSolidBrush(RGB(0, 0, 0));
                ::FillRect(dc, &rule, black);
                ::DeleteObject(black);
            }
            y += h / 2;
        }
        // A line is placed only if its full height fits above the bottom margin. With a line
        // height of 100, a start at 450 and a bottom of 6300, 58 lines go on a page. Uncounted
        // lines wait in next for the following page.
        while (next < notes.size() && y + h <= bottom) {
            if (shown) ::TextOutW(dc, left, y, notes[next].c_str(), static_cast<int>(notes[next].size()));
            y += h;
            ++next;
        }
    }
    ::SelectObject(dc, oldFont);
    return next < notes.size();
}

void CFileInfoView::OnEndPrinting(CDC*, CPrintInfo*) {
    // The handle is cleared as well, so neither the destructor nor the next OnBeginPrinting
    // deletes the font again.
    if (m_printFont) {
        ::DeleteObject(m_printFont);
        m_printFont = nullptr;
    }
}

BOOL CFileInfoView::OnFilePrintPreview() {
    CString caption;
    if (CQuorvaneDoc* doc = Doc()) caption = doc->GetTitle();
    return DoPrintPreview(caption.GetString());
}
