// CToolBarControlSurface: the main window's control-surface toolbar. It lists the host's
// surfaces that have a display name, shows the status text of the chosen one and opens its
// property view from the properties button (33540). It is the host's advise sink while it
// exists: a refresh request from the host's thread is posted to the bar as "RefreshCSToolBar"
// and handled on the user-interface thread. UI thread only, but for the sink's calls.
#pragma once

#include <atomic>
#include <cstdint>

#include "interfaces/ctrl_surface_host.h"
#include "ui/shell/toolbar_family.h"

class CToolBarControlSurface final : public CToolBarFamily, public ICtrlSurfaceAdvise {
public:
    static constexpr UINT kResource = 924;
    static constexpr UINT kSurfaceList = 2147, kStatusField = 2146, kPropertiesButton = 33540;

    explicit CToolBarControlSurface(const ToolbarServices& services);
    ~CToolBarControlSurface() override;

    // The registered message of a refresh request (registered once a process).
    static UINT GetRefreshMessage();

    // Empties and refills the list from the host; the status field reads why when it stays
    // empty.
    void FillSurfaceList();

    CComboBoxCD& GetSurfaceList() { return m_list; }
    CFakeEdit& GetStatusField() { return m_status; }
    // The status text's length in characters (the field's width in average characters).
    int GetStatusLength() const { return m_statusLength; }

    void OnSurfacesChanged() override;
    void OnRefreshRequest() override;
    void OnStatusChanged() override;

protected:
    BOOL CreateControls() override;
    void UpdateControls() override;

private:
    // The surface index of the chosen item, -1 without one.
    std::int32_t chosenSurface();
    void updateStatus();
    void updatePropertiesButton();
    void openProperties();

    CComboBoxCD m_list;
    CFakeEdit m_status;
    std::atomic<bool> m_statusChanged{true};
    std::atomic<bool> m_surfacesChanged{true};
    BOOL m_propertiesEnabled = FALSE;
    int m_statusLength = 0;
    ICtrlSurfaceHost* m_host = nullptr;  // the host advised, until the bar goes
};
