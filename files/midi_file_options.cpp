/*
 * Holds the MIDI file options in one shared struct, filled from the stored settings on the first
 * read, and works out whether an export needs a lead-in for reset messages. ReadMidiFileOptions
 * has to run before GetMidiFileOptions, which only hands out the struct as it stands;
 * ComputeResetLeadIn makes that call itself. The lead-in test looks up banks by number and
 * compares their bytes with a table of known resets, then measures how far the first sounding
 * event is from the start.
 */
#include "files/midi_file_options.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "files/midi_export_copy.h"
#include "foundation/settings/ui_hooks.h"
#include "midi/core/seq_options.h"
#include "midi/sysx/sysx_bank.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"

namespace {

MidiFileOptions g_options;
bool g_optionsRead = false;

std::int32_t Flag(const char16_t* key, std::int32_t defaultValue) {
    return GetSeqOptionInt(key, defaultValue) != 0 ? 1 : 0;
}

// `length` counts the bytes in use. Shorter messages leave the rest of the array zero, so a wrong
// length would keep a real bank from matching.
struct ResetMessage {
    const char16_t* name;
    std::array<std::uint8_t, 11> bytes;
    std::uint32_t length;
};
constexpr ResetMessage kResets[] = {
    {u"Turn General MIDI System On", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 6},
    {u"GS Reset", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 11},
    {u"XG Reset", {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, 9},
    {u"System Mode Set", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x00, 0x01, 0xF7}, 11},
};

// Events that sound, for where the music starts.
bool IsSounding(std::uint8_t kind) {
    return kind == CEvent::NOTE || kind == CEvent::KEYAFT || kind == CEvent::CHANAFT || kind == CEvent::WHEEL;
}

// A bank reference event names its bank in its 16-bit value.
std::int32_t BankNumberOf(const CEvent& event) {
    // Low byte first: data bytes 5 and 1 give 5 + 256 = 261.
    return event.GetData()[0] | (event.GetData()[1] << 8);
}

}  // namespace

void ReadMidiFileOptions() {
    // Later changes to the stored settings go unnoticed here until ResetMidiFileOptions clears the
    // flag.
    if (g_optionsRead)
        return;
    g_options.rolandStyleLyrics = Flag(u"RolandStyleLyrics", 1);
    g_options.generalMidiFiles = Flag(u"GeneralMidiSMFs", 1);
    g_options.sysxBanksInSetup = Flag(u"UseSysxBanksInSetup", 1);
    g_options.bankSysxInSameBeat = Flag(u"BankSysxInSameBeat", 0);
    g_options.forceGmSystem = Flag(u"ForceGMSystem", IsJapaneseUI() ? 1 : 0);
    g_options.useCableMetaEvents = Flag(u"UseCableMetaEvents", 0);
    const std::int32_t lyricTrack = GetSeqOptionInt(u"LyricTrack", 4);
    // The setting counts from 1, the field from 0: the default 4 becomes 3, while 0 gives 0 and
    // 300 gives 255.
    g_options.lyricTrack = std::clamp(lyricTrack, 1, 256) - 1;
    g_optionsRead = true;
}

const MidiFileOptions& GetMidiFileOptions() {
    return g_options;
}

void ResetMidiFileOptions() {
    g_options = MidiFileOptions{};
    g_optionsRead = false;
}

std::int32_t GetUseCableMetaEvents() {
    // Until the full read, each call fetches this one setting afresh and leaves the flag unset, so
    // the other options still get loaded later.
    if (!g_optionsRead)
        g_options.useCableMetaEvents = Flag(u"UseCableMetaEvents", 0);
    return g_options.useCableMetaEvents;
}

void SetUseCableMetaEvents(std::int32_t value) {
    g_options.useCableMetaEvents = value != 0 ? 1 : 0;
    SetSeqOptionInt(u"UseCableMetaEvents", g_options.useCableMetaEvents);
}

std::int32_t SysxBankDataEquals(const CSysxBank* bank, const std::uint8_t* bytes, std::uint32_t length) {
    if (!bank || bank->GetSize() != length)
        return 0;
    // Two empty messages match without memcmp being called.
    return length == 0 || std::memcmp(bank->GetData(), bytes, length) == 0 ? 1 : 0;
}

