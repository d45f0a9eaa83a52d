// The project navigator's view type (command 33278): its factory, the frame part both of its
// hosts share (the navigator's state record, its title and its commands) and the two hosts, an
// MDI child of the main window and a floating frame. Floating or docking the navigator re-opens
// it in a frame of the other kind that takes the old one's state record, so its levels and place
// survive the move, and makes that kind the one the next navigator opens in. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/com/guid.h"
#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"

class CMiniClipsView;

inline constexpr GUID kNavigatorViewTypeGuid = platform::com::guidOf("{616A93F5-B674-44E3-810A-3E35075E759E}");
inline constexpr GUID kNavigatorSecondGuid = platform::com::guidOf("{8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}");

// The navigator's saved state: version 2, the owning frame's placement, both levels plus one.
struct NavigatorStateRecord {
    static constexpr std::uint32_t kVersion = 2;
    static constexpr std::uint32_t kSize = 56;
    std::uint32_t version = kVersion;
    WINDOWPLACEMENT placement{};
    std::uint32_t horzZoom = 0;  // level + 1, 0 for none
    std::uint32_t vertZoom = 0;

    // Little-endian, field by field.
    std::array<std::uint8_t, kSize> ToBytes() const;
    static NavigatorStateRecord FromBytes(const std::uint8_t* bytes);
};

class CRarurezeViewFactory : public CAppViewFactory {
public:
    static constexpr UINT kCommand = ID_VIEW_NAVIGATOR;
    static constexpr UINT kResourceId = 2270;
    static constexpr UINT kTitleString = 17672;
    static constexpr UINT kAccelerators = 996;

    void GetViewTypeGuid(GUID* out) override { *out = kNavigatorViewTypeGuid; }
    // Null asks for the factory's own host; no host and every host but the floating one give the
    // MDI frame.
    const CRuntimeClass* GetFrameClass(const GUID* host) override;
    const CRuntimeClass* GetViewClass() override;
    UINT GetExtraResourceId() override { return kResourceId; }
    void GetSecondGuid(GUID* out) override { *out = kNavigatorSecondGuid; }
    UINT GetMenuId() override { return kResourceId; }
    UINT GetTitleStringId() override { return kTitleString; }
    UINT GetAcceleratorId() override { return kAccelerators; }
};
CRarurezeViewFactory* GetRarurezeViewFactory();
// Registers the factory under command 33278 and keeps the classes in the program.
BOOL RegisterNavigatorViewType();

// The part both hosts share.
class CRarurezeViewFrame : public CAppView {
public:
    // Commands of the frames.
    static constexpr UINT kHorzZoomFirst = 33942, kHorzZoomLast = 33947;
    static constexpr UINT kVertZoomFirst = 33990, kVertZoomLast = 33992;
    static constexpr UINT kShowTracks = 33488;
    static constexpr std::array<UINT, 6> kTrackViewCommands{33746, 33748, 33749, 33693, 33520, 33667};

    explicit CRarurezeViewFrame(CFrameWnd* owner);
    ~CRarurezeViewFrame() override;

    CMiniClipsView* GetMiniClipsView() const { return m_pView; }
    CFrameWnd* GetFrameWindow() const { return m_pFrame; }

    CBaseAppViewFactory* GetFactory() override { return GetRarurezeViewFactory(); }
    int GetViewCommandId() override { return static_cast<int>(ID_VIEW_NAVIGATOR); }
    // "<document> - <string 17672>"; unchanged without a view.
    void FormatTitle(CString& title) override;
    CWnd* GetViewWnd() override { return m_pFrame; }
    CView* GetMainView() override;
    BOOL CollectTracks(CSet<std::int32_t>* tracks, BOOL includeSelected) override;
    BOOL SaveState(CFile* file, int mode) override;
    // FALSE, with nothing applied, when the file holds fewer bytes than asked.
    BOOL LoadState(CFile* file, const GUID* guid, std::uint32_t size, int mode) override;
    // Puts the frame where the placement says, its caption strip kept inside the MDI client.
    void ApplyPlacement(const WINDOWPLACEMENT& placement);

    // Whether a frame command is enabled and (for the levels) checked; FALSE when not the frame's.
    BOOL QueryCommand(UINT id, BOOL* enabled, BOOL* checked);
    // Carries out a frame command; FALSE when not the frame's.
    BOOL RunCommand(UINT id);

protected:
    // After the frame base made the client: binds the pane view (a CMiniClipsView) or fails.
    BOOL BindClient();
    void RegisterHandlers(CCmdTarget* target);
    CBaseDocument* BaseDocument() const;

    CFrameWnd* m_pFrame;
    CMiniClipsView* m_pView = nullptr;
    // The document the frame registered with, kept for its unregistering on WM_DESTROY.
    CBaseDocument* m_pRegisteredDoc = nullptr;
    void RegisterFrame();
    void UnregisterFrame();
    // Before the frame goes for one of the other kind: its state record and lock flag, and its
    // document (null: the frame has no view and stays).
    CDocument* LeaveForMove(std::vector<std::uint8_t>* state, std::uint32_t* lock);
    // The frame commands as handlers of the frame's command target.
    void InstallCommands(const std::function<void(UINT, std::function<void()>)>& onCmd,
                         const std::function<void(UINT, std::function<void(CCmdUI*)>)>& onUpdate);
    // WM_CREATE registers the frame with the factory, WM_DESTROY unregisters it (saving its
    // state); `base` runs the frame base's handling.
    LRESULT OnFrameMessage(UINT message, const std::function<LRESULT()>& base);
};

// What both hosts add to their frame base: the frame part, its commands and its client.
template <typename FrameBase>
class CRarurezeHostFrame : public FrameBase, public CRarurezeViewFrame {
public:
    CRarurezeHostFrame() : CRarurezeViewFrame(this) {
        GUID second{};
        GetRarurezeViewFactory()->GetSecondGuid(&second);
        this->SetViewTypeGuid(&second);
        InstallCommands([this](UINT id, std::function<void()> h) { this->onCommand(id, std::move(h)); },
                        [this](UINT id, std::function<void(CCmdUI*)> h) { this->onUpdateCommandUI(id, std::move(h)); });
    }

protected:
    BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* context) override {
        return CFrameWnd::OnCreateClient(cs, context) && BindClient() ? TRUE : FALSE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        return OnFrameMessage(message, [&] { return FrameBase::WindowProc(message, wParam, lParam); });
    }
};

class CRarurezeViewMDIFrame : public CRarurezeHostFrame<CChildFrame> {
public:
    ~CRarurezeViewMDIFrame() override;
    // Re-opens the navigator floating at the rectangle, with this frame's state.
    BOOL ConvertToFloating(const RECT* rect);
    void FloatAt(const RECT* rect) override { ConvertToFloating(rect); }
};

class CRarurezeFloatingFrame : public CRarurezeHostFrame<CFloatingFrame> {
public:
    ~CRarurezeFloatingFrame() override;
    // Re-opens the navigator as an MDI child, with this frame's state.
    BOOL ConvertToMDI(const GUID* host);
    // Docking into the main window's MDI host goes through ConvertToMDI.
    void AttachToHost(const GUID* host) override;
};
