/*
 * Plays prepared output records in time with a tick clock and timestamps incoming MIDI. Step is
 * given the elapsed ticks, moves the position, sends due note-offs, then due records from the
 * selected one of two packets, and returns how many ticks may pass before the next call.
 * SwitchPackets moves between the packets, and a packet flagged as a locate arms a jump that the
 * following Step carries out. Locate, Play and Stop need a sync mode and return 0 without one.
 * Locate sets the position, while Play hands its tick to the mode.
 */
#include "midi/core/transport.h"

#include <algorithm>
#include <cmath>

#include "midi/core/seq_core.h"
#include "midi/core/sync_mode.h"

using seqpkt::OutputRecord;
using seqpkt::PlayPacket;

namespace {

constexpr std::uint32_t kNoteOn = 0x90;
constexpr std::uint32_t kNoteOff = 0x80;
constexpr std::uint32_t kKeyAftertouch = 0xA0;
constexpr std::uint32_t kController = 0xB0;
constexpr std::uint32_t kChannelAftertouch = 0xD0;
constexpr std::uint32_t kWheel = 0xE0;

}  // namespace

// Brings a note outside 0 to 127 back into the nearest octave at that end and keeps its pitch
// class. 128 becomes 120 % 12 + 116 = 116, and 139 becomes 127; both keep their remainder by 12.
std::int32_t FoldTransposedNote(std::int32_t note) {
    if (note > 127) {
        return (note - 8) % 12 + 116;
    }
    if (note < 0) {
        // The second + 12 and % 12 are needed because % keeps the sign in C++. For -133 the inner
        // result is -1, which becomes 11; for -1 it is already 11.
        return ((note + 132) % 12 + 12) % 12;
    }
    return note;
}

// Binary search, which relies on Insert keeping the values sorted and without duplicates.
bool CIntSet::Contains(std::int32_t v) const {
    auto it = std::lower_bound(values_.begin(), values_.end(), v);
    return it != values_.end() && *it == v;
}

void CIntSet::Insert(std::int32_t v) {
    // Kept as an index rather than an iterator, because the reserve below can move the storage and
    // invalidate iterators.
    const auto at = std::lower_bound(values_.begin(), values_.end(), v) - values_.begin();
    if (at == static_cast<std::ptrdiff_t>(values_.size()) || values_[at] != v) {
        // Storage grows in blocks of 16 values.
        if (values_.size() == values_.capacity()) {
            values_.reserve(values_.size() + 16);
        }
        values_.insert(values_.begin() + at, v);
    }
}

void CIntSet::Remove(std::int32_t v) {
    auto it = std::lower_bound(values_.begin(), values_.end(), v);
    if (it != values_.end() && *it == v) {
        values_.erase(it);
        if (values_.empty()) {
            values_.shrink_to_fit();
        }
    }
}

// Set 0 of a filter applies to whatever channel is asked for, and sets 1 to 16 belong to channels
// 0 to 15. A channel outside that range is tested against set 0 alone, so it cannot index past the
// sets.
bool CTrackPlayState::Filtered(Filter f, std::int32_t channel, std::int32_t value) const {
    if (filters[f][0].Contains(value)) {
        return true;
    }
    return channel >= 0 && channel <= 15 && filters[f][channel + 1].Contains(value);
}

// Min-heap on the due tick, with the root at index 1 so that the parent of i is i / 2. Returns
// false and leaves the heap unchanged when it is full.
bool CNoteOffHeap::Push(const Entry& e) {
    if (count_ >= kCapacity) {
        return false;
    }
    int i = ++count_;
    // Moves later parents down and writes the new entry once at the end. Entries with equal due
    // ticks are not swapped, so their order is not guaranteed.
    while (i > 1 && e.due < entries_[i / 2].due) {
        entries_[i] = entries_[i / 2];
        i /= 2;
    }
    entries_[i] = e;
    return true;
}

