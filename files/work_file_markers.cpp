/*
 * Turns the bytes of single work-file chunks into markers, project texts, named data blocks and
 * system-exclusive banks. Each public reader runs its body inside InWrkChunk, takes the stored
 * fields in order from the WrkBodyReader and passes the values to the project in the context.
 * Markers end in ReadMarkerName and AddMarker, data blocks in ReadBlock and AddBag, and the three
 * bank layouts are reduced to a BankHead for ReadBankBody. Failures go into the shared result,
 * which the marker loops test before each further record; what was added before a failure is not
 * taken back here.
 */
#include "files/work_file_markers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/project_file.h"
#include "files/work_file_text.h"
#include "foundation/persist/legacy_file.h"
#include "foundation/settings/ui_hooks.h"
#include "interfaces/time_server.h"
#include "midi/sysx/sysx_bank.h"
#include "model/project/seq_bag.h"
#include "model/time/marker_map.h"
#include "model/time/tempo_map.h"
#include "platform/com/memory_stream.h"
#include "platform/com/unknown.h"
#include "platform/system/muldiv.h"
#include "platform/system/text.h"

namespace {

using FileResult = CSeq::FileResult;

constexpr std::uint32_t kBagNameField = 32;
constexpr std::int32_t kNotesText = 6;
constexpr std::int32_t kCopyrightText = 4;

// The song-information names of chunk 26 and the project texts they fill.
struct SongText {
    const char* name;
    std::int32_t index;
};
constexpr SongText kSongTexts[] = {
    {"Title", 0},  {"Subtitle", 1},  {"Instructions", 2},
    {"Author", 3}, {"Copyright", 4}, {"Keywords", 5},
};

// A null return has already set the result, so callers only have to leave. ReadWrkPitchName asks
// the project directly instead, because a missing map is no failure there.
CMarkerMap* MarkerMapOrFail(WrkReadContext& context) {
    CMarkerMap* map = context.seq->GetMarkerMap();
    if (!map)
        *context.result = kFileResultNoAudioSide;
    return map;
}

// A marker's name: a name that cannot be read ends the chunk with 0, not 4.
bool ReadMarkerName(WrkReadContext& context, WrkBodyReader& in, CMarker* marker) {
    std::string name;
    if (!in.ShortString(&name)) {
        *context.result = kFileResultNoAudioSide;
        return false;
    }
    SetTextFromAnsi(&marker->name, name.c_str());
    return true;
}

bool AddMarker(WrkReadContext& context, CMarkerMap* map, const CMarker& marker) {
    if (map->AddMarker(marker))
        return true;
    *context.result = kFileResultNoAudioSide;
    return false;
}

// The rest of the chunk, up to `count` bytes, into memory (the count is
// checked against the chunk before anything is allocated).
bool ReadBlock(WrkBodyReader& in, std::uint32_t count, std::vector<std::uint8_t>* out) {
    if (in.Left() < count) {
        *in.Scope().result = kFileResultReadFailed;
        return false;
    }
    out->resize(count);
    return count == 0 || in.Bytes(out->data(), count);
}

// A named block with the given bytes joins the project's set; a refusal
// (such as a second block of the same name) is result 0 and the block goes.
void AddBag(WrkReadContext& context, CSeqBagSet* bags, const char* name,
            const std::vector<std::uint8_t>& bytes) {
    // The block belongs to this function until AddBag accepts it; from then on the set holds it.
    // Both failures of the condition below therefore delete it here, and it must not be deleted
    // after a successful AddBag.
    CSeqBag* bag = CSeqBag::Create();
    if (!bag) {
        *context.result = kFileResultNoAudioSide;
        return;
    }
    SetSeqBagNameFromAnsi(bag, name);
    if (!bag->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size())) ||
        !bags->AddBag(bag)) {
        CSeqBag::Delete(bag);
        *context.result = kFileResultNoAudioSide;
    }
}

std::u16string ChunkTextFromAnsi(const std::vector<std::uint8_t>& bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), kMaxWorkFileTextBytes);
    return platform::text::fromAnsi(std::string_view(reinterpret_cast<const char*>(bytes.data()), n));
}

// The fields every bank chunk ends with: the name and the data bytes. A
// bank number at or above the chunk's limit refuses the file (1); a data
// length of 0 creates nothing.
struct BankHead {
    std::uint32_t number = 0;
    std::uint32_t length = 0;
    bool autoSend = false;
    std::int32_t port = -1;  // kept when negative
};

