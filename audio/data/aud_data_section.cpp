/*
 * Writes and reads the project's audio section: a tag, the offset of the file list, the number of
 * clip records, the records, and last the list of files they use. Saving runs as
 * BeginAudioDataSave, AddAudioEventToSave for each clip and EndAudioDataSave, after which
 * GetSavedAudioDataNumber links event records to clip data. Loading reads the file list first,
 * because blocks name their files by position in it, then goes back for the records. Both
 * directions share one static state, so only one section can be open at a time and the calls must
 * not overlap.
 */
#include "audio/data/aud_data_section.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_error.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_record.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_stream_string.h"
#include "audio/data/aud_transport.h"
#include "audio/data/file_ref.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "foundation/persist/persist_io.h"
#include "interfaces/wave_import_converter.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/stream.h"
#include "platform/com/task_mem.h"

namespace {

// Tags in version order: "evnt", "aud1", "aud2", "aud3".
constexpr std::uint32_t kSectionTags[] = {0x746E7665, 0x31647561, 0x32647561, 0x33647561};
// No block count can be negative, so -1 as the first word of a clip record marks the layout with a
// groove part; any other accepted word is itself the count.
constexpr std::int32_t kGrooveMarker = -1;
// What WriteBlock puts out for one block: file index, start, file offset and length.
constexpr std::uint32_t kBlockBytes = 16;
// The smallest clip data record (number and an old-style block count) and
// file-list entry (two empty strings).
constexpr std::uint32_t kMinDataRecordBytes = 8;
constexpr std::uint32_t kMinFileEntryBytes = 8;
constexpr HRESULT kProjectAudioWriteFailed = static_cast<HRESULT>(0x8CA20005);
constexpr std::int32_t kLegacyFormatBytes = 18;

// Holds two separate phases. saveStream is set from BeginAudioDataSave to EndAudioDataSave while
// clips are collected; open is set only while a section is actually written or read.
struct SectionState {
    // Saving.
    IStream* saveStream = nullptr;
    // These pointers are not owned: the clip data must stay alive until EndAudioDataSave has
    // written it.
    std::vector<const CAudEventImp*> saveOrder;
    std::map<const CAudEventImp*, std::uint32_t> saveNumbers;
    // Numbers of the last written section, for the event records after it.
    std::map<const CAudEventImp*, std::uint32_t> writtenNumbers;
    // The open section.
    bool open = false;
    bool writing = false;
    IStream* stream = nullptr;
    // Stream position just after the section tag. The list offset stored in the stream and listEnd
    // both count from here, so a section works wherever it lies in a larger stream.
    std::uint64_t base = 0;
    std::uint64_t listEnd = 0;
    IErrorUI* errors = nullptr;
    std::u16string fileName;
    // Files of the open section, in list order (1-based in the stream). Read
    // entries are listed records without a reference of their own.
    std::vector<CFileRef*> files;
};

SectionState& Section() {
    static SectionState state;
    return state;
}

template <typename T>
HRESULT SectionRead(IStream* stream, T* value) {
    return persist_io::ReadExact(stream, value, sizeof *value);
}

template <typename T>
HRESULT SectionWrite(IStream* stream, const T& value) {
    return persist_io::WriteExact(stream, &value, sizeof value);
}

// True when `count` records of at least `each` bytes can still follow.
bool SectionHolds(IStream* stream, std::uint64_t count, std::uint64_t each) {
    std::uint64_t left = 0;
    if (FAILED(persist_io::BytesLeft(stream, &left)))
        return true;  // a stream that cannot tell is bounded by its reads
    // The product is formed in 64 bits, so even a damaged count of 0xFFFFFFFF times 16 cannot wrap
    // round and pass.
    return count * each <= left;
}

int VersionOfTag(std::uint32_t tag) {
    for (int i = 0; i < 4; ++i)
        if (kSectionTags[i] == tag)
            return i;
    return -1;
}

std::u16string StreamFileName(IStream* stream) {
    STATSTG stat{};
    if (stream == nullptr || FAILED(stream->Stat(&stat, STATFLAG_DEFAULT)))
        return {};
    std::u16string name = stat.pwcsName ? std::u16string(stat.pwcsName) : std::u16string();
    // Stat hands over the name as task memory, which the caller has to free once it is copied.
    CoTaskMemFree(stat.pwcsName);
    return name;
}

// Records the status for callers that ask later and reports it with the stream's name; the return
// value is the same status.
HRESULT SectionFail(HRESULT status) {
    SectionState& s = Section();
    SetLastAudioError(status);
    return ReportAudioDataError(s.errors, status, s.fileName.c_str());
}

// Steps shared by both directions of opening a section; the document
// becomes the active one when none is given.
bool OpenSectionCommon(CAudDocument*& document, IStream* stream) {
    SectionState& s = Section();
    if (s.open)
        return false;
    // The parameter is a reference, so the caller goes on with the active document too; it may
    // still be null.
    if (document == nullptr)
        document = GetActiveAudioDocument();
    s.errors = document ? document->GetErrorUI() : nullptr;
    s.fileName = StreamFileName(stream);
    s.stream = stream;
    s.files.clear();
    // Indexes left on files by an earlier section would make AudioSectionFileIndex skip adding
    // them to this section's list.
    CFileRef::ClearSavedIndexes();
    ReleaseAllWaveFileObjects();
    return true;
}

int OpenSectionForWriting(CAudDocument* document, IStream* stream) {
    SectionState& s = Section();
    if (!OpenSectionCommon(document, stream))
        return 0;
    SetAudioDataSectionVersion(1);
    const std::uint32_t zero = 0;
    HRESULT hr = SectionWrite(stream, kAudioSectionTag);
    if (SUCCEEDED(hr))
        hr = persist_io::GetPosition(stream, &s.base);
    // Two zero words hold the place of the list offset and the record count, which
    // CloseSectionForWriting fills in once they are known.
    if (SUCCEEDED(hr))
        hr = SectionWrite(stream, zero);
    if (SUCCEEDED(hr))
        hr = SectionWrite(stream, zero);
    if (FAILED(hr)) {
        SectionFail(AUD_E_WRITE);
        return 0;
    }
    s.open = true;
    s.writing = true;
    return 1;
}

// Reads the tag, the file list and the data count; the stream then stands at
// the first data record.
int OpenSectionForReading(CAudDocument* document, IStream* stream, std::uint32_t* dataCount) {
    SectionState& s = Section();
    if (!OpenSectionCommon(document, stream))
        return 0;
    std::uint32_t tag = 0;
    if (FAILED(SectionRead(stream, &tag)))
        return 0;
    const int version = VersionOfTag(tag);
    if (version < 0) {
        SectionFail(AUD_E_BAD_SECTION);
        return 0;
    }
    SetAudioDataSectionVersion(version);
    if (FAILED(persist_io::GetPosition(stream, &s.base))) {
        SectionFail(AUD_E_SEEK);
        return 0;
    }
    std::uint32_t listOffset = 0;
    if (FAILED(SectionRead(stream, &listOffset)))
        return 0;
    // Example: with the tag at 100, base is 104 and the records begin at 112; 200 bytes of records
    // give a list offset of 208, which leads to position 312.
    if (FAILED(persist_io::SeekTo(stream, s.base + listOffset))) {
        SectionFail(AUD_E_SEEK);
        return 0;
    }
    std::uint32_t listTag = 0;
    if (FAILED(SectionRead(stream, &listTag)))
        return 0;
    if (listTag != kAudioFileListTag) {
        SectionFail(AUD_E_BAD_SECTION);
        return 0;
    }
    std::uint32_t fileCount = 0;
    if (FAILED(SectionRead(stream, &fileCount)))
        return 0;
    // Checked before the loop, so that a damaged count cannot make it run on far past the end of
    // the stream.
    if (!SectionHolds(stream, fileCount, kMinFileEntryBytes)) {
        SectionFail(AUD_E_BAD_SECTION);
        return 0;
    }
    HRESULT sectionStatus = S_OK;
    const FileListReader reader{stream, document};
    for (std::uint32_t i = 0; i < fileCount; ++i) {
        // Taking the status before the call keeps an older error from being charged to this entry.
        TakeLastAudioError();
        CFileRef* ref = CFileRef::ReadListEntry(reader, i == 0);
        const HRESULT entryStatus = TakeLastAudioError();
        if (ref == nullptr || FAILED(entryStatus))
            sectionStatus = FAILED(entryStatus) ? entryStatus : AUD_E_BAD_SECTION;
        // A failed entry is pushed as well, even when null: blocks refer to files by position, so
        // leaving one out would shift every later file by one.
        s.files.push_back(ref);
    }
    std::uint64_t position = 0;
    // The end of the list is noted before going back, since LoadAudioDataSection must leave the
    // stream there. The count lies 4 bytes after base, behind the list offset.
    if (FAILED(persist_io::GetPosition(stream, &position)) ||
        FAILED(persist_io::SeekTo(stream, s.base + 4))) {
        SectionFail(AUD_E_SEEK);
        return 0;
    }
    s.listEnd = position - s.base;
    if (FAILED(SectionRead(stream, dataCount)))
        return 0;
    s.open = true;
    s.writing = false;
    // Faulty entries are reported but do not stop the opening; the status stays behind for
    // LoadAudioDataSection to take.
    SetLastAudioError(sectionStatus);
    if (FAILED(sectionStatus))
        ReportAudioDataError(s.errors, sectionStatus, s.fileName.c_str());
    return 1;
}

// Ends the section but leaves base, listEnd and the saved numbers as they are; the numbers are
// still needed by the event records that follow.
void CloseSection() {
    SectionState& s = Section();
    s.open = false;
    s.writing = false;
    s.stream = nullptr;
    s.files.clear();
}

// Writes the offset and count at the base, then the file list.
int CloseSectionForWriting(std::uint32_t dataCount) {
    SectionState& s = Section();
    IStream* stream = s.stream;
    std::uint64_t position = 0;
    if (FAILED(persist_io::GetPosition(stream, &position))) {
        SectionFail(AUD_E_SEEK);
        return 0;
    }
    // The offset is stored in 32 bits, so records reaching further than 4 GB from base cannot be
    // described.
    if (position - s.base > 0xFFFFFFFFu) {
        SectionFail(AUD_E_WRITE);
        return 0;
    }
    const auto listOffset = static_cast<std::uint32_t>(position - s.base);
    if (FAILED(persist_io::SeekTo(stream, s.base))) {
        SectionFail(AUD_E_SEEK);
        return 0;
    }
    if (FAILED(SectionWrite(stream, listOffset)) || FAILED(SectionWrite(stream, dataCount))) {
        SectionFail(AUD_E_WRITE);
        return 0;
    }
    // Back to the end of the records: the list can only be written now, because writing the blocks
    // is what collects its files.
    if (FAILED(persist_io::SeekTo(stream, position))) {
        SectionFail(AUD_E_SEEK);
        return 0;
    }
    HRESULT hr = SectionWrite(stream, kAudioFileListTag);
    if (SUCCEEDED(hr))
        hr = SectionWrite(stream, static_cast<std::uint32_t>(s.files.size()));
    for (std::size_t i = 0; SUCCEEDED(hr) && i < s.files.size(); ++i)
        hr = s.files[i]->WriteListName(stream);
    if (FAILED(hr)) {
        SectionFail(AUD_E_WRITE);
        return 0;
    }
    std::uint64_t end = 0;
    if (SUCCEEDED(persist_io::GetPosition(stream, &end)))
        s.listEnd = end - s.base;
    return 1;
}

// The 18-byte format of a block's open file; false without one.
bool BlockFileFormat(const CRegion& block, WAVEFORMATEX* format) {
    IFile* file = block.GetFile() ? block.GetFile()->GetFile() : nullptr;
    *format = WAVEFORMATEX{};
    // The structure was zeroed first, so bytes the file does not fill compare as equal in
    // RepairBlocksToFiles.
    return file != nullptr && SUCCEEDED(file->CopyFormat(format, 18));
}

// Cuts blocks that reach past their file's end and fills the cut with
// silence, so that the clip keeps its length. A block whose file has another
// format than the clip's first file becomes silence too: a clip's frames are
// read in one layout. True when nothing needed a repair.
bool RepairBlocksToFiles(CAudEventImp& data) {
    std::vector<CRegion> blocks;
    blocks.reserve(std::size_t(data.GetBlockCount()));
    bool intact = true;
    bool haveFormat = false;
    WAVEFORMATEX clipFormat{};
    for (std::int32_t i = 0; i < data.GetBlockCount(); ++i) {
        CRegion block = data.GetBlock(i);
        WAVEFORMATEX format{};
        if (BlockFileFormat(block, &format)) {
            // The first block with an open file sets the layout for the clip. If that is 16-bit
            // stereo, a later 24-bit block loses its file but keeps its start and length.
            if (!haveFormat) {
                clipFormat = format;
                haveFormat = true;
            } else if (std::memcmp(&format, &clipFormat, 18) != 0) {
                block.SetFile(nullptr);
                block.fileOffset = 0;
                intact = false;
            }
        }
        std::int32_t cutStart = 0;
        std::int32_t cutLength = 0;
        // A non-zero result means the block fits its file and is kept as it is.
        if (block.ClipToFileLength(&cutStart, &cutLength) != 0) {
            blocks.push_back(std::move(block));
            continue;
        }
        intact = false;
        // Has to be read before the block is moved away on the next line.
        const bool noOffset = block.fileOffset == -1;
        blocks.push_back(std::move(block));
        // If a block of 1000 frames from 0 is cut to 600, cutStart 600 and cutLength 400 add a
        // silent block of 400 frames, so what follows keeps its place. A block with offset -1 gets
        // no such filler.
        if (!noOffset && cutLength > 0) {
            CRegion silence;
            silence.start = cutStart;
            silence.fileOffset = 0;
            silence.length = cutLength;
            blocks.push_back(std::move(silence));
        }
    }
    // The clip's own blocks are replaced only when something changed.
    if (!intact)
        data.SetBlocks(std::move(blocks));
    return intact;
}

// Walks the WAVE events of every track of the project, in the order the
// project writes its tracks.
template <typename Visit>
bool ForEachProjectAudioEvent(CSeq* seq, Visit visit) {
    std::vector<std::int32_t> ids;
    if (FAILED(seq->GetTrackIds(&ids, FALSE)))
        ids.clear();
    // Picks up tracks that the id list leaves out. If the list could not be had at all, this
    // search alone finds them, in ascending order.
    for (std::int32_t id = 0; id < CTrack::kSpecialId; ++id)
        if (seq->HasTrackId(id) && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    if (seq->HasTrackId(CTrack::kSpecialId))
        ids.push_back(CTrack::kSpecialId);
    for (std::int32_t id : ids) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track)) || track == nullptr)
            continue;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* stream = track->GetStreamAt(i);
            if (stream == nullptr)
                continue;
            for (std::int32_t e = 0; e < stream->GetEventCount(); ++e) {
                CEvent* event = stream->GetEvent(e);
                if (event == nullptr || event->GetKind() != CEvent::WAVE)
                    continue;
                // The cast gives null when the event has no audio part of this type. The visitor
                // sees that null, and in a save AddAudioEventToSave refuses it, which ends the
                // whole save as failed.
                auto* clip = dynamic_cast<CAudEvent*>(event->GetAudioEvent());
                if (!visit(clip))
                    return false;
            }
        }
    }
    return true;
}

}  // namespace

