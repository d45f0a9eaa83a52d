// The stream bodies of a connection group, version by version: what a group
// writes inside its chunk (version 3 holds the whole state; versions 0 to 2
// are read from older files). A plain record of the saved state, so that the
// reader's bounds and fix-ups are checked on their own; the group applies the
// record (gang attach, counts, unbound attribute records) itself. Any thread;
// no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Automation/connection_attributes.h"
#include "interfaces/automation.h"
#include "platform/com/stream.h"

struct GroupBody {
    std::uint32_t valueState = 0;
    double value = 0.0;
    std::int64_t valueTime = 0;
    double mappedMin = 0.0;
    double mappedMax = 1.0;
    GUID gang = GUID_NULL;  // GUID_NULL: no gang
    bool enabled = true;
    bool recordArmed = false;
    std::optional<std::u16string> name;
    std::vector<CConnectionAttributes> records;
    bool offsetMode = false;
    double offsetValue = -1.0;
    double initialOffset = -1.0;
};

// Reads the body of `version` (0 to 3) that takes exactly `bodySize` bytes
// into `body`: versions 0 and 1 fill the value, range, gang, switches, name
// and records; version 2 the offset fields; version 3 everything, with the
// value clamped to [0, 1]. Records the attribute reader refuses with S_FALSE
// are dropped. STG_E_READFAULT for a short body or a count or name beyond it,
// STG_E_INVALIDHEADER for a frame of the wrong size, STG_E_UNKNOWN when bytes
// are left over, STG_E_INVALIDPARAMETER for another version. `body` changes
// only on success.
HRESULT LoadGroupBody(IStream* stream, int version, std::uint64_t bodySize, IAutomationDoc* doc,
                      GroupBody* body);
// Writes the version-3 body.
HRESULT SaveGroupBody(IStream* stream, const GroupBody& body, IAutomationDoc* doc);
// Bytes that SaveGroupBody writes.
std::uint64_t GroupBodySize(const GroupBody& body);
