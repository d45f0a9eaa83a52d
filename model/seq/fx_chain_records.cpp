/*
 * Turns the stored bytes of an effect chain into calls on an IFxChain, and a chain back into
 * bytes. Loading runs each plug-in through the same stages: read the record, swap its class by a
 * copy of the remap tables, insert it, then load, hand over or skip its state. Every read goes
 * through a BoundedReader, so a wrong size or count ends in a read error instead of running past
 * the chain's data. Saving makes two passes, because the number of plug-ins comes before the first
 * record. The remap tables are the one state shared between calls and sit behind a mutex.
 */
#include "model/seq/fx_chain_records.h"

#include <cstring>
#include <mutex>
#include <string>

#include "foundation/persist/le_words.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/com/global_memory.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/system/text.h"

using platform::com::ComPtr;

namespace {

// A read error ends the load at once. The other codes are noted while the loop goes on, and a
// later one overwrites an earlier one.
constexpr std::int32_t kResultReadError = 4;
constexpr std::int32_t kResultMissing = 11;
constexpr std::int32_t kResultRemapped = 14;
constexpr std::int32_t kResultStateFailed = 16;
constexpr std::int32_t kResultAccessDenied = 17;

// The longest name handed to the missing-items report, in bytes.
constexpr std::size_t kMissingNameBytes = 256;

// Guards g_remap. Both accessors copy the whole tables under it, so it is not held while plug-ins
// load.
std::mutex g_remapLock;
FxRemapTables g_remap;

using le_words::GetGuid;
using le_words::GetU32;
using le_words::PutGuid;
using le_words::PutU32;

// Reads 128 bytes as 64 little-endian 16-bit units: 41 00 becomes 0x0041. `name` must have room
// for all 64.
void GetName(const std::uint8_t* p, WCHAR* name) {
    for (int i = 0; i < 64; ++i)
        name[i] = static_cast<WCHAR>(p[2 * i] | p[2 * i + 1] << 8);
    name[63] = 0;  // always terminated, whatever the file holds
}

// Fills all 128 bytes. After the first zero unit only zeros follow, so leftovers behind the
// terminator don't reach the file: "AB" gives 41 00 42 00 and 124 zero bytes. The last unit is
// zero even when the name has no terminator.
void PutName(std::uint8_t* p, const WCHAR* name) {
    bool ended = false;
    for (int i = 0; i < 64; ++i) {
        const WCHAR c = ended || i == 63 ? WCHAR{0} : name[i];
        ended = ended || c == 0;
        p[2 * i] = static_cast<std::uint8_t>(c);
        p[2 * i + 1] = static_cast<std::uint8_t>(c >> 8);
    }
}

// A reader over the stream that never goes past a limit.
class BoundedReader {
public:
    // Measures what remains by seeking to the end and back, then takes the smaller of that and
    // `available`: 500 bytes in the stream with a limit of 200 leaves 200. When a measuring seek
    // fails nothing is left, so the first read that wants bytes fails.
    BoundedReader(IStream* stream, std::uint64_t available) : m_stream(stream) {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER here{}, end{};
        if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &here)) ||
            FAILED(stream->Seek(zero, STREAM_SEEK_END, &end))) {
            m_left = 0;
            return;
        }
        LARGE_INTEGER back{};
        back.QuadPart = static_cast<std::int64_t>(here.QuadPart);
        stream->Seek(back, STREAM_SEEK_SET, nullptr);
        const std::uint64_t inStream = end.QuadPart > here.QuadPart ? end.QuadPart - here.QuadPart : 0;
        m_left = inStream < available ? inStream : available;
    }
    std::uint64_t Left() const { return m_left; }
    // All or nothing: a request over the limit fails before the stream is touched, and a short
    // read counts as a failure. `n` must fit a ULONG.
    bool Read(void* out, std::uint64_t n) {
        if (n > m_left)
            return false;
        ULONG got = 0;
        if (FAILED(m_stream->Read(out, static_cast<ULONG>(n), &got)) || got != n)
            return false;
        m_left -= n;
        return true;
    }
    bool ReadU32(std::uint32_t* v) {
        std::uint8_t b[4];
        if (!Read(b, 4))
            return false;
        *v = GetU32(b);
        return true;
    }
    // Peeks at the next u32 without consuming it.
    bool PeekU32(std::uint32_t* v) {
        if (!ReadU32(v))
            return false;
        LARGE_INTEGER back{};
        back.QuadPart = -4;
        if (FAILED(m_stream->Seek(back, STREAM_SEEK_CUR, nullptr)))
            return false;
        // ReadU32 took these four bytes off the budget; they are given back because the stream
        // stands in front of them again.
        m_left += 4;
        return true;
    }
    bool Skip(std::uint64_t n) {
        if (n > m_left)
            return false;
        LARGE_INTEGER move{};
        move.QuadPart = static_cast<std::int64_t>(n);
        if (FAILED(m_stream->Seek(move, STREAM_SEEK_CUR, nullptr)))
            return false;
        m_left -= n;
        return true;
    }

