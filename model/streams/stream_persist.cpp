#include "model/streams/stream_persist.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "files/records/stream_records.h"
#include "foundation/persist/persist_ids.h"
#include "interfaces/automation.h"
#include "interfaces/mp_curve_type.h"
#include "interfaces/stream_project.h"
#include "interfaces/stream_track.h"
#include "model/automation/param_connection_envelope.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "platform/com/task_mem.h"
#include "platform/com/unknown.h"
#include "platform/system/text.h"

namespace {

// A load dictionary: keys to streams. A file lists its keys in rising order,
// so they are appended to a sorted array without a node each; a key that
// comes out of order (another writer, a damaged file) goes to a map instead,
// which keeps any order of keys cheap.
class LoadedStreamDict {
public:
    void Clear() {
        m_rising.clear();
        m_others.clear();
    }

    CStream* Lookup(std::uint32_t key) {
        if (const Entry* entry = FindRising(key))
            return entry->second;
        auto it = m_others.find(key);
        return it == m_others.end() ? nullptr : it->second;
    }

    void Register(std::uint32_t key, CStream* stream) {
        if (Entry* entry = FindRising(key)) {
            entry->second = stream;
            return;
        }
        if ((m_rising.empty() || key > m_rising.back().first) && m_others.count(key) == 0)
            m_rising.emplace_back(key, stream);
        else
            m_others[key] = stream;
    }

private:
    using Entry = std::pair<std::uint32_t, CStream*>;

    Entry* FindRising(std::uint32_t key) {
        auto it = std::lower_bound(m_rising.begin(), m_rising.end(), key,
                                   [](const Entry& e, std::uint32_t k) { return e.first < k; });
        return it != m_rising.end() && it->first == key ? &*it : nullptr;
    }

    std::vector<Entry> m_rising;
    std::map<std::uint32_t, CStream*> m_others;
};

// Load dictionaries: 0 is the project file's, 1 maps data keys to the first
// stream of each shared list.
LoadedStreamDict g_loadedStreams[2];
// Numbers of the shared lists written in the current save.
std::map<const void*, std::uint32_t> g_dataKeys;

// An envelope's target as stored after its connection type.
struct StreamEnvelopeTarget {
    GUID containerKind{};
    std::int32_t containerNum = 0;
    GUID containerGuid{};
    GUID category{};
    GUID categoryClass{};
    GUID parameterType{};
    std::uint32_t parameterNum = 0;
    GUID group{};
};

HRESULT ReadStreamTime(IStream* stream, CXTime* time) {
    stream_records::TimeRecord record;
    const HRESULT hr = stream_records::ReadTimeRecord(stream, &record);
    if (SUCCEEDED(hr) && record.hasValue)
        time->SetRawValue(record.value);
    return hr;
}

// Reads the connection's target into t; the parameter name is handed back
// for writing (the caller frees it). The connection keeps a container handle
// of this session; the document turns it back into the container's number,
// which is what a later load targets.
HRESULT ReadEnvelopeTarget(IParamConnection* c, IAutomationDoc* doc, StreamEnvelopeTarget* t,
                           WCHAR** name) {
    HRESULT hr;
    INT handle = 0;
    if (FAILED(hr = c->GetContainerAttributes(&t->containerKind, &handle, &t->containerGuid)) ||
        FAILED(hr = c->GetCategoryAttributes(&t->category, &t->categoryClass)) ||
        FAILED(hr = c->GetParameterAttributes(&t->parameterType, &t->parameterNum)) ||
        FAILED(hr = c->GetParameterName(name)))
        return hr;
    INT number = handle;
    if (handle != kNoContainer && doc) {
        GUID kind = t->containerKind;
        if (FAILED(doc->GetContainerNumber(&kind, handle, &number)))
            number = handle;
    }
    t->containerNum = number;
    IParamConnectionGroup* group = nullptr;
    if (SUCCEEDED(c->GetConnectionGroup(&group)) && group) {
        group->GetID(&t->group);
        group->Release();
    }
    return S_OK;
}

platform::com::ComPtr<IAutomationDoc> EnvelopeDoc(IStreamTrack* track) {
    platform::com::ComPtr<IAutomationDoc> doc;
    IStreamProject* project = track ? track->GetStreamProject() : nullptr;
    if (project)
        project->GetAutomationDoc(doc.GetAddressOf());
    return doc;
}

HRESULT ExchangeEnvelopeTarget(CPersistDDX* ddx, StreamEnvelopeTarget* t, WCHAR** name) {
    HRESULT hr;
    if (FAILED(hr = ddx->ExchangeBytes(16, &t->containerKind)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &t->containerNum)) ||
        FAILED(hr = ddx->ExchangeBytes(16, &t->containerGuid)) ||
        FAILED(hr = ddx->ExchangeBytes(16, &t->category)) ||
        FAILED(hr = ddx->ExchangeBytes(16, &t->categoryClass)) ||
        FAILED(hr = ddx->ExchangeBytes(16, &t->parameterType)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &t->parameterNum)) ||
        FAILED(hr = ddx->ExchangeWideString(name)) ||
        FAILED(hr = ddx->ExchangeBytes(16, &t->group)))
        return hr;
    return S_OK;
}

}  // namespace

