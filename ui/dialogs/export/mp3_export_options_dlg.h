// CMP3ExportOptionsDlg: the encoder settings of an MP3 mixdown. It reads the
// renderer's settings through its properties interface into a copy, edits
// the copy (bit rate from the list for the renderer's sample rate, channel
// mode, filters, quality, variable bit rate, ID3 texts and genre) and the
// caller writes the copy back after OK. The LAME version shown is the
// linked library's. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/media/render/mp3_file_renderer.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CMP3ExportOptionsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 995;
    static constexpr int kBitRate = 1098, kLowPass = 1101, kHighPass = 1102, kQuality = 1103, kChannelMode = 1928,
                         kVersion = 2256, kQualityText = 2257, kVbr = 2258, kTitle = 2259, kArtist = 2260,
                         kYear = 2261, kAlbum = 2262, kComment = 2263, kWriteTag = 2264, kGenre = 2265,
                         kTrack = 1021;
    static constexpr UINT kVersionText = 17712;
    // Channel-mode texts and their item data.
    static constexpr UINT kModeMono = 17682, kModeStereo = 17683, kModeJoint = 17696, kModeMidSide = 17711;

    // Holds a reference to the interface while the dialog lives.
    CMP3ExportOptionsDlg(ILameMP3RendererProps* props, CWnd* parent);
    ~CMP3ExportOptionsDlg() override;

    // Reads the renderer's settings into the record; always 0. The dialog
    // fills its controls only when this succeeded.
    int LoadSettings();
    bool IsLoaded() const { return m_loaded; }

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The bit rates offered at a sample rate (kbit/s, in order); empty for
    // a rate of no row.
    static std::vector<std::int32_t> BitRatesFor(std::uint32_t sampleRate);

    MP3_SETTINGS m_settings;

private:
    void EnableTagControls(bool on);
    void ShowQuality(int position);

    ILameMP3RendererProps* m_props;
    bool m_loaded = false;
    int m_vbr = 0;
};
