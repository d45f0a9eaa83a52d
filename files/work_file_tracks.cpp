/*
 * Turns the track chunks of an older work file into settings on the project's tracks. Each reader
 * works in a lambda run by InWrkChunk, finds its track by a number in the chunk through
 * MapWrkTrack or in project order through ForEachCountedTrack, and then writes to the track or its
 * strip. The two full-record chunks share ReadRecord, which applies levels only for older
 * revisions. Whether a track has an output port decides if some values are MIDI offsets or audio
 * gains, so the port has to be in place before those values are used. Failures travel only through
 * the result in the context.
 */
#include "files/work_file_tracks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "files/project_file.h"
#include "files/work_file_text.h"
#include "foundation/persist/legacy_file.h"
#include "model/project/proj_metrics.h"
#include "interfaces/track_layouts.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/topo_config.h"
#include "model/seq/track.h"
#include "model/seq/track_midi_connections.h"
#include "platform/com/memory_stream.h"
#include "platform/com/unknown.h"

namespace {

using FileResult = CSeq::FileResult;

// Counted in bytes of the joined 8-bit name, before it is converted to UTF-16.
constexpr std::size_t kMaxOldestName = 127;

bool OlderRevision() {
    return IsOlderWrkRevision();
}

// Reads a 16-bit track number and gives the project track it stands for,
// made when first met; a failure is result 0.
CTrack* ReadMappedTrack(WrkReadContext& context, WrkBodyReader& in) {
    // Null covers both a chunk too short for the number and a track that could not be mapped, so
    // callers need a single test.
    std::uint16_t number = 0;
    if (!in.U16(&number))
        return nullptr;
    return MapWrkTrack(context, number);
}

// A file's pair byte A wins when set; else its byte B with 0.
void SetValuePair(CTrack* track, std::uint8_t a, std::int8_t b) {
    // A and B are never combined: A = 5 with B = 3 gives (-127, 5) and B is ignored, while A = 0
    // with B = -4 gives (-4, 0).
    if (a != 0)
        track->SetLegacyValuePair(-127, a);
    else
        track->SetLegacyValuePair(b, 0);
}

// A value stored for the 0..127 fader.
double FromFader(std::int32_t value) {
    // 127 becomes 1.0, 0 stays 0.0 and the usual middle pan of 64 becomes about 0.504.
    return static_cast<double>(value) / 127.0;
}

// Older files number audio channels downward from the highest one the file
// uses; channel -c feeds the output bus the open rebuilt for number
// (highest - c). Buses exist only while an open that rebuilt this project's
// outputs is under way; without them the track keeps the default routing.
HRESULT RouteAudioChannel(CSeq* seq, CStrip* strip, std::int32_t port) {
    if (GetTopoConfigState().seq != seq)
        return S_OK;
    // Bus n is passed on as -1 - n. With a highest reference of 5 and port -2 the bus is 3, and -1
    // - 5 + 2 gives -4. The sum is made in 64 bits so that extreme values cannot overflow, then
    // clamped before it is narrowed.
    const std::int64_t stored =
        -1 - std::int64_t{CurrentProjectMetrics().highestOutputRef} - std::int64_t{port};
    return RestoreTrackAudioRouting(
        strip, static_cast<std::int32_t>(std::clamp<std::int64_t>(stored, INT32_MIN, INT32_MAX)));
}

// The full track record, shared by chunks 36 and 92. The fields after the track number are all
// read into locals before the strip is touched, so a record cut short leaves the strip's settings
// as they were. For newer revisions the volume, pan and velocity fields are still read, to keep
// the position right, but not applied.
void ReadRecord(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t number = 0;
        if (!in.U16(&number))
            return;
        CTrack* track = MapWrkTrack(context, number);
        if (!track)
            return;
        // The number itself tells that this is the special track. The mark is only set here, never
        // cleared, and it must be set before the IsSpecial tests below.
        if (number == CTrack::kSpecialId)
            track->SetSpecialMark(TRUE);
        std::string name;
        std::string unused;
        std::int16_t bank = 0, patch = 0, volume = 0, pan = 0;
        std::int8_t key = 0, velocity = 0, pairB = 0, port = 0, channel = 0;
        std::int32_t timeOffset = 0;
        std::uint8_t pairA = 0, status = 0, archived = 0;
        // The order of these reads is the layout of the record. The second string has no use here
        // but has to be read, because the port, channel and flags follow it.
        if (!in.ShortString(&name) || !in.I16(&bank) || !in.I16(&patch) || !in.I16(&volume) ||
            !in.I16(&pan) || !in.I8(&key) || !in.I8(&velocity) || !in.I32(&timeOffset) ||
            !in.U8(&pairA) || !in.I8(&pairB) || !in.ShortString(&unused) || !in.I8(&port) ||
            !in.I8(&channel) || !in.U8(&status) || !in.U8(&archived))
            return;
        // A negative level means that the file set none, so volume falls back to 127 (1.0) and pan
        // to 64. The unchanged fields are tested again below, so a fallback value never enables a
        // controller group.
        const std::int32_t storedVolume = volume < 0 ? 127 : volume;
        const std::int32_t storedPan = pan < 0 ? 64 : pan;

        CStrip& strip = track->GetStrip();
        SetNameFromAnsi(track, name.c_str());
        strip.SetTimeOffset(timeOffset);
        SetValuePair(track, pairA, pairB);
        strip.SetChannel(channel);
        // A negative port is an audio track; its outputs are the project's
        // audio buses, which the track reaches through its first output.
        const std::int32_t outputPort = port < 0 ? -1 : port;
        // On failure the name, time offset, value pair and channel are already set; the port and
        // all later settings are left alone.
        if (port < 0 && FAILED(RouteAudioChannel(context.seq, &strip, port))) {
            *context.result = 0;
            return;
        }
        track->SetOutputPort(outputPort);
        strip.SetBank(bank);
        strip.SetPatch(patch);
        // A level the file set itself is driven through the track's MIDI
        // controller (7 volume, 10 pan), as if the track had sent it.
        if (OlderRevision() && (outputPort >= 0 || track->IsSpecial())) {
            if (volume >= 0)
                (void)track->EnableMidiControllerGroup(7);
            if (pan >= 0)
                (void)track->EnableMidiControllerGroup(10);
        }
        if (OlderRevision()) {
            strip.SetVolume(FromFader(storedVolume));
            strip.SetPan(FromFader(storedPan));
        }
        strip.SetKeyOffset(key);
        if (OlderRevision()) {
            // One signed byte with two meanings. On an ordinary audio track it is a gain: -127
            // gives 0.0, 0 gives 0.5 and 127 gives 1.0. On a MIDI or special track it is a
            // velocity offset, taken as it is.
            if (outputPort < 0 && !track->IsSpecial())
                strip.SetGain(static_cast<double>(velocity) / 254.0 + 0.5);
            else
                strip.SetVelocityOffset(velocity);
        }
        // The second mask is the complement of the first, so together they cover all eight bits: a
        // status of 0x05 passes 0x05 and 0xFA.
        strip.ChangeStatusFlags(status, static_cast<std::uint8_t>(~status));
        strip.SetArchived(archived != 0 ? TRUE : FALSE);
        // Comes last, when port, channel, bank and patch are all in place for the routing to work
        // from.
        track->UpdateTrackRouting();
    });
}

}  // namespace

