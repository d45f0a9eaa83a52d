/*
 * Runs a modal dialog on copies of a lyric event's tick and text, and writes them to the event
 * after OK.
 */
#include "ui/views/notation/lyrics/lyric_props_dlg.h"

#include <algorithm>

#include "model/events/event.h"
#include "platform/ui/dialog.h"

namespace notation {

namespace {

constexpr std::int32_t kLatestLyricTick = 0x7FFFFFFF;

}  // namespace

CLyricPropsDlg::CLyricPropsDlg(ITimePropertyHostProvider* timeHost, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_time(timeHost, 0, 0, kLatestLyricTick, FALSE), m_text(CString(), 0x7FFFFFFF) {
    // The bindings hold the members' addresses, so EditLyricEvent can assign new values to them
    // before DoModal.
    BindProperty(kTime, &m_time);
    BindProperty(kText, &m_text);
}

BOOL EditLyricEvent(CEvent* event, ITimePropertyHostProvider* timeHost, CWnd* parent) {
    if (!event)
        return FALSE;
    CLyricPropsDlg dialog(timeHost, parent);
    // A negative tick is raised to 0, the lower limit of the field.
    dialog.m_time = CPropTime(timeHost, std::max(event->GetTick(), 0), 0, kLatestLyricTick, FALSE);
    dialog.m_text = CPropText(event->GetText(), 0x7FFFFFFF);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    event->SetTick(dialog.m_time.Get());
    event->SetText(dialog.m_text.Get().GetString());
    return TRUE;
}

}  // namespace notation
