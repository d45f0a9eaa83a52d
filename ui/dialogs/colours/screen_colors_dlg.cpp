/*
 * Runs the modal sheet in which colours are edited directly in the live table, so open views can
 * show each change before OK. The page maps list rows to table elements, writes the chosen value
 * and then calls ApplyScreenColors; the colour chooser reports typed channels through a hook, and
 * a timer delays their broadcast. The sheet adds a bar of named colour sets, whose manager is
 * given the page, and the page's Load and Save stream the whole table. Cancelling works from a
 * copy of the table taken before the sheet opens.
 */
#include "ui/dialogs/colours/screen_colors_dlg.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "audio/plugins/ui/plugin_dialog_layout.h"
#include "foundation/settings/reg_key.h"
#include "platform/ui/color_dialog.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/dialogs/base/screen_colors_blob.h"
#include "ui/framework/controls/our_tooltip.h"

// {6B0298E5-C4B7-4AAF-90EF-B214D18F7654}
const GUID kColorSetsPresetClass = {0x6B0298E5, 0xC4B7, 0x4AAF, {0x90, 0xEF, 0xB2, 0x14, 0xD1, 0x8F, 0x76, 0x54}};

namespace {

constexpr UINT kCloseText = 16581, kWallpaperFilter = 17153, kWallpaperTitle = 17154, kColorSetsLabel = 17268,
               kSaveSetText = 17187, kDeleteSetText = 17188, kSheetCaption = 17604;
constexpr UINT kSaveSetBitmap = 331, kDeleteSetBitmap = 329;
constexpr UINT kMoveActivePage = WM_APP + 1;

// The list's order of elements: 194 of the 197 (17, 27 and 93 are not shown).
std::vector<int> displayOrder() {
    std::vector<int> order;
    auto run = [&](int first, int last) {
        for (int i = first; i <= last; ++i) order.push_back(i);
    };
    run(0, 3);
    for (int i : {68, 77}) order.push_back(i);
    run(4, 6);
    run(22, 26);
    run(20, 21);
    for (int i : {179, 91, 89, 28}) order.push_back(i);
    run(65, 67);
    for (int i : {92, 196, 192}) order.push_back(i);
    run(194, 195);
    run(18, 19);
    order.push_back(148);
    // Interleaves the first and second MIDI colour of each index: 29, 149, 30, 150 and so on up to
    // 38, 158. The audio rows below follow the same pattern.
    for (int i = 0; i < 10; ++i) {
        order.push_back(29 + i);
        order.push_back(149 + i);
    }
    for (int i = 0; i < 10; ++i) {
        order.push_back(159 + i);
        order.push_back(169 + i);
    }
    for (int i : {39, 90, 60, 61, 189, 78, 71, 79, 98, 80, 83, 87, 82, 86, 84, 88, 85, 81, 190, 191}) order.push_back(i);
    run(72, 74);
    for (int i : {76, 69, 64, 70, 96}) order.push_back(i);
    run(40, 42);
    for (int i : {75, 59}) order.push_back(i);
    run(103, 105);
    for (int i : {130, 180}) order.push_back(i);
    run(43, 58);
    run(106, 129);
    run(131, 138);
    run(181, 188);
    run(62, 63);
    run(7, 16);
    run(139, 140);
    for (int i : {94, 102, 95, 193, 97}) order.push_back(i);
    run(99, 101);
    run(141, 147);
    return order;
}

// While the chooser runs: the page it serves and the element it edits.
CScreenColorsDlg* g_hookPage = nullptr;
// The hook is a static function without a page pointer of its own, so these two variables carry
// the context. They are set just before the chooser opens and reset just after it returns; -1
// means no element is being edited.
int g_hookElement = -1;

// The folder of the wallpaper chosen last (empty: start in the pictures folder).
CString& lastWallpaperFolder() {
    static CString folder;
    return folder;
}

// The process's answer to "save the colours on OK"; on at start.
BOOL& saveFlag() {
    static BOOL save = TRUE;
    return save;
}

// Where the first browse starts: the user's pictures folder, else the home folder.
std::u16string picturesFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    std::error_code error;
    const std::filesystem::path pictures = std::filesystem::path(home) / "Pictures";
    // The overload with an error code reports a missing or unreadable folder as false instead of
    // throwing, which leads to the home folder. An unset or empty HOME has already returned an
    // empty string.
    return std::filesystem::is_directory(pictures, error) ? pictures.u16string() : std::filesystem::path(home).u16string();
}

}  // namespace

