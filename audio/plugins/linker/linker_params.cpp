// The surround linker's merged parameter list: the parameter object shown to the host, the
// routing of parameter calls to the instances, moves made in an instance's own editor, and
// unlinking and relinking one instance's parameters.
#include <algorithm>
#include <cstring>

#include "audio/plugins/linker/linker_filter.h"

using platform::com::uuidof;

namespace {

// The length is taken from the struct itself and includes the terminator, so StoreLabel and
// LabelOf stay in step with the field if its size changes.
constexpr std::size_t kLabelChars = std::size(_MP_PARAMINFO{}.szLabel);

// Cuts the label to leave room for the terminator: if the array holds 32 characters, a label of 40
// keeps its first 31. Characters behind the terminator are left as they were, so a reader has to
// stop at the first zero, as LabelOf does.
void StoreLabel(_MP_PARAMINFO& info, const CString& label) {
    const std::u16string text(label.GetString());
    const std::size_t kept = std::min(text.size(), kLabelChars - 1);
    std::copy_n(text.data(), kept, info.szLabel);
    info.szLabel[kept] = 0;
}

CString LabelOf(const _MP_PARAMINFO& info) {
    std::size_t length = 0;
    // The length test covers a label that fills its array without a terminator; the scan then ends
    // at the array's end.
    while (length < kLabelChars && info.szLabel[length] != 0)
        ++length;
    return CString(std::u16string(info.szLabel, length));
}

// Picks the interface a routed call goes to, so that one RouteParam body serves both IMediaParams
// and IMediaParamsCapture. The pointer is borrowed from the record without adding a reference, and
// is null when the record holds no such interface.
template <class Face>
Face* FaceOf(const CFilter::CPluginLinkerFilterData& record);
template <>
IMediaParams* FaceOf<IMediaParams>(const CFilter::CPluginLinkerFilterData& record) {
    return record.m_params.Get();
}
template <>
IMediaParamsCapture* FaceOf<IMediaParamsCapture>(const CFilter::CPluginLinkerFilterData& record) {
    return record.m_capture.Get();
}

// An instance follows a linked parameter while its flag for it is nonzero; UnlinkParam clears that
// flag and RelinkParam sets it. A parameter past the end of the instance's flags counts as not
// followed, so callers need no range check of their own.
bool Follows(const CFilter::CPluginLinkerFilterData& record, std::uint32_t param) {
    return param < record.m_linkFlags.size() && record.m_linkFlags[param] != 0;
}

}  // namespace

// ---- the parameter object ------------------------------------------------------------------

HRESULT CMediaParams::QueryInterface(REFIID riid, void** out) {
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    // The casts below matter: each base interface can sit at a different address in the object,
    // and a void pointer can't be adjusted afterwards. IUnknown and IMediaParams give the same
    // pointer, so repeated identity queries agree.
    void* face = nullptr;
    if (riid == IID_IUnknown)
        face = static_cast<IMediaParams*>(this);
    else if (riid == uuidof<IMediaParams>())
        face = static_cast<IMediaParams*>(this);
    else if (riid == uuidof<IMediaParamInfo>())
        face = static_cast<IMediaParamInfo*>(this);
    else if (riid == uuidof<IMediaParamsSetUICallback>())
        face = static_cast<IMediaParamsSetUICallback*>(this);
    else if (riid == uuidof<IMediaParamsUICallback>())
        face = static_cast<IMediaParamsUICallback*>(this);
    if (face != nullptr) {
        AddRef();
        *out = face;
        return S_OK;
    }
    // An interface this object lacks is asked of the linker, so a host that holds just the
    // parameter object can still reach the filter's interfaces.
    if (m_linker == nullptr)
        return E_NOINTERFACE;
    return static_cast<IPluginLinker*>(m_linker)->QueryInterface(riid, out);
}

