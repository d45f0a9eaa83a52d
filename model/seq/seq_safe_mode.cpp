// A project's safe mode while it is opened: the load question for each
// plug-in and the report of what could not be loaded.
#include <new>

#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"

namespace {

// File result of a load that left a plug-in out.
constexpr CSeq::FileResult kFileResultMissingPlugIn = 11;

}  // namespace

BOOL CSeq::AskLoadPlugIn(const WCHAR* name) {
    CSeq* loading = GetSeqBeingLoaded();
    CSeq* seq = loading ? loading : this;
    if (!seq->m_safeMode[0] || seq->m_safeMode[2])
        return 1;
    if (seq->m_safeMode[1])
        return 0;
    const AskLoadPlugInPrompt prompt = GetAskLoadPlugInPrompt();
    switch (prompt ? prompt(name ? name : u"") : kAskLoadPlugInSkip) {
        case kAskLoadPlugInLoad:
            return 1;
        case kAskLoadPlugInLoadAll:
            seq->m_safeMode[2] = 1;
            return 1;
        case kAskLoadPlugInSkipAll:
            seq->m_safeMode[1] = 1;
            return 0;
        default:
            return 0;
    }
}

void CSeq::AddMissingItem(std::uint32_t placeStringId, std::int32_t number, const char* name,
                          const GUID& clsid) {
    try {
        m_missingItems.push_back({placeStringId, number, name ? name : "", clsid});
    } catch (const std::bad_alloc&) {
        // The report loses the entry; the file result below still tells.
    }
    CSeq* loading = GetSeqBeingLoaded();
    (loading ? loading : this)->AddFileResult(kFileResultMissingPlugIn);
}
