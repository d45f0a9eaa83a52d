// CMSAudioOptionsDlg: the codec and format of a Windows Media Audio mixdown,
// picked from the pairs the renderer offers (two kinds of list, switched by
// a check box), and the five content texts written into the file. With no
// pair offered both lists stay empty and OK stays disabled, so nothing is
// ever read from an empty list. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/media/render/wmp_file_renderer.h"
#include "platform/system/cstring.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CMSAudioOptionsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 584;
    static constexpr int kTitle = 1921, kAuthor = 1922, kDescription = 1923, kRating = 1924, kCopyright = 1925,
                         kCodecs = 1926, kFormats = 1927, kListFlag = 2305;
    // The text of a format: its bit rate, sample rate and channels.
    static constexpr UINT kFormatText = 18788, kMonoText = 18789, kStereoText = 18790;

    CMSAudioOptionsDlg(IWMPFileRenderProps* props, CWnd* parent);
    ~CMSAudioOptionsDlg() override;

    // Gets the runtime's codec information once, then has the renderer
    // build the list for the current list flag; both indexes back to 0.
    HRESULT EnsureProfiles();
    // The selected pair and the list flag; E_FAIL (nothing written) when
    // the list offers no pair.
    HRESULT GetSelectedFormat(DWORD* codec, DWORD* format, int* listFlag) const;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    int m_codecIndex = 0;
    int m_formatIndex = 0;
    int m_listFlag = 1;
    CString m_title, m_author, m_description, m_rating, m_copyright;

private:
    HRESULT FillCodecs();
    HRESULT FillFormats();
    void EnableOk();

    IWMPFileRenderProps* m_props;
    IWMProfileManager* m_profiles = nullptr;
    IWMCodecInfo2* m_codecInfo = nullptr;
    std::vector<WM_CODEC_FORMATS> m_list;
    bool m_loaded = false;
};
