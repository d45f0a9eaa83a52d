/*
 * Lets the user pick a Windows Media codec and one of its formats, along with the descriptive
 * texts of the output. EnsureProfiles gets the codec interfaces and the list of compatible codec
 * and format pairs, and has to succeed before the dialog opens for the combos to be filled. The
 * selection is kept as two positions, one in m_list and one in that entry's formats, which match
 * the combo positions. FillCodecs and FillFormats bring them into range, and GetSelectedFormat
 * turns them into the runtime's own numbers.
 */
#include "ui/dialogs/export/ms_audio_options_dlg.h"

#include <algorithm>
#include <cstring>

#include "foundation/text/string_helpers.h"
#include "platform/com/hresult.h"
#include "platform/media/wm_runtime.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

namespace {

// The wave format of one codec format, from its stream configuration.
HRESULT FormatWave(IWMCodecInfo2* info, DWORD codec, DWORD format, WAVEFORMATEX* wave) {
    // Each interface is released right after its last use and before the result is tested, so the
    // failure paths below need no release of their own.
    IWMStreamConfig* config = nullptr;
    HRESULT hr = info->GetCodecFormat(WMMEDIATYPE_Audio, codec, format, &config);
    if (FAILED(hr))
        return hr;
    IWMMediaProps* media = nullptr;
    hr = config->QueryInterface(platform::com::uuidof<IWMMediaProps>(), reinterpret_cast<void**>(&media));
    config->Release();
    if (FAILED(hr))
        return hr;
    // The first call asks for the size only, the second fills the buffer. The media type has a
    // variable length, with the wave format stored behind the structure.
    DWORD size = 0;
    hr = media->GetMediaType(nullptr, &size);
    std::vector<std::uint64_t> bytes;
    if (SUCCEEDED(hr)) {
        // 64-bit elements give the buffer the alignment the structure needs. The byte count is
        // rounded up to whole elements: 90 bytes give (90 + 7) / 8 = 12 elements, or 96 bytes.
        bytes.resize((std::max<DWORD>(size, sizeof(WM_MEDIA_TYPE)) + 7) / 8);
        hr = media->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data()), &size);
    }
    media->Release();
    if (FAILED(hr))
        return hr;
    const auto* type = reinterpret_cast<const WM_MEDIA_TYPE*>(bytes.data());
    if (!type->pbFormat || type->cbFormat < sizeof(WAVEFORMATEX))
        return E_UNEXPECTED;
    // pbFormat is valid only as long as the buffer, so the data is copied out. Only the fixed part
    // is taken: cbSize may be non-zero although no extra bytes follow in the copy.
    std::memcpy(wave, type->pbFormat, sizeof(WAVEFORMATEX));
    return S_OK;
}

}  // namespace