// With `name` set, a match also renames the bank, so pure tests must pass false. A null bank gives
// 0, which lets callers pass a failed lookup straight in.
std::int32_t IsSystemResetBank(CSysxBank* bank, bool name) {
    if (!bank)
        return 0;
    for (const ResetMessage& reset : kResets) {
        if (SysxBankDataEquals(bank, reset.bytes.data(), reset.length)) {
            if (name)
                bank->SetName(reset.name);
            return 1;
        }
    }
    return 0;
}

CSysxBank* FindSysxBankByNumber(CSeq* seq, std::int32_t number) {
    return seq ? dynamic_cast<CSysxBank*>(seq->FindSysxBank(number)) : nullptr;
}

// The shifts are written only when the result is 1, so callers must initialise them; either
// pointer may be null.
std::int32_t ComputeResetLeadIn(CSeq* seq, std::int32_t* tickShift, std::int32_t* measureShift) {
    ReadMidiFileOptions();
    if (!seq || !GetMidiFileOptions().generalMidiFiles)
        return 0;
    bool resets = false;
    bool needed = false;
    // `seen` ends the search once every counted bank has been found, rather than trying all
    // numbers up to the limit.
    for (std::int32_t n = 0, seen = 0; n < ISysxBank::kSysxBankLimit && seen < seq->GetSysxBankCount(); ++n) {
        CSysxBank* bank = FindSysxBankByNumber(seq, n);
        if (!bank)
            continue;
        ++seen;
        if (IsSystemResetBank(bank, false)) {
            resets = true;
            needed = needed || bank->IsAutoSend();
        }
    }
    std::int64_t firstSound = std::numeric_limits<std::int64_t>::max();
    // With no reset bank in the project, no event can refer to one, so the scan is skipped.
    if (resets) {
        for (const std::int32_t id : seq->GetAllTrackIds()) {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrackById(id, &track)) || !track || track->IsSpecial())
                continue;
            // Whole ticks to 48.16, to match the event times.
            const std::int64_t offset = std::int64_t{track->GetStrip().timeOffset} << 16;
            for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
                CStream* stream = track->GetStreamAt(s);
                if (!stream)
                    continue;
                for (std::int32_t e = 0; e < stream->GetEventCount(); ++e) {
                    CXTime at;
                    CEvent* event = stream->GetEventAndTime(e, &at);
                    if (!event || !stream->ContainsTime(at))
                        continue;
                    const std::int64_t tick = RoundToWholeTicks(at.GetTicks64() + offset);
                    if (IsSounding(event->GetKind())) {
                        firstSound = std::min(firstSound, tick);
                    } else if (event->GetKind() == CEvent::SYSX && tick == 0 &&
                               IsSystemResetBank(FindSysxBankByNumber(seq, BankNumberOf(*event)), false)) {
                        // A reset placed at tick 0 after offset and rounding counts even if its
                        // bank is not sent automatically.
                        needed = true;
                    }
                }
            }
        }
    }
    if (needed && (tickShift || measureShift)) {
        CMeterMap* meters = seq->GetMeterMap();
        const CMeterEntry* first = meters ? meters->GetEntry(0) : nullptr;
        const std::int32_t perBeat = first ? first->ticksPerBeat : 960;
        // At least 1, or the loop below would never advance.
        const std::int32_t perMeasure = std::max(first ? first->ticksPerMeasure : 3840, 1);
        const std::int32_t sound =
            firstSound == std::numeric_limits<std::int64_t>::max()
                ? 0
                : static_cast<std::int32_t>(std::clamp<std::int64_t>(firstSound, 0, 0x7FFFFFFF));
        std::int32_t start = 0;
        if (meters)
            meters->MbtToTicks(&start, meters->TicksToMeasure(sound), 1, 0);
        std::int32_t ticks = 0;
        std::int32_t measures = 0;
        // Adds whole measures until the measure holding the first sound starts four beats in or
        // later. From 0 at 960 ticks per beat, 4/4 needs one measure (3840) and 3/4 needs two
        // (5760). Music already starting at 3840 gets a shift of 0, though the result is still 1.
        while (std::int64_t{start} + ticks < std::int64_t{4} * perBeat) {
            ticks += perMeasure;
            ++measures;
        }
        if (tickShift)
            *tickShift = ticks;
        if (measureShift)
            *measureShift = measures;
    }
    return needed ? 1 : 0;
}
