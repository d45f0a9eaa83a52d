/*
 * Reads the properties of the selected clips, works out which of them agree, and writes chosen
 * values back so that they can be undone. The class plays two parts: as a visitor it gathers from
 * the selection and applies to it, and as an undo record it holds one clip's values. Gather runs
 * first and fills the fields and the m_bApply flags; Apply then walks the selection again and has
 * Create make one record per clip, collected in a composite for the undo history. Swap exchanges a
 * record's values with the clip's, so the same code applies, undoes and redoes. Loop settings take
 * their own way through ApplyLoop, for the first gathered clip only.
 */
#include "ui/views/clips/clip_props.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>

#include "foundation/text/string_helpers.h"
#include "interfaces/project_document.h"
#include "interfaces/time_convert.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "model/undo/undo_services.h"
#include "ui/commands/loop_remix.h"
#include "ui/commands/paste_command.h"
#include "ui/dialogs/base/track_colors.h"

namespace {

// The track is the stream's direct parent and the sequence its grandparent; a parent of another
// type gives null, which callers have to expect.
CTrack* CpmTrackOf(CStream* stream) { return stream ? dynamic_cast<CTrack*>(stream->GetParent()) : nullptr; }

CSeq* CpmSeqOf(CStream* stream) { return stream ? dynamic_cast<CSeq*>(stream->GetGrandParent()) : nullptr; }

// A negative output port counts as audio. A missing track gives FALSE.
BOOL CpmPortIsAudio(CTrack* track) { return track && track->GetStrip().GetOutputPort() < 0 ? TRUE : FALSE; }

BOOL CpmMuteBit(CStream* stream) {
    CClip* clip = stream->GetClipPtr();
    return clip && clip->TestFlags(CClip::kMuted) ? TRUE : FALSE;
}

// Stays 0 for a stream without a clip object.
std::int32_t CpmAudioOffsetOf(CStream* stream) {
    std::int32_t offset = 0;
    if (CClip* clip = stream->GetClipPtr())
        clip->GetStartOffsetSamples(&offset);
    return offset;
}

// The two colours live in the stream's signed data attributes; the casts keep all bits.
std::uint32_t CpmColour1(CStream* s) { return static_cast<std::uint32_t>(s->GetDataAttribute()); }
std::uint32_t CpmColour2(CStream* s) { return static_cast<std::uint32_t>(s->GetDataAttribute2()); }

IProjectDocument* CpmDocumentOf(CStream* stream) {
    CSeq* seq = CpmSeqOf(stream);
    return seq ? GetDocFromSeq(seq) : nullptr;
}

}  // namespace

// Only stores the values to be written; the clip is not touched before Swap. A null name becomes
// an empty one.
CClipProperties::CClipProperties(CStream* stream, const WCHAR* name, std::uint32_t color1, std::int64_t start,
                                 std::int64_t length, std::int32_t audioOffset, BOOL mute, std::uint32_t color2)
    : m_pStream(stream),
      m_strName(name ? CString(name) : CString()),
      m_nColor1(color1),
      m_nColor2(color2),
      m_llStart(start),
      m_llLength(length),
      m_nAudioOffset(audioOffset),
      m_bMute(mute) {}

CString CClipProperties::GetName() { return CString(LoadResString(kNameId)); }

// State 1 means the clip carries the new values, state 2 that it carries the old ones. As Swap is
// its own inverse, an undo repeated without this test would apply the change again.
BOOL CClipProperties::Undo() {
    if (m_nState != 1)
        return FALSE;
    Swap();
    m_nState = 2;
    NotifyTracks(nullptr, m_pStream);
    return TRUE;
}

BOOL CClipProperties::Redo() {
    if (m_nState != 2)
        return FALSE;
    Swap();
    m_nState = 1;
    NotifyTracks(nullptr, m_pStream);
    return TRUE;
}

// On return the clip already has the new values and the record holds the old ones, ready for Undo.
// The caller owns the record. Null means that the allocation failed and the clip was not changed.
CClipProperties* CClipProperties::Create(CStream* stream, const WCHAR* name, std::uint32_t color1,
                                         std::int64_t start, std::int64_t length, std::int32_t audioOffset,
                                         BOOL mute, std::uint32_t color2) {
    auto* record = new (std::nothrow) CClipProperties(stream, name, color1, start, length, audioOffset, mute, color2);
    if (!record)
        return nullptr;
    record->Swap();
    record->m_nState = 1;
    NotifyTracks(nullptr, stream);
    return record;
}

