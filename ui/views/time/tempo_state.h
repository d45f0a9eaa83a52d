// The tempo window's saved record, apart from any window: the host's placement, the time zoom
// (pixels a quarter note), the tempo units a pixel and the widths of the outer columns (graph
// and list). 72 bytes in the current form; the older form of 60 bytes has no column widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/guid.h"
#include "platform/system/win_scalars.h"
#include "platform/ui/win_types.h"

inline constexpr GUID kTempoStateGuid = platform::com::guidOf("{BC38F061-8C8A-11D3-8C1E-40D454C10001}");
inline constexpr GUID kTempoOldStateGuid = platform::com::guidOf("{604AF580-6980-11D0-9D8D-00AA00A351BE}");

struct CTempoWindowState {
    static constexpr std::uint32_t kSize = 72, kOldSize = 60;
    WINDOWPLACEMENT placement{};
    std::int32_t zoom = 10;
    std::int32_t tempoPerPixel = 64;
    bool hasColumns = false;
    std::int32_t graphWidth = 0, listWidth = 0;
};

// Reads a record of the given form (current or older GUID). FALSE for another form, a size not
// the form's, or a placement whose length field is not 44. A zoom or scale outside 1..100 (0 or
// below would divide by zero in every conversion) is brought into it; negative widths become 0.
BOOL ReadTempoWindowState(const GUID& format, const std::uint8_t* bytes, std::size_t size,
                          CTempoWindowState* out);
// The current form of the record (zeros where nothing is stored).
std::vector<std::uint8_t> WriteTempoWindowState(const CTempoWindowState& state);
