// The project's chunk: what a saved project holds of its sequence, version by
// version (tracks, maps, settings records and the sections other subsystems
// own), and the two topology-configuration records it carries. A chunk
// object lives for one save or load on the user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "interfaces/seq_file_sections.h"
#include "model/seq/topo_config.h"
#include "platform/system/cstring.h"

class CSeq;

// The owners of the sections above the data model (null unregisters; without
// them each section is saved empty and skipped when read).
void SetSeqFileSections(ISeqFileSections* sections);
ISeqFileSections* GetSeqFileSections();

// Damaged project data: a repeated or negative track id, a count beyond the
// bytes left, a section that reads past its own end.
inline constexpr HRESULT E_SEQ_FILE_DAMAGED = STG_E_DOCFILECORRUPT;

// What the project opener tells the load about the file being opened.
struct SeqOpenOptions {
    // The file's own path; relative audio folders are resolved against its
    // folder.
    CString filePath;
    // The audio folder saved with the project (may be Windows-form text).
    CString savedAudioFolder;
    // Opener switches: either one set keeps the saved folder out of it.
    BOOL keepAudioFolder = 0;
    BOOL ignoreSavedFolder = 0;
    // A positive folder word is handed to the audio document.
    std::int32_t folderWord = 0;
};

// The resolved audio folder of a saved folder text: empty for empty text;
// Windows-form text converted; a relative folder joined to the folder of
// filePath; the result canonicalised.
CString ResolveSavedAudioFolder(const CString& saved, const CString& filePath);

// The counts the project-file code sets before a save or load.
void SetTopoConfigCount(std::int32_t count);
std::int32_t GetTopoConfigCount();
void SetLegacyAuxCount(std::int32_t count);
std::int32_t GetLegacyAuxCount();

// The sequence's chunk, versions 0 to 6 (6: the clock source, one u32).
class CSeqChunk : public CZrbPersistObject {
public:
    static constexpr std::uint16_t kClassId = 0x1002;
    static constexpr std::uint16_t kVersion = 6;
    // Resource strings: the track progress titles while saving and loading.
    static constexpr std::uint32_t kSavingTracksTitle = 26812;
    static constexpr std::uint32_t kLoadingTracksTitle = 26813;

    CSeqChunk(CSeq* seq, const SeqOpenOptions* options = nullptr);
    BOOL IsExcludedFromTOC() override { return FALSE; }
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    HRESULT MainBody(CPersistDDX* ddx);
    HRESULT ExchangeTracks(CPersistDDX* ddx);
    // A section above the data model, framed by its u32 byte count.
    HRESULT ExchangeSection(CPersistDDX* ddx, ISeqFileSections::Section section,
                            std::int32_t* fileResult);
    void ResolveAudioFolder();

    CSeq* m_seq;
    SeqOpenOptions m_options;
    std::uint64_t m_remaining = 0;  // body bytes of the version being read
};
