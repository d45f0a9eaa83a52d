/*
 * Reads sysinfo's RAM and swap counts, which are in units of mem_unit, and scales them to bytes.
 */
#include "platform/system/memory_status.h"

#include <sys/sysinfo.h>

namespace platform {

std::uint64_t AvailablePageFileBytes() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    return (static_cast<std::uint64_t>(info.freeram) + info.freeswap) * unit;
}

}  // namespace platform
