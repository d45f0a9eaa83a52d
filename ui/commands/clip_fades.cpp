/*
 * Applies fade lengths and fade curves to lists of clips as undo steps that change all the clips
 * or put back those already written. The Run functions build an action, apply it under a
 * CSeqEditGuard and hand it to PushOrTakeBack. Each action keeps old and new values in vectors
 * parallel to its stream list, so the list sizes are checked before indexing. Old values are read
 * just before a write, on redo as well as on the first run. The stream pointers are borrowed and
 * must stay valid as long as the action can be undone or redone.
 */
#include "ui/commands/clip_fades.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/project_document.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "ui/commands/clip_edit_common.h"

namespace commands {

namespace {

// The clip of a stream with a reference, released at the end of the scope.
class ClipRef {
public:
    // GetClip's result is paired with one Release in the destructor; a null stream or a stream
    // without a clip gives an empty ClipRef, which callers must test before using the arrow.
    explicit ClipRef(CStream* stream) : m_clip(stream ? stream->GetClip() : nullptr) {}
    ~ClipRef() {
        if (m_clip)
            m_clip->Release();
    }
    // A copy would release the same reference a second time.
    ClipRef(const ClipRef&) = delete;
    ClipRef& operator=(const ClipRef&) = delete;
    CClip* operator->() const { return m_clip; }
    explicit operator bool() const { return m_clip != nullptr; }

private:
    CClip* m_clip;
};

bool ReadCurves(CStream* stream, std::int32_t* in, std::int32_t* out) {
    ClipRef clip(stream);
    return clip && SUCCEEDED(clip->GetFadeCurves(in, out));
}

bool WriteCurves(CStream* stream, std::int32_t in, std::int32_t out) {
    ClipRef clip(stream);
    return clip && SUCCEEDED(clip->SetFadeCurves(in, out));
}

CSeq* SeqOf(IProjectDocument* document) { return document ? document->GetSeq() : nullptr; }

// Both lists are indexed by stream position, so each needs exactly n entries.
bool SameLengths(std::size_t n, const std::vector<std::int32_t>& a,
                 const std::vector<std::int32_t>& b) {
    return a.size() == n && b.size() == n;
}

}  // namespace

// ---- Fade lengths

CCmdFadeStream::CCmdFadeStream(IProjectDocument* document, const std::vector<CStream*>& streams)
    : m_document(document),
      m_streams(streams),
      m_oldIn(streams.size(), 0),
      m_oldOut(streams.size(), 0),
      m_newIn(streams.size(), 0),
      m_newOut(streams.size(), 0) {}

CString CCmdFadeStream::GetName() { return ClipActionName(kStrClipFades); }

void CCmdFadeStream::RefreshEngine() {
    CSeq* seq = SeqOf(m_document);
    if (ITopologyManager* topology = seq ? seq->GetTopology() : nullptr)
        topology->RefreshEngine();
}

// Shared by Execute and Redo, which hold the edit guard around it. A refusal is noted and the loop
// goes on; the list of changed positions then decides which clips are written back. The state
// becomes 1 only when no clip refused.
BOOL CCmdFadeStream::Apply(const std::vector<std::int32_t>& fadeIns,
                           const std::vector<std::int32_t>& fadeOuts) {
    const std::size_t n = m_streams.size();
    if (!SameLengths(n, fadeIns, fadeOuts))
        return FALSE;
    BOOL result = TRUE;
    // Clips whose lengths this application changed, for taking a refusal
    // back.
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < n; ++i) {
        CStream* stream = m_streams[i];
        if (!ReadClipFades(stream, &m_oldIn[i], &m_oldOut[i]))
            result = FALSE;
        if (WriteClipFades(stream, fadeIns[i], fadeOuts[i]))
            changed.push_back(i);
        else
            result = FALSE;
        // Kept for Redo, which feeds these values back in here.
        m_newIn[i] = fadeIns[i];
        m_newOut[i] = fadeOuts[i];
        if (m_notify)
            NotifyStreamTrack(m_document, nullptr, stream);
        // The engine is refreshed only when a fade appears where there was none. Going from 0 to
        // 480 samples refreshes; going from 480 to 960, or from 480 to 0, does not.
        if ((m_oldIn[i] == 0 && fadeIns[i] != 0) || (m_oldOut[i] == 0 && fadeOuts[i] != 0))
            RefreshEngine();
    }
    if (!result) {
        // A clip refused: the others go back to what they were, so that no
        // change is left behind without an undo step.
        for (const std::size_t i : changed) {
            WriteClipFades(m_streams[i], m_oldIn[i], m_oldOut[i]);
            if (m_notify)
                NotifyStreamTrack(m_document, nullptr, m_streams[i]);
        }
        return FALSE;
    }
    m_state = 1;
    return TRUE;
}

