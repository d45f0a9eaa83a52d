// CMixerFxBin: the effects bin of a console strip. It shows the plug-ins of the strip's effects
// chain as rows (each with a bypass light on audio chains), scroll buttons, and, in the expanded
// layout, up to four sliders bound to parameters of the selected plug-in. Its menu inserts
// plug-ins from the installed lists, deletes one and bypasses the whole chain. The bin is not a
// window: its controls live on the strip's control site, and it keeps no copy of the chain,
// re-reading it after every change. The strip owns the bin and the chain outlives it.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/plugins/ui/chain_insert_rules.h"
#include "interfaces/plugin_ref.h"
#include "platform/com/unknown.h"
#include "platform/ui/gdi_types.h"
#include "platform/ui/ole_drag.h"
#include "ui/framework/controls/console_services.h"

class CDC;
class CMenu;
class CMixerBaseStrip;
class CNWBitmapButton;
class CNWControl;
class CNWFxControl;
class CPlugInManager;
class CQuorvaneDoc;
class IFxChain;
namespace fx_drag {
struct Block;
}

class CMixerFxBin final : public IFxBinControlSite {
public:
    static constexpr int kRowHeight = 15;
    static constexpr int kEdgeWidth = 20;
    static constexpr UINT kBmpBin = 1034, kBmpBinBypassed = 1068, kBmpBypass = 1004, kBmpBypassPressed = 1005,
                          kBmpScrollUp = 1050, kBmpScrollDown = 1048, kBmpParamSlider = 1030;
    // The bin menu's own commands.
    static constexpr UINT kCmdDelete = 33239, kCmdBypassBin = 56063, kCmdParamAutomation = 55808;
    // Hints the bin sends: channel count changed, sends or effects changed, effects bins changed.
    static constexpr int kHintChannels = 7, kHintRouted = 9, kHintEffects = 24;
    // The plug-in class that a surround configuration of six or more channels cannot take.
    static constexpr CLSID kSurroundLimitedClsid = ::kSurroundLimitedClsid;
    static constexpr std::uint32_t kMaxParamCtrls = 4;

    // ownerKind: 0 a track strip's bin, 6 a bus strip's (handed on to the property view).
    CMixerFxBin(CMixerBaseStrip* strip, std::uint32_t ownerKind, IFxChain* chain, CQuorvaneDoc* doc, BOOL lights);
    ~CMixerFxBin();
    CMixerFxBin(const CMixerFxBin&) = delete;
    CMixerFxBin& operator=(const CMixerFxBin&) = delete;

    // ---- gestures of the rows
    void OnFxSelect(CNWFxControl* row) override;
    void OnFxToggleBypass(CNWFxControl* row) override;
    void OnFxOpen(CNWFxControl* row) override;
    void OnFxDelete(CNWFxControl* row) override;
    int OnFxBeginDrag(CNWFxControl* row) override;
    // The row's place, -1 for a control that is not a row.
    int IndexOfControl(const CNWControl* control) const;

    // ---- what the strip calls
    // Re-reads the chain: rows, texts, lights, selection, stored parameter lists.
    void RebuildRows();
    // Mode 0 hides the bin, 1 shows the list, 2 the list and the parameter sliders.
    void Layout(int mode, const RECT* rc);
    void Draw(const RECT* rc, CDC* dc);
    HRESULT ApplyLooks();
    void UpdateRowStates();
    // 1 when no row is selected or its plug-in offers no parameters.
    HRESULT RebuildParamControls();
    BOOL ContainsRow(const CNWControl* control) const { return IndexOfControl(control) != -1; }
    int SelectAdjacentRow(BOOL next);
    int OnRowFocus(CNWControl* control);
    int OnBypassButton(CNWControl* control);
    int OnScrollButton(CNWControl* control);
    int OnRowContextMenu(CNWControl* control);
    // A click that reached the strip from a row: its light is put back to what the chain says
    // (a row given an interactive look would flip it on release). 1 when the control is a row.
    int OnRowClicked(CNWControl* control);
    void ReleaseMenu();
    int GetDragKind() const { return m_bHasLights ? 0 : 1; }

    // ---- selection and scrolling
    void SelectRow(int index);
    HRESULT SetFirstRow(int first);
    void EnsureSelectionVisible();
    int GetVisibleRows() const { return m_nBinHeight / kRowHeight; }
    int GetBinHeight() const { return m_nBinHeight; }

    // ---- the menu and the chain edits
    // 1 when nothing was chosen; E_FAIL when the row's plug-in cannot be had.
    HRESULT ShowContextMenu(int x, int y, int row);
    HRESULT InsertFromCommand(UINT id, CPlugInManager* manager, int row);
    HRESULT InsertPlugIn(const PlugInRef* record, int index);
    HRESULT DeletePlugIn(int index);
    HRESULT ShowPlugInProperties(int index);
    BOOL CanInsertWithSurround(BOOL tell);

