#include "files/legacy_conversion.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "audio/data/laws/gain_law.h"
#include "files/project_file.h"
#include "files/project_tracks.h"
#include "interfaces/audio_event_payload.h"
#include "interfaces/automation.h"
#include "interfaces/progress_report.h"
#include "interfaces/project_file_audio.h"
#include "interfaces/seq_aud_bridge.h"
#include "midi/levels/legacy_levels.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/project/remote_control_mgr.h"
#include "model/seq/legacy_automation.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/loop_services.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/com/unknown.h"

namespace {

using FileResult = CSeq::FileResult;
using platform::com::ComPtr;

constexpr FileResult kCancelled = 2;

// Parameters of the older mixer's controllers.
constexpr GUID kFirstSendParameter = platform::com::guidOf("934C883C-1D13-11D4-854E-009027DC745A");
constexpr GUID kSecondSendParameter = platform::com::guidOf("E7C35994-2A89-11D4-8552-009027DC745A");
constexpr GUID kParameter95 = platform::com::guidOf("F2E61C62-284F-11D4-8550-009027DC745A");
constexpr GUID kParameter96 = platform::com::guidOf("F70B12D4-284F-11D4-8550-009027DC745A");
// Containers of the special track's streams: numbered by channel, and by
// controller pair.
constexpr const GUID& kChannelContainer = CONTAINER_LEGACY_AUX;
constexpr const GUID& kPairContainer = CONTAINER_LEGACY_OUTPUT;
constexpr std::uint32_t kAnyParameter = 0xFFFFFFFF;

// The older mixer's level pairs: controllers 40..55, eight pairs of
// channels each.
constexpr std::int32_t kFirstPairController = 40;
constexpr std::int32_t kLastPairController = 55;
constexpr std::int32_t kUnityLevel = 103;
constexpr std::uint32_t kJumpCurve = 1;

// The progress display, stepped once per track and stream; a cancel is
// remembered and ends the conversion.
class Progress {
public:
    explicit Progress(std::int64_t total) : m_total(total) {
        if (IProgressReporter* reporter = GetProgressReporter())
            m_report = reporter->Begin(kLegacyConversionText);
    }
    ~Progress() { Close(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // False once the user asked to stop.
    bool Step() {
        ++m_done;
        if (m_report && !m_report->Update(std::min(m_done, m_total), m_total))
            m_cancelled = true;
        return !m_cancelled;
    }
    bool Cancelled() const { return m_cancelled; }
    void Close() {
        if (m_report)
            m_report->End();
        m_report = nullptr;
    }

private:
    IProgressReport* m_report = nullptr;
    std::int64_t m_done = 0;
    std::int64_t m_total = 0;
    bool m_cancelled = false;
};

// A jump shape of one value at an absolute time.
CEvent ShapeAt(ITimeConvert* converter, std::int64_t uticks, double value) {
    CShapeEvent shape(converter);
    shape.SetStart(CXTime(converter, uticks));
    shape.SetCurveKind(kJumpCurve);
    shape.SetStartValue(value);
    shape.SetEndValue(value);
    return CEvent(shape);
}

// Targets the stream's envelope at a parameter of the mixer category and
// binds it to its group; failures leave the envelope as it is.
void Configure(CStream* stream, const GUID& container, std::int32_t number, const GUID& parameter,
               std::uint32_t parameterNumber) {
    stream->SetEnvelopeTarget(container, number, GUID_NULL, parameter, parameterNumber, CATEGORY_MIXER,
                              GUID_NULL, true);
}

// The pan of an audio track is only addressed here; its type and group
// follow once the track's pan streams are merged.
void AddressPan(CStream* stream, std::int32_t trackNumber, std::uint32_t output) {
    ComPtr<IParamConnectionEnvelope> conn;
    conn.Attach(stream->GetEnvelopeConnection());
    if (!conn || FAILED(conn->Lock(TRUE)))
        return;
    GUID container = CONTAINER_TRACK;
    GUID none = GUID_NULL;
    GUID category = CATEGORY_MIXER;
    GUID pan = kBusPanParameter;
    conn->SetContainerAttributes(&container, trackNumber, &none);
    conn->SetCategoryAttributes(&category, &none);
    conn->SetParameterAttributes(&pan, output);
    conn->Lock(FALSE);
}

bool DrivesParameter(CStream* stream, const GUID& wanted) {
    if (!stream->HasEnvelopeObject())
        return false;
    ComPtr<IParamConnectionEnvelope> conn;
    conn.Attach(stream->GetEnvelopeConnection());
    GUID parameter = GUID_NULL;
    std::uint32_t number = 0;
    return conn && SUCCEEDED(conn->GetParameterAttributes(&parameter, &number)) && parameter == wanted;
}

bool IsPanEnvelope(CStream* stream) {
    return DrivesParameter(stream, kBusPanParameter);
}

bool HoldsAudio(CStream* stream) {
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i)
        if (const CEvent* e = stream->GetEvent(i); e && e->GetKind() == CEvent::WAVE)
            return true;
    return false;
}

// The audio output a track of an older file played: -1 minus its port.
std::uint32_t AudioOutputOf(const CTrack* track) {
    return static_cast<std::uint32_t>(-1 - track->GetStrip().GetOutputPort());
}

bool IsConvertibleAudioTrack(CTrack* track) {
    return track->GetStrip().GetOutputPort() < 0 && !track->IsSpecial();
}

// Strip gain (0..1 over -18..+18 dB, stored by older files as a fader
// value around 0.5) and volume of an audio track in the current laws.
void ConvertTrackLevels(CTrack* track) {
    CStrip& strip = track->GetStrip();
    const std::int32_t fader =
        std::clamp(static_cast<std::int32_t>(strip.GetGain() * 254.0 - 127.0 + 103.0), 0, 127);
    const double decibels = std::clamp(20.0 * std::log10(LegacyFaderToGain(fader)), -18.0, 18.0);
    strip.SetGain(decibels / 36.0 + 0.5);
    const std::int32_t volume = static_cast<std::int32_t>(strip.GetVolume() * 127.0 + 0.5);
    strip.SetVolume(LegacyVolumeToFaderPosition(volume));
}

// The special track's controllers become one envelope stream per channel
// and controller: level pairs 40..55 as a level on the even channel's
// stream and a balance on the odd one's, and 92, 95 and 96 as levels.
void ConvertSpecialTrack(CSeq* seq, CTrack* special) {
    struct Controller {
        std::int64_t uticks;
        std::int32_t channel;
        std::int32_t number;
        std::int32_t value;
    };
    std::vector<Controller> controllers;
    for (std::int32_t s = 0; s < special->GetStreamCount(); ++s) {
        CStream* stream = special->GetStreamAt(s);
        for (std::int32_t i = 0; stream && i < stream->GetEventCount(); ++i) {
            std::int64_t at = 0;
            const CEvent* e = stream->GetEvent(i, &at);
            if (!e || e->GetKind() != CEvent::CONTROL)
                continue;
            const std::int32_t number = e->GetControlNumber();
            if ((number >= kFirstPairController && number <= kLastPairController) || number == 92 ||
                number == 95 || number == 96)
                controllers.push_back({at, e->GetChannel(), number, e->GetControlValue()});
        }
    }
    std::stable_sort(controllers.begin(), controllers.end(),
                     [](const Controller& a, const Controller& b) { return a.uticks < b.uticks; });

    // The pair tables start at the levels the older mixer registered.
    IProjectFileAudio* audio = GetProjectFileAudio();
    std::int32_t left[128];
    std::int32_t right[128];
    for (std::int32_t c = kFirstPairController; c <= kLastPairController; ++c)
        for (std::int32_t k = 0; k < 8; ++k) {
            const std::int32_t entry = (c - kFirstPairController) * 8 + k;
            const std::int32_t l = audio ? audio->LookupWorkFileAudioId(seq, 2 * k, c) : -1;
            const std::int32_t r = audio ? audio->LookupWorkFileAudioId(seq, 2 * k + 1, c) : -1;
            left[entry] = l < 0 ? kUnityLevel : l;
            right[entry] = r < 0 ? kUnityLevel : r;
        }

    for (std::int32_t s = special->GetStreamCount() - 1; s >= 0; --s)
        if (CStream* stream = special->GetStreamAt(s))
            CStream::DestroyStream(stream);

    std::map<std::int32_t, CStream*> streams;  // by channel x 256 + controller
    auto streamOf = [&](std::int32_t channel, std::int32_t number) -> CStream* {
        CStream*& stream = streams[channel * 256 + number];
        if (!stream)
            stream = CStream::CreateStream(special, 0, CStream::kTrackStream);
        return stream;
    };
    auto add = [&](CStream* stream, std::int64_t at, double value) {
        if (stream)
            stream->InsertEvent(stream->GetEventCount(), ShapeAt(stream->GetConverter(), at, value));
    };
    for (const Controller& c : controllers) {
        if (c.number == 92 || c.number == 95 || c.number == 96) {
            add(streamOf(c.channel, c.number), c.uticks, LegacyVolumeToFaderPosition(c.value));
            continue;
        }
        const std::int32_t pair = c.channel / 2;
        const std::int32_t entry = (c.number - kFirstPairController) * 8 + pair;
        (c.channel % 2 == 0 ? left : right)[entry] = c.value;
        double level = 0.0;
        double balance = 0.5;
        ConvertLegacyVolumePair(left[entry], right[entry], &level, &balance);
        add(streamOf(2 * pair, c.number), c.uticks, level);
        add(streamOf(2 * pair + 1, c.number), c.uticks, balance);
    }
    for (const auto& [key, stream] : streams) {
        if (!stream)
            continue;
        stream->Resort();
        const std::int32_t channel = key / 256;
        const std::int32_t number = key % 256;
        if (number >= kFirstPairController && number <= kLastPairController)
            Configure(stream, kPairContainer, (number - kFirstPairController) * 8 + channel / 2,
                      channel % 2 == 0 ? kBusVolumeParameter : kBusPanParameter, kAnyParameter);
        else
            Configure(stream, kChannelContainer, channel,
                      number == 92 ? kBusVolumeParameter : number == 95 ? kParameter95 : kParameter96,
                      kAnyParameter);
    }
}

// An audio track's stream of controllers becomes an envelope: levels and
// sends as fader positions, pans as 0..1. Its first controller decides the
// parameter the envelope drives.
void ConvertControllerStream(CTrack* track, CStream* stream) {
    ITimeConvert* converter = stream->GetConverter();
    const std::int32_t trackNumber = track->GetTrackId();
    const std::uint32_t output = AudioOutputOf(track);
    for (std::int32_t i = stream->GetEventCount() - 1; i >= 0; --i) {
        std::int64_t at = 0;
        const CEvent* e = stream->GetEvent(i, &at);
        if (!e || e->GetKind() != CEvent::CONTROL)
            continue;
        const std::int32_t number = e->GetControlNumber();
        const std::int32_t value = e->GetControlValue();
        const std::uint32_t channel = e->GetChannel();
        double converted = 0.0;
        if (number == 7 || number == 91)
            converted = LegacyVolumeToFaderPosition(value);
        else if (number == 10 || number == 94)
            converted = value / 127.0;
        else
            continue;
        stream->ReplaceEvent(i, ShapeAt(converter, at, converted));
        if (i != 0)
            continue;
        if (number == 7)
            Configure(stream, CONTAINER_TRACK, trackNumber, kBusVolumeParameter, output);
        else if (number == 91)
            Configure(stream, CONTAINER_TRACK, trackNumber, kFirstSendParameter, channel);
        else if (number == 94)
            Configure(stream, CONTAINER_TRACK, trackNumber, kSecondSendParameter, channel);
        else
            AddressPan(stream, trackNumber, output);
    }
    stream->Resort();
}

// The take's clip, made and joined first when the take has none; null when
// either fails.
CClip* ClipOfTake(CStream* take) {
    if (CClip* clip = take->GetClipPtr())
        return clip;
    CClip* clip = nullptr;
    if (FAILED(CClip::Create(&clip)) || !clip)
        return nullptr;
    const HRESULT joined = take->SetClip(clip);
    clip->Release();
    return SUCCEEDED(joined) ? take->GetClipPtr() : nullptr;
}

// A take's level that older files kept in its velocity becomes a volume
// envelope of the take's clip, holding that level from the take's time; a
// clip that already has a volume envelope (one the file brought) takes the
// level into that envelope's shapes instead, so that one parameter never
// gets two envelopes.
void AddClipLevel(CTrack* track, CStream* take, std::int64_t uticks, std::int32_t velocity) {
    CClip* clip = ClipOfTake(take);
    if (!clip)
        return;
    std::int32_t count = 0;
    clip->GetStreamCount(&count);
    bool scaled = false;
    for (std::int32_t i = 0; i < count; ++i) {
        CStream* envelope = nullptr;
        if (SUCCEEDED(clip->GetStream(i, &envelope)) && envelope && envelope != take &&
            DrivesParameter(envelope, kBusVolumeParameter)) {
            ApplyLegacyLevelToShapes(envelope, velocity);
            scaled = true;
        }
    }
    if (scaled)
        return;
    CStream* level = CStream::CreateStream(track, 0, CStream::kTrackStream);
    if (!level)
        return;
    if (FAILED(level->SetClip(clip))) {
        CStream::DestroyStream(level);
        return;
    }
    const double position = GainToFaderPosition(static_cast<float>(LegacyFaderToGain(velocity)));
    level->InsertEvent(0, ShapeAt(level->GetConverter(), uticks, position));
    Configure(level, CONTAINER_CLIP, kNoContainer, kBusVolumeParameter, 0);
}

// Older projects placed an audio event at its sync point, its audio
// beginning `samples` frames earlier; the clip starts where its audio does.
// A start before the project's would not play: it is held at 0.
std::int64_t MovedBackBySamples(ITimeConvert* converter, std::int64_t uticks, std::int64_t samples) {
    const std::int32_t rate = converter ? converter->GetSampleRate() : 0;
    if (samples == 0 || rate <= 0)
        return uticks;
    const double seconds =
        converter->ToSeconds(uticks, 0) - static_cast<double>(samples) / static_cast<double>(rate);
    return seconds > 0.0 ? converter->ToUTicks(seconds, 0.0) : 0;
}

// The start offsets of a WAVE event's audio, together, in frames.
std::int64_t StartOffsetOf(const CEvent& event) {
    const IAudioEventPayload* audio = event.GetAudioEvent();
    if (!audio)
        return 0;
    std::int32_t first = 0;
    std::int32_t second = 0;
    audio->GetStartOffsets(&first, &second);
    return std::int64_t{first} + second;
}

}  // namespace

void ApplyLegacyLevelToShapes(CStream* stream, std::int32_t velocity) {
    if (!stream)
        return;
    const double gain = LegacyFaderToGain(velocity);
    auto scaled = [gain](double position) {
        return GainToFaderPosition(static_cast<float>(FaderPositionToGain(static_cast<float>(position)) * gain));
    };
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        const CEvent* e = stream->GetEvent(i);
        const CShapeEvent* shape = e ? e->GetShape() : nullptr;
        if (!shape)
            continue;
        CShapeEvent changed(*shape);
        changed.SetStartValue(scaled(shape->GetStartValue()));
        // A jump holds one value; any other shape keeps its own end.
        changed.SetEndValue(shape->GetCurveKind() == kJumpCurve ? changed.GetStartValue()
                                                                : scaled(shape->GetEndValue()));
        CEvent replaced(*e);
        replaced.SetShape(changed);
        stream->ReplaceEvent(i, replaced);
    }
}

