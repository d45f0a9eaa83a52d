// CFadeTool: the clips pane's tool for the fades of audio clips. A drag on a clip's fade-in or
// fade-out handle sets that fade's length (every selected clip's when the grabbed clip is
// selected; with Shift all by the same amount), shown live through the pane's edit preview and
// committed on release as one fade command; Escape puts the fades back. A right click on a
// handle offers the fade's curves, one on the overlap of two clips the crossfade's; a choice comes
// back as a pane command and runs as one curve command. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/views/clips/base/mouse_tool.h"

class CClipsView;
class CStream;

struct FadeTarget {
    CStream* stream = nullptr;
    // The right-hand clip of a crossfade, else null.
    CStream* partner = nullptr;
    std::int32_t fadeOut = 0;
    std::int32_t fadeIn = 0;
};

class CFadeTool final : public CMouseTool {
public:
    static constexpr UINT kCursorFadeIn = 1359;
    static constexpr UINT kCursorFadeOut = 1360;
    static constexpr UINT kMenu = 878;
    static constexpr UINT kStrFailed = 17146;
    // The commands of the curve menus: fade (kind, side 1 fade-out / 0 fade-in) and crossfade
    // (fade-out kind, fade-in kind).
    static constexpr UINT kFirstFadeCommand = 33717;
    static constexpr UINT kLastFadeCommand = 33722;
    static constexpr UINT kFirstCrossfadeCommand = 33723;
    static constexpr UINT kLastCrossfadeCommand = 33731;

    CFadeTool(CQuorvaneDoc* doc, CClipsView* view);
    ~CFadeTool() override;

    BOOL OnKeyDown(CWnd* view, UINT nChar, UINT nRepCnt, UINT nFlags) override;
    BOOL OnLButtonDown(CWnd* view, UINT flags, POINT point) override;
    void OnLButtonUp(CWnd* view, UINT flags, POINT point) override;
    BOOL OnMouseMove(CWnd* view, UINT flags, POINT point) override;
    BOOL OnContextMenu(CWnd* view, POINT point) override;
    void CancelDrag(CWnd* view) override;

    BOOL HitFadeInHandle(int x, int y, int* row, CStream** stream);
    BOOL HitFadeOutHandle(int x, int y, int* row, CStream** stream);
    BOOL HitCrossfade(int x, int y, int* row, CStream** left, CStream** right);
    void AddSelectedTargets(const FadeTarget& target, BOOL crossfade);
    // One curve command for every target: its fade-out's (fadeOut) or fade-in's kind replaced.
    void SetFadeCurve(std::int32_t kind, BOOL fadeOut);
    // One curve command: each target's left clip's fade-out and right clip's fade-in kind.
    void SetCrossfadeCurves(std::int32_t fadeOutKind, std::int32_t fadeInKind);
    // Runs a pane command of the curve menus; FALSE for any other id.
    BOOL OnCurveCommand(UINT id);
    void CancelIfTarget(CWnd* view, CStream* stream);

    // The item marked in the fade menu for a kind, and in the crossfade menu for two kinds.
    static UINT FadeCommandFor(std::int32_t kind, BOOL fadeOut);
    static UINT CrossfadeCommandFor(std::int32_t fadeOutKind, std::int32_t fadeInKind);
    // The handle's width on a clip this many pixels wide.
    static int HandleWidth(int clipWidth) { return clipWidth < 18 ? (clipWidth - 6) / 2 : 6; }

    std::int32_t GetDrag() const { return m_nDrag; }
    const std::vector<FadeTarget>& GetTargets() const { return m_targets; }
    // The menu that the last context menu showed (0 fade-in, 1 fade-out, 2 crossfade, -1 none)
    // and the item it marked.
    int GetLastMenu() const { return m_nLastMenu; }
    UINT GetLastMarked() const { return m_nLastMarked; }

private:
    BOOL HitHandle(int x, int y, int* row, CStream** stream, bool fadeOut);
    void ShowCurveMenu(int submenu, UINT marked, POINT screen);
    void RestoreTargets();

    CClipsView* m_pClipsView = nullptr;
    BOOL m_bRelative = FALSE;
    std::int32_t m_nDrag = 0;
    std::vector<FadeTarget> m_targets;
    std::int64_t m_tOriginAtPress = 0;
    std::int64_t m_tDrag = 0;
    std::int64_t m_tPress = 0;
    BOOL m_bUnmoved = FALSE;
    int m_xPress = 0;
    int m_nLastMenu = -1;
    UINT m_nLastMarked = 0;
};
