/*
 * Keeps an audio node's input and output streams, its name, sample rate, block sizes and run
 * state, and saves and loads much of it as one chunk. Stream records sit in two lists, and callers
 * reach them by position or by an identifier that belongs to one stream across both lists.
 * m_streamIndex maps an identifier to its position but not to its direction, which is found by
 * looking in the records. Adding, removing or loading streams must therefore update records, index
 * and enabled summaries together. The public input and output methods mostly pass a direction flag
 * to one shared helper. Nothing here takes a lock, so stream edits must be kept apart from other
 * use by the caller.
 */
#include "audio/graph/nodes/audio_processor.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "audio/graph/audio_error_report.h"


// Orders keys by their raw 16 bytes, because GUID has no less-than of its own. This gives a
// strict, stable order, as a sorted container needs, but not the order of the printed GUID: on a
// little-endian machine the low byte of the first field is compared first.
bool CAudioProcessor::GuidLess::operator()(const GUID& x, const GUID& y) const {
    unsigned char a[16];
    unsigned char b[16];
    std::memcpy(a, &x, 16);
    std::memcpy(b, &y, 16);
    return std::memcmp(a, b, 16) < 0;
}

// ---- stream record -------------------------------------------------------

CAudioProcessor::CStreamInfo::CStreamInfo()
    : CZrbPersistObject(persist_ids::kAudioProcessorStreamInfo.tag(), 0) {}

CAudioProcessor::CStreamInfo::CStreamInfo(const CStreamInfo& other) = default;

// Copies field by field, and carries the base object's dirty mark and persist lock over through
// their setters. Erasing a record from a list assigns each later record to the place before it, so
// a new field must be added here too, or it would stay behind in the old slot when RemoveStream
// closes the gap.
CAudioProcessor::CStreamInfo& CAudioProcessor::CStreamInfo::operator=(const CStreamInfo& other) {
    if (this == &other)
        return *this;
    id = other.id;
    channels = other.channels;
    enabled = other.enabled;
    word0 = other.word0;
    word1 = other.word1;
    word2 = other.word2;
    word3 = other.word3;
    attributes = other.attributes;
    target = other.target;
    targetInput = other.targetInput;
    word4 = other.word4;
    // IsDirty is not a const method, hence the cast. It answers S_OK for dirty, so the comparison
    // turns that into the flag SetDirty takes.
    SetDirty(const_cast<CStreamInfo&>(other).IsDirty() == S_OK);
    SetPersistLock(other.GetPersistLock());
    return *this;
}

// Each tag version is a separate part of the record, not a larger form of the one before: version
// 0 carries the four basic fields and version 1 carries word1 alone. The same calls read and
// write, so their order is the stored layout. The attributes, the target and the remaining words
// are not exchanged here.
HRESULT CAudioProcessor::CStreamInfo::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    switch (persist_ids::TagVersion(tag)) {
    case 0: {
        HRESULT hr = ExchangeI32(ddx, &id);
        if (SUCCEEDED(hr))
            hr = ExchangeU32(ddx, &channels);
        if (SUCCEEDED(hr))
            hr = ExchangeU32(ddx, &enabled);
        if (SUCCEEDED(hr))
            hr = ExchangeU32(ddx, &word0);
        return hr;
    }
    case 1:
        return ExchangeU32(ddx, &word1);
    default:
        return E_INVALIDARG;
    }
}

// ---- stream list ---------------------------------------------------------

CAudioProcessor::CStreamVector::CStreamVector()
    : CZrbPersistObject(persist_ids::kAudioProcessorStreamVector.tag()) {}

// Stores a count followed by that many records. A failed load can leave the list partly filled,
// with the record that failed at its end, so the caller must load into a temporary list and drop
// it on failure, as CAudProcPersist does.
HRESULT CAudioProcessor::CStreamVector::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    if (ddx->IsWriting()) {
        std::uint32_t count = static_cast<std::uint32_t>(records.size());
        HRESULT hr = ExchangeU32(ddx, &count);
        for (std::size_t i = 0; SUCCEEDED(hr) && i < records.size(); ++i)
            hr = ddx->ExchangeObject(&records[i]);
        return hr;
    }
    records.clear();
    std::uint32_t count = 0;
    HRESULT hr = ExchangeU32(ddx, &count);
    // Records are appended one at a time, so an oversized count ends at the
    // first record the stream no longer holds.
    for (std::uint32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
        records.emplace_back();
        // The address is used before the next append, which may move the records.
        hr = ddx->ExchangeObject(&records.back());
    }
    return hr;
}

