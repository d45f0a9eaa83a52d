// IEditedProject: a project as the edit guards and transport pausers see it:
// its edit bracket, its tracks by display position (for the audio-source
// holds of its topology), the dropout counters of its audio document, its
// resync flag and its document's begin/end-of-edit notices. The project
// sequence implements it. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class ITopologyManager;

class IEditedProject {
public:
    // Document notices sent around an outermost edit or pause.
    static constexpr std::int32_t kNotifyEditBegins = 30;
    static constexpr std::int32_t kNotifyEditEnds = 31;

    // Opens and closes the project's edit bracket; both answer the project's
    // new edit depth. The outermost close rebuilds the audio graph.
    virtual std::int32_t BeginEdit() = 0;
    virtual std::int32_t EndEdit(BOOL fullRebuild) = 0;
    // The ordinary tracks (the special track not counted) and the index of
    // the track at a display position; E_INVALIDARG when there is none.
    virtual std::int32_t GetEditTrackCount() = 0;
    virtual HRESULT GetTrackIndexAt(std::int32_t position, std::int32_t* index) = 0;
    // The project's topology manager, or null.
    virtual ITopologyManager* GetTopology() = 0;
    // The audio document counted dropouts that were not acknowledged yet.
    virtual BOOL HasPendingDropouts() = 0;
    // Marks every counted dropout acknowledged (no report follows).
    virtual void AcknowledgeDropouts() = 0;
    virtual void ClearResyncPending() = 0;
    // Hands a notice to the project's document, when it has one.
    virtual void NotifyDocument(std::int32_t hint) = 0;

protected:
    ~IEditedProject() = default;
};
