/*
 * Decides whether a plug-in may join a surround chain and what follows when an insert fails: a
 * message to the user, or exclusion of the plug-in.
 */
#include "audio/plugins/ui/chain_insert_rules.h"

#include <cstring>
#include <string>
#include <string_view>

#include "audio/graph/surround_config.h"
#include "audio/plugins/managers/plugin_managers.h"
#include "interfaces/topology_manager.h"
#include "platform/system/text.h"
#include "ui/framework/app/base_app.h"

namespace {

constexpr UINT kStrInsertFailed = 17334;
constexpr UINT kStrMidiInsertFailed = 18097;
constexpr UINT kStrSurroundLimit = 18488;
constexpr HRESULT kPlugInLimitReached = static_cast<HRESULT>(0x8CA10001);

}  // namespace

BOOL SurroundLimitAllows(ITopologyManager* topology, const CLSID& clsid, BOOL nodeHostsSynths, BOOL tell) {
    if (clsid != kSurroundLimitedClsid || nodeHostsSynths)
        return TRUE;
    // Without a topology or a surround configuration there is no channel count to test, so the
    // insert is allowed. Two channels pass; six or more are refused, whether or not a message is
    // shown.
    CSurroundConfig* config = topology ? topology->GetSurroundConfigPtr() : nullptr;
    if (!config || config->GetChannelCount() < 6)
        return TRUE;
    if (tell)
        if (CBaseApp* app = GetBaseApp())
            app->ShowMessageById(kStrSurroundLimit, 0);
    return FALSE;
}

void ReportChainInsertFailure(HRESULT status, BOOL midiChain, const PlugInRef& record) {
    // These failures do not count against the plug-in, so it is not excluded.
    if (status == kPlugInLimitReached || midiChain) {
        if (CBaseApp* app = GetBaseApp())
            app->ShowMessageById(midiChain ? kStrMidiInsertFailed : kStrInsertFailed, 0);
        return;
    }
    // strnlen stops at the array's end if the name has no terminator.
    const std::u16string wide =
        platform::text::fromAnsi(std::string_view(record.name, strnlen(record.name, sizeof record.name))).substr(0, 255);
    ExcludePlugIn(record.clsid, wide.c_str());
}
