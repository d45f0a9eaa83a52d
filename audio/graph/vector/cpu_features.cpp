#include "audio/graph/vector/cpu_features.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#define VEXIL_HAVE_CPUID 1
#endif

namespace {

enum class CpuState { kNoCpuid, kRead };

struct CpuInfo {
    CpuState state = CpuState::kNoCpuid;
    char vendor[16] = {};
    char name[52] = {};
    std::uint32_t version = 0;
    std::uint32_t features = 0;
    std::uint32_t extFeatures = 0;
    std::uint32_t leaf5[4] = {};
    std::uint32_t leaf6[4] = {};
};

#if defined(VEXIL_HAVE_CPUID)
void readCpu(CpuInfo& info) {
    unsigned a = 0, b = 0, c = 0, d = 0;
#if defined(__i386__)
    // Toggles the identification flag of EFLAGS; 0 when it does not move.
    if (__get_cpuid_max(0, nullptr) == 0) {
        return;
    }
#endif
    __cpuid(0, a, b, c, d);
    std::memcpy(info.vendor + 0, &b, 4);
    std::memcpy(info.vendor + 4, &d, 4);
    std::memcpy(info.vendor + 8, &c, 4);
    info.state = CpuState::kRead;
    if (a == 0) {
        return;
    }
    __cpuid(1, a, b, c, d);
    info.version = a;
    info.features = d;
    __cpuid(0x80000000u, a, b, c, d);
    const unsigned maxExt = a;
    if (maxExt < 0x80000001u) {
        return;
    }
    if (maxExt >= 0x80000006u) {
        __cpuid(0x80000006u, info.leaf6[0], info.leaf6[1], info.leaf6[2], info.leaf6[3]);
    }
    if (maxExt >= 0x80000005u) {
        __cpuid(0x80000005u, info.leaf5[0], info.leaf5[1], info.leaf5[2], info.leaf5[3]);
    }
    if (maxExt >= 0x80000004u) {
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            unsigned r[4];
            __cpuid(0x80000002u + leaf, r[0], r[1], r[2], r[3]);
            std::memcpy(info.name + 16 * leaf, r, 16);
        }
    }
    __cpuid(0x80000001u, a, b, c, d);
    info.extFeatures = d;
}
#endif

const CpuInfo& cpu() {
    static const CpuInfo info = [] {
        CpuInfo i;
#if defined(VEXIL_HAVE_CPUID)
        readCpu(i);
#endif
        return i;
    }();
    return info;
}

std::uint32_t vendorCode(const char* vendor) {
    static const char* const kVendors[] = {"AuthenticAMD", "GenuineIntel", "CyrixInstead",
                                           "CentaurHauls"};
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (std::memcmp(vendor, kVendors[i], 12) == 0) {
            return i + 1;
        }
    }
    return 0;
}

bool bit(std::uint32_t word, unsigned n) {
    return ((word >> n) & 1u) != 0;
}

bool sseExecutes() {
#if defined(VEXIL_HAVE_CPUID)
    volatile float probe = 1.0f;
    const __m128 v = _mm_set1_ps(probe);
    return _mm_cvtss_f32(_mm_or_ps(v, v)) == 1.0f;
#else
    return false;
#endif
}

}  // namespace

std::uint32_t ProcessorTypeCode(std::uint32_t vendor, std::uint32_t version) {
    const std::uint32_t family = (version >> 8) & 0xF;
    const std::uint32_t model = (version >> 4) & 0xF;
    if (vendor == 1) {
        if (family == 4) return 1;
        if (family == 6) return 6;
        if (family == 5) {
            if (model <= 3) return 2;
            if (model <= 7) return 3;
            if (model == 8) return 4;
            return 5;
        }
        return 0;
    }
    if (vendor != 2) {
        return 0;
    }
    if (family == 4) {
        switch (model) {
            case 0: case 1: return 7;
            case 2: return 8;
            case 3: return 9;
            case 4: return 10;
            case 5: return 11;
            case 7: return 12;
            case 8: return 13;
            default: return 0;
        }
    }
    if (family == 5) {
        if (model >= 1 && model <= 3) return 14;
        if (model == 4) return 15;
        return 0;
    }
    if (family == 6) {
        switch (model) {
            case 1: return 16;
            case 3: case 5: return 17;
            case 6: return 18;
            case 7: return 19;
            default: return 0;
        }
    }
    return 0;
}

std::uintptr_t DetectCpuFeature(std::int32_t index) {
    const CpuInfo& info = cpu();
    if (info.state != CpuState::kRead) {
        return 0;
    }
    const std::uint32_t f = info.features;
    const std::uint32_t x = info.extFeatures;
    switch (index) {
        case 0: return vendorCode(info.vendor);
        case 1: return ProcessorTypeCode(vendorCode(info.vendor), info.version);
        case 2: return reinterpret_cast<std::uintptr_t>(info.vendor);
        case 3: return reinterpret_cast<std::uintptr_t>(info.name);
        case 4: return 1;
        case 22: return (bit(f, 25) || bit(x, 22)) ? 1 : 0;
        case 23: return bit(f, 23);
        case 24: return bit(f, 24);
        case 25: return bit(x, 30);
        case 26: return bit(x, 31);
        case 27: return bit(x, 22);
        case 28: return bit(f, 25);
        case 29: return (bit(f, 25) && sseExecutes()) ? 1 : 0;
        case 30: return bit(f, 28);
        default: break;
    }
    if (index >= 5 && index <= 14) {
        return bit(f, static_cast<unsigned>(index - 5));
    }
    if (index >= 15 && index <= 21) {
        return bit(f, static_cast<unsigned>(index - 4));
    }
    return 0;
}

namespace {

struct CachedFeatures {
    std::uint32_t simd;
    std::uint32_t feature30;
};

const CachedFeatures& cachedFeatures() {
    static const CachedFeatures cached{static_cast<std::uint32_t>(DetectCpuFeature(28)),
                                       static_cast<std::uint32_t>(DetectCpuFeature(30))};
    return cached;
}

}  // namespace

std::uint32_t HasSimdSupport() {
    return cachedFeatures().simd;
}

std::uint32_t HasFeature30() {
    return cachedFeatures().feature30;
}

std::uint32_t HasAvx2Support() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The compiler's check reads CPUID leaf 7 and asks the system whether it
    // saves the AVX registers.
    static const std::uint32_t avx2 = __builtin_cpu_supports("avx2") ? 1u : 0u;
    return avx2;
#else
    return 0;
#endif
}

std::uint32_t HasAvx512Support() {
#if defined(__x86_64__) && defined(__GNUC__)
    // As for AVX2, the system must also save the 512-bit registers.
    static const std::uint32_t avx512 = __builtin_cpu_supports("avx512f") ? 1u : 0u;
    return avx512;
#else
    return 0;
#endif
}