// Finds the power of two that puts the tempo near 120, by rounding the logarithm of the length in
// half seconds. 8 seconds are 16 halves, so 16 beats at tempo 120; 6 seconds are 12 halves, log2
// 3.58 rounds to 4, so 16 beats at tempo 160. Both samples and rate must be above zero, as the
// rate divides and the logarithm has no value at 0.
void CClipProperties::EstimateBeats(std::int64_t samples, double rate, std::int32_t* beats, double* tempo) {
    const double seconds = static_cast<double>(samples) / rate;
    const auto n = static_cast<std::int32_t>(std::log10(seconds / 0.5) / std::log10(2.0) + 0.5);
    double power = std::pow(2.0, n);
    // The limit is applied before the cast so that a huge power cannot overflow the integer; the
    // clamp then keeps the beats within 1 to 1024. A loop of 0.2 seconds gets 1 beat, at tempo
    // 300.
    std::int32_t b = power >= 2048.0 ? 2048 : static_cast<std::int32_t>(power);
    b = std::clamp(b, 1, 1024);
    *beats = b;
    *tempo = b / (seconds / 60.0);
}

// Semitones and cents multiply as equal-tempered steps: 12 semitones and 0 cents give 2.0, -12
// give 0.5, and 0 semitones with 50 cents about 1.029.
double CClipProperties::PitchRatio(std::int32_t semitones, double cents) {
    const double step = std::pow(2.0, 1.0 / 12.0);
    return std::pow(step, semitones) * std::pow(step, cents * 0.01);
}

// Eligibility starts as TRUE because the visits only ever clear it. The mode makes the first clip
// visited the reference for the others.
void CClipProperties::Gather(CSelection* selection) {
    m_bLoopEligible = TRUE;
    m_nWalkMode = kGatherFirst;
    if (selection)
        selection->ForEachSelectedStream(this, TRUE, 0);
}

// Automation streams are passed over before the mode is looked at, so one of them cannot become
// the reference clip or receive a record.
int CClipProperties::Visit(CSelection*, CStream* stream) {
    if (!stream || stream->IsStreamClass(CStream::kClassAutomation))
        return 0;
    switch (m_nWalkMode) {
        case kGatherFirst:
            GatherFirst(stream);
            return 0;
        case kGatherFurther:
            GatherFurther(stream);
            return 0;
        case kApply:
            ApplyTo(stream);
            return 0;
        default:
            return IForEachStream::kStop;
    }
}

void CClipProperties::GatherFirst(CStream* stream) {
    m_pFirstStream = stream;
    // From here on the same walk compares the clips with this one.
    m_nWalkMode = kGatherFurther;
    m_strName = stream->GetName();
    m_nColor1 = CpmColour1(stream);
    m_nColor2 = CpmColour2(stream);
    m_llStart = stream->GetAbsStart().GetTicks64();
    m_llLength = stream->GetLength().GetTicks64();
    CTrack* track = CpmTrackOf(stream);
    CSeq* seq = CpmSeqOf(stream);
    if (track && seq) {
        // The track colours are looked up by the track's position in the sequence, not by its id.
        const std::int32_t position = TrackPositionOf(seq, track->GetTrackId());
        m_nTrackColor1 = GetTrackColor(position, seq);
        m_nTrackColor2 = GetTrackColor2(position, seq);
    }
    m_bMute = CpmMuteBit(stream);
    // In this case the loop fields are not filled, so m_bLoopEligible must be checked before they
    // are used.
    if (stream->IsWindowEmpty() != 0) {
        m_bLoopEligible = FALSE;
    } else {
        ITimeConvert* converter = stream->GetConverter();
        m_dSampleRate = converter ? static_cast<double>(converter->GetSampleRate()) : 0.0;
        CStreamLoopRemix* remix = stream->GetLoopRemix();
        if (stream->GetLoopValue() != 0 && remix) {
            m_bBeatsMode = remix->IsEnabled();
            m_bLooping = remix->GetValue() != 0 ? TRUE : FALSE;
            m_bChoiceEnabled = remix->GetFollowPitch();
            m_nBeats = static_cast<std::int32_t>(remix->GetBeats());
            m_dTempo = remix->GetNativeTempo();
            m_nChoiceIndex = static_cast<std::int32_t>(remix->GetRootNote());
            m_dPitchRatio = remix->GetPitchRatio();
            m_llLengthSamples = remix->GetLoopLength(true);
        } else {
            // Without loop settings only an audio clip stays eligible. It starts from neutral
            // values, ratio 1.0 and the switches off, with beats and tempo estimated from its
            // length.
            if (stream->GetStreamClass() != CStream::kClassAudio)
                m_bLoopEligible = FALSE;
            m_bBeatsMode = m_bLooping = m_bChoiceEnabled = FALSE;
            m_nChoiceIndex = 0;
            m_dPitchRatio = 1.0;
            const CXTime start = stream->GetAbsStart();
            m_llLengthSamples = stream->GetLength().GetSamples(&start, 0);
            // Without a converter the rate is 0 and would divide by zero in EstimateBeats; beats
            // and tempo then keep what they held.
            if (m_dSampleRate > 0.0)
                EstimateBeats(m_llLengthSamples, m_dSampleRate, &m_nBeats, &m_dTempo);
        }
    }
    // Assumes that all clips agree. GatherFurther only takes flags away, so one differing clip is
    // enough and the order of the later ones does not matter.
    m_bSingleClip = m_bSameStart = m_bSameLength = TRUE;
    m_bApplyName = m_bApplyStart = m_bApplyColors = m_bApplyMute = TRUE;
    m_bApplyLength = FALSE;
    m_nLinkedClips = stream->CountSharingStreams();
    m_bTrackIsAudio = CpmPortIsAudio(track);
}

