// CCloneDlg: what copies of the current track take over (its clips and events, optionally
// linked to the originals, its settings and its effects), how many copies are made and at which
// track number the first goes. The link switch is offered only while events are copied. The
// caller fills the values before the run and reads them after OK. UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CCloneDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 235;
    static constexpr int kEvents = 1007;
    static constexpr int kSettings = 1192;
    static constexpr int kEffects = 2038;
    static constexpr int kLinked = 1012;
    static constexpr int kRepetitions = 1020;
    static constexpr int kFirstPosition = 1021;

    // trackCount: the project's tracks without the mains track; the first position runs from 1
    // to one past the last track.
    CCloneDlg(std::int32_t trackCount, CWnd* pParent);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropBool m_events{TRUE};
    CPropBool m_settings{TRUE};
    CPropBool m_effects{TRUE};
    CPropBool m_linked{FALSE};
    CPropInt m_repetitions{1, 1, 0x7FFFFFFF};
    CPropInt m_firstPosition;

private:
    void FollowEventsSwitch();
};