CMSAudioOptionsDlg::CMSAudioOptionsDlg(IWMPFileRenderProps* props, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_props(props) {
    if (m_props)
        m_props->AddRef();
}

// Released in the reverse order of acquisition: the codec interface came from the profile manager,
// and that from the renderer's properties.
CMSAudioOptionsDlg::~CMSAudioOptionsDlg() {
    if (m_codecInfo)
        m_codecInfo->Release();
    if (m_profiles)
        m_profiles->Release();
    if (m_props)
        m_props->Release();
}

// The interfaces are fetched once, and a retry after a failure keeps those already obtained. The
// list is read anew on each call, because it depends on m_listFlag.
HRESULT CMSAudioOptionsDlg::EnsureProfiles() {
    if (!m_props)
        return E_POINTER;
    if (!m_loaded) {
        if (!m_profiles) {
            const HRESULT hr = m_props->GetProfileManager(&m_profiles);
            if (FAILED(hr))
                return hr;
        }
        if (!m_codecInfo) {
            const HRESULT hr = m_profiles->QueryInterface(platform::com::uuidof<IWMCodecInfo2>(),
                                                          reinterpret_cast<void**>(&m_codecInfo));
            if (FAILED(hr))
                return hr;
        }
    }
    m_list.clear();
    const HRESULT hr = m_props->GetCompatibleFormats(&m_list, m_listFlag ? TRUE : FALSE);
    if (FAILED(hr))
        return hr;
    // A new list makes old positions meaningless, so the selection returns to the first pair.
    // Positions set before this call are lost; a remembered choice has to be restored after it.
    m_codecIndex = 0;
    m_formatIndex = 0;
    m_loaded = true;
    return S_OK;
}

// Returns runtime numbers, not list positions: if the second entry of m_list holds codec 5,
// m_codecIndex 1 gives 5. Each output pointer may be null, which lets EnableOk use this as a plain
// validity test. On failure no output is written.
HRESULT CMSAudioOptionsDlg::GetSelectedFormat(DWORD* codec, DWORD* format, int* listFlag) const {
    if (m_codecIndex < 0 || static_cast<std::size_t>(m_codecIndex) >= m_list.size())
        return E_FAIL;
    const WM_CODEC_FORMATS& entry = m_list[static_cast<std::size_t>(m_codecIndex)];
    if (m_formatIndex < 0 || static_cast<std::size_t>(m_formatIndex) >= entry.formats.size())
        return E_FAIL;
    if (codec)
        *codec = entry.codec;
    if (format)
        *format = entry.formats[static_cast<std::size_t>(m_formatIndex)];
    if (listFlag)
        *listFlag = m_listFlag;
    return S_OK;
}

// A combo position is used directly as an index into m_list, so an entry that fails ends the fill;
// skipping it would shift all later ones. Needs m_codecInfo, hence a successful EnsureProfiles.
HRESULT CMSAudioOptionsDlg::FillCodecs() {
    const HWND combo = ::GetDlgItem(m_hWnd, kCodecs);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    DWORD count = 0;
    HRESULT hr = m_codecInfo->GetCodecInfoCount(WMMEDIATYPE_Audio, &count);
    if (FAILED(hr))
        return hr;
    for (const WM_CODEC_FORMATS& entry : m_list) {
        if (entry.codec >= count)
            return E_FAIL;
        DWORD length = 0;
        hr = m_codecInfo->GetCodecName(WMMEDIATYPE_Audio, entry.codec, nullptr, &length);
        if (FAILED(hr))
            return hr;
        // At least one element is allocated, so the terminator written through back() has a place
        // even if the reported length is 0.
        std::vector<WCHAR> name(std::max<DWORD>(length, 1), 0);
        hr = m_codecInfo->GetCodecName(WMMEDIATYPE_Audio, entry.codec, name.data(), &length);
        if (FAILED(hr))
            return hr;
        name.back() = 0;
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.data()));
    }
    // The inner max keeps the upper bound at 0 for an empty list, where size - 1 would be -1 and
    // clamp's bounds would be reversed. The combo then gets -1, meaning no selection.
    m_codecIndex = std::clamp(m_codecIndex, 0, std::max(0, static_cast<int>(m_list.size()) - 1));
    ::SendMessageW(combo, CB_SETCURSEL, m_list.empty() ? static_cast<WPARAM>(-1) : m_codecIndex, 0);
    return S_OK;
}

