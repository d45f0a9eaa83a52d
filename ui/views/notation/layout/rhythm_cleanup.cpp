// The rhythm clean-up of a staff in a measure column: slot ends rounded to
// the display resolution with triplets found, notes lengthened to the beat,
// slots cut into writable values and repeated accidentals hidden.
#include <algorithm>
#include <vector>

#include "ui/views/notation/layout/notation_layout.h"
#include "ui/views/notation/layout/rhythm.h"

namespace notation {

namespace {

// The low byte is read as signed, so values from 128 up come out negative and sort below the
// others.
std::int8_t CleanupPosition(const NoteHead* head) {
    return static_cast<std::int8_t>(head->spelling & 0xFF);
}

bool IsOddMultipleOf(std::int32_t value, std::int32_t step) {
    return step > 0 && value % step == 0 && (value / step) % 2 != 0;
}

// Zero passes here but fails the odd test above. A step of zero or less fails both, which also
// keeps the remainder from dividing by zero.
bool IsEvenMultipleOf(std::int32_t value, std::int32_t step) {
    return step > 0 && value % (2 * step) == 0;
}

// A slot's place in 96ths of a whole note, which both grids divide.
std::int32_t In96ths(const RhythmSlot* slot) {
    // A thirty-second counts 3 and a forty-eighth 2, so sums over mixed slots stay whole numbers.
    // A slot without a base takes no time.
    return slot->base ? slot->count * 96 / slot->base : 0;
}

}  // namespace

// Moves the heads one by one into the other slot's list, kept in ascending staff position; a head
// level with one already there goes after it. OrderVoicePair relies on this order when it takes
// the first head as the lowest. The source slot ends without heads, so it can be freed without
// losing notes.
void CNotationLayout::MergeNoteLists(RhythmSlot* from, RhythmSlot* to) {
    while (NoteHead* head = from->heads) {
        from->heads = head->next;
        NoteHead** at = &to->heads;
        while (*at && CleanupPosition(*at) <= CleanupPosition(head))
            at = &(*at)->next;
        head->next = *at;
        *at = head;
    }
}

// Rounds the end of a slot rather than its length, so rounding errors do not add up over the
// measure. The end reached so far is q, in thirty-seconds; the vector in holds the slots as found
// and out those kept. Count and base replace ticks as the length here, and the steps further down
// measure slots by them alone.
void CNotationLayout::QuantizeVoices(std::int32_t staff, std::int32_t measure) {
    MeasureRecord& record = Measures[measure];
    const std::int32_t M = record.numerator * record.beatUnit;
    const Resolution res{Settings.Resolution, Settings.TicksPerQuarter};
    const std::int32_t u = res.Units();
    const std::int64_t R = Settings.ResolutionTicks;
    auto Q = [&](std::int64_t t) { return RoundPlain(t, res, M); };
    auto T = [&](std::int64_t t) { return RoundTriplet(t, res, M); };

    for (VoiceList* voice = record.voices[staff]; voice; voice = voice->next) {
        std::vector<RhythmSlot*> in;
        std::vector<std::int64_t> end;
        std::int64_t tick = 0;
        for (RhythmSlot* s = voice->slots; s; s = s->next) {
            in.push_back(s);
            tick += s->ticks;
            end.push_back(tick);
        }
        const std::size_t n = in.size();
        std::vector<RhythmSlot*> out;
        std::int32_t q = 0;
        // The note slot at i with, when filling, the one rest after it:
        // answers the index past them and their end.
        auto withRest = [&](std::size_t i, std::int64_t* e) {
            // Taking in the rest lets a note played short still pass as a full member of a
            // triplet. A second rest in a row is not taken in.
            std::size_t next = i + 1;
            if (Settings.DurationFill && next < n && !in[next]->heads)
                ++next;
            *e = end[next - 1];
            return next;
        };
        std::size_t i = 0;
        while (i < n) {
            RhythmSlot* S = in[i];
            if (S->heads) {
                std::int64_t e1 = 0, e2 = 0, e3 = 0;
                const std::size_t a = withRest(i, &e1);
                if (a < n && in[a]->heads) {
                    const std::size_t b = withRest(a, &e2);
                    if (b < n && in[b]->heads) {
                        const std::size_t after = withRest(b, &e3);
                        // The first note's length in forty-eighths; the start q is converted from
                        // thirty-seconds by 3 / 2.
                        const std::int32_t t = T(e1) - 3 * q / 2;
                        // The ends must fall on the triplet grid and off the even plain steps.
                        // With 480 ticks to the quarter and resolution 2, ends 160, 320 and 480
                        // from q 0 give T 4, 8 and 12 and Q 2 and 6, so t is 4 and the group is
                        // found. Plain eighths end first at 240, where T is 6, and fail at once.
                        // The group must also start on a multiple of its own length, 2 * t.
                        const bool triplet =
                            (t == 2 || t == 4 || t == 8 || t == 16) && q % (2 * t) == 0 &&
                            IsOddMultipleOf(Q(e1), u) && IsEvenMultipleOf(T(e1), u) &&
                            T(e2) - T(e1) == t && IsOddMultipleOf(Q(e2), u) &&
                            IsEvenMultipleOf(T(e2), u) && T(e3) - T(e2) >= t &&
                            T(end[b]) - T(e2) <= t;
                        if (triplet) {
                            for (RhythmSlot* note : {S, in[a], in[b]}) {
                                note->count = t;
                                note->base = 48;
                                out.push_back(note);
                            }
                            // Three notes of t forty-eighths last 2 * t thirty-seconds: t 4 gives
                            // 8, a quarter.
                            q += 2 * t;
                            // Rests counted with the three notes: only a part
                            // of the last reaching past the group is kept.
                            for (std::size_t k = i + 1; k < after; ++k) {
                                if (in[k]->heads)
                                    continue;
                                if (k == after - 1 && after - 1 > b && Q(end[k]) > q)
                                    continue;
                                FreeSlot(in[k]);
                                // The null tells the test below that this rest is gone, so the
                                // index steps back only to a rest that was kept.
                                in[k] = nullptr;
                            }
                            i = after;
                            if (i > b + 1 && in[i - 1])
                                i = i - 1;  // the kept rest is quantised next
                            continue;
                        }
                    }
                }
            }
            // A triplet group or a borrowed unit may have moved q past this rounded end. Taking
            // the larger of the two keeps the count at 0 or more.
            const std::int32_t qe = std::max(Q(end[i]), q);
            S->count = qe - q;
            S->base = 32;
            if (S->count > 0) {
                out.push_back(S);
                q = qe;
            } else if (!S->heads) {
                FreeSlot(S);
            } else if (!out.empty()) {
                RhythmSlot* prev = out.back();
                // A note rounded to nothing takes one step from the end of the slot before, so q
                // stays right: at resolution 2 a slot of 8 becomes 6 and 2. A triplet slot, or a
                // plain one of a single step, has none to give, and the note's heads join it
                // instead.
                if (prev->base == 32 && prev->count > u) {
                    prev->count -= u;
                    S->count = u;
                    out.push_back(S);
                } else {
                    MergeNoteLists(S, prev);
                    FreeSlot(S);
                }
            } else if (i + 1 < n && in[i + 1]->ticks > R) {
                // The first slot takes one resolution from its successor.
                S->count = std::min(u, M);
                out.push_back(S);
                q = S->count;
            } else if (i + 1 < n) {
                // The position is still 0, so the next slot starts where this note did and takes
                // over its heads; if it was a rest it becomes a note slot.
                MergeNoteLists(S, in[i + 1]);
                FreeSlot(S);
            } else {
                // No slot was kept before this note and none follows, so it fills the whole
                // measure.
                S->count = M;
                out.push_back(S);
                q = M;
            }
            ++i;
        }
        // Relink the slots kept.
        voice->slots = nullptr;
        RhythmSlot** link = &voice->slots;
        for (RhythmSlot* s : out) {
            s->ticks = 0;
            *link = s;
            link = &s->next;
        }
        *link = nullptr;
    }
}

// Lengthens a plain note into the plain rest right after it, as far as the next beat. It works on
// the counts QuantizeVoices has set; triplet slots are passed over but still move the position on.
void CNotationLayout::FillDurations(std::int32_t staff, std::int32_t measure) {
    MeasureRecord& record = Measures[measure];
    const std::int32_t b = record.beatUnit;
    if (b <= 0)
        return;
    for (VoiceList* voice = record.voices[staff]; voice; voice = voice->next) {
        std::int32_t pos96 = 0;
        for (RhythmSlot* s = voice->slots; s; s = s->next) {
            RhythmSlot* rest = s->next;
            if (s->heads && s->base == 32 && rest && !rest->heads && rest->base == 32) {
                const std::int32_t e = (pos96 + In96ths(s)) / 3;
                // The distance from the note's end to the next beat, 0 when it ends on one. With a
                // beat of 8, an end at 6 gives 7 - 13 % 8 = 2, and an end at 8 gives 7 - 15 % 8 =
                // 0.
                const std::int32_t gain = b - 1 - ((e + b - 1) % b);
                if (gain > 0) {
                    if (gain < rest->count) {
                        rest->count -= gain;
                        s->count += gain;
                    } else {
                        s->count += rest->count;
                        // The rest is used up. It is unlinked before it is freed, so the walk goes
                        // on from the slot behind it.
                        s->next = rest->next;
                        FreeSlot(rest);
                    }
                }
            }
            pos96 += In96ths(s);
        }
    }
}

// Cuts the slots of one kind, notes or rests, into values NotatableLength can write; slots of the
// other kind are only counted, to keep the position right. A triplet run is cut in a small meter
// of its own, three beats long, instead of the measure's.
void CNotationLayout::SplitAtMetricPositions(std::int32_t staff, std::int32_t measure, bool notes) {
    MeasureRecord& record = Measures[measure];
    const std::int32_t plainBeat = record.beatUnit;
    const std::int32_t plainCount = record.numerator;
    const bool plainCompound = (record.flags & kMeasureCompound) != 0;
    for (VoiceList* voice = record.voices[staff]; voice; voice = voice->next) {
        std::int32_t b = plainBeat, g = plainCount;
        bool compound = plainCompound;
        std::int32_t base = 32;
        std::int32_t p = 0;  // in the current base
        std::int32_t groupEnd = 0;
        for (RhythmSlot* s = voice->slots; s; s = s->next) {
            if (s->base == 0)
                continue;
            if (s->base != base) {
                // The position is kept in units of the current base, so it is rescaled when the
                // base changes: 8 thirty-seconds become 8 * 48 / 32 = 12 forty-eighths.
                p = p * s->base / base;
                base = s->base;
                if (base == 32) {
                    b = plainBeat;
                    g = plainCount;
                    compound = plainCompound;
                } else {
                    // The first slot of the run sets the beat, but not below half a plain beat:
                    // with a plain beat of 8, a first slot of 2 still gives 4. The group ends at
                    // the next multiple of three beats, so position 12 with beat 4 gives 24.
                    b = std::max<std::int32_t>(s->count, plainBeat / 2);
                    g = 3;
                    compound = true;
                    groupEnd = b > 0 ? (p / (3 * b) + 1) * 3 * b : p;
                }
            } else if (base != 32 && p == groupEnd && b > 0) {
                // A new group starts inside the same run and may have another beat. With beat 4, a
                // slot of 8 makes it 8 and a slot of 2 makes it 2.
                b = s->count <= b / 2 ? b / 2 : s->count;
                if (b > 0)
                    groupEnd = (p / (3 * b) + 1) * 3 * b;
            }
            const bool hasNotes = s->heads != nullptr;
            if (hasNotes == notes) {
                for (;;) {
                    // The first piece stays in the slot and the remainder goes into a new slot
                    // behind it, which is then cut in turn. In 4/4 a note of 8 at position 12
                    // becomes 4 and 4, meeting at the half measure. The loop ends because the
                    // answer is at least 1 for any positive count.
                    const std::int32_t v = NotatableLength(p, s->count, g, compound, b, hasNotes);
                    if (v <= 0 || v >= s->count)
                        break;
                    auto* rest = m_heap.New<RhythmSlot>();
                    rest->base = s->base;
                    rest->count = s->count - v;
                    rest->next = s->next;
                    s->count = v;
                    s->next = rest;
                    NoteHead** tail = &rest->heads;
                    for (NoteHead* h = s->heads; h; h = h->next) {
                        auto* copy = m_heap.New<NoteHead>();
                        copy->stream = h->stream;
                        copy->eventIndex = h->eventIndex;
                        copy->spelling = h->spelling;
                        copy->tabCell = h->tabCell;
                        copy->percussion = h->percussion;
                        // A piece tied on over the bar line keeps that tie at
                        // the end of the note.
                        copy->flags = static_cast<std::uint8_t>(kHeadTiedFromPrevious |
                                                                (h->flags & kHeadTiedToNext));
                        // Set after the copy has read the flags; otherwise the last piece would
                        // always look tied on to a following note.
                        h->flags |= kHeadTiedToNext;
                        *tail = copy;
                        tail = &copy->next;
                    }
                    p += v;
                    s = rest;
                }
            }
            // Adds the last piece, or the whole slot when it was not cut; the earlier pieces were
            // added in the loop.
            p += s->count;
        }
    }
}

// Walks a voice in time order and remembers the accidental last shown at a staff position. The
// table starts empty for every voice, so a sign in one voice does not hide the same sign in
// another.
void CNotationLayout::MarkRepeatedAccidentals(std::int32_t staff, std::int32_t measure) {
    constexpr std::int32_t kPositions = 77;
    for (VoiceList* voice = Measures[measure].voices[staff]; voice; voice = voice->next) {
        std::uint8_t shown[kPositions] = {};
        for (RhythmSlot* s = voice->slots; s; s = s->next) {
            for (NoteHead* h = s->heads; h; h = h->next) {
                const std::int32_t pos = CleanupPosition(h);
                // Positions off the table (a B sharp below the lowest C, the
                // top of the range) neither hide nor show their sign.
                if (pos < 0 || pos >= kPositions)
                    continue;
                const std::uint8_t accidental = static_cast<std::uint8_t>((h->spelling >> 8) & 0x7F);
                if (h->spelling & 0x8000) {
                    // The head came in with its sign hidden, but another sign was shown at this
                    // position before it, so its own must appear. Clearing the entry lets later
                    // heads that come in hidden stay so.
                    if (shown[pos]) {
                        h->spelling = static_cast<std::uint16_t>(h->spelling & ~0x8000);
                        shown[pos] = 0;
                    }
                } else if (shown[pos] == accidental) {
                    // The same sign already stands here. A code of 0 also matches an empty entry,
                    // so such a head gets the bit at once.
                    h->spelling = static_cast<std::uint16_t>(h->spelling | 0x8000);
                } else {
                    shown[pos] = accidental;
                }
            }
        }
    }
}

}  // namespace notation

