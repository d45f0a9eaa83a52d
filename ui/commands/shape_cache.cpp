/*
 * Keeps the nodes of an envelope in a time-ordered list and answers the questions a view asks when
 * drawing or editing them: which node lies at a position, how high a value is drawn, and where the
 * default value sits. Changes to the list go through EditNodes, which takes a new stamp from a
 * counter shared by all caches, so a view can tell that its drawing is stale. For a rebuild,
 * SaveSelectionAndEmpty runs first, the owner refills the list, and RestoreSelectionAndValidate
 * puts the selection back. The default height and the drawing direction depend on the parameter's
 * GUID, with help from the surround setup and a registry setting.
 */
#include "ui/commands/shape_cache.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "audio/data/laws/gain_law.h"
#include "audio/graph/surround_config.h"
#include "foundation/settings/reg_key.h"
#include "interfaces/project_document.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "ui/shell/quorvane_app.h"

namespace {

using platform::com::guidOf;

// These lists sort parameters into kinds by GUID. The gain, full, centred and zero lists choose a
// default height when the parameter gives no range; the inverted list turns the drawing upside
// down.
constexpr GUID kGainParams[] = {guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"),
                                guidOf("934C883C-1D13-11D4-854E-009027DC745A"),
                                guidOf("F2E61C62-284F-11D4-8550-009027DC745A")};
constexpr GUID kFullParams[] = {guidOf("3397148B-64E8-4F21-835E-D1BC428B654E"),
                                guidOf("50EF9480-CDBF-4F40-B211-9B22938D6ADA")};
constexpr GUID kCentredParams[] = {guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88"),
                                   guidOf("33381FE0-87FB-4F44-9C17-3A604E6E2A53")};
constexpr GUID kZeroParams[] = {guidOf("F3F0D3B7-F075-4FFB-8FB1-18AE38E53C0D"),
                                guidOf("897B6960-9F58-46B0-A75E-C53EF4439D0F")};
constexpr GUID kInvertedParams[] = {guidOf("B7BDD950-001C-11D4-8544-009027DC745A"),
                                    guidOf("F70B12D4-284F-11D4-8550-009027DC745A"),
                                    guidOf("E7C35994-2A89-11D4-8552-009027DC745A")};
constexpr GUID kMidiControllerParam = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
// Controller 10 is pan in the MIDI standard.
constexpr std::uint32_t kPanController = 10;

template <std::size_t N>
bool IsOneOf(const GUID& guid, const GUID (&list)[N]) {
    return std::find(std::begin(list), std::end(list), guid) != std::end(list);
}

// A missing link anywhere from the application to the surround configuration counts as not
// wrapping. The angle is written only when the result is true, so callers must not read it
// otherwise.
bool ActiveProjectWraps(double* angle) {
    CQuorvaneApp* app = GetQuorvaneApp();
    IProjectDocument* document = app ? app->GetActiveProjectDocument() : nullptr;
    CSeq* seq = document ? document->GetSeq() : nullptr;
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    CSurroundConfig* config = topology ? topology->GetSurroundConfigPtr() : nullptr;
    std::vector<std::uint32_t> channels;
    if (!config || FAILED(config->GetChannelOrder(&channels)) || channels.size() <= 2)
        return false;
    *angle = config->GetWrapAngle();
    return true;
}

SurroundWrapQuery g_wrapQuery = nullptr;

// The time searches and the neighbour lookups compare nodes by this sample position, so two times
// that fall on the same sample count as equal.
std::int64_t NodeSamples(const CShapeCacheItem& item) {
    return item.time.Get(CachedTime::kSeconds).GetSamples(nullptr, 0);
}

}  // namespace

void SetShapeCacheSurroundWrapQuery(SurroundWrapQuery query) { g_wrapQuery = query; }

namespace {

// Holds -1 until the setting is read. The reader, the setter and the reset share this one variable
// through the returned reference.
int& CachedLeftOnTop() {
    static int value = -1;
    return value;
}

}  // namespace

int GetDisplayLeftOnTopForMidiPanEnvelopes() {
    int& cached = CachedLeftOnTop();
    if (cached < 0) {
        CAppRegKey key(u"Envelopes", 0, kRegRootCurrentUser, FALSE);
        cached = static_cast<int>(key.GetDWord(u"DisplayLeftOnTopForMIDIPanEnvelopes", 1));
    }
    return cached;
}