// The oldest form of the track record. The name is applied before the settings are read, so a
// chunk that ends after its two strings still names the track.
void ReadWrkTrackOldest(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        CTrack* track = ReadMappedTrack(context, in);
        if (!track)
            return;
        std::string first;
        std::string second;
        if (!in.ShortString(&first) || !in.ShortString(&second))
            return;
        // The two strings become one name with a separator only when both have text: "Lead" and
        // "Solo" give "Lead | Solo", while "Lead" and an empty string give "Lead".
        std::string name = first;
        if (!first.empty() && !second.empty())
            name += " | ";
        name += second;
        // The cut is made after joining, so a long first string can push out part or all of the
        // second.
        if (name.size() > kMaxOldestName)
            name.resize(kMaxOldestName);
        // With both strings empty the track keeps the name it already has.
        if (!name.empty())
            SetNameFromAnsi(track, name.c_str());
        std::int8_t channel = 0, key = 0, velocity = 0, port = 0;
        std::uint8_t flags = 0;
        if (!in.I8(&channel) || !in.I8(&key) || !in.I8(&velocity) || !in.I8(&port) || !in.U8(&flags))
            return;
        CStrip& strip = track->GetStrip();
        strip.SetChannel(channel);
        strip.SetKeyOffset(key);
        strip.SetVelocityOffset(velocity);
        track->SetOutputPort(port);
        // Bit 0x02 is mute and bit 0x10 is the archive state; the other bits are not looked at. A
        // clear bit actively switches its state off.
        track->SetMute((flags & 0x02) != 0 ? TRUE : FALSE);
        strip.SetArchived((flags & 0x10) != 0 ? TRUE : FALSE);
        track->UpdateTrackRouting();
    });
}