ULONG CMediaParams::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CMediaParams::Release() {
    // The count is kept in a local because the object may be gone by the return. The
    // acquire-release order makes writes by other threads visible here before the delete.
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// No values live in this object. This call and the ones below hand their arguments to the linker
// unchanged, and answer E_FAIL while there is no linker to ask.
HRESULT CMediaParams::GetParam(std::uint32_t index, float* value) {
    return m_linker == nullptr ? E_FAIL : m_linker->GetParam(index, value);
}
HRESULT CMediaParams::SetParam(std::uint32_t index, float value) {
    return m_linker == nullptr ? E_FAIL : m_linker->SetParam(index, value);
}
HRESULT CMediaParams::AddEnvelope(std::uint32_t index, std::uint32_t count, MP_ENVELOPE_SEGMENT* segments) {
    return m_linker == nullptr ? E_FAIL : m_linker->AddEnvelope(index, count, segments);
}
HRESULT CMediaParams::FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end) {
    return m_linker == nullptr ? E_FAIL : m_linker->FlushEnvelope(index, start, end);
}
HRESULT CMediaParams::SetTimeFormat(GUID format, std::int64_t timeData) {
    return m_linker == nullptr ? E_FAIL : m_linker->SetTimeFormat(format, timeData);
}
HRESULT CMediaParams::GetParamCount(std::uint32_t* count) {
    return m_linker == nullptr ? E_FAIL : m_linker->GetParamCount(count);
}
HRESULT CMediaParams::GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) {
    return m_linker == nullptr ? E_FAIL : m_linker->GetParamInfo(index, info);
}
HRESULT CMediaParams::GetParamText(std::uint32_t index, WCHAR** text) {
    return m_linker == nullptr ? E_FAIL : m_linker->GetParamText(index, text);
}
HRESULT CMediaParams::GetNumTimeFormats(std::uint32_t* count) {
    return m_linker == nullptr ? E_FAIL : m_linker->GetNumTimeFormats(count);
}
HRESULT CMediaParams::GetSupportedTimeFormat(std::uint32_t index, GUID* format) {
    return m_linker == nullptr ? E_FAIL : m_linker->GetSupportedTimeFormat(index, format);
}
HRESULT CMediaParams::GetCurrentTimeFormat(GUID* format, std::int64_t* timeData) {
    return m_linker == nullptr ? E_FAIL : m_linker->GetCurrentTimeFormat(format, timeData);
}

HRESULT CMediaParams::SetUICallback(IMediaParamsUICallback* callback) {
    m_hostCallback = callback;  // counts the new one, releases the old
    return S_OK;
}

// Notifications run the other way: RouteEditorCapture and RouteEditorChange call these three with
// merged indexes, and they go on to the host. A host that set no callback is not an error, hence
// S_OK.
HRESULT CMediaParams::OnParamsCaptureBegin(std::uint32_t count, const std::uint32_t* indices) {
    return m_hostCallback ? m_hostCallback->OnParamsCaptureBegin(count, indices) : S_OK;
}
HRESULT CMediaParams::OnParamsChanged(std::uint32_t count, const std::uint32_t* indices, const float* values) {
    return m_hostCallback ? m_hostCallback->OnParamsChanged(count, indices, values) : S_OK;
}
HRESULT CMediaParams::OnParamsCaptureEnd(std::uint32_t count, const std::uint32_t* indices) {
    return m_hostCallback ? m_hostCallback->OnParamsCaptureEnd(count, indices) : S_OK;
}

// ---- routing to the instances --------------------------------------------------------------

std::uint32_t CFilter::LinkedParamCount() const {
    if (m_instances.empty())
        return 0;
    // Linked entries come first in the merged list and unlinked copies follow, so this count is
    // the border between them. With 10 flags and 13 entries, 0 to 9 are linked and 10 to 12 are
    // copies. The cap at the list's size keeps "size minus linked" in other methods from wrapping
    // below zero.
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(m_instances.front()->m_linkFlags.size(), m_params.size()));
}

