// CFoldersPropPage: the folders page of the global options sheet: the twelve user folders the
// program's file dialogs start in, each with an edit field and a browse button. The page cannot
// be left while one of them (the drum-map folder excepted) names no existing directory: it asks
// whether to choose one and stays until the folder exists. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_text.h"
#include "ui/shell/quorvane_app.h"

class CFoldersPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 473;
    static constexpr int kFolderCount = 12;
    static constexpr UINT kAskChooseFolder = 17068;

    // One folder: its user-folder setting, edit field, browse button and the caption of its
    // folder picker (also its name in the question).
    struct Folder {
        CQuorvaneApp::UserFolder which;
        const char16_t* valueName;
        int edit;
        int browse;
        UINT caption;
    };
    // In the order of the page's values.
    static constexpr Folder kFolders[kFolderCount] = {
        {CQuorvaneApp::kWrkFolder, u"WrkFolder", 1463, 1464, 17139},
        {CQuorvaneApp::kTplFolder, u"TplFolder", 1465, 1466, 17206},
        {CQuorvaneApp::kLayoutFolder, u"LayoutFolder", 1469, 1470, 17135},
        {CQuorvaneApp::kWavFileFolder, u"WavFileFolder", 1471, 1472, 17138},
        {CQuorvaneApp::kVideoFileFolder, u"VideoFileFolder", 1485, 1486, 17351},
        {CQuorvaneApp::kPatternFolder, u"PatternFolder", 1602, 1601, 18381},
        {CQuorvaneApp::kDrumMapFolder, u"DrumMapFolder", 1603, 1604, 18387},
        {CQuorvaneApp::kPlayListFolder, u"PlayListFolder", 1475, 1476, 17136},
        {CQuorvaneApp::kQemFolder, u"QemFolder", 1467, 1468, 17132},
        {CQuorvaneApp::kSysxFileFolder, u"SysxFileFolder", 1473, 1474, 17137},
        {CQuorvaneApp::kGrooveFolder, u"GrooveFolder", 1477, 1478, 17133},
        {CQuorvaneApp::kPanelFolder, u"PanelFolder", 1479, 1480, 17134},
    };
    // The edit fields checked on leaving, in order; the drum-map folder is not among them.
    static constexpr int kCheckOrder[11] = {1463, 1465, 1467, 1469, 1471, 1485, 1473, 1475, 1477, 1479, 1602};

    CFoldersPropPage();

    BOOL OnKillActive() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Whether the edit field's current text names an existing directory (an empty text or a
    // missing field does not).
    BOOL FolderExists(int edit) const;
    // 0 when the folder exists; else asks whether to choose one: 2 for Yes, 1 for No.
    int CheckFolder(int edit, UINT name) const;
    void Browse(int index);

    // Built once with the page, so the bound addresses hold.
    std::vector<CPropText> m_folders;
};