// ---- node chunk ----------------------------------------------------------

CAudioProcessor::CAudProcPersist::CAudProcPersist(CAudioProcessor* node)
    : CZrbPersistObject(persist_ids::kAudioProcessorAudProcPersist.tag()), m_node(node) {}

// Saves straight from the node but loads through locals. Both branches must exchange the same
// fields in the same order: name, rate, second block size, identifier counter, inputs, outputs.
// The first block size and the run state are not in the chunk, so a load leaves them as they are.
HRESULT CAudioProcessor::CAudProcPersist::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    CAudioProcessor& n = *m_node;
    if (ddx->IsWriting()) {
        HRESULT hr = ddx->ExchangeString(&n.m_name);
        if (SUCCEEDED(hr))
            hr = ExchangeU32(ddx, &n.m_sampleRate);
        if (SUCCEEDED(hr))
            hr = ExchangeU32(ddx, &n.m_secondBlock);
        if (SUCCEEDED(hr))
            hr = ExchangeI32(ddx, &n.m_nextStreamId);
        if (SUCCEEDED(hr))
            hr = ddx->ExchangeObject(&n.m_inputs);
        if (SUCCEEDED(hr))
            hr = ddx->ExchangeObject(&n.m_outputs);
        if (SUCCEEDED(hr))
            n.RebuildStreamIndex();
        return hr;
    }

    // Loading reads into copies and changes the node only when the whole
    // chunk is sound, so a damaged file leaves the node as it was.
    CString name;
    std::uint32_t rate = 0;
    std::uint32_t second = 0;
    std::int32_t nextId = 0;
    CStreamVector inputs;
    CStreamVector outputs;
    HRESULT hr = ddx->ExchangeString(&name);
    if (SUCCEEDED(hr))
        hr = ExchangeU32(ddx, &rate);
    if (SUCCEEDED(hr))
        hr = ExchangeU32(ddx, &second);
    if (SUCCEEDED(hr))
        hr = ExchangeI32(ddx, &nextId);
    if (SUCCEEDED(hr))
        hr = ddx->ExchangeObject(&inputs);
    if (SUCCEEDED(hr))
        hr = ddx->ExchangeObject(&outputs);
    if (FAILED(hr))
        return hr;

    // An identifier named twice, or a counter not above every identifier,
    // would later hand one identifier to two streams.
    std::set<std::int32_t> seen;
    // Wider than an identifier, so that adding one to the largest possible identifier below cannot
    // overflow.
    std::int64_t largest = std::numeric_limits<std::int64_t>::min();
    for (const CStreamVector* list : {&inputs, &outputs}) {
        for (const CStreamInfo& r : list->records) {
            // One set serves both lists, so an input and an output sharing an identifier are
            // refused as well.
            if (!seen.insert(r.id).second)
                return STG_E_DOCFILECORRUPT;
            // The same bounds as SetChannels, since a loaded record does not pass through it.
            if (r.channels == 0 || r.channels > kMaxChannels)
                return STG_E_DOCFILECORRUPT;
            largest = std::max<std::int64_t>(largest, r.id);
        }
    }
    // A low counter is raised rather than refused: identifiers 0, 1 and 5 with a stored counter of
    // 3 give 6. If the largest identifier is already the 32-bit maximum, the counter stops at that
    // value, and AddStream then refuses to hand out more. Without streams the stored counter is
    // kept.
    if (!seen.empty() && nextId <= largest) {
        nextId = static_cast<std::int32_t>(
            std::min<std::int64_t>(largest + 1, std::numeric_limits<std::int32_t>::max()));
    }

    n.m_name = name;
    n.m_sampleRate = rate;
    n.m_secondBlock = second;
    n.m_nextStreamId = nextId;
    // Only the records move over; the list objects stay the node's own.
    n.m_inputs.records = std::move(inputs.records);
    n.m_outputs.records = std::move(outputs.records);
    // Index and summaries are derived from the records and are not stored, so they are rebuilt
    // once the new records are in place.
    n.RebuildStreamIndex();
    n.UpdateInputSummary();
    n.UpdateOutputSummary();
    return S_OK;
}