void ClearLoadedStreamDicts() {
    g_loadedStreams[0].Clear();
    g_loadedStreams[1].Clear();
    g_dataKeys.clear();
}

CStream* LookupLoadedStream(std::uint32_t key, int which) {
    if (which < 0 || which > 1)
        return nullptr;
    return g_loadedStreams[which].Lookup(key);
}

void RegisterLoadedStream(std::uint32_t key, CStream* stream, int which) {
    if (which >= 0 && which <= 1)
        g_loadedStreams[which].Register(key, stream);
}

std::uint32_t GetStreamDataKey(const void* data) {
    auto it = g_dataKeys.find(data);
    if (it != g_dataKeys.end())
        return it->second;
    const std::uint32_t key = static_cast<std::uint32_t>(g_dataKeys.size()) + 1;
    g_dataKeys.emplace(data, key);
    return key;
}

CStreamChunk::CStreamChunk(CStream* stream)
    : CZrbPersistObject(persist_ids::kStream.tag()), m_stream(stream) {}

HRESULT CStreamChunk::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    return m_stream ? m_stream->Persist(tag, ddx) : E_UNEXPECTED;
}

bool CStream::NormalizeEventTimeForms(bool writing) {
    bool changed = false;
    if (!m_data)
        return false;
    const CXTime& start = GetStart();
    const bool tickStart = start.IsTickForm();
    // A list marked in tick order holds nothing to convert.
    if (tickStart && (m_data->GetOrderMarks() & CStreamImp::kMarkTickOrder))
        return false;
    const CXTime origin(GetAbsOffset());
    const std::int32_t n = GetEventCount();
    for (std::int32_t i = 0; i < n; ++i) {
        const CEvent* e = std::as_const(*m_data).GetEventPtr(i);
        // Only a shape keeps its time outside the record's own word; reading
        // the word directly keeps this pass over a whole list cheap.
        const std::uint64_t time =
            e->GetKind() == CEvent::SHAPE ? e->GetTimeValue() : e->GetOwnTimeValue();
        if (((time >> 48) == 0xFFFF) == tickStart)
            continue;
        if (SUCCEEDED(m_data->GetEventPtr(i)->ConvertTimeBase(start, &origin)))
            changed = true;
    }
    return changed;
}

void CStream::ApplyBaseRecord(const stream_records::StreamBaseRecord& record) {
    if (!record.hasBody)
        return;
    if (record.offset.hasValue)
        m_offset.SetRawValue(record.offset.value);
    if (record.start.hasValue)
        m_start.SetRawValue(record.start.value);
    if (record.length.hasValue)
        m_length.SetRawValue(record.length.value);
    m_guid = record.guid;
    m_index = static_cast<std::int32_t>(record.index);
    SetName(CString(platform::text::fromAnsi(record.name)));
    InvalidateTimes();
}

