// The loop and slice side of an audio clip: the settings a loop clip pushes
// into each slice, and the block-level joins that merge slices again.
#include "audio/data/aud_event.h"

#include "audio/data/file_ref.h"

// Two first blocks join when they play one stretch of the same file.
bool CAudEvent::CanJoin(const CAudEvent& other) const {
    // Only the first block of each clip is compared, so both clips need one.
    if (!m_imp || !other.m_imp || m_imp->GetBlockCount() == 0 || other.m_imp->GetBlockCount() == 0)
        return false;
    const CRegion& mine = m_imp->GetBlock(0);
    const CRegion& next = other.m_imp->GetBlock(0);
    // Silence has no place in a file to continue from.
    if (!mine.file || next.file != mine.file || mine.fileOffset < 0)
        return false;
    // A block at file offset 1000 with length 500 is continued only by one at offset 1500.
    return next.fileOffset == mine.fileOffset + mine.length;
}

// Moves the length of the other clip's first block into this clip's first block: lengths 500 and
// 300 become 800 and 0. The other clip keeps its emptied block. Returns 0 with both clips
// unchanged when they cannot join.
int CAudEvent::JoinFollowing(CAudEvent& other) {
    if (&other == this || !CanJoin(other) || !m_imp->GetBlock(0).file->GetFile())
        return 0;
    // Blocks are edited in a copy and handed back through SetBlocks, since GetBlock gives read
    // access here.
    std::vector<CRegion> mine;
    for (std::int32_t i = 0; i < m_imp->GetBlockCount(); ++i)
        mine.push_back(m_imp->GetBlock(i));
    std::vector<CRegion> theirs;
    for (std::int32_t i = 0; i < other.m_imp->GetBlockCount(); ++i)
        theirs.push_back(other.m_imp->GetBlock(i));
    mine[0].length += theirs[0].length;
    theirs[0].length = 0;
    m_imp->SetBlocks(std::move(mine));
    m_imp->Renumber(0);
    other.m_imp->SetBlocks(std::move(theirs));
    other.m_imp->Renumber(0);
    return 1;
}

// The marker lives in the event itself, so it is kept even without m_imp; the setters below do
// nothing in that case.
void CAudEvent::SetLoopClip(bool on) {
    m_loopMarker = on ? 1 : 0;
}

void CAudEvent::SetLooping(bool on) {
    if (m_imp)
        m_imp->loopFlag = on ? 1 : 0;
}

void CAudEvent::SetFollowPitch(bool on) {
    if (m_imp)
        m_imp->rootNoteFlag = on ? 1 : 0;
}

void CAudEvent::SetBeats(std::uint32_t beats) {
    if (m_imp)
        m_imp->beatCount = static_cast<std::int32_t>(beats);
}

void CAudEvent::SetRootNote(std::uint32_t note) {
    if (m_imp)
        m_imp->rootPitchClass = static_cast<std::int32_t>(note);
}

void CAudEvent::SetNativeTempo(double bpm) {
    if (m_imp)
        m_imp->tempo = bpm;
}

// Writes ratioFactor, a separate value from the pitchRatio that SetPitchRatio writes.
void CAudEvent::SetClipPitchRatio(double ratio) {
    if (m_imp)
        m_imp->ratioFactor = ratio;
}

// Without data the getters return fixed defaults, here 1.0, so callers need no check of their own.
float CAudEvent::GetGain() const {
    return m_imp ? m_imp->gain : 1.0f;
}

void CAudEvent::SetGain(float gain) {
    if (m_imp)
        m_imp->gain = gain;
}

float CAudEvent::GetPan() const {
    return m_imp ? m_imp->pan : 0.5f;
}

void CAudEvent::SetPan(float pan) {
    if (m_imp)
        m_imp->pan = pan;
}

double CAudEvent::GetPitchRatio() const {
    return m_imp ? m_imp->pitchRatio : 1.0;
}

void CAudEvent::SetPitchRatio(double ratio) {
    if (m_imp)
        m_imp->pitchRatio = ratio;
}

std::int64_t CAudEvent::GetPosition() const {
    return m_imp ? m_imp->groovePosition : 0;
}

void CAudEvent::SetPosition(std::int64_t position) {
    if (m_imp)
        m_imp->groovePosition = position;
}

// Lengthens the last block only, leaving the starts of the blocks before it in place.
int CAudEvent::ExtendRange(std::int32_t frames) {
    if (!m_imp || frames < 0 || m_imp->GetBlockCount() == 0)
        return 0;
    std::vector<CRegion> blocks;
    for (std::int32_t i = 0; i < m_imp->GetBlockCount(); ++i)
        blocks.push_back(m_imp->GetBlock(i));
    CRegion& last = blocks.back();
    // Both limits are tested by subtraction, as the sums themselves could overflow. Start
    // 2147483000 with length 600 and 100 more frames is refused.
    if (last.length > INT32_MAX - frames || last.start > INT32_MAX - last.length - frames)
        return 0;
    last.length += frames;
    m_imp->SetBlocks(std::move(blocks));
    m_imp->Renumber(0);
    return 1;
}

// The order is turned round: the previous clip is asked whether this one continues it. A payload
// of another kind never matches.
bool CAudEvent::ContinuesFrom(const IAudioEventPayload& previous) const {
    const auto* clip = dynamic_cast<const CAudEvent*>(&previous);
    return clip && clip->CanJoin(*this);
}

// Returns 0 for a payload that is not an audio clip, like a join that was refused.
int CAudEvent::JoinFollowing(IAudioEventPayload& next) {
    auto* clip = dynamic_cast<CAudEvent*>(&next);
    return clip ? JoinFollowing(*clip) : 0;
}