void SetDisplayLeftOnTopForMidiPanEnvelopes(int value) {
    // Going through the getter loads the stored setting first if needed, so an unchanged value
    // causes no registry write even on the first call.
    if (GetDisplayLeftOnTopForMidiPanEnvelopes() == value)
        return;
    CachedLeftOnTop() = value;
    CAppRegKey key(u"Envelopes", 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(u"DisplayLeftOnTopForMIDIPanEnvelopes", static_cast<std::uint32_t>(value));
}

void ForgetDisplayLeftOnTopForMidiPanEnvelopes() { CachedLeftOnTop() = -1; }

// ---- nodes

void CShapeCacheItem::SetValue(double v, bool raw) {
    // The taper is read here, so it must be set before the value. A value of 0.5 is stored as the
    // fader position of gain 1.0, and MapEnvelopeDisplayValue halves that gain to draw it at
    // height 0.5 again.
    if (raw || taper != 1)
        value = v;
    else
        value = GainToFaderPosition(static_cast<float>(2.0 * v));
}

// Leaves the selection, taper, inversion and drag origin as they were; SyncNodeTimes sets the
// origin.
void CShapeCacheItem::Set(std::int32_t newId, const CXTime& newTime, double v, std::int32_t newSubId, bool raw) {
    id = newId;
    time.Set(newTime);
    SetValue(v, raw);
    subId = newSubId;
}

double MapEnvelopeDisplayValue(const CShapeCacheItem& item, double value) {
    double h = value;
    // The law is applied before the inversion: a gain of 1.5 gives 0.75, or 0.25 when inverted.
    // Gains above 2.0 are held at the top edge, while linear values are not limited.
    if (item.taper == 1)
        h = std::min(FaderPositionToGain(static_cast<float>(value)) * 0.5, 1.0);
    return item.inverted ? 1.0 - h : h;
}

double UnmapEnvelopeDisplayValue(const CShapeCacheItem& item, double height) {
    // Undoes MapEnvelopeDisplayValue in reverse order, so the inversion has to come off before the
    // fader law is applied.
    double v = item.inverted ? 1.0 - height : height;
    if (item.taper == 1)
        v = std::min(GainToFaderPosition(static_cast<float>(2.0 * v)), 1.0);
    return v;
}

// ---- the cache

void CShapeCache::SetHeader(const GUID& guid, const CXTime& start, const CXTime& end) {
    // Only the header GUID is replaced. The parameter GUID that decides the kind stays, and no
    // stamp is taken because no node changes.
    param.headerGuid = guid;
    rangeStart = start;
    rangeEnd = end;
}

std::uint64_t CShapeCache::NextStamp() {
    // User-interface thread only, like the caches.
    static std::uint64_t last = 0;
    // One counter serves all caches, so equal stamps cannot come from two different ones.
    return ++last;
}

void CShapeCache::Touch() { m_stamp.value = NextStamp(); }

CShapeCache::ConstNodePos CShapeCache::FindNodeAtOrAfterTime(std::int64_t samples) const {
    // The first match is the nearest only because the list is in time order. With nodes at 100,
    // 200 and 300, position 200 finds 200, 250 finds 300, and 301 finds the end.
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it)
        if (NodeSamples(*it) >= samples)
            return it;
    return m_nodes.end();
}

CShapeCache::NodePos CShapeCache::FindNodeAtOrAfterTime(std::int64_t samples) {
    const ConstNodePos found = std::as_const(*this).FindNodeAtOrAfterTime(samples);
    // Erasing an empty range removes nothing; it turns the const iterator into one that can change
    // the node. The as_const above selects the const search, without which this function would
    // call itself.
    return EditNodes().erase(found, found);
}

CShapeCache::ConstNodePos CShapeCache::FindNodeBeforeTime(std::int64_t samples) const {
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        // The comparison is strict, so a node exactly at the position counts as before it: with
        // nodes at 100, 200 and 300, position 200 gives 200, while 50 and 300 both give the end.
        if (NodeSamples(*it) > samples)
            return it == m_nodes.begin() ? m_nodes.end() : std::prev(it);
    }
    // No node lies after the position.
    return m_nodes.end();
}

CShapeCache::NodePos CShapeCache::FindNodeBeforeTime(std::int64_t samples) {
    const ConstNodePos found = std::as_const(*this).FindNodeBeforeTime(samples);
    return EditNodes().erase(found, found);
}

// The item is matched by position, id and sub-id, not by address, so a copy of a node works too.
// The last node has no successor and gives false. A null out only asks whether there is one;
// otherwise it receives a pointer into the list, good until that node is removed.
bool CShapeCache::GetNextNode(const CShapeCacheItem& item, CShapeCacheItem** out) {
    const std::int64_t at = NodeSamples(item);
    NodeList& nodes = EditNodes();
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        const auto next = std::next(it);
        if (next == nodes.end())
            break;
        if (NodeSamples(*it) == at && it->id == item.id && it->subId == item.subId) {
            if (out)
                *out = &*next;
            return true;
        }
    }
    return false;
}

