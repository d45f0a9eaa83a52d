// After an older project was read and its numbered outputs and aux buses were
// rebuilt as buses (topo_config.h), the automation and the soft synths' output
// targets that named the old numbers are moved to the new buses. Uses the
// load context of the topology restore. User-interface thread, once per open.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

// The temporary connection through which the bridge moves automation.
inline constexpr GUID kReparentingParameterType =
    platform::com::guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");

// Success at once without an aux project in the load context.
HRESULT ReparentAuxConnections();
// Detaches (from their gangs and the document) the connection groups of an
// older file that name a legacy output or aux bus beyond the file's counts, or
// a track send beyond its aux count. E_FAIL without an audio document.
class CSeq;
HRESULT PruneLegacyConnectionGroups(CSeq* seq);

// Files before version 12 only (success otherwise); without an output
// project success at once.
HRESULT ReparentOutputConnections();
