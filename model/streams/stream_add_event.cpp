// Sorted insertion, removal of many events at once and the straight envelope segment that edits put over a
// span of an automation stream.
#include <algorithm>

#include "interfaces/mp_curve_type.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/streams/stream.h"

int CStream::AddEvent(std::int32_t hint, const CEvent& event) {
    const CXTime at = event.GetTime(GetConverter());
    const std::int32_t n = GetEventCount();
    std::int32_t index = std::min(std::max(hint, std::int32_t{0}), n);
    // The hint is good when the event before it is not later and the event at
    // it is later; otherwise search.
    CXTime t;
    bool good = true;
    if (index > 0) {
        GetEventAndTime(index - 1, &t);
        good = !t.IsAfter(at);
    }
    if (good && index < n) {
        GetEventAndTime(index, &t);
        good = t.IsAfter(at);
    }
    if (!good)
        index = FindEventIndexAfter(at, false);
    return InsertEvent(index, event) == 1 ? 1 : 0;
}

void CStream::DeleteEventsAt(const std::vector<std::int32_t>& ascending) {
    CStreamEditLock edit(this);
    if (!m_data || ascending.empty() || ascending.front() < 0 ||
        ascending.back() >= GetEventCount())
        return;
    CSeqContBusyGuard guard(&m_busy);
    if (!SplitSharingByProject())
        return;
    m_data->RemoveEventsAt(ascending.data(), static_cast<std::int32_t>(ascending.size()),
                           m_kind == kDetached);
}

HRESULT CStream::InsertShapeEvent(const CXTime& from, const CXTime& to) {
    if (GetStreamClass() != kClassAutomation)
        return E_UNEXPECTED;
    if (!to.IsAfter(from))
        return E_INVALIDARG;
    double first = 0.0;
    double last = 0.0;
    std::int64_t t = from.GetRefTime();
    GetValueAt(&t, &first);
    t = to.GetRefTime();
    GetValueAt(&t, &last);
    CStreamEditLock edit(this);
    // The range is cleared in place: the stream must stop sharing first.
    if (!SplitSharingByProject())
        return E_FAIL;
    std::int32_t at = ClearEnvelopeRangeIfAny(from, to);
    if (at < 0)
        at = 0;
    CShapeEvent shape(GetConverter());
    shape.SetStart(from);
    shape.SetCurveKind(MP_CURVE_LINEAR);
    shape.SetDuration(to - from);
    shape.SetStartValue(first);
    shape.SetEndValue(last);
    // Pinned: the new segment stays as it is instead of merging with its
    // neighbours.
    CContainerPin pin(this);
    return InsertEvent(at, CEvent(shape)) == 1 ? S_OK : E_FAIL;
}