bool CShapeCache::GetPreviousNode(const CShapeCacheItem& item, CShapeCacheItem** out) {
    const std::int64_t at = NodeSamples(item);
    NodeList& nodes = EditNodes();
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        // On a reverse iterator, next is the node earlier in time. The first node therefore has no
        // predecessor and gives false.
        const auto previous = std::next(it);
        if (previous == nodes.rend())
            break;
        if (NodeSamples(*it) == at && it->id == item.id && it->subId == item.subId) {
            if (out)
                *out = &*previous;
            return true;
        }
    }
    return false;
}

std::int32_t CShapeCache::IsNextNodeSelected(const CShapeCacheItem& item) {
    // Read through a const reference, so asking takes no new stamp. An item that is last or not
    // found gives 0.
    const NodeList& nodes = m_nodes;
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        const auto next = std::next(it);
        if (next == nodes.end())
            break;
        if (it->value == item.value && it->id == item.id && it->subId == item.subId)
            return next->selected;
    }
    return 0;
}

void CShapeCache::ClearNodeSelection() {
    for (CShapeCacheItem& node : EditNodes())
        node.selected = 0;
}

void CShapeCache::SaveNodeSelection() {
    savedSelection.clear();
    std::int32_t index = 0;
    for (const CShapeCacheItem& node : m_nodes) {
        if (node.selected)
            savedSelection.push_back({node.subId, index, node.id});
        // Counts unselected nodes too, because the index is the place in the whole list: with the
        // second and fourth nodes selected, 1 and 3 are saved.
        ++index;
    }
}

void CShapeCache::RestoreNodeSelection() {
    // Leaves before EditNodes, so a restore with nothing saved does not make a drawing stale.
    if (savedSelection.empty())
        return;
    NodeList& nodes = EditNodes();
    const std::int32_t count = static_cast<std::int32_t>(nodes.size());
    for (const SShapeSelection& saved : savedSelection) {
        if (saved.index < 0 || saved.index >= count)
            return;  // the list is shorter than it was: keep what was saved
        auto node = std::next(nodes.begin(), saved.index);
        // A node that changed identity at that index is skipped and its entry is dropped with the
        // rest at the end. Nodes already selected are not cleared.
        if (node->id == saved.id && node->subId == saved.subId)
            node->selected = 1;
    }
    savedSelection.clear();
}

void CShapeCache::SaveSelectionAndEmpty() {
    // The selection lives in the nodes, so it must be saved before they are cleared.
    SaveNodeSelection();
    EditNodes().clear();
    valid = 0;
}

void CShapeCache::RestoreSelectionAndValidate() {
    RestoreNodeSelection();
    valid = 1;
}

void CShapeCache::SyncNodeTimes() {
    for (CShapeCacheItem& node : EditNodes()) {
        node.originalTime = node.time.GetValue();
        node.originalValue = node.value;
    }
}

bool CShapeCache::IsGainParam(const GUID& guid) { return IsOneOf(guid, kGainParams); }

bool CShapeCache::IsParamKindFull() const { return IsOneOf(param.paramGuid, kFullParams); }

bool CShapeCache::IsParamKindCentred() const { return IsOneOf(param.paramGuid, kCentredParams); }

bool CShapeCache::IsParamKindZero() const { return IsOneOf(param.paramGuid, kZeroParams); }

double CShapeCache::GetDefaultNormalizedValue() const {
    // A described range wins over the kind: 0 to 127 with a default of 100 gives about 0.79. Equal
    // limits, as in a fresh description, would divide by zero and so fall through to the kinds.
    if (param.maximum != param.minimum)
        return (static_cast<double>(param.defaultValue) - param.minimum) /
               (static_cast<double>(param.maximum) - param.minimum);
    if (IsGainParam(param.paramGuid))
        return 101.0 / 127.0;
    if (IsParamKindZero())
        return 0.0;
    if (IsParamKindCentred()) {
        double angle = 0.0;
        const SurroundWrapQuery query = g_wrapQuery ? g_wrapQuery : &ActiveProjectWraps;
        // With a wrapping layout the angle becomes a share of the full circle, so 90 degrees gives
        // 0.25; otherwise the centre is half height.
        return query(&angle) ? angle / 360.0 : 0.5;
    }
    if (IsParamKindFull())
        return 1.0;
    return 0.5;
}

bool CShapeCache::IsInvertedDisplay() {
    // Once decided, the answer ignores later changes of the pan setting or the parameter GUID
    // until invertedCache is set back to -1. A copied cache takes the answer with it.
    if (invertedCache < 0) {
        bool inverted = IsOneOf(param.paramGuid, kInvertedParams);
        // Only the low 24 bits hold the controller number compared here, so 0x0100000A still
        // matches 10.
        if (!inverted && param.paramGuid == kMidiControllerParam &&
            (param.paramNumber & 0xFFFFFF) == kPanController)
            inverted = GetDisplayLeftOnTopForMidiPanEnvelopes() != 0;
        invertedCache = inverted ? 1 : 0;
    }
    return invertedCache != 0;
}
