/*
 * Saves and loads clip records that refer to their audio data by number instead of containing it.
 * Loading depends on order: the section version must be set and the data registered through
 * AddLoadedAudioData before ReadAudioEventRecord can resolve a record. The reader assigns the
 * registered data to a new event, and the table keeps its own object until
 * ReleaseAllWaveFileObjects empties it. Groove settings have their own fixed layout, written and
 * read by a matching pair of methods. Version and table are shared by all callers in the process.
 */
#include "audio/data/aud_event_record.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "audio/data/aud_data_section.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_stream_string.h"
#include "audio/data/last_audio_error.h"
#include "foundation/persist/persist_io.h"
#include "platform/system/text.h"

namespace {

// Full level, which maps to velocity 127; a level of 16384 maps to 64.
constexpr std::uint32_t kMaxLevel = 32767;

// Decides which optional words ReadAudioEventRecord expects, so a wrong value shifts the fields
// that follow.
int g_sectionVersion = 1;
// Owns the loaded data, keyed by the number the records store.
std::map<std::uint32_t, std::unique_ptr<CAudEventImp>> g_identityTable;

HRESULT WriteU32(IStream* stream, std::uint32_t v) {
    return persist_io::WriteExact(stream, &v, sizeof v);
}

HRESULT ReadU32(IStream* stream, std::uint32_t* v) {
    return persist_io::ReadExact(stream, v, sizeof *v);
}

// Stores the bytes as they lie in memory, so the type of the value fixes its width in the stream.
// Changing a member's type changes the saved layout.
template <typename T>
HRESULT WriteValue(IStream* stream, const T& v) {
    return persist_io::WriteExact(stream, &v, sizeof v);
}

template <typename T>
HRESULT ReadValue(IStream* stream, T* v) {
    return persist_io::ReadExact(stream, v, sizeof *v);
}

// The number the last written section gave the data; data written outside a
// section keeps its own identity.
std::uint32_t AudioRecordIdentity(const CAudEventImp* imp) {
    if (imp == nullptr)
        return 0;
    const std::uint32_t number = GetSavedAudioDataNumber(imp);
    return number != 0 ? number : imp->GetIdentity();
}

}  // namespace

// Order and widths must match LoadGrooveSettingsV0 exactly, as the stream holds no field tags. The
// chain stops at the first failed write, leaving the earlier fields in the stream.
HRESULT CAudEvent::SaveGrooveSettingsV0(IStream* stream) const {
    const CAudEventImp* imp = m_imp;
    if (imp == nullptr)
        return E_POINTER;
    const std::uint32_t spare = 0;
    // The slice list is written as empty, so no words follow the count.
    const std::uint32_t sliceCount = 0;
    HRESULT hr = S_OK;
    if (FAILED(hr = WriteValue(stream, imp->grooveFlag)) || FAILED(hr = WriteValue(stream, spare)) ||
        FAILED(hr = WriteValue(stream, imp->beatCount)) ||
        FAILED(hr = WriteValue(stream, imp->tempo)) ||
        FAILED(hr = WriteValue(stream, imp->timeScale)) ||
        FAILED(hr = WriteValue(stream, imp->groovePosition)) ||
        FAILED(hr = WriteValue(stream, imp->grooveValue3)) ||
        FAILED(hr = WriteValue(stream, imp->rootNoteFlag)) ||
        FAILED(hr = WriteValue(stream, imp->rootPitchClass)) ||
        FAILED(hr = WriteValue(stream, imp->ratioFactor)) ||
        FAILED(hr = WriteValue(stream, sliceCount)))
        return hr;
    return S_OK;
}

