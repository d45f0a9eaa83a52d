/*
 * Restores the sound side of an older work file: wave data, effects, inputs, sends, bus names,
 * output connections and soft-synth ports. Each reader hands InWrkChunk a body that reads the
 * chunk's fields and passes them to the track, the strip or the audio side's services; the two
 * older effect readers may step over the chunk instead. The per-track records carry no track
 * number in most chunks, and the wave records carry no event number, so values are matched purely
 * by order and the tracks and events must be in the project first. For that reason a value nobody
 * can use is still read before it is dropped. ReadWrkOutputConnections leaves its output count in
 * the shared project metrics, where ReadWrkBusNames adds to it.
 */
#include "files/work_file_audio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "files/project_file.h"
#include "files/project_tracks.h"
#include "files/work_file_text.h"
#include "interfaces/audio_bus.h"
#include "interfaces/audio_document.h"
#include "interfaces/audio_transport_facade.h"
#include "interfaces/fx_chain.h"
#include "interfaces/midi_out_ports.h"
#include "interfaces/plugin_ref.h"
#include "interfaces/project_file_audio.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/synth_rack.h"
#include "interfaces/topology_manager.h"
#include "model/clock/clock_services.h"
#include "model/events/event.h"
#include "model/project/proj_metrics.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/topo_config.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/com/unknown.h"
#include "resources/string_table.h"

namespace {

using FileResult = CSeq::FileResult;
using platform::com::ComPtr;

// Both are raised by ReadWrkBusNames alone: 7 stops before any name is read, while 11 is held back
// until the remaining names have been read.
constexpr FileResult kTooFewOutputs = 7;
constexpr FileResult kBusMissing = 11;

// Controllers whose per-channel values the older mixer kept in the track's
// two tables of send levels.
constexpr std::uint32_t kFirstSendController = 91;
constexpr std::uint32_t kSecondSendController = 94;

// Reads `length` bytes of a saved object image into memory and loads the
// object from it. A body too short for the image is 4; memory or a stream
// that cannot be had is 0; a refused image is 4 unless the object answered
// `tolerated`.
void LoadImage(WrkBodyReader& in, std::uint32_t length, IPersistStream* target, FileResult* result,
               HRESULT tolerated) {
    // Compared before the allocation, so the buffer never exceeds what the chunk still holds,
    // whatever length the file states.
    if (length > in.Left()) {
        *result = kFileResultReadFailed;
        return;
    }
    std::vector<std::uint8_t> image;
    try {
        image.resize(length);
    } catch (const std::bad_alloc&) {
        *result = kFileResultNoAudioSide;
        return;
    }
    // The reader has already set the result to 4 when it answers false.
    if (!in.Bytes(image.data(), length))
        return;
    // The image is declared before the stream and therefore outlives it, so the bytes stay valid
    // even if the stream only refers to them.
    ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(std::span<const std::uint8_t>(image),
                                                 stream.GetAddressOf())) ||
        !stream) {
        *result = kFileResultNoAudioSide;
        return;
    }
    const HRESULT hr = target->Load(stream.Get());
    // A caller that tolerates nothing passes S_OK, which can never match here because FAILED is
    // false for it. The engine reader passes E_UNEXPECTED, and that answer leaves the result
    // alone.
    if (FAILED(hr) && hr != tolerated)
        *result = kFileResultReadFailed;
}

// The audio side's object of a track; null for a track without one.
IAudTrack* AudioTrackOf(CTrack* track) {
    // The lookup goes by track id, not by the position the callers walk with.
    ISeqAudBridge* bridge = track->GetSeqAudBridge();
    return bridge ? bridge->GetAudTrack(track->GetTrackId()) : nullptr;
}

