// Options > Colors: a sheet of one page that edits the screen colour table live. The page lists
// the elements with a swatch each, binds the selected one to a system colour or a colour of the
// user's own (the colour chooser, previewed half a second after the last typed number), resets
// all to the defaults and picks the main window's wallpaper. Above the page a bar of named
// colour sets recalls whole tables through the preset manager. Cancel restores the colours of
// the start; OK keeps them and, with the save box ticked, writes them to the registry. UI thread
// only.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/plugins/instance/preset_mgr.h"
#include "audio/plugins/ui/preset_button.h"
#include "platform/system/cstring.h"
#include "ui/dialogs/base/color_swatch.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/views/mdi_client.h"

class COurToolTipCtrl;

// The class identifier colour sets are stored under.
extern const GUID kColorSetsPresetClass;

class CScreenColorsDlg : public CGenPropertyPage {
public:
    // The sources of radios 1576..1582: six system colours, then the page's custom colour.
    enum EScreen { kWindow, kWindowText, kButtonFace, kButtonText, kButtonHighlight, kButtonShadow, kCustom };

    static constexpr UINT kTemplate = 992;
    static constexpr int kList = 1575, kSwatch = 1189, kChoose = 1190, kFirstSource = 1576, kCustomSource = 1582,
                         kReset = 1443, kWallBuiltin = 1583, kWallNone = 1584, kWallFile = 1585, kSave = 1267;
    // Commands the page posts to itself.
    static constexpr int kBrowseWallpaper = 1708, kRestartPreview = 1012;
    static constexpr UINT_PTR kPreviewTimer = 1;
    static constexpr UINT kPreviewDelayMs = 500;

    explicit CScreenColorsDlg(BOOL save);
    ~CScreenColorsDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The colour blob (version 5, 197 values) after its byte count.
    HRESULT GetClassID(CLSID* pClassID) override;
    HRESULT IsDirty() override;
    HRESULT Load(IStream* pStm) override;
    HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* pcbSize) override;

    // The element whose row is selected, -1 without one.
    int GetSelectedElement() const;
    COLORREF GetCustomColor() const { return m_custom; }

    CPropBool m_save;
    CPropEnum<EScreen> m_source{kCustom, kWindow, kCustom};
    CPropEnum<CWallpaper::Mode> m_wallpaperMode;

private:
    // Radios, swatch and the element's resolved colour written back; with `repaint` the list
    // and the swatch repaint.
    void showValue(bool repaint);
    void repaintColours();
    void chooseColour();
    void browseWallpaper();
    void setWallpaper(int mode, const CString& path);
    void drawItem(const DRAWITEMSTRUCT* item);
    void onChannelTyped(int box, int value);
    static UINT_PTR hookProc(HWND, UINT message, WPARAM wParam, LPARAM lParam);

    CColorSwatch m_swatch;
    COLORREF m_custom = 0x00FFFFFF;
    bool m_initialised = false;
    bool m_browsing = false;
};

class CColorSetsPropSheet : public CGenPropertySheet, public IAdviseNewPreset {
public:
    static constexpr int kLabel = 1447, kPresets = 1448, kSavePreset = 1449, kDeletePreset = 1450;

    CColorSetsPropSheet(LPCWSTR caption, CWnd* parent, UINT firstPage);
    ~CColorSetsPropSheet() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    void OnPresetApplied() override;
    void OnPresetListChanged() override;

    CPresetMgr* GetPresetMgr() const { return m_presetMgr; }

private:
    void addBar();
    void stackButtons();
    void saveColourSet();
    void deleteColourSet();

    const GUID* m_presetClass = &kColorSetsPresetClass;
    RECT m_pageRect{};
    CPresetMgr* m_presetMgr = nullptr;
    std::unique_ptr<COurToolTipCtrl> m_toolTip;
    CPresetButton m_presetButtons[2];
};

// Menu command 32881: runs the sheet; answers IDOK or IDCANCEL.
std::intptr_t RunScreenColorsDialog(CWnd* parent);