HRESULT CAudEvent::LoadGrooveSettingsV0(IStream* stream) {
    CAudEventImp* imp = m_imp;
    if (imp == nullptr)
        return E_POINTER;
    // Everything is read into locals first, so a stream that breaks off leaves the clip's settings
    // unchanged.
    std::uint32_t grooveFlag = 0, spare = 0, rootNoteFlag = 0, sliceCount = 0;
    std::int32_t beatCount = 0, rootPitchClass = 0;
    double tempo = 0.0, timeScale = 0.0, ratioFactor = 1.0;
    std::int64_t groovePosition = 0;
    std::uint64_t grooveValue3 = 0;
    HRESULT hr = S_OK;
    if (FAILED(hr = ReadValue(stream, &grooveFlag)) || FAILED(hr = ReadValue(stream, &spare)) ||
        FAILED(hr = ReadValue(stream, &beatCount)) || FAILED(hr = ReadValue(stream, &tempo)) ||
        FAILED(hr = ReadValue(stream, &timeScale)) ||
        FAILED(hr = ReadValue(stream, &groovePosition)) ||
        FAILED(hr = ReadValue(stream, &grooveValue3)) ||
        FAILED(hr = ReadValue(stream, &rootNoteFlag)) ||
        FAILED(hr = ReadValue(stream, &rootPitchClass)) ||
        FAILED(hr = ReadValue(stream, &ratioFactor)) || FAILED(hr = ReadValue(stream, &sliceCount)))
        return hr;
    // The listed words are skipped; a count the stream cannot hold fails
    // before anything is read.
    std::uint64_t left = 0;
    // The product is formed in 64 bits: a count of 0x40000000 needs 4294967296 bytes, which would
    // wrap to 0 in 32. If the remaining size is unknown, the loop below fails at the end of the
    // stream instead.
    if (SUCCEEDED(persist_io::BytesLeft(stream, &left)) &&
        std::uint64_t(sliceCount) * sizeof(std::uint32_t) > left)
        return STG_E_READFAULT;
    for (std::uint32_t i = 0; i < sliceCount; ++i) {
        std::uint32_t ignored = 0;
        if (FAILED(hr = ReadValue(stream, &ignored)))
            return hr;
    }
    imp->grooveFlag = grooveFlag;
    imp->beatCount = beatCount;
    imp->tempo = tempo;
    imp->timeScale = timeScale;
    imp->groovePosition = groovePosition;
    imp->grooveValue3 = grooveValue3;
    imp->rootNoteFlag = rootNoteFlag;
    imp->rootPitchClass = rootPitchClass;
    imp->ratioFactor = ratioFactor;
    return S_OK;
}

// The stored count is in bytes and includes the terminator: "Bass" is written as 5 and five bytes,
// while an empty text is a lone 0.
HRESULT WriteAudioString(IStream* stream, const CString& text) {
    const std::string ansi = platform::text::toAnsi(
        AudStringKept(std::u16string_view(text.GetString(), text.GetLength())));
    if (ansi.empty())
        return WriteU32(stream, 0);
    const auto n = static_cast<std::uint32_t>(ansi.size() + 1);
    HRESULT hr = WriteU32(stream, n);
    if (FAILED(hr))
        return hr;
    return persist_io::WriteExact(stream, ansi.c_str(), n);
}

HRESULT ReadAudioString(IStream* stream, CString* text) {
    std::uint32_t n = 0;
    HRESULT hr = ReadU32(stream, &n);
    if (FAILED(hr))
        return hr;
    if (n == 0) {
        *text = CString();
        return S_OK;
    }
    std::uint64_t left = 0;
    // The count comes from the stream, so it is limited before memory is reserved for it.
    if (n > kAudStringMaxBytes || (SUCCEEDED(persist_io::BytesLeft(stream, &left)) && n > left))
        return STG_E_READFAULT;
    std::string bytes(n, '\0');
    if (FAILED(hr = persist_io::ReadExact(stream, bytes.data(), n)))
        return hr;
    // Cuts at the first terminator. Without one, find returns npos and the minimum keeps the full
    // size.
    bytes.resize(std::min<std::size_t>(bytes.find('\0'), bytes.size()));
    const std::u16string wide = platform::text::fromAnsi(bytes);
    *text = CString(AudStringKept(wide));
    return S_OK;
}