private:
    // Not reference-counted here, so the stream must outlive the reader.
    IStream* m_stream;
    std::uint64_t m_left = 0;
};

// Reads one record into its version-3 form; false when the data is cut short
// or the version is unknown.
bool ReadRecord(BoundedReader& in, BOOL versioned, FxChainRecord* record) {
    std::uint8_t bytes[kFxRecordV3Bytes] = {};
    *record = FxChainRecord{};
    // The unversioned layout has no leading version: class at 0, name at 16, two words at 144 and
    // 148, which makes 152 bytes.
    if (!versioned) {
        if (!in.Read(bytes, kFxRecordUnversionedBytes))
            return false;
        record->clsid = GetGuid(bytes);
        GetName(bytes + 16, record->name);
        record->words[0] = GetU32(bytes + 144);
        record->words[1] = GetU32(bytes + 148);
        return true;
    }
    std::uint32_t version = 0;
    // The version is part of the record and decides its size, so it is peeked at and then read
    // again with the rest.
    if (!in.PeekU32(&version))
        return false;
    std::uint32_t size = 0;
    switch (version) {
        case 1: size = kFxRecordV1Bytes; break;
        case 2: size = kFxRecordV2Bytes; break;
        case 3: size = kFxRecordV3Bytes; break;
        default: return false;
    }
    if (!in.Read(bytes, size))
        return false;
    record->version = version;
    record->clsid = GetGuid(bytes + 4);
    GetName(bytes + 20, record->name);
    // Version, class and name take 4 + 16 + 128 = 148 bytes and the rest are words: 3 in version
    // 1, 7 in version 2, 10 in version 3. Words an older layout lacks keep the value
    // FxChainRecord{} gave them.
    const std::uint32_t words = (size - 148) / 4;
    for (std::uint32_t i = 0; i < words; ++i)
        record->words[i] = GetU32(bytes + 148 + 4 * i);
    return true;
}

// The first matching row wins. The result points into `table`, so it is valid only while that
// table lives unchanged.
const FxClassRemap* FindRemap(const std::vector<FxClassRemap>& table, const CLSID& clsid) {
    for (const FxClassRemap& row : table)
        if (row.from == clsid)
            return &row;
    return nullptr;
}

std::string NameForReport(const WCHAR* name) {
    std::u16string wide;
    for (int i = 0; i < 64 && name[i]; ++i)
        wide.push_back(name[i]);
    std::string ansi = platform::text::toAnsi(wide);
    // Cuts to 255 bytes, which leaves room for a terminator within the 256.
    if (ansi.size() >= kMissingNameBytes)
        ansi.resize(kMissingNameBytes - 1);
    return ansi;
}

// A movable block of `size` zero bytes filled from the stream, as a stream
// that frees the block when released.
HRESULT ReadStateStream(BoundedReader& in, std::uint32_t size, IStream** out) {
    HGLOBAL block = GlobalAlloc(GHND, size);
    if (!block && size != 0)
        return E_OUTOFMEMORY;
    // An empty state skips the read, and a null block is accepted for it: CreateStreamOnHGlobal
    // then allocates its own memory.
    if (size != 0) {
        void* bytes = GlobalLock(block);
        const bool read = bytes && in.Read(bytes, size);
        GlobalUnlock(block);
        if (!read) {
            GlobalFree(block);
            return STG_E_READFAULT;
        }
    }
    // TRUE passes the block to the stream, which frees it on its last release. Only when the call
    // fails is it still ours to free.
    const HRESULT hr = CreateStreamOnHGlobal(block, TRUE, out);
    if (FAILED(hr))
        GlobalFree(block);
    return hr;
}

}  // namespace

void SetFxRemapTables(const FxRemapTables& tables) {
    std::lock_guard<std::mutex> hold(g_remapLock);
    g_remap = tables;
}

FxRemapTables GetFxRemapTables() {
    std::lock_guard<std::mutex> hold(g_remapLock);
    return g_remap;
}

