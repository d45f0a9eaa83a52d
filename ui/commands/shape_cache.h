// The drawing cache of one automation envelope: its nodes in drawing form (time, stored value,
// identity, selection), the envelope's parameter description, and the node selection saved
// across rebuilds of the list. The clips pane and the bus lanes keep one per envelope they
// draw; they fill it from the envelope and draw from it. Heights run from 0.0 at the bottom to
// 1.0 at the top; gain envelopes store fader positions and are drawn through the fader law.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "model/time/cached_time.h"
#include "model/time/xtime.h"
#include "platform/com/guid.h"
#include "platform/ui/win_types.h"

class CStream;

// One envelope node as drawn.
class CShapeCacheItem {
public:
    // Stores a value; unless raw, a gain-taper node stores the fader position of twice the value.
    void SetValue(double v, bool raw);
    void Set(std::int32_t newId, const CXTime& newTime, double v, std::int32_t newSubId, bool raw);

    double originalValue = 0.0;
    double value = 0.0;
    std::int32_t id = 1;
    std::int32_t subId = -1;
    std::int32_t selected = 0;
    std::int32_t inverted = 0;
    // 1: a gain node drawn through the fader law; anything else is linear.
    std::int32_t taper = 0;
    CachedTime time;
    CXTime originalTime{nullptr, std::int32_t{0}};
};

// One saved selected node.
struct SShapeSelection {
    std::int32_t subId = -1;
    std::int32_t index = 0;
    std::int32_t id = 0;
};

// The parameter an envelope automates, as the automation library describes it.
struct SShapeParam {
    GUID paramGuid{};
    std::uint32_t paramNumber = 0;
    GUID containerGuid{};
    std::uint32_t containerNumber = 0;
    GUID headerGuid{};
    std::uint32_t headerNumber = 0;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
};

class CShapeCache {
public:
    using NodeList = std::list<CShapeCacheItem>;
    using NodePos = NodeList::iterator;
    using ConstNodePos = NodeList::const_iterator;

    CShapeCache() = default;

    // The nodes, to read.
    const NodeList& Nodes() const { return m_nodes; }
    // The nodes, to change (their times, values, selection or the list itself). Every call, and
    // every other member that can change a node, takes a new edit stamp: a drawing kept from an
    // earlier stamp is stale. Changes go through a reference taken after the last drawing.
    NodeList& EditNodes() {
        Touch();
        return m_nodes;
    }
    // A number no other cache and no earlier state of this one had (a copy takes a new one).
    std::uint64_t GetEditStamp() const { return m_stamp.value; }
    // Takes a new stamp.
    void Touch();

    // Copies the GUID into the description and takes the range.
    void SetHeader(const GUID& guid, const CXTime& start, const CXTime& end);

    // The node at or after a sample position, or the end of the list. The changing forms take a
    // new stamp (the node found may be changed through them).
    NodePos FindNodeAtOrAfterTime(std::int64_t samples);
    ConstNodePos FindNodeAtOrAfterTime(std::int64_t samples) const;
    // The node before the first node later than the position; the end of the list when that
    // first later node is the first node or when no node lies later.
    NodePos FindNodeBeforeTime(std::int64_t samples);
    ConstNodePos FindNodeBeforeTime(std::int64_t samples) const;
    bool GetNextNode(const CShapeCacheItem& item, CShapeCacheItem** out);
    bool GetPreviousNode(const CShapeCacheItem& item, CShapeCacheItem** out);
    std::int32_t IsNextNodeSelected(const CShapeCacheItem& item);

    void ClearNodeSelection();
    void SaveNodeSelection();
    // Selects the saved nodes whose index, id and sub-id still match; an index outside the list
    // stops it there and keeps the saved entries.
    void RestoreNodeSelection();
    void SaveSelectionAndEmpty();
    void RestoreSelectionAndValidate();
    // Where every node's drag starts.
    void SyncNodeTimes();

    // The height of the parameter's default value.
    double GetDefaultNormalizedValue() const;
    // Decided on first use and kept.
    bool IsInvertedDisplay();
    bool IsParamKindFull() const;
    bool IsParamKindCentred() const;
    bool IsParamKindZero() const;
    // One of the three gain parameters.
    static bool IsGainParam(const GUID& guid);

    // Non-zero while the envelope is the selected one (drawn bolder).
    std::uint32_t word = 0;
    std::int32_t valid = 0;
    // The envelope's colour, and the envelope stream the view drew the cache from (borrowed;
    // null for a cache no view bound).
    COLORREF colour = 0;
    CStream* stream = nullptr;
    SShapeParam param;
    CXTime rangeStart{nullptr, std::int32_t{0}};
    CXTime rangeEnd{nullptr, std::int32_t{0}};
    std::vector<SShapeSelection> savedSelection;
    std::int32_t invertedCache = -1;

private:
    static std::uint64_t NextStamp();
    // Fresh when made, copied or assigned.
    struct SEditStamp {
        SEditStamp() : value(NextStamp()) {}
        SEditStamp(const SEditStamp&) : value(NextStamp()) {}
        SEditStamp& operator=(const SEditStamp&) {
            value = NextStamp();
            return *this;
        }
        std::uint64_t value;
    };

    NodeList m_nodes;
    SEditStamp m_stamp;
};

// The drawn height of a stored value, and back.
double MapEnvelopeDisplayValue(const CShapeCacheItem& item, double value);
double UnmapEnvelopeDisplayValue(const CShapeCacheItem& item, double height);

// Whether the surround configuration of the active project wraps, and its wrap angle in
// degrees; the default height of a centred parameter asks it. By default the active project's
// configuration answers: it wraps when it has a speaker format with more than two channels.
// Null puts that default back.
using SurroundWrapQuery = bool (*)(double* angle);
void SetShapeCacheSurroundWrapQuery(SurroundWrapQuery query);
// The view setting "DisplayLeftOnTopForMIDIPanEnvelopes" of the "Envelopes" key (default 1):
// MIDI pan envelopes drawn with left on top. Read once and kept for the process.
int GetDisplayLeftOnTopForMidiPanEnvelopes();
// Keeps the value and writes it only when it differs from the kept one.
void SetDisplayLeftOnTopForMidiPanEnvelopes(int value);
// Forgets the kept option so that the next read goes to the registry again (tests).
void ForgetDisplayLeftOnTopForMidiPanEnvelopes();
