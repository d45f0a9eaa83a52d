// What the processor offers, read once per process (CPUID on x86-64) and
// answered by index; the buffer helpers and the mix kernels pick their SIMD or
// plain paths by it. Any thread; the first query fills the table.
#pragma once

#include <cstdint>

// Answer for one feature index:
//   0 vendor code (1 AMD, 2 Intel, 3 Cyrix, 4 Centaur, else 0)
//   1 processor type code (see ProcessorTypeCode)
//   2, 3 addresses of the 12-character vendor string and the 48-character name
//   4 1 when the processor can be queried
//   5..14 and 15..21 standard feature bits 0..9 and 11..17
//   22 integer SSE (SSE or the AMD MMX extensions), 23 MMX, 24 FXSR,
//   25 3DNow! extensions, 26 3DNow!, 27 AMD MMX extensions, 28 SSE,
//   29 SSE usable, 30 hyper-threading.
// Without a queryable processor (or on other architectures) every index
// answers 0; so does any index outside 0..30.
std::uintptr_t DetectCpuFeature(std::int32_t index);

// Processor type code from the vendor code (index 0) and the version word
// (family in bits 8-11, model in bits 4-7); 0 for combinations it does not
// name.
std::uint32_t ProcessorTypeCode(std::uint32_t vendorCode, std::uint32_t version);

// Feature 28 (SSE present) and feature 30 (hyper-threading), cached after the
// first call of either.
std::uint32_t HasSimdSupport();
std::uint32_t HasFeature30();

// 1 when the processor and the system run AVX2 code (the double-precision
// mix blocks pick their AVX2 form by it), cached after the first call.
std::uint32_t HasAvx2Support();

// 1 when the processor and the system run AVX-512 Foundation code (the
// widest form of the double-precision mix blocks), cached after the first
// call.
std::uint32_t HasAvx512Support();