void SetAudioDataSectionVersion(int version) {
    g_sectionVersion = version;
}

int GetAudioDataSectionVersion() {
    return g_sectionVersion;
}

// The first data registered under a number stays; a duplicate is freed on return and reported as
// false, as is null.
bool AddLoadedAudioData(std::uint32_t identity, std::unique_ptr<CAudEventImp> data) {
    if (!data)
        return false;
    return g_identityTable.emplace(identity, std::move(data)).second;
}

// Frees the data in the table, so records read afterwards find nothing until new data is added.
void ReleaseAllWaveFileObjects() {
    g_identityTable.clear();
}

// The layout is the one the reader expects for version 1: two words, name, level, identity. A
// failed write is reported through the last audio error and may leave part of a record behind.
int WriteAudioEventRecord(IStream* stream, const CAudEvent* event) {
    if (!event || !stream)
        return 0;
    const CAudEventImp* imp = event->GetImp();
    HRESULT hr = WriteU32(stream, 0);
    if (SUCCEEDED(hr))
        hr = WriteU32(stream, 0);
    if (SUCCEEDED(hr))
        hr = WriteAudioString(stream, event->GetName());
    if (SUCCEEDED(hr))
        hr = WriteU32(stream, kAudioRecordLevel);
    if (SUCCEEDED(hr))
        hr = WriteU32(stream, AudioRecordIdentity(imp));
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return 0;
    }
    return 1;
}

// Version 1 and above carry a level, version 2 adds a word before the identity, and version 3 adds
// one after it. `event` is written only on success, whereas `velocity` gets its default even when
// the call fails.
int ReadAudioEventRecord(IStream* stream, CAudEvent** event, std::uint8_t* velocity) {
    if (velocity)
        *velocity = 0x67;
    if (!event || !stream)
        return 0;
    const int version = g_sectionVersion;
    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;
    std::uint32_t level = 0;
    std::uint32_t reservedC = 0;
    std::uint32_t identity = 0;
    std::uint32_t ignored = 0;
    CString name;
    HRESULT hr = ReadU32(stream, &word1);
    if (SUCCEEDED(hr))
        hr = ReadU32(stream, &word2);
    if (SUCCEEDED(hr))
        hr = ReadAudioString(stream, &name);
    if (SUCCEEDED(hr) && version >= 1)
        hr = ReadU32(stream, &level);
    if (SUCCEEDED(hr) && version == 2)
        hr = ReadU32(stream, &reservedC);
    if (SUCCEEDED(hr))
        hr = ReadU32(stream, &identity);
    if (SUCCEEDED(hr) && version == 3)
        hr = ReadU32(stream, &ignored);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return 0;
    }
    // Data that is unknown or has no length gives 0 without setting an error. The whole record has
    // been read by then, so the stream stands behind it.
    const auto found = g_identityTable.find(identity);
    if (found == g_identityTable.end() || found->second->GetLength() == 0)
        return 0;
    CAudEvent* made = CAudEvent::Create();
    // The event gets its content by assignment from the table's object, so several records may
    // name the same number.
    if (!made || !made->GetImp()->Assign(*found->second)) {
        CAudEvent::Delete(made);
        SetLastAudioError(E_OUTOFMEMORY);
        return 0;
    }
    made->SetReservedA(static_cast<std::int32_t>(word2));
    made->SetName(name);
    // Version 3 has no such word, so the value is set to 0 there; below version 2 it is left as
    // created.
    if (version >= 2)
        made->SetReservedC(version == 3 ? 0 : static_cast<std::int32_t>(reservedC));
    // The level is a 15-bit value; anything larger is taken as full level so
    // that the velocity stays within 0..127.
    if (velocity)
        *velocity = static_cast<std::uint8_t>(
            std::lround(double(std::min(level, kMaxLevel)) * 127.0 / 32767.0));
    *event = made;
    return 1;
}
