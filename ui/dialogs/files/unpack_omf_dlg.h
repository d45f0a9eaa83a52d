// CUnpackOMFDlg: asked before an interchange (OMF) file is imported. It chooses the new project's
// sample rate and bit depth (the file's own when the driver can play them, else the last choice
// with a note that says so) and its tempo (8.00 to 1000.00 beats per minute), and, when projects
// may keep their audio in folders of their own, the project's name, folder and audio folder
// (CGangedProj), checked and made on OK. OK stores the three choices under "ImportExport" and
// puts the tempo into the project at tick 0; the caller gives the audio document the rate and
// depth. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "files/omf_import_options.h"
#include "platform/system/cstring.h"
#include "ui/dialogs/files/ganged_proj.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CSeq;

class CUnpackOMFDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 969;
    static constexpr int kFileName = 2172, kNote = 2177, kDepthText = 2174, kRateText = 2175, kTempo = 1420,
                         kPerProject = 2150, kBrowseProject = 2094, kBrowseAudio = 2098, kNameLabel = 2099,
                         kProjectLabel = 2100, kAudioLabel = 2101;

    CUnpackOMFDlg(CSeq* seq, const CString& omfPath, CWnd* parent);
    // The file's format from the probe and what the driver offers; set before DoModal.
    void SetFormats(std::int32_t rateNumerator, std::int32_t rateDenominator, std::int32_t bitDepth,
                    std::int32_t driverRate, std::vector<std::int32_t> offeredRates);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    OmfImportOptions m_options;
    CPropIntFix100 m_tempo;
    int m_perProject = 0;
    CGangedProj m_ganged;
    // The folder controls are used (the per-project option is on).
    bool m_useFolders = false;

private:
    void GroupRule(BOOL flag);
    HWND Item(int id) const;

    CSeq* m_seq;
    CString m_path;
    std::int32_t m_rateNumerator = 0, m_rateDenominator = 0, m_bitDepth = 0, m_driverRate = 0;
    std::vector<std::int32_t> m_offeredRates;
};
