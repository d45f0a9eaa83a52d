// Which toolbar rows of the main window are bars of the family, by toolbar resource.
#include "ui/shell/toolbar_ctrl_surface.h"
#include "ui/shell/toolbar_family.h"
#include "ui/shell/toolbar_now.h"
#include "ui/shell/toolbar_range_bars.h"
#include "ui/shell/toolbar_setting_bars.h"

// Turns a toolbar resource number into a new bar object that the caller owns. The case labels are
// the kResource constants of the bar classes, so a number is changed in its class alone, and two
// listed bars with the same number would not compile. A resource that is not listed gives nullptr,
// which marks a row that is no bar of the family, so the result has to be tested before use.
std::unique_ptr<CToolBarFamily> CreateFamilyToolbar(UINT resource, const ToolbarServices& services) {
    switch (resource) {
    case CToolBarLoop::kResource: return std::make_unique<CToolBarLoop>(services);
    case CToolBarRecord::kResource: return std::make_unique<CToolBarRecord>(services);
    case CToolBarSelect::kResource: return std::make_unique<CToolBarSelect>(services);
    case CToolBarAutomation::kResource: return std::make_unique<CToolBarAutomation>(services);
    case CToolBarTransport::kResource: return std::make_unique<CToolBarTransport>(services);
    case CToolBarNow::kResource: return std::make_unique<CToolBarNow>(services);
    case CToolBarControlSurface::kResource: return std::make_unique<CToolBarControlSurface>(services);
    case CToolBarMarkers::kResource: return std::make_unique<CToolBarMarkers>(services);
    case CToolBarMetronome::kResource: return std::make_unique<CToolBarMetronome>(services);
    case CToolBarTempo::kResource: return std::make_unique<CToolBarTempo>(services);
    case CToolBarSync::kResource: return std::make_unique<CToolBarSync>(services);
    default: return nullptr;
    }
}
