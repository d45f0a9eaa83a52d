// CFadeEnvelopeDlg: the dialog of the fade and crossfade commands. Its combo
// box chooses a stock fade curve kind, which refills the gain-curve control;
// the user may then reshape the curve in the control. The fade offers all six
// kinds, the crossfade only the falls (its curve is the earlier clip's
// fade-out). After OK GetKind gives the chosen kind. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/framework/dialogs/gen_dialog.h"

class IFadeCurveControl;

class CFadeEnvelopeDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 242;
    static constexpr int kKindCombo = 1044;
    // Any notification of this control, like a new combo choice, takes the
    // chosen kind.
    static constexpr int kKindNotifier = 1223;
    // The child window id of the gain-curve control.
    static constexpr int kCurveWindow = 1224;
    static constexpr UINT kCrossfadeCaption = 16865;
    // F1 in the crossfade form opens its own help topic.
    static constexpr DWORD kCrossfadeHelpId = 696;

    struct KindEntry {
        std::int32_t kind;
        UINT text;
    };
    // The kinds offered, in combo order, with their names.
    static std::vector<KindEntry> KindsOffered(BOOL crossfade);

    CFadeEnvelopeDlg(IFadeCurveControl* curve, std::int32_t kind, BOOL crossfade, CWnd* parent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* pDX) override;

    std::int32_t GetKind() const { return m_kind; }

private:
    std::int32_t SelectedKind() const;

    IFadeCurveControl* m_curve;
    std::int32_t m_kind;
    BOOL m_crossfade;
};