// ---------------------------------------------------------------- the page

CScreenColorsDlg::CScreenColorsDlg(BOOL save)
    : CGenPropertyPage(kTemplate, 0), m_save(save),
      m_wallpaperMode(static_cast<CWallpaper::Mode>(GetWallpaper().GetMode()), CWallpaper::kBuiltin,
                      CWallpaper::kFile) {
    BindProperty(kSave, &m_save);
}

// Handles the messages of the owner-drawn list and the preview timer before the base class sees
// them.
LRESULT CScreenColorsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM && wParam == static_cast<WPARAM>(kList)) {
        drawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    }
    if (message == WM_MEASUREITEM && wParam == static_cast<WPARAM>(kList)) {
        // The row height follows the dialog font: the vertical base unit plus one pixel of margin
        // above and below, so 16 gives rows of 18.
        reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = static_cast<UINT>(HIWORD(GetDialogBaseUnits()) + 2);
        return TRUE;
    }
    // The timer is made one-shot by killing it at its first tick. Only then do the open documents
    // hear of the colours typed in the chooser.
    if (message == WM_TIMER && wParam == kPreviewTimer) {
        ::KillTimer(m_hWnd, kPreviewTimer);
        repaintColours();
        ApplyScreenColors();
        return 0;
    }
    return CGenPropertyPage::WindowProc(message, wParam, lParam);
}

// Leaves no hook pointer to a destroyed page behind.
CScreenColorsDlg::~CScreenColorsDlg() {
    if (g_hookPage == this) g_hookPage = nullptr;
}

BOOL CScreenColorsDlg::OnInitDialog() {
    const BOOL result = CGenPropertyPage::OnInitDialog();
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    // The element number is attached to the position LB_ADDSTRING returns, so the pairing holds
    // even if the list places the string elsewhere than at the end.
    for (int element : displayOrder()) {
        const CString name = GetScreenColorName(element);
        const LRESULT at = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        ::SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(element));
    }
    ::SendMessageW(list, LB_SETCURSEL, 0, 0);
    m_swatch.SubclassDlgItem(kSwatch, this);
    showValue(false);
    // Set only after the list is filled and the swatch is subclassed. DoDataExchange tests it, so
    // an exchange that runs during the base initialisation does not try to show a value.
    m_initialised = true;
    m_custom = GetScreenColorValue(GetSelectedElement());
    const int mode = GetWallpaper().GetMode();
    // The three wallpaper radios are taken as consecutive ids in mode order, and the clamp keeps
    // an unexpected mode from checking a control outside the group.
    CheckRadioButton(m_hWnd, kWallBuiltin, kWallFile, kWallBuiltin + std::clamp(mode, 0, 2));
    return result;
}

// Refreshes the radios and the swatch when data goes to the controls, which is how a newly applied
// colour set reaches them through UpdateData(FALSE). Nothing is written to the table in the other
// direction, since each edit has already gone there.
void CScreenColorsDlg::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    if (!pDX->m_bSaveAndValidate && m_initialised && GetSelectedElement() >= 0) showValue(false);
}