namespace notation {

// Packs the notes of several voices into as few as first fit allows. The notes are inserted again
// into a fresh voice and rests are not carried over; they come from what the new voices leave
// empty. With a single voice there is nothing to gain, and it is kept as it is.
void CNotationLayout::RebuildVoices(std::int32_t staff, std::int32_t measure) {
    MeasureRecord& record = Measures[measure];
    VoiceList* old = record.voices[staff];
    if (!old || !old->next)
        return;
    // Made before the try block: if this throws, the record still holds the old chain. From here
    // on only the local pointer does, so both ways out below must free it.
    record.voices[staff] = NewVoice(record.numerator, record.beatUnit, false);
    try {
        for (VoiceList* v = old; v; v = v->next) {
            std::int32_t pos96 = 0;
            for (RhythmSlot* s = v->slots; s; s = s->next) {
                // The position is passed in the slot's own base: 24 ninety-sixths are 8
                // thirty-seconds or 12 forty-eighths.
                if (s->heads && s->base)
                    AddNoteUnit(staff, measure, pos96 * s->base / 96, s);
                pos96 += In96ths(s);
            }
        }
    } catch (...) {
        FreeVoiceChain(old);
        throw;
    }
    FreeVoiceChain(old);
}

// Offers the slot to the voices in order and appends a new one when all refuse. A slot that even a
// fresh voice refuses ends the layout with an error, so no note is dropped silently.
void CNotationLayout::AddNoteUnit(std::int32_t staff, std::int32_t measure, std::int32_t position,
                                  RhythmSlot* slot) {
    MeasureRecord& record = Measures[measure];
    VoiceList** at = &record.voices[staff];
    for (; *at; at = &(*at)->next) {
        if (InsertNoteUnit(*at, position, slot))
            return;
    }
    *at = NewVoice(record.numerator, record.beatUnit, false);
    if (!InsertNoteUnit(*at, position, slot))
        throw LayoutError{kLayoutOutOfMemory};
}

// Puts the slot's heads into the voice at the position, cutting a rest to fit where needed. The
// heads move just before true is returned, so after false the slot still holds them and the caller
// can offer it to another voice.
bool CNotationLayout::InsertNoteUnit(VoiceList* voice, std::int32_t position, RhythmSlot* slot) {
    if (!slot->base || slot->count <= 0)
        return false;
    if (!VoiceTakesChannel(voice, HeadChannel(slot->heads)))
        return false;
    const std::int32_t p96 = position * 96 / slot->base;
    const std::int32_t len96 = In96ths(slot);
    RhythmSlot* prev = nullptr;
    RhythmSlot* target = voice->slots;
    std::int32_t start96 = 0;
    // Finds the slot that covers the position. One that ends exactly there is passed over, so the
    // match is the slot starting at that point.
    while (target && start96 + In96ths(target) <= p96) {
        start96 += In96ths(target);
        prev = target;
        target = target->next;
    }
    if (!target)
        return false;
    const std::int32_t end96 = start96 + In96ths(target);

    if (target->base != slot->base) {
        // A triplet group may open in a plain rest that holds all of it;
        // a plain note never goes into a triplet run.
        if (slot->base != 48 || target->base != 32 || target->heads)
            return false;
        // The slot is taken as one third of its group. A count of 4 forty-eighths is 8
        // ninety-sixths, so the group needs 24, a plain quarter; it must start on a whole
        // thirty-second, or the rest before it would have no exact count.
        const std::int32_t group96 = 3 * len96;
        if (p96 % 3 != 0 || p96 + group96 > end96)
            return false;
        RhythmSlot* before = nullptr;
        // All new slots are made before the list is changed, so a failed allocation leaves the
        // voice's slots as they were.
        RhythmSlot* groupRest = m_heap.New<RhythmSlot>();
        RhythmSlot* after = nullptr;
        try {
            if (p96 > start96)
                before = m_heap.New<RhythmSlot>();
            if (p96 + group96 < end96)
                after = m_heap.New<RhythmSlot>();
        } catch (...) {
            m_heap.Free(before);
            m_heap.Free(groupRest);
            throw;
        }
        if (before) {
            before->base = 32;
            before->count = (p96 - start96) / 3;
            before->next = target;
            if (prev)
                prev->next = before;
            else
                voice->slots = before;
        }
        // In a rest of 96 with the group at 24 and a count of 4, the parts are 8 thirty-seconds
        // before, the note of 4, this rest of 8 for the other two members, and 16 thirty-seconds
        // after. The other members later find this rest in their own base.
        groupRest->base = 48;
        groupRest->count = 2 * slot->count;
        groupRest->next = target->next;
        if (after) {
            after->base = 32;
            after->count = (end96 - p96 - group96) / 3;
            after->next = groupRest->next;
            groupRest->next = after;
        }
        target->base = 48;
        target->count = slot->count;
        target->next = groupRest;
        MergeNoteLists(slot, target);
        return true;
    }

    if (p96 + len96 > end96)
        return false;
    // A slot of exactly the same span takes the heads as a chord, even when it has notes already.
    // Any other span needs a rest that can be cut into the parts before, at and after the note.
    if (p96 != start96 || len96 != end96 - start96) {
        if (target->heads)
            return false;
        // Ninety-sixths in one unit of this base: 3 for thirty-seconds, 2 for forty-eighths.
        const std::int32_t unit96 = 96 / target->base;
        RhythmSlot* before = nullptr;
        RhythmSlot* after = nullptr;
        if (p96 > start96)
            before = m_heap.New<RhythmSlot>();
        try {
            if (p96 + len96 < end96)
                after = m_heap.New<RhythmSlot>();
        } catch (...) {
            m_heap.Free(before);
            throw;
        }
        if (before) {
            before->base = target->base;
            before->count = (p96 - start96) / unit96;
            before->next = target;
            if (prev)
                prev->next = before;
            else
                voice->slots = before;
        }
        if (after) {
            after->base = target->base;
            after->count = (end96 - p96 - len96) / unit96;
            after->next = target->next;
            target->next = after;
        }
        target->count = slot->count;
    }
    MergeNoteLists(slot, target);
    return true;
}

}  // namespace notation