namespace {

// A stream that meets an audio event already made a clip of on a linked
// stream joins that clip, whose content is offset by the event's start
// offsets. The event's level came with the clip at the first meeting.
void AdoptClip(CStream* owner, CStream* take, std::int64_t offsetSamples) {
    CClip* clip = ClipOfTake(owner);
    if (!clip || FAILED(take->SetClip(clip)))
        return;
    if (offsetSamples != 0)
        clip->SetContentOffset(offsetSamples);
}

// Audio events already made clips of, by the event object they were met
// as: linked streams of an older file share their events, so the second
// stream meets the very object the first did. The value is the stream that
// holds the clip made for it. Keys are only compared, never followed.
using LegacyAudioEvents = std::map<const IAudioEventPayload*, CStream*>;

// Every audio event of the stream becomes a clip of its own: a stream with
// one keeps it alone, from a start of 0; otherwise each goes to a new stream
// of the track under the source's name and the source goes. An event met
// before on a linked stream joins the clip made for it there.
void SplitAudioClips(CTrack* track, CStream* source, LegacyAudioEvents& met) {
    struct Clip {
        CEvent event;
        std::int64_t uticks;
        const IAudioEventPayload* identity;
    };
    ITimeConvert* converter = source->GetConverter();
    std::vector<Clip> clips;
    for (std::int32_t i = 0; i < source->GetEventCount(); ++i) {
        std::int64_t at = 0;
        const CEvent* e = source->GetEvent(i, &at);
        if (e && e->GetKind() == CEvent::WAVE)
            clips.push_back({*e, MovedBackBySamples(converter, at, StartOffsetOf(*e)), e->GetAudioEvent()});
    }
    auto place = [&](CStream* stream, Clip& clip) {
        clip.event.SetTime(CXTime(stream->GetConverter(), clip.uticks));
        stream->InsertEvent(stream->GetEventCount(), clip.event);
        const std::int32_t velocity = clip.event.GetVelocity();
        const auto known = met.find(clip.identity);
        if (known == met.end()) {
            met.emplace(clip.identity, stream);
            if (velocity != kUnityLevel)
                AddClipLevel(track, stream, clip.uticks, velocity);
            return;
        }
        AdoptClip(known->second, stream, StartOffsetOf(clip.event));
    };
    if (clips.size() == 1) {
        // Linked streams keep the events this one is about to replace.
        if (source->HasSharerInProject())
            source->DetachSharedData();
        source->DeleteAllEvents();
        source->SetStart(CXTime(converter, std::int64_t{0}));
        place(source, clips[0]);
        return;
    }
    const CString name = source->GetName(TRUE);
    const std::int32_t attribute = source->GetDataAttribute();
    for (Clip& clip : clips) {
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        if (!stream)
            continue;
        stream->SetName(name);
        stream->SetDataAttribute(attribute);
        place(stream, clip);
    }
    CStream::DestroyStream(source);
}

// One pan envelope per track: the two found last are joined, and the one
// left drives the track's pan.
void MergePanStreams(CTrack* track) {
    CStream* kept = nullptr;
    CStream* joined = nullptr;
    for (std::int32_t s = track->GetStreamCount() - 1; s >= 0 && !joined; --s) {
        CStream* stream = track->GetStreamAt(s);
        if (!stream || !IsPanEnvelope(stream))
            continue;
        (kept ? joined : kept) = stream;
    }
    if (!kept)
        return;
    if (joined) {
        for (std::int32_t i = 0; i < joined->GetEventCount(); ++i) {
            std::int64_t at = 0;
            const CEvent* e = joined->GetEvent(i, &at);
            if (!e)
                continue;
            CEvent copy(*e);
            copy.SetTime(CXTime(kept->GetConverter(), at));
            kept->InsertEvent(kept->GetEventCount(), copy);
        }
        CStream::DestroyStream(joined);
        kept->Resort();
    }
    Configure(kept, CONTAINER_TRACK, track->GetTrackId(), kBusPanParameter, AudioOutputOf(track));
}

}  // namespace