// Returns a table element, not a list row. With no window or no selection it gives -1, which
// callers must test before using the table.
int CScreenColorsDlg::GetSelectedElement() const {
    if (!m_hWnd) return -1;
    const HWND list = ::GetDlgItem(m_hWnd, kList);
    const LRESULT at = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (at < 0) return -1;
    return static_cast<int>(::SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

// Brings the source radios, m_source and the swatch in line with the table, without changing the
// table or telling the documents. With `repaint` false the list keeps its old squares until the
// caller or the timer repaints it.
void CScreenColorsDlg::showValue(bool repaint) {
    const int element = GetSelectedElement();
    if (element < 0) return;
    const std::uint32_t value = GetScreenColorValue(element);
    // A stored value that equals none of the six codes is a plain colour and selects the custom
    // radio. For example 0x30000000 matches at i = 2 and selects kFirstSource + 2, while
    // 0x00FF0000 matches none.
    int radio = kCustomSource;
    for (int i = 0; i < 6; ++i)
        if (value == kSystemColorCodes[i]) radio = kFirstSource + i;
    CheckRadioButton(m_hWnd, kFirstSource, kCustomSource, radio);
    m_source = CPropEnum<EScreen>(static_cast<EScreen>(radio - kFirstSource), kWindow, kCustom);
    // A code stays stored: the radio shows it and the table keeps following the system colour.
    m_swatch.SetColor(ResolveColor(value));
    if (repaint) repaintColours();
}

void CScreenColorsDlg::repaintColours() {
    if (const HWND list = ::GetDlgItem(m_hWnd, kList)) ::InvalidateRect(list, nullptr, TRUE);
    if (m_swatch.m_hWnd) m_swatch.Invalidate(FALSE);
}

BOOL CScreenColorsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    const int element = GetSelectedElement();
    if (id == kList) {
        if (code == LBN_SELCHANGE && element >= 0) {
            // Remembers the element's value on selection. Clicking a system source leaves m_custom
            // alone, so clicking the custom radio afterwards brings back the colour the element
            // had before.
            m_custom = GetScreenColorValue(element);
            showValue(true);
        } else if (code == LBN_DBLCLK) {
            chooseColour();
        }
        return TRUE;
    }
    if (id == kChoose) {
        chooseColour();
        return TRUE;
    }
    if (id >= kFirstSource && id < kCustomSource) {
        if (element >= 0) {
            // The radio ids run parallel to kSystemColorCodes, so kFirstSource + 1 stores
            // 0x20000000. The code itself is stored, and the element goes on following that system
            // colour.
            SetScreenColorValue(element, kSystemColorCodes[id - kFirstSource]);
            showValue(true);
            ApplyScreenColors();
        }
        return TRUE;
    }
    if (id == kCustomSource) {
        if (element >= 0) {
            // Resolving turns a remembered code into a plain colour. An element that followed a
            // system colour is thereby fixed at its present shade and no longer changes with the
            // system.
            SetScreenColorValue(element, ResolveColor(m_custom));
            showValue(true);
            ApplyScreenColors();
        }
        return TRUE;
    }
    if (id == kReset) {
        ResetScreenColors();
        showValue(true);
        ::SetFocus(::GetDlgItem(m_hWnd, kList));
        ApplyScreenColors();
        return TRUE;
    }
    if (id == kWallBuiltin || id == kWallNone) {
        setWallpaper(id == kWallBuiltin ? CWallpaper::kBuiltin : CWallpaper::kNone, CString());
        return TRUE;
    }
    if (id == kWallFile) {
        // Posted rather than called, so the radio's click is fully handled before the modal file
        // dialog opens. The posted id is also the browse button's, and both ways end in
        // browseWallpaper.
        PostMessage(WM_COMMAND, kBrowseWallpaper, 0);
        return TRUE;
    }
    if (id == kBrowseWallpaper) {
        browseWallpaper();
        return TRUE;
    }
    if (id == kRestartPreview) {
        ::SetTimer(m_hWnd, kPreviewTimer, kPreviewDelayMs, nullptr);
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

void CScreenColorsDlg::drawItem(const DRAWITEMSTRUCT* item) {
    // A list without items can ask for its focus to be drawn with item -1, which has no element
    // behind it.
    if (!item || static_cast<int>(item->itemID) < 0) return;
    const HDC dc = item->hDC;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    RECT r = item->rcItem;
    ::FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    ::SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    InflateRect(&r, -1, -1);
    // Comes out square: in a row of 18 pixels the width is 18 - 4 = 14, and the height is 18 less
    // one pixel twice at the top and twice at the bottom, also 14.
    RECT square{r.left + 1, r.top + 1, r.left + 1 + (item->rcItem.bottom - item->rcItem.top) - 4, r.bottom - 1};
    const int element = static_cast<int>(item->itemData);
    // This brush is created for one row and must be deleted after use. The brushes from
    // GetSysColorBrush belong to the system and are not.
    const HBRUSH fill = ::CreateSolidBrush(ResolveColor(GetScreenColorValue(element)));
    ::FillRect(dc, &square, fill);
    ::DeleteObject(fill);
    ::FrameRect(dc, &square, GetSysColorBrush(COLOR_WINDOWTEXT));
    RECT text{square.right + 3, r.top, r.right, r.bottom};
    const CString name = GetScreenColorName(element);
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    ::DrawTextW(dc, name.GetString(), name.GetLength(), &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    ::SetBkMode(dc, oldMode);
}

// Edits the selected element in the system colour chooser. Typed channels are written to the live
// table while the chooser is open, so both ways out must settle the element's value and stop a
// waiting preview.
void CScreenColorsDlg::chooseColour() {
    const int element = GetSelectedElement();
    if (element < 0) return;
    // Kept unresolved, so that cancelling puts back a system-colour code as a code and not as the
    // shade it had at that moment.
    const std::uint32_t remembered = GetScreenColorValue(element);
    std::array<COLORREF, 16> custom{};
    LoadCustomColors(custom.data(), sizeof(custom));

    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof(cc);
    cc.hwndOwner = m_hWnd;
    cc.rgbResult = ResolveColor(remembered);
    cc.lpCustColors = custom.data();
    cc.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR | CC_ENABLEHOOK;
    cc.lpfnHook = reinterpret_cast<void*>(&CScreenColorsDlg::hookProc);
    // Must be in place before ChooseColorW, which calls the hook from inside its own message loop.
    g_hookPage = this;
    g_hookElement = element;
    const BOOL chosen = ChooseColorW(&cc);
    g_hookPage = nullptr;
    g_hookElement = -1;

    if (chosen) {
        SetScreenColorValue(element, cc.rgbResult);
        m_custom = cc.rgbResult;
        // The confirmed colour shows everywhere at once rather than at the next change.
        ::KillTimer(m_hWnd, kPreviewTimer);
        ApplyScreenColors();
    } else {
        // Typed channels may have replaced the value already, so cancelling has to write the old
        // one and broadcast it as well.
        SetScreenColorValue(element, remembered);
        ::KillTimer(m_hWnd, kPreviewTimer);
        ApplyScreenColors();
    }
    showValue(false);
    // Runs after OK and after Cancel alike, so custom colours added in the chooser are kept even
    // when no colour was picked.
    SaveCustomColors(custom.data(), sizeof(custom));
    repaintColours();
}

// Lets through only text changes in the red, green and blue boxes, whose ids are taken as
// consecutive. It returns 0 throughout, so the chooser still does its own handling.
UINT_PTR CScreenColorsDlg::hookProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COMMAND || HIWORD(wParam) != EN_CHANGE || !g_hookPage) return 0;
    const int box = LOWORD(wParam);
    if (box >= kColorRedBox && box <= kColorBlueBox) g_hookPage->onChannelTyped(box, static_cast<int>(lParam));
    return 0;
}

void CScreenColorsDlg::onChannelTyped(int box, int value) {
    if (g_hookElement < 0) return;
    // Colours are 0x00BBGGRR, so red, green and blue sit at shifts 0, 8 and 16. Typing 0x80 into
    // the green box turns 0x00102030 into 0x00108030; the mask keeps the other two channels and
    // cuts the value to one byte.
    const int shift = 8 * (box - kColorRedBox);
    COLORREF colour = ResolveColor(GetScreenColorValue(g_hookElement));
    colour = (colour & ~(0xFFu << shift)) | ((static_cast<COLORREF>(value) & 0xFFu) << shift);
    SetScreenColorValue(g_hookElement, colour);
    showValue(false);
    // Goes through OnCommand, which restarts the preview timer. Until that fires, only the swatch
    // shows the typed colour.
    PostMessage(WM_COMMAND, kRestartPreview, 0);
}

// Takes effect and is stored at once, outside the table backup that Cancel restores. The path
// matters only in file mode.
void CScreenColorsDlg::setWallpaper(int mode, const CString& path) {
    GetWallpaper().SetMode(mode, mode == CWallpaper::kFile ? path.GetString() : nullptr);
    m_wallpaperMode = CPropEnum<CWallpaper::Mode>(static_cast<CWallpaper::Mode>(mode), CWallpaper::kBuiltin,
                                                  CWallpaper::kFile);
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) {
        ::RedrawWindow(main->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
    // The mode is folded into one string: empty for the built-in picture, "-none-" for no
    // wallpaper, anything else being the file's path.
    key.SetString(u"Wallpaper", mode == CWallpaper::kBuiltin ? u"" : mode == CWallpaper::kNone ? u"-none-"
                                                                                               : path.GetString());
    // A wallpaper change is not undone by Cancel: the button says so.
    if (const HWND sheet = ::GetParent(m_hWnd)) {
        if (const HWND cancel = ::GetDlgItem(sheet, IDCANCEL))
            ::SetWindowTextW(cancel, resources::loadString(kCloseText).c_str());
    }
}

void CScreenColorsDlg::browseWallpaper() {
    // A second request can arrive while the file dialog runs its message loop; the flag drops it.
    if (m_browsing) return;
    m_browsing = true;
    std::u16string filter = resources::loadString(kWallpaperFilter);
    // The file dialog expects descriptions and patterns separated by NULs and closed by two. A
    // text such as "Bitmaps^*.bmp^" becomes two NUL-ended strings, and the terminator of c_str()
    // supplies the second closing NUL.
    std::replace(filter.begin(), filter.end(), u'^', u'\0');
    const std::u16string title = resources::loadString(kWallpaperTitle);
    std::array<WCHAR, 260> file{};
    CString folder = lastWallpaperFolder();
    if (folder.IsEmpty()) folder = CString(picturesFolder().c_str());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = folder.GetString();
    ofn.lpstrTitle = title.c_str();
    ofn.lpstrDefExt = u"bmp";
    ofn.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    if (GetOpenFileNameW(&ofn)) {
        const CString path(file.data());
        std::u16string dir(file.data());
        // Both separators are accepted: "a/b/c.bmp" leaves "a/b" as the starting folder of the
        // next browse.
        if (const auto slash = dir.find_last_of(u"/\\"); slash != std::u16string::npos) dir.resize(slash);
        lastWallpaperFolder() = CString(dir.c_str());
        setWallpaper(CWallpaper::kFile, path);
        CheckRadioButton(m_hWnd, kWallBuiltin, kWallFile, kWallFile);
    } else {
        // Cancelling forgets the folder, so the next browse starts in the pictures folder again.
        // The click had already moved the radio, so it is set back to the mode still in force.
        lastWallpaperFolder() = CString();
        const int radio = kWallBuiltin + std::clamp(static_cast<int>(GetWallpaper().GetMode()), 0, 2);
        CheckRadioButton(m_hWnd, kWallBuiltin, kWallFile, radio);
        ::SetFocus(::GetDlgItem(m_hWnd, radio));
    }
    m_browsing = false;
}

HRESULT CScreenColorsDlg::GetClassID(CLSID*) { return E_FAIL; }
// In the persistence interface S_OK means changed, so the page always reports that it has
// something to save.
HRESULT CScreenColorsDlg::IsDirty() { return S_OK; }

HRESULT CScreenColorsDlg::Load(IStream* pStm) {
    const HRESULT hr = LoadScreenColorBlob(pStm);
    // LoadScreenColorBlob has already changed the table and told the documents; what remains is
    // the page's own controls, provided its window exists.
    if (SUCCEEDED(hr) && m_hWnd) {
        showValue(false);
        repaintColours();
    }
    return hr;
}

HRESULT CScreenColorsDlg::Save(IStream* pStm, BOOL) { return SaveScreenColorBlob(pStm); }

HRESULT CScreenColorsDlg::GetSizeMax(ULARGE_INTEGER* pcbSize) {
    if (!pcbSize) return E_POINTER;
    pcbSize->QuadPart = kScreenColorBlobBytes;
    return S_OK;
}

// ---------------------------------------------------------------- the sheet

CColorSetsPropSheet::CColorSetsPropSheet(LPCWSTR caption, CWnd* parent, UINT firstPage)
    : CGenPropertySheet(caption, parent, firstPage) {
    // Places the page now active at the rectangle stackButtons recorded, below the colour set bar.
    // OnNotify posts this message after a tab change.
    onMessage(kMoveActivePage, [this](WPARAM, LPARAM) -> LRESULT {
        if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd) plugin_ui::MoveChild(page->m_hWnd, m_pageRect);
        return 0;
    });
    // The manager knows the sheet by pointer, so it is released while the window is going down.
    // Clearing the pointer keeps the destructor, which covers a sheet that never got this message,
    // from releasing it twice.
    onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
        if (m_presetMgr) CPresetMgr::ReleasePresetMgr(m_presetMgr, this);
        m_presetMgr = nullptr;
        return Default();
    });
}

