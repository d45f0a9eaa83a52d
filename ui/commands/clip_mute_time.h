// Muting a stretch of time inside a clip: the clip's mute envelope (an
// envelope of its track bound to the clip's mute parameter) gets a flat node
// over the range, which takes the place of the earlier nodes under it, and,
// where the range's state would otherwise run on, a jump at the range end
// back to the state that held there before.
// CCmdClipMuteByTime owns the two insertions and undoes them in turn;
// RunClipMuteByTime makes the selected part of each selected clip on a
// layered track heard and mutes the same samples of the track's other clips.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/clip_edit_common.h"
#include "model/time/xtime.h"
#include "platform/com/guid.h"

class CInsertShapeEvent;
class CSelection;
class CStream;
class CTrack;
class CUndoComposite;
struct ConnectionAttributesEx;

namespace commands {

// The clip's mute parameter and the category of clip parameters.
inline constexpr GUID kClipMuteParameter =
    platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
inline constexpr GUID kClipParameterCategory =
    platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A");

// What the range is written as.
enum CLIP_MUTE_MODE : std::int32_t { kMakeHeard = 0, kMute = 1, kToggleMute = 2 };

class CCmdClipMuteByTime final : public CClipUndoAction {
public:
    CCmdClipMuteByTime(CStream* stream, const CXTime& from, const CXTime& to, std::int32_t mode);
    // Deletes the records without undoing them.
    ~CCmdClipMuteByTime() override;

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

    // Only from the new state. FALSE without a document, when the envelope
    // cannot be found or made, or when an insertion fails; an inserted range
    // node is then taken out again.
    BOOL Apply(void* sender);

    const CInsertShapeEvent* GetClosingRecord() const { return m_closing; }

private:
    std::int32_t m_mode;
    CStream* m_stream;
    CInsertShapeEvent* m_range = nullptr;
    CInsertShapeEvent* m_closing = nullptr;
    CXTime m_from;
    CXTime m_to;
};

// The applied action or null; the caller owns it.
CCmdClipMuteByTime* NewClipMuteByTime(CStream* stream, const CXTime& from, const CXTime& to,
                                      std::int32_t mode, void* sender);
// Applies and pushes onto the history of the stream's project's document.
BOOL RunClipMuteByTimeOnStream(CStream* stream, const CXTime& from, const CXTime& to,
                               std::int32_t mode, void* sender);
// The layered-takes edit over the selection; *composite gets the step (null
// when there was nothing to do). FALSE on a failure: the caller rolls the
// composite back.
BOOL RunClipMuteByTime(CSelection* selection, CUndoComposite** composite);
// Whether a stream of the selection lies on a track with layers on.
BOOL SelectionHasLayeredTrack(CSelection* selection);

// The track's envelope stream bound to the parameter of that container, or
// null.
CStream* FindEnvelopeStream(CTrack* track, const GUID& parameterType, std::uint32_t parameterNum,
                            const GUID& containerGuid);
// Targets the record's stream at the parameter the record names and joins its
// group; E_FAIL without a stream.
HRESULT MergeEnvelopes(ConnectionAttributesEx* record, std::int32_t flag);

}  // namespace commands
