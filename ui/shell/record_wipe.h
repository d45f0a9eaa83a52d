// Replace recording: the material a new recording covers is wiped from the tracks that
// recorded, as one undo record of its own. A wiped MIDI clip loses the events that start
// inside the range; an audio clip is trimmed around the range: its head or tail is cut off, a
// range inside it splits it into two clips, and a clip the range covers whole leaves its track.
// The record keeps each touched clip's events or edges before and after the wipe and exchanges
// them on undo and redo; the pieces a split made and the clips taken away move out of and back
// into their tracks. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "interfaces/undo_action.h"
#include "model/events/event.h"

class CSeq;
class CStream;
class CTrack;
class CUndoRecording;
class IProjectDocument;

namespace shell {

class CWipeList;
struct CWipeRecRange;

inline constexpr UINT kWipeUndoText = 17202;
inline constexpr UINT kLoopWipeUndoText = 17204;

// Results of a wipe of one stream.
inline constexpr int kWipeChanged = 0;
inline constexpr int kWipeNothing = 1;
inline constexpr int kWipeEmptied = 2;

// Wipes [start, end) (48.16 ticks) from one stream. A MIDI clip loses the events that start
// there (kWipeEmptied when none is left; the stream stays). An audio clip is trimmed: the
// range over its head moves its start to the range end, over its tail moves its end to the
// range start, inside it cuts the clip in two: a copy on the same track keeps the head (given
// back in *piece) and the clip itself keeps the tail; a range over the whole clip answers
// kWipeEmptied and changes nothing (the caller takes the clip away). kWipeNothing for an
// automation envelope, an empty stream or a range that misses the content.
int WipeStreamRange(CStream* stream, std::int64_t start, std::int64_t end, CStream** piece = nullptr);

class CUndoWipe final : public CUndoAction {
public:
    using WillRecordFn = std::function<bool(CTrack*)>;

    CUndoWipe();
    ~CUndoWipe() override;

    CString GetName() override;
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }
    BOOL Undo() override;
    BOOL Redo() override;

    // Wipes every range of the list from the streams of the tracks it applies to (the
    // recording tracks when some track is armed, else the range's own track), leaving the
    // record streams alone, and empties the list. TRUE when anything was wiped (the record
    // is then done).
    BOOL Build(IProjectDocument* document, CSeq* seq, const WillRecordFn& willRecord,
               const std::set<CStream*>& recordStreams, CWipeList& ranges);

private:
    // What a wipe changes of one stream: its events (MIDI) or its edges (audio).
    struct State {
        std::vector<CEvent> events;
        std::int64_t start = 0;
        std::int64_t end = 0;
    };
    struct Touched {
        CStream* stream;
        bool audio;
        State before;
        State after;
    };
    static State StateOf(CStream* stream, bool audio);
    static void Restore(CStream* stream, bool audio, const State& state);
    void Exchange(bool toBefore);

    std::int32_t m_state = 0;  // 0 new, 1 done, 2 undone
    CSeq* m_seq = nullptr;
    std::vector<Touched> m_touched;
    // The head pieces of split clips (in their tracks while done) and the clips a range
    // covered whole (out of their tracks while done), each moved as a recording's takes are.
    std::unique_ptr<CUndoRecording> m_pieces;
    std::unique_ptr<CUndoRecording> m_gone;
};

}  // namespace shell
