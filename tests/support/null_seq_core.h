// An ISeqCore that does nothing and answers zero everywhere, for tests that
// need a core only for a few operations: they derive and override those.
#pragma once

#include "interfaces/seq_core.h"

namespace vexil_test {

// Stubs the sequencer core so that a derived test class need override only the calls it cares
// about. Each method value-initialises its result, which gives 0 for the integer types and null
// for the pointer types. Arguments are never read, stored or written through, so no call affects a
// later one and there is no order of calls to keep. A getter therefore does not return what a
// setter was given; a test that needs the two to agree overrides both.
class NullSeqCore : public ISeqCore {
public:
    // The host is not kept and neither event is signalled, so code that waits on one of them needs
    // an override that signals it.
    std::int32_t Init(ISeqHost*, platform::Event*, platform::Event*) override { return {}; }
    std::int32_t CloseAll() override { return {}; }
    // Null here and from GetInputRing, so a test whose code reads packets or input must supply a
    // block or ring of its own.
    seqpkt::PlayPacketBlock* GetPlayPackets() override { return {}; }
    seqpkt::InputRing* GetInputRing() override { return {}; }
    // Zero is MMSYSERR_NOERROR, so opening appears to succeed while the handle behind the first
    // argument stays as the caller left it. InOpen behaves the same way.
    MMRESULT OutOpen(HMIDIOUT*, std::uint32_t) override { return {}; }
    MMRESULT OutClose(HMIDIOUT) override { return {}; }
    // The header is left alone, so MHDR_PREPARED does not appear in its flags despite the success
    // result.
    MMRESULT OutPrepareHeader(HMIDIOUT, MIDIHDR*) override { return {}; }
    MMRESULT OutUnprepareHeader(HMIDIOUT, MIDIHDR*) override { return {}; }
    MMRESULT OutShortMsg(HMIDIOUT, std::uint32_t) override { return {}; }
    MMRESULT OutShortMsg2(HMIDIOUT, std::uint32_t, std::uint8_t) override { return {}; }
    MMRESULT OutShortMsg3(HMIDIOUT, std::uint32_t, std::uint8_t, std::uint8_t) override {
        return {};
    }
    // Nothing marks the header MHDR_DONE and no completion is reported. A sender that waits for
    // its buffer to come back needs an override.
    MMRESULT OutLongMsg(HMIDIOUT, MIDIHDR*) override { return {}; }
    MMRESULT OutReset(HMIDIOUT) override { return {}; }
    MMRESULT OutCachePatches(HMIDIOUT, std::uint32_t, std::uint16_t*, std::uint32_t) override {
        return {};
    }
    MMRESULT OutCacheDrumPatches(HMIDIOUT, std::uint32_t, std::uint16_t*, std::uint32_t) override {
        return {};
    }
    // The id is not written although the result reads as success, so the caller's variable should
    // have a value beforehand. The same holds for InGetId.
    MMRESULT OutGetId(HMIDIOUT, std::uint32_t*) override { return {}; }
    MMRESULT InOpen(HMIDIIN*, std::uint32_t) override { return {}; }
    MMRESULT InClose(HMIDIIN) override { return {}; }
    MMRESULT InStart(HMIDIIN) override { return {}; }
    MMRESULT InStop(HMIDIIN) override { return {}; }
    MMRESULT InGetId(HMIDIIN, std::uint32_t*) override { return {}; }
    std::uint32_t GetMidiActivity(std::uint32_t) override { return {}; }
    std::int32_t SetSyncMode(std::int32_t, const SyncStartParams*) override { return {}; }
    std::int32_t Locate(std::int32_t) override { return {}; }
    std::int32_t Play(std::int32_t) override { return {}; }
    std::int32_t Stop() override { return {}; }
    std::int32_t ArmSync() override { return {}; }
    // The value behind the pointer stays unwritten; only the 0 result reaches the caller.
    std::int32_t TakePendingLocate(std::int32_t*) override { return {}; }
    // This and HasSyncStopped both answer 0, before and after Play or Stop. A test that polls for
    // a change has to keep that state itself.
    std::int32_t HasSyncStarted() override { return {}; }
    std::int32_t HasSyncStopped() override { return {}; }
    std::int32_t GetSyncPosition() override { return {}; }
    // Zero however often it is asked, so a loop that runs until the result is nonzero does not end
    // with this default.
    std::int32_t IsDrained() override { return {}; }
    std::int32_t SetInputActive(std::int32_t) override { return {}; }
    std::int32_t SetTrackMute(std::int32_t, std::int32_t, std::int32_t) override { return {}; }
    std::int32_t SetTrackKeyOffset(std::int32_t, std::int32_t) override { return {}; }
    std::int32_t SetTrackKeyOffset2(std::int32_t, std::int32_t) override { return {}; }
    std::int32_t SetTrackVelocityOffset(std::int32_t, std::int32_t) override { return {}; }
    std::int32_t SetTrackVelocityOffset2(std::int32_t, std::int32_t) override { return {}; }
    std::int32_t SetTrackNoteFilter(std::int32_t, std::int32_t, std::int32_t,
                                    std::int32_t) override {
        return {};
    }
    std::int32_t SetTrackKeyAftertouchFilter(std::int32_t, std::int32_t, std::int32_t,
                                             std::int32_t) override {
        return {};
    }
    std::int32_t SetTrackControllerFilter(std::int32_t, std::int32_t, std::int32_t,
                                          std::int32_t) override {
        return {};
    }
    std::int32_t SetTrackRpnFilter(std::int32_t, std::int32_t, std::int32_t,
                                   std::int32_t) override {
        return {};
    }
    std::int32_t SetTrackNrpnFilter(std::int32_t, std::int32_t, std::int32_t,
                                    std::int32_t) override {
        return {};
    }
    std::int32_t SetTrackWheelFilter(std::int32_t, std::int32_t, std::int32_t) override {
        return {};
    }
    std::int32_t SetTrackChannelAftertouchFilter(std::int32_t, std::int32_t,
                                                 std::int32_t) override {
        return {};
    }
    std::int32_t SetTempo(std::int32_t) override { return {}; }
    std::int32_t SetSyncRate(std::int32_t) override { return {}; }
    std::int32_t SetTicksPerQuarter(std::int32_t) override { return {}; }
    std::uint32_t SetClockBase(std::uint32_t) override { return {}; }
    std::int32_t SetBeatsPerMeasure(std::int32_t) override { return {}; }
    std::int32_t SetClocksPerBeat(std::int32_t) override { return {}; }
    std::int32_t StartClick(std::int32_t, const ClickSettings*) override { return {}; }
    std::int32_t StopClick() override { return {}; }
    // The value is dropped: SetLeadIn(2) followed by GetLeadIn() gives 0.
    std::int32_t SetLeadIn(std::int32_t) override { return {}; }
    std::int32_t GetLeadIn() override { return {}; }
    std::uint32_t GetClockPosition() override { return {}; }
    std::uint32_t GetClockIncrement() override { return {}; }
    std::uint32_t GetClockTicksPerQuarter() override { return {}; }
    std::int32_t SetAudioStartNotify(std::int32_t) override { return {}; }
    std::int32_t SetSpareWord(std::int32_t) override { return {}; }
    // The link is neither kept nor called, and null comes back even if another link was passed
    // earlier. Its ownership stays with the caller.
    ISeqAudioLink* SetAudioLink(ISeqAudioLink*) override { return {}; }
    std::int32_t ClockStop() override { return {}; }
    // Virtual time does not move: after ClockAdvance(10) both the result and GetClockPosition()
    // are 0.
    std::uint32_t ClockAdvance(std::uint32_t) override { return {}; }
    std::uint32_t ClockSetPosition(std::uint32_t) override { return {}; }
    std::uint32_t ClockJump(std::uint32_t) override { return {}; }
    std::uint32_t ClockSetBase(std::uint32_t) override { return {}; }
    std::int32_t ClockRun() override { return {}; }
    std::int32_t SetSyncOutputs(std::int32_t, std::int32_t, std::int32_t, const HMIDIOUT*,
                                std::int32_t, std::int32_t, const HMIDIOUT*) override {
        return {};
    }
    std::uint32_t SetRecordKinds(std::uint32_t) override { return {}; }
    // Flags are not remembered per port, so GetInPortFlags gives 0 for a port whose flags were
    // just set.
    std::uint32_t SetInPortFlags(HMIDIIN, std::uint32_t) override { return {}; }
    std::uint32_t GetInPortFlags(HMIDIIN) override { return {}; }
    std::int32_t ClearInPortFlags() override { return {}; }
    std::int32_t SetLoopRange(std::int32_t, std::int32_t, std::int32_t) override { return {}; }
    std::int32_t ArmKeyBindings(SeqWindow, std::uint32_t, std::int32_t) override { return {}; }
    std::int32_t DisarmKeyBindings() override { return {}; }
    std::int32_t GetLastNote(std::int32_t*, std::int32_t*) override { return {}; }
    // The window is not kept and no message is sent to it.
    std::int32_t SetTimeCodeNotify(SeqWindow, std::uint32_t) override { return {}; }
    std::int32_t ClearTimeCodeNotify() override { return {}; }
    std::int32_t SysxInAlloc(std::int32_t) override { return {}; }
    std::int32_t SysxInPrime(std::int32_t, HMIDIIN, std::int32_t) override { return {}; }
    std::int32_t SysxInReset(HMIDIIN) override { return {}; }
    // Neither the buffer nor the length is written, so a caller must not take the length as valid
    // after this call.
    std::int32_t SysxInGet(std::uint8_t*, std::int32_t*, std::int32_t) override { return {}; }
    // A loop that fetches until this is nonzero would not end, since SysxInGet changes nothing. A
    // test of such a loop overrides both.
    std::int32_t SysxInIsEmpty() override { return {}; }
    std::int32_t SysxInFree() override { return {}; }
    // The bytes are not copied or looked at, so the buffer may be released as soon as the call
    // returns.
    std::int32_t OutLongMsgSync(HMIDIOUT, const std::uint8_t*, std::int32_t) override { return {}; }
    std::int32_t SysxEchoAlloc(std::int32_t, std::int32_t) override { return {}; }
    std::int32_t SysxEchoPrime(std::int32_t, HMIDIOUT, std::int32_t) override { return {}; }
    std::int32_t SysxEchoFree() override { return {}; }
    // The records are not read, so a null pointer is accepted with any count.
    std::int32_t ScheduleDelayedSends(std::int32_t, const DelayedSendRecord*) override {
        return {};
    }
    std::int32_t SetIgnoreInTimeStamps(std::int32_t) override { return {}; }
    std::int32_t SetStateWord(std::int32_t) override { return {}; }
    std::int32_t GetStateWord() override { return {}; }
    std::int32_t FlushStep() override { return {}; }
    std::int32_t AddEchoTarget(HMIDIOUT) override { return {}; }
    std::int32_t RemoveEchoTarget(HMIDIOUT) override { return {}; }
    std::int32_t ClearEchoTargets() override { return {}; }
    // Stays at 0 after Locate or Play, so a test that follows the play position supplies its own
    // ticks.
    std::int32_t GetPlayTick() override { return {}; }
};

}  // namespace vexil_test
