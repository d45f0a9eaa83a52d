// A wave file's loop record ("acid") and stretch-marker record ("strc") as
// an import applies them to a silent clip. Input: byte 0 chooses the record
// (even: acid, odd: strc), bytes 1-2 the clip's length in hundreds of frames
// and byte 3 the source rate in kHz; the rest is the record. Whatever the
// record claims, the settings stay finite and no more slices are made than
// the record holds markers (or the grid's 2048).
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_wave_import.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    const std::int32_t length = (data[1] | data[2] << 8) * 100;
    const std::int32_t sourceRate = data[3] * 1000;
    const std::vector<std::uint8_t> record(data + 4, data + size);
    std::unique_ptr<CAudEvent, void (*)(CAudEvent*)> clip(CAudEvent::Create(), &CAudEvent::Delete);
    FUZZ_CHECK(clip != nullptr);
    if (length > 0)
        FUZZ_CHECK(clip->InsertSilence(0, length) == 1);
    const CAudEventImp& imp = *clip->GetImp();
    if ((data[0] & 1) == 0) {
        if (ApplyAcidRecord(*clip, record, 44100)) {
            FUZZ_CHECK(imp.beatCount >= 1);
            FUZZ_CHECK(std::isfinite(imp.tempo) && std::isfinite(imp.timeScale));
            FUZZ_CHECK(imp.rootPitchClass >= 0 && imp.rootPitchClass < 12);
        }
    } else {
        clip->GetImp()->beatCount = data[0] >> 1;
        ApplyStretchMarkers(*clip, record, 44100, sourceRate);
        const std::size_t markers = record.size() >= 28 ? (record.size() - 28) / 32 : 0;
        FUZZ_CHECK(clip->GetSliceList()->size() <= std::max<std::size_t>(markers, 2048));
    }
    return 0;
}
