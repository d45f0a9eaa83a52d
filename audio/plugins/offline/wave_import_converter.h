// CWaveImportConverter: makes an imported wave file fit its project. A PCM
// file of the project's rate and depth is used where it lies (unless a copy
// is asked for); otherwise new project files are written block by block:
// a plain copy, 16-bit samples widened to 24 bits, a stereo file split into
// two mono files or mixed to one. Another rate or a smaller depth goes
// through the resampler with dither at the project's depth; 8-bit files
// are widened through a conversion stream. What neither can take is
// refused with 0x8CA00020. A wave inside another file (at an offset) is
// always copied, and a wave appended inside the source can be copied into
// a file of its own. A failure or a cancel deletes every file the
// conversion made.
#pragma once

#include "interfaces/wave_import_converter.h"

class CWaveImportConverter final : public IWaveImportConverter {
public:
    HRESULT Convert(const Request& request, Result* result) override;
};

// The program's converter, registered at start-up.
CWaveImportConverter& ProgramWaveImportConverter();