// Each WAVE event of the project, track by track (by position), stream by
// stream and event by event, while the result stays a success; `each` may
// change the event it is handed, which then replaces the stored one.
template <class Each>
void ForEachWaveEvent(WrkReadContext& context, Each each) {
    // Unlike in ForEachCountedTrack, a false answer from the callback does not end the walk; it
    // only leaves the stored event as it was. A callback that wants to stop must set the result,
    // which all three loops test before each step.
    const std::int32_t tracks = context.seq->GetTrackCount(FALSE);
    for (std::int32_t position = 0; position < tracks && *context.result == kFileSuccess;
         ++position) {
        CTrack* track = nullptr;
        if (FAILED(context.seq->GetTrack(position, &track)) || !track)
            return;
        for (std::int32_t s = 0; s < track->GetStreamCount() && *context.result == kFileSuccess;
             ++s) {
            CStream* stream = track->GetStreamAt(s);
            if (!stream)
                continue;
            for (std::int32_t e = 0; e < stream->GetEventCount() && *context.result == kFileSuccess;
                 ++e) {
                CEvent* stored = stream->GetEvent(e);
                if (!stored || stored->GetKind() != CEvent::WAVE)
                    continue;
                // The callback works on a copy, so an event it gives up on halfway keeps its
                // stored form.
                CEvent event(*stored);
                if (each(&event))
                    stream->SetEventAt(e, event);
            }
        }
    }
}

// Chunks 51, 56, 81 and 82: the bridge's readers of effect data.
void ReadEffectData(WrkReadContext& context, std::int32_t kind, BOOL tagged) {
    // The audio side reads straight from the file rather than through the body reader, so it is
    // given the chunk's end as an absolute position to stay within.
    InWrkChunk(context, [&](WrkBodyReader& in) {
        if (!context.seq->GetAudioBridge()) {
            *context.result = kFileResultNoAudioSide;
            return;
        }
        // Without this service the result is unchanged and closing the chunk steps over the data.
        if (IProjectFileAudio* audio = GetProjectFileAudio())
            *context.result = audio->ReadWorkFileEffectData(context.seq, context.file,
                                                            in.Scope().end, kind, tagged);
    });
}

// One stored MIDI-effect reference as an insertion record: the class, the
// name (always terminated), the two words and the wrapped flag.
PlugInRef MidiFxReference(const std::uint8_t* record, bool later) {
    PlugInRef ref;
    InitPlugInRefEx(&ref);
    ref.version = 4;
    ref.rackSynth = 0;
    ref.synthAsEffect = 0;
    // The later record has four bytes in front that are not used, which shifts every field. The
    // class starts at byte 0 or 4, the name at 16 or 20 and the two words at 144 and 148, or 148
    // and 152. The flag exists only in the later form, at byte 156, so the record sizes must cover
    // at least 152 and 160 bytes.
    const std::uint8_t* at = record + (later ? 4 : 0);
    std::memcpy(&ref.clsid, at, 16);
    std::memcpy(ref.name, at + 16, sizeof ref.name);
    ref.name[sizeof ref.name - 1] = '\0';
    // Built byte by byte because the record gives no alignment: 01 02 00 00 becomes 513.
    auto word = [](const std::uint8_t* p) {
        return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
               (std::uint32_t{p[3]} << 24);
    };
    ref.words[0] = word(at + 144);
    ref.words[1] = word(at + 148);
    if (later)
        ref.adapterCreated = word(at + 152);
    return ref;
}

// Chunks 63 and 101: a MIDI track's chain of MIDI effects with their states.
void ReadMidiFxChain(WrkReadContext& context, bool later) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint32_t number = 0;
        if (!in.U32(&number))
            return;
        CTrack* track = MapWrkTrack(context, static_cast<std::int32_t>(number));
        // When no track can be had, MapWrkTrack has already set the result. A track with a
        // negative output port is passed over with the result unchanged, and its effects are
        // stepped over with the chunk.
        if (!track || track->GetStrip().GetOutputPort() < 0)
            return;
        IFxChain* chain = nullptr;
        if (!track->GetStrip().GetFxContainer(&chain, TRUE, context.seq) || !chain) {
            *context.result = kFileResultNoAudioSide;
            return;
        }
        std::uint32_t count = 0;
        if (!in.U32(&count))
            return;
        const std::uint32_t size = later ? kWrkMidiFxRecordSizeLater : kWrkMidiFxRecordSize;
        // Either form is read into this buffer, so the later size must remain the larger of the
        // two.
        std::uint8_t record[kWrkMidiFxRecordSizeLater];
        // Counts the effects that were accepted, while the loop counts the records. If the second
        // of three is refused, the first sits at 0 and the third goes to 1, leaving no gap in the
        // chain.
        std::int32_t position = 0;
        for (std::uint32_t i = 0; i < count && *context.result == kFileSuccess; ++i) {
            if (!in.Bytes(record, size))
                return;
            PlugInRef ref = MidiFxReference(record, later);
            ComPtr<IPersistStream> persist;
            if (chain->InsertPlugIn(position, &ref, 0) >= 0) {
                ComPtr<IUnknown> effect;
                // An effect that cannot be fetched, or that lacks IPersistStream, still holds its
                // place in the chain; only its state is lost.
                if (chain->GetPlugInFilter(position, effect.GetAddressOf()) && effect)
                    effect->QueryInterface(platform::com::uuidof<IPersistStream>(),
                                           platform::com::ppvArg(persist.GetAddressOf()));
                ++position;
            }
            std::uint32_t length = 0;
            if (!in.U32(&length))
                return;
            if (persist) {
                // The image is taken from the file whole before the effect sees it, so an effect
                // that loads less than its image cannot shift the next record. Each failure inside
                // sets the result and so ends the loop.
                LoadImage(in, length, persist.Get(), context.result, S_OK);
                continue;
            }
            // A refused effect, or one that keeps no state, leaves its state
            // unread; stepping over it keeps the next record in place.
            std::uint64_t at = 0;
            // The length is held against the chunk first, so the seek cannot leave the body and
            // land in the next chunk.
            if (length > in.Left() ||
                in.Scope().file->Seek(static_cast<std::int64_t>(length), SEEK_CUR, &at) !=
                    CStreamFile::Status::kOk)
                *context.result = kFileResultReadFailed;
        }
    });
}

}  // namespace