// Sends one call to whoever stands behind a merged entry. A linked entry goes to each follower
// under the same index; a copy goes to its one instance under that instance's own index. For
// example, a copy at 11 with instance 2 and index 4 calls instance 2 with parameter 4.
template <class Face, class Call>
HRESULT CFilter::RouteParam(std::uint32_t index, Call call) {
    // UnlinkParam and RelinkParam raise this flag while list and link flags are out of step. Calls
    // are then turned away with S_FALSE, which is a success code, so callers that care must
    // compare with S_OK.
    if (m_busy.load())
        return S_FALSE;
    if (index >= m_params.size())
        return E_UNEXPECTED;
    const AutomationParam& entry = m_params[index];
    if (entry.instance < 0) {
        for (const auto& record : m_instances) {
            if (Face* face = FaceOf<Face>(*record); face != nullptr && Follows(*record, index))
                call(face, index);
        }
        // Followers may answer differently, so their results are dropped and a linked entry
        // reports S_FALSE even when the calls went through.
        return S_FALSE;
    }
    const auto owner = static_cast<std::size_t>(entry.instance);
    // Covers a copy whose instance number is beyond the instances now held.
    if (owner >= m_instances.size())
        return S_FALSE;
    Face* face = FaceOf<Face>(*m_instances[owner]);
    return face == nullptr ? S_FALSE : call(face, entry.index);
}

// Reading can't use the linked branch of RouteParam, which calls each follower and discards the
// results. That case is handled here, and copies are left to RouteParam.
HRESULT CFilter::GetParam(std::uint32_t index, float* value) {
    if (value == nullptr)
        return E_POINTER;
    if (m_busy.load())
        return S_FALSE;
    if (index >= m_params.size())
        return E_UNEXPECTED;
    if (m_params[index].instance < 0) {
        // A linked entry reads from the first instance that follows it.
        for (const auto& record : m_instances) {
            // A follower without a parameter interface is passed over, so the next one can answer.
            if (record->m_params && Follows(*record, index))
                return record->m_params->GetParam(index, value);
        }
        // Nobody follows the entry: the caller's value stays unwritten, and S_FALSE is the sign of
        // it.
        return S_FALSE;
    }
    return RouteParam<IMediaParams>(index, [value](IMediaParams* face, std::uint32_t param) {
        return face->GetParam(param, value);
    });
}

HRESULT CFilter::SetParam(std::uint32_t index, float value) {
    return RouteParam<IMediaParams>(index, [value](IMediaParams* face, std::uint32_t param) {
        return face->SetParam(param, value);
    });
}

HRESULT CFilter::AddEnvelope(std::uint32_t index, std::uint32_t count, MP_ENVELOPE_SEGMENT* segments) {
    // Tested before the pointer, so a null segment array is accepted when the count is zero.
    if (count == 0)
        return S_OK;
    if (segments == nullptr)
        return E_POINTER;
    // On a linked entry each follower is handed the same segment array.
    return RouteParam<IMediaParams>(index, [=](IMediaParams* face, std::uint32_t param) {
        return face->AddEnvelope(param, count, segments);
    });
}

HRESULT CFilter::FlushEnvelope(std::uint32_t index, std::int64_t start, std::int64_t end) {
    return RouteParam<IMediaParams>(index, [=](IMediaParams* face, std::uint32_t param) {
        return face->FlushEnvelope(param, start, end);
    });
}

HRESULT CFilter::SetTimeFormat(GUID format, std::int64_t timeData) {
    // The time format belongs to no single parameter, so it goes to the instances directly rather
    // than through RouteParam. S_FALSE means at least one instance had no parameter interface; the
    // instances' own answers are not passed on.
    HRESULT result = S_OK;
    for (const auto& record : m_instances) {
        if (record->m_params)
            record->m_params->SetTimeFormat(format, timeData);
        else
            result = S_FALSE;
    }
    return result;
}

// Capture calls take the same route as SetParam but through m_capture. A follower without that
// interface is skipped, and a copy whose instance lacks it gives S_FALSE.
HRESULT CFilter::BeginCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) {
    return RouteParam<IMediaParamsCapture>(index, [=](IMediaParamsCapture* face, std::uint32_t param) {
        return face->BeginCapture(param, refTime, flags);
    });
}