// Expects the reader to stand just after the fixed fields, at the name. The name is read first,
// even for a bank that is then refused or empty, because the data bytes follow it.
void ReadBankBody(WrkReadContext& context, WrkBodyReader& in, const BankHead& head,
                  std::uint32_t limit) {
    std::string name;
    if (!in.ShortString(&name))
        return;
    if (head.number >= limit) {
        *context.result = kFileResultUnsupportedForm;
        return;
    }
    // Stands after the number check, so an empty bank with a number out of range still refuses the
    // file.
    if (head.length == 0 || !Succeeded(context))
        return;
    std::vector<std::uint8_t> data;
    if (!ReadBlock(in, head.length, &data))
        return;
    CSysxBank* bank = CSysxBank::CreateInSeq(context.seq, static_cast<std::int32_t>(head.number));
    if (!bank) {
        *context.result = kFileResultNoAudioSide;
        return;
    }
    bank->SetAutoSend(head.autoSend);
    // Only the oldest layout passes -1 and so keeps the port the new bank came with.
    if (head.port >= 0)
        bank->SetPort(head.port);
    SetSysxBankNameFromAnsi(bank, name.c_str());
    // The bank checks its data's framing as it reads it from a file.
    platform::com::ComPtr<IStream> stream;
    // Starts as a memory failure, so that a stream that cannot be created reaches the cleanup
    // below with result 0 instead of a read failure.
    int appended = CSysxBank::kFileOutOfMemory;
    if (SUCCEEDED(platform::com::CreateMemoryStream(data, stream.GetAddressOf())) && stream) {
        CFile file(stream.Get());
        appended = bank->AppendFromFile(&file, head.length);
    }
    if (appended == CSysxBank::kFileAppended)
        return;
    // A bank without its data is not kept.
    CSysxBank::DeleteFromSeq(bank);
    *context.result = appended == CSysxBank::kFileShortRead || appended == CSysxBank::kFileNotFramed
                          ? kFileResultReadFailed
                          : kFileResultNoAudioSide;
}

}  // namespace

void ReadWrkMarkersOlder(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        if (!IsOlderWrkRevision())
            return;
        CMarkerMap* map = MarkerMapOrFail(context);
        std::uint32_t count = 0;
        if (!map || !in.U32(&count))
            return;
        const std::int32_t timebase = std::max(context.seq->GetTimebase(), 1);
        const CTempoMap* tempo = context.seq->GetTempoMap();
        for (std::uint32_t i = 0; i < count && Succeeded(context); ++i) {
            std::int16_t locked = 0;
            std::int32_t tick = 0;
            std::uint32_t unused = 0;
            if (!in.I16(&locked) || !in.I32(&tick) || !in.U32(&unused))
                return;
            CMarker marker;
            // This layout stores no pitch, so -1 is given; ReadWrkMarkers gets the same number
            // from a stored 0xFFFFFFFF.
            marker.pitch = -1;
            if (locked != 0) {
                // Locked markers keep their frame, counted at the program's
                // own timebase from the file's.
                marker.kind = CMarker::kSmpteLocked;
                // At a file timebase of 480, tick 1920 becomes 1920 * 960 / 480 = 3840 before the
                // tempo map turns it into a frame. Without a tempo map the marker lands on frame
                // 0.
                const std::int32_t scaled = MulDiv(tick, 960, timebase);
                marker.time = tempo ? tempo->TicksToFrames(scaled, CTempoMap::kRoundNearest) : 0;
            } else {
                marker.kind = CMarker::kMusical;
                // The time carries 16 fraction bits, so tick 3 is passed as 196608. The widening
                // comes before the multiplication because tick 32768 would already overflow 32
                // bits.
                map->SetMarkerTime(&marker, CXTime(context.seq->GetTimeServer(),
                                                   std::int64_t{tick} * 65536));
            }
            if (!ReadMarkerName(context, in, &marker) || !AddMarker(context, map, marker))
                return;
        }
    });
}

void ReadWrkMarkers(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        CMarkerMap* map = MarkerMapOrFail(context);
        std::uint32_t count = 0;
        if (!map || !in.U32(&count))
            return;
        for (std::uint32_t i = 0; i < count && Succeeded(context); ++i) {
            std::uint16_t locked = 0;
            std::uint8_t time[8];
            std::uint32_t value = 0;
            if (!in.U16(&locked) || !in.Bytes(time, 8) || !in.U32(&value))
                return;
            // Builds the number from its highest byte down, so the bytes 00 00 03 00 00 00 00 00
            // give 196608 on a host of either byte order. It already has the fraction bits that
            // ReadWrkMarkersOlder has to add.
            std::uint64_t raw = 0;
            for (int b = 7; b >= 0; --b)
                raw = (raw << 8) | time[b];
            CMarker marker;
            marker.kind = locked != 0 ? CMarker::kSmpteLocked : CMarker::kMusical;
            marker.pitch = static_cast<std::int32_t>(value);
            map->SetMarkerTime(&marker, CXTime(context.seq->GetTimeServer(),
                                               static_cast<std::int64_t>(raw)));
            if (!ReadMarkerName(context, in, &marker) || !AddMarker(context, map, marker))
                return;
        }
    });
}

void ReadWrkMarkerSetting(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        CMarkerMap* map = MarkerMapOrFail(context);
        std::uint32_t value = 0;
        if (map && in.U32(&value) && Succeeded(context))
            map->SetSetting(value);
    });
}

