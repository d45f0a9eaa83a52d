// ISoftSynthAdvise: what a project hears from its soft-synth rack, so that
// its tracks' output ports and audio inputs stay numbered as the rack is
// ordered. The queries let the project refuse a change while its renderer is
// busy. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

class ISoftSynthAdvise {
public:
    // A synth was inserted at a rack index.
    virtual HRESULT OnSynthInserted(std::int32_t index) = 0;
    // The synth at a rack index was removed; a and b are the input positions
    // its outputs had (-1 when it had none).
    virtual HRESULT OnSynthRemoved(std::int32_t index, std::int32_t a, std::int32_t b) = 0;
    virtual HRESULT OnSynthMoved() = 0;
    // Notices the project answers with 0 and otherwise ignores.
    virtual HRESULT OnSynthNoticeA() = 0;
    virtual HRESULT OnSynthNoticeB() = 0;
    // May the rack change now? E_ACCESSDENIED while the renderer is busy.
    virtual HRESULT CanChangeSynths() = 0;
    // A synth's outputs are about to move from one input position to another.
    virtual HRESULT OnSynthMoving(std::int32_t from, std::int32_t to) = 0;
    virtual HRESULT CanChangeSynthsAgain() = 0;

    // A track playing the synth with this instance identifier changed its
    // mute or solo; the synth was connected or disconnected. Listeners that
    // show nothing of these ignore them.
    virtual HRESULT OnMuteChanged(const GUID& instanceId) {
        (void)instanceId;
        return S_OK;
    }
    virtual HRESULT OnSoloChanged(const GUID& instanceId) {
        (void)instanceId;
        return S_OK;
    }
    virtual HRESULT OnConnectChanged(const GUID& instanceId, BOOL connected) {
        (void)instanceId;
        (void)connected;
        return S_OK;
    }

protected:
    ~ISoftSynthAdvise() = default;
};
