/*
 * Keeps a clip's extent, fades, flags and identity together with the list of streams that make it
 * up. The front stream is the lead: AddStream puts MIDI or audio there ahead of automation, and
 * the offset methods read and move that stream alone. The list holds plain pointers and takes no
 * references. The GUID is what ties a clip to its streams on a track in CheckStreams, and the
 * automation targets are created under it. Duplicate builds a second clip by cloning the streams,
 * while SwapWith exchanges the contents of two existing objects.
 */
#include "model/streams/clip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "foundation/persist/persist_ids.h"
#include "interfaces/clip_automation.h"
#include "interfaces/stream_track.h"
#include "interfaces/time_convert.h"
#include "model/streams/stream.h"

namespace {

constexpr std::uint32_t kTopologyEditReason = 0x17;
constexpr std::uint32_t kTargetParamFlags = 0x80000000u;

constexpr GUID kTargetKind = platform::com::guidOf("B7BDD946-001C-11D4-8544-009027DC745A");
constexpr GUID kTargetCategory = platform::com::guidOf("6FA5C1CC-1C8D-11D4-854E-009027DC745A");
constexpr GUID kTargetContainerClass =
    platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A");

struct TargetParam {
    const WCHAR* name;
    double defaultValue;
    GUID id;
};

// The ids and defaults equal those of the audio track's own volume, pan and mute parameters in
// track_params.cpp; only the names differ.
const TargetParam kTargetParams[] = {
    {u"Clip Volume Automation Target", 101.0 / 127.0,
     platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A")},
    {u"Clip Pan Automation Target", 0.5,
     platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A")},
    {u"Clip Mute Automation Target", 0.0,
     platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A")},
};

// Narrows to 32 bits by holding at the nearest limit: 2147483650 becomes 2147483647 instead of
// wrapping to a negative number.
std::int32_t Saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The curve codes a clip may store. SetFadeCurves and Persist replace any other code with
// kCurveDefault.
bool IsKnownCurve(std::int32_t curve) {
    return curve == -2 || curve == 1 || curve == 2;
}

}  // namespace

CClip::CClip() : CZrbPersistCOMObject(persist_ids::kClip.tag()) {
    // If no id can be made, the clip carries GUID_NULL, so the member has a defined value either
    // way.
    if (FAILED(CoCreateGuid(&m_guid)))
        m_guid = GUID_NULL;
}

// The targets are taken off their parameters and their document before the clip gives up its
// reference, because they cannot be reached through m_targets afterwards.
CClip::~CClip() {
    if (m_targets) {
        m_targets->DisconnectParameters();
        m_targets->DisconnectDocument();
        m_targets->Release();
        m_targets = nullptr;
    }
}

// The caller receives the first reference and ends it with Release. A failed allocation gives
// E_FAIL with *out null, because the nothrow form of new does not throw.
HRESULT CClip::Create(CClip** out) {
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CClip();
    if (!*out)
        return E_FAIL;
    (*out)->AddRef();
    return S_OK;
}

// Inside an outer object, only the interfaces named here are answered by the clip; other requests
// go to the outer object. That path returns directly, since the outer object counts the reference
// it hands out.
HRESULT CClip::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IClip || riid == IID_IUnknown) {
        *ppv = static_cast<IClip*>(this);
    } else if (riid == IID_IPersistStreamInit) {
        *ppv = static_cast<IPersistStreamInit*>(this);
    } else {
        return m_outer ? m_outer->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// With an outer object the count is kept there, so both objects live and die together and m_refs
// stays unused.
ULONG CClip::AddRef() {
    if (m_outer)
        return m_outer->AddRef();
    return ++m_refs;
}

ULONG CClip::Release() {
    if (m_outer)
        return m_outer->Release();
    // The new count is copied first, because m_refs must not be read once the object has been
    // deleted.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CClip::GetGuid(GUID* out) {
    if (!out)
        return E_POINTER;
    *out = m_guid;
    return S_OK;
}

// Both answers pass SUCCEEDED, so callers must compare with S_OK.
HRESULT CClip::HasAutomationTargets() {
    return m_targets ? S_OK : S_FALSE;
}

HRESULT CClip::GetAutomationTargets(IClipParamCollection** out) {
    if (!out)
        return E_POINTER;
    // *out is not written on this path; S_FALSE is the caller's only sign that it holds nothing.
    if (!m_targets)
        return S_FALSE;
    // The caller's own reference, separate from the one the destructor releases.
    m_targets->AddRef();
    *out = m_targets;
    return S_OK;
}

// Makes the collection of volume, pan and mute targets once; later calls return S_OK without
// touching it. The document is needed only when there is no collection yet.
HRESULT CClip::CreateAutomationTargets(IClipAutomationHost* audioDocument) {
    if (m_targets)
        return S_OK;
    if (!audioDocument)
        return E_INVALIDARG;
    IClipParamCollection* made = nullptr;
    HRESULT hr = audioDocument->CreateParamCollection(&made);
    if (FAILED(hr) || !made)
        return FAILED(hr) ? hr : E_FAIL;
    // The clip takes over the reference that came with creation, so no AddRef follows.
    m_targets = made;
    // The additions are bracketed as one topology edit. No return may come between begin and end,
    // or the edit would stay open.
    audioDocument->BeginTopologyEdit(kTopologyEditReason);
    for (const TargetParam& p : kTargetParams)
        hr = m_targets->AddParameter(p.name, p.defaultValue, kTargetKind, kTargetCategory,
                                     kTargetParamFlags, m_guid, kTargetContainerClass, GUID_NULL,
                                     p.id, 0, -1);
    audioDocument->EndTopologyEdit();
    return hr;
}

// Stores the extent as given and leaves the fades alone. SetFades fits them to the extent in force
// when it is called, so the range has to be set first.
HRESULT CClip::SetRange(std::int32_t start, std::int32_t end) {
    m_start = start;
    m_end = end;
    return S_OK;
}

HRESULT CClip::GetRange(std::int32_t* start, std::int32_t* end) {
    if (!start || !end)
        return E_INVALIDARG;
    *start = m_start;
    *end = m_end;
    return S_OK;
}

// Stores fades that do not overlap within the clip's extent. Negative lengths count as zero, and
// an extent whose end lies before its start counts as empty, which leaves both fades zero.
HRESULT CClip::SetFades(std::int32_t fadeIn, std::int32_t fadeOut) {
    std::int64_t in = std::max<std::int32_t>(fadeIn, 0);
    std::int64_t out = std::max<std::int32_t>(fadeOut, 0);
    // In 64 bits: the extent may span the whole 32-bit range.
    const std::int64_t length =
        std::max<std::int64_t>(std::int64_t{m_end} - std::int64_t{m_start}, 0);
    const std::int64_t excess = in + out - length;
    if (excess > 0) {
        // Each fade gives up half of the excess, rounded up. With length 100 and fades 80 and 60
        // the excess is 40, so they become 60 and 40. An odd excess of 41 cuts 21 from each and
        // leaves one unit free between them.
        const std::int64_t cut = (excess + 1) / 2;
        in -= cut;
        out -= cut;
        // A fade shorter than its half of the cut gives what it has; the
        // other pays the remainder.
        if (in < 0) {
            // out + in subtracts, as in is negative here. With length 100 and fades 10 and 150 the
            // cut is 30, giving -20 and 120; the second fade pays the 20 and ends at 100.
            out = std::max<std::int64_t>(out + in, 0);
            in = 0;
        }
        if (out < 0) {
            in = std::max<std::int64_t>(in + out, 0);
            out = 0;
        }
    }
    // Neither value can be larger than the 32-bit length it came from, so the casts lose nothing.
    m_fadeIn = static_cast<std::int32_t>(in);
    m_fadeOut = static_cast<std::int32_t>(out);
    return S_OK;
}

// The part of the clip between the fades: an extent of 0 to 100 with fades of 20 and 30 gives 20
// to 70. The sums are formed in 64 bits and held at the 32-bit limits.
HRESULT CClip::GetInnerRange(std::int32_t* start, std::int32_t* end) {
    if (!start || !end)
        return E_INVALIDARG;
    *start = Saturate(std::int64_t{m_start} + m_fadeIn);
    *end = Saturate(std::int64_t{m_end} - m_fadeOut);
    return S_OK;
}

HRESULT CClip::GetFades(std::int32_t* fadeIn, std::int32_t* fadeOut) {
    if (!fadeIn || !fadeOut)
        return E_INVALIDARG;
    *fadeIn = m_fadeIn;
    *fadeOut = m_fadeOut;
    return S_OK;
}

// An unknown code is replaced rather than refused, so the call succeeds and GetFadeCurves may
// return something other than what was passed.
HRESULT CClip::SetFadeCurves(std::int32_t inCurve, std::int32_t outCurve) {
    m_fadeInCurve = IsKnownCurve(inCurve) ? inCurve : kCurveDefault;
    m_fadeOutCurve = IsKnownCurve(outCurve) ? outCurve : kCurveDefault;
    return S_OK;
}

HRESULT CClip::GetFadeCurves(std::int32_t* inCurve, std::int32_t* outCurve) {
    if (!inCurve || !outCurve)
        return E_INVALIDARG;
    *inCurve = m_fadeInCurve;
    *outCurve = m_fadeOutCurve;
    return S_OK;
}

BOOL CClip::GetLoopClipMirror() {
    return m_loopClipMirror;
}

HRESULT CClip::SetLoopClipMirror(BOOL on) {
    m_loopClipMirror = on;
    return S_OK;
}

// The distance in samples from the lead stream's absolute start to its absolute offset. Zero also
// stands for a clip without streams, a lead stream in tick form and a missing converter, so the
// result alone does not tell these cases apart.
HRESULT CClip::GetContentOffset(std::int64_t* samples) {
    if (!samples)
        return E_POINTER;
    *samples = 0;
    if (m_streams.empty())
        return S_OK;
    CStream* first = m_streams.front();
    if (first->GetStart().IsTickForm())
        return S_OK;
    ITimeConvert* converter = first->GetConverter();
    if (!converter)
        return S_OK;
    // An offset at 2.0 s and a start at 1.5 s differ by 0.5 s, which is 24000 samples at a rate of
    // 48000.
    const double seconds = first->GetAbsOffset().GetSeconds() - first->GetAbsStart().GetSeconds();
    const double scaled = seconds * static_cast<double>(converter->GetSampleRate());
    // Halves away from zero; a value beyond the 64-bit range is not a sample.
    if (!(scaled > -9.0e18 && scaled < 9.0e18))
        return S_OK;
    *samples = std::llround(scaled);
    return S_OK;
}

// Takes a sample count relative to the lead stream's absolute start. It fails where
// GetContentOffset would report a mere zero for want of a stream or because of tick form, and
// returns S_FALSE when nothing would change.
HRESULT CClip::SetContentOffset(std::int64_t samples) {
    if (m_streams.empty() || m_streams.front()->GetStart().IsTickForm())
        return E_FAIL;
    std::int64_t current = 0;
    GetContentOffset(&current);
    if (current == samples)
        return S_FALSE;
    CStream* first = m_streams.front();
    // The count becomes a time of its own and is added to the start: a start at sample 48000 and a
    // count of -12000 give 36000.
    CXTime shift(first->GetConverter(), std::int64_t{0});
    shift.SetSamples(samples, 0);
    CXTime start = first->GetAbsStart();
    start += shift;
    // Refused before the stream is touched, so a position ahead of time zero leaves the clip as it
    // was.
    if (start.IsNegative())
        return E_INVALIDARG;
    return first->SetStartKeepEvents(start);
}

namespace {

// The first audio event's absolute start in samples; false when the stream
// holds none.
bool FirstAudioStartSamples(CStream* stream, std::int32_t* start) {
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        if (stream->GetEventClass(i) == 1) {
            stream->GetEventSamples(i, start, nullptr);
            return true;
        }
    }
    return false;
}

}  // namespace

// How far the clip's start lies after its first audio event: a start at 44100 and an event at
// 40000 give 4100. The result is zero when there is no stream, no audio event, or a lead stream in
// tick form.
HRESULT CClip::GetStartOffsetSamples(std::int32_t* samples) {
    if (!samples)
        return E_POINTER;
    *samples = 0;
    CStream* first = m_streams.empty() ? nullptr : m_streams.front();
    if (!first || first->GetStart().IsTickForm())
        return S_OK;
    std::int32_t audioStart = 0;
    if (!FirstAudioStartSamples(first, &audioStart))
        return S_OK;
    const std::int64_t clipStart = first->GetAbsStart().GetSamples(nullptr, 0);
    *samples = static_cast<std::int32_t>(std::clamp<std::int64_t>(clipStart - audioStart, INT32_MIN, INT32_MAX));
    return S_OK;
}

HRESULT CClip::SetStartOffsetSamples(std::int32_t samples) {
    CStream* first = m_streams.empty() ? nullptr : m_streams.front();
    std::int32_t audioStart = 0;
    if (!first || first->GetStart().IsTickForm() || !FirstAudioStartSamples(first, &audioStart))
        return E_FAIL;
    std::int32_t current = 0;
    GetStartOffsetSamples(&current);
    if (current == samples)
        return S_FALSE;
    // The inverse of GetStartOffsetSamples: an event at 40000 and an offset of 4100 put the start
    // at 44100. The sum is formed in 64 bits because both parts are 32-bit values.
    const std::int64_t target = std::int64_t{audioStart} + samples;
    if (target < 0)
        return E_INVALIDARG;
    // Copied before the start moves and set again afterwards, so the stream keeps its length
    // whatever the move does to it.
    const CXTime length(first->GetLength());
    CXTime start(first->GetConverter(), std::int64_t{0});
    start.SetSamples(target, 0);
    first->SetAbsStart(start);
    first->SetLength(length, 0);
    return S_OK;
}

// Puts a stream into the list and chooses its place so that the front one can act as lead. Null
// and a stream already listed are refused; CheckStreams counts on each stream appearing once.
HRESULT CClip::AddStream(CStream* stream) {
    if (!stream || std::find(m_streams.begin(), m_streams.end(), stream) != m_streams.end())
        return E_INVALIDARG;
    if (m_streams.empty()) {
        m_streams.push_back(stream);
        return S_OK;
    }
    bool first = false;
    switch (stream->GetStreamClass()) {
        // Goes to the front whatever is there, so the latest MIDI or audio stream added is the
        // lead.
        case CStream::kClassMidi:
        case CStream::kClassAudio:
            first = true;
            break;
        // An empty stream takes the front only from automation; behind MIDI, audio or another
        // empty stream it joins the end.
        case CStream::kClassEmpty:
            first = m_streams.front()->GetStreamClass() == CStream::kClassAutomation;
            break;
        default:
            break;
    }
    if (first)
        m_streams.insert(m_streams.begin(), stream);
    else
        m_streams.push_back(stream);
    return S_OK;
}

// The order of the remaining streams is kept, so removing the front one makes the next in line the
// lead. The stream itself is not released.
HRESULT CClip::RemoveStream(CStream* stream) {
    for (auto i = m_streams.size(); i-- > 0;) {
        if (m_streams[i] == stream) {
            m_streams.erase(m_streams.begin() + static_cast<std::ptrdiff_t>(i));
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// Compares the list with what the track holds. S_FALSE means a stream has another parent, or that
// there are streams but no track; E_FAIL means the list and the track disagree or the order is
// wrong.
HRESULT CClip::CheckStreams(IStreamTrack* track) {
    CBaseSeqCont* container = track ? track->GetTrackContainer() : nullptr;
    for (auto i = m_streams.size(); i-- > 0;)
        if (m_streams[i]->GetParent() != container)
            return S_FALSE;
    if (!track)
        return m_streams.empty() ? S_OK : S_FALSE;
    std::size_t found = 0;
    const std::int32_t n = track->GetStreamCount();
    for (std::int32_t i = 0; i < n; ++i) {
        CStream* s = track->GetStreamAt(i);
        CClip* clip = s ? s->GetClipPtr() : nullptr;
        // Clips are matched by id and not by address, so a stream whose clip is another object
        // with the same id is counted as well.
        if (!clip || !(clip->m_guid == m_guid))
            continue;
        if (std::find(m_streams.begin(), m_streams.end(), s) == m_streams.end())
            return E_FAIL;
        ++found;
    }
    // The loop catches a stream on the track that the list lacks; this catches the opposite. Three
    // listed and two found means one is not on the track.
    if (found != m_streams.size())
        return E_FAIL;
    // Automation may stand at the front only when it is the clip's sole stream, the order
    // AddStream keeps.
    if (m_streams.size() > 1 && m_streams.front()->GetStreamClass() == CStream::kClassAutomation)
        return E_FAIL;
    return S_OK;
}

HRESULT CClip::GetStreamCount(std::int32_t* count) {
    if (!count)
        return E_POINTER;
    *count = static_cast<std::int32_t>(m_streams.size());
    return S_OK;
}

HRESULT CClip::GetStream(std::int32_t index, CStream** out) {
    // The cast turns a negative index into a very large number, so one comparison covers both
    // ends.
    if (!out || static_cast<std::uint32_t>(index) >= m_streams.size())
        return E_INVALIDARG;
    *out = m_streams[static_cast<std::size_t>(index)];
    return S_OK;
}

// Copies the settings but not the id, the streams, the automation targets or the loop mirror flag.
// The object passed must be a CClip, as the cast does not check; a null pointer stays null through
// it and is caught below.
HRESULT CClip::CopyAttributesTo(IClip* other) {
    auto* target = static_cast<CClip*>(other);
    if (!target)
        return E_POINTER;
    target->m_start = m_start;
    target->m_end = m_end;
    target->m_fadeIn = m_fadeIn;
    target->m_fadeOut = m_fadeOut;
    target->m_fadeInCurve = m_fadeInCurve;
    target->m_fadeOutCurve = m_fadeOutCurve;
    target->m_flags = m_flags;
    target->m_envelopeExcluded = m_envelopeExcluded;
    target->m_layer = m_layer;
    target->m_hasLayer = m_hasLayer;
    target->m_clipValue = m_clipValue;
    return S_OK;
}

// Clears the bits in mask, then sets those in value. Flags 0x0F with mask 0x0C and value 0x04
// become 0x07. Bits of value outside the mask are set too, so callers keep value within it.
HRESULT CClip::SetFlags(std::uint32_t mask, std::uint32_t value) {
    m_flags = (m_flags & ~mask) | value;
    return S_OK;
}

// Here the count is taken away from the absolute start: a start at 48000 and a count of 1000 give
// an origin of 47000. An origin below zero is refused, and one already in place returns S_FALSE.
HRESULT CClip::SetStartOffset(std::int64_t samples) {
    CStream* first = m_streams.empty() ? nullptr : m_streams.front();
    if (!first || first->GetStart().IsTickForm())
        return E_FAIL;
    const std::int64_t target = first->GetAbsStart().GetSamples(nullptr, 0) - samples;
    if (target < 0)
        return E_INVALIDARG;
    if (first->GetAbsOffset().GetSamples(nullptr, 0) == target)
        return S_FALSE;
    CXTime origin(first->GetConverter(), std::int32_t{0});
    origin.SetSamples(target, 0);
    return first->SetStartKeepEvents(origin);
}

// One common bit is enough; the mask need not match in full.
std::int32_t CClip::TestFlags(std::uint32_t mask) {
    return (m_flags & mask) != 0 ? 1 : 0;
}

// Clones the streams onto the target track and fills map from each original to its copy. One audio
// stream, or else a MIDI one, is cloned first without a clip, and the clip of that copy is handed
// to the remaining clones so that they join it.
HRESULT CClip::Duplicate(IStreamTrack*, IStreamTrack* targetTrack, std::int32_t mode,
                         CDict<CStream*, CStream*>* map) {
    if (!map)
        return E_POINTER;
    map->RemoveAll();
    // A working copy, since the primary stream is erased from it while the clip keeps its own
    // list.
    std::vector<CStream*> work = m_streams;
    if (work.empty())
        return E_FAIL;
    auto pick = [&work](std::int32_t cls) {
        return std::find_if(work.begin(), work.end(),
                            [cls](CStream* s) { return s->GetStreamClass() == cls; });
    };
    auto primary = pick(CStream::kClassAudio);
    if (primary == work.end())
        primary = pick(CStream::kClassMidi);
    CClip* newClip = nullptr;
    if (primary != work.end()) {
        CStream* copy = (*primary)->Clone(targetTrack, mode, 1, nullptr);
        if (copy) {
            map->SetAt(*primary, copy);
            newClip = copy->GetClipPtr();
        }
        work.erase(primary);
    }
    // The streams after the primary are cloned in mode 2 when the caller asked for mode 1; other
    // modes pass through unchanged.
    const std::int32_t envelopeMode = mode == 1 ? 2 : mode;
    for (CStream* s : work) {
        CStream* copy = s->Clone(targetTrack, envelopeMode, 1, newClip);
        if (!copy)
            continue;
        // Without a primary copy, the first clone that succeeds supplies the clip for those after
        // it. Streams that cannot be cloned are skipped and do not appear in map.
        if (!newClip)
            newClip = copy->GetClipPtr();
        map->SetAt(s, copy);
    }
    if (!newClip)
        return E_FAIL;
    CopyAttributesTo(newClip);
    // Copied separately because CopyAttributesTo leaves this flag out.
    newClip->m_loopClipMirror = m_loopClipMirror;
    return S_OK;
}

// Exchanges everything that makes up the clip, id and targets included, so each object takes on
// the other's identity. The reference count and the outer object stay where they are, because they
// belong to the object that callers point to.
HRESULT CClip::SwapWith(CClip* other) {
    if (!other)
        return E_POINTER;
    std::swap(m_start, other->m_start);
    std::swap(m_end, other->m_end);
    m_streams.swap(other->m_streams);
    std::swap(m_fadeIn, other->m_fadeIn);
    std::swap(m_fadeOut, other->m_fadeOut);
    std::swap(m_fadeInCurve, other->m_fadeInCurve);
    std::swap(m_fadeOutCurve, other->m_fadeOutCurve);
    std::swap(m_targets, other->m_targets);
    std::swap(m_guid, other->m_guid);
    std::swap(m_loopClipMirror, other->m_loopClipMirror);
    std::swap(m_flags, other->m_flags);
    std::swap(m_envelopeExcluded, other->m_envelopeExcluded);
    std::swap(m_layer, other->m_layer);
    std::swap(m_hasLayer, other->m_hasLayer);
    std::swap(m_clipValue, other->m_clipValue);
    return S_OK;
}

// The version in the tag selects one of two records, and the same calls serve for reading and
// writing. The order and sizes of the exchanges are the file format and cannot change within a
// version.
HRESULT CClip::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    HRESULT hr = S_OK;
    switch (persist_ids::TagVersion(tag)) {
        case 0: {
            // Goes through a local variable, so the member is changed only on reading and only
            // once all seven fields have arrived.
            BOOL mirror = m_loopClipMirror ? 1 : 0;
            if (FAILED(hr = ddx->ExchangeBytes(4, &m_start)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_end)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_fadeIn)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_fadeOut)) ||
                FAILED(hr = ddx->ExchangeBool(&mirror)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_fadeInCurve)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &m_fadeOutCurve)))
                return hr;
            if (!ddx->IsWriting()) {
                m_loopClipMirror = mirror ? 1 : 0;
                // A damaged file may hold what the setters never store.
                m_fadeIn = std::max(m_fadeIn, 0);
                m_fadeOut = std::max(m_fadeOut, 0);
                if (!IsKnownCurve(m_fadeInCurve))
                    m_fadeInCurve = kCurveDefault;
                if (!IsKnownCurve(m_fadeOutCurve))
                    m_fadeOutCurve = kCurveDefault;
            }
            return S_OK;
        }
        case 1: {
            // Only the low 8 flag bits are stored. Reading replaces the whole word, so flags of
            // 0x1FF come back as 0xFF.
            std::uint8_t low = static_cast<std::uint8_t>(m_flags & 0xFF);
            if (FAILED(hr = ddx->ExchangeBytes(1, &low)))
                return hr;
            if (!ddx->IsWriting())
                m_flags = low;
            return S_OK;
        }
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}
