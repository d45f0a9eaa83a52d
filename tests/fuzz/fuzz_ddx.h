// Loading and saving through one exchange object, for the persisted records
// that are fields of a bigger body rather than chunks of their own.
#pragma once

#include "foundation/persist/persist_ddx.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

// Runs body(ddx) over a loading exchange on `stream`.
template <class Body>
HRESULT LoadWith(IStream* stream, Body body) {
    CPersistDDX ddx(stream, FALSE, FALSE);
    return body(ddx);
}

// Runs body(ddx) over a saving exchange on `stream`.
template <class Body>
HRESULT SaveWith(IStream* stream, Body body) {
    CPersistDDX ddx(stream, TRUE, FALSE);
    return body(ddx);
}

}  // namespace fuzz
