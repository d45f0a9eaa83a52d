/*
 * Runs the MP3 options dialog on a private copy of the renderer's settings. LoadSettings has to
 * succeed before the dialog opens, because OnInitDialog otherwise returns with the controls
 * unfilled. OnInitDialog fills the lists from the renderer, DoDataExchange moves values between
 * the controls and m_settings, and OnCommand changes the same copy while the dialog is still open.
 * The copy may therefore hold edits even after a cancel; nothing here writes it back to the
 * renderer.
 */
#include "ui/dialogs/export/mp3_export_options_dlg.h"

#include <initializer_list>
#include <string>

#include "foundation/text/string_helpers.h"
#include "platform/system/cstring.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

// The controls that follow the tag check box. kWriteTag itself is not among them: disabling it
// would leave no way to turn the tags on again.
constexpr int kTagControls[] = {CMP3ExportOptionsDlg::kTrack,   CMP3ExportOptionsDlg::kTitle,
                                CMP3ExportOptionsDlg::kArtist,  CMP3ExportOptionsDlg::kAlbum,
                                CMP3ExportOptionsDlg::kYear,    CMP3ExportOptionsDlg::kGenre,
                                CMP3ExportOptionsDlg::kComment};

// DDX_Text works on a CString here, so the value passes through a temporary. It is copied back on
// a save only; a load leaves the value as it was.
void ExchangeText(CDataExchange* pDX, int id, std::u16string& value) {
    CString text(value.c_str());
    DDX_Text(pDX, id, text);
    if (pDX->m_bSaveAndValidate)
        value = text.GetString();
}

// Returns the position the combo gave the text, which in a sorted list need not be the last, so
// callers select by this result and not by a counter. A negative result means the text was not
// added, and no item data is set.
LRESULT AddItem(HWND combo, const WCHAR* text, LPARAM data) {
    const LRESULT index = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index >= 0)
        ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return index;
}

}  // namespace