// --- Data blocks in the stream ----------------------------------------------

HRESULT CRegion::WriteBlock(IStream* stream) {
    // Asking for the index also adds the file to the section's list on first use; a block without
    // a file gets 0.
    const std::uint32_t index = AudioSectionFileIndex(file);
    HRESULT hr = SectionWrite(stream, index);
    if (SUCCEEDED(hr))
        hr = SectionWrite(stream, start);
    if (SUCCEEDED(hr))
        hr = SectionWrite(stream, fileOffset);
    if (SUCCEEDED(hr))
        hr = SectionWrite(stream, length);
    if (file != nullptr)
        file->SetSaved(true);
    return hr;
}

int CRegion::ReadBlock(IStream* stream) {
    SetFile(nullptr);
    std::uint32_t index = 0;
    if (FAILED(SectionRead(stream, &index)))
        return 0;
    // An index beyond the list yields a null file, so such a block loads as one without a file
    // instead of failing the clip.
    if (index != 0)
        SetFile(AudioSectionFileAt(index));
    return SUCCEEDED(SectionRead(stream, &start)) && SUCCEEDED(SectionRead(stream, &fileOffset)) &&
                   SUCCEEDED(SectionRead(stream, &length))
               ? 1
               : 0;
}

// --- Clip data in the stream --------------------------------------------------