void ReadWrkComments(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t length = 0;
        std::vector<std::uint8_t> bytes;
        if (!in.U16(&length) || !ReadBlock(in, length, &bytes))
            return;
        std::size_t from = 0;
        // A leading "@" is a flag and not part of the text: "@Hi" stores "Hi" and sets the notes
        // flag, while "Hi" stores the same text and clears it.
        const bool show = !bytes.empty() && bytes[0] == '@';
        if (show)
            from = 1;
        // The text ends at its first zero byte, as the file's readers always
        // took it; every LF gets a CR before it, even after a CR.
        std::string text;
        text.reserve(bytes.size() * 2);
        for (std::size_t i = from; i < bytes.size() && bytes[i] != 0; ++i) {
            if (bytes[i] == '\n')
                text.push_back('\r');
            text.push_back(static_cast<char>(bytes[i]));
        }
        // Comments are converted from the OEM code page, while the other texts and names of these
        // chunks are ANSI; the wrong one would garble characters above 127.
        context.seq->SetText(kNotesText, CString(platform::text::fromOem(text)));
        context.seq->SetNotesFlag(show ? TRUE : FALSE);
    });
}

void ReadWrkNamedData(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        char field[kBagNameField + 1] = {};
        if (in.Left() < kBagNameField) {
            // A name field that cannot be read is a failure, not a cut file.
            *context.result = kFileResultNoAudioSide;
            return;
        }
        if (!in.Bytes(field, kBagNameField))
            return;
        // A name that fills all 32 bytes has no terminator in the file, so the length is bounded
        // by the field.
        const std::string name(field, ::strnlen(field, kBagNameField));
        const auto value = static_cast<std::uint32_t>(in.Left());
        for (const SongText& song : kSongTexts) {
            if (name != song.name)
                continue;
            std::vector<std::uint8_t> bytes;
            if (!ReadBlock(in, value, &bytes))
                return;
            // The text ends at its first zero byte.
            const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
            bytes.erase(zero, bytes.end());
            std::u16string text = ChunkTextFromAnsi(bytes);
            if (song.index == kCopyrightText && IsJapaneseUI()) {
                const std::size_t sign = text.find(u'\u00A9');
                if (sign != std::u16string::npos)
                    text.replace(sign, 1, u"(C)");
            }
            context.seq->SetText(song.index, CString(std::move(text)));
            return;
        }
        // An empty block is ignored for other names, whereas an empty song text above is still
        // set.
        if (value == 0)
            return;
        CSeqBagSet* bags = context.seq->GetBagSet();
        if (!bags) {
            *context.result = kFileResultNoAudioSide;
            return;
        }
        std::vector<std::uint8_t> bytes;
        if (ReadBlock(in, value, &bytes))
            AddBag(context, bags, name.c_str(), bytes);
    });
}

void ReadWrkFaderData(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        // The whole chunk body is the block, with no name or length stored. A missing set is
        // passed over silently here, while ReadWrkNamedData reports it.
        CSeqBagSet* bags = context.seq->GetBagSet();
        const auto length = static_cast<std::uint32_t>(in.Left());
        if (length == 0 || !bags)
            return;
        std::vector<std::uint8_t> bytes;
        if (ReadBlock(in, length, &bytes))
            AddBag(context, bags, "FADERS", bytes);
    });
}

void ReadWrkPitchName(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint32_t key = 0;
        std::string name;
        if (!in.U32(&key) || !in.ShortString(&name) || !Succeeded(context))
            return;
        if (CMarkerMap* map = context.seq->GetMarkerMap()) {
            CString text;
            SetTextFromAnsi(&text, name.c_str());
            map->SetPitchName(key, text);
        }
    });
}

void ReadWrkSysxBankOldest(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint8_t number = 0;
        std::uint16_t length = 0;
        std::uint8_t autoSend = 0;
        if (!in.U8(&number) || !in.U16(&length) || !in.U8(&autoSend))
            return;
        // The fixed fields take 1 + 2 + 1 bytes, which caps the data at 65535 bytes. The port is
        // -1 because this layout stores none.
        BankHead head{number, length, autoSend != 0, -1};
        ReadBankBody(context, in, head, 64);
    });
}

void ReadWrkSysxBankFlags(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t number = 0;
        std::uint32_t length = 0;
        std::uint8_t flags = 0;
        if (!in.U16(&number) || !in.U32(&length) || !in.U8(&flags))
            return;
        // One byte holds both settings: bit 0 is auto-send and the upper four bits are the port,
        // so 0x31 means auto-send on and port 3, and the port stays within 0 to 15.
        BankHead head{number, length, (flags & 0x01) != 0, flags >> 4};
        ReadBankBody(context, in, head, 256);
    });
}

void ReadWrkSysxBank(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t number = 0;
        std::uint32_t length = 0;
        std::uint16_t port = 0;
        std::uint8_t autoSend = 0;
        if (!in.U16(&number) || !in.U32(&length) || !in.U16(&port) || !in.U8(&autoSend))
            return;
        // Here the port has two bytes of its own, so it is not limited to 15 as in
        // ReadWrkSysxBankFlags. From this head on the three layouts are alike.
        BankHead head{number, length, autoSend != 0, port};
        ReadBankBody(context, in, head, ISysxBank::kSysxBankLimit);
    });
}
