/*
 * Turns the audio samples of a running graph into finished files: each sample is resampled if the
 * rates differ, converted to the file's sample format, then interleaved into one multichannel file
 * or written to one file per channel. Format, names and input type are set first, Pause opens the
 * files, PutInput is accepted while they are open, and Stop flushes, closes and commits. Data goes
 * to working files beside the final names, and CommitFiles moves them into place after a clean
 * close. The state word m_flags ties these steps together: it blocks format changes while open and
 * makes Cleanup drop the files after an error.
 */
#include "audio/media/render/base_file_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "audio/data/aud_document.h"
#include "audio/data/aud_transport.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_wave_import.h"
#include "audio/data/file_ref.h"
#include "audio/data/region.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/samples/sample_blocks.h"
#include "audio/graph/surround_config.h"
#include "audio/media/graph/system_graph.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "audio/plugins/offline/aud_resampler.h"
#include "foundation/threads/recursive_lock.h"
#include "platform/com/task_mem.h"
#include "platform/system/text.h"

namespace {

constexpr GUID kSubtypePcm = MEDIASUBTYPE_PCM;

// The extensible tag says nothing about the sample type, which then sits in SubFormat, so both
// places have to be looked at.
bool IsFloatFormat(const WAVEFORMATEXTENSIBLE& f) {
    if (f.Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return true;
    return f.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

// Call this after changing channels, width or rate, because later code divides by the block size.
// The block comes first, since the byte rate is computed from it: 16-bit stereo at 44100 Hz gives
// 4 and 176400.
void RecomputeSizes(WAVEFORMATEX* f) {
    f->nBlockAlign = static_cast<std::uint16_t>(GetFrameBytes(f));
    f->nAvgBytesPerSec = f->nSamplesPerSec * f->nBlockAlign;
}

// Grows a byte buffer to at least `bytes`; never shrinks it.
bool GrowBuffer(std::vector<BYTE>* buffer, std::size_t bytes) {
    if (buffer->size() >= bytes)
        return true;
    try {
        // Growing may move the storage, so a data() pointer taken before a call has to be taken
        // again after it.
        buffer->resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::string NativePath(const std::u16string& name) {
    return platform::text::toUtf8(name);
}

// A failed query also reads as "does not exist", since the error code is dropped.
bool PathExists(const std::u16string& name) {
    std::error_code ignored;
    return std::filesystem::exists(NativePath(name), ignored);
}

// An empty name is a slot that has no such file yet. Failure to remove is ignored, so this can be
// called for files that are already gone.
void RemovePath(const std::u16string& name) {
    if (name.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(NativePath(name), ignored);
}

// A rename replaces an existing target on POSIX systems, which is why CommitFiles first moves an
// older file out of the way.
bool MovePath(const std::u16string& from, const std::u16string& to) {
    std::error_code error;
    std::filesystem::rename(NativePath(from), NativePath(to), error);
    return !error;
}

// A name beside `name` that no file has, ending in `tag` and a number.
std::u16string UnusedNameBeside(const std::u16string& name, const char16_t* tag) {
    // For "a.wav" and the tag ".~mx" this tries "a.wav.~mx0", then "a.wav.~mx1", and so on.
    // Staying in the same folder lets the later rename work without crossing volumes.
    for (std::uint32_t n = 0;; ++n) {
        std::u16string candidate = name + tag;
        for (const char c : std::to_string(n))
            candidate.push_back(static_cast<char16_t>(c));
        if (!PathExists(candidate))
            return candidate;
    }
}

// Records the code as the last audio error on the way out; paths that return a bare code leave
// that record as it was.
HRESULT Fail(HRESULT hr) {
    return StoreLastAudioError(hr);
}

}  // namespace

// One lock for the whole program, built on first use, so PutInput calls of different renderers
// also wait for one another.
CRecursiveLock& FileRendererLock() {
    static CRecursiveLock lock;
    return lock;
}

// Moves the sample type from SubFormat into the plain tag. An unknown subtype is judged by width:
// 16 bits becomes PCM, anything else float. The channel mask is lost, so formats that need it must
// stay extensible.
WAVEFORMATEX ReduceExtensibleFormat(const WAVEFORMATEXTENSIBLE& format) {
    WAVEFORMATEX plain = format.Format;
    if (format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            plain.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        else if (format.SubFormat == kSubtypePcm)
            plain.wFormatTag = WAVE_FORMAT_PCM;
        else
            plain.wFormatTag = format.Format.wBitsPerSample == 16 ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
    }
    // Nothing follows the plain structure any more, so the extra size must not promise an
    // extension.
    plain.cbSize = 0;
    return plain;
}

// Starts as 16-bit stereo at 44100 Hz with one file slot, so the format fields can be used in
// divisions even before SetFormat is called.
CBaseAudioFileRenderer::CBaseAudioFileRenderer() : m_dither(std::make_unique<CDitherState>()) {
    WAVEFORMATEX& f = m_fileFormat.Format;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    RecomputeSizes(&f);
    m_pairFormat = f;
    m_files.resize(1);
}

// The derived part is already gone here, so the base Cleanup is named outright. Working files that
// were not committed by now are deleted. Samples still held in the pending slots give back their
// references.
CBaseAudioFileRenderer::~CBaseAudioFileRenderer() {
    CBaseAudioFileRenderer::Cleanup(false);
    ReleaseResamplers();
    for (IMediaSample*& slot : m_pending) {
        if (slot != nullptr)
            slot->Release();
        slot = nullptr;
    }
}

// For use while the object is still whole: the destructor itself neither closes nor commits, it
// just cleans up. Closing must come before the commit, which renames the finished file.
void CBaseAudioFileRenderer::FinishForDestruction() {
    CloseFile();
    if (!HasFailed() && !CommitFiles())
        SetFlags(kCloseFailed);
}

// ---- Configuration

HRESULT CBaseAudioFileRenderer::SetOutputTarget(CSurroundConfig* config) {
    if (config == nullptr)
        return Fail(E_POINTER);
    // InterleavePair looks up speakers here and fails with E_POINTER while none is set, so a
    // single file of more than two channels needs it before the first sample.
    m_surround = config;
    return S_OK;
}

// Chooses the file layout. Six 16-bit channels without split make one file with a 12-byte block
// and a stereo pair format with a 4-byte block; with split they make six mono files with a 2-byte
// block. It is refused while the files are open, because data already written has the old layout.
HRESULT CBaseAudioFileRenderer::SetFormat(const void* format, std::uint32_t split, std::uint32_t keepExtensible) {
    if ((m_flags & kOpen) != 0)
        return E_FAIL;
    if (format == nullptr)
        return E_POINTER;
    // The longer structure is read just when the tag announces it; a caller's plain format may end
    // after the WAVEFORMATEX.
    WAVEFORMATEXTENSIBLE copy{};
    const auto* plain = static_cast<const WAVEFORMATEX*>(format);
    if (plain->wFormatTag == WAVE_FORMAT_EXTENSIBLE)
        copy = *static_cast<const WAVEFORMATEXTENSIBLE*>(format);
    else
        copy.Format = *plain;
    // A format without channels or sample width cannot describe a frame:
    // every later division by its block size would fail.
    if (copy.Format.nChannels == 0 || copy.Format.wBitsPerSample == 0 || copy.Format.nSamplesPerSec == 0)
        return E_INVALIDARG;
    // Remembered now, because the reduction below overwrites the tag.
    const bool extensible = copy.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
    m_split = split;
    m_channels = copy.Format.nChannels;
    m_fileCount = split != 0 ? m_channels : 1;
    // Splitting a single channel gives one file anyway, so it takes the same path as no split.
    if (split == 0 || m_channels == 1) {
        // One or two channels need no speaker mask and become plain unless the caller wants the
        // long form. Wider formats stay extensible, since InterleavePair places channels by the
        // mask.
        if (m_channels < 3 && extensible && keepExtensible == 0)
            copy.Format = ReduceExtensibleFormat(copy);
        m_fileFormat = copy;
        m_pairFormat = copy.Format;
        if (m_channels > 2) {
            // Wider audio arrives and is converted two channels at a time, so conversion aims at
            // this stereo format and interleaving builds the full frame afterwards.
            m_pairFormat = extensible ? ReduceExtensibleFormat(copy) : copy.Format;
            m_pairFormat.cbSize = 0;
            m_pairFormat.nChannels = 2;
            RecomputeSizes(&m_pairFormat);
        }
    } else {
        if (extensible && keepExtensible == 0)
            copy.Format = ReduceExtensibleFormat(copy);
        copy.Format.nChannels = 1;
        RecomputeSizes(&copy.Format);
        m_fileFormat = copy;
        m_pairFormat = copy.Format;
    }
    // This also drops the names given so far; SetInputFormat and Open save them beforehand and put
    // them back when the number of files is the same.
    m_files.assign(m_fileCount, FileSlot{});
    return S_OK;
}

// Reports the total channel count rather than that of one file: six split mono files give 6. The
// block needs room for a plain WAVEFORMATEX even if the file format is extensible, and either
// pointer may be null.
HRESULT CBaseAudioFileRenderer::GetFormat(void* format, std::uint32_t* split) {
    if (format != nullptr) {
        WAVEFORMATEX plain = m_fileFormat.Format;
        plain.nChannels = static_cast<std::uint16_t>(m_channels);
        std::memcpy(format, &plain, sizeof(plain));
    }
    if (split != nullptr)
        *split = m_split;
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::SetFileName(std::uint32_t index, const WCHAR* name) {
    if (name == nullptr || index >= m_fileCount)
        return E_INVALIDARG;
    // The working names were derived from these names when the files were opened, so they are
    // fixed until then.
    if ((m_flags & kOpen) != 0)
        return E_FAIL;
    if (m_files.size() < m_fileCount)
        m_files.resize(m_fileCount);
    m_files[index].name = name;
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::GetFileName(std::uint32_t index, WCHAR** name) {
    if (name == nullptr || index >= m_fileCount || index >= m_files.size())
        return E_INVALIDARG;
    // The name is given out once the stream is closed without an error. Earlier, the file under
    // that name could be absent or an older one, because the data is still in the working file.
    if (HasFailed() || (m_flags & kOpen) == 0 || IsStreamClosed(index) == 0)
        return kWriteError;
    const std::u16string& text = m_files[index].name;
    // One extra character holds the closing zero. The caller frees the copy with CoTaskMemFree.
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    *name = copy;
    return S_OK;
}

// Imports a finished file into the active document as a new clip, which the caller then owns. A
// failed import also deletes the rendered files, so a failure leaves nothing to retry with.
HRESULT CBaseAudioFileRenderer::CreateAudioEvent(std::uint32_t index, void** event) {
    if (event == nullptr || HasFailed() || index >= m_fileCount)
        return E_INVALIDARG;
    *event = nullptr;
    // S_FALSE counts as success for SUCCEEDED, so callers have to test the event pointer too.
    if ((m_flags & kOpen) == 0)
        return S_FALSE;
    WCHAR* name = nullptr;
    HRESULT hr = GetFileName(index, &name);
    CAudEvent* made = nullptr;
    if (SUCCEEDED(hr)) {
        made = CAudEvent::Create();
        if (made == nullptr)
            hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        CAudDocument* document = GetActiveAudioDocument();
        if (document == nullptr || ImportAudioFileDefault(document, name, made, nullptr) == 0)
            hr = E_FAIL;
    }
    // Reached on success and failure alike; freeing null is allowed.
    CoTaskMemFree(name);
    if (SUCCEEDED(hr)) {
        // The mixdown is a file of its own, in no saved file list yet, and
        // any picture of an earlier file of that name is stale.
        if (made->GetBlockCount() > 0) {
            if (CFileRef* file = made->GetBlock(0).GetFile())
                file->SetSavedIndex(0);
        }
        made->DiscardPictures();
        *event = made;
        return S_OK;
    }
    // The clip lets go of the file before the files go.
    if (made != nullptr)
        CAudEvent::Delete(made);
    CloseFile();
    // The file count is 0 afterwards, so another call for any index ends with E_INVALIDARG.
    Cleanup(true);
    return Fail(hr);
}

// The caller receives its own reference and has to release it.
HRESULT CBaseAudioFileRenderer::GetProperties(IUnknown** object) {
    if (object == nullptr)
        return E_INVALIDARG;
    IUnknown* props = PropertiesObject();
    props->AddRef();
    *object = props;
    return S_OK;
}

// Unlike GetFileName, this makes no copy and does not ask for a closed file. The pointer leads
// into m_files and goes stale when SetFormat, Open or Cleanup replaces the slots.
HRESULT CBaseAudioFileRenderer::GetFileNameAt(std::uint32_t index, const std::u16string** name) const {
    if (name == nullptr || index >= m_files.size())
        return E_INVALIDARG;
    *name = &m_files[index].name;
    return S_OK;
}

const std::u16string& CBaseAudioFileRenderer::GetWritePathAt(std::uint32_t index) const {
    // Static, so the returned reference stays valid for an index out of range.
    static const std::u16string kNone;
    return index < m_files.size() ? m_files[index].writing : kNone;
}

// The position is stored even after an error; the result then tells the caller that the file
// behind it is no good.
HRESULT CBaseAudioFileRenderer::GetPosition(std::int64_t* position) const {
    if (position == nullptr)
        return E_POINTER;
    *position = m_position;
    return (m_flags & kErrorMask) != 0 ? E_FAIL : S_OK;
}

// Null until SetInputFormat has succeeded once. The pointer leads to a member, so its content
// follows later format changes.
const WAVEFORMATEX* CBaseAudioFileRenderer::GetInputFormat() const {
    return m_hasInput ? &m_input.Format : nullptr;
}

HRESULT CBaseAudioFileRenderer::AddInputStream(std::int32_t* id) {
    std::uint32_t count = 0;
    CAudioProcessor::GetInputCount(&count);
    // There is one input, however many channels it has: further channel pairs arrive as samples
    // chained to the first.
    if (count > 0)
        return E_INVALIDARG;
    return CAudioProcessor::AddInputStream(id);
}

namespace {

// A 32-bit float media type of that many channels at that rate.
void MakeFloatInputType(CMediaType* type, std::uint32_t channels, std::uint32_t rate) {
    BuildAudioMediaType(type, nullptr, WAVE_FORMAT_IEEE_FLOAT, static_cast<std::uint16_t>(channels), rate, 32);
}

}  // namespace

// Rate and channel count may be set in either order. Whichever setter finds both known builds the
// float input type; until then it succeeds without one.
HRESULT CBaseAudioFileRenderer::SetSampleRate(std::uint32_t rate) {
    const HRESULT hr = CAudioProcessor::SetSampleRate(rate);
    if (FAILED(hr))
        return hr;
    std::uint32_t inputs = 0;
    std::uint32_t channels = 0;
    CAudioProcessor::GetInputCount(&inputs);
    if (inputs == 0 || FAILED(CAudioProcessor::GetInputChannels(0, &channels)) || channels == 0 || rate == 0)
        return hr;
    CMediaType type;
    MakeFloatInputType(&type, channels, rate);
    return SetInputFormat(&type);
}

// The counterpart of SetSampleRate, completing the input type if the rate is already known.
HRESULT CBaseAudioFileRenderer::SetInputChannels(std::uint32_t index, std::uint32_t channels) {
    const HRESULT hr = CAudioProcessor::SetInputChannels(index, channels);
    if (FAILED(hr))
        return hr;
    std::uint32_t rate = 0;
    CAudioProcessor::GetSampleRate(&rate);
    if (channels == 0 || rate == 0)
        return hr;
    CMediaType type;
    MakeFloatInputType(&type, channels, rate);
    return SetInputFormat(&type);
}

// Fits the file layout to the input's channel count and sets up one resampler per pair when the
// rates differ. The file keeps its own rate and sample width. Open runs this again, since
// SetFormat may have changed the layout in between.
HRESULT CBaseAudioFileRenderer::SetInputFormat(const AM_MEDIA_TYPE* type) {
    if (type == nullptr)
        return E_POINTER;
    // The size is checked before the block is read, and again below for the longer extensible
    // form.
    if (type->pbFormat == nullptr || type->cbFormat < platform::media::kWaveFormatExBytes)
        return E_INVALIDARG;
    WAVEFORMATEXTENSIBLE input{};
    input.Format = platform::media::LoadWaveFormat(type->pbFormat);
    if (input.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (type->cbFormat < platform::media::kWaveFormatExtensibleBytes)
            return E_INVALIDARG;
        input = platform::media::LoadWaveFormatExtensible(type->pbFormat);
    }
    if (input.Format.nChannels == 0 || input.Format.nBlockAlign == 0 || input.Format.nSamplesPerSec == 0)
        return E_INVALIDARG;
    const std::uint32_t channels = input.Format.nChannels;
    // Rounded up, so an odd last channel gets a pair of its own: five channels make three pairs.
    m_pairCount = (channels + 1) / 2;
    // The product is the total channel count in both layouts: 6 files of 1 channel or 1 file of 6.
    if (channels != m_fileCount * m_fileFormat.Format.nChannels) {
        WAVEFORMATEXTENSIBLE file = m_fileFormat;
        file.Format.nChannels = static_cast<std::uint16_t>(channels);
        RecomputeSizes(&file.Format);
        // The files keep the names they were given while their number stays.
        const std::vector<FileSlot> names = m_files;
        // SetFormat refuses while the files are open, so an input with a different channel count
        // fails here in the middle of a recording.
        if (FAILED(SetFormat(&file, m_split, 0)))
            return E_FAIL;
        if (m_files.size() == names.size())
            m_files = names;
    }
    if (input.Format.nSamplesPerSec != m_fileFormat.Format.nSamplesPerSec) {
        WAVEFORMATEX pair = input.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE ? ReduceExtensibleFormat(input)
                                                                             : input.Format;
        pair.cbSize = 0;
        // Each resampler sees one pair, so six channels need three stereo resamplers, while a mono
        // input gets a mono one.
        pair.nChannels = static_cast<std::uint16_t>(std::min<std::uint32_t>(channels, 2));
        RecomputeSizes(&pair);
        ReleaseResamplers();
        for (std::uint32_t k = 0; k < m_pairCount; ++k) {
            std::unique_ptr<CAudResampler> resampler(new (std::nothrow) CAudResampler());
            if (!resampler)
                return E_OUTOFMEMORY;
            const HRESULT hr = resampler->SetFormat(pair, m_fileFormat.Format.nSamplesPerSec);
            if (FAILED(hr))
                return hr;
            m_resamplers.push_back(std::move(resampler));
        }
    } else {
        // With equal rates the list is empty, and PutInput then hands ConvertBuffer a null
        // resampler, which means direct conversion.
        ReleaseResamplers();
    }
    // The copy is complete before the member is replaced, so the call also works when the given
    // type is m_inputType itself.
    CMediaType copy;
    copy.majortype = type->majortype;
    copy.subtype = type->subtype;
    copy.formattype = type->formattype;
    copy.bFixedSizeSamples = type->bFixedSizeSamples;
    copy.bTemporalCompression = type->bTemporalCompression;
    copy.lSampleSize = type->lSampleSize;
    if (BYTE* block = copy.AllocFormatBuffer(type->cbFormat))
        std::memcpy(block, type->pbFormat, type->cbFormat);
    m_inputType = copy;
    m_input = input;
    m_hasInput = true;
    // One slot per pair; PutInput refuses samples while there are fewer.
    m_pending.resize(m_pairCount, nullptr);
    return S_OK;
}

void CBaseAudioFileRenderer::ReleaseResamplers() {
    m_resamplers.clear();
}

// ---- Running

HRESULT CBaseAudioFileRenderer::Pause() {
    CAudioProcessor::Pause();
    // Pausing again after a run must not start the files over.
    if ((m_flags & kOpen) != 0)
        return S_OK;
    const HRESULT hr = Open();
    if (FAILED(hr)) {
        // Set after Open has returned, because the cleanup inside a failed Open resets the whole
        // state word.
        SetFlags(kOpenFailed);
        return Fail(hr);
    }
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::Run() {
    return CAudioProcessor::Run();
}

// Gives unnamed slots a unique name from the active document, then picks a working name for each.
// Until the commit, an existing file under the final name stays untouched.
HRESULT CBaseAudioFileRenderer::NameFiles() {
    for (FileSlot& slot : m_files) {
        if (!slot.name.empty())
            continue;
        CAudDocument* document = GetActiveAudioDocument();
        if (document == nullptr)
            return E_UNEXPECTED;
        const HRESULT hr = document->MakeUniqueWaveFileName(&slot.name, u"MX", nullptr, nullptr);
        if (FAILED(hr))
            return hr;
    }
    for (FileSlot& slot : m_files) {
        slot.writing = UnusedNameBeside(slot.name, u".~mx");
        slot.keptAside.clear();
        slot.committed = false;
    }
    return S_OK;
}

HRESULT CBaseAudioFileRenderer::Open() {
    if ((m_flags & kOpen) != 0)
        return S_OK;
    // The format may have been set after the input was connected: the
    // resamplers and the file's channels follow the format in force now.
    HRESULT hr = S_OK;
    if (m_hasInput) {
        // Copies, because SetInputFormat replaces m_inputType and may rebuild m_files.
        const CMediaType input = m_inputType;
        const std::vector<FileSlot> names = m_files;
        hr = SetInputFormat(&input);
        if (m_files.size() == names.size())
            m_files = names;
    }
    if (m_files.size() != m_fileCount)
        m_files.resize(m_fileCount);
    if (SUCCEEDED(hr))
        hr = NameFiles();
    if (SUCCEEDED(hr))
        hr = OpenFile();
    if (FAILED(hr)) {
        SetFlags(kWriteFailed);
        // The file is closed before Cleanup deletes it. Cleanup also drops the names, so they must
        // be given again before another attempt.
        CloseFile();
        Cleanup(true);
        return hr;
    }
    m_position = 0;
    // Set last, so PutInput accepts samples once the files are ready and the position has been
    // reset.
    SetFlags(kOpen);
    return S_OK;
}

// The order matters: the resamplers still hold the last frames, which must be written before the
// file closes, and the file must be closed before it is renamed. After an error nothing is
// committed, and Cleanup later deletes the working files.
HRESULT CBaseAudioFileRenderer::Stop() {
    CAudioProcessor::Stop();
    if ((m_flags & kOpen) == 0)
        return S_OK;
    HRESULT result = S_OK;
    if (!m_resamplers.empty()) {
        if (!m_hasInput)
            result = E_POINTER;
        else
            FlushResamplers();
    }
    CloseFile();
    if (!HasFailed() && !CommitFiles()) {
        SetFlags(kCloseFailed);
        StoreLastAudioError(kWriteError);
    }
    return result;
}

// Replaces the final files one by one. If "mix.wav" exists, it becomes "mix.wav.~old0", then
// "mix.wav.~mx0" becomes "mix.wav". One failure does not stop the other files, but makes the
// result false.
bool CBaseAudioFileRenderer::CommitFiles() {
    bool sound = true;
    for (FileSlot& slot : m_files) {
        // Files already moved are skipped, so a second call after Stop does no harm. A working
        // file that does not exist is not counted as a failure.
        if (slot.committed || slot.writing.empty() || !PathExists(slot.writing))
            continue;
        if (PathExists(slot.name)) {
            slot.keptAside = UnusedNameBeside(slot.name, u".~old");
            if (!MovePath(slot.name, slot.keptAside)) {
                slot.keptAside.clear();
                sound = false;
                continue;
            }
        }
        if (!MovePath(slot.writing, slot.name)) {
            // The older file goes back to its name if the new one could not take it. The kept name
            // is cleared once nothing lies there any more.
            if (!slot.keptAside.empty() && MovePath(slot.keptAside, slot.name))
                slot.keptAside.clear();
            sound = false;
            continue;
        }
        slot.committed = true;
    }
    return sound;
}

// Ends the mixdown either way. Dropping removes the new files and brings back those they replaced;
// keeping them removes the replaced files instead. Afterwards no slots, names or flags remain.
void CBaseAudioFileRenderer::Cleanup(bool deleteFiles) {
    // Read before the flags are reset below.
    const bool drop = deleteFiles || HasFailed();
    for (FileSlot& slot : m_files) {
        if (drop) {
            if (slot.committed) {
                // The new file goes first; in the other order this would delete the older file
                // just put back.
                RemovePath(slot.name);
                if (!slot.keptAside.empty())
                    MovePath(slot.keptAside, slot.name);
            }
            RemovePath(slot.writing);
        } else {
            // What was never closed soundly is no mixdown.
            if (!slot.committed)
                RemovePath(slot.writing);
            RemovePath(slot.keptAside);
        }
    }
    m_files.clear();
    m_flags = 0;
    m_position = 0;
    // With no files, the next Open finds that the layout does not match a connected input and lets
    // SetInputFormat build a new one: a single file, since the split is cleared too.
    m_fileCount = 0;
    m_split = 0;
    m_dither->Reset();
}

// ---- Converting and writing

const WAVEFORMATEX& CBaseAudioFileRenderer::OutputFormat() const {
    // The target of the sample conversion: stereo for a file of more than two channels, otherwise
    // the file's own format.
    return m_fileFormat.Format.nChannels > 2 ? m_pairFormat : m_fileFormat.Format;
}

// True when pairs have to be gathered into one wide frame before writing. Mono, stereo and split
// files go straight to WritePair.
bool CBaseAudioFileRenderer::Interleaving() const {
    return m_fileFormat.Format.nChannels > 2 && m_fileCount == 1;
}

// Counts in 100-nanosecond units at the file's rate, so the frames must be those after resampling:
// 22050 frames at 44100 Hz add 5000000. Each call cuts off the fraction; a single frame adds 226.
void CBaseAudioFileRenderer::AdvancePosition(std::int32_t frames) {
    const std::uint32_t rate = m_fileFormat.Format.nSamplesPerSec;
    if (frames > 0 && rate > 0)
        m_position += static_cast<std::int64_t>(static_cast<double>(frames) / rate * 10000000.0);
}

// Takes one block of audio, with further channel pairs chained to the first sample. Each pair is
// converted in turn and either written at once or gathered in m_interleave for one write at the
// end.
HRESULT CBaseAudioFileRenderer::PutInput(std::uint32_t index, IMediaSample* sample) {
    FileRendererLock().Enter();
    // Leaves the lock on each of the many returns below.
    struct Leave {
        ~Leave() { FileRendererLock().Leave(); }
    } leave;
    std::uint32_t inputs = 0;
    CAudioProcessor::GetInputCount(&inputs);
    if (index >= inputs)
        return Fail(E_INVALIDARG);
    if (sample == nullptr)
        return Fail(E_POINTER);
    if ((m_flags & kOpen) == 0)
        return E_ACCESSDENIED;
    if (!m_hasInput || m_pending.size() < m_pairCount)
        return Fail(E_UNEXPECTED);

    std::uint32_t filled = 1;
    IPolyMediaSample* poly = nullptr;
    bool chained = false;
    if (SUCCEEDED(sample->QueryInterface(platform::com::uuidof<IPolyMediaSample>(),
                                         reinterpret_cast<void**>(&poly))) &&
        poly != nullptr) {
        // The chain counts the samples after the first, so six channels mean two members and three
        // pairs.
        std::uint32_t members = 0;
        if (SUCCEEDED(poly->GetChain(nullptr, &members))) {
            // A chain of more pairs than the input has would run past the slots.
            if (members + 1 > m_pairCount) {
                poly->Release();
                return Fail(E_INVALIDARG);
            }
            // Slot 0 is kept for the first sample; the members fill the slots after it.
            if (members > 0 && SUCCEEDED(poly->GetChain(m_pending.data() + 1, &members))) {
                filled = members + 1;
                chained = true;
            }
        }
        poly->Release();
    }
    // Without a chain the first sample carries just two channels, and the rest would be missing.
    if (!chained && m_pairCount > 1)
        return Fail(E_INVALIDARG);
    // The loop below releases each slot, so the first sample needs a reference of its own for
    // that.
    sample->AddRef();
    m_pending[0] = sample;

    HRESULT hr = S_OK;
    std::int32_t frames = 0;
    bool allWritten = true;
    // Runs through to the end even after an error, since each slot still has to be released;
    // conversion is skipped from then on.
    for (std::uint32_t k = 0; k < filled; ++k) {
        const BYTE* data = nullptr;
        std::int32_t converted = 0;
        CAudResampler* resampler = k < m_resamplers.size() ? m_resamplers[k].get() : nullptr;
        if (SUCCEEDED(hr)) {
            bool written = false;
            // Writing straight into the file is possible just for one file fed by one pair.
            // Otherwise the pair must first be interleaved or split.
            const bool alone = !Interleaving() && m_fileCount == 1 && filled == 1;
            hr = ConvertBuffer(m_pending[k], &converted, resampler, &data, alone ? &written : nullptr);
            // Frames that went to the file count for the position even when
            // their write failed, as those of a failed WritePair do.
            if (written)
                frames = converted;
            if (SUCCEEDED(hr)) {
                frames = converted;
                if (!written && Interleaving())
                    hr = InterleavePair(data, k, converted);
                else if (!written)
                    hr = WritePair(data, 2 * k, converted);
            }
            if (FAILED(hr))
                allWritten = false;
        }
        m_pending[k]->Release();
        m_pending[k] = nullptr;
    }
    // One write for the whole frame, after each pair has put its channels in.
    if (allWritten && Interleaving() && SUCCEEDED(hr))
        hr = WritePair(m_interleave.data(), 0, frames);
    AdvancePosition(frames);
    return hr;
}

// A null sample asks the resampler for the frames it still holds. Success with zero frames and
// null data is a normal result, so callers must look at the frame count.
HRESULT CBaseAudioFileRenderer::ConvertBuffer(IMediaSample* sample, std::int32_t* frames, CAudResampler* resampler,
                                              const BYTE** data, bool* written) {
    *frames = 0;
    *data = nullptr;
    if (written != nullptr)
        *written = false;
    const WAVEFORMATEX& in = m_input.Format;
    // Wider inputs come as stereo samples, so the frame size is that of two channels: a 12-byte
    // block of six channels gives 2 * (12 / 6) = 4.
    const std::uint32_t inFrameBytes =
        in.nChannels > 2 ? 2u * (in.nBlockAlign / in.nChannels) : in.nBlockAlign;
    if (inFrameBytes == 0)
        return Fail(E_UNEXPECTED);
    std::int32_t count = 0;
    BYTE* input = nullptr;
    bool zero = false;
    if (sample != nullptr) {
        // A negative length counts as empty, and an incomplete last frame is cut off: 10 bytes at
        // 4 per frame are 2 frames.
        count = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::max<LONG>(sample->GetActualDataLength(), 0)) /
                                          inFrameBytes);
        // For a silent sample the content is not read below; both the resampler path and
        // ConvertData supply their own zeros.
        zero = IsZeroFilled(sample, FALSE) != 0;
        IDeferZeroFill* defer = nullptr;
        if (zero && SUCCEEDED(sample->QueryInterface(platform::com::uuidof<IDeferZeroFill>(),
                                                     reinterpret_cast<void**>(&defer))) &&
            defer != nullptr) {
            defer->GetRawPointer(&input);
            defer->Release();
        } else {
            sample->GetPointer(&input);
        }
    }
    // With a resampler an empty input must go on, because a flush arrives here with a count of 0.
    if (count == 0 && resampler == nullptr)
        return S_OK;
    if (resampler != nullptr) {
        const float* out = nullptr;
        std::int32_t produced = 0;
        HRESULT hr;
        if (sample == nullptr) {
            hr = resampler->Flush(&produced, &out);
        } else if (zero) {
            // Silence goes through the filter too, so its history stays whole.
            if (!GrowBuffer(&m_work, static_cast<std::size_t>(count) * inFrameBytes))
                return Fail(E_OUTOFMEMORY);
            std::memset(m_work.data(), 0, static_cast<std::size_t>(count) * inFrameBytes);
            hr = resampler->Process(count, m_work.data(), &produced, &out);
        } else {
            hr = resampler->Process(count, input, &produced, &out);
        }
        if (FAILED(hr))
            return Fail(hr);
        // The resampler may hold back what it was given, so no output is not an error.
        if (produced <= 0)
            return S_OK;
        *frames = produced;
        // Resampled data is float whatever the input was. It is not passed on as silent even for
        // silent input, since the tail of earlier sound may still be in it.
        return ConvertData(reinterpret_cast<const BYTE*>(out), produced, 32, true, false, data, written);
    }
    *frames = count;
    const bool inFloat = IsFloatFormat(m_input);
    return ConvertData(input, count, in.wBitsPerSample, inFloat, zero, data, written);
}

// Picks the conversion by input and file sample type. The returned data may be the input itself or
// one of the shared buffers, so it has to be used before the next pair is converted.
HRESULT CBaseAudioFileRenderer::ConvertData(const BYTE* in, std::int32_t frames, std::int32_t inBits, bool inFloat,
                                            bool zero, const BYTE** data, bool* written) {
    const WAVEFORMATEX& out = OutputFormat();
    const std::int32_t outBits = out.wBitsPerSample;
    // An extensible tag here means the file's own format was chosen, so its SubFormat decides.
    const bool outFloat = out.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                          (out.wFormatTag == WAVE_FORMAT_EXTENSIBLE && IsFloatFormat(m_fileFormat));
    // Widths are rounded up to whole bytes, so 20 bits take 3.
    const std::int32_t outBytes = outFloat ? 4 : (outBits + 7) / 8;
    const std::int32_t channels = std::min<std::int32_t>(m_input.Format.nChannels, 2);
    const std::int32_t count = frames * channels;
    const bool split = m_split != 0 && m_fileCount > 1 && channels == 2;
    // The distance between the two channel planes: 2 bytes per frame for 16 bits, 4 for anything
    // wider. WritePair steps by the same rule, so both must change together; for 1000 frames of 24
    // bits it looks for the second plane at byte 4000.
    const std::size_t plane = static_cast<std::size_t>(outBytes == 2 ? 2 : 4) * frames;
    const std::size_t block = static_cast<std::size_t>(outBytes) * count;
    if (outBytes < 2 || outBytes > 4)
        return Fail(E_NOTIMPL);
    if (!GrowBuffer(&m_convert, std::max(block, 2 * plane) + 16))
        return Fail(E_OUTOFMEMORY);
    BYTE* convert = m_convert.data();
    const BYTE* result = nullptr;
    if (zero) {
        // Split output needs both planes cleared, which can be more than the block: 100 stereo
        // frames of 24 bits make a block of 600 bytes but planes of 800.
        std::memset(convert, 0, std::max(block, split ? 2 * plane : block));
        *data = convert;
        return S_OK;
    }
    // Split files need each channel in one piece, so stereo is taken apart here. Null means that
    // memory ran out, which is checked once after the branches.
    auto toPlanes = [&](const BYTE* interleaved) -> const BYTE* {
        if (!split)
            return interleaved;
        if (!GrowBuffer(&m_planes, 2 * plane))
            return nullptr;
        SplitStereoToPlanes(outBytes == 2 ? 16 : (outBytes == 3 ? 24 : 32), interleaved, m_planes.data(), frames,
                            frames);
        return m_planes.data();
    };
    // With the same sample type there is nothing to convert, and the input memory is passed on
    // without a copy unless it must be split.
    if (inBits == outBits && inFloat == outFloat) {
        result = toPlanes(in);
    } else if (inBits == 32 && inFloat) {
        const auto* source = reinterpret_cast<const float*>(in);
        // Dither is applied when the file has fewer than 24 bits: 16 gives a reduction of 8, while
        // 24 gives 0 and 32 gives -8, which both skip it.
        const std::int32_t reduction = 24 - outBits;
        if (reduction >= 1 && reduction <= 24) {
            if (!GrowBuffer(&m_work, static_cast<std::size_t>(count) * sizeof(float)))
                return Fail(E_OUTOFMEMORY);
            // Dither changes the samples in place, so it works on a copy and leaves the input's
            // memory alone.
            auto* dithered = reinterpret_cast<float*>(m_work.data());
            std::memcpy(dithered, source, static_cast<std::size_t>(count) * sizeof(float));
            ApplyDither(m_dither.get(), dithered, count, reduction, channels,
                        static_cast<std::int32_t>(out.nSamplesPerSec));
            source = dithered;
        }
        // Full scale for the target width: 32768 for 16 bits, 8388608 for 24.
        const double scale = std::ldexp(1.0, outBits - 1);
        const std::int32_t stride = outBytes * channels;
        auto toInts = [&](void* to, const float* from, std::int32_t samples) {
            if (outBytes == 2)
                FloatToInt16Block(to, from, samples, scale, channels, stride);
            else if (outBytes == 3)
                FloatToInt24Block(to, from, samples, scale, channels, stride);
            else
                FloatTo24In32Block(to, from, samples, scale, channels, stride);
        };
        if (written != nullptr && !split) {
            // Straight into the file's write buffer, as far as it has room in
            // one piece; a frame that would straddle the end of its room, and
            // what follows it in this block, go through the node's buffer.
            std::int32_t done = 0;
            while (done < frames) {
                std::int32_t room = 0;
                BYTE* space = GetFrameSpace(0, &room);
                if (space == nullptr || room <= 0)
                    break;
                const std::int32_t n = std::min(room, frames - done);
                toInts(space, source + static_cast<std::size_t>(done) * channels, n * channels);
                if (FAILED(CommitFrameSpace(0, n))) {
                    *written = true;
                    // This path goes around WritePair, so it has to set the failure flag itself.
                    SetFlags(kWriteFailed);
                    return Fail(kWriteError);
                }
                done += n;
            }
            *written = true;
            // If 600 of 1000 frames found room, the last 400 are converted from frame 600 on and
            // written here. The caller already sees the block as written and will not write it
            // again.
            if (done < frames) {
                toInts(convert, source + static_cast<std::size_t>(done) * channels, (frames - done) * channels);
                return WritePair(convert, 0, frames - done);
            }
            return S_OK;
        }
        toInts(convert, source, count);
        result = toPlanes(convert);
    } else if (inBits == 24 && !inFloat) {
        // 24-bit integers pass through float, scaled by 2 to the power of -23, so 4194304 becomes
        // 0.5.
        if (!GrowBuffer(&m_work, static_cast<std::size_t>(count) * sizeof(float)))
            return Fail(E_OUTOFMEMORY);
        auto* floats = reinterpret_cast<float*>(m_work.data());
        Int24ToFloatBlock(floats, in, count, std::ldexp(1.0, -23));
        if (outBytes == 2) {
            FloatToInt16Block(convert, floats, count, std::ldexp(1.0, outBits - 1), channels, 2 * channels);
            result = toPlanes(convert);
        } else if (outFloat) {
            result = toPlanes(reinterpret_cast<const BYTE*>(floats));
        } else {
            return Fail(E_NOTIMPL);
        }
    } else if (inBits == 16 && !inFloat) {
        if (outBits != 24 && outBits != 32)
            return Fail(E_NOTIMPL);
        // Widening works in place and needs the room of the wider samples, so the input is first
        // copied into the larger buffer.
        std::memcpy(convert, in, static_cast<std::size_t>(count) * 2);
        Widen16BitSamplesInPlace(outBits, convert, count);
        result = toPlanes(convert);
    } else {
        return Fail(E_NOTIMPL);
    }
    if (result == nullptr)
        return Fail(E_OUTOFMEMORY);
    *data = result;
    return S_OK;
}

// Puts the two channels of one pair into their places in the wide frame. Pair 0 clears the block,
// so it has to come first; channels that no pair fills stay silent.
HRESULT CBaseAudioFileRenderer::InterleavePair(const BYTE* data, std::uint32_t pair, std::int32_t frames) {
    if (m_surround == nullptr)
        return Fail(E_POINTER);
    const WAVEFORMATEX& file = m_fileFormat.Format;
    const std::uint32_t fileChannels = file.nChannels;
    const std::uint32_t sampleBytes = file.nBlockAlign / fileChannels;
    const std::size_t bytes = static_cast<std::size_t>(frames) * file.nBlockAlign;
    if (pair == 0) {
        if (!GrowBuffer(&m_interleave, bytes))
            return Fail(E_OUTOFMEMORY);
        std::memset(m_interleave.data(), 0, bytes);
    }
    const bool masked = file.wFormatTag == WAVE_FORMAT_EXTENSIBLE;
    const std::uint32_t mask = m_fileFormat.dwChannelMask;
    for (std::uint32_t side = 0; side < 2; ++side) {
        const std::uint32_t channel = 2 * pair + side;
        // The second half of an odd last pair has no channel: with five channels, pair 2 would
        // reach channel 5.
        if (channel >= m_surround->GetChannelCount())
            continue;
        std::uint32_t slot = channel;
        if (masked) {
            std::uint32_t speaker = 0;
            const HRESULT hr = m_surround->GetChannelSpeaker(channel, &speaker);
            if (FAILED(hr))
                return Fail(hr);
            const std::uint32_t bit = SpeakerIndexToChannelMask(speaker);
            // A speaker that the file's mask does not contain has no place in the frame and is
            // left out.
            if (bit == 0 || (mask & bit) == 0)
                continue;
            // Channels are stored in the order of their mask bits, so the place is the number of
            // set bits below. With mask 0x33, bit 0x10 has two below it and goes to slot 2.
            slot = static_cast<std::uint32_t>(__builtin_popcount(mask & (bit - 1)));
        }
        // Keeps the copy inside the frame if the mask or the surround setup names more channels
        // than the file has.
        slot = std::min(slot, fileChannels - 1);
        const BYTE* from = data + side * sampleBytes;
        BYTE* to = m_interleave.data() + slot * sampleBytes;
        for (std::int32_t f = 0; f < frames; ++f) {
            std::memcpy(to, from, sampleBytes);
            // The source is stereo, so it moves by two samples while the target moves by a whole
            // file frame.
            from += 2 * sampleBytes;
            to += file.nBlockAlign;
        }
    }
    return S_OK;
}

// Writes up to two files from consecutive planes. The limit on the file count makes an odd last
// pair write one file, and a single file take its interleaved block once. An empty block gives
// S_FALSE, which counts as success.
HRESULT CBaseAudioFileRenderer::WritePair(const BYTE* data, std::uint32_t firstFile, std::int32_t frames) {
    if (frames < 1)
        return S_FALSE;
    const std::int32_t outBytes = (m_fileFormat.Format.wBitsPerSample + 7) / 8;
    const std::size_t plane = static_cast<std::size_t>(outBytes == 2 ? 2 : 4) * frames;
    for (std::uint32_t file = firstFile; file < firstFile + 2 && file < m_fileCount; ++file) {
        std::int32_t written = frames;
        const HRESULT hr = WriteFrames(file, data, &written);
        // A short write is treated like a failed one, because the channels' files would no longer
        // have the same length.
        if (FAILED(hr) || written != frames) {
            SetFlags(kWriteFailed);
            return Fail(kWriteError);
        }
        data += plane;
    }
    return S_OK;
}

// Writes what the resamplers still hold at the end. A pair that fails or has nothing left is
// passed over so that the others still get their tail. A failed write shows in the flag set by
// WritePair rather than in the result.
HRESULT CBaseAudioFileRenderer::FlushResamplers() {
    std::int32_t frames = 0;
    bool any = false;
    for (std::uint32_t k = 0; k < m_resamplers.size(); ++k) {
        const BYTE* data = nullptr;
        std::int32_t converted = 0;
        if (FAILED(ConvertBuffer(nullptr, &converted, m_resamplers[k].get(), &data, nullptr)) || converted == 0)
            continue;
        frames = converted;
        any = true;
        if (Interleaving())
            InterleavePair(data, k, converted);
        else
            WritePair(data, 2 * k, converted);
    }
    if (any && Interleaving())
        WritePair(m_interleave.data(), 0, frames);
    AdvancePosition(frames);
    return S_OK;
}