std::int32_t LoadFxChain(CSeq* project, IStream* stream, IFxChain* chain, std::uint32_t place,
                         std::int32_t number, std::int32_t remapMode, BOOL versioned,
                         std::uint32_t flags, std::uint64_t available) {
    if (!stream)
        return kResultReadError;
    BoundedReader in(stream, available);
    // A private copy: the rows FindRemap returns point into it for the whole load, even if the
    // tables are replaced meanwhile.
    const FxRemapTables remap = GetFxRemapTables();
    std::int32_t result = CSeq::kFileResultSuccess;
    std::uint32_t count = 0;
    if (!in.ReadU32(&count))
        return kResultReadError;
    // Loaded plug-ins are appended behind those the chain already has.
    std::int32_t position = chain ? chain->GetPlugInCount() : 0;
    ISeqAudBridge* bridge = project ? project->GetAudioBridge() : nullptr;

    // The count is not checked up front; one that is too large fails at the first record that
    // can't be read. Plug-ins inserted before a failure stay in the chain.
    for (std::uint32_t i = 0; i < count; ++i) {
        FxChainRecord record;
        if (!ReadRecord(in, versioned, &record))
            return kResultReadError;
        bool remapped = false;
        bool dropped = false;
        // A class found in the retired table is not looked up again in the renamed one, so a
        // successor must be given in its final form. Modes other than 1 and 2 leave the class as
        // stored.
        if (remapMode == 1) {
            if (const FxClassRemap* row = FindRemap(remap.retired, record.clsid)) {
                remapped = true;
                result = kResultRemapped;
                if (row->hasSuccessor)
                    record.clsid = row->to;
                else
                    dropped = true;
            } else if (const FxClassRemap* renamed = FindRemap(remap.renamed, record.clsid)) {
                record.clsid = renamed->to;
            }
        } else if (remapMode == 2) {
            // Here `hasSuccessor` serves as the switch for the pair: with the default tables it is
            // false and only the renamed table applies.
            if (remap.single.hasSuccessor && record.clsid == remap.single.from)
                record.clsid = remap.single.to;
            else if (const FxClassRemap* renamed = FindRemap(remap.renamed, record.clsid))
                record.clsid = renamed->to;
        }

        std::uint32_t stateSize = 0;
        bool missing = false;
        // A dropped plug-in is neither inserted nor reported as missing, but its state must still
        // be stepped over to reach the next record.
        if (dropped) {
            if (!in.ReadU32(&stateSize) || !in.Skip(stateSize))
                return kResultReadError;
            continue;
        }
        // Without a chain the project is not asked at all.
        if (!chain || (project && !project->AskLoadPlugIn(record.name))) {
            if (!in.ReadU32(&stateSize) || !in.Skip(stateSize))
                return kResultReadError;
            missing = true;
        } else {
            const HRESULT inserted = chain->LoadPlugIn(record, position, flags | kFxInsertFromFile);
            // `position` is not advanced after a failed insert, so the next plug-in takes this
            // place and no gap arises.
            if (FAILED(inserted)) {
                if (!in.ReadU32(&stateSize) || !in.Skip(stateSize))
                    return kResultReadError;
                missing = true;
            } else {
                // A placeholder counts as missing yet fills its position and goes on to receive
                // the state like a real plug-in.
                missing = inserted == 1;  // a placeholder stands in
                ComPtr<IUnknown> plugIn;
                chain->GetPlugIn(position, plugIn.GetAddressOf());
                ++position;
                ComPtr<IPersistStream> persist;
                if (plugIn)
                    plugIn->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                           platform::com::ppvArg(persist.GetAddressOf()));
                if (!in.ReadU32(&stateSize))
                    return kResultReadError;
                if (!persist) {
                    if (!in.Skip(stateSize))
                        return kResultReadError;
                } else {
                    // Checked before the block is allocated, so a damaged size can't ask for up to
                    // 4 GB of memory.
                    if (stateSize > in.Left())
                        return kResultReadError;
                    ComPtr<IStream> state;
                    const HRESULT read = ReadStateStream(in, stateSize, state.GetAddressOf());
                    if (read == STG_E_READFAULT)
                        return kResultReadError;
                    if (FAILED(read)) {
                        if (!in.Skip(stateSize))
                            return kResultReadError;
                        // The state of a remapped plug-in has been read by now, which moves the
                        // stream on, but it is not loaded: it was written by the replaced class.
                        result = kResultStateFailed;
                    } else if (!remapped) {
                        ComPtr<IFxPlaceholder> placeholder;
                        if (SUCCEEDED(plugIn->QueryInterface(
                                platform::com::uuidof<IFxPlaceholder>(),
                                platform::com::ppvArg(placeholder.GetAddressOf()))) &&
                            placeholder)
                            placeholder->SetStateSize(stateSize);
                        // Older projects hand the state to the audio side to
                        // load later; when it keeps none, it is loaded now.
                        const bool kept = !(flags & kFxLoadStateNow) && bridge &&
                                          bridge->DeferPlugInLoad(persist.Get(), state.Get());
                        // Loads only when the bridge did not keep the state: the flag asks for
                        // loading now, there is no bridge, or it declined.
                        if (!kept && FAILED(persist->Load(state.Get())))
                            result = kResultStateFailed;
                    }
                }
            }
        }
        if (missing) {
            // A denied plug-in changes the result only; the missing-items report gets no entry for
            // it.
            if (GetSeqLastError() == E_ACCESSDENIED) {
                result = kResultAccessDenied;
            } else {
                if (project)
                    project->AddMissingItem(place, number, NameForReport(record.name).c_str(),
                                            record.clsid);
                result = kResultMissing;
            }
        }
    }
    return result;
}

