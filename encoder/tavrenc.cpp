/*
 * Runs one encode as a loop that pulls buffers from an input source into the build engine on the
 * calling thread. DoInit must come first, since it creates the source DoEncode needs. DoEncode
 * copies the block into the shared settings, configures a new engine from them, opens the input
 * and loops until the input ends, a step fails or the abort flag is set. The message pump runs
 * after each buffer, so a window procedure can call DoAbort in mid-encode. The engine outlives
 * DoEncode and is released by DoEnd together with the source.
 */
#include "encoder/tavrenc.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>

#include "encoder/av_source.h"
#include "encoder/build_engine.h"
#include "encoder/engine_folders.h"
#include "platform/media/ffmpeg_resident.h"
#include "platform/ui/message_loop.h"

#define TAVRENC_EXPORT __attribute__((visibility("default")))

namespace {

// FFmpeg, which this library brings, stays loaded when the library is unloaded.
[[maybe_unused]] const bool g_ffmpegResident = ffmpeg::keepResident();

using tavrenc::BuildEngine;
using tavrenc::BuildPin;
using tavrenc::CWinAVISource;
using tavrenc::MediaSample;

// Process-wide, one encode at a time. The abort flag is the only value that
// code run from the pump changes.
HWND g_progress = nullptr;
std::atomic<bool> g_abort{false};
tavrenc::EncodeSettings g_settings;
std::unique_ptr<BuildEngine> g_engine;
CWinAVISource* g_source = nullptr;

void ResetSettings() {
    g_settings = tavrenc::EncodeSettings{};
}

// Percent of the input encoded so far; 0 for an input of no length.
WPARAM Percent(std::uint32_t doneMs, std::uint32_t durationMs) {
    if (durationMs == 0)
        return 0;
    // 64 bits are needed because doneMs * 100 passes the 32-bit range from 42,949,673 ms, about
    // 11.9 hours. 45,000 of 60,000 ms gives 75; a time beyond the duration is held at 100.
    const std::uint64_t pct = static_cast<std::uint64_t>(doneMs) * 100 / durationMs;
    return static_cast<WPARAM>(pct > 100 ? 100 : pct);
}

// Reports progress, then drains the thread's queue so that its windows keep responding during the
// encode. A WM_QUIT only sets the flag; the encode ends when Encode next tests it.
void Pump(std::uint32_t doneMs, std::uint32_t durationMs) {
    SendMessageW(g_progress, PBM_SETPOS, Percent(doneMs, durationMs), 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            g_abort = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Finds the audio pin among the engine's pins; null when the walk fails or
// no pin takes RealAudio.
BuildPin* FindAudioPin(BuildEngine& engine) {
    tavrenc::PinEnumerator pins = engine.GetPinEnumerator();
    BuildPin* pin = nullptr;
    BuildPin* audio = nullptr;
    // The end test has to come before FAILED: kNoMorePins has its top bit clear and so counts as a
    // success code.
    for (HRESULT hr = pins.First(&pin); hr != tavrenc::kNoMorePins; hr = pins.Next(&pin)) {
        if (FAILED(hr) || pin == nullptr)
            return nullptr;
        char mime[256];
        if (FAILED(pin->GetMimeType(mime, sizeof mime)))
            return nullptr;
        if (std::string(mime) == tavrenc::kMimeRealAudio)
            audio = pin;
    }
    return audio;
}

// Creates the engine and makes its settings; null engine on failure.
BuildPin* SetUpEngine() {
    if (FAILED(BuildEngine::Create(&g_engine)))
        return nullptr;
    // The pin belongs to the engine, so the pointer returned from here is valid only as long as
    // g_engine keeps this engine.
    BuildPin* audio = FindAudioPin(*g_engine);
    if (audio == nullptr) {
        g_engine.reset();  // E_NOINTERFACE: nothing to encode with
        return nullptr;
    }
    g_engine->SetOutputMimeType(tavrenc::kMimeRealAudio, true);
    for (const char* mime :
         {tavrenc::kMimeRealVideo, tavrenc::kMimeRealEvent, tavrenc::kMimeImageMap}) {
        g_engine->SetOutputMimeType(mime, false);
    }
    g_engine->SetEngineOption(9, 0);
    g_engine->SetEngineOption(11, 1);
    tavrenc::ClipProperties& clip = g_engine->GetClipProperties();
    clip.title = g_settings.title;
    clip.author = g_settings.author;
    clip.copyright = g_settings.copyright;
    clip.option1 = g_settings.clipOption1;
    clip.option2 = g_settings.clipOption2;
    clip.option3 = g_settings.clipOption3;
    clip.fixed6 = 0;
    clip.fixed4 = 1;
    clip.outputPath = g_settings.outputPath;
    tavrenc::TargetSettings& target = g_engine->GetTargetSettings();
    target.videoQuality = 0;
    target.audioFormat = g_settings.audioFormat;
    target.audiencesCleared = true;
    target.audiences.clear();
    // The list holds the indices of the set flags: flags 1,0,0,1,0,0 give {0, 3}.
    for (std::int32_t i = 0; i < 6; ++i) {
        if (g_settings.audiences[i])
            target.audiences.push_back(i);
    }
    target.targetCode = g_settings.targetCode;
    return audio;
}

void Encode(BuildPin& audio) {
    std::uint32_t duration = 0;
    std::int32_t channels = 0, rate = 0, bits = 0;
    if (FAILED(g_source->OpenAudio(&duration)) ||
        FAILED(g_source->GetAudioFormat(&channels, &rate, &bits))) {
        return;
    }
    // This is a reference into the pin, and it must be filled before PrepareToEncode, which opens
    // the encoder for this format.
    tavrenc::AudioInputProperties& in = audio.InputProperties();
    in.channels = channels;
    in.sampleRate = rate;
    in.bitsPerSample = bits;

    MediaSample sample;
    std::uint32_t size = 0;
    HRESULT hr = g_engine->PrepareToEncode();
    if (SUCCEEDED(hr))
        hr = audio.GetSuggestedInputSize(&size);
    if (SUCCEEDED(hr))
        hr = g_source->StartAudio(&sample, size);
    bool finished = FAILED(hr);
    // Each round encodes first and tests for the end afterwards, so the buffer flagged kSampleLast
    // is still encoded. ReadAudio refills the same sample only once its previous contents have
    // been used.
    while (!g_abort && !finished) {
        hr = audio.Encode(sample);
        std::uint32_t time = 0;
        if (SUCCEEDED(hr))
            hr = g_source->GetAudioTime(&time);
        if (FAILED(hr)) {
            finished = true;
        } else if (time < duration && (sample.flags() & tavrenc::kSampleLast) == 0) {
            hr = g_source->ReadAudio(&sample);
            finished = FAILED(hr);
        } else {
            finished = true;
        }
        Pump(time, duration);
    }
    // An abort leaves hr at its last success, so Done still finishes the shortened file. After a
    // failed step the closing call is skipped.
    if (SUCCEEDED(hr))
        g_engine->Done();
    g_source->Release();
}

}  // namespace

extern "C" {

TAVRENC_EXPORT void* DoInit(HWND) {
    g_abort = false;
    char block[tavrenc::kEngineFolderBlockSize];
    Dl_info self{};
    // Looking up DoInit's own address yields the path of this library rather than that of the
    // program that loaded it.
    const char* path =
        dladdr(reinterpret_cast<void*>(&DoInit), &self) != 0 ? self.dli_fname : nullptr;
    tavrenc::BuildEngineFolderBlock(path, block);
    BuildEngine::SetDllAccessPath(block, sizeof block);
    ResetSettings();
    delete g_source;
    g_source = new (std::nothrow) CWinAVISource();
    return static_cast<tavrenc::CAVSource*>(g_source);
}

TAVRENC_EXPORT LRESULT DoEncode(HWND progress, const RealAudioEncodeBlock* block) {
    g_progress = progress;
    if (block != nullptr)
        g_settings = tavrenc::ReadEncodeSettings(*block);
    BuildPin* audio = block != nullptr && g_source != nullptr ? SetUpEngine() : nullptr;
    if (audio != nullptr && SUCCEEDED(g_source->Open(g_settings.inputPath.c_str()))) {
        Encode(*audio);
        g_source->Close();
    }
    // Reached on failure too, so the bar goes back to 0 however the encode ended.
    return SendMessageW(g_progress, PBM_SETPOS, 0, 0);
}

TAVRENC_EXPORT void DoEnd() {
    g_engine.reset();
    delete g_source;
    g_source = nullptr;
}

// DoInit alone clears the flag, so an abort that arrives before DoEncode still keeps its loop from
// running.
TAVRENC_EXPORT void DoAbort() {
    g_abort = true;
}

}  // extern "C"