CColorSetsPropSheet::~CColorSetsPropSheet() {
    if (m_presetMgr) CPresetMgr::ReleasePresetMgr(m_presetMgr, this);
    m_presetMgr = nullptr;
}

BOOL CColorSetsPropSheet::OnInitDialog() {
    const BOOL result = CGenPropertySheet::OnInitDialog();
    // The order counts: addBar pushes the pages down and creates the preset list, stackButtons
    // then measures the moved page, and FillPresetCombo needs the list to exist.
    addBar();
    stackButtons();
    if (auto* page = dynamic_cast<CGenPropertyPage*>(GetActivePage())) {
        m_presetMgr = CPresetMgr::GetPresetMgr(nullptr, *m_presetClass, this, page, nullptr);
        if (m_presetMgr) {
            m_presetMgr->EnsureClsidRecord();
            m_presetMgr->ResetCurrentPresetIndex();
            m_presetMgr->LoadPresetList(false);
            plugin_ui::FillPresetCombo(::GetDlgItem(m_hWnd, kPresets), m_presetMgr);
            m_presetMgr->SetDialogWord(0);
        }
    }
    return result;
}

void CColorSetsPropSheet::addBar() {
    const HWND sheet = m_hWnd;
    const int mx = plugin_ui::MarginX(), my = plugin_ui::MarginY();
    const int units = LOWORD(GetDialogBaseUnits());
    // Twelve vertical dialog units, of which eight make one base unit: a base of 16 gives 16 * 12
    // / 8 = 24 pixels. The two preset buttons use this height as their width too.
    const int height = HIWORD(GetDialogBaseUnits()) * 12 / 8;
    const RECT label{mx, my + 2, mx + 10 * units, my + height};
    plugin_ui::CreateChildControl(sheet, u"STATIC", resources::loadString(kColorSetsLabel).c_str(), SS_LEFT, label,
                                  kLabel);
    const RECT combo{label.right + mx, my, label.right + mx + 30 * units, my + height};
    plugin_ui::CreateChildControl(sheet, u"COMBOBOX", u"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL, combo, kPresets);
    RECT button{combo.right + mx, combo.top, combo.right + mx + height, combo.bottom};
    for (const auto& [id, text] : {std::pair{kSavePreset, kSaveSetText}, std::pair{kDeletePreset, kDeleteSetText}}) {
        plugin_ui::CreateChildControl(sheet, u"BUTTON", resources::loadString(text).c_str(), WS_TABSTOP | BS_OWNERDRAW,
                                      button, id);
        OffsetRect(&button, height + mx, 0);
    }
    plugin_ui::AddButtonTips(sheet, m_toolTip, {{kSavePreset, kSaveSetText}, {kDeletePreset, kDeleteSetText}});
    m_presetButtons[0].Attach(sheet, kSavePreset, kSaveSetBitmap);
    m_presetButtons[1].Attach(sheet, kDeletePreset, kDeleteSetBitmap);

    const int down = combo.bottom;
    // Makes room by shifting each page that already has a window down by the bar's lower edge. A
    // page without a window is left out here.
    for (int i = 0; i < GetPageCount(); ++i) {
        if (CPropertyPage* page = GetPage(i); page && page->m_hWnd) {
            RECT r = plugin_ui::ChildRect(sheet, page->m_hWnd);
            OffsetRect(&r, 0, down);
            plugin_ui::MoveChild(page->m_hWnd, r);
        }
    }
}

// Moves the sheet's buttons into a column right of the page and sizes the window around the
// result. It has to run after the bar is in place, since m_pageRect is later used to position
// pages.
void CColorSetsPropSheet::stackButtons() {
    const HWND sheet = m_hWnd;
    CPropertyPage* page = GetActivePage();
    if (!page || !page->m_hWnd) return;
    m_pageRect = plugin_ui::ChildRect(sheet, page->m_hWnd);
    const RECT area = m_pageRect;
    const int mx = plugin_ui::MarginX(), my = plugin_ui::MarginY();
    int y = area.top;
    int right = area.right;
    for (int id : {IDOK, IDCANCEL, IDHELP}) {
        const HWND button = ::GetDlgItem(sheet, id);
        // A button the sheet lacks takes no space in the column.
        if (!button) continue;
        const RECT b = plugin_ui::ChildRect(sheet, button);
        const RECT moved{area.right + mx, y, area.right + mx + (b.right - b.left), y + (b.bottom - b.top)};
        plugin_ui::MoveChild(button, moved);
        y = moved.bottom + my;
        right = std::max<int>(right, moved.right);
    }
    // The bar may reach further right than the button column, so the wider of the two decides the
    // width.
    if (const HWND bar = ::GetDlgItem(sheet, kDeletePreset)) right = std::max<int>(right, plugin_ui::ChildRect(sheet, bar).right);
    RECT window{}, client{};
    ::GetWindowRect(sheet, &window);
    ::GetClientRect(sheet, &client);
    // SetWindowPos takes outer sizes while the layout is in client coordinates, so the frame and
    // caption are added: a window 400 wide with a client area of 384 adds 16.
    const int frameX = (window.right - window.left) - (client.right - client.left);
    const int frameY = (window.bottom - window.top) - (client.bottom - client.top);
    ::SetWindowPos(sheet, nullptr, 0, 0, right + mx + frameX, std::max<int>(area.bottom, y - my) + my + frameY,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CColorSetsPropSheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kPresets && code == CBN_SELCHANGE) {
        // Picking a name applies the set immediately; no separate load button is involved.
        plugin_ui::ApplyChosenPreset(::GetDlgItem(m_hWnd, kPresets), m_presetMgr);
        return TRUE;
    }
    if (id == kSavePreset && code == BN_CLICKED) {
        saveColourSet();
        return TRUE;
    }
    if (id == kDeletePreset && code == BN_CLICKED) {
        deleteColourSet();
        return TRUE;
    }
    return CGenPropertySheet::OnCommand(wParam, lParam);
}

BOOL CColorSetsPropSheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const BOOL handled = CGenPropertySheet::OnNotify(wParam, lParam, pResult);
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Posted so that the move happens after the base class and the tab control have finished
    // switching pages, when GetActivePage names the new one.
    if (header && header->code == TCN_SELCHANGE) PostMessage(kMoveActivePage);
    return handled;
}