namespace notation {

namespace {

// A voice's current block: one plain slot, or a run of tuplet slots of one
// base taken together; positions in 96ths of a whole note.
struct RestBlock {
    RhythmSlot* first = nullptr;
    RhythmSlot* next = nullptr;  // the slot after the block
    std::int32_t start = 0;
    std::int32_t end = 0;
};

// A run of tuplet slots counts as one block, so voices are compared at its two edges and not at
// points inside it. Without a slot the block is empty and has no next, which ends the walk of
// LinkCoincidentRests.
RestBlock BlockAt(RhythmSlot* slot, std::int32_t start) {
    RestBlock b{slot, nullptr, start, start};
    if (!slot)
        return b;
    b.end += In96ths(slot);
    RhythmSlot* s = slot->next;
    if (slot->base != 32) {
        while (s && s->base == slot->base) {
            b.end += In96ths(s);
            s = s->next;
        }
    }
    b.next = s;
    return b;
}

bool IsPlainRest(const RhythmSlot* s) { return s && !s->heads && s->base == 32; }

}  // namespace

// Walks all voices of the staff in step and links rests that start together, so that the rest of
// one voice can stand for both. The pair is taken in voice order, and the slot to be linked must
// be a plain rest.
void CNotationLayout::LinkCoincidentRests(std::int32_t staff, std::int32_t measure) {
    std::vector<VoiceList*> voices;
    for (VoiceList* v = Measures[measure].voices[staff]; v; v = v->next)
        voices.push_back(v);
    const std::size_t n = voices.size();
    if (n < 2)
        return;
    std::vector<RestBlock> blocks(n);
    for (std::size_t v = 0; v < n; ++v)
        blocks[v] = BlockAt(voices[v]->slots, 0);
    for (;;) {
        for (std::size_t a = 0; a < n; ++a) {
            for (std::size_t b = a + 1; b < n; ++b) {
                if (blocks[a].start != blocks[b].start)
                    continue;
                RhythmSlot* restA = blocks[a].first;
                RhythmSlot* restB = blocks[b].first;
                if (!IsPlainRest(restA) || !restB || restB->heads)
                    continue;
                const std::int32_t lengthA = In96ths(restA);
                bool linked = IsPlainRest(restB) && restB->count == restA->count;
                if (!linked && restA->count >= 8) {
                    // The other voice's slots from here fill the rest exactly.
                    std::int32_t covered = 0;
                    // Notes count here as well as rests. A half rest is 48 ninety-sixths; a
                    // quarter rest and a quarter note in the other voice make 24 + 24 and fill it.
                    // A longer rest in the later voice is not matched against shorter slots in the
                    // earlier one.
                    for (RhythmSlot* s = restB; s && covered < lengthA; s = s->next)
                        covered += In96ths(s);
                    linked = covered == lengthA;
                }
                if (!linked)
                    continue;
                RhythmSlot* tail = restA;
                bool already = false;
                // A new link goes on the end of the chain. With three voices resting alike, the
                // first links to the second; the pair of first and third then hangs the third on
                // the second.
                while (tail->link) {
                    already = already || tail->link == restB;
                    tail = tail->link;
                }
                // The same pair is met again whenever a third voice moves on while both stand
                // still. Linking it twice would close the chain into a ring and the walk above
                // would not end.
                if (already || tail == restB)
                    continue;
                // The voice whose rest is no longer drawn: the end of the
                // chain, a rest starting here like every rest of it.
                std::size_t hidden = a;
                for (std::size_t k = 0; k < n; ++k) {
                    if (blocks[k].first == tail)
                        hidden = k;
                }
                tail->link = restB;
                // The other voices starting here make room over the span:
                // one voice fewer sounds there, and a voice after the one
                // whose rest is no longer drawn moves one place down (its
                // place among the voices when no earlier link counted it).
                for (std::size_t k = 0; k < n; ++k) {
                    if (k == a || k == b || blocks[k].start != blocks[a].start)
                        continue;
                    std::int32_t covered = 0;
                    for (RhythmSlot* s = blocks[k].first; s && covered < lengthA; s = s->next) {
                        covered += In96ths(s);
                        if (s->link)
                            continue;
                        // A count above 0 means an earlier link has stored an index, which must be
                        // lowered further rather than started again from the voice number. With
                        // voices 0, 1 and 2 and the rest of 0 linked to 1, voice 2 gets index 1.
                        std::uint8_t index =
                            s->linkVoiceCount ? s->linkVoiceIndex : static_cast<std::uint8_t>(k);
                        if (k > hidden && index > 0)
                            --index;
                        ++s->linkVoiceCount;
                        s->linkVoiceIndex = index;
                    }
                }
            }
        }
        // The blocks that end first move on; the others keep their start and so match nothing new
        // until they end too. The walk stops as soon as one of the voices due to move has no
        // further slot.
        std::int32_t smallest = blocks[0].end;
        for (const RestBlock& b : blocks)
            smallest = std::min(smallest, b.end);
        bool more = true;
        for (std::size_t v = 0; v < n; ++v) {
            if (blocks[v].end != smallest)
                continue;
            if (!blocks[v].next) {
                more = false;
                break;
            }
            blocks[v] = BlockAt(blocks[v].next, blocks[v].end);
        }
        if (!more)
            return;
    }
}

}  // namespace notation