// ---- node ----------------------------------------------------------------

CAudioProcessor::CAudioProcessor() : m_persist(this) {}

CAudioProcessor::~CAudioProcessor() = default;

// Points at a member of the node, so the result must not be used after the node is gone.
IPersistStreamInit* CAudioProcessor::GetPersistStream() {
    return &m_persist;
}

HRESULT CAudioProcessor::SetName(const WCHAR* name) {
    if (!name)
        return ReportAudioError(E_POINTER);
    m_name = name;
    return S_OK;
}

HRESULT CAudioProcessor::GetName(CString* name) {
    if (!name)
        return ReportAudioError(E_POINTER);
    *name = m_name;
    return S_OK;
}

// Stop, Pause and Run only record the state here. A node with work to do on a change overrides
// them, as CMixer does.
HRESULT CAudioProcessor::Stop() {
    m_state = kStopped;
    return S_OK;
}
HRESULT CAudioProcessor::Pause() {
    m_state = kPaused;
    return S_OK;
}
HRESULT CAudioProcessor::Run() {
    m_state = kRunning;
    return S_OK;
}

HRESULT CAudioProcessor::GetState(std::uint32_t* state) {
    if (!state)
        return ReportAudioError(E_POINTER);
    *state = m_state;
    return S_OK;
}

HRESULT CAudioProcessor::GetSampleRate(std::uint32_t* rate) {
    if (!rate)
        return ReportAudioError(E_POINTER);
    *rate = m_sampleRate;
    return S_OK;
}

HRESULT CAudioProcessor::SetSampleRate(std::uint32_t rate) {
    m_sampleRate = rate;
    return S_OK;
}

// Either pointer may be null when only the other size is wanted.
HRESULT CAudioProcessor::GetBlockSizes(std::uint32_t* blockSize, std::uint32_t* secondBlock) {
    if (blockSize)
        *blockSize = m_blockSize;
    if (secondBlock)
        *secondBlock = m_secondBlock;
    return S_OK;
}

HRESULT CAudioProcessor::SetBlockSizes(std::uint32_t blockSize, std::uint32_t secondBlock) {
    m_blockSize = blockSize;
    m_secondBlock = secondBlock;
    return S_OK;
}

HRESULT CAudioProcessor::GetInputCount(std::uint32_t* count) {
    if (!count)
        return ReportAudioError(E_POINTER);
    *count = static_cast<std::uint32_t>(m_inputs.records.size());
    return S_OK;
}

HRESULT CAudioProcessor::GetOutputCount(std::uint32_t* count) {
    if (!count)
        return ReportAudioError(E_POINTER);
    *count = static_cast<std::uint32_t>(m_outputs.records.size());
    return S_OK;
}

// Null when the index is out of range, which the callers turn into E_INVALIDARG. The pointer leads
// into a vector, so it must not be kept across adding or removing a stream.
CAudioProcessor::CStreamInfo* CAudioProcessor::Record(bool output, std::uint32_t index) {
    auto& list = output ? m_outputs.records : m_inputs.records;
    return index < list.size() ? &list[index] : nullptr;
}

HRESULT CAudioProcessor::GetId(bool output, std::uint32_t index, std::int32_t* id) {
    CStreamInfo* r = Record(output, index);
    if (!id || !r)
        return ReportAudioError(E_INVALIDARG);
    *id = r->id;
    return S_OK;
}

HRESULT CAudioProcessor::GetInputId(std::uint32_t index, std::int32_t* id) {
    return GetId(false, index, id);
}

HRESULT CAudioProcessor::GetOutputId(std::uint32_t index, std::int32_t* id) {
    return GetId(true, index, id);
}

