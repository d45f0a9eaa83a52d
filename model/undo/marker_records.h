// Undo records for the marker map of a project: adding, removing and
// changing one marker. Each sends the document hint 1 (markers changed).
// User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/undo_action.h"
#include "model/time/marker_map.h"

class CSeq;

class CMarkerRecord : public CUndoAction {
public:
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }

    // A 48.16 tick position rounded half up to whole ticks.
    static std::int64_t WholeTicks(std::int64_t uticks) {
        return (uticks >> 16) + ((uticks >> 15) & 1);
    }

protected:
    explicit CMarkerRecord(CSeq* seq) : m_seq(seq) {}
    CMarkerMap* Map();
    void NotifyMarkers(void* sender, std::int64_t argument);

    std::int32_t m_state = 0;
    CSeq* m_seq;
    BOOL m_notify = TRUE;
};

class CAddMarker final : public CMarkerRecord {
public:
    static constexpr std::uint32_t kNameId = 16882;
    static BOOL Execute(CSeq* seq, const CMarker& marker, void* sender);

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CAddMarker(CSeq* seq, const CMarker& marker) : CMarkerRecord(seq), m_marker(marker) {}
    BOOL Add(void* sender);

    CMarker m_marker;
};

class CRemoveMarker final : public CMarkerRecord {
public:
    static constexpr std::uint32_t kNameId = 16988;
    static CRemoveMarker* Create(CSeq* seq, std::int32_t index, void* sender);
    static BOOL Execute(CSeq* seq, std::int32_t index, void* sender);

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CRemoveMarker(CSeq* seq, std::int32_t index) : CMarkerRecord(seq), m_index(index) {}
    BOOL Remove(void* sender);

    CMarker m_marker;
    std::int32_t m_index;
};

class CModifyMarker final : public CMarkerRecord {
public:
    static constexpr std::uint32_t kNameId = 16883;
    static CModifyMarker* Create(CSeq* seq, std::int32_t index, const CMarker& marker,
                                 void* sender);
    static BOOL Execute(CSeq* seq, std::int32_t index, const CMarker& marker, void* sender);

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CModifyMarker(CSeq* seq, std::int32_t index, const CMarker& marker)
        : CMarkerRecord(seq), m_new(marker), m_index(index) {}
    // Finds `from` at the stored index or by content and puts `to` there.
    BOOL Exchange(const CMarker& from, const CMarker& to, void* sender);

    CMarker m_new;
    CMarker m_old;
    std::int32_t m_index;
};
