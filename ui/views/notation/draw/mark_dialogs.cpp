/*
 * Lets the user edit one expression, hairpin or pedal event in a modal dialog. Each Edit function
 * copies the event's values into the dialog's properties, which the constructor has bound to
 * controls, and writes them back only after OK. A null event or any other way out returns FALSE
 * and leaves the event as it was; TRUE means confirmed, not necessarily changed.
 */
#include "ui/views/notation/draw/mark_dialogs.h"

#include <algorithm>

#include "model/events/event.h"
#include "model/time/xtime.h"
#include "platform/ui/dialog.h"

namespace notation {

namespace {

constexpr std::int32_t kLatestMarkTick = 2147483647;

// An event's time as the time property holds it (ticks, never negative).
std::int32_t MarkTick(const CEvent& event) { return std::max(event.GetTick(), 0); }

}  // namespace

CExpressionPropsDlg::CExpressionPropsDlg(ITimePropertyHostProvider* timeHost, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_time(timeHost, 0, 0, kLatestMarkTick, FALSE), m_text(CString(), 2147483647) {
    // Binding hands over the members' addresses, so the Edit functions assign new values to these
    // members before DoModal instead of binding others.
    BindProperty(kMarkTimeControl, &m_time);
    BindProperty(kText, &m_text);
}

// The zero values only hold the place until EditHairpinEvent fills them in. The lowest int is
// written as a subtraction because 2147483648 does not fit an int literal.
CHairpinPropsDlg::CHairpinPropsDlg(ITimePropertyHostProvider* timeHost, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_time(timeHost, 0, 0, kLatestMarkTick, FALSE),
      m_direction(0, -2147483647 - 1, 2147483647),
      m_duration(timeHost, 0) {
    BindProperty(kMarkTimeControl, &m_time);
    BindProperty(kDirection, &m_direction);
    BindProperty(kDuration, &m_duration);
}

CPedalPropsDlg::CPedalPropsDlg(ITimePropertyHostProvider* timeHost, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_time(timeHost, 0, 0, kLatestMarkTick, FALSE),
      m_channel(1, 1, 16),
      m_value(64, 0, 127) {
    BindProperty(kMarkTimeControl, &m_time);
    BindProperty(kChannel, &m_channel);
    BindProperty(kValue, &m_value);
}

BOOL EditExpressionEvent(CEvent* event, ITimePropertyHostProvider* timeHost, CWnd* parent) {
    if (!event)
        return FALSE;
    CExpressionPropsDlg dialog(timeHost, parent);
    // A negative tick is shown as 0, and OK then stores that 0 in the event.
    dialog.m_time = CPropTime(timeHost, MarkTick(*event), 0, kLatestMarkTick, FALSE);
    dialog.m_text = CPropText(event->GetText(), 2147483647);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    event->SetTick(dialog.m_time.Get());
    event->SetText(dialog.m_text.Get().GetString());
    return TRUE;
}

BOOL EditHairpinEvent(CEvent* event, ITimePropertyHostProvider* timeHost, CWnd* parent) {
    if (!event)
        return FALSE;
    CHairpinPropsDlg dialog(timeHost, parent);
    dialog.m_time = CPropTime(timeHost, MarkTick(*event), 0, kLatestMarkTick, FALSE);
    dialog.m_direction = CPropInt(event->IsCrescendo() ? 0 : 1, -2147483647 - 1, 2147483647);
    CXTime duration;
    event->GetDurationTime(duration, false);
    dialog.m_duration = CPropDur(timeHost, static_cast<std::int32_t>(duration.GetTick()));
    if (dialog.DoModal() != IDOK)
        return FALSE;
    event->SetTick(dialog.m_time.Get());
    // Direction 0 is a crescendo; any other number clears the flag.
    event->SetCrescendo(dialog.m_direction.Get() == 0);
    event->SetDuration(dialog.m_duration.Get());
    return TRUE;
}

BOOL EditPedalEvent(CEvent* event, ITimePropertyHostProvider* timeHost, CWnd* parent) {
    if (!event)
        return FALSE;
    CPedalPropsDlg dialog(timeHost, parent);
    dialog.m_time = CPropTime(timeHost, MarkTick(*event), 0, kLatestMarkTick, FALSE);
    // Channels are stored from 0 but shown from 1: stored channel 9 appears as 10 and is written
    // back as 9.
    dialog.m_channel = CPropInt(event->GetChannel() + 1, 1, 16);
    // A stored value outside the property's range is pulled to the nearer end, so 200 would show
    // as 127.
    dialog.m_value = CPropInt(std::clamp(event->GetControlValue(), 0, 127), 0, 127);
    if (dialog.DoModal() != IDOK)
        return FALSE;
    event->SetTick(dialog.m_time.Get());
    // The channel nibble; the status kind stays.
    event->SetChannel(static_cast<std::uint8_t>(dialog.m_channel.Get() - 1));
    event->SetControlValue(dialog.m_value.Get(), 0);
    return TRUE;
}

}  // namespace notation