void CNoteOffHeap::Pop() {
    if (count_ == 0) {
        return;
    }
    // The last entry is lifted out and the hole at the root sinks towards the earlier child until
    // that entry fits. With a single entry count_ drops to 0 and there is nothing to put back.
    const Entry last = entries_[count_--];
    int i = 1;
    for (;;) {
        int child = 2 * i;
        if (child > count_) {
            break;
        }
        if (child + 1 <= count_ && entries_[child + 1].due < entries_[child].due) {
            ++child;
        }
        if (!(entries_[child].due < last.due)) {
            break;
        }
        entries_[i] = entries_[child];
        i = child;
    }
    if (count_ > 0) {
        entries_[i] = last;
    }
}

CTransport::CTransport(CSeqCore& core)
    : core_(core),
      packetA_(std::make_unique<PlayPacket>()),
      packetB_(std::make_unique<PlayPacket>()) {
    // The block holds plain pointers into packets that this object owns, so they are valid only as
    // long as the transport lives.
    block_.packetA = packetA_.get();
    block_.packetB = packetB_.get();
}

CTransport::~CTransport() = default;

std::uint32_t CTransport::ClockPosition() const {
    return core_.Clock().Position();
}

std::uint32_t CTransport::ClockIncrement() const {
    return core_.Clock().Increment();
}

std::uint64_t CTransport::ClockUnitsPerSecond() const {
    // Widened before multiplying, since the product passes 32 bits above 4294 ticks per quarter.
    // At 960 ticks it is 960,000,000.
    return static_cast<std::uint64_t>(core_.Clock().TicksPerQuarter()) * 1'000'000;
}

// Creates the state on first use, so a null result means the track number is out of range.
CTrackPlayState* CTransport::TrackState(std::int32_t track) {
    if (track < 0 || track >= kTracks) {
        return nullptr;
    }
    if (!tracks_[track]) {
        tracks_[track] = std::make_unique<CTrackPlayState>();
    }
    return tracks_[track].get();
}

// Resets mute, key and velocity offsets but leaves the filters as they are. Tracks without a state
// are skipped, not created.
void CTransport::ClearTrackOffsets() {
    for (auto& state : tracks_) {
        if (state) {
            state->mute = 0;
            state->keyOffset1 = state->keyOffset2 = 0;
            state->velocityOffset1 = state->velocityOffset2 = 0;
        }
    }
}

std::int32_t CTransport::Locate(std::int32_t tick) {
    if (mode_ == nullptr) {
        return 0;
    }
    ClearTrackOffsets();
    core_.SetShortLoopFromRange();
    seqpkt::store16(block_.loopCount, 1);
    core_.NotifyAudioReposition(1);
    // The input cursor moves with the play position, because AddInput builds its times by adding
    // deltas to it.
    inputCursor_ = tick;
    now_ = tick;
    playTick_.store(now_, std::memory_order_relaxed);
    mode_->StartTimeCode(tick, true);
    return 1;
}

std::int32_t CTransport::Play(std::int32_t tick) {
    if (mode_ == nullptr) {
        return 0;
    }
    // A jump armed by an earlier Step must not survive into this playback, or its first started
    // Step would move to the old target.
    jumpPending_ = false;
    core_.ClearStateWord();
    seqpkt::store16(block_.loopCount, 1);
    core_.NotifyAudioReposition(1);
    mode_->Play(tick);
    return 1;
}

std::int32_t CTransport::Stop() {
    if (mode_ == nullptr) {
        return 0;
    }
    jumpPending_ = false;
    core_.ClearStateWord();
    mode_->StopPlay();
    // Comes after the mode has stopped, so that notes started by a last step during the stop are
    // released too.
    SendAllNoteOffs();
    return 1;
}

// Sends the stored note-offs at once, whatever their due ticks, and leaves the heap empty. The
// message goes out before Pop, since top points into the heap.
void CTransport::SendAllNoteOffs() {
    while (const CNoteOffHeap::Entry* top = heap_.Top()) {
        core_.OutShortMsg(static_cast<HMIDIOUT>(top->handle), top->statusNote);
        heap_.Pop();
    }
}

