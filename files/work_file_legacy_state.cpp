#include "files/work_file_legacy_state.h"

#include "files/project_file.h"
#include "model/project/proj_metrics.h"
#include "model/seq/seq.h"

LegacyWorkFileState GetLegacyWorkFileState(const CSeq* seq) {
    // The open turns a work file's project into a native one only after its
    // post-load steps; until then the metrics hold the work file's counts.
    if (seq == nullptr || seq->GetFileKind() != kProjectFileWork)
        return {};
    return {CurrentProjectMetrics().auxCount};
}
