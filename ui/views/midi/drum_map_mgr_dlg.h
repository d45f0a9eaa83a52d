// CDrumMapMgrDlg: the modeless drum map manager of one project (template 883). It lists the
// project's drum maps, edits the entries of the current one where they stand (notes, name,
// channel, port, velocity offset and scale), shows the outputs the entries use with the bank and
// patch sent to each, adds and deletes rows and maps, undoes, and saves, loads and deletes presets
// in the drum-map folder. The main frame keeps the one instance and relays its message to it;
// every change is told to the document (hint 34 for contents, 9 for maps and presets), and the
// document's hint 34 from elsewhere refills the lists. User-interface thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "interfaces/drum_map_manager.h"
#include "platform/com/unknown.h"
#include "platform/system/cstring.h"
#include "ui/framework/controls/cj_flat_button.h"
#include "ui/framework/controls/eip_list_ctrl.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/dialogs/gen_dialog.h"

struct IDrumMap;
class CQuorvaneDoc;
class CSeq;
class CSeqPerProjectHost;

class CDrumMapMgrDlg : public CGenDialog, public CEIPListCtrl::IHost, public IDrumMapManager {
public:
    static constexpr UINT kTemplate = 883;
    // Controls.
    static constexpr UINT kPresetBox = 2110, kOutputsList = 2111, kRowsList = 2112,
                          kMapsList = 2124, kCaption = 2153;
    static constexpr UINT kHelpButton = 57670, kSavePreset = 1267, kNewMap = 2116,
                          kDeletePreset = 2119, kDeleteMap = 2117, kAddRow = 2114,
                          kDeleteRows = 2115, kUndo = 2152;
    // Columns of the rows list.
    static constexpr int kColInNote = 0, kColOutNote = 1, kColName = 2, kColChannel = 3,
                         kColPort = 4, kColVelOffset = 5, kColVelScale = 6;
    // Hints told to the document.
    static constexpr std::int32_t kHintEntries = 34, kHintMaps = 9;

    // The index is limited to the project's last map (-1 when it has none).
    CDrumMapMgrDlg(CQuorvaneDoc* doc, std::int32_t mapIndex, CWnd* owner);
    ~CDrumMapMgrDlg() override;

    // ---- IDrumMapManager
    HWND__* GetWindowHandle() const override { return m_hWnd; }
    IProjectDocument* GetDocument() const override;
    void ShowManager() override;
    void OnDocNotify(std::int32_t hint) override;
    BOOL ShowMap(std::int32_t index) override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    std::int32_t GetCurrentIndex() const { return m_index; }
    IDrumMap* GetMap() const { return m_map.Get(); }
    CEIPListCtrl& GetRowsList() { return m_rows; }
    CEIPListCtrl& GetOutputsList() { return m_outputs; }
    CCJFlatButton* GetButton(UINT id);
    // The remembered window position (-1 when none).
    POINT GetLastPosition() const { return POINT{m_lastX, m_lastY}; }

    // ---- CEIPListCtrl::IHost
    void OnChoice(UINT id, CEIPListCtrl::Cell& cell) override;
    void GetChoices(UINT id, CEIPListCtrl::Cell& cell, std::vector<CString>& choices) override;
    void OnCellButton(UINT id, CEIPListCtrl::Cell& cell) override;
    void OnMoveRow(UINT id, int source, int target) override;
    void OnKeyDown(UINT id, UINT vk, CEIPListCtrl::Cell& cell) override;
    void OnKeyUp(UINT, UINT, CEIPListCtrl::Cell&) override {}

    // The buttons and the preset box.
    void OnAddRow();
    void OnDeleteRows();
    void OnNewMap();
    void OnDeleteMap();
    void OnUndo();
    void OnSavePreset();
    void OnLoadPreset();
    void OnDeletePreset();
    void UpdateButtons();

private:
    CSeq* Seq() const;
    CSeqPerProjectHost* Host() const;
    std::int32_t MapCount() const;
    void SelectCurrentMap();
    void UpdateCaption();
    void SetEdited(BOOL edited);
    void SetMapName(const CString& name);
    void FillMaps();
    void FillRows();
    void WriteRow(int row, bool insert);
    void FillOutputs();
    void FillPresetBox();
    // Tells the document (guarded, so that its relay back does not refill a second time).
    void NotifyDoc(std::int32_t hint);
    // The record of an output row's pair; FALSE without destinations or a record.
    BOOL OutputRecord(int row, std::int32_t* port, std::int32_t* channel,
                      std::int32_t* words) const;
    void StoreOutputRecord(std::int32_t port, std::int32_t channel, const std::int32_t* words);
    // The banks of the pair's instrument that have patch names (empty without an instrument).
    std::vector<std::int32_t> Banks(std::int32_t port, std::int32_t channel) const;
    CString PortText(std::int32_t port) const;
    std::int32_t PortCount() const;
    void CellAction(CEIPListCtrl::Cell& cell);
    void OutputCellAction(CEIPListCtrl::Cell& cell);
    // Asks before another entry is replaced; the row is rewritten or the list refilled.
    BOOL ChangeInNote(int oldNote, int newNote, BOOL* replaced);
    void ClearMuteSolo();
    void RestoreMuteSolo();
    CString PresetEditText() const;
    int Ask(UINT text, UINT caption, const CString& argument = CString());
    void Warn(UINT text, const CString& argument = CString());
    void LoadPosition();
    void SavePosition();
    void RequestClose();
    BOOL DocumentAlive() const;

    CQuorvaneDoc* m_doc;
    CWnd* m_owner;
    std::int32_t m_index;
    std::int32_t m_lastX = -1, m_lastY = -1;
    BOOL m_selfNotify = FALSE;
    platform::com::ComPtr<IDrumMap> m_map;
    CString m_scratchName;
    CEIPListCtrl m_outputs{this};
    CEIPListCtrl m_rows{this};
    COurToolTipCtrl m_tips;
    std::map<UINT, std::unique_ptr<CCJFlatButton>> m_buttons;
    // Entry index -> (solo, mute), kept only while a preset is written.
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> m_muteSolo;
};

// Registers the manager's creator with the main frame (start-up, and tests).
void RegisterDrumMapManager();