HRESULT CAudEventImp::Save(IStream* stream) const {
    // The marker is always written, so new records use the longer layout. A clip with two blocks
    // and no groove takes 4 + 4 + 2 x 16 + 1 = 41 bytes.
    HRESULT hr = SectionWrite(stream, kGrooveMarker);
    if (SUCCEEDED(hr))
        hr = SectionWrite(stream, static_cast<std::uint32_t>(m_blocks.size()));
    for (std::size_t i = 0; SUCCEEDED(hr) && i < m_blocks.size(); ++i)
        hr = const_cast<CRegion&>(m_blocks[i]).WriteBlock(stream);
    if (FAILED(hr))
        return hr;
    const std::uint8_t groove = grooveFlag != 0 ? 1 : 0;
    if (FAILED(hr = SectionWrite(stream, groove)))
        return hr;
    // The three values follow only a flag byte of 1; Load relies on the same condition to stay in
    // step with the stream.
    if (groove != 0 && (FAILED(hr = SectionWrite(stream, timeScale)) ||
                        FAILED(hr = SectionWrite(stream, groovePosition)) ||
                        FAILED(hr = SectionWrite(stream, grooveValue3))))
        return hr;
    return S_OK;
}

HRESULT CAudEventImp::Load(IStream* stream) {
    m_blocks.clear();
    std::int32_t word = 0;
    HRESULT hr = SectionRead(stream, &word);
    if (FAILED(hr))
        return hr;
    // A first word of 3 means three blocks and no groove part, -1 means that the count comes next,
    // and anything lower is damage.
    if (word < kGrooveMarker)
        return AUD_E_BAD_SECTION;
    const bool marked = word == kGrooveMarker;
    std::uint32_t count = static_cast<std::uint32_t>(word);
    if (marked && FAILED(hr = SectionRead(stream, &count)))
        return hr;
    // Must come before SetSize, or a damaged count could ask for a huge allocation.
    if (!SectionHolds(stream, count, kBlockBytes))
        return AUD_E_BAD_SECTION;
    if (!SetSize(static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT_MAX))))
        return E_OUTOFMEMORY;
    // Summed in 64 bits so that the limit below can be tested: two lengths of 2,000,000,000 give
    // 4,000,000,000 and are refused rather than wrapping to a negative number.
    std::int64_t total = 0;
    for (CRegion& block : m_blocks) {
        if (block.ReadBlock(stream) == 0)
            return STG_E_READFAULT;
        // A damaged length or offset would make later reads leave the file
        // or the clip's frame range.
        total += block.length;
        if (block.length < 0 || block.fileOffset < -1 || total > INT_MAX)
            return AUD_E_BAD_SECTION;
    }
    if (marked) {
        std::uint8_t groove = 0;
        if (FAILED(hr = SectionRead(stream, &groove)))
            return hr;
        grooveFlag = groove != 0 ? 1 : 0;
        if (groove != 0) {
            if (FAILED(hr = SectionRead(stream, &timeScale)) ||
                FAILED(hr = SectionRead(stream, &groovePosition)) ||
                FAILED(hr = SectionRead(stream, &grooveValue3)))
                return hr;
            LoadIntoMemory(true);
        }
    }
    // A repaired clip still loads. The status only tells LoadAudioDataSection, which takes it
    // after each record, that something was mended.
    if (!RepairBlocksToFiles(*this))
        SetLastAudioError(STG_E_DOCFILECORRUPT);
    // The blocks stay contiguous whatever starts the stream claimed.
    Renumber(0);
    return S_OK;
}