// Undo's worker: it tries each clip even after one refuses and reports the refusal in the result.
BOOL CCmdFadeStream::Restore() {
    const std::size_t n = m_streams.size();
    if (m_oldIn.size() != n || m_oldOut.size() != n)
        return FALSE;
    BOOL result = TRUE;
    for (std::size_t i = 0; i < n; ++i) {
        CStream* stream = m_streams[i];
        if (!WriteClipFades(stream, m_oldIn[i], m_oldOut[i]))
            result = FALSE;
        if (m_notify)
            NotifyStreamTrack(m_document, nullptr, stream);
        // The test of Apply with the roles swapped, since undo goes from new to old: a fade of 480
        // that was set to 0 appears again here, so the engine is refreshed.
        if ((m_newIn[i] == 0 && m_oldIn[i] != 0) || (m_newOut[i] == 0 && m_oldOut[i] != 0))
            RefreshEngine();
    }
    m_state = 2;
    return result;
}

BOOL CCmdFadeStream::Execute(std::vector<std::int32_t> fadeIns,
                             std::vector<std::int32_t> fadeOuts) {
    if (!SameLengths(m_streams.size(), fadeIns, fadeOuts))
        return FALSE;
    // Taken after the size check, so mismatched lists open no edit, and held until Apply returns,
    // which keeps its write-back inside the same edit.
    CSeqEditGuard guard(SeqOf(m_document), CSeqEditGuard::kNotifyDocument);
    return Apply(fadeIns, fadeOuts);
}

BOOL CCmdFadeStream::Undo() {
    if (m_oldIn.size() != m_streams.size() || m_oldOut.size() != m_streams.size())
        return FALSE;
    CSeqEditGuard guard(SeqOf(m_document), CSeqEditGuard::kNotifyDocument);
    return Restore();
}

BOOL CCmdFadeStream::Redo() {
    if (m_oldIn.size() != m_streams.size() || m_oldOut.size() != m_streams.size())
        return FALSE;
    CSeqEditGuard guard(SeqOf(m_document), CSeqEditGuard::kNotifyDocument);
    // Apply takes its lists by reference and writes m_newIn and m_newOut as it goes, so it gets
    // copies instead of the members themselves.
    const std::vector<std::int32_t> in = m_newIn;
    const std::vector<std::int32_t> out = m_newOut;
    return Apply(in, out);
}

BOOL RunFadeStream(IProjectDocument* document, const std::vector<CStream*>& streams,
                   const std::vector<std::int32_t>& fadeIns,
                   const std::vector<std::int32_t>& fadeOuts) {
    std::unique_ptr<CCmdFadeStream> action(new (std::nothrow) CCmdFadeStream(document, streams));
    // A failed Execute has already put the changed clips back, so dropping the action is enough.
    if (!action || !action->Execute(fadeIns, fadeOuts))
        return FALSE;
    // From here PushOrTakeBack owns the action: it ends up with the history or is undone and
    // deleted.
    return PushOrTakeBack(document, action.release());
}

// ---- Fade curves

CCmdSetFadeCurve::CCmdSetFadeCurve(IProjectDocument* document, const std::vector<CStream*>& streams,
                                   const std::vector<CStream*>& partners)
    : m_document(document),
      m_streams(streams),
      m_partners(partners),
      m_new(streams.size(), FadeCurveRecord{1, 1, 1, 1}),
      m_old(streams.size(), FadeCurveRecord{1, 1, 1, 1}) {}

// A step with partners counts as a crossfade edit, whatever its curve values are.
CString CCmdSetFadeCurve::GetName() {
    return ClipActionName(m_partners.empty() ? kStrFadeCurve : kStrCrossfadeCurve);
}

void CCmdSetFadeCurve::Notify() {
    if (!m_notify || !m_document)
        return;
    // Only a single stream names its track. Two or more streams send -1, even when they share one
    // track, and partners are not looked at.
    const std::int32_t track = m_streams.size() == 1 ? TrackIdOfStream(m_streams[0]) : -1;
    m_document->Notify(nullptr, IProjectDocument::kHintTrackTouched, track);
}

// Last write first: a clip named in both lists (the middle clip of two
// crossfades) ends with the curves it had before the first write.
void CCmdSetFadeCurve::WriteOld(std::size_t streams, std::size_t partners) {
    // The index is unsigned, so it is tested before it is lowered: with partners at 2 the body
    // sees 1, then 0. Take crossfades X-Y and Y-Z, with Y in both lists, curves 1 at first and the
    // record {2, 2, 3, 3}. Write saves 1 for Y and sets 2, then saves 2 and sets 3. This loop
    // brings Y back to 2.
    for (std::size_t i = partners; i-- > 0;)
        WriteCurves(m_partners[i], m_old[i][2], m_old[i][3]);
    // The second half of the unwinding: Y goes from 2 to its first value, 1. With the two loops
    // swapped it would end at 2.
    for (std::size_t i = streams; i-- > 0;)
        WriteCurves(m_streams[i], m_old[i][0], m_old[i][1]);
}