HRESULT CStream::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    const bool writing = ddx->IsWriting();
    IStream* stream = ddx->GetStream();
    HRESULT hr;
    switch (persist_ids::TagVersion(tag)) {
        case 0: {
            // Only the container record needs the project (clips, unbound
            // envelopes); the other versions run without looking it up.
            CSeq* seq = dynamic_cast<CSeq*>(GetGrandParent());
            // Container record and the two fade times.
            if (writing) {
                stream_records::StreamBaseRecord record;
                record.offset.value = m_offset.GetRawValue();
                record.start.value = m_start.GetRawValue();
                record.length.value = m_length.GetRawValue();
                record.guid = m_guid;
                record.index = static_cast<std::uint32_t>(m_index);
                record.name = platform::text::toAnsi(GetName(TRUE).GetString());
                if (FAILED(hr = stream_records::WriteStreamBaseRecord(stream, record)) ||
                    FAILED(hr = stream_records::WriteTimeRecord(stream, m_fadeInEnd.GetRawValue())) ||
                    FAILED(hr = stream_records::WriteTimeRecord(stream, m_fadeOutStart.GetRawValue())))
                    return hr;
            } else {
                stream_records::StreamBaseRecord record;
                stream_records::TimeRecord fades[2];
                if (FAILED(hr = stream_records::ReadStreamHead(stream, &record, fades, 2)))
                    return hr;
                if (hr == S_OK) {
                    ApplyBaseRecord(record);
                    m_fadeInEnd.SetRawValue(fades[0].value);
                    m_fadeOutStart.SetRawValue(fades[1].value);
                } else {
                    // Older revisions and short streams, one record at a time.
                    if (FAILED(hr = stream_records::ReadStreamBaseRecord(stream, &record)))
                        return hr;
                    ApplyBaseRecord(record);
                    if (FAILED(hr = ReadStreamTime(stream, &m_fadeInEnd)) ||
                        FAILED(hr = ReadStreamTime(stream, &m_fadeOutStart)))
                        return hr;
                }
            }
            std::uint32_t key = writing ? GetStreamDataKey(m_data) : 0;
            BOOL settings = static_cast<BOOL>(m_settingsWord);
            if (FAILED(hr = ddx->ExchangeBytes(4, &key)) || FAILED(hr = ddx->ExchangeBool(&settings)))
                return hr;
            if (!writing)
                m_settingsWord = static_cast<std::uint32_t>(settings);

            // Connection type and envelope target.
            GUID type = CONNTYPE_HIDDEN;
            StreamEnvelopeTarget target;
            WCHAR* name = nullptr;
            if (writing && m_envelope) {
                platform::com::ComPtr<IParamConnectionEnvelope> connection;
                connection.Attach(GetEnvelopeConnection());
                if (!connection)
                    return E_FAIL;
                if (FAILED(hr = connection->GetConnectionType(&type)))
                    return hr;
                if (type != CONNTYPE_HIDDEN &&
                    FAILED(hr = ReadEnvelopeTarget(connection.Get(), EnvelopeDoc(m_track).Get(),
                                                   &target, &name))) {
                    CoTaskMemFree(name);
                    return hr;
                }
            }
            if (FAILED(hr = ddx->ExchangeBytes(16, &type)))
                return hr;
            const bool hasTarget = type != CONNTYPE_HIDDEN;
            if (hasTarget) {
                hr = ExchangeEnvelopeTarget(ddx, &target, &name);
                CoTaskMemFree(name);
                name = nullptr;
                if (FAILED(hr))
                    return hr;
            }
            if (!writing && hasTarget && target.containerKind != GUID_NULL &&
                target.containerKind != CONTAINER_CLIP) {
                if (FAILED(SetEnvelopeTarget(target.containerKind, target.containerNum,
                                             target.containerGuid, target.parameterType,
                                             target.parameterNum, target.category,
                                             target.categoryClass, true)) &&
                    seq)
                    seq->GetUnboundStreams().insert(this);
            }

            // Clip identity: streams that stored one GUID share one clip.
            GUID clipGuid{};
            if (writing)
                GetClipGuid(&clipGuid);
            if (FAILED(hr = ddx->ExchangeBytes(16, &clipGuid)))
                return hr;
            if (!writing && seq) {
                // One search finds the clip filed under the GUID or files this
                // stream's own clip there.
                CGuidDict<CClip*>* clips = seq->GetClipDict();
                bool added = false;
                CClip** slot = m_clip ? clips->FindOrAdd(clipGuid, m_clip, &added) : nullptr;
                CClip* known = nullptr;
                if (slot && !added)
                    known = *slot;
                else if (!m_clip)
                    clips->Lookup(clipGuid, &known);
                if (known) {
                    if (known != m_clip)
                        SetClip(known);
                } else if (m_clip) {
                    // The clip keeps its saved identity, so that a project
                    // saves again as it was read.
                    if (clipGuid != GUID_NULL)
                        m_clip->RestoreGuid(clipGuid);
                    if (slot)
                        *slot = m_clip;
                }
            }
            if (!writing && hasTarget && target.containerKind == CONTAINER_CLIP) {
                if (FAILED(SetEnvelopeTarget(CONTAINER_CLIP, kNoContainer, GUID_NULL,
                                             target.parameterType, target.parameterNum,
                                             CATEGORY_MIXER, GUID_NULL, true)) &&
                    seq)
                    seq->GetUnboundStreams().insert(this);
            }

            // The event list, once per shared list.
            BOOL first = writing ? (LookupLoadedStream(key, 1) ? 0 : 1) : 0;
            if (FAILED(hr = ddx->ExchangeBool(&first)))
                return hr;
            if (first) {
                if (writing)
                    NormalizeEventTimeForms(true);
                if (FAILED(hr = m_data->Persist(persist_ids::MakeTag(0, 0), ddx)))
                    return hr;
                if (GetStreamClass() == kClassAutomation)
                    SetConverter(GetConverter());
                if (!writing)
                    NormalizeEventTimeForms(false);
                RegisterLoadedStream(key, this, 1);
            } else if (!writing) {
                if (CStream* owner = LookupLoadedStream(key, 1))
                    if (!ShareDataWith(owner))
                        return E_OUTOFMEMORY;
            }

            // Loop settings whose kind word is 0 live here.
            BOOL loop = writing && m_loopRemix && m_loopRemix->GetKindWord() == 0 &&
                                GetAudioEventCount() > 0
                            ? 1
                            : 0;
            if (FAILED(hr = ddx->ExchangeBool(&loop)))
                return hr;
            if (loop && FAILED(hr = PersistLoopSettings(ddx)))
                return hr;
            if (!writing)
                FinishLoad();
            return S_OK;
        }
        case 1: {
            BOOL loop = writing && m_loopRemix && m_loopRemix->GetKindWord() != 0 ? 1 : 0;
            if (FAILED(hr = ddx->ExchangeBool(&loop)))
                return hr;
            return loop ? PersistLoopSettings(ddx) : S_OK;
        }
        case 2:
            // The first word is the stream's clip layer: written from its
            // clip, and a loaded non-zero one given back to the clip.
            if (writing && m_clip && m_clip->HasLayerData())
                m_stateWords[0] = static_cast<std::uint32_t>(m_clip->GetLayer());
            for (std::uint32_t& word : m_stateWords)
                if (FAILED(hr = ddx->ExchangeBytes(4, &word)))
                    return hr;
            if (!writing && m_clip && m_stateWords[0] != 0 && !m_clip->HasLayerData())
                m_clip->SetLayer(static_cast<std::int32_t>(m_stateWords[0]));
            return S_OK;
        case 3:
            return m_data->Persist(persist_ids::MakeTag(0, 3), ddx);
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}

