#include "model/seq/base_seq_cont.h"

#include <utility>

namespace {

// Converts `time` in place to the form of `like` (a length or position that
// starts at `at`, when given).
void ToFormOf(CXTime& time, const CXTime& like, const CXTime* at = nullptr) {
    if (like.IsTickForm())
        time.MakeTicks(at);
    else
        time.MakeSeconds(at);
}

// Whether a cache can take the sum of `a` and `b` formed without a converter:
// a sum of two tick-form values converts nothing, and a cache already bound
// to a converter keeps its own whatever the stored time carries. Summing on
// no converter spares the reference a converter-bound temporary would take
// and give back.
bool TickSumFits(const CachedTime& cache, const CXTime& a, const CXTime& b) {
    return a.IsTickForm() && b.IsTickForm() && cache.GetValue().GetConverter();
}

// a + b of two tick-form values by the time arithmetic's tick rules
// (saturating at the ends of the range), formed on no converter.
CXTime TickSum(const CXTime& a, const CXTime& b) {
    CXTime sum(nullptr, a.GetTicks64(nullptr));
    sum += b;
    return sum;
}

}  // namespace

CBaseSeqCont::CBaseSeqCont(ITimeConvert* converter)
    : m_offset(converter, std::int32_t{0}),
      m_start(converter, std::int32_t{0}),
      m_length(converter, kUnboundedTicks),
      m_absOffsetCache(converter, 0),
      m_absStartCache(converter, 0),
      m_absEndCache(converter, kUnboundedTicks) {
    // A GUID of zeros stays when the generator fails; the container is still
    // usable, it only cannot be told apart by identity.
    CoCreateGuid(&m_guid);
}

void CBaseSeqCont::Invalidate(CachedTime& cache) {
    cache.Init(cache.GetValue().GetConverter());
}

void CBaseSeqCont::InvalidateOffsetCache() {
    Invalidate(m_absOffsetCache);
}

void CBaseSeqCont::InvalidateStartCache() {
    Invalidate(m_absStartCache);
}

void CBaseSeqCont::InvalidateEndCache() {
    Invalidate(m_absEndCache);
}

CBaseSeqCont* CBaseSeqCont::GetParent() {
    return m_parent;
}

void CBaseSeqCont::SetParent(CBaseSeqCont* parent) {
    if (!parent)
        m_absolute = 1;
    else if (!m_parent)
        m_absolute = 0;
    m_parent = parent;
    // The absolute times of a relative container hang on the parent's.
    InvalidateTimes();
}

CString CBaseSeqCont::GetName(BOOL) {
    return m_name;
}

void CBaseSeqCont::SetName(const CString& name) {
    m_name = name;
}

std::int32_t CBaseSeqCont::GetIndex() {
    return m_index;
}

HRESULT CBaseSeqCont::SetIndex(std::int32_t index) {
    m_index = index;
    return S_OK;
}

void CBaseSeqCont::GetGuid(GUID* out) {
    if (out)
        *out = m_guid;
}

HRESULT CBaseSeqCont::SetAbsolute(BOOL absolute) {
    if (!m_parent && !absolute)
        return E_FAIL;
    const bool toAbsolute = absolute != 0;
    if (toAbsolute == (m_absolute != 0))
        return S_OK;
    CXTime offset(m_offset);
    if (toAbsolute)
        offset = GetAbsOffset();
    else
        GetRelativeOffset(&offset);
    m_absolute = toAbsolute ? 1 : 0;
    m_offset = offset;
    InvalidateTimes();
    return S_OK;
}

BOOL CBaseSeqCont::IsAbsolute() {
    return m_absolute != 0 || !m_parent;
}

const CXTime& CBaseSeqCont::GetAbsOffset() {
    if (IsAbsolute())
        return m_offset;
    if (m_absOffsetCache.IsFresh()) {
        const CXTime& parentOffset = m_parent->GetAbsOffset();
        if (TickSumFits(m_absOffsetCache, m_offset, parentOffset))
            m_absOffsetCache.Set(TickSum(m_offset, parentOffset));
        else
            m_absOffsetCache.Set(m_offset + parentOffset);
    }
    return m_absOffsetCache.GetValue();
}

