// The maker of mixdown file renderers that the program installs in the
// topology: type 2 a WAVE renderer, 3 an MP3 renderer, 4 a Windows Media
// audio renderer; other types E_NOTIMPL.
#pragma once

#include <cstdint>

#include "interfaces/audio_renderer.h"

HRESULT MakeMixdownFileRenderer(std::uint32_t type, IFileRendererNode** renderer);
