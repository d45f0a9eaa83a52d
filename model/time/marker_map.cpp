#include "model/time/marker_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <numeric>

#include "interfaces/time_map_project.h"
#include "interfaces/time_server.h"
#include "model/time/meter_map.h"
#include "model/time/bulk_load.h"
#include "model/time/tempo_map.h"
#include "model/time/time_math.h"
#include "model/time/xtime.h"

using vexil_time::ClampToInt32;
using vexil_time::SaturatingAdd;
using vexil_time::SaturatingMul;
using vexil_time::TruncToInt64;

namespace {

// The tonic of the major key with k sharps (k >= 0) or -k flats, at k or
// k + 12, as a pitch class counted from A.
constexpr std::int32_t kKeyTonic[12] = {3, 10, 5, 0, 7, 2, 9, 4, 11, 6, 1, 8};

constexpr const char16_t* kPitchClassNames[12] = {u"A",  u"A#", u"B", u"C",  u"C#", u"D",
                                                  u"D#", u"E",  u"F", u"F#", u"G",  u"G#"};

std::int32_t TonicOfKey(std::int32_t key) {
    // Keys beyond seven sharps or flats (a meter entry may hold any byte)
    // follow the circle of fifths on, instead of reading past the table.
    return kKeyTonic[((key % 12) + 12) % 12];
}

bool SameMarker(const CMarker& a, const CMarker& b) {
    return a.time == b.time && a.kind == b.kind && a.pitch == b.pitch && a.name == b.name;
}

}  // namespace

CString GetPitchClassName(const CMarker& marker) {
    if (marker.pitch < 0 || marker.pitch > 11)
        return CString();
    return CString(kPitchClassNames[marker.pitch]);
}

CMarkerMap::CMarkerMap(ITimeMapProject* project)
    : CZrbPersistObject(static_cast<std::uint32_t>(kClassId) << 16 | kVersion),
      m_project(project) {}

CMarkerMap* CMarkerMap::Create(ITimeMapProject* project) {
    CMarkerMap* map = new (std::nothrow) CMarkerMap(project);
    if (!map)
        return nullptr;
    ITimeServer* server = project ? project->GetTimeServer() : nullptr;
    const CMeterMap* meter = server ? server->GetMeterMap() : nullptr;
    const CMeterEntry* first = meter ? meter->GetEntry(0) : nullptr;
    map->m_projectPitch = TonicOfKey(first ? first->key : 0);
    return map;
}

void CMarkerMap::Delete(CMarkerMap* map) {
    delete map;
}

