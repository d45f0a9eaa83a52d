// Test helper: a wave-import converter that takes every file as it is, so
// that imports bind events straight to the source (recorded takes). Tests only.
#pragma once

#include "interfaces/wave_import_converter.h"

namespace vexil_test {

struct InPlaceImportConverter final : IWaveImportConverter {
    HRESULT Convert(const Request& request, Result* result) override {
        result->paths[0] = request.source;
        return S_OK;
    }
};

}  // namespace vexil_test
