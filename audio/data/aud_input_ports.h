// What the track and user-interface code ask about the engine's audio
// inputs. Each answer comes from the engine facade of the started audio
// layer; without an engine the answers are empty. The names are kept in
// static buffers: user-interface thread only.
#pragma once

#include <cstdint>

#include "platform/system/text.h"

// 1 or 2 channels; 0 without engine.
std::int32_t GetAudioInputPortWidth(std::int32_t port);
// The facade's device of the port; 0 without engine.
std::int32_t GetAudioInputPortDevice(std::int32_t port);
// The port's name (empty without engine or when the facade has none).
const WCHAR* GetAudioInputPortName(std::int32_t port);
// The label shown for a track's input: the "no input" text for port -1,
// else the port's name.
const WCHAR* GetAudioInputPortLabel(std::int32_t port);

// Input channels over the engine's enabled input devices; 0 without engine.
std::int32_t GetAudioInputChannelCount();
// The engine's input device count; 0 without engine.
std::int32_t GetAudioInputDeviceCount();
// The engine's mapping of the port; -1 without engine or mapping.
std::int32_t MapAudioInputPort(std::int32_t port);
// False only when the engine refuses the two ports together.
bool CheckAudioInputPair(std::int32_t first, std::int32_t second);
