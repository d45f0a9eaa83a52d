// The staff view window: CStaffViewFactory (the view type's static factory, command 32875),
// CStaffViewFrame (the part both frame kinds share: the upper toolbar with the zoom fader, the
// key table, the title, window data and the tracks it shows) and its two frames, an MDI child
// (CStaffViewMDIFrame) and a floating one (CStaffViewFloatingFrame). Moving a view between the
// two carries its window data along and changes the host the next staff view opens in.
// User-interface thread only.
#pragma once

#include "ui/views/notation/frame/staff_duration_box.h"
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/toolbar.h"
#include "ui/framework/controls/zoom_fader.h"
#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"
#include "ui/views/notation/frame/staff_view.h"

// The view type and the older window-data format it also restores.
inline constexpr GUID kStaffViewTypeGuid = platform::com::guidOf("{1365EEE0-934C-11D1-BBF3-00AA00B62E51}");
inline constexpr GUID kStaffViewOlderDataGuid = platform::com::guidOf("{474F3600-58DB-11D0-9D8D-00AA00A351BE}");
inline constexpr GUID kStaffViewDefaultHostGuid = platform::com::guidOf("{8BB28001-0C82-11D4-9CCD-0050DAC9CAC1}");

inline constexpr UINT kStaffViewMenuId = 416;
inline constexpr UINT kStaffViewTitleStringId = 18179;
inline constexpr UINT kStaffViewAccelerators = 386;
inline constexpr UINT kStaffViewLockMenu = 158;
// The title's middle part, and its end when more than one track is shown.
inline constexpr UINT kIdsStaffTitle = 16583;
inline constexpr UINT kIdsStaffSeveralTracks = 17234;
// Child ids: the upper toolbar and its zoom fader.
inline constexpr UINT kStaffMainBarId = 0xE800;
inline constexpr UINT kStaffEntryBarId = 0xE801;
inline constexpr UINT kStaffSnapReadoutId = 1646;
inline constexpr UINT kStaffResolutionComboId = 1647;
inline constexpr UINT kStaffPositionReadoutId = 1649;
// The fretboard pane's bar id.
inline constexpr UINT kStaffFretPaneId = 0xE802;
// The time ruler above the staves.
inline constexpr UINT kStaffRulerId = 1650;
inline constexpr UINT kStaffZoomFaderId = 33129;
// The point-size steps (Shift: to the smallest or largest).
inline constexpr UINT kCmdStaffPointSizeSmaller = 33018;
inline constexpr UINT kCmdStaffPointSizeLarger = 33019;
// The track choice button, and the menu its drop-down arrow shows.
inline constexpr UINT kCmdStaffChooseTracks = 32818;
// The shown tracks one place back or on in the project.
inline constexpr UINT kCmdStaffPreviousTracks = 33314;
inline constexpr UINT kCmdStaffNextTracks = 33315;
inline constexpr UINT kStaffTracksMenu = 615;
// The staff layout button, and the menu its drop-down arrow shows (the layout and the rhythm
// clean-up switches 33009 and 33010).
inline constexpr UINT kCmdStaffLayout = 33020;
inline constexpr UINT kStaffLayoutMenu = 614;

class CStaffTimeRulerWnd;
class CStaffViewFactory : public CAppViewFactory {
public:
    void GetViewTypeGuid(GUID* out) override { *out = kStaffViewTypeGuid; }
    // The floating frame for the floating host, the MDI frame for any other; no host given: the
    // factory's current host decides the same way.
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override;
    void GetSecondGuid(GUID* out) override { *out = kStaffViewDefaultHostGuid; }
    UINT GetMenuId() override { return kStaffViewMenuId; }
    UINT GetTitleStringId() override { return kStaffViewTitleStringId; }
    UINT GetAcceleratorId() override { return kStaffViewAccelerators; }
    BOOL IsOneViewPerDocument() override { return FALSE; }
    BOOL IsViewType(const GUID* guid) override;
    // At start-up: staves count their vertical references from position 35 (middle C's octave).
    BOOL OnInitInstance() override;
    // Refused (null, message 16538 shown) for a project with a meter the score cannot hold.
    CBaseAppView* CreateView(CBaseDocument* doc, const GUID* host) override;
};
CStaffViewFactory* GetStaffViewFactory();
// Registers the factory under command 32875.
BOOL RegisterStaffViewType();

// The part both frame kinds share. The host is the frame window that embeds it.
class CStaffViewFrame : public CAppView, public IStaffViewHost {
public:
    explicit CStaffViewFrame(CFrameWnd* host);
    ~CStaffViewFrame() override;

