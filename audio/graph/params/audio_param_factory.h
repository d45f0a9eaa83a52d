// The two functions through which every automatable parameter of the audio
// graph (renderer inputs, bus controls, the effects side) becomes a
// connection of the project's automation document. The connection class
// belongs to plug-in hosting, which registers its creator at start-up.
// User-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/audio_param_connection.h"

void SetAudioParamConnectionCreator(AudioParamConnectionCreator creator);

// A bare connection registered in the document's connection table, with one
// reference for the caller. E_POINTER for a null out place or host,
// E_OUTOFMEMORY without a creator or memory, or the failure of joining or
// registering (the connection is then destroyed).
HRESULT CreateAudioParamConnection(IParamConnection** connection, IUnknown* host,
                                   std::uint32_t cookie);

// A connection with its name (at most 255 characters kept), neutral value
// (two 32-bit halves, low first) and attributes, set in one locked
// transaction. host, connection type, container identifier, category
// identifier, parameter type and the out place are required (E_INVALIDARG,
// out place untouched). On a failure the out place is null and the
// connection is out of the document's table.
HRESULT CreateAudioParamConnectionEx(IUnknown* host, std::uint32_t idWord, const WCHAR* name,
                                     std::uint32_t neutralLow, std::uint32_t neutralHigh,
                                     GUID* connectionType, GUID* containerId,
                                     std::int32_t containerNumber, GUID* containerGuid,
                                     GUID* categoryId, GUID* categoryClass, GUID* parameterType,
                                     const WCHAR* parameterName, std::uint32_t parameterNumber,
                                     IUnknown* owner, IParamConnection** connection);

// The naming and attribute steps shared by every audio parameter connection:
// the name (at most 255 characters kept) and the neutral value, then, between
// Lock(TRUE) and Lock(FALSE), the connection type, container, category and
// parameter attributes. The first failure ends the sequence and is returned
// (the lock is given back either way).
HRESULT DescribeAudioParamConnection(IParamConnection* connection, const WCHAR* name,
                                     double neutral, GUID* connectionType, GUID* containerId,
                                     std::int32_t containerNumber, GUID* containerGuid,
                                     GUID* categoryId, GUID* categoryClass, GUID* parameterType,
                                     std::uint32_t parameterNumber);