// Unknown identifiers and a null result pointer both take the not-found path and give
// E_INVALIDARG.
HRESULT CAudioProcessor::GetStreamDirection(std::int32_t id, std::uint32_t* isOutput) {
    const auto found = isOutput ? m_streamIndex.find(id) : m_streamIndex.end();
    if (found == m_streamIndex.end())
        return ReportAudioError(E_INVALIDARG);
    // The input at the stream's recorded position settles it at once (a bus mixing
    // hundreds of tracks is asked this for each of them); otherwise every record is read.
    const std::uint32_t position = found->second;
    // The position alone cannot tell the direction, so the identifier must match too. For output 7
    // at position 0 while input 0 has identifier 3, the test fails and the scans below find the
    // output.
    if (position < m_inputs.records.size() && m_inputs.records[position].id == id) {
        *isOutput = 0;
        return S_OK;
    }
    for (const CStreamInfo& r : m_inputs.records) {
        if (r.id == id) {
            *isOutput = 0;
            return S_OK;
        }
    }
    for (const CStreamInfo& r : m_outputs.records) {
        if (r.id == id) {
            *isOutput = 1;
            return S_OK;
        }
    }
    return ReportAudioError(E_INVALIDARG);
}

// Succeeds only when the identifier names a stream of the direction asked for. With a valid
// pointer, a failure leaves the index at 0xFFFFFFFF, which callers cannot mistake for position 0.
HRESULT CAudioProcessor::FindIndex(bool output, std::int32_t id, std::uint32_t* index) {
    if (!index)
        return ReportAudioError(E_INVALIDARG);
    *index = static_cast<std::uint32_t>(-1);
    auto it = m_streamIndex.find(id);
    if (it == m_streamIndex.end())
        return ReportAudioError(E_INVALIDARG);
    std::uint32_t isOutput = 0;
    if (FAILED(GetStreamDirection(id, &isOutput)) || (isOutput != 0) != output)
        return ReportAudioError(E_INVALIDARG);
    *index = it->second;
    return S_OK;
}

HRESULT CAudioProcessor::GetInputIndex(std::int32_t id, std::uint32_t* index) {
    return FindIndex(false, id, index);
}

HRESULT CAudioProcessor::GetOutputIndex(std::int32_t id, std::uint32_t* index) {
    return FindIndex(true, id, index);
}

// Appends a stream and brings index and summary up to date. With advanceCounter the identifier
// comes from the counter and the id argument is ignored; otherwise the caller must have checked
// that the identifier is free, because the index entry is overwritten without a test.
HRESULT CAudioProcessor::AddStream(bool output, std::int32_t id, bool advanceCounter,
                                   std::int32_t* out) {
    if (advanceCounter) {
        // The last identifier is never handed out, so the counter cannot wrap
        // onto identifiers already in use.
        if (m_nextStreamId == std::numeric_limits<std::int32_t>::max())
            return ReportAudioError(E_FAIL);
        id = m_nextStreamId++;
    }
    auto& list = output ? m_outputs.records : m_inputs.records;
    CStreamInfo record;
    record.id = id;
    record.channels = 2;
    // Inputs start enabled. Of the outputs only one added to an empty list does; later ones stay
    // off until EnableOutput.
    record.enabled = output ? (list.empty() ? 1u : 0u) : 1u;
    const auto position = static_cast<std::uint32_t>(list.size());
    list.push_back(record);
    m_streamIndex[id] = position;
    if (out)
        *out = id;
    if (output)
        UpdateOutputSummary();
    else
        UpdateInputSummary();
    return S_OK;
}

HRESULT CAudioProcessor::AddInputStream(std::int32_t* id) {
    return AddStream(false, 0, true, id);
}

HRESULT CAudioProcessor::AddOutputStream(std::int32_t* id) {
    return AddStream(true, 0, true, id);
}

HRESULT CAudioProcessor::AddInputStreamWithId(std::int32_t id) {
    std::uint32_t index = 0;
    if (SUCCEEDED(GetInputIndex(id, &index)))
        return ReportAudioError(E_INVALIDARG);
    // An output holding the identifier would make it name two streams.
    if (m_streamIndex.count(id))
        return ReportAudioError(E_INVALIDARG);
    return AddStream(false, id, false, nullptr);
}

