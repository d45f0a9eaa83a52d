// CAudConfig: the audio-data settings of section "Aud" of "AUD.INI" in the
// configuration folder, and the resolution of the audio-data and picture
// folders. One process-wide instance (GetAudConfig); loaded at every start of
// the audio layer and saved with the engine configuration, both on the
// user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "audio/engine/ini/ini_file.h"

class CAudConfig : public CIniFile {
public:
    CAudConfig();

    // Moves every key of "Aud" (save clear: read, set: write), applies the
    // limits and resolves both folders; false when a folder cannot be had
    // (LastAudioError then holds E_FAIL).
    int LoadOrSave(bool save) override;
    // Points the object at "AUD.INI" of the configuration folder of the
    // moment, for readers of other sections of the file.
    void UseConfigFolder();

    std::int32_t picCacheMB = 500;
    std::int32_t picCacheZoom = 128;
    std::int32_t picCacheLevels = 2;
    std::u16string pictureDir;
    std::u16string dataDir;
    std::int32_t copyOnImport = 1;
    std::int32_t readCache = 0;
    std::int32_t writeCache = 0;
    std::int32_t volMethod = 1;
    std::int32_t panMethod = 1;
    std::int32_t diskBufSize = 128;  // kilobytes
    std::int32_t diskRecBufSize = 128;
    std::int32_t extraDiskBuffers = 2;
    std::int32_t ditherAlgorithm = 4;
    std::int32_t zeroFillMethod = 2;
    std::int32_t recPreAllocSeconds = 240;
    std::int32_t zeroFillDB = 300;
    std::int32_t flushWriteBeforeRead = 0;
    std::int32_t flushMultiple = 1;
    std::int32_t defaultEqPosition = 0;
    // The amplitude zeroFillDB decibels below full scale.
    float zeroFillThreshold = 1e-15f;

private:
    bool ResolveFolder(bool save, const WCHAR* key, std::u16string& folder, std::uint32_t promptId,
                       const WCHAR* subFolder);
    void ApplyLimits();
};

CAudConfig& GetAudConfig();