CMarkerMap* CMarkerMap::Clone(ITimeMapProject* project) const {
    try {
        CMarkerMap* map = new CMarkerMap(project);
        try {
            map->m_markers = m_markers;
            map->m_pitchNames = m_pitchNames;
        } catch (const std::bad_alloc&) {
            delete map;
            return nullptr;
        }
        map->m_projectPitch = m_projectPitch;
        map->m_setting = m_setting;
        return map;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void CMarkerMap::Swap(CMarkerMap& other) {
    m_markers.swap(other.m_markers);
    std::swap(m_nameLetter, other.m_nameLetter);
    std::swap(m_nameNumber, other.m_nameNumber);
    std::swap(m_projectPitch, other.m_projectPitch);
    std::swap(m_setting, other.m_setting);
    m_pitchNames.swap(other.m_pitchNames);
    ++m_changes;
    ++other.m_changes;
}

CString CMarkerMap::GetPitchName(std::uint32_t key) const {
    const auto found = m_pitchNames.find(key);
    return found == m_pitchNames.end() ? CString() : found->second;
}

ITimeServer* CMarkerMap::GetTimeServer() const {
    return m_project ? m_project->GetTimeServer() : nullptr;
}

CMarker* CMarkerMap::GetMarker(int i) {
    return i >= 0 && i < GetCount() ? &m_markers[i] : nullptr;
}

const CMarker* CMarkerMap::GetMarker(int i) const {
    return i >= 0 && i < GetCount() ? &m_markers[i] : nullptr;
}

int CMarkerMap::SetMarker(int i, const CMarker& marker, bool sort) {
    if (i < 0 || i >= GetCount())
        return 0;
    m_markers[i] = marker;
    ++m_changes;
    if (sort)
        Sort();
    return 1;
}

int CMarkerMap::AddMarker(const CMarker& marker) {
    const std::int64_t t = GetMarkerTicks(marker);
    int at = FindMarkerAtOrBefore(t);
    while (at < GetCount() && GetMarkerTicks(m_markers[at]) <= t)
        ++at;
    try {
        m_markers.insert(m_markers.begin() + at, marker);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    ++m_changes;
    return 1;
}

int CMarkerMap::AddLoadedMarkers(std::vector<CMarker> markers) {
    try {
        vexil_time::MergeSorted(
            m_markers, std::move(markers), [this](const CMarker& m) { return GetMarkerTicks(m); },
            vexil_time::SameKey::After);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    ++m_changes;
    return 1;
}

int CMarkerMap::RemoveMarker(int i) {
    if (i < 0 || i >= GetCount())
        return 0;
    m_markers.erase(m_markers.begin() + i);
    ++m_changes;
    return 1;
}

int CMarkerMap::SetCount(int n) {
    ++m_changes;
    if (n < 1) {
        std::vector<CMarker>().swap(m_markers);
        return 1;
    }
    try {
        m_markers.resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

void CMarkerMap::Sort() {
    // A stable sort: markers at equal times keep the order they had, as
    // AddMarker placed them, whatever moved around them.
    const std::size_t n = m_markers.size();
    if (n < 2)
        return;
    std::vector<std::int64_t> key(n);
    for (std::size_t i = 0; i < n; ++i)
        key[i] = GetMarkerTicks(m_markers[i]);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&key](std::size_t a, std::size_t b) { return key[a] < key[b]; });
    std::vector<CMarker> sorted;
    sorted.reserve(n);
    for (std::size_t i : order)
        sorted.push_back(std::move(m_markers[i]));
    m_markers.swap(sorted);
}

std::int64_t CMarkerMap::GetMarkerTicks(const CMarker& marker) const {
    ITimeServer* server = GetTimeServer();
    CXTime t(server, std::int64_t{0});
    switch (marker.kind) {
        case CMarker::kMusical:
            t.SetRawValue(static_cast<std::uint64_t>(marker.time));
            break;
        case CMarker::kSmpteLocked: {
            const CTempoMap* map = server ? server->GetTempoMap() : nullptr;
            if (!map)
                return 0;
            const double seconds =
                static_cast<double>(map->FramesToRefTime(static_cast<std::int32_t>(marker.time))) *
                1e-7;
            t.SetRawValue(std::bit_cast<std::uint64_t>(seconds));
            break;
        }
        case CMarker::kAbsolute:
            t.SetSamples(marker.time, 0);
            break;
        default:
            // A kind this program does not know (from a damaged or newer
            // file) stands at 0 and keeps its stored value.
            break;
    }
    return t.GetTicks64(nullptr);
}

void CMarkerMap::SetMarkerTime(CMarker* marker, const CXTime& time) const {
    if (!marker)
        return;
    switch (marker->kind) {
        case CMarker::kMusical:
            marker->time =
                static_cast<std::int64_t>(CXTime(nullptr, time.GetTicks64(nullptr)).GetRawValue());
            break;
        case CMarker::kSmpteLocked: {
            ITimeServer* server = GetTimeServer();
            const CTempoMap* map = server ? server->GetTempoMap() : nullptr;
            if (map)
                marker->time = map->RefTimeToFrames(time.GetRefTime(nullptr));
            break;
        }
        case CMarker::kAbsolute:
            marker->time = time.GetSamples(nullptr, 0);
            break;
        default:
            break;
    }
}

int CMarkerMap::FindMarkerAtOrBefore(std::int64_t uticks) const {
    const int n = GetCount();
    if (n == 0)
        return 0;
    if (GetMarkerTicks(m_markers[n - 1]) <= uticks)
        return n - 1;
    if (GetMarkerTicks(m_markers[0]) > uticks)
        return 0;
    // Marker lo is at or before the position, marker hi after it.
    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (GetMarkerTicks(m_markers[mid]) <= uticks)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

bool CMarker::IsEqual(const CMarker& other) const { return SameMarker(*this, other); }

int CMarkerMap::FindMarker(const CMarker& marker) const {
    const std::int64_t t = GetMarkerTicks(marker);
    const int n = GetCount();
    for (int i = t > 0 ? FindMarkerAtOrBefore(t - 1) : 0; i < n; ++i) {
        if (SameMarker(m_markers[i], marker))
            return i;
        if (GetMarkerTicks(m_markers[i]) > t)
            return -1;
    }
    return -1;
}

int CMarkerMap::Differs(const CMarkerMap& other) const {
    if (GetCount() != other.GetCount())
        return 1;
    for (int i = 0; i < GetCount(); ++i)
        if (!SameMarker(m_markers[i], other.m_markers[i]))
            return 1;
    return 0;
}

int CMarkerMap::RescaleSmpteMarkers(double oldRate, double newRate, std::int32_t oldOffset,
                                    std::int32_t newOffset) {
    // A rate of 0 (or not a number) would turn every frame into 0.
    if (!(oldRate > 0.0) || !(newRate > 0.0) || !std::isfinite(oldRate) || !std::isfinite(newRate))
        return 0;
    const double ratio = newRate / oldRate;
    int changed = 0;
    for (CMarker& m : m_markers) {
        if (m.kind != CMarker::kSmpteLocked)
            continue;
        const double scaled = (static_cast<double>(m.time) + oldOffset) * ratio + 0.5;
        std::int64_t frame = ClampToInt32(TruncToInt64(scaled)) - std::int64_t{newOffset};
        if (frame <= 0)
            frame = 0;
        frame = ClampToInt32(frame);
        if (frame != m.time) {
            m.time = frame;
            changed = 1;
        }
    }
    if (changed)
        ++m_changes;
    return changed;
}

void CMarkerMap::MakeAutoName(CString* buffer) {
    if (!buffer)
        return;
    m_nameNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nameNumber) + 1);
    buffer->Format(u"%c%i", static_cast<WCHAR>(u'A' + m_nameLetter), m_nameNumber);
}

void CMarkerMap::NextNameLetter() {
    if (m_nameNumber <= 0)
        return;
    m_nameLetter = m_nameLetter >= 25 ? 0 : m_nameLetter + 1;
    m_nameNumber = 0;
}

int CMarkerMap::AddMarkerAt(const CMarker& marker, std::int64_t uticks) {
    CMarker copy = marker;
    ITimeServer* server = GetTimeServer();
    SetMarkerTime(&copy, CXTime(server, uticks));
    return AddMarker(copy);
}

int CMarkerMap::CopyRange(CMarkerMap* destination, std::int64_t from, std::int64_t to,
                          int* heldMarkers) const {
    if (heldMarkers)
        *heldMarkers = 0;
    if (!destination)
        return 0;
    bool any = false;
    for (const CMarker& m : m_markers) {
        const std::int64_t t = GetMarkerTicks(m);
        if (t < from || t >= to)
            continue;
        if (!destination->AddMarkerAt(m, t - from))
            return 0;
        any = true;
    }
    if (heldMarkers)
        *heldMarkers = any ? 1 : 0;
    return 1;
}

int CMarkerMap::CutRange(CMarkerMap* destination, std::int64_t from, std::int64_t to, bool slide,
                         int* heldMarkers) {
    if (heldMarkers)
        *heldMarkers = 0;
    const int n = GetCount();
    if (n == 0)
        return 1;
    bool held = false;
    std::vector<int> cut;
    for (int i = FindMarkerAtOrBefore(from); i < n; ++i) {
        const std::int64_t t = GetMarkerTicks(m_markers[i]);
        if (t >= to)
            break;
        if (t < from) {
            // The marker in force where the range begins goes along at 0.
            if (destination && !destination->AddMarkerAt(m_markers[i], 0))
                return 0;
            continue;
        }
        held = true;
        if (destination && !destination->AddMarkerAt(m_markers[i], t - from))
            return 0;
        if (i != 0)
            cut.push_back(i);
    }
    for (auto it = cut.rbegin(); it != cut.rend(); ++it)
        m_markers.erase(m_markers.begin() + *it);
    if (!cut.empty())
        ++m_changes;
    if (slide) {
        ITimeServer* server = GetTimeServer();
        const std::int64_t delta = to - from;
        bool moved = false;
        for (CMarker& m : m_markers) {
            const std::int64_t t = GetMarkerTicks(m);
            if (t < to)
                continue;
            SetMarkerTime(&m, CXTime(server, t - delta));
            moved = true;
        }
        if (moved) {
            ++m_changes;
            Sort();
        }
    }
    if (heldMarkers)
        *heldMarkers = held ? 1 : 0;
    return 1;
}

int CMarkerMap::PasteRange(const CMarkerMap* source, std::int64_t at, std::int32_t count,
                           std::int64_t step, bool shift) {
    if (!source)
        return 0;
    // Taken first: the source may be this map.
    std::vector<std::pair<CMarker, std::int64_t>> pasted;
    try {
        pasted.reserve(source->m_markers.size());
        for (const CMarker& m : source->m_markers)
            pasted.emplace_back(m, source->GetMarkerTicks(m));
    } catch (const std::bad_alloc&) {
        return 0;
    }

    const std::int64_t total = SaturatingMul(count, step);
    const std::int64_t end = SaturatingAdd(at, total);
    int first = 0;
    while (first < GetCount() && GetMarkerTicks(m_markers[first]) < at)
        ++first;
    ++m_changes;
    if (!shift) {
        while (first < GetCount() && GetMarkerTicks(m_markers[first]) <= end)
            m_markers.erase(m_markers.begin() + first);
    } else {
        ITimeServer* server = GetTimeServer();
        for (int i = first; i < GetCount(); ++i)
            SetMarkerTime(&m_markers[i],
                          CXTime(server, SaturatingAdd(GetMarkerTicks(m_markers[i]), total)));
    }
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int64_t offset = SaturatingAdd(SaturatingMul(k, step), at);
        for (const auto& [marker, ticks] : pasted)
            if (!AddMarkerAt(marker, SaturatingAdd(ticks, offset)))
                return 0;
    }
    return 1;
}