// Removes a record and moves the later positions of its direction down by one. Every check that
// can fail comes before the first change, so a failed call leaves the streams as they were.
HRESULT CAudioProcessor::RemoveStream(bool output, std::int32_t id) {
    std::uint32_t position = 0;
    HRESULT hr = output ? GetOutputIndex(id, &position) : GetInputIndex(id, &position);
    if (FAILED(hr))
        return hr;
    // Directions are gathered before the erase, because GetStreamDirection reads the records.
    // Afterwards the removed identifier would still be in the index without a record, and the
    // lookup would fail.
    std::set<std::int32_t> sameDirection;
    for (const auto& [streamId, pos] : m_streamIndex) {
        std::uint32_t isOutput = 0;
        hr = GetStreamDirection(streamId, &isOutput);
        if (FAILED(hr))
            return hr;
        if ((isOutput != 0) == output)
            sameDirection.insert(streamId);
    }
    auto& list = output ? m_outputs.records : m_inputs.records;
    list.erase(list.begin() + position);
    // Positions count separately in each list, so only the same direction shifts. Removing the
    // input at position 1 of three moves the input at 2 to 1, while an output at position 2 stays.
    for (auto& [streamId, pos] : m_streamIndex) {
        if (pos > position && sameDirection.count(streamId))
            --pos;
    }
    // Erased after the loop, since erasing the entry being visited would invalidate the iteration.
    m_streamIndex.erase(id);
    if (output)
        UpdateOutputSummary();
    else
        UpdateInputSummary();
    return S_OK;
}

HRESULT CAudioProcessor::RemoveInputStream(std::int32_t id) {
    return RemoveStream(false, id);
}

HRESULT CAudioProcessor::RemoveOutputStream(std::int32_t id) {
    return RemoveStream(true, id);
}

HRESULT CAudioProcessor::GetChannels(bool output, std::uint32_t index, std::uint32_t* channels) {
    CStreamInfo* r = Record(output, index);
    if (!r)
        return ReportAudioError(E_INVALIDARG);
    if (!channels)
        return ReportAudioError(E_POINTER);
    *channels = r->channels;
    return S_OK;
}

// More than ten channels would overrun the five stereo buffers that pins and
// renderers keep; none would divide by zero downstream.
HRESULT CAudioProcessor::SetChannels(bool output, std::uint32_t index, std::uint32_t channels) {
    CStreamInfo* r = Record(output, index);
    if (!r || channels == 0 || channels > kMaxChannels)
        return ReportAudioError(E_INVALIDARG);
    r->channels = channels;
    return S_OK;
}

// Despite the name, S_OK means enabled and S_FALSE disabled. Both are success codes, so SUCCEEDED
// does not tell them apart; compare with S_OK.
HRESULT CAudioProcessor::IsDisabled(bool output, std::uint32_t index) {
    CStreamInfo* r = Record(output, index);
    if (!r)
        return ReportAudioError(E_INVALIDARG);
    return r->enabled ? S_OK : S_FALSE;
}

// Any nonzero value enables, and it is stored as given. The summary must follow at once, as it is
// not worked out on demand.
HRESULT CAudioProcessor::Enable(bool output, std::uint32_t index, std::uint32_t enabled) {
    CStreamInfo* r = Record(output, index);
    if (!r)
        return ReportAudioError(E_INVALIDARG);
    r->enabled = enabled;
    if (output)
        UpdateOutputSummary();
    else
        UpdateInputSummary();
    return S_OK;
}

HRESULT CAudioProcessor::SetAttribute(bool output, std::uint32_t index, const GUID& key,
                                      const AttributeValue& value) {
    CStreamInfo* r = Record(output, index);
    if (!r)
        return ReportAudioError(E_INVALIDARG);
    r->attributes[key] = value;
    return S_OK;
}

// A key that was never set fails with E_INVALIDARG, just like a bad index, and the caller's value
// is then left untouched.
HRESULT CAudioProcessor::GetAttribute(bool output, std::uint32_t index, const GUID& key,
                                      AttributeValue* value) {
    CStreamInfo* r = Record(output, index);
    if (!r || !value)
        return ReportAudioError(E_INVALIDARG);
    auto it = r->attributes.find(key);
    if (it == r->attributes.end())
        return ReportAudioError(E_INVALIDARG);
    *value = it->second;
    return S_OK;
}