// --- The section --------------------------------------------------------------

std::uint32_t AudioSectionFileIndex(CFileRef* file) {
    SectionState& s = Section();
    if (file == nullptr || !s.open || !s.writing)
        return 0;
    // The index is the file's place after it is added, so the first file gets 1 and 0 stays free
    // for "no file". Further blocks on the same file find the index set and share the entry.
    if (file->GetSavedIndex() <= 0) {
        s.files.push_back(file);
        file->SetSavedIndex(static_cast<std::int32_t>(s.files.size()));
    }
    return static_cast<std::uint32_t>(file->GetSavedIndex());
}

CFileRef* AudioSectionFileAt(std::uint32_t index) {
    SectionState& s = Section();
    // Answers only while a section is being read. The pointer is borrowed from the list and may be
    // null for an entry that failed.
    if (!s.open || s.writing || index == 0 || index > s.files.size())
        return nullptr;
    return s.files[index - 1];
}

int BeginAudioDataSave(IStream* stream) {
    SectionState& s = Section();
    // A second collection is refused until EndAudioDataSave or ResetAudioDataPersistence has
    // cleared saveStream.
    if (s.saveStream != nullptr || stream == nullptr)
        return 0;
    s.saveStream = stream;
    s.saveOrder.clear();
    s.saveNumbers.clear();
    s.writtenNumbers.clear();
    return 1;
}

