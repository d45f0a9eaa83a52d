// CMarkerMap: a project's named markers, kept sorted by time. Each marker is
// locked to musical time, to SMPTE frames or to absolute samples, and may
// carry a pitch that holds from its position on. The map also makes the
// automatic names of new markers. Owned by the project; edited on the
// user-interface thread under the transport-pausing edit guard, read by the
// views and the transport. No lock.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "platform/system/cstring.h"

class CXTime;
class ITimeMapProject;
struct ITimeServer;

struct CMarker {
    // Kinds: what `time` counts.
    enum : std::int32_t {
        kMusical = 0,      // a time value's 8 bytes (tick form: 48.16 ticks under the tag)
        kSmpteLocked = 1,  // whole frames from zero at the project rate, no offset
        kAbsolute = 2,     // a sample number
    };

    std::int64_t time = 0;
    std::int32_t kind = kMusical;
    CString name;
    std::int32_t pitch = -1;  // -1 none, else a pitch class 0..11 from A

    // Same time, kind, pitch and name.
    bool IsEqual(const CMarker& other) const;
};

// "A", "A#", ... "G#" for pitch classes 0..11; empty for anything else.
CString GetPitchClassName(const CMarker& marker);

class CMarkerMap : public CZrbPersistObject {
public:
    static constexpr std::uint16_t kClassId = 0x100c;
    static constexpr std::uint16_t kVersion = 0;

    // An empty map whose project pitch is the tonic of the key of the
    // project's first meter entry. Null when memory runs out.
    static CMarkerMap* Create(ITimeMapProject* project);
    static void Delete(CMarkerMap* map);
    CMarkerMap(const CMarkerMap&) = delete;
    CMarkerMap& operator=(const CMarkerMap&) = delete;
    // A copy for another project: markers and project pitch; automatic names
    // start again at A1. Null when memory runs out.
    CMarkerMap* Clone(ITimeMapProject* project) const;
    // Exchanges all contents; each map keeps its project.
    void Swap(CMarkerMap& other);

    // The project's key: -1 none, else a pitch class 0..11 from A.
    std::int32_t GetProjectPitch() const { return m_projectPitch; }
    void SetProjectPitch(std::int32_t key) {
        m_projectPitch = key;
        ++m_changes;
    }
    // Grows with every change made through the map's operations (not through a marker changed
    // in place), so that a display can tell whether to rebuild.
    std::uint32_t GetChangeCount() const { return m_changes; }
    // The map's own setting word, taken over from older files; stored only.
    std::uint32_t GetSetting() const { return m_setting; }
    void SetSetting(std::uint32_t value) { m_setting = value; }
    // Names older files give to pitch-marker keys; stored only. An empty
    // text for a key that has none.
    CString GetPitchName(std::uint32_t key) const;
    void SetPitchName(std::uint32_t key, const CString& name) { m_pitchNames[key] = name; }
    // The project's time server, which every marker time goes through.
    ITimeServer* GetTimeServer() const;

    int GetCount() const { return static_cast<int>(m_markers.size()); }
    // Marker i in place; null when i is out of range.
    CMarker* GetMarker(int i);
    const CMarker* GetMarker(int i) const;
    // Assigns marker i, re-sorting when asked. 0 for an index out of range.
    int SetMarker(int i, const CMarker& marker, bool sort);
    // Inserts a copy after every marker at or before its time. 0 when the
    // array cannot grow (map unchanged).
    int AddMarker(const CMarker& marker);
    // 0 for an index out of range.
    int RemoveMarker(int i);
    // Resizes; n < 1 empties. New markers are musical at 0, unnamed, no pitch.
    // 0 when memory runs out.
    int SetCount(int n);
    // Orders by time; markers at equal times keep their order.
    void Sort();

    // The marker's position as 48.16 ticks, through the project's time server.
    std::int64_t GetMarkerTicks(const CMarker& marker) const;
    // Stores a time into the marker in the unit of its kind.
    void SetMarkerTime(CMarker* marker, const CXTime& time) const;

    // The last marker at or before a 48.16 tick position; 0 when the map is
    // empty or the position lies before the first marker.
    int FindMarkerAtOrBefore(std::int64_t uticks) const;
    // The index of a marker equal to the given one (time, kind, pitch and
    // name), or -1.
    int FindMarker(const CMarker& marker) const;
    // 1 when the counts or any marker differ.
    int Differs(const CMarkerMap& other) const;

    // Keeps the SMPTE time of SMPTE-locked markers when the project's frame
    // rate or offset changes. 1 when a marker changed. Rates that are not
    // positive change nothing.
    int RescaleSmpteMarkers(double oldRate, double newRate, std::int32_t oldOffset,
                            std::int32_t newOffset);

    // Automatic names: "A1", "A2", ...; NextNameLetter moves on to "B1" once
    // a name of the current letter was made, and wraps from "Z" to "A".
    void MakeAutoName(CString* buffer);
    void NextNameLetter();

    // Range edits on 48.16 tick positions. Copies keep their kind; times
    // within the range are taken from its start.
    int CopyRange(CMarkerMap* destination, std::int64_t from, std::int64_t to,
                  int* heldMarkers) const;
    int CutRange(CMarkerMap* destination, std::int64_t from, std::int64_t to, bool slide,
                 int* heldMarkers);
    int PasteRange(const CMarkerMap* source, std::int64_t at, std::int32_t count, std::int64_t step,
                   bool shift);

    // The persisted body (version 0); see marker_map_persist.cpp.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    static HRESULT PersistMarker(std::uint32_t version, CPersistDDX* ddx, CMarker* marker);

private:
    explicit CMarkerMap(ITimeMapProject* project);

    // Copies a marker into this map at a 48.16 tick position, in its kind.
    int AddMarkerAt(const CMarker& marker, std::int64_t uticks);
    // Adds markers as AddMarker would one by one, in one sort. 0, with the
    // map unchanged, when memory runs out.
    int AddLoadedMarkers(std::vector<CMarker> markers);

    ITimeMapProject* m_project;  // the owner; not counted
    std::vector<CMarker> m_markers;
    std::int32_t m_nameLetter = 0;
    std::int32_t m_nameNumber = 0;
    std::int32_t m_projectPitch = 3;  // C
    std::uint32_t m_setting = 0;
    std::map<std::uint32_t, CString> m_pitchNames;
    std::uint32_t m_changes = 0;
};
