// IEnvelopePicker: the dialog in which the user chooses which automatable
// parameters of one plug-in show envelopes. It lists one entry per parameter
// that has an automation connection and leaves the user's choice in each
// entry's `shown`. The clips pane registers one; without it nothing is shown.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/system/win_scalars.h"

struct IParamConnection;
class IProjectDocument;

struct EnvelopePickerEntry {
    IParamConnection* connection = nullptr;  // one reference, held by the list's owner
    GUID parameterType = GUID_NULL;
    std::uint32_t parameterIndex = 0;
    GUID connectionId = GUID_NULL;
    BOOL hasEnvelopeData = FALSE;  // the envelope stream exists and holds events
    BOOL shown = FALSE;            // the check box
    std::int32_t streamAttribute = -1;  // the envelope stream's attribute word
    std::u16string name;                // the parameter's label
};

class IEnvelopePicker {
public:
    // Shows the list modally; true for OK.
    virtual bool RunEnvelopePicker(IProjectDocument* document,
                                   std::vector<EnvelopePickerEntry>* entries) = 0;

protected:
    ~IEnvelopePicker() = default;
};
