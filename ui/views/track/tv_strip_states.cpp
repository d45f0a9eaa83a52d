/*
 * Passes a strip's show or hide on to the listed frames whose state manager holds the given
 * document. The listing functions and SetStripState share one function-local list, with no lock
 * around it. The list offers itself as the registered service when a frame is added and the place
 * is free, and withdraws when it runs empty.
 */
#include "ui/views/track/tv_strip_states.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "interfaces/track_strip_states.h"
#include "ui/commands/cmd_freeze_synths.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

class CTVFrameStripStates final : public ITrackStripStates {
public:
    HRESULT SetStripState(IProjectDocument* document, std::int32_t kind, std::int32_t id, BOOL visible) override {
        if (!document)
            return E_POINTER;
        // Stays S_FALSE when no listed frame shows the document.
        HRESULT result = S_FALSE;
        // A copy: a selection notice sent while a strip hides may reach a frame that closes.
        const std::vector<CTrackViewFrame*> frames = m_frames;
        for (CTrackViewFrame* frame : frames) {
            // Compares pointers only, so a frame unlisted since the copy is skipped before it is
            // dereferenced.
            if (std::find(m_frames.begin(), m_frames.end(), frame) == m_frames.end())
                continue;
            CTVStateManager* manager = frame->GetStateManager();
            if (!manager || manager->GetDocument() != document)
                continue;
            const HRESULT hr = manager->SetStripState(kind, id, visible);
            // Frames already served keep the new state; the later ones are not told.
            if (FAILED(hr))
                return hr;
            result = S_OK;
        }
        return result;
    }

    std::vector<CTrackViewFrame*> m_frames;
};

CTVFrameStripStates& FrameStripStates() {
    static CTVFrameStripStates states;
    return states;
}

}  // namespace

void TVListStripStateFrame(CTrackViewFrame* frame) {
    CTVFrameStripStates& states = FrameStripStates();
    if (!frame || std::find(states.m_frames.begin(), states.m_frames.end(), frame) != states.m_frames.end())
        return;
    states.m_frames.push_back(frame);
    // A service registered by someone else stays in place.
    if (!GetTrackStripStates())
        SetTrackStripStates(&states);
}

void TVUnlistStripStateFrame(CTrackViewFrame* frame) {
    CTVFrameStripStates& states = FrameStripStates();
    states.m_frames.erase(std::remove(states.m_frames.begin(), states.m_frames.end(), frame), states.m_frames.end());
    if (states.m_frames.empty() && GetTrackStripStates() == &states)
        SetTrackStripStates(nullptr);
}