int AddAudioEventToSave(const CAudEvent* event) {
    SectionState& s = Section();
    if (event == nullptr || s.saveStream == nullptr || event->GetImp() == nullptr)
        return 0;
    const CAudEventImp* data = event->GetImp();
    // Clips that share one data object share one record: for data A, B, A the numbers are 1 and 2,
    // and the third call adds nothing yet succeeds.
    if (s.saveNumbers.emplace(data, static_cast<std::uint32_t>(s.saveOrder.size() + 1)).second)
        s.saveOrder.push_back(data);
    return 1;
}

int EndAudioDataSave() {
    SectionState& s = Section();
    // Without a collection there is nothing to write, and that counts as success.
    if (s.saveStream == nullptr)
        return 1;
    IStream* stream = s.saveStream;
    int result = OpenSectionForWriting(nullptr, stream);
    std::uint32_t count = 0;
    if (result != 0) {
        for (const CAudEventImp* data : s.saveOrder) {
            const std::uint32_t number = s.saveNumbers[data];
            HRESULT hr = SectionWrite(stream, number);
            if (SUCCEEDED(hr))
                hr = data->Save(stream);
            if (FAILED(hr)) {
                SectionFail(AUD_E_WRITE);
                result = 0;
                break;
            }
            ++count;
        }
        // Reached only when each record was written; after a failure the offset and count stay
        // zero.
        if (result != 0)
            result = CloseSectionForWriting(count);
        CloseSection();
    }
    // Copied before saveNumbers is cleared. After a failed save the map is empty, so no event
    // record can refer to data that was not written.
    s.writtenNumbers = result != 0 ? s.saveNumbers : std::map<const CAudEventImp*, std::uint32_t>{};
    s.saveOrder.clear();
    s.saveNumbers.clear();
    s.saveStream = nullptr;
    return result;
}

