// After an older project was read and its numbered outputs and aux buses were
// rebuilt as buses (topo_config.h), the automation and the soft synths' output
// targets that named the old numbers are moved to the new buses. Uses the
// load context of the topology restore. User-interface thread, once per open.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

#include <cstdint>

// The temporary connection through which the bridge moves automation.
inline constexpr GUID kReparentingParameterType =
    platform::com::guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");

// The per-bus controls of a track (its sends), whose parameter numbers
// older files gave by bus position.
inline constexpr GUID kTrackSendParameterTypes[] = {
    platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A"),
    platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A"),
    platform::com::guidOf("E1B532A8-5AB9-47D5-8CD8-539F6888F3D6"),
    platform::com::guidOf("E86E49D7-898C-462F-9880-66DBD395A0AD"),
};

// The parameter type of a clip envelope in older work files whose clip
// stays unbound from the audio document.
inline constexpr GUID kUnboundClipParameterType =
    platform::com::guidOf("27C8CB6B-388A-11D4-9CD2-0050DAC9CAC1");

// Success at once without an aux project in the load context.
HRESULT ReparentAuxConnections();
// Detaches (from their gangs and the document) the connection groups of an
// older file that name a legacy output or aux bus beyond the file's counts, or
// a track send beyond its aux count. E_FAIL without an audio document.
class CSeq;
HRESULT PruneLegacyConnectionGroups(CSeq* seq);

struct IParamConnectionGroups;
struct IParamConnectionGroup;
// The first group with a container (category, number) and parameter (type,
// number; 0xFFFFFFFF any) with a reference, or null.
IParamConnectionGroup* FindFirstConnectionGroup(IParamConnectionGroups* groups,
                                                const GUID& category, std::int32_t number,
                                                const GUID& parameterType,
                                                std::uint32_t parameterNumber);

// Containers and parameters of the version-12 bus level conversion.
inline constexpr GUID kLevelBusContainer =
    platform::com::guidOf("4EBCC744-E83E-4C85-AC92-6177217BD097");
inline constexpr GUID kOutputNodeContainer =
    platform::com::guidOf("C4CC0A5F-D848-4AF6-BA70-19645791BCBC");
inline constexpr GUID kBusVolumeParameter =
    platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");
inline constexpr GUID kBusPanParameter =
    platform::com::guidOf("B7BDD950-001C-11D4-8544-009027DC745A");
inline constexpr GUID kBusThirdParameter =
    platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A");
inline constexpr GUID kOutputLeftParameter =
    platform::com::guidOf("28B80E49-CF8F-4511-A108-572CC16F2419");
inline constexpr GUID kOutputRightParameter =
    platform::com::guidOf("57140374-FA16-48C5-8B89-A2755F74CD93");
inline constexpr GUID kOutputThirdParameterA =
    platform::com::guidOf("F29BD561-FCBB-47BA-8733-9F0F1CF296E1");
inline constexpr GUID kOutputThirdParameterB =
    platform::com::guidOf("86F12E89-D3E7-46D7-B46E-4A4791EEBBDF");

// Files before version 12 move their automation; version-12 files get their
// output buses' levels converted once; later files are left alone. (success otherwise); without an output
// project success at once.
HRESULT ReparentOutputConnections();
