// A project's audio data section, its event records and its file list as the
// loader meets them. Byte 0 chooses: even, the section is loaded for a
// document whose audio folder holds "take.wav" (64 frames, mono 16-bit),
// then up to four event records are read after it; odd, only the file list
// is resolved for a bundle. Every clip made keeps contiguous blocks that
// stay inside their files, reads without leaving its buffer, and comes back
// the same when saved and loaded again. Inputs naming folders are skipped so
// that no file outside the scratch folder is opened.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_data_section.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_record.h"
#include "audio/data/aud_layer.h"
#include "audio/data/file_ref.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "interfaces/aud_missing_file.h"
#include "platform/system/text.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/audio/data/aud_layer_fakes.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Missing files keep their path and read as silence.
class SectionFuzzMissing final : public IAudMissingFile {
public:
    HRESULT LocateMissingFile(CAudDocument*, const WCHAR*, WCHAR* newPath, std::int32_t,
                              std::int32_t* action, BOOL) override {
        newPath[0] = 0;
        *action = AUD_MISSING_CANCELLED;
        return 1;
    }
};

// The audio layer, a document over the scratch folder and its one wave file,
// made once for the process.
struct SectionFuzzWorld {
    SectionFuzzWorld() {
        SetAudioExtensionFactory(&factory);
        StartAudioEngine(32);
        folder = fuzz::ScratchFolder("audio-data-section");
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = 44100;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 2;
        format.nAvgBytesPerSec = 88200;
        const std::u16string take = platform::text::fromUtf8((folder / "take.wav").string());
        std::vector<std::int16_t> samples(64);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(i);
        CRiffWaveFile file;
        FUZZ_CHECK(SUCCEEDED(file.Open(take.c_str(), kWaveCreate, 2, 0)));
        FUZZ_CHECK(SUCCEEDED(file.SetFormat(&format)));
        FUZZ_CHECK(file.Write(samples.data(), 64) == 64);
        FUZZ_CHECK(SUCCEEDED(file.Close()));
        document = CAudDocument::Create(&automation, 44100, 16, 0, nullptr);
        FUZZ_CHECK(document != nullptr);
        document->SetAudioFolder(platform::text::fromUtf8(folder.string()).c_str());
        SetMissingFileHandler(&missing);
    }

    file_ref_test::FakeRefFactory factory;
    automation_test::FakeAutomationDoc automation;
    SectionFuzzMissing missing;
    std::filesystem::path folder;
    CAudDocument* document = nullptr;
};

SectionFuzzWorld& World() {
    static SectionFuzzWorld world;
    return world;
}

struct SectionFuzzClip {
    CAudEvent* event = nullptr;
    ~SectionFuzzClip() { CAudEvent::Delete(event); }
};

void CheckClip(const CAudEvent& clip) {
    const CAudEventImp& data = *clip.GetImp();
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < data.GetBlockCount(); ++i) {
        const CRegion& block = data.GetBlock(i);
        FUZZ_CHECK(block.start == at && block.length >= 0);
        at += block.length;
        IFile* file = block.GetFile() ? block.GetFile()->GetFile() : nullptr;
        if (file != nullptr && block.fileOffset >= 0)
            FUZZ_CHECK(std::int64_t{block.fileOffset} + block.length <= file->GetLength());
    }
    FUZZ_CHECK(at == data.GetLength());
    const std::int32_t frames = std::min<std::int32_t>(data.GetLength(), 256);
    std::vector<std::int32_t> buffer(std::size_t(frames) * 2 + 1, 0x5A5A5A5A);
    data.ReadSamples(0, frames, buffer.data(), kAudReadInt32);
    FUZZ_CHECK(buffer.back() == 0x5A5A5A5A);
}

// The blocks as (file, offset, length) triples.
std::vector<std::int64_t> Shape(const CAudEvent& clip) {
    std::vector<std::int64_t> out;
    const CAudEventImp& data = *clip.GetImp();
    for (std::int32_t i = 0; i < data.GetBlockCount(); ++i) {
        const CRegion& b = data.GetBlock(i);
        out.push_back(reinterpret_cast<std::intptr_t>(b.GetFile()));
        out.push_back(b.GetFile() ? b.fileOffset : 0);
        out.push_back(b.length);
    }
    return out;
}

// Saves the clip's data and reads it back through a section and a record.
void CheckSavedAgain(CAudDocument* document, const CAudEvent& clip) {
    auto out = fuzz::StreamOf({});
    FUZZ_CHECK(BeginAudioDataSave(out.Get()) == 1);
    FUZZ_CHECK(AddAudioEventToSave(&clip) == 1);
    FUZZ_CHECK(EndAudioDataSave() == 1);
    FUZZ_CHECK(WriteAudioEventRecord(out.Get(), &clip) == 1);
    auto in = fuzz::StreamOf(fuzz::BytesOf(out.Get()));
    FUZZ_CHECK(LoadAudioDataSection(document, in.Get()) == 1);
    SectionFuzzClip again;
    if (clip.GetLength() == 0) {
        FUZZ_CHECK(ReadAudioEventRecord(in.Get(), &again.event, nullptr) == 0);
        return;
    }
    FUZZ_CHECK(ReadAudioEventRecord(in.Get(), &again.event, nullptr) == 1);
    FUZZ_CHECK(Shape(*again.event) == Shape(clip));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || std::find(data, data + size, '/') != data + size ||
        std::find(data, data + size, '\\') != data + size)
        return 0;
    SectionFuzzWorld& world = World();
    ResetAudioDataPersistence();
    TakeLastAudioError();
    auto stream = fuzz::StreamOf({data + 1, size - 1});
    if (data[0] & 1) {
        std::vector<std::u16string> paths;
        std::vector<std::u16string> seconds;
        const std::u16string folder = platform::text::fromUtf8(world.folder.string());
        if (ListAudioDataFiles(stream.Get(), &paths, &seconds, folder) == 1)
            FUZZ_CHECK(paths.size() == seconds.size());
        else
            FUZZ_CHECK(paths.empty());
        return 0;
    }
    if (LoadAudioDataSection(world.document, stream.Get()) == 1) {
        std::vector<std::unique_ptr<SectionFuzzClip>> clips;
        for (int i = 0; i < 4; ++i) {
            auto clip = std::make_unique<SectionFuzzClip>();
            std::uint8_t velocity = 0;
            if (ReadAudioEventRecord(stream.Get(), &clip->event, &velocity) != 1)
                break;
            FUZZ_CHECK(velocity <= 127);
            CheckClip(*clip->event);
            clips.push_back(std::move(clip));
        }
        for (const auto& clip : clips)
            CheckSavedAgain(world.document, *clip->event);
    }
    ResetAudioDataPersistence();
    CFileRef::FreeAll();
    return 0;
}
