// A fresh automation document for the fuzz targets that read its parts.
#pragma once

#include "Automation/automation_doc.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline platform::com::ComPtr<CAutomationDoc> NewDocument(ITimeConvert* time) {
    auto doc = platform::com::MakeComObject<CAutomationDoc>();
    FUZZ_CHECK(doc && doc->SetTimeServer(time) == S_OK);
    return doc;
}

}  // namespace fuzz
