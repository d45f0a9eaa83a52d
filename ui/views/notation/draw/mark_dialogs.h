// The property dialogs of three notation marks: an expression (time and text), a hairpin (time,
// crescendo or decrescendo, duration) and a sustain-pedal controller (time, channel 1-16, value).
// The staff view opens them for the mark under the mouse; each Edit function fills its dialog
// from the event, runs it and, on OK only, writes the values back. UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/props/prop_time.h"

class CEvent;
class ITimePropertyHostProvider;

namespace notation {

// Controls the three dialogs share.
enum : int { kMarkTimeControl = 1019 };

class CExpressionPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 240;
    enum : int { kText = 1204 };
    CExpressionPropsDlg(ITimePropertyHostProvider* timeHost, CWnd* parent);

    CPropTime m_time;
    CPropText m_text;
};

class CHairpinPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 250;
    enum : int { kDirection = 1256, kDuration = 1147 };
    CHairpinPropsDlg(ITimePropertyHostProvider* timeHost, CWnd* parent);

    CPropTime m_time;
    // 0 crescendo, 1 decrescendo: the radio buttons from kDirection on.
    CPropInt m_direction;
    CPropDur m_duration;
};

class CPedalPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 273;
    enum : int { kChannel = 1291, kValue = 1305 };
    CPedalPropsDlg(ITimePropertyHostProvider* timeHost, CWnd* parent);

    CPropTime m_time;
    // 1..16.
    CPropInt m_channel;
    CPropInt m_value;
};

// Each answers whether OK was chosen; Cancel leaves the event as it was.
BOOL EditExpressionEvent(CEvent* event, ITimePropertyHostProvider* timeHost, CWnd* parent = nullptr);
BOOL EditHairpinEvent(CEvent* event, ITimePropertyHostProvider* timeHost, CWnd* parent = nullptr);
BOOL EditPedalEvent(CEvent* event, ITimePropertyHostProvider* timeHost, CWnd* parent = nullptr);

}  // namespace notation
