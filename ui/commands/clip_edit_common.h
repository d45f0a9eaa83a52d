// Small helpers the clip undo actions share: the project and track of a
// stream, the update notice of a track, and the clip's name strings.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/undo_action.h"
#include "platform/system/cstring.h"
#include "platform/system/win_scalars.h"

class CSeq;
class CStream;
class IProjectDocument;

namespace commands {

// An undo step that keeps the usual state word: 0 new, 1 done, 2 undone.
class CClipUndoAction : public CUndoAction {
public:
    BOOL IsDone() override { return m_state == 1; }
    BOOL IsUndone() override { return m_state == 2; }

protected:
    std::int32_t m_state = 0;
};

// String ids of the clip actions' names.
inline constexpr std::uint32_t kStrClipEdges = 18295;
inline constexpr std::uint32_t kStrClipFades = 18296;
inline constexpr std::uint32_t kStrClipMute = 18573;
inline constexpr std::uint32_t kStrFadeCurve = 17480;
inline constexpr std::uint32_t kStrCrossfadeCurve = 17479;
inline constexpr std::uint32_t kStrCrossfade = 17481;
inline constexpr std::uint32_t kStrAssignEnvelope = 17429;

// The project a stream belongs to, or null.
CSeq* ProjectOfStream(CStream* stream);
// The id of the stream's track; -1 without one.
std::int32_t TrackIdOfStream(CStream* stream);
// Hint 15 with the stream's track id, when there is a document.
void NotifyStreamTrack(IProjectDocument* document, void* sender, CStream* stream);
// A clip's fade lengths in samples; false (both 0) without a clip or when
// the clip refuses.
bool ReadClipFades(CStream* stream, std::int32_t* in, std::int32_t* out);
// Sets them and has every stream of the clip follow the new fade points;
// false without a clip or when the clip refuses.
bool WriteClipFades(CStream* stream, std::int32_t in, std::int32_t out);
// Hands an applied action to the document's history; without a history or
// when the push is refused the action is undone and deleted (FALSE).
BOOL PushOrTakeBack(IProjectDocument* document, CUndoAction* action);
// The text of a string id (empty when the table lacks it).
CString ClipActionName(std::uint32_t id);

}  // namespace commands
