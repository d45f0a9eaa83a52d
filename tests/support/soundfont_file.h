// Test helper: a small SoundFont 2 file written field by field: one looped sine sample, one
// instrument over it, and the presets asked for (name, program, bank, optionally silenced); the
// options make a file of another version or with a misnamed sample chunk.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vexil_test {

using SfjBytes = std::vector<std::uint8_t>;

inline void SfjPut16(SfjBytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void SfjPut32(SfjBytes& out, std::uint32_t v) {
    SfjPut16(out, static_cast<std::uint16_t>(v));
    SfjPut16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void SfjPutName(SfjBytes& out, const std::string& name) {
    std::string field = name;
    field.resize(20, '\0');
    out.insert(out.end(), field.begin(), field.end());
}
inline SfjBytes SfjChunk(const std::string& id, const SfjBytes& body) {
    SfjBytes out(id.begin(), id.end());
    SfjPut32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 != 0)
        out.push_back(0);
    return out;
}
inline SfjBytes SfjList(const std::string& type, const std::vector<SfjBytes>& chunks) {
    SfjBytes body(type.begin(), type.end());
    for (const SfjBytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return SfjChunk("LIST", body);
}

struct SfjPreset {
    std::string name;
    std::uint16_t program;
    std::uint16_t bank = 0;
    bool silent = false;  // attenuated by 144 dB
};

struct SfjOptions {
    std::uint16_t majorVersion = 2;
    std::string sampleChunkId = "smpl";
};

// One looped sine sample (a period of 48 frames), one instrument playing it
// across the keyboard, and each preset (in its bank) using that instrument.
inline SfjBytes SfjSoundFont(const std::vector<SfjPreset>& presets, const SfjOptions& options = {}) {
    constexpr std::uint32_t kFrames = 480;
    constexpr std::uint32_t kPeriod = 48;
    SfjBytes ifil, isng, inam;
    SfjPut16(ifil, options.majorVersion);
    SfjPut16(ifil, 1);
    const std::string engine = "EMU8000";
    isng.assign(engine.begin(), engine.end());
    isng.push_back(0);
    const std::string title = "Vexil test bank";
    inam.assign(title.begin(), title.end());
    inam.push_back(0);
    const SfjBytes info = SfjList("INFO", {SfjChunk("ifil", ifil), SfjChunk("isng", isng), SfjChunk("INAM", inam)});

    SfjBytes samples;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const double phase = 2.0 * 3.14159265358979 * (i % kPeriod) / kPeriod;
        SfjPut16(samples, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(16000 * std::sin(phase)))));
    }
    samples.resize(samples.size() + 46 * 2, 0);  // the zero frames every sample is followed by
    const SfjBytes sdta = SfjList("sdta", {SfjChunk(options.sampleChunkId, samples)});

    const auto count = static_cast<std::uint16_t>(presets.size());
    SfjBytes phdr, pbag, pmod(10, 0), pgen, inst, ibag, imod(10, 0), igen, shdr;
    std::uint16_t generators = 0;
    for (std::uint16_t i = 0; i <= count; ++i) {
        SfjPutName(phdr, i < count ? presets[i].name : "EOP");
        SfjPut16(phdr, i < count ? presets[i].program : 0);
        SfjPut16(phdr, i < count ? presets[i].bank : 0);
        SfjPut16(phdr, i);  // first zone
        SfjPut32(phdr, 0);
        SfjPut32(phdr, 0);
        SfjPut32(phdr, 0);
        SfjPut16(pbag, generators);  // first generator
        SfjPut16(pbag, 0);           // first modulator
        if (i < count && presets[i].silent) {
            SfjPut16(pgen, 48);  // initial attenuation, in centibels
            SfjPut16(pgen, 1440);
            ++generators;
        }
        SfjPut16(pgen, i < count ? 41 : 0);  // instrument 0
        SfjPut16(pgen, 0);
        ++generators;
    }
    SfjPutName(inst, "Sine");
    SfjPut16(inst, 0);
    SfjPutName(inst, "EOI");
    SfjPut16(inst, 1);
    SfjPut16(ibag, 0);
    SfjPut16(ibag, 0);
    SfjPut16(ibag, 2);
    SfjPut16(ibag, 0);
    SfjPut16(igen, 54);  // loop continuously
    SfjPut16(igen, 1);
    SfjPut16(igen, 53);  // sample 0, last in its zone
    SfjPut16(igen, 0);
    SfjPut32(igen, 0);
    SfjPutName(shdr, "Sine");
    SfjPut32(shdr, 0);
    SfjPut32(shdr, kFrames);
    SfjPut32(shdr, kPeriod);
    SfjPut32(shdr, kFrames - kPeriod);
    SfjPut32(shdr, 48000);
    shdr.push_back(60);  // original key
    shdr.push_back(0);   // correction
    SfjPut16(shdr, 0);   // link
    SfjPut16(shdr, 1);   // mono
    SfjPutName(shdr, "EOS");
    shdr.resize(shdr.size() + 26, 0);
    const SfjBytes pdta = SfjList("pdta", {SfjChunk("phdr", phdr), SfjChunk("pbag", pbag), SfjChunk("pmod", pmod),
                                        SfjChunk("pgen", pgen), SfjChunk("inst", inst), SfjChunk("ibag", ibag),
                                        SfjChunk("imod", imod), SfjChunk("igen", igen), SfjChunk("shdr", shdr)});

    SfjBytes body{'s', 'f', 'b', 'k'};
    for (const SfjBytes* part : {&info, &sdta, &pdta})
        body.insert(body.end(), part->begin(), part->end());
    return SfjChunk("RIFF", body);
}

inline void SfjWrite(const std::filesystem::path& path, const SfjBytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vexil_test
