// The interchange reader over arbitrary bytes: open, then walk every mob,
// track and segment and read every sample of every master mob's sound; then
// the same bytes imported as a project over an audio side that keeps its wave
// files in a scratch folder. A fault shows as a sanitizer report or a crash;
// a file the reader accepts must also walk the same way twice, and an import
// either succeeds or fails with a read failure, placing no clip that starts
// or lasts less than nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/omf_import.h"
#include "platform/omf/omf_reader.h"
#include "platform/system/text.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/omf_walk.h"

namespace {

struct OmfFuzzAudio : IOmfImportAudio {
    std::filesystem::path folder;
    int files = 0;
    bool HasProblemReporter(CSeq*) override { return true; }
    void ReportProblem(CSeq*, HRESULT, const std::u16string&, const std::u16string&) override {}
    std::int32_t GetSampleRate(CSeq*) override { return 48000; }
    std::int32_t GetBitDepth(CSeq*) override { return 16; }
    std::u16string GetTrackName(CSeq*, std::int32_t) override { return {}; }
    HRESULT CreateWaveFile(CSeq*, const std::u16string& firstPart, std::u16string* path) override {
        FUZZ_CHECK(firstPart.find(u'/') == std::u16string::npos);
        // A few names reused: the import overwrites what it created.
        *path = platform::text::fromUtf8((folder / ("w" + std::to_string(files++ % 4) + ".wav")).string());
        return S_OK;
    }
    HRESULT ConvertToProjectFormat(CSeq*, const std::u16string& path, std::u16string* out) override {
        *out = path + u".c";
        return S_OK;
    }
    HRESULT AddClip(CSeq*, const OmfClipPlacement& clip) override {
        FUZZ_CHECK(clip.start >= 0 && clip.length >= 0);
        return S_OK;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::omf;
    const std::vector<std::uint8_t> bytes(data, data + size);
    {
        OmfReader reader;
        FUZZ_CHECK(reader.beginSession() == OmfStatus::Ok);
        if (reader.openBytes(bytes) != OmfStatus::Ok)
            return 0;
        const std::string first = test_omf::OmfWalker(reader).walk();
        FUZZ_CHECK(test_omf::OmfWalker(reader).walk() == first);
        reader.endSession();
    }
    static const std::filesystem::path folder = fuzz::ScratchFolder("omf_import");
    const std::filesystem::path path = folder / "in.omf";
    fuzz::WriteFileBytes(path, data, size);
    OmfFuzzAudio audio;
    audio.folder = folder;
    OmfReader reader;
    COMF importer(nullptr, reader, &audio);
    CSeq::FileResult result = CSeq::kFileResultSuccess;
    importer.Import(path.string(), &result);
    FUZZ_CHECK(result == CSeq::kFileResultSuccess || result == 4);
    return 0;
}