CXTime CBaseSeqCont::GetAbsOffsetAs(int form) {
    if (m_absOffsetCache.IsFresh()) {
        const CXTime offset(GetAbsOffset());
        // GetAbsOffset fills the cache only for relative containers.
        if (m_absOffsetCache.IsFresh())
            m_absOffsetCache.Set(offset);
    }
    return m_absOffsetCache.Get(form);
}

HRESULT CBaseSeqCont::SetOffset(const CXTime& time) {
    InvalidateTimes();
    m_offset = time;
    m_offset.MakeTicks(nullptr);
    if (!IsAbsolute())
        m_offset -= m_parent->GetAbsOffset();
    return S_OK;
}

HRESULT CBaseSeqCont::SetRelativeOffset(const CXTime& time) {
    // The end moves with the offset as much as the start does.
    InvalidateTimes();
    if (!IsAbsolute()) {
        m_offset = time;
        return S_OK;
    }
    CXTime offset(m_offset.GetConverter(), std::int32_t{0});
    if (m_parent)
        offset = m_parent->GetAbsOffset();
    offset += time;
    m_offset = offset;
    return S_OK;
}

void CBaseSeqCont::GetRelativeOffset(CXTime* out) {
    if (!out)
        return;
    if (m_absolute && m_parent)
        *out = m_offset - m_parent->GetAbsOffset();
    else
        *out = m_offset;
}

void CBaseSeqCont::SetStart(const CXTime& time) {
    InvalidateStartCache();
    InvalidateEndCache();
    m_start = time;
    if (m_start.IsTickForm() != m_length.IsTickForm()) {
        // Only re-expressed here: a derived length setter would treat this
        // as an edit of the length.
        const CXTime length(GetLength());
        CBaseSeqCont::SetLength(length, 0);
    }
}

const CXTime& CBaseSeqCont::GetStart() {
    return m_start;
}

CXTime CBaseSeqCont::GetAbsStart() {
    if (m_absStartCache.IsFresh()) {
        const CXTime& start = GetStart();
        const CXTime& offset = GetAbsOffset();
        if (TickSumFits(m_absStartCache, offset, start)) {
            // A tick-form sum is already in the start's form.
            m_absStartCache.Set(TickSum(offset, start));
            return m_absStartCache.GetValue();
        }
        CXTime absStart(offset);
        absStart += start;
        ToFormOf(absStart, start);
        m_absStartCache.Set(absStart);
    }
    return m_absStartCache.GetValue();
}

CXTime CBaseSeqCont::GetAbsStartAs(int form) {
    if (m_absStartCache.IsFresh())
        GetAbsStart();
    return m_absStartCache.Get(form);
}

CXTime CBaseSeqCont::GetAbsEnd() {
    if (m_absEndCache.IsFresh()) {
        CXTime end(GetAbsStart());
        const CXTime& length = GetLength();
        if (TickSumFits(m_absEndCache, end, length)) {
            // Saturating tick sums cannot wrap, so the rule for a wrapped
            // unbounded end below never applies to them.
            m_absEndCache.Set(TickSum(end, length));
            return m_absEndCache.GetValue();
        }
        const bool startNegative = end.IsNegative();
        end += length;
        // An unbounded length past a positive start would wrap round to a
        // negative tick; such an end stays unbounded instead.
        if (end.IsTickForm() && end.IsNegative() && !startNegative && !length.IsNegative())
            end = CXTime(end.GetConverter(), kUnboundedTicks);
        m_absEndCache.Set(end);
    }
    return m_absEndCache.GetValue();
}

CXTime CBaseSeqCont::GetAbsEndAs(int form) {
    if (m_absEndCache.IsFresh())
        GetAbsEnd();
    return m_absEndCache.Get(form);
}

void CBaseSeqCont::SetLength(const CXTime& time, int) {
    InvalidateEndCache();
    m_length = time;
    if (m_length.IsNegative()) {
        const bool ticks = m_length.IsTickForm();
        m_length = CXTime(m_length.GetConverter(), std::int32_t{0});
        if (!ticks)
            m_length.MakeSeconds(nullptr);
    }
    const CXTime& start = GetStart();
    if (m_length.IsTickForm() != start.IsTickForm()) {
        // A duration in seconds covers different tick counts at different
        // places, so it is converted where the content begins.
        const CXTime absStart(GetAbsStart());
        ToFormOf(m_length, start, &absStart);
    }
}

