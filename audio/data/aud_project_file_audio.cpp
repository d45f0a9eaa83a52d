#include "audio/data/aud_project_file_audio.h"

#include "audio/data/aud_data_section.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event_record.h"
#include "audio/data/aud_layer.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "model/seq/seq.h"
#include "platform/com/unknown.h"
#include "platform/media/wave_format.h"

namespace {

// Opens the wave for reading and checks that it holds PCM samples the
// document can play (whole bytes per sample, at least one channel).
HRESULT CheckPcmWave(const std::u16string& path) {
    platform::com::ComPtr<IFile> file;
    const HRESULT opened = GetAudFileSysOrProcess().OpenFile(path.c_str(), kWaveRead, 0, 0,
                                                             file.ReleaseAndGetAddressOf());
    if (FAILED(opened) || file == nullptr)
        return FAILED(opened) ? opened : WAVE_E_OPEN;
    const WAVEFORMATEX* format = file->GetFormat();
    if (format == nullptr || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels == 0 ||
        format->nSamplesPerSec == 0 || format->wBitsPerSample == 0 ||
        format->wBitsPerSample % 8 != 0)
        return WAVE_E_HEADER;
    return S_OK;
}

}  // namespace

void CAudProjectFileAudio::ReleaseAllWaveFileObjects() {
    ::ReleaseAllWaveFileObjects();
}

HRESULT CAudProjectFileAudio::BindWaveAudio(CSeq* seq, const std::u16string& path,
                                            BOOL keepEmbedded) {
    CAudDocument* document =
        seq ? dynamic_cast<CAudDocument*>(seq->GetAudioDocument()) : nullptr;
    if (document == nullptr || path.empty())
        return E_INVALIDARG;
    if (const HRESULT checked = CheckPcmWave(path); FAILED(checked)) {
        SetLastAudioError(checked);
        return checked;
    }
    if (!PrepareLegacyAudioFile(document, path.c_str(), keepEmbedded != FALSE))
        return E_FAIL;
    return S_OK;
}

CAudProjectFileAudio& GetAudProjectFileAudio() {
    static CAudProjectFileAudio audio;
    return audio;
}
