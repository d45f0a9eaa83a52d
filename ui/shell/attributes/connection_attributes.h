// Reading and applying the attribute record of parameter connections: a
// connection group's first stored record read into a CONNECTION_ATTRIBUTES
// record, and chosen parts of such a record set on a connection. The parts
// are the parameter (type and number), the container (kind, number and
// GUID), the category (id and class) and the connection type. Dependency-free
// beyond the automation interfaces; any thread the connections allow.
#pragma once

#include <cstdint>

#include "interfaces/automation.h"
#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

namespace connection_attributes {

// The container number and parameter number that match any.
constexpr std::int32_t kAnyContainerNumber = INT32_MIN;
constexpr std::uint32_t kAnyParameterNumber = 0xFFFFFFFFu;

// A record that names nothing: every GUID null, container and parameter
// numbers "any".
constexpr CONNECTION_ATTRIBUTES Fresh() {
    CONNECTION_ATTRIBUTES r{};
    r.nContainerNum = kAnyContainerNumber;
    r.dwParameterNum = kAnyParameterNumber;
    return r;
}

}  // namespace connection_attributes

// Copies the chosen parts of the group's first attribute record into
// `record`, leaving its other fields as they are. E_INVALIDARG without a
// group, E_POINTER without a record, E_FAIL when the group has no record;
// otherwise the group's failure.
HRESULT ReadConnectionAttributes(CONNECTION_ATTRIBUTES* record, IParamConnectionGroup* group,
                                 BOOL parameter, BOOL container, BOOL category, BOOL type);

// Sets the chosen parts of the record on the connection (parameter,
// container, category, then type); the first failure ends it.
// E_INVALIDARG without a connection.
HRESULT ApplyConnectionAttributes(const CONNECTION_ATTRIBUTES& record, IParamConnection* connection,
                                  BOOL parameter, BOOL container, BOOL category, BOOL type);