BOOL SaveFxChain(CSeq* project, IFxChain* chain, IStream* stream) {
    if (!chain || !stream)
        return 0;
    // A write that succeeds but stores fewer bytes than asked counts as a failure.
    auto write = [stream](const void* bytes, std::uint32_t n) {
        ULONG put = 0;
        return SUCCEEDED(stream->Write(bytes, n, &put)) && put == n;
    };
    auto writeU32 = [&write](std::uint32_t v) {
        std::uint8_t b[4];
        PutU32(b, v);
        return write(b, 4);
    };
    const std::int32_t positions = chain->GetPlugInCount();
    std::uint32_t count = 0;
    // This test must stay the exact opposite of the skip test in the second pass, or the stored
    // count won't match the records that follow.
    for (std::int32_t i = 0; i < positions; ++i) {
        FxChainRecord record;
        ComPtr<IUnknown> plugIn;
        if (SUCCEEDED(chain->GetRecord(i, &record)) &&
            SUCCEEDED(chain->GetPlugIn(i, plugIn.GetAddressOf())) && plugIn)
            ++count;
    }
    if (!writeU32(count))
        return 0;
    for (std::int32_t i = 0; i < positions; ++i) {
        FxChainRecord record;
        ComPtr<IUnknown> plugIn;
        if (FAILED(chain->GetRecord(i, &record)) ||
            FAILED(chain->GetPlugIn(i, plugIn.GetAddressOf())) || !plugIn) {
            if (project)
                project->AddFileResult(kResultMissing);
            continue;
        }
        // Seven words fill version 2: 148 + 7 * 4 = 176 bytes. The last three words of a record
        // loaded as version 3 are not written.
        std::uint8_t bytes[kFxRecordV2Bytes] = {};
        PutU32(bytes, 2);
        PutGuid(bytes + 4, record.clsid);
        PutName(bytes + 20, record.name);
        for (int w = 0; w < 7; ++w)
            PutU32(bytes + 148 + 4 * w, record.words[w]);
        if (!write(bytes, sizeof bytes))
            return 0;
        ComPtr<IPersistStream> persist;
        plugIn->QueryInterface(platform::com::uuidof<IPersistStream>(),
                               platform::com::ppvArg(persist.GetAddressOf()));
        if (!persist) {
            // The reader expects a state size after every record, so a plug-in without a state
            // still writes a zero.
            if (!writeU32(0))
                return 0;
            continue;
        }
        // The state goes to memory first because its size has to be written ahead of its bytes.
        ComPtr<IStream> state;
        if (FAILED(platform::com::CreateMemoryStream(state.GetAddressOf())) || !state)
            return 0;
        std::vector<std::uint8_t> saved;
        if (FAILED(persist->Save(state.Get(), TRUE)) ||
            FAILED(platform::com::GetMemoryStreamBytes(state.Get(), &saved))) {
            if (project)
                project->AddFileResult(kResultStateFailed);
            // The record is already in the stream, so a failed save is stored as an empty state
            // and the chain stays readable.
            if (!writeU32(0))
                return 0;
            continue;
        }
        if (!writeU32(static_cast<std::uint32_t>(saved.size())) ||
            (!saved.empty() && !write(saved.data(), static_cast<std::uint32_t>(saved.size()))))
            return 0;
    }
    return 1;
}