std::uint32_t GetSavedAudioDataNumber(const CAudEventImp* data) {
    const SectionState& s = Section();
    const auto found = s.writtenNumbers.find(data);
    // 0 means that the data was not in the last written section, as real numbers start at 1.
    return found == s.writtenNumbers.end() ? 0 : found->second;
}

int LoadAudioDataSection(CAudDocument* document, IStream* stream) {
    SectionState& s = Section();
    // Refused while a save is being collected, since both use the same state.
    if (s.saveStream != nullptr || GetAudFileSys() == nullptr || stream == nullptr)
        return 0;
    std::uint32_t count = 0;
    if (OpenSectionForReading(document, stream, &count) == 0) {
        CloseSection();
        return 0;
    }
    // The last status now holds the file list's outcome; the clip data may
    // replace it with its own.
    const HRESULT listStatus = TakeLastAudioError();
    HRESULT dataStatus = S_OK;
    int result = 1;
    if (!SectionHolds(stream, count, kMinDataRecordBytes)) {
        SectionFail(AUD_E_BAD_SECTION);
        result = 0;
    }
    // From here each path must end in CommitPreloadBatch or CancelPreloadBatch, which is why
    // failures leave the loop instead of returning.
    BeginPreloadBatch();
    for (std::uint32_t i = 0; result != 0 && i < count; ++i) {
        auto data = std::make_unique<CAudEventImp>();
        std::uint32_t identity = 0;
        HRESULT hr = SectionRead(stream, &identity);
        if (SUCCEEDED(hr))
            hr = data->Load(stream);
        if (FAILED(hr)) {
            // Only these two are reported here; other read failures just make the result 0.
            if (hr == E_OUTOFMEMORY || hr == AUD_E_BAD_SECTION)
                SectionFail(hr);
            result = 0;
            break;
        }
        const HRESULT status = TakeLastAudioError();
        if (status != S_OK)
            dataStatus = status;
        // Ownership of the data passes on here. The identity is the number that the save gave it
        // and that event records use to find it.
        AddLoadedAudioData(identity, std::move(data));
    }
    if (result != 0) {
        // A failed commit changes the status but not the result: the clips count as loaded.
        if (CommitPreloadBatch() == 0 && dataStatus == S_OK)
            dataStatus = TakeLastAudioError();
    } else {
        CancelPreloadBatch();
    }
    // The records end where the file list begins, so the stream has to be moved past the list for
    // whatever the project reads next.
    if (result != 0 && FAILED(persist_io::SeekTo(stream, s.base + s.listEnd))) {
        SectionFail(AUD_E_SEEK);
        result = 0;
    }
    CloseSection();
    // Trouble in the clip data takes precedence over trouble in the file list. When the load
    // failed, the status set by the failure is left alone.
    if (result != 0)
        SetLastAudioError(dataStatus != S_OK ? dataStatus : listStatus);
    return result;
}

// Drops a collection that was begun but not ended, so that BeginAudioDataSave accepts a stream
// again.
void ResetAudioDataPersistence() {
    SectionState& s = Section();
    s.saveStream = nullptr;
    s.saveOrder.clear();
    s.saveNumbers.clear();
    s.writtenNumbers.clear();
    s.files.clear();
    ReleaseAllWaveFileObjects();
}