// The name typed into the preset list's edit field, else the chosen preset's name.
void CColorSetsPropSheet::saveColourSet() {
    if (!m_presetMgr) return;
    // One place more than the longest name, for the terminator; GetWindowTextW cuts longer text to
    // fit. An empty name does nothing, and the list is refilled only when the save succeeds.
    WCHAR name[CPresetMgr::kMaxNameChars + 1] = {};
    ::GetWindowTextW(::GetDlgItem(m_hWnd, kPresets), name, CPresetMgr::kMaxNameChars + 1);
    if (!name[0]) return;
    if (m_presetMgr->SavePreset(name, true)) plugin_ui::FillPresetCombo(::GetDlgItem(m_hWnd, kPresets), m_presetMgr);
}

void CColorSetsPropSheet::deleteColourSet() {
    if (!m_presetMgr) return;
    WCHAR name[CPresetMgr::kMaxNameChars + 1] = {};
    ::GetWindowTextW(::GetDlgItem(m_hWnd, kPresets), name, CPresetMgr::kMaxNameChars + 1);
    if (!name[0]) return;
    if (m_presetMgr->DeletePreset(name)) plugin_ui::FillPresetCombo(::GetDlgItem(m_hWnd, kPresets), m_presetMgr);
}

void CColorSetsPropSheet::OnPresetApplied() {
    // UpdateData(FALSE) leads to the page's DoDataExchange, which shows the selected element's new
    // value.
    if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd) page->UpdateData(FALSE);
}

