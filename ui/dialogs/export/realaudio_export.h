// RealAudio export: the encoder library bound by name from the program's
// folder (all four entry points or none, so that without the library the
// export is simply unavailable), the export's settings with their defaults
// (a mono source proposes audio format 2), and the settings block handed to
// the encode, texts cut to their fields in Windows-1252. User-interface
// thread only; one export at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "interfaces/realaudio_encode_block.h"
#include "platform/media/wave_format.h"
#include "platform/system/dynlib.h"

class CWnd;

inline constexpr const char* kRealAudioEncoderFile = "libTavrenc.so";

struct RealAudioEncoderBinding {
    TavrencInitFn DoInit = nullptr;
    TavrencAbortFn DoAbort = nullptr;
    TavrencEndFn DoEnd = nullptr;
    TavrencEncodeFn DoEncode = nullptr;
    platform::DynamicLibrary module;
    std::int32_t abortFlag = 0;
};

// Loads the library and its four entry points; true when all four are
// bound, else the library is let go and every entry point is null.
bool BindRealAudioEncoder(RealAudioEncoderBinding* binding, const std::filesystem::path& file);
void UnbindRealAudioEncoder(RealAudioEncoderBinding* binding);

// The project's texts an export starts from.
struct RealAudioClipInfo {
    std::u16string title, author, copyright;
};

class RealAudioExport {
public:
    // Binds the library from the program's folder (or `library` when given).
    RealAudioExport(const WCHAR* inputPath, const WCHAR* outputPath, const WAVEFORMATEX* format,
                    const RealAudioClipInfo* info, const std::filesystem::path& library = {});
    ~RealAudioExport();
    RealAudioExport(const RealAudioExport&) = delete;
    RealAudioExport& operator=(const RealAudioExport&) = delete;

    bool IsAvailable() const { return m_binding.DoInit != nullptr; }
    // The two-page settings sheet (clip information 280, audiences and audio format 278) over
    // `owner`; IDOK after OK, the settings then hold the choices.
    int RunRealAudioSettingsSheet(CWnd* owner);
    // The encode behind progress window 279 (Cancel there stops it): 0 finished, 1 stopped by
    // the user, 2 nothing done (no library or no audience chosen).
    int RunRealAudioEncode(CWnd* owner);
    // The block for the encode from the current settings.
    void FillBlock(RealAudioEncodeBlock* block) const;

    std::u16string m_title, m_author, m_copyright;
    std::int32_t ClipOption1 = 1, ClipOption2 = 0, ClipOption3 = 0;
    std::int32_t audiences[6] = {1, 1, 1, 1, 1, 1};
    std::int32_t TargetCode = 6;
    std::int32_t AudioFormat = 3;
    bool m_monoSource = false;

private:
    const WCHAR* m_input;
    const WCHAR* m_output;
    RealAudioEncoderBinding m_binding;
};