// Rebuilds the formats for the current m_codecIndex, so FillCodecs has to have settled that index
// first. Without a valid codec the combo stays empty and OK is disabled.
HRESULT CMSAudioOptionsDlg::FillFormats() {
    const HWND combo = ::GetDlgItem(m_hWnd, kFormats);
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    if (m_codecIndex < 0 || static_cast<std::size_t>(m_codecIndex) >= m_list.size()) {
        EnableOk();
        return S_OK;
    }
    const WM_CODEC_FORMATS& entry = m_list[static_cast<std::size_t>(m_codecIndex)];
    for (const DWORD format : entry.formats) {
        WAVEFORMATEX wave{};
        const HRESULT hr = FormatWave(m_codecInfo, entry.codec, format, &wave);
        if (FAILED(hr))
            return hr;
        CString text;
        // The rate is shown in whole kbit/s, rounded down: 16000 bytes per second give 128, and
        // 8005 give 64. Any channel count other than 1 is labelled stereo.
        text.Format(LoadResString(kFormatText), static_cast<unsigned>(wave.nAvgBytesPerSec * 8 / 1000),
                    static_cast<unsigned>(wave.nSamplesPerSec),
                    LoadResString(wave.nChannels == 1 ? kMonoText : kStereoText));
        ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    // The position is kept across a codec change if it still fits. Position 7 becomes 2 when the
    // new codec has three formats.
    m_formatIndex = std::clamp(m_formatIndex, 0, std::max(0, static_cast<int>(entry.formats.size()) - 1));
    ::SendMessageW(combo, CB_SETCURSEL, entry.formats.empty() ? static_cast<WPARAM>(-1) : m_formatIndex, 0);
    EnableOk();
    return S_OK;
}

void CMSAudioOptionsDlg::EnableOk() {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), SUCCEEDED(GetSelectedFormat(nullptr, nullptr, nullptr)) ? TRUE : FALSE);
}

BOOL CMSAudioOptionsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    if (!m_loaded) {
        EnableOk();
        return 0;
    }
    if (FAILED(FillCodecs()) || FAILED(FillFormats())) {
        EnableOk();
        return 0;
    }
    ::SendDlgItemMessageW(m_hWnd, kFormats, CB_SETCURSEL, static_cast<WPARAM>(m_formatIndex), 0);
    ::SendDlgItemMessageW(m_hWnd, kCodecs, CB_SETCURSEL, static_cast<WPARAM>(m_codecIndex), 0);
    return 1;
}

void CMSAudioOptionsDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    DDX_Text(pDX, kTitle, m_title);
    DDX_Text(pDX, kAuthor, m_author);
    DDX_Text(pDX, kDescription, m_description);
    DDX_Text(pDX, kRating, m_rating);
    DDX_Text(pDX, kCopyright, m_copyright);
    DDX_Check(pDX, kListFlag, m_listFlag);
    // A combo without a selection returns a negative position, and the previous index is then
    // kept.
    if (pDX->m_bSaveAndValidate) {
        const auto codec = static_cast<int>(::SendDlgItemMessageW(m_hWnd, kCodecs, CB_GETCURSEL, 0, 0));
        const auto format = static_cast<int>(::SendDlgItemMessageW(m_hWnd, kFormats, CB_GETCURSEL, 0, 0));
        if (codec >= 0)
            m_codecIndex = codec;
        if (format >= 0)
            m_formatIndex = format;
    } else {
        ::SendDlgItemMessageW(m_hWnd, kCodecs, CB_SETCURSEL, static_cast<WPARAM>(m_codecIndex), 0);
        ::SendDlgItemMessageW(m_hWnd, kFormats, CB_SETCURSEL, static_cast<WPARAM>(m_formatIndex), 0);
    }
}

BOOL CMSAudioOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // The save stores the new codec together with the format position of the old one; FillFormats
    // then limits that position to the new codec's list.
    if (id == kCodecs && code == CBN_SELCHANGE) {
        UpdateData(TRUE);
        FillFormats();
        return TRUE;
    }
    if (id == kFormats && code == CBN_SELCHANGE) {
        UpdateData(TRUE);
        return TRUE;
    }
    // The save must precede EnsureProfiles, which reads m_listFlag to choose the kind of list. On
    // success both combos are refilled and start at the first pair.
    if (id == kListFlag && code == BN_CLICKED) {
        UpdateData(TRUE);
        if (SUCCEEDED(EnsureProfiles())) {
            FillCodecs();
            FillFormats();
        } else {
            m_list.clear();
            FillCodecs();
            FillFormats();
        }
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}
