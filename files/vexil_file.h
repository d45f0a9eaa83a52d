// CVexilFile: the root object of a project saved in the native format. Its
// chunk comes first in the file and holds every other persisted object of the
// project; the project open and save code drives it on the user-interface thread.
#pragma once

#include <cstdint>

#include "foundation/persist/persist_object.h"

class CVexilFile : public CZrbPersistObject {
public:
    CVexilFile();

    // The root is entered in the table of contents.
    BOOL IsExcludedFromTOC() override;
    // Turns off keeping empty nested version chunks, on load and save alike,
    // before anything is exchanged.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
};