void ReadWrkTrackTimeOffset16(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::int16_t offset = 0;
        // The track is mapped before the value is read, so a chunk that ends after the number can
        // still make the track, with its offset untouched.
        if (CTrack* track = ReadMappedTrack(context, in); track && in.I16(&offset))
            track->GetStrip().SetTimeOffset(offset);
    });
}

// The wider form of the offset in chunk 9; both end in the same setter.
void ReadWrkTrackTimeOffset32(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::int32_t offset = 0;
        if (CTrack* track = ReadMappedTrack(context, in); track && in.I32(&offset))
            track->GetStrip().SetTimeOffset(offset);
    });
}

// Only notes the repeat count beside its track in the load's repeat table; nothing is repeated
// here. Without the table the load reports an error.
void ReadWrkTrackRepeat(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        WrkRepeatTable* repeats = GetWrkRepeatTable();
        if (!repeats) {
            *context.result = kFileResultNoAudioSide;
            return;
        }
        std::uint16_t number = 0;
        std::int16_t count = 0;
        // A count below 2 asks for no repetition and needs no entry. It is tested before mapping,
        // so such a chunk does not make a track.
        if (!in.U16(&number) || !in.I16(&count) || *context.result != kFileSuccess || count < 2)
            return;
        CTrack* track = MapWrkTrack(context, number);
        if (!track)
            return;
        // A track has at most one entry and the first one wins: a count of 4 followed by a count
        // of 2 for the same track leaves 4.
        for (const auto& entry : *repeats)
            if (entry.first == track)
                return;
        repeats->emplace_back(track, count);
    });
}

void ReadWrkTrackPatch(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::int16_t patch = 0;
        if (CTrack* track = ReadMappedTrack(context, in); track && in.I16(&patch))
            track->GetStrip().SetPatch(patch);
    });
}

void ReadWrkTrackBank(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::int16_t bank = 0;
        if (CTrack* track = ReadMappedTrack(context, in); track && in.I16(&bank))
            track->GetStrip().SetBank(bank);
    });
}

void ReadWrkTrackVolumePan(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        CTrack* track = ReadMappedTrack(context, in);
        std::int16_t volume = 0, pan = 0;
        if (!track || !in.I16(&volume) || !in.I16(&pan))
            return;
        // Here -1 alone means "not set", and the setting is then left as it is, with no fallback
        // value as in the full record.
        if (volume != -1)
            track->GetStrip().SetVolume(FromFader(volume));
        if (pan != -1)
            track->GetStrip().SetPan(FromFader(pan));
    });
}

void ReadWrkTrackName(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t number = 0;
        std::string name;
        // The name is read and the result checked before mapping, so a damaged chunk does not make
        // a track.
        if (!in.U16(&number) || !in.ShortString(&name) || *context.result != kFileSuccess)
            return;
        if (CTrack* track = MapWrkTrack(context, number))
            SetNameFromAnsi(track, name.c_str());
    });
}

void ReadWrkTrackValuePair(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t number = 0;
        std::uint8_t a = 0;
        std::int8_t b = 0;
        std::uint16_t unused = 0;
        // The trailing 16 bits have no use, but they must be present for the pair to be applied.
        if (!in.U16(&number) || !in.U8(&a) || !in.I8(&b) || !in.U16(&unused) ||
            *context.result != kFileSuccess)
            return;
        if (CTrack* track = MapWrkTrack(context, number))
            SetValuePair(track, a, b);
    });
}

