// CWaveImportConverter: makes an imported wave file fit its project. A PCM
// file of the project's rate and depth is used where it lies (unless a copy
// is asked for); otherwise new project files are written block by block:
// a plain copy, 16-bit samples widened to 24 bits, a stereo file split into
// two mono files or mixed to one. Changing the rate, reducing the depth and
// other widths need the resampler and the compression manager, which this
// program does not have yet: such a source is refused with 0x8CA00020.
#pragma once

#include "interfaces/wave_import_converter.h"

class CWaveImportConverter final : public IWaveImportConverter {
public:
    HRESULT Convert(const Request& request, Result* result) override;
};

// The program's converter, registered at start-up.
CWaveImportConverter& ProgramWaveImportConverter();