bool CTransport::AddInput(std::int32_t delta, std::uint32_t word, std::uint32_t device) {
    // delta counts from the previous message, not from the play position. The cursor advances even
    // if the ring is full, so a lost message does not shift the times of later ones.
    inputCursor_ += delta;
    const bool stored = inputRing_.push({inputCursor_, word, device});
    core_.SignalInputWake();
    return stored;
}

// True when both packets have been read up to their count; two empty packets also count as
// drained.
bool CTransport::PacketsDrained() const {
    for (const PlayPacket* p : {block_.packetA, block_.packetB}) {
        if (p->load16(seqpkt::kReadIndex) != p->load16(seqpkt::kCount)) {
            return false;
        }
    }
    return true;
}

void CTransport::PlayChannelRecord(const OutputRecord& rec, CTrackPlayState* state) {
    std::uint32_t status = rec.word & 0xFF;
    std::int32_t d1 = static_cast<std::int32_t>((rec.word >> 8) & 0xFF);
    std::int32_t d2 = static_cast<std::int32_t>((rec.word >> 16) & 0xFF);
    const std::uint32_t kind = status & 0xF0;
    const std::int32_t channel = static_cast<std::int32_t>(status & 0x0F);
    // Mute stops new messages, but note-offs already in the heap still go out, so notes sounding
    // when the mute arrives do not hang.
    if (state->mute != 0) {
        return;
    }
    // Filters see the note or controller number as recorded, before any transposition. Channel
    // aftertouch and wheel have no number, so they are looked up as value 0.
    switch (kind) {
    case kNoteOn:
        if (state->Filtered(CTrackPlayState::kNotes, channel, d1)) return;
        break;
    case kKeyAftertouch:
        if (state->Filtered(CTrackPlayState::kKeyAftertouch, channel, d1)) return;
        break;
    case kController:
        if (state->Filtered(CTrackPlayState::kControllers, channel, d1)) return;
        break;
    case kChannelAftertouch:
        if (state->Filtered(CTrackPlayState::kChannelAftertouch, channel, 0)) return;
        break;
    case kWheel:
        if (state->Filtered(CTrackPlayState::kWheel, channel, 0)) return;
        break;
    default:
        break;
    }
    const bool noteOn = kind == kNoteOn;
    if (noteOn) {
        const std::int32_t keyShift = state->keyOffset1 + state->keyOffset2;
        if (keyShift != 0) {
            d1 = FoldTransposedNote(d1 + keyShift);
        }
        const std::int32_t velocityShift = state->velocityOffset1 + state->velocityOffset2;
        // Velocity 0 is left alone because a note-on with it means note-off. Others are held at 1
        // or more for the same reason: 20 with a shift of -30 becomes 1, and 110 with +30 becomes
        // 127.
        if (velocityShift != 0 && d2 != 0) {
            d2 = std::clamp(d2 + velocityShift, 1, 127);
        }
    }
    const std::uint32_t message = status | (static_cast<std::uint32_t>(d1) << 8) |
                                  (static_cast<std::uint32_t>(d2) << 16);
    core_.OutShortMsg(static_cast<HMIDIOUT>(rec.handle), message);
    sentOutput_ = true;
    if (!noteOn) {
        return;
    }
    // Uses the transposed note, so the release matches what was sounded even if the offset changes
    // meanwhile. The velocity byte stays 0, which makes the note-on status a release: note 60 on
    // channel 0 gives 0x3C90.
    const auto statusNote = static_cast<std::uint16_t>(status | (static_cast<std::uint32_t>(d1) << 8));
    if (rec.extra == 0) {
        core_.OutShortMsg(static_cast<HMIDIOUT>(rec.handle), statusNote);
    } else if (rec.handle != 0) {
        // The length in extra is added in 64 bits, so a long note near the top of the tick range
        // does not wrap to an early release.
        heap_.Push({static_cast<std::int64_t>(static_cast<std::int32_t>(rec.tick)) + rec.extra,
                    rec.handle, statusNote});
    }
}

