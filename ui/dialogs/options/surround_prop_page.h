// CAudCfgSurroundPropPage: the surround page of the project options sheet. It edits a private
// copy of the project's surround configuration: the format (drawn as a speaker diagram), the
// hardware output of each channel, bass management with its crossover, and the three stereo
// fold-down levels, and it loads, saves and deletes named surround presets. The sheet copies the
// configuration back into the project after OK. UI thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "audio/graph/surround_config.h"
#include "audio/plugins/instance/preset_mgr.h"
#include "ui/framework/controls/eip_list_ctrl.h"
#include "ui/framework/dialogs/gen_dialog.h"

class CQuorvaneMFCDoc;
class ITopologyManager;

class CAudCfgSurroundPropPage : public CGenPropertyPage, public CEIPListCtrl::IHost, public IAdviseNewPreset {
public:
    static constexpr UINT kTemplate = 994;
    static constexpr int kPresets = 2110, kCrossover = 2248, kFormat = 1259, kDeletePreset = 2119, kSavePreset = 1267,
                         kChannels = 2246, kBassManagement = 2247, kDiagram = 2249, kCentreLevel = 2255,
                         kSurroundLevel = 2257, kLfeLevel = 2258;
    static constexpr UINT kDiagramBitmap = 8205;
    // Diagram geometry in pixels from the centre: speaker labels, angle labels, guide lines.
    static constexpr int kLabelRadius = 59, kAngleRadius = 42, kLineRadius = 50;

    // The second argument is accepted for the sheet's sake and not used.
    CAudCfgSurroundPropPage(CQuorvaneMFCDoc* doc, void* unused);
    ~CAudCfgSurroundPropPage() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // The page's copy of the configuration.
    const CSurroundConfig& Config() const { return m_config; }
    CSurroundConfig& Config() { return m_config; }
    // The output names an output index of the configuration refers to (entry 0: none).
    const std::vector<CString>& OutputNames() const { return m_outputNames; }
    // The label of a speaker angle (degrees clockwise from front): whole degrees, -179..180.
    static CString AngleText(double angle);
    // The text of speaker type 0..10.
    static CString GetSpeakerName(std::uint32_t speaker);
    // The diagram's centre point in page client coordinates; false without a valid format.
    bool DiagramCentre(POINT* centre) const;

    HRESULT LoadFromProject();
    // -1 refills the whole list; another row rewrites that row's speaker and output.
    void FillChannelList(int row);

    // CEIPListCtrl::IHost
    void OnChoice(UINT id, CEIPListCtrl::Cell& cell) override;
    void GetChoices(UINT id, CEIPListCtrl::Cell& cell, std::vector<CString>& choices) override;
    void OnCellButton(UINT id, CEIPListCtrl::Cell& cell) override;
    void OnMoveRow(UINT id, int source, int target) override;
    void OnKeyDown(UINT id, UINT vk, CEIPListCtrl::Cell& cell) override;
    void OnKeyUp(UINT id, UINT vk, CEIPListCtrl::Cell& cell) override;

    // IAdviseNewPreset
    void OnPresetApplied() override;
    void OnPresetListChanged() override;

private:
    HWND Item(int id) const;
    bool BuildOutputNames();
    void FillPresetCombo();
    void SelectCurrentPreset();
    void ShowDownmixLevels();
    void OnLevelSelected(int combo);
    void OnLevelEdited(int combo);
    void OnFormatChanged();
    void OnCrossoverChanged();
    void OnBassManagementClicked();
    void OnPresetChanged();
    void OnSavePreset();
    void OnDeletePreset();
    // Re-reads every control's state from the configuration (after a preset was applied).
    void RefreshFromConfig();
    void FindIndexes();
    void UpdateCrossoverEnabling();
    void InvalidateDiagram();
    void Paint();
    int SelectedRow() const;

    CQuorvaneMFCDoc* m_doc;
    ITopologyManager* m_topology = nullptr;
    CSurroundConfig m_config;
    CEIPListCtrl m_channels;
    std::vector<CString> m_outputNames;
    std::vector<CSurroundFormat> m_formats;
    std::vector<std::pair<UINT, std::uint32_t>> m_crossovers;
    int m_formatIndex = 2;
    int m_crossoverIndex = 0;
    BOOL m_bassManagement = FALSE;
    CPresetMgr* m_presetMgr = nullptr;
};