HRESULT CStream::PersistLoopSettings(CPersistDDX* ddx) {
    const bool writing = ddx->IsWriting();
    if (!writing && !EnsureLoopRemix())
        return E_OUTOFMEMORY;
    if (!m_loopRemix)
        return E_OUTOFMEMORY;
    const HRESULT hr = ddx->ExchangeObject(m_loopRemix.get());
    if (FAILED(hr) || writing)
        return hr;
    if (GetAudioEventCount() > 0 && m_loopRemix->IsEnabled()) {
        if (m_loopRemix->GetBeats() == 0) {
            std::int32_t beats = 0;
            double tempo = 0.0;
            EstimateLoopBeats(&beats, &tempo, 0);
            m_loopRemix->SetBeats(static_cast<std::uint32_t>(beats));
        }
        SyncDataRange();
    }
    return S_OK;
}

void CStream::FinishLoad() {
    SetHoldCapacity(0);
    Resort();
    // SetStart copies its argument before it changes anything, so the start
    // is passed in place.
    SetStart(GetStart());
    if (GetStreamClass() != kClassAutomation || HasContainerEnvelope() || GetEventCount() == 0)
        return;
    // A first shape that starts late gets a flat lead-in from the start.
    const CXTime absStart = GetAbsStart();
    CXTime firstTime;
    GetEventAndTime(0, &firstTime);
    if (!firstTime.IsAfter(absStart))
        return;
    CEvent lead;
    GetEventAbs(&lead, 0);
    CShapeEvent* shape = lead.GetShape();
    if (!shape)
        return;
    shape->SetEndValue(shape->GetStartValue());
    shape->SetCurveKind(MP_CURVE_LINEAR);
    shape->SetDuration(firstTime - absStart);
    shape->SetStart(absStart);
    lead.SetTime(absStart);
    InsertEvent(0, lead);
}