namespace notation {

// Puts the voices of a staff in order, pair by pair. When channels have voices of their own, the
// lower channel comes first and voices of different channels never trade notes; voices of one
// channel, and all voices otherwise, are ordered by pitch.
void CNotationLayout::OrderVoices(std::int32_t staff, std::int32_t measure) {
    auto hasNotes = [](const VoiceList* v) {
        for (const RhythmSlot* s = v->slots; s; s = s->next) {
            if (s->heads)
                return true;
        }
        return false;
    };
    for (VoiceList* early = Measures[measure].voices[staff]; early; early = early->next) {
        for (VoiceList* late = early->next; late; late = late->next) {
            if (Settings.ChanSeparateVoices && (hasNotes(early) || hasNotes(late))) {
                if (early->channel < late->channel)
                    continue;
                if (early->channel > late->channel) {
                    // The contents are exchanged and the list nodes stay in place, so the outer
                    // walk goes on unharmed. The channel must move with the slots it belongs to.
                    std::swap(early->slots, late->slots);
                    std::swap(early->channel, late->channel);
                    continue;
                }
            }
            OrderVoicePair(early, late);
        }
    }
}

// Walks both voices by time and moves notes so that the earlier voice holds the lower ones.
// Exchanges are made only where both have a slot starting at the same point and in the same base,
// so neither voice's total length changes.
void CNotationLayout::OrderVoicePair(VoiceList* early, VoiceList* late) {
    // Slots that an exchange put next to others: rests of equal base meeting
    // there are merged afterwards.
    std::vector<RhythmSlot*> touched;
    RhythmSlot* a = early->slots;
    RhythmSlot* b = late->slots;
    RhythmSlot* beforeA = nullptr;
    RhythmSlot* beforeB = nullptr;
    std::int32_t pa = 0, pb = 0;
    bool haveThreshold = false;
    std::int32_t threshold = 0;
    while (a && b) {
        if (pa == pb && a->base == b->base) {
            if (!haveThreshold && a->heads && b->heads) {
                // The first point where both start notes: the earlier voice
                // takes the lower notes from here on, and the mean of the two
                // lowest notes decides later points where one voice sounds.
                const std::int32_t low = CleanupPosition(a->heads);
                const std::int32_t high = CleanupPosition(b->heads);
                // The mean rounds up on both sides of zero: 30 and 35 give 66 / 2 = 33, and a sum
                // of -3 gives -1, because the division drops the fraction toward zero.
                threshold = (low + high + (low + high >= 0 ? 1 : 0)) / 2;
                haveThreshold = true;
                if (low > high) {
                    // Both lists have a slot boundary here: exchange the rest
                    // of them.
                    (beforeA ? beforeA->next : early->slots) = b;
                    (beforeB ? beforeB->next : late->slots) = a;
                    std::swap(a, b);
                    touched.insert(touched.end(), {beforeA, beforeB});
                }
            } else if (haveThreshold && !a->heads != !b->heads && a->count == b->count) {
                // One voice sounds alone over a span the other rests: a note
                // on the other side of the threshold moves to that voice.
                RhythmSlot* note = a->heads ? a : b;
                const std::int32_t lowest = CleanupPosition(note->heads);
                if (note == a ? lowest > threshold : lowest < threshold) {
                    // Both slots have the same count, so exchanging the heads alone moves the note
                    // and leaves its rest behind. With threshold 33, a note at 36 leaves the
                    // earlier voice; one at exactly 33 stays where it is.
                    std::swap(a->heads, b->heads);
                    touched.insert(touched.end(), {beforeA, a, beforeB, b});
                }
            }
        }
        const std::int32_t endA = pa + In96ths(a);
        const std::int32_t endB = pb + In96ths(b);
        // Both tests use the ends computed above, so slots ending together are passed together and
        // the walk meets again at a common point.
        if (endA <= endB) {
            beforeA = a;
            a = a->next;
            pa = endA;
        }
        if (endB <= endA) {
            beforeB = b;
            b = b->next;
            pb = endB;
        }
    }
    for (VoiceList* voice : {early, late}) {
        for (RhythmSlot* s = voice->slots; s && s->next;) {
            RhythmSlot* after = s->next;
            const bool near = std::find(touched.begin(), touched.end(), s) != touched.end() ||
                              std::find(touched.begin(), touched.end(), after) != touched.end();
            // Only rests next to an exchange are joined, so cuts made elsewhere stay. Rests
            // carrying a link are left alone. After a join the same slot is tested again and can
            // take in a further rest.
            if (near && !s->heads && !after->heads && s->base == after->base && !s->link &&
                !after->link) {
                s->count += after->count;
                s->next = after->next;
                FreeSlot(after);
                continue;
            }
            s = after;
        }
    }
}

}  // namespace notation