const CXTime& CBaseSeqCont::GetLength() {
    return m_length;
}

void CBaseSeqCont::GetEnd(CXTime* out) {
    if (out)
        *out = GetStart() + GetLength();
}

HRESULT CBaseSeqCont::SetAbsEnd(const CXTime& time) {
    CXTime length = time - GetAbsStart();
    HRESULT hr = S_OK;
    if (length.IsNegative()) {
        length = CXTime(m_length.GetConverter(), std::int32_t{0});
        hr = E_FAIL;
    }
    SetLength(length, 0);
    return hr;
}

HRESULT CBaseSeqCont::SetAbsStart(const CXTime& time) {
    const CXTime end(GetAbsEnd());
    CXTime start = time - GetAbsOffset();
    ToFormOf(start, GetStart());
    CXTime length = end - time;
    HRESULT hr = S_OK;
    if (length.IsNegative()) {
        length = CXTime(m_length.GetConverter(), std::int32_t{0});
        hr = E_FAIL;
    }
    SetStart(start);
    SetLength(length, 0);
    return hr;
}

HRESULT CBaseSeqCont::MoveAbsStartTo(const CXTime& time) {
    CXTime offset(time);
    ToFormOf(offset, GetAbsOffset());
    offset -= GetStart();
    InvalidateStartCache();
    return SetOffset(offset);
}

HRESULT CBaseSeqCont::SetConverter(ITimeConvert* converter) {
    m_offset.SetConverter(converter);
    m_start.SetConverter(converter);
    m_length.SetConverter(converter);
    m_absOffsetCache.SetConverter(converter);
    m_absStartCache.SetConverter(converter);
    m_absEndCache.SetConverter(converter);
    return S_OK;
}

void CBaseSeqCont::InvalidateTimes() {
    InvalidateOffsetCache();
    InvalidateStartCache();
    InvalidateEndCache();
}

void CBaseSeqCont::CopyTimesFrom(CBaseSeqCont* other) {
    if (!other || other == this)
        return;
    m_offset = other->m_offset;
    m_start = other->m_start;
    m_length = other->m_length;
    m_absolute = other->m_absolute;
    InvalidateTimes();
}

void CBaseSeqCont::CopyPlacementFrom(CBaseSeqCont* other) {
    if (!other || other == this)
        return;
    m_parent = other->m_parent;
    m_index = other->m_index;
    InvalidateTimes();
}

void CBaseSeqCont::CopyIdentityFrom(CBaseSeqCont* other) {
    if (!other || other == this)
        return;
    m_guid = other->m_guid;
    m_name = other->m_name;
}

namespace {

// Exchanges the 8-byte values only: each time keeps its own converter.
void SwapValues(CXTime& a, CXTime& b) {
    const std::uint64_t value = a.GetRawValue();
    a.SetRawValue(b.GetRawValue());
    b.SetRawValue(value);
}

}  // namespace

void CBaseSeqCont::SwapTimeFields(CBaseSeqCont* other) {
    SwapValues(m_offset, other->m_offset);
    SwapValues(m_start, other->m_start);
    SwapValues(m_length, other->m_length);
    std::swap(m_absolute, other->m_absolute);
    InvalidateTimes();
    other->InvalidateTimes();
}

void CBaseSeqCont::SwapTimesWith(CBaseSeqCont* other) {
    if (other && other != this)
        SwapTimeFields(other);
}

void CBaseSeqCont::SwapWith(CBaseSeqCont* other) {
    if (!other || other == this)
        return;
    std::swap(m_guid, other->m_guid);
    std::swap(m_name, other->m_name);
    std::swap(m_parent, other->m_parent);
    std::swap(m_index, other->m_index);
    for (int i = 0; i < 3; ++i)
        std::swap(m_stateWords[i], other->m_stateWords[i]);
    SwapTimeFields(other);
}

CBaseSeqCont* CBaseSeqCont::GetGrandParent() {
    CBaseSeqCont* parent = GetParent();
    return parent ? parent->GetParent() : nullptr;
}
