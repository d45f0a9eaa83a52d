/*
 * Supplies a set of gate options with its starting values, packs it for the audio layer and
 * converts old percentage thresholds to decibels.
 */
#include "ui/commands/remove_silence_options.h"

#include <cmath>

#include "platform/com/variant.h"

namespace {

void SetInt(CProperty& property, std::int32_t value) {
    property.SetValue(COleVariant(value, VT_I4));
}

}  // namespace

void RemoveSilenceOptions::EnsureDefaults() {
    // The flag belongs to the set, so later calls keep whatever the user has edited since.
    if (defaultsLoaded)
        return;
    const GateParams gate = GetRemoveSilenceDefaults(1);
    SetInt(openThreshold, gate.openDb);
    SetInt(closeThreshold, gate.closeDb);
    SetInt(attack, gate.attackMs);
    SetInt(hold, gate.holdMs);
    SetInt(release, gate.releaseMs);
    SetInt(lookAhead, gate.lookAheadMs);
    defaultsLoaded = 1;
}

GateParams RemoveSilenceOptions::ToGate() const {
    return GateParams{openThreshold.Get(), closeThreshold.Get(), attack.Get(),
                      hold.Get(),          release.Get(),        lookAhead.Get()};
}

RemoveSilenceOptions& GetRemoveSilenceOptions() {
    static RemoveSilenceOptions options;
    return options;
}

std::int32_t ThresholdPercentToDb(std::int32_t value) {
    if (value <= 0)
        return value;
    // Full scale is 100, hence the 2.0 (its logarithm): 100 gives 0, and 50 gives -6.02, truncated
    // to -6.
    return static_cast<std::int32_t>(std::trunc(20.0 * (std::log10(static_cast<double>(value)) - 2.0)));
}