HRESULT CFilter::EndCapture(std::uint32_t index, std::int64_t refTime, std::uint32_t flags) {
    return RouteParam<IMediaParamsCapture>(index, [=](IMediaParamsCapture* face, std::uint32_t param) {
        return face->EndCapture(param, refTime, flags);
    });
}

HRESULT CFilter::GetParamCount(std::uint32_t* count) {
    if (m_busy.load())
        return S_FALSE;
    if (count == nullptr)
        return E_FAIL;
    *count = static_cast<std::uint32_t>(m_params.size());
    return S_OK;
}

// Unlike GetParamCount, this does not test m_busy. UnlinkParam and RelinkParam call the host while
// the flag is up, and the host can still read the affected entry's info from inside that callback.
HRESULT CFilter::GetParamInfo(std::uint32_t index, _MP_PARAMINFO* info) {
    if (info == nullptr)
        return E_POINTER;
    if (index >= m_params.size())
        return E_FAIL;
    *info = m_params[index].info;
    return S_OK;
}

HRESULT CFilter::GetParamText(std::uint32_t index, WCHAR** text) {
    if (m_busy.load())
        return S_FALSE;
    if (index >= m_params.size())
        return E_UNEXPECTED;
    if (m_instances.empty())
        return S_FALSE;
    IMediaParamInfo* info = m_instances.front()->m_paramInfo.Get();
    if (info == nullptr)
        return E_FAIL;
    info->GetParamText(m_params[index].index, text);
    return S_FALSE;
}

HRESULT CFilter::GetNumTimeFormats(std::uint32_t* count) {
    if (m_instances.empty())
        return S_OK;
    // The first instance answers for the others, since SetTimeFormat gives the same format to each
    // instance that has a parameter interface. The same holds for the two queries below.
    IMediaParamInfo* info = m_instances.front()->m_paramInfo.Get();
    if (info == nullptr)
        return E_FAIL;
    info->GetNumTimeFormats(count);
    return S_OK;
}

HRESULT CFilter::GetSupportedTimeFormat(std::uint32_t index, GUID* format) {
    if (m_instances.empty())
        return S_OK;
    IMediaParamInfo* info = m_instances.front()->m_paramInfo.Get();
    if (info == nullptr)
        return E_FAIL;
    info->GetSupportedTimeFormat(index, format);
    return S_OK;
}

HRESULT CFilter::GetCurrentTimeFormat(GUID* format, std::int64_t* timeData) {
    if (m_instances.empty())
        return S_OK;
    IMediaParamInfo* info = m_instances.front()->m_paramInfo.Get();
    if (info == nullptr)
        return E_FAIL;
    info->GetCurrentTimeFormat(format, timeData);
    return S_OK;
}

// ---- moves in an instance's own editor -----------------------------------------------------

HRESULT CFilter::RouteEditorCapture(CPluginLinkerFilterData& record, std::uint32_t count,
                                    const std::uint32_t* indices, bool begin) {
    if (m_mediaParams == nullptr || count == 0 || indices == nullptr)
        return S_FALSE;
    // The number is used as a position in m_instances by UnlinkParam and FindUnlinkedParam, so it
    // must match the record's place in that list.
    const std::uint32_t i = record.m_number;
    HRESULT result = S_FALSE;
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t p = indices[j];
        // With unlink-on-touch on, grabbing a control that still follows gives the instance its
        // own copy before the host hears of the move. Just an instance with a channel in at least
        // one of its two slots does this. If UnlinkParam refuses, the flag stays set and the touch
        // is reported on the linked entry.
        if (begin && m_unlinkOnTouch && Follows(record, p) && i < ConfigCount() &&
            (m_config[i].first.load() != 0 || m_config[i].second.load() != 0))
            UnlinkParam(i, p);
        std::uint32_t reported = p;
        // The flag is read again because the unlink above may have cleared it. With 10 linked
        // entries and no copies, touching parameter 3 creates entry 10, and the host is told of 10
        // instead of 3.
        if (!Follows(record, p) && FindUnlinkedParam(i, p, &reported) != S_OK)
            continue;
        // Indices go out one at a time, as each may map to a different merged entry. The value
        // returned is that of the last one reported.
        result = begin ? m_mediaParams->OnParamsCaptureBegin(1, &reported)
                       : m_mediaParams->OnParamsCaptureEnd(1, &reported);
    }
    return result;
}