    // ---- dragging rows between bins
    // Whether the data is a row this bin may take (its kind of bin, the surround rules).
    BOOL CanAcceptDrop(COleDataObject* data);
    BOOL TrackDropPoint(POINT pt, COleDataObject* data);
    BOOL DragOverPoint(POINT pt, COleDataObject* data);
    // TRUE when the row was taken (a failed move or copy is reported by them).
    BOOL DropAt(POINT pt, COleDataObject* data, DROPEFFECT effect);
    void SetDropMarker(BOOL on);
    HRESULT MovePlugIn(const PlugInRef* record, int destIndex, IFxChain* source, int sourceIndex,
                       BOOL sourceSurround);
    HRESULT CopyPlugIn(const fx_drag::Block* block);
    int GetDropIndex() const { return m_nDropIndex; }
    BOOL IsDropMarkerShown() const { return m_bDropMarker; }

    // ---- the parameter sliders
    HRESULT AssignParamToControl(CNWControl* control, int param);
    // Appends one item per parameter (command = index + 1) when the control is a slider: 1;
    // 0 for other controls.
    int FillParamMenu(CNWControl* control, CMenu* menu);
    HRESULT OnParamMenuCommand(CNWControl* control, UINT id);

    // ---- state, for the strip and for checks
    const std::vector<CNWFxControl*>& GetRows() const { return m_rows; }
    const std::vector<CNWControl*>& GetParamControls() const { return m_paramCtrls; }
    int GetSelected() const { return m_nSelected; }
    int GetFirstRow() const { return m_nFirstRow; }
    IFxChain* GetChain() const { return m_pChain; }
    const RECT& GetBinRect() const { return m_rcBin; }
    CNWBitmapButton* GetScrollUp() const { return m_pScrollUp; }
    CNWBitmapButton* GetScrollDown() const { return m_pScrollDown; }
    CNWBitmapButton* GetBypassButton() const { return m_pBypassBtn; }
    BOOL HasLights() const { return m_bHasLights; }
    // The menu as last built (null before the first right click or after ReleaseMenu).
    CMenu* GetMenu() const { return m_pMenu.get(); }
    static int GetBinCount() { return s_nBinCount; }
    static UINT GetFxInfoFormat() { return s_cfFxInfo; }

private:
    BOOL IsStripStereo() const;
    BOOL ReadDropData(COleDataObject* data, fx_drag::Block* block);
    void InvalidateBin();
    void Notify(int hint, std::intptr_t value);
    CString RowText(int index, const PlugInRef& record);
    void BuildMenu();
    HRESULT SelectedPlugIn(IUnknown** out, PlugInRef* record);
    HRESULT CurrentParamList(const PlugInRef& record, std::uint32_t count, std::vector<std::int32_t>* list);
    HRESULT BindParamControl(CNWControl* control, const PlugInRef& record, std::uint32_t param, BOOL toggle);

    std::vector<CNWFxControl*> m_rows;
    std::vector<CNWControl*> m_paramCtrls;
    CNWBitmapButton* m_pBypassBtn = nullptr;
    CNWBitmapButton* m_pScrollUp = nullptr;
    CNWBitmapButton* m_pScrollDown = nullptr;
    int m_nSelected = -1;
    int m_nFirstRow = 0;
    BOOL m_bHasLights;
    IFxChain* m_pChain;
    CQuorvaneDoc* m_pDoc;
    CMixerBaseStrip* m_pStrip;
    std::uint32_t m_nOwnerKind;
    std::unique_ptr<CMenu> m_pMenu;
    int m_nDropIndex = -1;
    BOOL m_bDropMarker = FALSE;
    std::unique_ptr<COleDataSource> m_pDataSource;
    RECT m_rcBin{};
    int m_nTileWidth = 0;
    int m_nEdgeWidth = kEdgeWidth;
    int m_nBitmapWidth = 0;
    int m_nBinHeight = 0;

    static int s_nBinCount;
    static HPEN s_pDropPen;
    static UINT s_cfFxInfo;
};

// The drop target of a strip's window: drags of effects-bin rows go to the strip's bin.
class CMixerBinDropTarget final : public COleDropTarget {
public:
    void SetBin(CMixerFxBin* bin) { m_pBin = bin; }
    CMixerFxBin* GetBin() const { return m_pBin; }
    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, POINT point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, POINT point) override;
    void OnDragLeave(CWnd* wnd) override;

private:
    BOOL m_bCanDrop = FALSE;
    CMixerFxBin* m_pBin = nullptr;
};
