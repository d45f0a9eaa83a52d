#include "files/vexil_file.h"

#include "foundation/persist/persist_ids.h"

CVexilFile::CVexilFile() : CZrbPersistObject(persist_ids::kVexilFile.tag()) {}

BOOL CVexilFile::IsExcludedFromTOC() {
    return persist_ids::kVexilFile.inToc ? FALSE : TRUE;
}

HRESULT CVexilFile::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    SetKeepEmptyVersionChunks(FALSE);
    if (!ddx)
        return E_POINTER;
    switch (persist_ids::TagVersion(tag)) {
        case 0:
        case 1:
        case 2:
            // The project's records join these bodies as their classes are built.
            return S_OK;
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}
