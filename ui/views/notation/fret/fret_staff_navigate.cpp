/*
 * Flattens the linked rhythm slots of one measure into an array per voice, so that finding a
 * neighbouring chord is a scan over indices. Build must succeed first; until then the searches
 * return -1 and HeadsAt returns null. Build also records the outermost used places, from which
 * FirstSlot and LastSlot start their searches. The arrays own none of the heads they point to.
 */
#include "ui/views/notation/fret/fret_staff_navigate.h"

#include <algorithm>

namespace {

bool AnyHeadFlag(const notation::NoteHead* heads, std::uint8_t flag) {
    for (const notation::NoteHead* h = heads; h; h = h->next)
        if (h->flags & flag) return true;
    return false;
}

}  // namespace

bool CFretStaffNavigate::Build(std::int32_t index) {
    m_rows.clear();
    m_built = false;
    m_firstUsed = m_lastUsed = -1;
    // Set before the range check, so MeasureIndex reports the requested measure even when Build
    // fails.
    m_index = index;
    const std::int32_t record = index + 1;
    if (index < 0 || record > m_layout.LastMeasure || record >= notation::kMaxMeasures) return false;
    for (std::int32_t r = 0; r < m_layout.RowCount; ++r) {
        const notation::StaffRow& row = m_layout.Rows[r];
        if (static_cast<std::int32_t>(row.trackId) != m_trackId) continue;
        // A row with a split key takes two consecutive staves, and each voice on either of them
        // gets its own array.
        const std::int32_t staves = row.splitKey != 0 ? 2 : 1;
        for (std::int32_t st = row.firstStaff; st < row.firstStaff + staves && st < m_layout.StaffCount; ++st) {
            for (notation::VoiceList* v = m_layout.Measures[record].voices[st]; v; v = v->next) {
                std::vector<const notation::NoteHead*> places(kSlotCount, nullptr);
                std::int32_t position = 0, base = 32;
                for (notation::RhythmSlot* slot = v->slots; slot; slot = slot->next) {
                    if (!slot->base) continue;
                    if (slot->base != base) {
                        // The running position is converted to the new slot's base before that
                        // slot's count is added: 8 on base 32 becomes 8 * 48 / 32 = 12 on base 48.
                        position = position * slot->base / base;
                        base = slot->base;
                    }
                    if (slot->heads && position >= 0) {
                        if (position >= static_cast<std::int32_t>(places.size())) places.resize(position + 1, nullptr);
                        places[position] = slot->heads;
                        m_firstUsed = m_firstUsed < 0 ? position : std::min(m_firstUsed, position);
                        m_lastUsed = std::max(m_lastUsed, position);
                    }
                    position += slot->count;
                }
                m_rows.push_back(std::move(places));
            }
        }
    }
    m_built = !m_rows.empty();
    return m_built;
}

int CFretStaffNavigate::NextSlot(int s) const {
    if (!m_built) return -1;
    // One row with an unflagged chord is enough to accept the place, but a single flagged head
    // rules out that row's whole chord. An s below -1 starts at place 0.
    for (int p = std::max(s + 1, 0); p < kSlotCount; ++p)
        for (int r = RowCount() - 1; r >= 0; --r) {
            const notation::NoteHead* heads = HeadsAt(r, p);
            if (heads && !AnyHeadFlag(heads, notation::kHeadTiedFromPrevious)) return p;
        }
    return -1;
}

int CFretStaffNavigate::PreviousSlot(int s) const {
    if (!m_built) return -1;
    // Here the tie to the next note is what disqualifies a chord; an s of 32 or more starts at
    // place 31.
    for (int p = std::min(s - 1, kSlotCount - 1); p >= 0; --p)
        for (int r = RowCount() - 1; r >= 0; --r) {
            const notation::NoteHead* heads = HeadsAt(r, p);
            if (heads && !AnyHeadFlag(heads, notation::kHeadTiedToNext)) return p;
        }
    return -1;
}

int CFretStaffNavigate::RowsWithNotesAt(int s) const {
    int count = 0;
    for (int r = 0; r < RowCount(); ++r)
        if (HeadsAt(r, s)) ++count;
    return count;
}

const notation::NoteHead* CFretStaffNavigate::HeadsAt(int row, int s) const {
    if (!m_built || row < 0 || row >= RowCount() || s < 0 || s >= kSlotCount) return nullptr;
    const auto& places = m_rows[static_cast<std::size_t>(row)];
    return s < static_cast<int>(places.size()) ? places[static_cast<std::size_t>(s)] : nullptr;
}