HRESULT CFilter::RouteEditorChange(CPluginLinkerFilterData& record, std::uint32_t count,
                                   const std::uint32_t* indices, const float* values) {
    if (m_mediaParams == nullptr || count == 0 || indices == nullptr || values == nullptr)
        return S_FALSE;
    const std::uint32_t i = record.m_number;
    HRESULT result = S_FALSE;
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t p = indices[j];
        if (Follows(record, p)) {
            // The other instances that follow the linked entry take the same value.
            result = S_FALSE;
            for (const auto& other : m_instances) {
                // The moved instance is skipped because its editor has set the value already. The
                // others are set through their own interface and not CFilter::SetParam, which
                // would write to the moved instance too.
                if (other.get() == &record || !other->m_params || !Follows(*other, p))
                    continue;
                result = other->m_params->SetParam(p, values[j]);
                // A failing instance ends the passing on of this value, but the host is still told
                // of the move below.
                if (FAILED(result))
                    break;
            }
            m_mediaParams->OnParamsChanged(1, &p, &values[j]);
            continue;
        }
        std::uint32_t copy = 0;
        // Compared with S_OK on purpose: S_FALSE also means nothing was found, and SUCCEEDED would
        // let it through.
        if (FindUnlinkedParam(i, p, &copy) != S_OK)
            continue;
        // A copy concerns one instance, so the host is told and no other instance is touched.
        result = m_mediaParams->OnParamsChanged(1, &copy, &values[j]);
    }
    return result;
}

HRESULT CFilter::CPluginLinkerFilterData::OnParamsCaptureBegin(std::uint32_t count, const std::uint32_t* indices) {
    return m_owner == nullptr ? E_FAIL : m_owner->RouteEditorCapture(*this, count, indices, true);
}

HRESULT CFilter::CPluginLinkerFilterData::OnParamsChanged(std::uint32_t count, const std::uint32_t* indices,
                                                          const float* values) {
    return m_owner == nullptr ? E_FAIL : m_owner->RouteEditorChange(*this, count, indices, values);
}

HRESULT CFilter::CPluginLinkerFilterData::OnParamsCaptureEnd(std::uint32_t count, const std::uint32_t* indices) {
    return m_owner == nullptr ? E_FAIL : m_owner->RouteEditorCapture(*this, count, indices, false);
}

// ---- unlinking and relinking ---------------------------------------------------------------

HRESULT CFilter::FindUnlinkedParam(std::uint32_t index, std::uint32_t param, std::uint32_t* merged) {
    if (merged == nullptr)
        return E_POINTER;
    if (m_params.empty() || index >= m_instances.size() || m_instances[index]->m_linkFlags.empty())
        return S_FALSE;
    const std::uint32_t linked = LinkedParamCount();
    // Walks from the last entry down to the first copy: the test comes before the decrement, so
    // with 12 entries and 10 linked it visits 11, then 10. Linked entries are not looked at.
    for (std::size_t k = m_params.size(); k-- > linked;) {
        if (m_params[k].instance == static_cast<std::int32_t>(index) && m_params[k].index == param) {
            *merged = static_cast<std::uint32_t>(k);
            return S_OK;
        }
    }
    // E_FAIL says the copies were searched without a match, while S_FALSE above says there was
    // nothing to search.
    return E_FAIL;
}