void ReadWrkAudioData(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        IProjectFileAudio* audio = GetProjectFileAudio();
        if (!audio)
            return;
        // The audio side's answer is not stored directly: it goes through the sequence's
        // AddFileResult, and what that returns becomes the result of the load.
        const FileResult read = audio->ReadWorkFileAudioData(context.seq, context.file, in.Scope().end);
        *context.result = context.seq->AddFileResult(read);
    });
}

void ReadWrkEffectDataOlder(WrkReadContext& context) {
    // The choice must be made before the chunk is opened, because SkipWrkChunk and InWrkChunk each
    // read the length themselves. From revision 10 on, nothing in this chunk is used.
    if (IsOlderWrkRevision())
        ReadEffectData(context, 1, FALSE);
    else
        SkipWrkChunk(context.file, context.result);
}

void ReadWrkEffectData2Older(WrkReadContext& context) {
    if (IsOlderWrkRevision())
        ReadEffectData(context, 2, FALSE);
    else
        SkipWrkChunk(context.file, context.result);
}

void ReadWrkEffectData(WrkReadContext& context) {
    // The tagged form is read whatever the file's revision.
    ReadEffectData(context, 1, TRUE);
}

void ReadWrkEffectData2(WrkReadContext& context) {
    ReadEffectData(context, 2, TRUE);
}

void ReadWrkAudioInputs(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        IAudioTransportFacade* transport = GetAudioTransportFacade();
        // Without a transport the count is 0, so only negative inputs are stored. With 4 channels,
        // -1 and 0 to 3 are stored and 4 is not.
        const std::int32_t channels = transport ? transport->GetAudioInputChannelCount() : 0;
        ForEachCountedTrack(context, [&](CTrack* track) {
            std::int32_t input = 0;
            if (!in.I32(&input))
                return false;
            // Negative inputs (none chosen) pass; inputs the machine lacks
            // are left as they were.
            if (input < channels)
                track->SetInputSource(input);
            return true;
        });
    });
}