// Does the work of both Apply overloads and of Redo; the caller holds the edit guard. Each clip's
// curves are saved just before they are overwritten, because a clip in both lists needs its
// in-between value saved too.
BOOL CCmdSetFadeCurve::Write() {
    // A second list longer than the first has no records for its tail.
    if (m_partners.size() > m_streams.size())
        return FALSE;
    for (std::size_t i = 0; i < m_streams.size(); ++i) {
        // Clip i itself is not counted for the write-back: its read or write failed, so only the i
        // clips before it have changed.
        if (!ReadCurves(m_streams[i], &m_old[i][0], &m_old[i][1]) ||
            !WriteCurves(m_streams[i], m_new[i][0], m_new[i][1])) {
            // The clips written so far go back: a refused step leaves
            // nothing changed.
            WriteOld(i, 0);
            return FALSE;
        }
    }
    // Partner i shares record i with stream i and uses its slots 2 and 3.
    for (std::size_t i = 0; i < m_partners.size(); ++i) {
        if (!ReadCurves(m_partners[i], &m_old[i][2], &m_old[i][3]) ||
            !WriteCurves(m_partners[i], m_new[i][2], m_new[i][3])) {
            // By now the whole first list is written. With three streams and a refusal at partner
            // 1, partner 0 goes back first, then all three streams.
            WriteOld(m_streams.size(), i);
            return FALSE;
        }
    }
    // One notice for the whole step, sent only after both lists are in.
    Notify();
    m_state = 1;
    return TRUE;
}

BOOL CCmdSetFadeCurve::Apply(std::int32_t inA, std::int32_t outA, std::int32_t inB,
                             std::int32_t outB) {
    // One set of curves for all the clips; slots 2 and 3 go unused where a clip has no partner.
    for (FadeCurveRecord& record : m_new)
        record = FadeCurveRecord{inA, outA, inB, outB};
    CSeqEditGuard guard(SeqOf(m_document), CSeqEditGuard::kNotifyDocument);
    return Write();
}

BOOL CCmdSetFadeCurve::Apply(const std::vector<FadeCurveRecord>& records) {
    // m_new must stay as long as m_streams, since Write indexes it by stream position.
    if (records.size() != m_new.size())
        return FALSE;
    m_new = records;
    CSeqEditGuard guard(SeqOf(m_document), CSeqEditGuard::kNotifyDocument);
    return Write();
}

BOOL CCmdSetFadeCurve::Undo() {
    CSeqEditGuard guard(SeqOf(m_document), CSeqEditGuard::kNotifyDocument);
    // m_old has one record per stream, so the partner count is capped at its size to keep the
    // index in range.
    WriteOld(m_streams.size(), std::min(m_partners.size(), m_old.size()));
    Notify();
    m_state = 2;
    return TRUE;
}

BOOL CCmdSetFadeCurve::Redo() {
    CSeqEditGuard guard(SeqOf(m_document), CSeqEditGuard::kNotifyDocument);
    // m_new is left untouched by undo, so writing it again repeats the edit and saves the old
    // curves afresh.
    return Write();
}

BOOL RunSetFadeCurve(IProjectDocument* document, const std::vector<CStream*>& streams,
                     const std::vector<CStream*>& partners, std::int32_t inA, std::int32_t outA,
                     std::int32_t inB, std::int32_t outB) {
    std::unique_ptr<CCmdSetFadeCurve> action(
        new (std::nothrow) CCmdSetFadeCurve(document, streams, partners));
    // Apply leaves nothing changed on failure, so the action can be dropped without an Undo.
    if (!action || !action->Apply(inA, outA, inB, outB))
        return FALSE;
    return PushOrTakeBack(document, action.release());
}

BOOL RunSetFadeCurve(IProjectDocument* document, const std::vector<CStream*>& streams,
                     const std::vector<CStream*>& partners, const std::vector<FadeCurveRecord>& records) {
    std::unique_ptr<CCmdSetFadeCurve> action(
        new (std::nothrow) CCmdSetFadeCurve(document, streams, partners));
    // Also fails when the record count differs from the stream count, before a clip is touched.
    if (!action || !action->Apply(records))
        return FALSE;
    return PushOrTakeBack(document, action.release());
}

}  // namespace commands
