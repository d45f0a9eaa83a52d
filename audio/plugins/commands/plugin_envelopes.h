// ChoosePlugInEnvelopes: the effects bin's "choose envelopes" command for
// one plug-in of a chain. It lists every automatable parameter of the
// plug-in that has an automation connection, with whether its envelope is
// shown and whether it holds data, lets the user choose in the envelope
// picker, and gives each connection the chosen state. The envelopes of a
// track's plug-in live on that track, those of a bus's plug-in on the mains
// track. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/com/guid.h"

class IFxChain;
class IProjectDocument;

// The parameter type of a plug-in parameter's connection and envelope.
inline constexpr GUID kPlugInParameterType =
    platform::com::guidOf("F12EFB40-5389-11D4-8ECE-00104BC92503");

// `owner` is the container kind of the chain's owner (a track, else a bus)
// and `ownerId` its number; `slot` the plug-in's user index in the chain.
void ChoosePlugInEnvelopes(IProjectDocument* document, const GUID& owner, std::int32_t ownerId,
                           IFxChain* chain, std::int32_t slot);
