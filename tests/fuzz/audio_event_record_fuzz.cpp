// The record a WAVE event writes to name its clip data, read in the layout of
// the section version the first input byte chooses (0 to 3), with one clip's
// data entered under identity 1 and empty data under identity 2. A record
// that makes a clip is written and read back (the written layout is that of
// version 1), with the clip's data entered under the identity the record
// names, as the section reader would.
#include <memory>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_record.h"
#include "audio/data/last_audio_error.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

struct Clip {
    CAudEvent* event = nullptr;
    ~Clip() { CAudEvent::Delete(event); }
};

// Resets the process-wide state the reader uses, on the way in and out.
struct Tables {
    Tables() { Reset(); }
    ~Tables() { Reset(); }
    static void Reset() {
        ReleaseAllWaveFileObjects();
        SetAudioDataSectionVersion(1);
        TakeLastAudioError();
    }
};

fuzz::Image Written(const CAudEvent* event) {
    auto out = fuzz::StreamOf({});
    FUZZ_CHECK(WriteAudioEventRecord(out.Get(), event) == 1);
    return fuzz::BytesOf(out.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    Tables tables;
    auto clipData = std::make_unique<CAudEventImp>();
    CRegion block;
    block.length = 100;
    clipData->SetBlocks({block});
    FUZZ_CHECK(AddLoadedAudioData(1, std::move(clipData)));
    FUZZ_CHECK(AddLoadedAudioData(2, std::make_unique<CAudEventImp>()));

    SetAudioDataSectionVersion(data[0] % 4);
    Clip first;
    std::uint8_t velocity = 0;
    if (ReadAudioEventRecord(fuzz::StreamOf({data + 1, size - 1}).Get(), &first.event, &velocity) !=
        1)
        return 0;
    FUZZ_CHECK(first.event && velocity <= 127);
    const fuzz::Image saved = Written(first.event);

    SetAudioDataSectionVersion(1);
    const CAudEventImp* imp = first.event->GetImp();
    FUZZ_CHECK(AddLoadedAudioData(imp->GetIdentity(), std::make_unique<CAudEventImp>(*imp)));
    Clip second;
    FUZZ_CHECK(ReadAudioEventRecord(fuzz::StreamOf(saved).Get(), &second.event, nullptr) == 1);
    FUZZ_CHECK(second.event->GetName() == first.event->GetName());
    FUZZ_CHECK(second.event->GetLength() == first.event->GetLength());
    // The identity (the last field) names each clip's own data, so it differs.
    fuzz::Image again = Written(second.event);
    FUZZ_CHECK(again.size() == saved.size() && saved.size() >= 4);
    FUZZ_CHECK(std::equal(saved.begin(), saved.end() - 4, again.begin()));
    return 0;
}
