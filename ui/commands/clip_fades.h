// Undo steps over the fades of audio clips: CCmdFadeStream sets fade
// lengths and CCmdSetFadeCurve the curve types of fades and crossfades. Each
// keeps the values it replaced and writes the clips back itself on undo.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ui/commands/clip_edit_common.h"

class CStream;
class IProjectDocument;

namespace commands {

class CCmdFadeStream final : public CClipUndoAction {
public:
    CCmdFadeStream(IProjectDocument* document, const std::vector<CStream*>& streams);

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

    // Sets every clip's lengths under an edit guard; FALSE for lists of
    // other lengths than the streams' or when a clip refused, in which case
    // the clips already changed are put back.
    BOOL Execute(std::vector<std::int32_t> fadeIns, std::vector<std::int32_t> fadeOuts);

private:
    BOOL Apply(const std::vector<std::int32_t>& fadeIns, const std::vector<std::int32_t>& fadeOuts);
    BOOL Restore();
    // Tells the engine that the rendering changed.
    void RefreshEngine();

    std::int32_t m_notify = 1;
    IProjectDocument* m_document;
    std::vector<CStream*> m_streams;
    std::vector<std::int32_t> m_oldIn, m_oldOut, m_newIn, m_newOut;
};

// Sets the fade lengths (samples) of the streams' clips as one undo step on
// the document's history. FALSE when the lists differ in length, a clip
// refuses (nothing stays changed) or the history refuses.
BOOL RunFadeStream(IProjectDocument* document, const std::vector<CStream*>& streams,
                   const std::vector<std::int32_t>& fadeIns,
                   const std::vector<std::int32_t>& fadeOuts);
// The name the fade tool knows it by.
inline BOOL RunClipFadeLengths(IProjectDocument* document, const std::vector<CStream*>& streams,
                               const std::vector<std::int32_t>& fadeIns,
                               const std::vector<std::int32_t>& fadeOuts) {
    return RunFadeStream(document, streams, fadeIns, fadeOuts);
}

// Fade-in and fade-out curve of a clip of the first list, then of the clip
// at the same place in the second list.
using FadeCurveRecord = std::array<std::int32_t, 4>;

class CCmdSetFadeCurve final : public CClipUndoAction {
public:
    CCmdSetFadeCurve(IProjectDocument* document, const std::vector<CStream*>& streams,
                     const std::vector<CStream*>& partners);

    // "Fade Curve" for clips alone, "Crossfade Curve" with partners.
    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

    // Writes the four curve types under an edit guard. FALSE when a clip
    // refused; the clips written before it are put back.
    BOOL Apply(std::int32_t inA, std::int32_t outA, std::int32_t inB, std::int32_t outB);
    // The same with a record of its own for each clip (and its partner).
    BOOL Apply(const std::vector<FadeCurveRecord>& records);

private:
    BOOL Write();
    // Puts the old curves back into the first `streams` clips of the first
    // list and the first `partners` of the second.
    void WriteOld(std::size_t streams, std::size_t partners);
    void Notify();

    IProjectDocument* m_document;
    std::vector<CStream*> m_streams;
    std::vector<CStream*> m_partners;
    std::int32_t m_notify = 1;
    std::vector<FadeCurveRecord> m_new;
    std::vector<FadeCurveRecord> m_old;
};

// Applies the curves and pushes the step; FALSE when applying or pushing
// fails (a refused push undoes it).
BOOL RunSetFadeCurve(IProjectDocument* document, const std::vector<CStream*>& streams,
                     const std::vector<CStream*>& partners, std::int32_t inA, std::int32_t outA,
                     std::int32_t inB, std::int32_t outB);
// The same with a record for each clip of the first list: its fade-in and fade-out kinds, then
// those of the partner at its place. FALSE also when the records do not match the clips.
BOOL RunSetFadeCurve(IProjectDocument* document, const std::vector<CStream*>& streams,
                     const std::vector<CStream*>& partners, const std::vector<FadeCurveRecord>& records);

}  // namespace commands