// The word carries a 14-bit value in its low bits and the channel from bit 16 up; extra holds the
// parameter number. It is sent as four controller messages.
void CTransport::PlayParameterRecord(const OutputRecord& rec, CTrackPlayState* state, bool nrpn) {
    if (state->mute != 0) {
        return;
    }
    const std::int32_t channel = static_cast<std::int32_t>((rec.word >> 16) & 0xFF);
    const auto number = static_cast<std::int32_t>(rec.extra);
    if (state->Filtered(nrpn ? CTrackPlayState::kNrpns : CTrackPlayState::kRpns, channel, number)) {
        return;
    }
    const std::uint32_t value = rec.word & 0x3FFF;
    const std::uint32_t status = kController | (static_cast<std::uint32_t>(channel) & 0x0F);
    const auto handle = static_cast<HMIDIOUT>(rec.handle);
    const std::uint32_t msb = nrpn ? 99 : 101;
    const std::uint32_t lsb = nrpn ? 98 : 100;
    // The parameter must be selected before its data arrives, so the number goes first and
    // controllers 6 and 38 follow. Both are split into 7-bit halves: value 8192 is sent as 64 and
    // 0.
    core_.OutShortMsg(handle, status | msb << 8 | ((rec.extra >> 7) & 0x7F) << 16);
    core_.OutShortMsg(handle, status | lsb << 8 | (rec.extra & 0x7F) << 16);
    core_.OutShortMsg(handle, status | 6u << 8 | ((value >> 7) & 0x7F) << 16);
    core_.OutShortMsg(handle, status | 38u << 8 | (value & 0x7F) << 16);
    sentOutput_ = true;
}

// Called once the selected packet is used up. Selector 1 or 2 names a packet, and 0 is stored when
// playback has run dry.
void CTransport::SwitchPackets() {
    const std::uint16_t active = seqpkt::load16(block_.selector);
    const std::uint16_t other = active == 1 ? 2 : 1;
    PlayPacket* current = block_.packet(active);
    PlayPacket* next = block_.packet(other);
    const bool nextReady = next->load16(seqpkt::kReady) != 0;
    // A short loop repeats from the packet already held: it is rewound and flagged as a locate, so
    // Step jumps back to its start tick without waiting for the other packet.
    if (core_.LoopFlag() && core_.ShortLoop() && !nextReady && current != nullptr) {
        current->store16(seqpkt::kReadIndex, 0);
        current->store16(seqpkt::kLocateFlag, 1);
        current->store16(seqpkt::kSecondLocate, 0);
        current->store16(seqpkt::kReady, 1);
        return;
    }
    const std::int32_t state = core_.StateWord();
    // State 1 keeps the current packet selected and ready, even if the other one could take over.
    if (state == 1) {
        return;
    }
    if (current != nullptr) {
        current->store16(seqpkt::kReady, 0);
    }
    if (nextReady) {
        seqpkt::store16(block_.selector, other);
    } else if (state == 0) {
        // Starvation is recorded here only in state 0; in other nonzero states the selector stays
        // on the packet just marked not ready.
        seqpkt::store16(block_.selector, 0);
        seqpkt::store16(block_.starved, 1);
    }
}