void ReadWrkSendValues(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint32_t pairs = 0;
        if (!in.U32(&pairs))
            return;
        // Without an audio document the pairs are still read, because the tracks' own lists follow
        // them in the body.
        IProjectFileAudio* audio = context.seq->GetAudioDocument() ? GetProjectFileAudio() : nullptr;
        for (std::uint32_t i = 0; i < pairs; ++i) {
            std::uint32_t key = 0;
            std::uint32_t value = 0;
            if (!in.U32(&key) || !in.U32(&value))
                return;
            // The key packs two signed 16-bit numbers, the low half first: 0xFFFF0002 is passed on
            // as 2 and -1.
            if (audio)
                audio->RegisterWorkFileAudioIdPair(context.seq, static_cast<std::int16_t>(key & 0xFFFF),
                                                   static_cast<std::int16_t>(key >> 16), value);
        }
        ForEachCountedTrack(context, [&](CTrack* track) {
            std::uint32_t count = 0;
            if (!in.U32(&count))
                return false;
            CStrip& strip = track->GetStrip();
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t key = 0;
                std::uint32_t value = 0;
                if (!in.U32(&key) || !in.U32(&value))
                    return false;
                // The low half is the channel and the high half the controller: key 0x005B0003 is
                // controller 91 on channel 3 and sets channelWordsA[3]. Only the low 16 bits of
                // the value are kept, and controllers other than 91 and 94 are dropped.
                const std::int16_t index = static_cast<std::int16_t>(key & 0xFFFF);
                const std::uint32_t controller = key >> 16;
                // The tables hold one entry per channel; other indexes name
                // nothing the track has.
                if (index < 0 || index >= 16)
                    continue;
                if (controller == kFirstSendController)
                    strip.channelWordsA[index] = static_cast<std::uint16_t>(value);
                else if (controller == kSecondSendController)
                    strip.channelWordsB[index] = static_cast<std::uint16_t>(value);
            }
            return true;
        });
    });
}

void ReadWrkMidiFxChain(WrkReadContext& context) {
    ReadMidiFxChain(context, false);
}

void ReadWrkMidiFxChainLater(WrkReadContext& context) {
    ReadMidiFxChain(context, true);
}

void ReadWrkVideoSettings(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        std::uint16_t unused = 0;
        IProjectFileAudio* audio = GetProjectFileAudio();
        // The word is read for its two bytes alone: the audio side's reader must start just after
        // it.
        if (!in.U16(&unused) || !audio)
            return;
        // S_FALSE only raises the warning flag and E_FAIL passes without a trace, so neither ends
        // the load. Other failures set the result to kFileResultNoAudioSide.
        const HRESULT hr = audio->ReadWorkFileVideoSettings(context.seq, context.file, in.Scope().end);
        if (hr == S_FALSE)
            CurrentProjectLoadFlags().workFileWarning = 1;
        else if (FAILED(hr) && hr != E_FAIL)
            *context.result = kFileResultNoAudioSide;
    });
}

void ReadWrkClipOffsets(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        IProjectFileAudio* audio = GetProjectFileAudio();
        ForEachWaveEvent(context, [&](CEvent* event) {
            std::uint32_t offset = 0;
            // The offset is taken before the clip is examined, so a clip whose span cannot be had
            // still uses up its own value and later clips keep theirs. A short read sets the
            // result, and that ends the walk.
            if (!in.U32(&offset))
                return false;
            std::int32_t start = 0;
            std::int32_t length = 0;
            // With start 100 and length 1000, an offset of 950 would reach 1050 and is cut to 899,
            // which lands on frame 999. A start at or past the length gives 0. The sums are made
            // in 64 bits, so a large offset from the file cannot wrap around the test.
            if (!audio || FAILED(audio->GetWorkFileEventSpan(*event, &start, &length)))
                return false;
            // An offset that would reach the clip's end keeps one frame.
            if (std::int64_t{start} + offset >= length)
                offset = static_cast<std::uint32_t>(std::max<std::int64_t>(
                    0, std::int64_t{length} - start - 1));
            return SUCCEEDED(audio->SetWorkFileEventOffset(event, offset));
        });
    });
}

void ReadWrkAudioWidths(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        ForEachCountedTrack(context, [&](CTrack* track) {
            std::uint32_t word = 0;
            if (!in.U32(&word))
                return false;
            // The width is the second byte of the word: 0x00000200 gives 2. A width of 0 leaves
            // the track's interleave as it is.
            const std::int32_t width = static_cast<std::int32_t>((word >> 8) & 0xFF);
            if (IAudTrack* audio = AudioTrackOf(track); audio && width != 0)
                audio->SetInterleave(width);
            return true;
        });
    });
}

void ReadWrkAudioPhases(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        ForEachCountedTrack(context, [&](CTrack* track) {
            std::int32_t phase = 0;
            if (!in.I32(&phase))
                return false;
            // The phase is passed on as stored, zero included, unlike a zero width in
            // ReadWrkAudioWidths.
            if (IAudTrack* audio = AudioTrackOf(track))
                audio->SetPhase(phase);
            return true;
        });
    });
}