void ReadWrkTrackRecordOlder(WrkReadContext& context) {
    // A newer file's chunk 36 is passed over whole, without mapping a track.
    if (!OlderRevision()) {
        SkipWrkChunk(context.file, context.result);
        return;
    }
    ReadRecord(context);
}

// Taken for any revision; ReadRecord itself tells older files from newer ones.
void ReadWrkTrackRecord(WrkReadContext& context) {
    ReadRecord(context);
}

void ReadWrkTrackInstrument(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::int32_t number = 0;
        std::uint32_t instrument = 0;
        // The number is 32 bits wide here, unlike the 16 bits of most track chunks, and a negative
        // one is ignored without an error.
        if (!in.I32(&number) || !in.U32(&instrument) || number < 0)
            return;
        // The unsigned value keeps its bits when stored, so 0xFFFFFFFF becomes -1.
        if (CTrack* track = MapWrkTrack(context, number))
            track->GetStrip().instrument = static_cast<std::int32_t>(instrument);
    });
}

void ReadWrkTrackGainText(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint32_t form = 0;
        // Form 1 is the one layout read here; a chunk with any other form is ignored and the
        // result stays as it is.
        if (!in.U32(&form) || form != 1)
            return;
        CTrack* track = ReadMappedTrack(context, in);
        double gain = 0.0;
        std::string text;
        if (!track || !in.F64(&gain) || !in.ShortString(&text))
            return;
        CStrip& strip = track->GetStrip();
        // The meaning of the number depends on the port the track has at this moment, so the chunk
        // that sets the port has to be read first.
        if (strip.GetOutputPort() >= 0 || track->IsSpecial()) {
            // Only a whole offset within the integer range means anything;
            // NaN and larger values would not convert.
            const double whole = std::trunc(gain);
            // Truncation goes toward zero, so -3.7 gives -3. A value such as 3e9 is held at
            // INT32_MAX, because converting a double outside the integer range is undefined in
            // C++.
            const std::int32_t offset =
                std::isnan(whole) ? 0 : whole > 2147483647.0 ? INT32_MAX
                                      : whole < -2147483648.0 ? INT32_MIN
                                                              : static_cast<std::int32_t>(whole);
            strip.SetVelocityOffset(offset);
        } else {
            strip.SetGain(gain);
        }
        CString aux;
        SetTextFromAnsi(&aux, text.c_str());
        track->SetText2(aux);
    });
}

void ReadWrkTrackInputMasks(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        ForEachCountedTrack(context, [&](CTrack* track) {
            std::uint32_t mask = 0;
            if (!in.U32(&mask))
                return false;
            // One mask per track is given to all its inputs alike.
            track->GetStrip().inputFilter.SetChannelMaskOfAllInputs(mask);
            return true;
        });
    });
}

void ReadWrkTrackMarks(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        ForEachCountedTrack(context, [&](CTrack* track) {
            std::uint32_t mark = 0;
            if (!in.U32(&mark))
                return false;
            // Unlike the full record, which can only set the mark, a zero here clears it.
            track->SetSpecialMark(mark != 0 ? TRUE : FALSE);
            return true;
        });
    });
}

void ReadWrkTrackTexts(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        ForEachCountedTrack(context, [&](CTrack* track) {
            std::string text;
            if (!in.ShortString(&text) || *context.result != kFileSuccess)
                return false;
            CString aux;
            SetTextFromAnsi(&aux, text.c_str());
            // The same text that chunk 111 sets for a single track.
            track->SetText2(aux);
            return true;
        });
    });
}

