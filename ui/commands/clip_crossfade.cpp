/*
 * Crossfades a clip with its overlapping neighbours and can take the fades back. Do finds the
 * neighbours, reads the fades, lets the stream set the crossfade, then reads the results; Undo
 * writes the saved lengths back. Redo is Do again, so it looks for the neighbours and reads the
 * default curves anew. Both hold an edit guard while they work.
 */
#include "ui/commands/clip_crossfade.h"

#include "foundation/settings/reg_key.h"
#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/seq.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "interfaces/stream_track.h"
#include "model/undo/undo_services.h"
#include "ui/shell/main_frame_commands.h"

namespace commands {

namespace {

// The clips that partly overlap the stream on its track: the one starting
// before it and the one ending after it (the crossfade's neighbours).
void FindNeighbours(CStream* stream, CStream** left, CStream** right) {
    *left = *right = nullptr;
    IStreamTrack* track = stream->GetTrack();
    if (!track)
        return;
    // All edges are compared as whole sample positions.
    const std::int64_t s0 = stream->GetAbsStart().GetSamples(nullptr, 0);
    const std::int64_t s1 = stream->GetAbsEnd().GetSamples(nullptr, 0);
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
        CStream* x = track->GetStreamAt(i);
        if (!x || x == stream || x->GetAudioEventCount() == 0)
            continue;
        const std::int64_t x0 = x->GetAbsStart().GetSamples(nullptr, 0);
        const std::int64_t x1 = x->GetAbsEnd().GetSamples(nullptr, 0);
        // For a stream from 1000 to 5000, a clip from 0 to 2000 is the left neighbour and one from
        // 4000 to 6000 the right. A clip inside it, around it, or sharing an edge with it is
        // neither. The first match on the track wins.
        if (!*left && x0 < s0 && s0 < x1 && x1 < s1)
            *left = x;
        else if (!*right && s0 < x0 && x0 < s1 && s1 < x1)
            *right = x;
    }
}

// The project's default crossfade curves (fade-in, fade-out), as the
// crossfade curve menu stores them.
std::pair<std::int32_t, std::int32_t> DefaultCrossfadeCurves() {
    CAppRegKey key(nullptr, 0, kRegRootCurrentUser, FALSE);
    return {static_cast<std::int32_t>(key.GetDWord(shell::kCrossfadeCurveFirst, 1)),
            static_cast<std::int32_t>(key.GetDWord(shell::kCrossfadeCurveSecond, 1))};
}

}  // namespace

CCmdXFadeClip::CCmdXFadeClip(CStream* stream) : m_stream(stream) {}

CString CCmdXFadeClip::GetName() { return ClipActionName(kStrCrossfade); }

void CCmdXFadeClip::Notify(void* sender) {
    if (m_notify)
        NotifyStreamTrack(GetDocFromSeq(ProjectOfStream(m_stream)), sender, m_stream);
}

BOOL CCmdXFadeClip::Do(void* sender) {
    if (!m_stream)
        return FALSE;
    CSeqEditGuard guard(ProjectOfStream(m_stream), CSeqEditGuard::kNotifyDocument);
    bool ok = ReadClipFades(m_stream, &m_oldIn, &m_oldOut);
    // The neighbours first, so that each one's fade before is its own.
    FindNeighbours(m_stream, &m_left, &m_right);
    std::int32_t unused = 0;
    if (m_left)
        ok = ReadClipFades(m_left, &unused, &m_leftOldOut) && ok;
    // The call stands before "&& ok" so that it still runs after an earlier failure; the other
    // reads and writes follow the same pattern.
    if (m_right)
        ok = ReadClipFades(m_right, &m_rightOldIn, &unused) && ok;
    const auto [inCurve, outCurve] = DefaultCrossfadeCurves();
    m_stream->CrossfadeWithNeighbours(inCurve, outCurve, &m_right, &m_left, nullptr, 0, nullptr,
                                      nullptr, nullptr);
    // The fade points are brought up to date before the new lengths are read, here and for each
    // neighbour.
    m_stream->UpdateFadePoints(true);
    ok = ReadClipFades(m_stream, &m_newIn, &m_newOut) && ok;
    if (m_left) {
        m_left->UpdateFadePoints(true);
        ok = ReadClipFades(m_left, &m_leftIn, &m_leftNewOut) && ok;
    }
    if (m_right) {
        m_right->UpdateFadePoints(true);
        ok = ReadClipFades(m_right, &m_rightNewIn, &m_rightOut) && ok;
    }
    Notify(sender);
    m_state = 1;
    return ok ? TRUE : FALSE;
}

BOOL CCmdXFadeClip::Undo() {
    if (!m_stream)
        return FALSE;
    CSeqEditGuard guard(ProjectOfStream(m_stream), CSeqEditGuard::kNotifyDocument);
    bool ok = WriteClipFades(m_stream, m_oldIn, m_oldOut);
    // WriteClipFades sets both ends of a clip, so the left clip's old fade-out goes in together
    // with the fade-in read after the crossfade. The right clip is the mirror image.
    if (m_left)
        ok = WriteClipFades(m_left, m_leftIn, m_leftOldOut) && ok;
    if (m_right)
        ok = WriteClipFades(m_right, m_rightOldIn, m_rightOut) && ok;
    Notify(nullptr);
    m_state = 2;
    return ok ? TRUE : FALSE;
}

}  // namespace commands