void CColorSetsPropSheet::OnPresetListChanged() {
    plugin_ui::FillPresetCombo(::GetDlgItem(m_hWnd, kPresets), m_presetMgr);
    OnPresetApplied();
}

// ---------------------------------------------------------------- the command

std::intptr_t RunScreenColorsDialog(CWnd* parent) {
    std::array<std::uint32_t, kScreenColorCount> backup{};
    // Reads the stored values, so codes are backed up as codes and still follow the system after a
    // cancel.
    for (int i = 0; i < kScreenColorCount; ++i) backup[static_cast<std::size_t>(i)] = GetScreenColorValue(i);

    const std::u16string caption = resources::loadString(kSheetCaption);
    CColorSetsPropSheet sheet(caption.c_str(), parent, 0);
    CScreenColorsDlg page(saveFlag());
    sheet.AddPage(&page);
    const std::intptr_t answer = sheet.DoModal();
    if (answer == IDOK) {
        // The choice is remembered for the next run only on OK. With it off, the edited colours
        // stay in the live table but are not written to the registry.
        saveFlag() = page.m_save.Get();
        if (saveFlag()) SaveScreenColors();
        return IDOK;
    }
    // Every answer except IDOK ends here. The edits were made in the live table, so it is written
    // back in full and the documents are told to repaint.
    for (int i = 0; i < kScreenColorCount; ++i) SetScreenColorValue(i, backup[static_cast<std::size_t>(i)]);
    ApplyScreenColors();
    return IDCANCEL;
}
