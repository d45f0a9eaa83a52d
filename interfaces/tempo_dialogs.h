// ITempoDialogs: the time views' tempo dialogs as the project document's commands run them: one
// tempo (changing the tempo in force or inserting one) and a series of tempos over the selected
// range. The time views register them at start-up (SetTempoDialogs). User-interface thread only.
#pragma once

#include "platform/system/win_scalars.h"

class ITempoDialogs {
public:
    // Over the project document (a CQuorvaneDoc); TRUE when the project changed.
    virtual BOOL RunTempoDialog(void* document, BOOL insert) = 0;
    virtual BOOL RunSeriesOfTemposDialog(void* document) = 0;

protected:
    ~ITempoDialogs() = default;
};

namespace tempo_dialogs_detail {
inline ITempoDialogs*& Registered() {
    static ITempoDialogs* dialogs = nullptr;
    return dialogs;
}
}  // namespace tempo_dialogs_detail

// Null unregisters.
inline void SetTempoDialogs(ITempoDialogs* dialogs) { tempo_dialogs_detail::Registered() = dialogs; }
inline ITempoDialogs* GetTempoDialogs() { return tempo_dialogs_detail::Registered(); }