// Reads just the list of file names, without creating file records or touching the shared section
// state. Either vector may be null; those given are filled in step, one entry per file, and are
// both empty after a failure.
int ListAudioDataFiles(IStream* stream, std::vector<std::u16string>* paths,
                       std::vector<std::u16string>* seconds, const std::u16string& folder) {
    if (paths)
        paths->clear();
    if (seconds)
        seconds->clear();
    if (stream == nullptr)
        return 0;
    const std::u16string name = StreamFileName(stream);
    CAudDocument* document = GetActiveAudioDocument();
    IErrorUI* errors = document ? document->GetErrorUI() : nullptr;
    // Clears whatever was gathered so far, so the caller never gets a partial list.
    auto fail = [&](HRESULT status) {
        if (paths)
            paths->clear();
        if (seconds)
            seconds->clear();
        SetLastAudioError(status);
        ReportAudioDataError(errors, status, name.c_str());
        return 0;
    };
    std::uint32_t tag = 0;
    if (FAILED(SectionRead(stream, &tag)))
        return fail(AUD_E_SEEK);
    if (VersionOfTag(tag) < 0)
        return fail(AUD_E_BAD_SECTION);
    std::uint64_t base = 0;
    std::uint32_t listOffset = 0;
    if (FAILED(persist_io::GetPosition(stream, &base)) ||
        FAILED(SectionRead(stream, &listOffset)) ||
        FAILED(persist_io::SeekTo(stream, base + listOffset)))
        return fail(AUD_E_SEEK);
    std::uint32_t listTag = 0;
    std::uint32_t count = 0;
    if (FAILED(SectionRead(stream, &listTag)))
        return fail(AUD_E_SEEK);
    if (listTag != kAudioFileListTag)
        return fail(AUD_E_BAD_SECTION);
    if (FAILED(SectionRead(stream, &count)))
        return fail(AUD_E_SEEK);
    if (!SectionHolds(stream, count, kMinFileEntryBytes))
        return fail(AUD_E_BAD_SECTION);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::u16string stored;
        std::u16string second;
        std::u16string full;
        if (FAILED(ReadAudString(stream, &stored)) || FAILED(ReadAudString(stream, &second)) ||
            FAILED(ResolveFileListName(stored, folder, &full)))
            return fail(AUD_E_BAD_SECTION);
        if (paths)
            paths->push_back(std::move(full));
        if (seconds)
            seconds->push_back(std::move(second));
    }
    return 1;
}

int ParseLegacyAudioPath(std::u16string_view path, std::int32_t* kind, std::u16string* rest) {
    // Accepts "*1," or "*2," in front: "*2,take.wav" gives kind 2 and "take.wav", and a bare "*1,"
    // gives an empty rest.
    if (path.size() < 3 || path[0] != u'*' || (path[1] != u'1' && path[1] != u'2') ||
        path[2] != u',')
        return 0;
    if (kind)
        *kind = path[1] == u'1' ? 1 : 2;
    if (rest)
        *rest = std::u16string(path.substr(3));
    return 1;
}

int PrepareLegacyAudioFile(CAudDocument* document, const WCHAR* path, bool keepEmbedded) {
    IFileSys* fileSys = GetAudFileSys();
    // Without a file system there is nothing to prepare, and that counts as success.
    if (fileSys == nullptr)
        return 1;
    if (document == nullptr || path == nullptr || *path == 0)
        return 0;
    WAVEFORMATEX format{};
    {
        // The inner scope drops this reference to the file before the converter is given the same
        // path.
        platform::com::ComPtr<IFile> file;
        if (FAILED(fileSys->OpenFile(path, kWaveRead, 0, 0, file.ReleaseAndGetAddressOf())) ||
            file == nullptr || FAILED(file->CopyFormat(&format, kLegacyFormatBytes)))
            return 0;
    }
    // The document takes on the file's bit depth and rate before any path is set; a refusal ends
    // the call.
    if (!document->SetBitDepth(format.wBitsPerSample, false) ||
        !document->SetSampleRate(static_cast<std::int32_t>(format.nSamplesPerSec), false))
        return 0;
    const std::u16string source(path);
    if (keepEmbedded) {
        // Both paths name the same source; the prefixes are those that ParseLegacyAudioPath tells
        // apart, with 2 given first.
        SetBundleAudioPaths(u"*2," + source, u"*1," + source, true);
        return 1;
    }
    IWaveImportConverter* converter = GetWaveImportConverter();
    if (converter == nullptr) {
        SetLastAudioError(E_NOTIMPL);
        return 0;
    }
    IWaveImportConverter::Request request;
    request.document = document;
    request.fileSys = fileSys;
    request.source = source.c_str();
    request.sampleRate = static_cast<std::int32_t>(format.nSamplesPerSec);
    request.bitDepth = format.wBitsPerSample;
    request.copy = true;
    IWaveImportConverter::Result converted;
    const HRESULT hr = converter->Convert(request, &converted);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return 0;
    }
    // Second path first, the same order as in the embedded case.
    SetBundleAudioPaths(converted.paths[1], converted.paths[0], false);
    return 1;
}