void ReadWrkEngineImage(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        IProjectFileAudio* audio = GetProjectFileAudio();
        ComPtr<IPersistStream> engine;
        // Both the document and the service are needed to obtain the engine's state object;
        // without either the chunk is reported as an unsupported form rather than skipped quietly.
        if (context.seq->GetAudioDocument() && audio)
            engine.Attach(audio->GetWorkFileEngineState(context.seq));
        if (!engine) {
            *context.result = kFileResultUnsupportedForm;
        } else {
            std::uint32_t length = 0;
            if (in.U32(&length))
                LoadImage(in, length, engine.Get(), context.result, E_UNEXPECTED);
        }
        // The groups come back whatever became of the image.
        if (audio)
            audio->RestoreWorkFileConnectionGroups(context.seq);
    });
}

void ReadWrkWaveReferences(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        IProjectFileAudio* audio = GetProjectFileAudio();
        // A list that was begun is closed below on every path, so no return may be added between
        // the two calls.
        if (!audio || FAILED(audio->BeginWorkFileWaveList(context.seq))) {
            *context.result = kFileResultNoAudioSide;
            return;
        }
        ForEachWaveEvent(context, [&](CEvent* event) {
            // The audio side fills the event from the file, and the true answer below writes it
            // back into its stream. A failure has to set the result here, since false alone would
            // let the walk go on with the file out of step.
            if (FAILED(audio->ReadWorkFileWaveReference(context.seq, event, context.file,
                                                        in.Scope().end))) {
                *context.result = kFileResultReadFailed;
                return false;
            }
            return true;
        });
        // Taken before the list is closed: after a failed walk the list is ended without commit,
        // and a failure of that ending does not replace the earlier result.
        const bool commit = *context.result == kFileSuccess;
        if (FAILED(audio->EndWorkFileWaveList(context.seq, commit ? TRUE : FALSE)) && commit)
            *context.result = kFileResultNoAudioSide;
    });
}

void ReadWrkSourceOutputs(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        IProjectFileAudio* audio = GetProjectFileAudio();
        ForEachCountedTrack(context, [&](CTrack* track) {
            const bool audioTrack = AudioTrackOf(track) != nullptr && audio;
            const std::int32_t outputs =
                audioTrack ? audio->GetWorkFileSourceOutputCount(context.seq, track) : 0;
            // The file holds 16 words for each track, however many outputs its source has, and
            // none for output 0. With 4 outputs, words 1 to 3 are applied and words 4 to 16 are
            // read and dropped. A word of 0 passes TRUE, any other FALSE.
            for (std::int32_t output = 1; output <= 16; ++output) {
                std::uint32_t word = 0;
                if (!in.U32(&word))
                    return false;
                if (audioTrack && output < outputs)
                    audio->SwitchWorkFileSourceOutput(context.seq, track, output,
                                                      word == 0 ? TRUE : FALSE);
            }
            return true;
        });
    });
}

void ReadWrkBusNames(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        if (!context.seq->GetAudioDocument()) {
            *context.result = kFileResultUnsupportedForm;
            return;
        }
        std::uint16_t unused = 0;
        std::uint32_t secondOutputs = 0;
        if (!in.U16(&unused) || !in.U32(&secondOutputs))
            return;
        CProjMetrics& metrics = CurrentProjectMetrics();
        // Stored before the check below, so the count stays in the metrics even when the chunk is
        // refused.
        metrics.legacyCountA = static_cast<std::int32_t>(secondOutputs);
        CProjMetrics live;
        live.Collect(context.seq);
        // Both file counts must fit the outputs the project has now. With 2 here and 8 in the
        // metrics, 10 are needed; a project with 8 gets result 7 and a message naming 10 and then
        // 8. The 64-bit sum keeps a large count from wrapping.
        const std::int64_t needed = std::int64_t{secondOutputs} + metrics.outputCount;
        if (live.outputCount < needed) {
            CString message;
            message.Format(resources::loadString(kWorkFileOutputsShortText).c_str(),
                           static_cast<std::int32_t>(needed), live.outputCount);
            context.seq->SetLoadMessage(message);
            *context.result = kTooFewOutputs;
            return;
        }
        if (!context.seq->GetAudioBridge()) {
            *context.result = kFileResultNoAudioSide;
            return;
        }
        std::uint32_t buses = 0;
        if (!in.U32(&buses))
            return;
        metrics.auxCount = static_cast<std::int32_t>(buses);
        ITopologyManager* topology = context.seq->GetTopology();
        IProjectFileAudio* audio = GetProjectFileAudio();
        // Kept apart from the shared result because it overwrites that result after the loop.
        FileResult outcome = kFileSuccess;
        for (std::uint32_t i = 0; i < buses; ++i) {
            const std::int32_t id = GetSavedAuxBusId(static_cast<std::int32_t>(i));
            IAudioBus* bus = nullptr;
            // A missing bus does not end the loop: its name must still be read so that the next
            // bus gets its own.
            if (!topology || FAILED(topology->GetBus(id, &bus)) || !bus) {
                bus = nullptr;
                outcome = kBusMissing;
            }
            // A name cut short ends the names without failing the load.
            std::string name;
            // The failed read has set the result to 4, which is withdrawn here. Names given so far
            // stay, and the loop ends even when the stated count is far larger than the body.
            if (!in.ShortString(&name)) {
                *context.result = kFileSuccess;
                break;
            }
            if (bus && audio) {
                CString wide;
                SetTextFromAnsi(&wide, name.c_str());
                audio->NameWorkFileBus(context.seq, id, std::u16string(wide.GetString()));
            }
        }
        *context.result = outcome;
    });
}

