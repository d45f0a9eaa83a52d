// The two modal dialogs that manage the connected control surfaces. CControlSurfacePickerDlg
// lists the host's surfaces with their MIDI ports and adds, removes and re-ports them;
// CCtrlSurfaceProps asks which registered surface to add (or names the one being changed) and
// its MIDI input and output port. Every change goes to the host at once and is saved at once.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/guid.h"
#include "platform/system/cstring.h"
#include "platform/ui/cdialog.h"
#include "ui/framework/controls/our_tooltip.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/dialogs/sys_color_bmp_btn.h"

class CCtrlSurface;

class CCtrlSurfaceProps : public CDialog {
public:
    static constexpr UINT kTemplate = 919;
    static constexpr UINT kSurfaceCombo = 2143, kInputCombo = 2144, kOutputCombo = 2087;
    static constexpr UINT kIdsNoPort = 18160;

    // `index` is the surface whose ports change, -1 to add one.
    CCtrlSurfaceProps(CCtrlSurface& host, std::int32_t index, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;

    // After OK: the port selections (port index + 1; 0 for none, -1 for no entry) and the chosen
    // registered surface.
    std::int32_t m_nInput = -1;
    std::int32_t m_nOutput = -1;
    std::int32_t m_nIndex;
    CLSID m_clsid{};
    CString m_description;

private:
    CCtrlSurface& m_host;
    CWnd m_surfaces;
};

class CControlSurfacePickerDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 918;
    static constexpr UINT kList = 1268, kAddButton = 1271, kRemoveButton = 1272, kPortsButton = 1273;
    static constexpr UINT kIdsTipAdd = 18210, kIdsTipRemove = 18211, kIdsTipPorts = 18212;
    static constexpr UINT kIdsColumnSurface = 18450, kIdsColumnInput = 18451, kIdsColumnOutput = 18452;

    CControlSurfacePickerDlg(CCtrlSurface& host, CWnd* parent);
    ~CControlSurfacePickerDlg() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    void FillList();
    // The first selected item, -1 for none.
    std::int32_t GetSelectedSurface() const;
    void UpdateButtons();
    void OnAddSurface();
    void OnRemoveSurface();
    void OnChangePorts();

private:
    CCtrlSurface& m_host;
    CSysColorBitmapButton m_ports;
    CSysColorBitmapButton m_remove;
    CSysColorBitmapButton m_add;
    CWnd m_list;
    COurToolTipCtrl m_tips;
};