// A null interface is accepted: LoadSettings then leaves m_loaded false, and OnInitDialog returns
// before it uses the pointer.
CMP3ExportOptionsDlg::CMP3ExportOptionsDlg(ILameMP3RendererProps* props, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_props(props) {
    if (m_props)
        m_props->AddRef();
}

CMP3ExportOptionsDlg::~CMP3ExportOptionsDlg() {
    if (m_props)
        m_props->Release();
}

int CMP3ExportOptionsDlg::LoadSettings() {
    if (m_props && SUCCEEDED(m_props->GetSettings(&m_settings)))
        m_loaded = true;
    return 0;
}

// Both rows contain 128, the rate OnInitDialog looks for when it preselects an entry. An unlisted
// rate such as 96000 leaves the combo empty, and a save then keeps the bit rate already in the
// settings.
std::vector<std::int32_t> CMP3ExportOptionsDlg::BitRatesFor(std::uint32_t sampleRate) {
    switch (sampleRate) {
        case 8000:
        case 11025:
        case 12000:
        case 16000:
        case 22050:
        case 24000:
            return {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
        case 32000:
        case 44100:
        case 48000:
            return {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
        default:
            return {};
    }
}

BOOL CMP3ExportOptionsDlg::OnInitDialog() {
    if (!m_loaded)
        return 0;
    int major = 0, minor = 0;
    GetLameVersion(&major, &minor);
    CString version;
    version.Format(LoadResString(kVersionText), major, minor);
    ::SetDlgItemTextW(m_hWnd, kVersion, version.GetString());

    CGenDialog::OnInitDialog();
    ::SendDlgItemMessageW(m_hWnd, kQuality, TBM_SETRANGE, TRUE, MAKELPARAM(0, 9));
    ::SendDlgItemMessageW(m_hWnd, kQuality, TBM_SETPOS, TRUE, m_settings.quality);

    const HWND mode = ::GetDlgItem(m_hWnd, kChannelMode);
    ::SendMessageW(mode, CB_RESETCONTENT, 0, 0);
    // The item data is the channel mode to store, except 4, which OnCommand translates into mode 1
    // with automatic mid/side. A new entry needs a value that OnCommand can store or translate.
    const std::pair<UINT, LPARAM> modes[] = {{kModeMono, 3}, {kModeStereo, 0}, {kModeJoint, 1}, {kModeMidSide, 4}};
    for (const auto& [text, data] : modes) {
        const LRESULT index = AddItem(mode, LoadResString(text), data);
        if (data == 0)
            ::SendMessageW(mode, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }

    const HWND genre = ::GetDlgItem(m_hWnd, kGenre);
    ::SendMessageW(genre, CB_RESETCONTENT, 0, 0);
    std::uint32_t genres = 0;
    if (FAILED(m_props->GetGenreCount(&genres)))
        return 0;
    for (std::uint32_t k = 0; k < genres; ++k) {
        std::u16string name;
        std::int32_t number = 0;
        // A genre that cannot be read is skipped, so a position in the combo may differ from k.
        // The genre number travels as item data for that reason.
        if (SUCCEEDED(m_props->GetGenre(k, &name, &number)))
            AddItem(genre, name.c_str(), number);
    }

    std::uint32_t rate = 0;
    if (FAILED(m_props->GetFileSampleRate(&rate)))
        return 0;
    const HWND bitRate = ::GetDlgItem(m_hWnd, kBitRate);
    ::SendMessageW(bitRate, CB_RESETCONTENT, 0, 0);
    // The position of the 128 entry is remembered while filling. If no entry has that rate the
    // first one is selected, and an empty list gets no selection at all.
    LRESULT chosen = -1;
    for (const std::int32_t kbits : BitRatesFor(rate)) {
        CString text;
        text.Format(u"%d", kbits);
        const LRESULT index = AddItem(bitRate, text.GetString(), kbits);
        if (kbits == 128)
            chosen = index;
    }
    if (::SendMessageW(bitRate, CB_GETCOUNT, 0, 0) > 0)
        ::SendMessageW(bitRate, CB_SETCURSEL, static_cast<WPARAM>(chosen >= 0 ? chosen : 0), 0);

    ShowQuality(m_settings.quality);
    EnableTagControls(m_settings.writeTag != 0);
    return 1;
}

void CMP3ExportOptionsDlg::DoDataExchange(CDataExchange* pDX) {
    // Every non-zero vbrMode shows as a checked box, while a save stores 2 or 0. A record read
    // with mode 1 is thus saved as 2 if the box stays checked.
    if (!pDX->m_bSaveAndValidate)
        m_vbr = m_settings.vbrMode != 0 ? 1 : 0;
    CGenDialog::DoDataExchange(pDX);
    DDX_Check(pDX, kVbr, m_vbr);
    ExchangeText(pDX, kTitle, m_settings.title);
    ExchangeText(pDX, kArtist, m_settings.artist);
    ExchangeText(pDX, kAlbum, m_settings.album);
    ExchangeText(pDX, kYear, m_settings.year);
    ExchangeText(pDX, kComment, m_settings.comment);
    ExchangeText(pDX, kTrack, m_settings.track);
    DDX_Check(pDX, kLowPass, m_settings.lowPass);
    DDX_Check(pDX, kHighPass, m_settings.highPass);
    DDX_Check(pDX, kWriteTag, m_settings.writeTag);
    // Slider and combos have no DDX call here, so a save reads them by message. The bit rate is
    // read even with variable bit rate on, when its list is disabled.
    if (pDX->m_bSaveAndValidate) {
        m_settings.quality = static_cast<std::int32_t>(::SendDlgItemMessageW(m_hWnd, kQuality, TBM_GETPOS, 0, 0));
        m_settings.vbrMode = m_vbr ? 2 : 0;
        const HWND bitRate = ::GetDlgItem(m_hWnd, kBitRate);
        const LRESULT rate = ::SendMessageW(bitRate, CB_GETCURSEL, 0, 0);
        if (rate >= 0)
            m_settings.bitRate =
                static_cast<std::int32_t>(::SendMessageW(bitRate, CB_GETITEMDATA, static_cast<WPARAM>(rate), 0));
        const HWND genre = ::GetDlgItem(m_hWnd, kGenre);
        const LRESULT picked = ::SendMessageW(genre, CB_GETCURSEL, 0, 0);
        // The genre is stored as the decimal text of its number, so item data 17 becomes "17".
        // Without a selection the genre from the renderer stays.
        if (picked >= 0) {
            CString number;
            number.Format(u"%d", static_cast<std::int32_t>(::SendMessageW(genre, CB_GETITEMDATA,
                                                                           static_cast<WPARAM>(picked), 0)));
            m_settings.genre = number.GetString();
        }
    } else {
        ::SendDlgItemMessageW(m_hWnd, kQuality, TBM_SETPOS, TRUE, m_settings.quality);
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, kBitRate), m_vbr ? FALSE : TRUE);
}

// Disabling a control does not clear it: the texts stay visible and DoDataExchange still saves
// them, so switching the tag off and on loses nothing.
void CMP3ExportOptionsDlg::EnableTagControls(bool on) {
    for (const int id : kTagControls)
        ::EnableWindow(::GetDlgItem(m_hWnd, id), on ? TRUE : FALSE);
}

void CMP3ExportOptionsDlg::ShowQuality(int position) {
    CString text;
    text.Format(u"%d", position);
    ::SetDlgItemTextW(m_hWnd, kQualityText, text.GetString());
}

BOOL CMP3ExportOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == kChannelMode && code == CBN_SELCHANGE) {
        const HWND mode = ::GetDlgItem(m_hWnd, kChannelMode);
        const LRESULT index = ::SendMessageW(mode, CB_GETCURSEL, 0, 0);
        if (index >= 0) {
            const auto data =
                static_cast<std::int32_t>(::SendMessageW(mode, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
            // Data 4 gives mode 1 and autoMidSide 1. Joint stereo, data 1, gives mode 1 and
            // autoMidSide 0, so both fields are written on each choice; otherwise the flag of an
            // earlier choice would remain.
            m_settings.channelMode = data == 4 ? 1 : data;
            m_settings.autoMidSide = data == 4 ? 1 : 0;
        }
        return TRUE;
    }
    // The save has to come first, since EnableTagControls is given m_settings.writeTag and not the
    // state of the box.
    if (id == kWriteTag && code == BN_CLICKED) {
        UpdateData(TRUE);
        EnableTagControls(m_settings.writeTag != 0);
        return TRUE;
    }
    // DoDataExchange ends by enabling or disabling the bit rate list from m_vbr, so the save alone
    // brings the list in line with the box.
    if (id == kVbr && code == BN_CLICKED) {
        UpdateData(TRUE);
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

LRESULT CMP3ExportOptionsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A trackbar reports its moves as WM_HSCROLL with its own handle in lParam. The position is
    // asked from the control because wParam carries it only for some scroll codes. Only the label
    // changes here; the setting is taken at the next save.
    if (message == WM_HSCROLL && reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, kQuality))
        ShowQuality(static_cast<int>(::SendDlgItemMessageW(m_hWnd, kQuality, TBM_GETPOS, 0, 0)));
    return CGenDialog::WindowProc(message, wParam, lParam);
}