namespace {

// Sets the flag on construction and clears it on every way out.
class BusyScope {
public:
    // Scopes must not be nested: the flag is a plain on or off, so the end of an inner scope would
    // clear it for the outer one. RelinkAllParams therefore takes none itself and leaves it to
    // RelinkParam.
    explicit BusyScope(std::atomic<bool>& busy) : m_busy(busy) { m_busy.store(true); }
    ~BusyScope() { m_busy.store(false); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<bool>& m_busy;
};

}  // namespace

// Gives one instance its own entry at the end of the merged list, so that existing indexes keep
// their meaning. S_FALSE means no copy was made, either because linking is fixed or because the
// instance no longer follows the parameter.
HRESULT CFilter::UnlinkParam(std::uint32_t index, std::uint32_t param) {
    if (m_linkingFixed)
        return S_FALSE;
    if (index >= m_instances.size() || param >= m_instances[index]->m_linkFlags.size() ||
        param >= LinkedParamCount())
        return E_INVALIDARG;
    CPluginLinkerFilterData& record = *m_instances[index];
    // An instance already holding its own copy keeps that one.
    if (record.m_linkFlags[param] == 0)
        return S_FALSE;
    BusyScope busy(m_busy);
    // Taken by value, since push_back may move the list's storage and leave a reference into it
    // dangling.
    AutomationParam copy = m_params[param];
    StoreLabel(copy.info, MakeInstanceLabel(index, LabelOf(m_params[param].info)));
    copy.instance = static_cast<std::int32_t>(index);
    // The copy remembers the parameter's index inside the instance, which is what RouteParam
    // passes on and FindUnlinkedParam searches for.
    copy.index = param;
    const auto merged = static_cast<std::uint32_t>(m_params.size());
    m_params.push_back(copy);
    // The host is told after the entry exists, so the index it receives is valid. If it refuses,
    // the entry is taken off again and the flag has not been touched, which leaves the parameter
    // linked as before.
    if (m_callback != nullptr) {
        const HRESULT hr = m_callback->OnParamAdded(merged);
        if (FAILED(hr)) {
            m_params.pop_back();
            return hr;
        }
    }
    record.m_linkFlags[param] = 0;
    return S_OK;
}

// Takes a merged index, not an instance's parameter number, and accepts copies alone. It does not
// look at m_linkingFixed, so LoadBody can fold copies back even while linking is fixed.
HRESULT CFilter::RelinkParam(std::uint32_t merged) {
    if (merged >= m_params.size() || merged < LinkedParamCount())
        return E_INVALIDARG;
    BusyScope busy(m_busy);
    // Called before the erase, while the index still names the entry that is going away.
    if (m_callback != nullptr)
        m_callback->OnParamRemoved(merged);
    const AutomationParam& entry = m_params[merged];
    if (entry.instance >= 0 && static_cast<std::size_t>(entry.instance) < m_instances.size()) {
        auto& flags = m_instances[static_cast<std::size_t>(entry.instance)]->m_linkFlags;
        if (entry.index < flags.size())
            flags[entry.index] = 1;
    }
    // Later copies move down by one: after entry 10 is erased, the former 11 is 10. Merged indexes
    // kept from before are stale, and so is the reference above.
    m_params.erase(m_params.begin() + merged);
    return S_OK;
}

HRESULT CFilter::UnlinkAllParams(std::uint32_t index) {
    if (index >= m_instances.size())
        return E_INVALIDARG;
    if (m_callback == nullptr || m_linkingFixed)
        return E_FAIL;
    const std::size_t count = m_instances[index]->m_linkFlags.size();
    // Parameters are unlinked in rising order, so their copies are appended in that order. A
    // single refusal does not stop the rest and is not reported.
    for (std::uint32_t p = 0; p < count; ++p) {
        if (m_instances[index]->m_linkFlags[p] != 0)
            UnlinkParam(index, p);
    }
    return S_OK;
}

HRESULT CFilter::RelinkAllParams(std::uint32_t index) {
    if (index >= m_instances.size())
        return E_INVALIDARG;
    if (m_callback == nullptr)
        return E_FAIL;
    if (m_instances[index]->m_linkFlags.empty())
        return S_FALSE;
    const std::uint32_t linked = LinkedParamCount();
    // Goes backwards because RelinkParam shifts what lies behind the erased entry. Going forwards
    // over neighbours 10 and 11, erasing 10 would move 11 into its place and the loop would step
    // past it.
    for (std::size_t k = m_params.size(); k-- > linked;) {
        if (m_params[k].instance == static_cast<std::int32_t>(index))
            RelinkParam(static_cast<std::uint32_t>(k));
    }
    return S_OK;
}

// Rebuilds each copy's label from its linked entry and the instance's current label. The base text
// comes from the linked entry and not from the copy, since the copy's label already carries the
// instance part and would gain it again.
void CFilter::RefreshExtraParamLabels() {
    if (m_callback == nullptr)
        return;
    const std::uint32_t linked = LinkedParamCount();
    for (std::uint32_t k = linked; k < m_params.size(); ++k) {
        AutomationParam& entry = m_params[k];
        if (entry.instance < 0 || entry.index >= m_params.size())
            continue;
        const CString label =
            MakeInstanceLabel(static_cast<std::uint32_t>(entry.instance), LabelOf(m_params[entry.index].info));
        StoreLabel(entry.info, label);
        m_callback->OnParamRenamed(k, entry.info.szLabel);
    }
}

// Sums up the flags in one number: 0 when each is 1, 2 when none is set, 1 for a mixture. Flags 1,
// 1, 0 give 1. An instance without flags gives 2, because the first test asks for a non-empty
// list.
HRESULT CFilter::GetInstanceLinkState(std::uint32_t index, std::int32_t* state) {
    if (state == nullptr)
        return E_POINTER;
    if (index >= m_instances.size())
        return S_FALSE;
    const auto& flags = m_instances[index]->m_linkFlags;
    const auto linked = std::count(flags.begin(), flags.end(), 1u);
    if (!flags.empty() && static_cast<std::size_t>(linked) == flags.size())
        *state = 0;
    else if (std::all_of(flags.begin(), flags.end(), [](std::uint32_t f) { return f == 0; }))
        *state = 2;
    else
        *state = 1;
    return S_OK;
}

HRESULT CFilter::GetUnlinkedParamCount(std::uint32_t* count) {
    if (count == nullptr)
        return E_POINTER;
    if (m_instances.empty())
        return E_FAIL;
    *count = static_cast<std::uint32_t>(m_params.size()) - LinkedParamCount();
    return S_OK;
}

HRESULT CFilter::GetUnlinkedParam(std::uint32_t merged, std::uint32_t* instance, CString* label) {
    if (instance == nullptr || label == nullptr)
        return E_POINTER;
    if (m_instances.empty())
        return E_FAIL;
    // Linked entries are refused, as their negative instance number has no meaning in the unsigned
    // result.
    if (merged >= m_params.size() || merged < LinkedParamCount())
        return E_INVALIDARG;
    *instance = static_cast<std::uint32_t>(m_params[merged].instance);
    *label = LabelOf(m_params[merged].info);
    return S_OK;
}

HRESULT CFilter::GetUnlinkedParamIndex(std::uint32_t nth, std::uint32_t* merged) {
    if (merged == nullptr)
        return E_POINTER;
    if (m_instances.empty())
        return E_FAIL;
    const std::uint32_t linked = LinkedParamCount();
    // With 10 linked entries and 13 in the list, nth may be 0 to 2 and maps to 10 to 12; 3 is
    // refused.
    if (nth >= m_params.size() - linked)
        return E_INVALIDARG;
    *merged = linked + nth;
    return S_OK;
}

// Needs a filled parameter list. The setting takes effect in RouteEditorCapture, at the start of a
// touch.
HRESULT CFilter::EnableUnlinkOnTouch() {
    if (m_params.empty())
        return E_FAIL;
    m_unlinkOnTouch = true;
    return S_OK;
}

HRESULT CFilter::DisableUnlinkOnTouch() {
    m_unlinkOnTouch = false;
    return S_OK;
}

HRESULT CFilter::GetUnlinkOnTouch(std::int32_t* on, std::int32_t* possible) {
    if (on == nullptr)
        return E_POINTER;
    *on = m_unlinkOnTouch ? 1 : 0;
    // The condition groups as "fixed or empty", giving 0; otherwise unlinking is possible and the
    // answer is 1. This output is optional and may be null.
    if (possible != nullptr)
        *possible = m_linkingFixed || m_params.empty() ? 0 : 1;
    return S_OK;
}
