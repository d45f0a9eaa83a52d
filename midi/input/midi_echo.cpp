/*
 * Saves a project's echo record as six fixed 32-bit values, and on load consumes the same six
 * values from the stream without keeping them.
 */
#include "midi/input/midi_echo.h"

#include "foundation/persist/persist_ddx.h"

namespace {

constexpr std::array<std::int32_t, 6> kFixedValues = {2, 0, 0, 0, 0, -1};

}  // namespace

CMidiEcho::CMidiEcho() : CZrbPersistObject(std::uint32_t{kClassId} << 16), m_values(kFixedValues) {}

// The low half of the tag is the version, so the constructor's shifted class id stands for version
// 0, the one accepted here.
HRESULT CMidiEcho::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if ((tag & 0xFFFF) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    // Read values are checked for presence only: the record stays fixed.
    std::array<std::int32_t, 6> values = m_values;
    // The loop exchanges a local copy, so reading cannot alter m_values.
    for (std::int32_t& v : values) {
        const HRESULT hr = ddx->ExchangeBytes(4, &v);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT ExchangeProjectMidiEcho(IStream* stream, bool writing) {
    if (!stream)
        return E_POINTER;
    CMidiEcho echo;
    CPersistDDX ddx(stream, writing ? TRUE : FALSE, FALSE);
    return ddx.ExchangeObject(&echo);
}
