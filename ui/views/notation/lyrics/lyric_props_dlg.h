// CLyricPropsDlg: edits one lyric event's time (never before the project's start) and text (an
// empty one is accepted). The staff view opens it for the lyric under the mouse; EditLyricEvent
// fills it from the event, runs it and, on OK only, writes both back. UI thread only.
#pragma once

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/props/prop_time.h"

class CEvent;
class ITimePropertyHostProvider;

namespace notation {

class CLyricPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 257;
    enum : int { kTime = 1019, kText = 1204 };
    CLyricPropsDlg(ITimePropertyHostProvider* timeHost, CWnd* parent);

    CPropTime m_time;
    CPropText m_text;
};

// Whether OK was chosen; Cancel leaves the event as it was.
BOOL EditLyricEvent(CEvent* event, ITimePropertyHostProvider* timeHost, CWnd* parent = nullptr);

}  // namespace notation