    CStaffView* GetView() const { return m_view; }
    CZoomFader* GetZoomFader() const { return m_zoom.get(); }
    CToolBar* GetMainBar() const { return m_mainBar.get(); }
    // The second toolbar: the note values, the dot and the triplet switch.
    CToolBar* GetEntryBar() const { return m_entryBar.get(); }
    // The duration box on the second toolbar.
    CDurationEdit* GetDurationBox() const { return m_durationBox.get(); }
    // The box shows the length (the view's entry length changed).
    void SetDurationBox(std::int32_t ticks);

    // ---- CAppView
    CBaseAppViewFactory* GetFactory() override { return GetStaffViewFactory(); }
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_STAFF); }
    // The document's title, " - ", string 16583, " - ", then the only track's name or string
    // 17234.
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return m_host; }
    CView* GetMainView() override { return m_view; }
    BOOL CollectTracks(CSet<std::int32_t>* ids, BOOL all) override;
    // Window data: the view's record under the view type's or the older GUID; "View Data"
    // restores the placement and switches only.
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t length, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;
    void ShowCurrentContent() override;

    // ---- IStaffViewHost
    void OnStaffPointSize(int size) override;
    void OnStaffTracksChanged() override;
    void OnStaffEntryLength(std::int32_t ticks) override { SetDurationBox(ticks); }
    // The snap read-out shows the length (empty with snap off).
    void OnStaffSnapLength(std::int32_t ticks, BOOL snapOn) override;
    CWnd* GetSnapReadout() const { return m_snapReadout.get(); }
    // The resolution combo selects the staff settings' resolution.
    void OnStaffResolution(int resolution) override;
    CWnd* GetResolutionCombo() const { return m_resolutionCombo.get(); }
    void OnStaffPosition(const CString& text) override;
    CWnd* GetPositionReadout() const { return m_positionReadout.get(); }
    // The time ruler above the staves (null when it could not be made).
    CStaffTimeRulerWnd* GetRuler() const { return m_ruler.get(); }
    CFretControlBar* GetFretPane() const { return m_fretPane.get(); }

protected:
    // The shared part's creation after the host frame's own: the key table, the toolbar and
    // its zoom fader. -1 when a bar or control cannot be made.
    int CreateSharedPart();
    // Finds the view (child 0xE900) once the client exists; FALSE without one.
    BOOL TakeView();
    // The fader's value change; FALSE for any other command.
    BOOL OnSharedCommand(WPARAM wParam);
    // The toolbar's drop-down arrows: the track choice's menu under its button, the snap choice
    // at the snap button's bottom-left corner. FALSE for any other notification.
    BOOL OnSharedNotify(LPARAM lParam);
    // A right click on the main toolbar: over the snap button the view's snap choice opens at
    // the click. FALSE anywhere else.
    BOOL OnSharedContextMenu(HWND from, POINT screen);
    // The key table against the host while the focus is in the host or the view; then, with the
    // focus in the view, its scroll keys go straight to it (TRUE: nothing further translates them).
    BOOL TranslateSharedKeys(MSG* msg);
    // Saves the window data into memory, for the move between the two frame kinds.
    std::vector<std::uint8_t> SavedWindowData();
    static void LoadWindowDataInto(CStaffView* view, const std::vector<std::uint8_t>& bytes, const RECT* rect);
    static BOOL IsViewTypeData(const GUID& guid);

    CFrameWnd* m_host;

private:
    CStaffView* m_view = nullptr;
    std::unique_ptr<CToolBar> m_mainBar;
    std::unique_ptr<CToolBar> m_entryBar;
    std::unique_ptr<CStaffTimeRulerWnd> m_ruler;
    std::unique_ptr<CFretControlBar> m_fretPane;
    // The length the duration box edits, and the box.
    std::unique_ptr<CPropDur> m_entryLength;
    std::unique_ptr<CDurationEdit> m_durationBox;
    std::unique_ptr<CWnd> m_snapReadout;
    std::unique_ptr<CWnd> m_resolutionCombo;
    std::unique_ptr<CWnd> m_positionReadout;
    std::unique_ptr<CZoomFader> m_zoom;
    HACCEL m_accelerators = nullptr;
};

class CStaffViewMDIFrame : public CLockingChildFrame, public CStaffViewFrame {
public:
    CStaffViewMDIFrame();
    ~CStaffViewMDIFrame() override;
    BOOL CanLock() override { return TRUE; }
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Floats the view with its window data; later staff views open floating.
    void FloatAt(const RECT* rect) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
};

class CStaffViewFloatingFrame : public CFloatingFrame, public CStaffViewFrame {
public:
    CStaffViewFloatingFrame();
    ~CStaffViewFloatingFrame() override;
    BOOL CanLock() override { return TRUE; }
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Docking into the main window's MDI host re-opens the view in an MDI frame with its window
    // data; later staff views open in MDI frames.
    void AttachToHost(const GUID* host) override;

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* pContext) override;
};