// These wrappers fix the direction. A node can override one side alone, as CMixer does for
// EnableInput.
HRESULT CAudioProcessor::GetInputChannels(std::uint32_t index, std::uint32_t* channels) {
    return GetChannels(false, index, channels);
}
HRESULT CAudioProcessor::GetOutputChannels(std::uint32_t index, std::uint32_t* channels) {
    return GetChannels(true, index, channels);
}
HRESULT CAudioProcessor::SetInputChannels(std::uint32_t index, std::uint32_t channels) {
    return SetChannels(false, index, channels);
}
HRESULT CAudioProcessor::SetOutputChannels(std::uint32_t index, std::uint32_t channels) {
    return SetChannels(true, index, channels);
}
HRESULT CAudioProcessor::IsInputDisabled(std::uint32_t index) {
    return IsDisabled(false, index);
}
HRESULT CAudioProcessor::IsOutputDisabled(std::uint32_t index) {
    return IsDisabled(true, index);
}
HRESULT CAudioProcessor::EnableInput(std::uint32_t index, std::uint32_t enabled) {
    return Enable(false, index, enabled);
}
HRESULT CAudioProcessor::EnableOutput(std::uint32_t index, std::uint32_t enabled) {
    return Enable(true, index, enabled);
}

HRESULT CAudioProcessor::SetOutputTarget(std::uint32_t index, IAudioProcessor* node,
                                         std::uint32_t input) {
    CStreamInfo* r = Record(true, index);
    if (!r)
        return ReportAudioError(E_INVALIDARG);
    r->target = node;
    r->targetInput = input;
    return S_OK;
}

HRESULT CAudioProcessor::SetInputAttribute(std::uint32_t index, const GUID& key,
                                           const AttributeValue& value) {
    return SetAttribute(false, index, key, value);
}
HRESULT CAudioProcessor::SetOutputAttribute(std::uint32_t index, const GUID& key,
                                            const AttributeValue& value) {
    return SetAttribute(true, index, key, value);
}
HRESULT CAudioProcessor::GetInputAttribute(std::uint32_t index, const GUID& key,
                                           AttributeValue* value) {
    return GetAttribute(false, index, key, value);
}
HRESULT CAudioProcessor::GetOutputAttribute(std::uint32_t index, const GUID& key,
                                            AttributeValue* value) {
    return GetAttribute(true, index, key, value);
}

// Takes over the first nonzero enabled value rather than 1: values 0, 5, 1 give 5. Test it for
// nonzero only.
void CAudioProcessor::UpdateInputSummary() {
    m_anyInputEnabled = 0;
    for (const CStreamInfo& r : m_inputs.records) {
        if (r.enabled) {
            m_anyInputEnabled = r.enabled;
            break;
        }
    }
}

// Counts the enabled outputs and notes the position of the last: enabled values 1, 0, 1 give count
// 2 and position 2. Position 0 also stands when none is enabled, so the count has to be checked
// first.
void CAudioProcessor::UpdateOutputSummary() {
    m_enabledOutputCount = 0;
    m_lastEnabledOutput = 0;
    for (std::uint32_t i = 0; i < m_outputs.records.size(); ++i) {
        if (m_outputs.records[i].enabled) {
            ++m_enabledOutputCount;
            m_lastEnabledOutput = i;
        }
    }
}

// Relies on identifiers being unique across both lists; otherwise an output would replace an
// input's entry. Inputs 0 and 2 with output 1 give 0 at position 0, 2 at position 1 and 1 at
// position 0.
void CAudioProcessor::RebuildStreamIndex() {
    m_streamIndex.clear();
    for (std::uint32_t i = 0; i < m_inputs.records.size(); ++i)
        m_streamIndex[m_inputs.records[i].id] = i;
    for (std::uint32_t i = 0; i < m_outputs.records.size(); ++i)
        m_streamIndex[m_outputs.records[i].id] = i;
}