// Translates a status for the user and returns it unchanged, so callers can report and return in
// one step. Without an error interface it only passes the status through.
HRESULT ReportAudioDataError(IErrorUI* errors, HRESULT status, const WCHAR* name) {
    if (errors == nullptr)
        return status;
    const WCHAR* file = name ? name : u"";
    switch (static_cast<std::uint32_t>(status)) {
        case 0x8CA00103u:
            errors->SetError(static_cast<HRESULT>(0xC0000102u), file, nullptr);
            break;
        case 0x8CA00101u:
            // This status removes a pending message instead of setting one.
            errors->Clear();
            break;
        case 0x8CA00020u:
            errors->SetError(static_cast<HRESULT>(0xC000010Au), file, nullptr);
            break;
        case static_cast<std::uint32_t>(E_OUTOFMEMORY):
            errors->SetError(static_cast<HRESULT>(0xC000010Cu), file, nullptr);
            break;
        case 0x8CA00106u:
            errors->SetError(static_cast<HRESULT>(0xC0000107u), file, nullptr);
            break;
        case 0x8CA00107u:
            errors->SetError(static_cast<HRESULT>(0xC0000105u), file, nullptr);
            break;
        case 0x8CA00109u:
            errors->SetError(static_cast<HRESULT>(0xC0000108u), file, nullptr);
            break;
        default: {
            char text[64];
            // The cast to 32 bits comes first so that a negative status is not sign-extended where
            // long has 64 bits: E_FAIL prints as 2147500037. The name is appended afterwards and
            // so is not bound by the 64-byte buffer.
            std::snprintf(text, sizeof text, "hr: %lu, File: ",
                          static_cast<unsigned long>(static_cast<std::uint32_t>(status)));
            const std::u16string message = platform::text::fromUtf8(text) + file;
            errors->SetError(static_cast<HRESULT>(0xC0000113u), message.c_str(), nullptr);
            break;
        }
    }
    return status;
}

// A leading word says whether a section follows: 1 and the section, or 0 and nothing more for a
// project without WAVE events.
HRESULT ExchangeProjectAudioData(CSeq* seq, IStream* stream, bool writing) {
    if (seq == nullptr || stream == nullptr)
        return E_POINTER;
    if (writing) {
        bool begun = false;
        bool ok = ForEachProjectAudioEvent(seq, [&](CAudEvent* clip) {
            // The word 1 is written at the first WAVE event, so the tracks need not be searched
            // beforehand.
            if (!begun) {
                const std::uint32_t present = 1;
                if (FAILED(SectionWrite(stream, present)) || BeginAudioDataSave(stream) == 0)
                    return false;
                begun = true;
            }
            return AddAudioEventToSave(clip) != 0;
        });
        if (!begun) {
            // Failing before begun is set means that the word or the start of the collection
            // failed.
            if (!ok)
                return kProjectAudioWriteFailed;
            const std::uint32_t absent = 0;
            return FAILED(SectionWrite(stream, absent)) ? kProjectAudioWriteFailed : S_OK;
        }
        // saveStream has to be cleared here, as otherwise later calls of BeginAudioDataSave and
        // LoadAudioDataSection would be refused.
        if (!ok) {
            // End the collection without writing a half section.
            Section().saveStream = nullptr;
            Section().saveOrder.clear();
            Section().saveNumbers.clear();
            return kProjectAudioWriteFailed;
        }
        return EndAudioDataSave() != 0 ? S_OK : kProjectAudioWriteFailed;
    }
    std::uint32_t present = 0;
    if (FAILED(SectionRead(stream, &present)))
        return E_FAIL;
    if (present == 0)
        return S_OK;
    // A project whose document is not the audio layer's reads its files for
    // the active document.
    auto* document = dynamic_cast<CAudDocument*>(seq->GetAudioDocument());
    return LoadAudioDataSection(document, stream) != 0 ? S_OK : E_FAIL;
}
