// CCmdApplyTrimming (Edit > Apply Trimming): makes the trimming of the
// selected clips permanent. Audio outside a clip's window is cut out of its
// audio event, MIDI events outside it are deleted, the clip's envelopes are
// cut to the window, and a clip with nothing left inside its window is
// deleted with all its streams. A clip edge is applied when the clip is
// selected as a whole or the edge lies inside the selected time range.
// Loop clips, frozen audio clips and envelopes bound by a parameter id are
// left alone. Works on the change journal's copies like every CCommand.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/command.h"
#include "ui/commands/selection.h"

class CXTime;

class CCmdApplyTrimming : public CCommand, public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 33621;

    CString GetScriptName() override { return u"EditApplyTrimming"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL DoIt(CSelection* working) override;

    // One MIDI or audio stream: 0 go on, 1 go on (the stream was deleted),
    // 2 stop (the command fails).
    int Visit(CSelection* selection, CStream* stream) override;

    // Cuts an envelope to [start, end] (either may be null), the nodes
    // keeping their absolute times; a node crossing a cut keeps the part
    // inside, a jump before the start is restated at the start and a jump
    // before the end is kept. A stream that is not an envelope is left alone.
    static void TrimEnvelopeToRange(CStream* envelope, const CXTime* start, const CXTime* end);

private:
    // Deletes the stream with every stream of its clip; FALSE when its clip
    // lists no streams.
    BOOL DeleteClip(CStream* stream);
    static BOOL CutAudio(CStream* stream, const CXTime& cs, const CXTime& ce, bool cutStart, bool cutEnd);
    static void CutMidi(CStream* stream, const CXTime& cs, const CXTime& ce, bool cutStart, bool cutEnd);
};
