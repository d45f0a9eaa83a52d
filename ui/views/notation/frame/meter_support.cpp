/*
 * Walks the project's meter map in order and stops at the first entry the layout cannot hold,
 * reporting it through the application.
 */
#include "ui/views/notation/frame/meter_support.h"

#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/notation/layout/rhythm.h"

namespace notation {

bool MeterMapUnsupported(CSeq* seq) {
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!meters) return false;
    for (int i = 0; i < meters->GetEntryCount(); ++i) {
        const CMeterEntry* entry = meters->GetEntry(i);
        if (!entry || MeterCanBeLaidOut(entry->beats, entry->denominatorCode)) continue;
        // Without an application object the answer is still true, just with no message.
        if (CBaseApp* app = GetBaseApp()) app->ShowMessageById(kIdsMeterUnsupported, 0);
        return true;
    }
    return false;
}

}  // namespace notation
