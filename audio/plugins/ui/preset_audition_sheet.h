// CPresetAuditionPropertySheet: the option sheet an edit command shows before it runs, with a
// list of named presets of the options (stored under the command's preset class) and an
// audition button that plays the command's result before it is applied. Buttons stand in a
// column right of the page; a sheet of one page shows no tabs. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/plugins/instance/preset_mgr.h"
#include "audio/plugins/ui/preset_button.h"
#include "ui/framework/dialogs/gen_property_sheet.h"

class COurToolTipCtrl;
class IAuditionCommand;
class IProjectDocument;

class CPresetAuditionPropertySheet : public CGenPropertySheet, public IAdviseNewPreset {
public:
    static constexpr int kAudition = 1452;
    static constexpr int kPresets = 1448;
    static constexpr int kSavePreset = 1449;
    static constexpr int kDeletePreset = 1450;
    static constexpr std::uint32_t kStopText = 17185, kAuditionText = 17186;
    static constexpr std::uint32_t kSavePresetText = 17187, kDeletePresetText = 17188;
    static constexpr UINT kSavePresetBitmap = 331, kDeletePresetBitmap = 329;

    // Without a preset class the sheet has no presets; a null command cannot audition.
    CPresetAuditionPropertySheet(IProjectDocument* context, const GUID* presetClass, IAuditionCommand* command,
                                 LPCWSTR caption, CWnd* parent, UINT firstPage);
    ~CPresetAuditionPropertySheet() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Called by the command while it auditions.
    void SetAuditionState(BOOL auditioning);
    void EnableAuditionButton();
    BOOL IsAuditioning() const { return m_auditioning; }

    void OnPresetApplied() override;
    void OnPresetListChanged() override;

    CPresetMgr* GetPresetMgr() const { return m_presetMgr; }
    const RECT& GetPageRect() const { return m_pageRect; }
    // The tool tips of the preset buttons; null without a preset class.
    COurToolTipCtrl* GetToolTip() const { return m_toolTip.get(); }

private:
    void addControls();
    void stackButtons();
    void fillPresets();
    void onAudition();

    IProjectDocument* m_context;
    const GUID* m_presetClass;
    IAuditionCommand* m_command;
    BOOL m_auditioning = FALSE;
    RECT m_pageRect{};
    CPresetMgr* m_presetMgr = nullptr;
    std::unique_ptr<COurToolTipCtrl> m_toolTip;
    CPresetButton m_presetButtons[2];
};