void ReadWrkOutputConnections(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        if (!context.seq->GetAudioDocument()) {
            *context.result = kFileResultUnsupportedForm;
            return;
        }
        std::uint16_t unused = 0;
        std::uint32_t outputs = 0;
        std::uint32_t count = 0;
        if (!in.U16(&unused) || !in.U32(&outputs))
            return;
        CProjMetrics& metrics = CurrentProjectMetrics();
        // Set before the connections are read, so it holds even if one of them is cut short.
        metrics.outputCount = static_cast<std::int32_t>(outputs);
        if (!in.U32(&count))
            return;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t hardwareOutput = 0;
            std::uint32_t connection = 0;
            std::string name;
            if (!in.U32(&hardwareOutput) || !in.U32(&connection) || !in.ShortString(&name))
                return;
            CString wide;
            SetTextFromAnsi(&wide, name.c_str());
            // The index in the list serves as the connection's position. Connections restored
            // before a short read stay in the project.
            RestoreOutputBus(context.seq, static_cast<std::int32_t>(i), wide, connection,
                             hardwareOutput);
        }
        // Reached only when every record was read; a short read leaves the earlier node count in
        // place.
        metrics.nodeCount = static_cast<std::int32_t>(count);
    });
}

void ReadWrkSynthPorts(WrkReadContext& context) {
    InWrkChunk(context, [&](WrkBodyReader& in) {
        ISynthRack* rack = context.seq->GetSynthRack();
        // Without a rack the count is 0, and the test in the loop then passes over each record
        // before the rack is used.
        const std::int32_t synths = rack ? rack->GetSynthCount() : 0;
        IMidiOutPorts* ports = GetMidiOutPorts();
        // Synth ports are numbered after the hardware ports. With 3 hardware ports, the synth at
        // index 1 is port 4, so the number follows the present machine and not the one that saved
        // the file.
        const std::int32_t hardware = ports ? ports->GetMidiOutPortCount(context.seq) : 0;
        const std::int32_t tracks = context.seq->GetTrackCount(FALSE);
        std::uint32_t count = 0;
        if (!in.U32(&count))
            return;
        for (std::uint32_t t = 0; t < count; ++t) {
            GUID clsid;
            if (!in.Bytes(&clsid, 16))
                return;
            // A null class marks a track without a synth to bind. The class has been read by now,
            // so passing over a record keeps the following ones matched to their tracks.
            if (clsid == GUID_NULL || t >= static_cast<std::uint32_t>(tracks) || synths <= 0)
                continue;
            for (std::int32_t s = 0; s < synths; ++s) {
                // The file names only the class, so of several synths of one class the first in
                // the rack gets the track. The rack must be filled before this chunk is read.
                if (rack->GetClsid(s) != clsid)
                    continue;
                CTrack* track = nullptr;
                if (SUCCEEDED(context.seq->GetTrack(static_cast<std::int32_t>(t), &track)) && track)
                    track->SetOutputPort(hardware + s);
                break;
            }
        }
    });
}
