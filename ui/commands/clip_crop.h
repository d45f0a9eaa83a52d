// CCmdCropStream: the undo step behind every change of clip edges (the crop
// tool's drags, slips of a clip's content inside its window, tempo drawing
// and the loop view's re-fits). It is created applied: each stream gets a
// new offset, window start, window length and fade lengths; undo puts every
// stream back exactly (events at their old project times, window, fades,
// event selection and the first nodes of clip envelopes the new start cut).
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/range_set.h"
#include "ui/commands/clip_edit_common.h"
#include "model/time/xtime.h"

class CStream;
class IProjectDocument;

namespace commands {

// The request for one stream. The three times point into the caller's
// storage and are read during the call only.
struct CROP_EDGE {
    const CXTime* NewOffset = nullptr;
    const CXTime* NewStart = nullptr;
    const CXTime* NewLength = nullptr;
    std::int32_t FadeIn = 0;
    std::int32_t FadeOut = 0;
    // A second clip whose fade lengths change with this one, or null.
    CStream* Partner = nullptr;
    std::int32_t PartnerFadeIn = 0;
    std::int32_t PartnerFadeOut = 0;
};

struct CROP_ITEM {
    CROP_EDGE Edge;
    CStream* Stream = nullptr;
};

class CCmdCropStream final : public CClipUndoAction {
public:
    // A clip envelope whose first node the new start cut: the node's time and
    // length before the cut.
    struct EnvelopeCut {
        CStream* Envelope = nullptr;
        CXTime NodeTime;
        CXTime NodeLength;
    };
    // What one stream had and got.
    struct CROP_STATE {
        explicit CROP_STATE(CStream* stream);
        CStream* Stream;
        CStream* Partner = nullptr;
        CXTime OldStart, OldLength, NewStart, NewLength, NewOffset;
        CXTime OldOrigin, OldFirstEvent, NewFirstEvent;
        std::int32_t OldFadeIn = 0, OldFadeOut = 0, NewFadeIn = 0, NewFadeOut = 0;
        std::int32_t PartnerOldFadeIn = 0, PartnerOldFadeOut = 0;
        std::int32_t PartnerNewFadeIn = 0, PartnerNewFadeOut = 0;
        CRangeSet SavedSelection;
        // Every envelope of the clip whose first node was cut, not only one.
        std::vector<EnvelopeCut> Cuts;
    };

    CCmdCropStream(IProjectDocument* document, const std::vector<CStream*>& streams);

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

    // FALSE without records; otherwise applies the edges (edge i to record
    // i) under an edit guard on the first stream's project.
    BOOL Execute(const std::vector<CROP_EDGE>& edges, void* sender);

    // The applied action, or null (nothing changed) for no items; the caller
    // owns it.
    static CCmdCropStream* Build(IProjectDocument* document, const std::vector<CROP_ITEM>& items,
                                 void* sender);
    // Build, then a push onto the history of the first stream's project's
    // document; a refused push takes the change back. FALSE on any failure.
    static BOOL Run(IProjectDocument* document, const std::vector<CROP_ITEM>& items, void* sender);

    const std::vector<CROP_STATE>& GetStates() const { return m_states; }

private:
    BOOL Apply(const std::vector<CROP_EDGE>& edges, void* sender);
    BOOL Restore();
    void ApplyOne(CROP_STATE& state, const CROP_EDGE& edge, void* sender);
    void RestoreOne(CROP_STATE& state);

    std::vector<CROP_STATE> m_states;
    std::int32_t m_notify = 1;
    IProjectDocument* m_document;
};

}  // namespace commands