namespace {

// The rest of the chunk, whole, or false with 4 (an empty rest is read).
bool ReadChunkRest(WrkBodyReader& in, std::vector<std::uint8_t>* image, WrkReadContext& context) {
    // The size comes from what is left of the chunk and not from a count in the file. An
    // allocation that fails is turned into a file result, so bad_alloc does not escape into the
    // load.
    const std::uint64_t left = in.Left();
    try {
        image->resize(static_cast<std::size_t>(left));
    } catch (const std::bad_alloc&) {
        *context.result = kFileResultNoAudioSide;
        return false;
    }
    // An empty vector may have a null data pointer, so nothing is read for an empty rest.
    return left == 0 || in.Bytes(image->data(), static_cast<std::uint32_t>(left));
}

}  // namespace

void ReadWrkTrackMidiConnections(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        // The connections read themselves from a copy of the chunk, so a
        // damaged count can never reach into the next chunk.
        std::vector<std::uint8_t> body;
        if (!ReadChunkRest(in, &body, context))
            return;
        platform::com::ComPtr<IStream> stream;
        if (FAILED(platform::com::CreateMemoryStream(body, stream.GetAddressOf())) || !stream) {
            *context.result = 0;
            return;
        }
        // Declared after the stream and therefore destroyed before it.
        CFile file(stream.Get());
        // Programs of major 10 or later with a middle number above 1, or of
        // 1.160 and later, store input connections the program makes again
        // itself; the inputs of every other version are taken.
        const WrkLoadState& version = CurrentWrkLoadState();
        // 10.1.160 and 10.2.0 count as newer; 10.1.159 and 9.2.0 do not.
        const bool newer = version.versionMajor >= 10 &&
                           (version.versionMiddle > 1 ||
                            (version.versionMiddle == 1 && version.versionLast >= 160));
        const BOOL inputsEnabled = newer ? FALSE : TRUE;
        ForEachCountedTrack(context, [&](CTrack* track) {
            // Without an automation document a track has no connections to
            // read into; the rest of the project still loads.
            CTrackMidiConnections* connections = track->GetMidiConnections();
            if (!connections)
                return false;
            std::int32_t result = kFileSuccess;
            const HRESULT hr = connections->LoadTrackMidiConnections(&file, &result, inputsEnabled);
            // The call can fail in two ways. A result it set itself is kept, being the more exact;
            // a failed HRESULT with no result becomes kReadError.
            if (FAILED(hr) || result != kFileSuccess) {
                *context.result =
                    result != kFileSuccess ? result : CTrackMidiConnections::kReadError;
                return false;
            }
            return true;
        });
    });
}

// Builds a new percussion layout from the rest of the chunk and gives it to the track only once it
// has loaded, so a failure leaves the track's present layout in place.
void ReadWrkTrackPercLayout(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        // A chunk shorter than its track number is a short read, never an
        // image of "length - 2" bytes.
        CTrack* track = ReadMappedTrack(context, in);
        if (!track)
            return;
        ITrackLayoutFactory* factory = GetTrackLayoutFactory();
        // A missing factory and a factory that makes nothing end in the same error.
        ITrackLayout* layout = factory ? factory->CreatePercLayout() : nullptr;
        if (!layout) {
            *context.result = kFileResultNoAudioSide;
            return;
        }
        std::vector<std::uint8_t> image;
        if (!ReadChunkRest(in, &image, context)) {
            // Until SetPercLayout is reached the layout belongs to this function, so each failing
            // path has to destroy it.
            layout->Destroy();
            return;
        }
        if (!layout->LoadLegacyImage(image.data(), image.size())) {
            layout->Destroy();
            *context.result = kFileResultReadFailed;
            return;
        }
        track->SetPercLayout(layout);
    });
}

// Loads into the tablature layout the track already has, so nothing is created or destroyed here.
// A track without one ignores the chunk, and this is no error.
void ReadWrkTrackTabLayout(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint32_t number = 0;
        if (!in.U32(&number))
            return;
        CTrack* track = MapWrkTrack(context, static_cast<std::int32_t>(number));
        if (!track || !track->GetTabLayout())
            return;
        std::vector<std::uint8_t> image;
        // If the rest cannot be read, the load is not tried, and the result set by the failed read
        // is not overwritten.
        if (ReadChunkRest(in, &image, context) && !track->GetTabLayout()->LoadLegacyImage(image.data(), image.size()))
            *context.result = kFileResultReadFailed;
    });
}