void CClipProperties::GatherFurther(CStream* stream) {
    m_bSingleClip = FALSE;
    m_nLinkedClips = 0;
    if (stream->GetAbsStart().GetTicks64() != m_llStart)
        m_bSameStart = m_bApplyStart = FALSE;
    if (stream->GetLength().GetTicks64() != m_llLength)
        m_bSameLength = m_bApplyLength = FALSE;
    // Case is ignored: "Bass" and "bass" count as the same name, and applying it writes the first
    // clip's spelling to both.
    if (stream->GetName().CompareNoCase(m_strName) != 0)
        m_bApplyName = FALSE;
    CTrack* track = CpmTrackOf(stream);
    // Equal colours are not enough: a mix of audio and other tracks also stops the colours from
    // being applied.
    if (CpmColour1(stream) != m_nColor1 || CpmPortIsAudio(track) != m_bTrackIsAudio)
        m_bApplyColors = FALSE;
    CSeq* seq = CpmSeqOf(stream);
    if (track && seq) {
        const std::int32_t position = TrackPositionOf(seq, track->GetTrackId());
        // Tracks of different colours have no common one to show, so the marker value replaces it.
        if (GetTrackColor(position, seq) != m_nTrackColor1)
            m_nTrackColor1 = kUseTrackColor;
        if (GetTrackColor2(position, seq) != m_nTrackColor2)
            m_nTrackColor2 = kUseTrackColor;
    }
    // A single clip without audio events rules out loop settings for the whole selection.
    if (stream->GetAudioEventCount() == 0)
        m_bLoopEligible = FALSE;
    if (CpmMuteBit(stream) != m_bMute) {
        m_bApplyMute = FALSE;
        m_bMuteMixed = TRUE;
    }
}

// A property that is not to be applied is filled from the clip itself, so that the record's
// exchange writes back the value already there. This lets one kind of record serve any choice of
// flags.
void CClipProperties::ApplyTo(CStream* stream) {
    const CString name = m_bApplyName ? m_strName : stream->GetName();
    const std::int64_t start = m_bApplyStart ? m_llStart : stream->GetAbsStart().GetTicks64();
    const std::int64_t length = m_bApplyLength ? m_llLength : stream->GetLength().GetTicks64();
    const std::uint32_t c1 = m_bApplyColors ? m_nColor1 : CpmColour1(stream);
    const std::uint32_t c2 = m_bApplyColors ? m_nColor2 : CpmColour2(stream);
    const BOOL mute = m_bApplyMute ? m_bMute : CpmMuteBit(stream);
    const std::int32_t offset = m_bApplyAudioOffset ? m_nAudioOffset : CpmAudioOffsetOf(stream);
    CClipProperties* record = Create(stream, name.GetString(), c1, start, length, offset, mute, c2);
    // The composite owns a record once Add accepts it; a refused one still belongs here and is
    // deleted.
    if (record && m_pComposite && !m_pComposite->Add(record))
        delete record;
}

// Returns 1 only when the walk succeeded and the history took the composite. ApplyTo reads
// m_pComposite during the walk, so it is set before and cleared after it.
int CClipProperties::Apply(CSelection* selection) {
    if (m_bApplyLoop)
        return ApplyLoop();
    m_pComposite = new (std::nothrow) CUndoComposite(kNameId);
    IProjectDocument* document = selection ? selection->GetDocument() : nullptr;
    CUndoHistory* history = document ? document->GetUndoHistory() : nullptr;
    if (m_pComposite && selection && history) {
        // Must be set before the walk, since Gather leaves the object in a gathering mode and the
        // clips would only be read again.
        m_nWalkMode = kApply;
        if (selection->ForEachSelectedStream(this, TRUE, 0) && history->Push(m_pComposite)) {
            // The history now owns the composite, so the pointer is cleared without deleting it.
            m_pComposite = nullptr;
            return 1;
        }
    }
    delete m_pComposite;
    m_pComposite = nullptr;
    return 0;
}