void ConvertLegacyAutomation(CSeq* seq, FileResult* result) {
    if (!seq || !result)
        return;
    // Older files could hold more tracks than a project keeps.
    while (seq->GetTrackCount(FALSE) > kMaxConvertedTracks) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track)) || !track)
            return;
        CTrack::DestroyTrack(track);
    }
    std::vector<CTrack*> tracks = ProjectTracks(seq, true);
    std::int64_t total = 0;
    for (CTrack* track : tracks)
        total += 1 + track->GetStreamCount();
    Progress progress(total);

    // Emptied with the conversion.
    LegacyAudioEvents met;
    bool specialDone = false;
    for (CTrack* track : tracks) {
        if (IsConvertibleAudioTrack(track))
            ConvertTrackLevels(track);
        if (track->IsSpecial() && !specialDone) {
            ConvertSpecialTrack(seq, track);
            specialDone = true;
        }
        if (!progress.Step())
            break;
    }
    for (CTrack* track : tracks) {
        if (progress.Cancelled())
            break;
        for (std::int32_t s = track->GetStreamCount() - 1; s >= 0; --s) {
            CStream* stream = track->GetStreamAt(s);
            if (stream && HoldsAudio(stream))
                SplitAudioClips(track, stream, met);
            else if (stream && IsConvertibleAudioTrack(track))
                ConvertControllerStream(track, stream);
            if (!progress.Step())
                break;
        }
        if (!progress.Cancelled() && !track->IsSpecial())
            MergePanStreams(track);
    }

    if (ISeqAudBridge* bridge = seq->GetAudioBridge())
        bridge->RebuildAllAudioTracks();
    if (progress.Cancelled())
        *result = kCancelled;
}
