// CDrmMapRowPropsDlg: the modeless dialog that edits one row of the drum map behind a drum
// grid: its input note (the row's key), output note, port and channel, velocity offset and
// scale and name, and the bank and patch the project sends to the row's port and channel.
// Every change goes into the map (or the project's destinations) as soon as the user leaves a
// field or picks from a list; the dialog can be pointed at another row while it stays open.
// CProgramDrumRowProps: the dialog as the drum grid reaches it. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "interfaces/drum_row_props.h"
#include "interfaces/per_project_host.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"

class CDrumGridView;
class CQuorvaneDoc;

class CDrmMapRowPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 876;
    static constexpr int kInNote = 2085;
    static constexpr int kOutNote = 2086;
    static constexpr int kChannel = 2088;
    static constexpr int kVelOffset = 2089;
    static constexpr int kScale = 2128;
    static constexpr int kName = 1044;
    static constexpr int kPort = 2087;
    static constexpr int kBank = 1432;
    static constexpr int kPatch = 1128;
    static constexpr int kManager = 2129;
    static constexpr UINT kManagerCommand = 33758;
    static constexpr UINT kNoBankText = 17314;
    static constexpr UINT kReplaceRowText = 18045;
    static constexpr UINT kNewRowNameText = 18234;
    // What the document's views hear after a change.
    static constexpr LPARAM kHintDrumMap = 34;
    static constexpr int kMaxName = 31;

    // Creates the window (modeless, hidden until shown).
    CDrmMapRowPropsDlg(CDrumGridView* grid, CQuorvaneDoc* doc, int row, CWnd* parent);
    ~CDrmMapRowPropsDlg() override;

    void SetRow(int row);
    void Refresh();
    void LoadRow();
    void FillCombos();
    void ApplyRow();

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CDrumGridView* GetGrid() const { return m_grid; }
    int GetRow() const { return m_row; }
    bool RowExists() const { return m_exists; }

private:
    // The map of the grid's track, with a reference the caller releases; null when none.
    IDrumMap* Map() const;
    // The row's (port, channel) is among the map's outputs and the project has its destination.
    bool FindDestination(IDrumMap* map, std::int32_t* words) const;
    std::int32_t OutputChannel() const { return m_channel.Get() - 1; }
    void Show();
    void Tell();

    CString m_nameText;
    int m_bankIndex = -1;
    int m_portIndex = -1;
    int m_patchIndex = -1;
    CPropInt m_inNote{0, 0, 127};
    CPropInt m_outNote{0, 0, 127};
    CPropInt m_channel{0, 0, 16};
    CPropInt m_velOffset{0, -127, 127};
    CPropPercent m_scale{100, 10, 200};
    CPropText m_name{CString(), 32};
    int m_row;
    bool m_exists = false;
    CDrumGridView* m_grid;
    CQuorvaneDoc* m_doc;
    std::uint32_t m_word8 = 0;
    std::uint32_t m_word9 = 0;
    // The key's words kept from the row as the map gave it.
    std::uint32_t m_keyWord2 = 0;
    std::uint32_t m_keyWord3 = 0;
    bool m_busy = false;
};

class CProgramDrumRowProps final : public IDrumRowProps {
public:
    ~CProgramDrumRowProps();
    void ShowDrumRowProps(CDrumGridView* grid, std::int32_t row, std::int32_t left, std::int32_t top) override;
    void DrumGridClosing(CDrumGridView* grid) override;
    CDrmMapRowPropsDlg* GetDialog() const { return m_dialog.get(); }
    // Closes the dialog (the program's windows go).
    void Close() { m_dialog.reset(); }

private:
    std::unique_ptr<CDrmMapRowPropsDlg> m_dialog;
};
