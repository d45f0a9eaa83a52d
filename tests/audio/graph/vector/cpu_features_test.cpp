#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "audio/graph/vector/cpu_features.h"

namespace {

TEST(CpuFeatures, ProcessorTypeCodesFollowVendorFamilyAndModel) {
    struct Case {
        std::uint32_t vendor, family, model, code;
    };
    const Case cases[] = {
        {1, 4, 9, 1},   {1, 5, 0, 2},   {1, 5, 3, 2},   {1, 5, 4, 3},  {1, 5, 7, 3},
        {1, 5, 8, 4},   {1, 5, 9, 5},   {1, 5, 15, 5},  {1, 6, 2, 6},  {1, 15, 2, 0},
        {2, 4, 0, 7},   {2, 4, 1, 7},   {2, 4, 2, 8},   {2, 4, 3, 9},  {2, 4, 4, 10},
        {2, 4, 5, 11},  {2, 4, 6, 0},   {2, 4, 7, 12},  {2, 4, 8, 13}, {2, 5, 0, 0},
        {2, 5, 1, 14},  {2, 5, 3, 14},  {2, 5, 4, 15},  {2, 6, 1, 16}, {2, 6, 3, 17},
        {2, 6, 5, 17},  {2, 6, 6, 18},  {2, 6, 7, 19},  {2, 6, 8, 0},  {3, 5, 4, 0},
        {0, 6, 6, 0},
    };
    for (const Case& c : cases) {
        // Stepping bits and the other fields of the version word do not matter.
        const std::uint32_t version = 0xF000F00Fu | (c.family << 8) | (c.model << 4);
        EXPECT_EQ(ProcessorTypeCode(c.vendor, version), c.code)
            << "vendor " << c.vendor << " family " << c.family << " model " << c.model;
    }
}

#if defined(__x86_64__) || defined(__i386__)

std::string cpuinfoField(const std::string& key) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? "" : line.substr(colon + 2);
        }
    }
    return "";
}

TEST(CpuFeatures, AnswersAgreeWithTheKernelsView) {
    const std::string flagLine = cpuinfoField("flags");
    if (flagLine.empty()) {
        GTEST_SKIP() << "no processor flags to compare with";
    }
    std::set<std::string> flags;
    std::istringstream words(flagLine);
    for (std::string w; words >> w;) {
        flags.insert(w);
    }
    ASSERT_EQ(DetectCpuFeature(4), 1u);
    const char* vendor = reinterpret_cast<const char*>(DetectCpuFeature(2));
    EXPECT_EQ(std::string(vendor, 12), cpuinfoField("vendor_id"));
    const std::uintptr_t vendorCode = DetectCpuFeature(0);
    if (cpuinfoField("vendor_id") == "AuthenticAMD") {
        EXPECT_EQ(vendorCode, 1u);
    } else if (cpuinfoField("vendor_id") == "GenuineIntel") {
        EXPECT_EQ(vendorCode, 2u);
    }
    // Features the kernel reports as read; it may hide some it does not use
    // (MTRR under a hypervisor), so only bits it shows must be set here, and
    // those every 64-bit processor has must match both ways.
    const struct {
        std::int32_t index;
        const char* flag;
    } table[] = {{5, "fpu"},  {6, "vme"},  {7, "de"},    {8, "pse"},   {9, "tsc"},
                 {10, "msr"}, {11, "pae"}, {12, "mce"},  {13, "cx8"},  {14, "apic"},
                 {15, "sep"}, {16, "mtrr"}, {17, "pge"}, {18, "mca"},  {19, "cmov"},
                 {20, "pat"}, {21, "pse36"}, {23, "mmx"}, {24, "fxsr"}, {28, "sse"},
                 {30, "ht"}};
    for (const auto& row : table) {
        if (flags.count(row.flag) != 0) {
            EXPECT_EQ(DetectCpuFeature(row.index), 1u) << row.flag;
        }
    }
    for (std::int32_t index : {5, 9, 13, 19, 23, 24, 28, 29}) {
        EXPECT_EQ(DetectCpuFeature(index), 1u) << index;
    }
    EXPECT_EQ(DetectCpuFeature(22), 1u);
    EXPECT_EQ(HasSimdSupport(), 1u);
    EXPECT_EQ(HasFeature30(), DetectCpuFeature(30));
    // The kernel may show a name of its own (virtual machines), so only the
    // presence of the processor's name string is checked.
    const char* name = reinterpret_cast<const char*>(DetectCpuFeature(3));
    EXPECT_GT(::strnlen(name, 48), 0u);
}

#endif

TEST(CpuFeatures, IndexesOutsideTheTableAnswerZero) {
    EXPECT_EQ(DetectCpuFeature(-1), 0u);
    EXPECT_EQ(DetectCpuFeature(31), 0u);
    EXPECT_EQ(DetectCpuFeature(1000), 0u);
}

}  // namespace