// Needs an earlier Gather, which sets m_pFirstStream; without a clip nothing is done and the
// answer is 0.
int CClipProperties::ApplyLoop() {
    CStream* stream = m_pFirstStream;
    if (!stream)
        return 0;
    LOOP_REMIX_SETTINGS settings;
    // The pairing follows GatherFirst and not the names: the remix's IsEnabled travels through
    // m_bBeatsMode to bLoop, and its GetValue through m_bLooping to bRemix.
    settings.bLoop = m_bBeatsMode;
    settings.bRemix = m_bLooping;
    settings.bRootNoteSet = m_bChoiceEnabled;
    settings.nBeats = m_nBeats;
    settings.dTempo = m_dTempo;
    settings.nRootNote = m_nChoiceIndex;
    settings.dPitchRatio = m_dPitchRatio;
    settings.strName = m_bApplyName ? m_strName : stream->GetName();
    settings.tClipStart = m_bApplyStart ? m_llStart : stream->GetAbsStart().GetTicks64();
    settings.nAttr1 = m_bApplyColors ? m_nColor1 : CpmColour1(stream);
    settings.nAttr2 = m_bApplyColors ? m_nColor2 : CpmColour2(stream);
    // The length is the clip's own here, whatever the apply flags say.
    settings.tClipLength = stream->GetLength().GetTicks64();
    if (CClip* clip = stream->GetClipPtr())
        settings.nClipValue = clip->GetClipValue();
    // The loop-remix command's own answer: a refused change is not reported as applied.
    return ApplyLoopSettings(stream, &settings, CpmDocumentOf(stream)) ? 1 : 0;
}

// Each value is read from the clip before it is overwritten and then kept in the record. With "A"
// on the clip and "B" in the record, one call leaves "B" on the clip and "A" in the record, and a
// second call restores both.
void CClipProperties::Swap() {
    CStream* s = m_pStream;
    if (!s)
        return;
    const CString oldName = s->GetName();
    s->SetName(m_strName);
    m_strName = oldName;

    const std::uint32_t old1 = CpmColour1(s);
    s->SetDataAttribute(static_cast<std::int32_t>(m_nColor1));
    m_nColor1 = old1;
    const std::uint32_t old2 = CpmColour2(s);
    s->SetDataAttribute2(static_cast<std::int32_t>(m_nColor2));
    m_nColor2 = old2;

    // The start is read before the audio offset moves it and set after it, so that the exchange
    // runs backwards exactly: the offset slides the start over the audio, the start then moves
    // the whole clip.
    const std::int64_t oldStart = s->GetAbsStart().GetTicks64();
    CClip* clip = s->GetClipPtr();
    std::int32_t oldOffset = 0;
    // A stream without a clip object has no audio offset or mute bit; the record then keeps offset
    // 0 and its mute value stays as it was.
    if (clip) {
        clip->GetStartOffsetSamples(&oldOffset);
        clip->SetStartOffsetSamples(m_nAudioOffset);
    }
    m_nAudioOffset = oldOffset;
    s->MoveAbsStartTo(CXTime(s->GetConverter(), m_llStart));
    m_llStart = oldStart;

    if (m_bApplyLength) {
        const std::int64_t oldLength = s->GetLength().GetTicks64();
        s->SetLength(CXTime(s->GetConverter(), m_llLength), 0);
        m_llLength = oldLength;
    }

    if (clip) {
        const BOOL oldMute = clip->TestFlags(CClip::kMuted) ? TRUE : FALSE;
        clip->SetFlags(CClip::kMuted, m_bMute ? CClip::kMuted : 0);
        m_bMute = oldMute;
    }
}

// Streams can share their data, so a change may concern tracks other than the clip's own. The set
// tells each track once: owners on tracks 4, 4 and 7 give two notices. Without a list of owners no
// track is told.
void CClipProperties::NotifyTracks(void* sender, CStream* stream) {
    (void)sender;
    IProjectDocument* document = CpmDocumentOf(stream);
    if (!stream || !document)
        return;
    CBaseSeqCont* project = stream->GetGrandParent();
    std::set<std::int32_t> ids;
    if (const CSet<IStreamDataOwner*>* owners = stream->GetDataOwners()) {
        for (int i = 0; i < owners->GetCount(); ++i) {
            CStream* owner = owners->GetAt(i)->GetOwnerStream();
            // Owners in another project are left out, because the notice goes to this stream's
            // document and track ids are looked up there.
            if (owner && owner->GetGrandParent() == project)
                if (CTrack* track = CpmTrackOf(owner))
                    ids.insert(track->GetTrackId());
        }
    }
    for (const std::int32_t id : ids)
        document->Notify(nullptr, 15, id);
}