// Advances playback by elapsed ticks and returns the number of ticks until it wants to be called
// again, at least 1. Before the mode has started it only counts down the lead-in, tick by tick,
// and the position stands still.
std::int32_t CTransport::Step(std::int32_t elapsed, bool started, bool flush) {
    if (!started) {
        if (LeadIn() > 0) {
            leadIn_.fetch_sub(elapsed, std::memory_order_relaxed);
            return 1;
        }
        return kMaxInterval;
    }
    sentOutput_ = false;
    bool jumped = false;
    bool jumpedWithState = false;
    if (jumpPending_) {
        // The jump replaces the normal advance, so elapsed is not added and playback resumes
        // exactly on the target.
        inputCursor_ = now_ = jumpTarget_;
        playTick_.store(now_, std::memory_order_relaxed);
        // Read before ClearStateWord below. A jump with a state set is not counted as a loop pass
        // and does not notify the audio side.
        jumpedWithState = core_.StateWord() != 0;
        if (!jumpedWithState) {
            const auto count = static_cast<std::uint16_t>(seqpkt::load16(block_.loopCount) + 1);
            seqpkt::store16(block_.loopCount, count);
            core_.NotifyAudioReposition(count);
        }
        if (mode_ != nullptr) {
            mode_->StartTimeCode(jumpTarget_, false);
        }
        jumpPending_ = false;
        core_.ClearStateWord();
        jumped = true;
    } else {
        now_ += elapsed;
        playTick_.store(now_, std::memory_order_relaxed);
    }

    std::int64_t interval = kMaxInterval;
    if (jumped && jumpedWithState) {
        // The waiting due ticks belong to the position before the jump, so they are not compared
        // with the new one.
        SendAllNoteOffs();
    } else {
        // Due note-offs leave before the records of the same tick. If a note ends at 960 and the
        // same note starts again there, the release cannot cut off the new one.
        while (const CNoteOffHeap::Entry* top = heap_.Top()) {
            if (top->due > now_) {
                interval = std::clamp<std::int64_t>(top->due - now_, 0, kMaxInterval);
                break;
            }
            core_.OutShortMsg(static_cast<HMIDIOUT>(top->handle), top->statusNote);
            heap_.Pop();
        }
    }

    PlayPacket* packet = block_.packet(seqpkt::load16(block_.selector));
    if (packet != nullptr) {
        // A count beyond the packet's room is read as the room.
        const std::uint16_t count = std::min<std::uint16_t>(packet->load16(seqpkt::kCount),
                                                            seqpkt::kMaxRecords);
        std::uint16_t index = packet->load16(seqpkt::kReadIndex);
        while (index < count) {
            const OutputRecord rec = seqpkt::readRecord(*packet, index);
            // Records are taken in packet order and reading stops at the first one still ahead.
            // Those whose tick has already passed are played now rather than dropped.
            if (static_cast<std::int32_t>(rec.tick) > now_) {
                break;
            }
            const std::uint32_t kind = rec.word >> 28;
            switch (kind) {
            case seqpkt::kKindChannel:
                // A track without a state is skipped here, whereas the mute, key and velocity
                // records below create it.
                if (rec.track < kTracks && tracks_[rec.track]) {
                    PlayChannelRecord(rec, tracks_[rec.track].get());
                }
                break;
            case seqpkt::kKindRpn:
            case seqpkt::kKindNrpn:
                if (rec.track < kTracks && tracks_[rec.track]) {
                    PlayParameterRecord(rec, tracks_[rec.track].get(), kind == seqpkt::kKindNrpn);
                }
                break;
            case seqpkt::kKindTempo: {
                const std::uint32_t bpm100 = rec.word & 0xFFFFFF;
                if (bpm100 != 0) {
                    // The record gives the tempo in hundredths of a beat per minute, and the clock
                    // takes microseconds per quarter: 12000, or 120 beats, gives 500,000. Zero is
                    // skipped to avoid dividing by it.
                    core_.Clock().SetTempo(static_cast<std::uint32_t>(
                        std::llround(6'000'000'000.0 / static_cast<double>(bpm100))));
                }
                break;
            }
            case seqpkt::kKindClickMeter:
                core_.SetClickMeter(static_cast<std::int32_t>(rec.word & 0xFF),
                                    static_cast<std::int32_t>((rec.word >> 8) & 0xFF));
                break;
            case seqpkt::kKindTrackMute:
            case seqpkt::kKindTrackKey:
            case seqpkt::kKindTrackVelocity:
                if (CTrackPlayState* state = TrackState(rec.track)) {
                    if (kind == seqpkt::kKindTrackMute) {
                        const auto mask = static_cast<std::uint8_t>(rec.word & 0xFF);
                        const auto bits = static_cast<std::uint8_t>((rec.word >> 8) & 0xFF);
                        // Clears the bits in the mask, then sets the given ones, so separate mute
                        // reasons can share the byte. With mute 3, mask 1 and bits 0, the result
                        // is 2 and the track stays muted.
                        state->mute = static_cast<std::uint8_t>((state->mute & ~mask) | bits);
                    } else if (kind == seqpkt::kKindTrackKey) {
                        // The cast to a signed byte allows downward shifts: 0xF4 is -12, an octave
                        // down.
                        state->keyOffset1 = static_cast<std::int8_t>(rec.word & 0xFF);
                    } else {
                        state->velocityOffset1 = static_cast<std::int8_t>(rec.word & 0xFF);
                    }
                }
                break;
            default:
                break;
            }
            ++index;
            // Stored after each record, so a later Step continues here and PacketsDrained sees the
            // progress.
            packet->store16(seqpkt::kReadIndex, index);
        }
        if (index < count) {
            const OutputRecord next = seqpkt::readRecord(*packet, index);
            interval = std::min<std::int64_t>(interval, static_cast<std::int32_t>(next.tick) - static_cast<std::int64_t>(now_));
        } else {
            std::int64_t t = static_cast<std::int32_t>(packet->load32(seqpkt::kEndTick));
            // flush forces the switch before the end tick is reached, though only once the records
            // have been read.
            if (now_ >= t || flush) {
                SwitchPackets();
                // The selector is read again because SwitchPackets may have changed it.
                PlayPacket* selected = block_.packet(seqpkt::load16(block_.selector));
                if (selected != nullptr) {
                    if (selected->load16(seqpkt::kReady) == 0) {
                        if (core_.StateWord() == 0) {
                            seqpkt::store16(block_.starved, 1);
                        }
                    } else if (selected->load16(seqpkt::kLocateFlag) == 0) {
                        core_.SignalPlayWake();
                        // The next call is wanted when the new packet starts, since its records
                        // have not been looked at in this step.
                        t = static_cast<std::int32_t>(selected->load32(seqpkt::kStartTick));
                    } else {
                        // The marker carries the position before the jump and goes in ahead of
                        // input from the next pass, so a reader of the ring can tell the passes
                        // apart.
                        inputRing_.push({now_, seqpkt::kLoopMarker, 0});
                        jumpPending_ = true;
                        jumpTarget_ = static_cast<std::int32_t>(selected->load32(seqpkt::kStartTick));
                        if (mode_ != nullptr) {
                            mode_->ResetStepCounters();
                        }
                        core_.ReloadClick();
                        // Notes still held are released at the loop end, because the position is
                        // about to move and their due ticks would no longer fit.
                        SendAllNoteOffs();
                        core_.SignalInputWake();
                        sentOutput_ = true;
                        // Cleared so that the same packet is not taken for another jump when it is
                        // next examined.
                        selected->store16(seqpkt::kLocateFlag, 0);
                        selected->store16(seqpkt::kSecondLocate, 0);
                        core_.SignalPlayWake();
                        t = jumpTarget_;
                    }
                }
            }
            interval = std::min<std::int64_t>(interval, t - now_);
        }
    }
    // A backward jump or an overdue tick gives a negative distance, which becomes 0 here and 1 on
    // return. At 3840 with a target of 0, -3840 becomes 1, so the jump follows one tick later.
    interval = std::clamp<std::int64_t>(interval, 0, 0x7FFFFFFF);
    if (sentOutput_) {
        // Counts the step once, however many messages it sent. Note-offs from the heap do not set
        // the flag by themselves.
        core_.CountOutputStep();
    }
    return static_cast<std::int32_t>(std::max<std::int64_t>(interval, 1));
}
