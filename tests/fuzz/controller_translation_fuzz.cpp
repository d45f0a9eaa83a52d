// Fuzz target: arbitrary runs of controllers, program changes and notes on
// all channels, read into a stream through the bank-select folding and the
// parameter-number translator (and fed live to a second translator), plus
// patch events of any bank and method expanded, sent and inserted. Nothing
// produced may carry a MIDI data byte above 127, and the 14-bit fields stay
// within 14 bits.
#include <cstddef>
#include <cstdint>

#include "midi/translate/bank_select.h"
#include "midi/translate/rpn_translator.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_stream_track.h"

namespace {

struct TranslationFuzzReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::uint8_t data7() { return byte() & 0x7F; }
};

class TranslationFuzzPort final : public IMidiShortMsgOut {
public:
    bool SendShortMsg(std::uint32_t message) override {
        FUZZ_CHECK((message & 0x80) != 0);
        FUZZ_CHECK(((message >> 8) & 0xFF) <= 127);
        FUZZ_CHECK(((message >> 16) & 0xFF) <= 127);
        FUZZ_CHECK((message >> 24) == 0);
        return true;
    }
};

void CheckEvent(const CEvent& e) {
    switch (e.GetKind()) {
        case CEvent::CONTROL:
            FUZZ_CHECK(e.GetControlNumber() <= 127 && e.GetControlValue() <= 127);
            break;
        case CEvent::PATCH:
            FUZZ_CHECK(e.GetPatchNumber() <= 127 || e.GetPatchNumber() == 0xFF);
            FUZZ_CHECK(e.GetBankMethod() <= 3);
            FUZZ_CHECK(e.GetBank() >= -1);
            break;
        case CEvent::RPN:
        case CEvent::NRPN: {
            int flag = 0;
            FUZZ_CHECK(e.GetControlNumber() <= 16383);
            FUZZ_CHECK(e.GetControlValue(&flag) <= 16383);
            FUZZ_CHECK(flag == 1);
            break;
        }
        case CEvent::NOTE:
            FUZZ_CHECK(e.GetKey() <= 127 && e.GetVelocity() <= 127);
            break;
        default:
            FUZZ_CHECK(false);
    }
}

// Every way a patch event leaves again: as events, sent at once, and
// inserted ahead of its time into a scratch stream.
void CheckPatchOutputs(const CEvent& patch, CStream* scratch) {
    CEvent out[3];
    const int n = ExpandPatchToEvents(patch, out);
    FUZZ_CHECK(n >= 0 && n <= 3);
    for (int i = 0; i < n; ++i)
        CheckEvent(out[i]);
    TranslationFuzzPort port;
    SendPatchMessages(patch, patch.GetChannel(), port);
    scratch->DeleteAllEvents();
    InsertPatchMessagesForEvent(patch, scratch, 0);
    FUZZ_CHECK(scratch->GetEventCount() <= 3);
    for (std::int32_t i = 0; i < scratch->GetEventCount(); ++i)
        CheckEvent(*scratch->GetEvent(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexil_test::FakeProject project;
    vexil_test::FakeStreamTrack track(&project);
    CStream* stream = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    CStream* scratch = CStream::CreateStream(&track, 0, CStream::kTrackStream);
    FUZZ_CHECK(stream && scratch);

    TranslationFuzzReader in{data, size};
    CRpnTranslator reading;
    CRpnTranslator live;
    CEvent pending;
    std::int32_t tick = 0;
    while (in.more()) {
        const std::uint8_t op = in.byte();
        const auto channel = static_cast<std::uint8_t>(op & 0x0F);
        tick += in.byte() * ((op & 0x10) ? 16 : 1);
        switch ((op >> 5) % 4) {
            case 0: {
                const std::int32_t number = in.data7();
                const std::int32_t value = in.data7();
                const int r = reading.FeedToStream(stream, stream->GetEventCount(), tick, 0, channel,
                                                   number, value);
                FUZZ_CHECK(r >= 0 && r <= 2);
                CEvent out;
                const int l = live.FeedInput(tick, 0, channel, number, value, pending, out);
                FUZZ_CHECK(l >= 0 && l <= 2);
                if (l == CRpnTranslator::kAddOut) {
                    CheckEvent(out);
                    pending = out;
                } else if (l == CRpnTranslator::kUpdatedPrevious) {
                    CheckEvent(pending);
                }
                break;
            }
            case 1: {
                CEvent patch(static_cast<std::uint8_t>(CEvent::PATCH | channel), -1, 0);
                patch.SetPatch(in.data7(), 0, -1);
                patch.SetTick(tick);
                FUZZ_CHECK(FoldBankSelectIntoPatch(patch, stream, stream->GetEventCount(),
                                                   (op & 0x80) != 0) == 1);
                break;
            }
            case 2: {
                CEvent note(static_cast<std::uint8_t>(CEvent::NOTE | channel));
                note.SetKey(in.data7());
                note.SetVelocity(in.data7());
                note.SetTick(tick);
                FUZZ_CHECK(stream->InsertEvent(stream->GetEventCount(), note) == 1);
                break;
            }
            default: {
                // A patch event of any bank and method, as a file may hold.
                CEvent patch(static_cast<std::uint8_t>(CEvent::PATCH | channel), -1, 0);
                const auto bank = static_cast<std::int16_t>(in.byte() | in.byte() << 8);
                patch.SetPatch(in.byte(), 0, bank);
                patch.SetPatchMethod(in.byte() % 6);
                patch.SetTick(tick);
                CheckPatchOutputs(patch, scratch);
                break;
            }
        }
    }
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        const CEvent& e = *stream->GetEvent(i);
        CheckEvent(e);
        if (e.GetKind() == CEvent::PATCH)
            CheckPatchOutputs(e, scratch);
    }
    CStream::DestroyStream(scratch);
    CStream::DestroyStream(stream);
    return 0;
}
