// Replace recording: the material a new recording covers is wiped from the tracks that
// recorded, as one undo record of its own. A wiped MIDI clip loses the events that start
// inside the range; the record keeps each touched clip's events before and after the wipe and
// exchanges them on undo and redo. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "interfaces/undo_action.h"
#include "model/events/event.h"

class CSeq;
class CStream;
class CTrack;

namespace shell {

class CWipeList;
struct CWipeRecRange;

inline constexpr UINT kWipeUndoText = 17202;
inline constexpr UINT kLoopWipeUndoText = 17204;

// Results of a wipe of one stream.
inline constexpr int kWipeChanged = 0;
inline constexpr int kWipeNothing = 1;
inline constexpr int kWipeEmptied = 2;

// Removes the events of a MIDI clip that start in [start, end) (48.16 ticks). kWipeNothing
// for an automation envelope, an audio clip or a clip without events there; kWipeEmptied
// when no event is left. The stream itself stays.
int WipeStreamRange(CStream* stream, std::int64_t start, std::int64_t end);

class CUndoWipe final : public CUndoAction {
public:
    using WillRecordFn = std::function<bool(CTrack*)>;

    CUndoWipe() = default;
    ~CUndoWipe() override = default;

    CString GetName() override;
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }
    BOOL Undo() override;
    BOOL Redo() override;

    // Wipes every range of the list from the streams of the tracks it applies to (the
    // recording tracks when some track is armed, else the range's own track), leaving the
    // record streams alone, and empties the list. TRUE when anything was wiped (the record
    // is then done).
    BOOL Build(CSeq* seq, const WillRecordFn& willRecord, const std::set<CStream*>& recordStreams,
               CWipeList& ranges);

private:
    struct Touched {
        CStream* stream;
        std::vector<CEvent> before;
        std::vector<CEvent> after;
    };
    static std::vector<CEvent> EventsOf(CStream* stream);
    static void Replace(CStream* stream, const std::vector<CEvent>& events);
    void Exchange(bool toBefore);

    std::int32_t m_state = 0;  // 0 new, 1 done, 2 undone
    CSeq* m_seq = nullptr;
    std::vector<Touched> m_touched;
};

}  // namespace shell
