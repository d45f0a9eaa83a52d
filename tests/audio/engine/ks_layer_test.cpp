// The kernel-streaming layer and its filter and pin wrappers over a scripted system.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/engine/ks_filter.h"
#include "audio/engine/ks_layer.h"
#include "platform/system/clock.h"
#include "tests/support/fake_ks_access.h"

namespace {

using vexil::test::FakeKsAccess;
using vexil::test::FakeKsFilterSpec;
using vexil::test::FakeKsPinSpec;
using vexil::test::KsIdentifierItem;
using vexil::test::KsMulti;
using vexil::test::KsRangeItem;
using vexil::test::KsRangeSpec;

// Runs the kernel-streaming layer, its filter and its pins against a FakeKsAccess that plays the
// system and the driver. Tests fill the fake with filter and pin specs, load the library through
// it, and then either ask the layer for its filter lists or open one filter directly and create a
// pin on it. What the code sent is read back from the fake's open pins, submissions and pending
// count. The fake has to exist before the first layer call, and the specs have to be in it before
// enumeration.
std::vector<std::u16string> ksNames(const KsFilterList& list) {
    std::vector<std::u16string> out;
    for (const auto& f : list) {
        out.push_back(f->Interface().friendlyName);
    }
    return out;
}

// Fills the derived fields from the three inputs: 6 channels of 16 bits give a block of 12 bytes,
// and at 48000 Hz that makes 576000 bytes per second.
WAVEFORMATEX ksPcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

// The one PCM filter of a fake holding `spec`, opened with its pins read.
std::unique_ptr<CPCMAudioFilter> ksOpenFilter(FakeKsAccess& fake, FakeKsFilterSpec spec) {
    fake.filters.push_back(std::move(spec));
    auto list = fake.EnumerateInterfaces(KSCATEGORY_AUDIO);
    // The spec was appended last, so the last interface listed is its filter. This goes straight
    // to the fake's interface list and skips the layer's own filtering. Callers load the library
    // first.
    auto filter = std::make_unique<CPCMAudioFilter>(list.back());
    EXPECT_TRUE(filter->Open());
    filter->EnumeratePins();
    return filter;
}

// The missing render side is reported once. The first request fails and leaves the caller's
// pointer null, while the second succeeds with an empty render list and still delivers the capture
// filter, so callers must cope with an empty list after S_OK.
TEST(KsLayer, NoRenderFilterFailsTheFirstListRequestOnly) {
    FakeKsAccess fake;
    FakeKsFilterSpec mic{u"Mic"};
    mic.render = false;
    mic.capture = true;
    // A capture filter needs a pin whose data flows out of the filter; the spec's default pin
    // flows the other way.
    mic.pins[0].dataFlow = KSPIN_DATAFLOW_OUT;
    fake.filters.push_back(mic);
    ASSERT_TRUE(LoadKernelStreamingLibraries());

    KsFilterList* render = nullptr;
    KsFilterList* capture = nullptr;
    EXPECT_EQ(KsGetFilterLists(&render, &capture), E_FAIL);
    EXPECT_EQ(render, nullptr);
    EXPECT_EQ(KsGetFilterLists(&render, &capture), S_OK);
    ASSERT_NE(render, nullptr);
    EXPECT_TRUE(render->empty());
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(ksNames(*capture), std::vector<std::u16string>{u"Mic"});
}

// Four filters are dropped or kept by name, alias flags and pins. "ATI Rage Fury Pro" goes, but
// "ATI Radeon" and "Rage without the maker" stay, so neither word alone is enough to exclude a
// card.
TEST(KsLayer, EnumerationLeavesOutRageCardsAndRemovedAliases) {
    FakeKsAccess fake;
    fake.filters.push_back({u"ATI Rage Fury Pro"});
    fake.filters.push_back({u"ATI Radeon"});
    FakeKsFilterSpec removed{u"Unplugged"};
    // The alias is active and removed at once, which shows that the removed flag wins over the
    // active one.
    removed.renderAliasFlags = SPINT_ACTIVE | SPINT_REMOVED;
    fake.filters.push_back(removed);
    fake.filters.push_back({u"Rage without the maker"});
    FakeKsFilterSpec noPins{u"Nothing usable"};
    // An interface identifier stands where a medium is expected, so the only pin is unusable, and
    // a filter left without pins is not listed.
    noPins.pins[0].mediums = KsMulti({KsIdentifierItem(KSINTERFACESETID_Standard, 0)});
    fake.filters.push_back(noPins);

    KsFilterList* render = nullptr;
    ASSERT_TRUE(KsIsAvailable());
    ASSERT_EQ(KsGetFilterLists(&render, nullptr), S_OK);
    EXPECT_EQ(ksNames(*render),
              (std::vector<std::u16string>{u"ATI Radeon", u"Rage without the maker"}));
}

// Availability needs both the library and at least one filter. The first block has a filter but no
// library; the second loads the library but finds no filter, so loaded and available give
// different answers.
TEST(KsLayer, UnavailableWithoutTheLibraryOrAnyFilter) {
    {
        FakeKsAccess fake;
        fake.libraryPresent = false;
        fake.filters.push_back({u"Card"});
        EXPECT_FALSE(LoadKernelStreamingLibraries());
        EXPECT_FALSE(KsIsAvailable());
    }
    {
        FakeKsAccess fake;
        EXPECT_FALSE(KsIsAvailable());
        EXPECT_TRUE(KsIsLoaded());
    }
}

// The observer is a plain function without a context argument, so the lines it collects have to
// live at namespace scope. The test clears them before it installs the observer.
std::vector<std::pair<std::uint32_t, std::u16string>> ksLogLines;

void ksLogRecord(std::uint32_t level, const std::u16string& text) {
    ksLogLines.emplace_back(level, text);
}

TEST(KsLayer, EnumerationListsEachFiltersViablePinsForDiagnostics) {
    FakeKsAccess fake;
    FakeKsFilterSpec card{u"Card"};
    FakeKsPinSpec output;
    output.dataFlow = KSPIN_DATAFLOW_OUT;
    card.pins.push_back(output);
    fake.filters.push_back(card);
    ksLogLines.clear();
    SetKsLogObserver(&ksLogRecord);
    ASSERT_TRUE(LoadKernelStreamingLibraries());
    KsFilterList* render = nullptr;
    ASSERT_EQ(KsGetFilterLists(&render, nullptr), S_OK);
    // The observer is taken off before the checks, so a failing assertion below cannot leave it
    // installed for later tests.
    SetKsLogObserver(nullptr);

    ASSERT_EQ(render->size(), 1u);
    const CKsFilter& filter = *render->front();
    // Only the first five lines are compared, and the minimum keeps the range inside the vector
    // when fewer were logged, so a short log fails the comparison instead of reading past the end.
    const std::vector<std::pair<std::uint32_t, std::u16string>> render_lines(
        ksLogLines.begin(), ksLogLines.begin() + std::min<std::size_t>(5, ksLogLines.size()));
    const std::vector<std::pair<std::uint32_t, std::u16string>> expected{
        {kKsLogPins, u"Filter Card"},
        {kKsLogPins, u"Viable Render Sink Pins 0"},
        {kKsLogPins, u"Viable Render Source Pins"},
        {kKsLogPins, u"Viable Capture Pins: 1"},
        {kKsLogPins, u"Viable Capture Source Pins"},
    };
    EXPECT_EQ(render_lines, expected);
    // Listing leaves the lists as enumeration made them.
    EXPECT_EQ(filter.renderSinkPins.size(), 1u);
    EXPECT_EQ(filter.capturePins.size(), 1u);
    // The pin lines lie above the current log level, yet the observer received them, so it is not
    // bound by that level.
    EXPECT_GT(kKsLogPins, KsLogLevel());
}

TEST(KsLayer, SyncRequestAnswersSizeQueriesAndFailures) {
    FakeKsAccess fake;
    fake.filters.push_back({u"Card"});
    ASSERT_TRUE(LoadKernelStreamingLibraries());
    KSHANDLE filter = fake.OpenFilter(fake.EnumerateInterfaces(KSCATEGORY_AUDIO)[0].devicePath);

    KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, 0, 0};
    std::uint32_t returned = 0;
    // A null buffer of length zero asks for the size. The call succeeds and returns the bytes
    // needed, here one list header plus one audio range.
    EXPECT_TRUE(KsSyncDeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request,
                                      nullptr, 0, &returned));
    EXPECT_EQ(returned, sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO));

    // Too small a buffer is a failure, not a size query.
    std::uint8_t small[8];
    // The 99 makes the reset visible: a failed call has to write 0 to the count and not leave the
    // old value there.
    returned = 99;
    EXPECT_FALSE(KsSyncDeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request,
                                       small, sizeof small, &returned));
    EXPECT_EQ(returned, 0u);
    // An empty handle fails too, and the null count pointer shows that callers may leave that
    // argument out.
    EXPECT_FALSE(KsSyncDeviceIoControl(KSHANDLE{}, IOCTL_KS_PROPERTY, &request, sizeof request,
                                       nullptr, 0, nullptr));
}

// At most 16 synchronous requests can be outstanding. Sixteen threads each block in one request
// that the fake holds back, and the main thread then tries one more, which must fail immediately
// and not wait for a free place.
TEST(KsLayer, SeventeenthOutstandingRequestFailsAtOnce) {
    FakeKsAccess fake;
    fake.filters.push_back({u"Card"});
    ASSERT_TRUE(LoadKernelStreamingLibraries());
    KSHANDLE filter = fake.OpenFilter(fake.EnumerateInterfaces(KSCATEGORY_AUDIO)[0].devicePath);
    fake.propertiesPending = true;

    std::atomic<int> succeeded{0};
    std::vector<std::thread> waiting;
    for (int i = 0; i < 16; ++i) {
        waiting.emplace_back([&] {
            KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET}, 0, 0};
            std::uint32_t count = 0;
            if (KsSyncDeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, &count,
                                      4, nullptr)) {
                succeeded.fetch_add(1);
            }
        });
    }
    // All sixteen must be with the driver before the extra request is made. If it came earlier it
    // could take one of the places itself and block the main thread, which is the one that
    // completes the requests.
    while (fake.PendingCount() < 16) {
        std::this_thread::yield();
    }
    KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET}, 0, 0};
    std::uint32_t count = 0;
    EXPECT_FALSE(KsSyncDeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request,
                                       &count, 4, nullptr));
    EXPECT_EQ(fake.PendingCount(), 16u);  // the extra request never reached the driver
    // The held requests have to be completed before the joins, since the threads cannot return
    // from their calls until then.
    fake.CompletePending();
    for (auto& t : waiting) {
        t.join();
    }
    EXPECT_EQ(succeeded.load(), 16);
}

// Two threads send 2000 requests each, with at most two outstanding at a time, so the limit of 16
// is never reached and every failure counts as an error in sharing the pool.
TEST(KsEventPoolStress, TwoThreadsShareThePool) {
    FakeKsAccess fake;
    fake.filters.push_back({u"Card"});
    ASSERT_TRUE(LoadKernelStreamingLibraries());
    KSHANDLE filter = fake.OpenFilter(fake.EnumerateInterfaces(KSCATEGORY_AUDIO)[0].devicePath);
    std::atomic<int> failures{0};
    auto run = [&] {
        for (int i = 0; i < 2000; ++i) {
            KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET}, 0, 0};
            // The count starts at 0 for each request, so a call that returns before its own answer
            // has arrived shows up as a value other than 1.
            std::uint32_t count = 0;
            if (!KsSyncDeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request,
                                       &count, 4, nullptr) ||
                count != 1) {
                failures.fetch_add(1);
            }
            std::this_thread::yield();
        }
    };
    std::thread a(run);
    std::thread b(run);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

// --- pins

TEST(KsPcmFilter, KeepsOnlyStandardStreamingPinsWithWaveRanges) {
    // Six pins differ from the default in one respect each, and their ids follow their order in
    // the spec. Pins 1, 2 and 5 are dropped for their interface, medium and communication; 0, 3
    // and 4 remain.
    FakeKsAccess fake;
    ASSERT_TRUE(LoadKernelStreamingLibraries());
    FakeKsFilterSpec spec{u"Card"};
    FakeKsPinSpec standard;
    FakeKsPinSpec loopedOnly;
    loopedOnly.interfaces = KsMulti({KsIdentifierItem(KSINTERFACESETID_Standard, 1)});
    FakeKsPinSpec otherMedium;
    otherMedium.mediums = KsMulti({KsIdentifierItem(KSMEDIUMSETID_Standard, 3)});
    FakeKsPinSpec nonAudio;
    KsRangeSpec video;
    // A specifier GUID is used as the major type simply because it is not the audio type. The
    // range's other fields keep their defaults.
    video.major = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    nonAudio.ranges = KsMulti({KsRangeItem(video)});
    FakeKsPinSpec floatOnly;  // IEEE float is derived from the wave tag too
    KsRangeSpec ieee;
    // Wave subformat GUIDs carry the format tag in their first field, so changing Data1 alone
    // turns the PCM subtype into the float one.
    ieee.sub.Data1 = WAVE_FORMAT_IEEE_FLOAT;
    floatOnly.ranges = KsMulti({KsRangeItem(ieee)});
    FakeKsPinSpec source;
    source.communication = 4;
    spec.pins = {standard, loopedOnly, otherMedium, nonAudio, floatOnly, source};
    auto filter = ksOpenFilter(fake, spec);

    std::vector<std::uint32_t> kept;
    for (auto& pin : filter->pins) {
        kept.push_back(pin->PinId());
    }
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{0, 3, 4}));
    EXPECT_EQ(filter->renderSinkPins.size(), 3u);

    // The non-audio pin is listed yet never chosen.
    const std::vector<CKsPin*> onlyNonAudio{filter->pins[1].get()};
    EXPECT_EQ(CPCMAudioFilter::FindViablePin(onlyNonAudio, ksPcm(2, 48000, 16)), nullptr);
}

// Each of the first four pins lies about a size or a count in one of its answers. Such a pin is
// dropped as a whole while the rest of the filter stays usable, so only the well-formed fifth pin,
// id 4, is left.
TEST(KsPcmFilter, MalformedAnswersAreReadNoFurtherThanTheyReach) {
    FakeKsAccess fake;
    ASSERT_TRUE(LoadKernelStreamingLibraries());
    FakeKsFilterSpec spec{u"Card"};
    FakeKsPinSpec tinyRange;  // a range announcing fewer bytes than its own header
    KsRangeSpec tiny;
    tiny.size = 8;
    tinyRange.ranges = KsMulti({KsRangeItem(tiny)});
    FakeKsPinSpec longRange;  // a range announcing more bytes than the answer holds
    KsRangeSpec big;
    big.size = 4096;
    longRange.ranges = KsMulti({KsRangeItem(big)});
    FakeKsPinSpec manyIds;  // a count far beyond the answer's size
    manyIds.interfaces = KsMulti({KsIdentifierItem(KSINTERFACESETID_Standard, 0)});
    // Bytes 4 and 5 are the low half of the list's count, which now claims 65535 identifiers
    // although one follows. The pin is rejected even though that first identifier is valid.
    manyIds.interfaces[4] = 0xFF;
    manyIds.interfaces[5] = 0xFF;
    FakeKsPinSpec oversized;  // a header claiming more than was answered
    // Byte 0 is the low byte of the list's total size, which now announces 255 bytes, more than
    // the answer holds.
    oversized.mediums[0] = 0xFF;
    spec.pins = {tinyRange, longRange, manyIds, oversized, FakeKsPinSpec{}};
    auto filter = ksOpenFilter(fake, spec);
    ASSERT_EQ(filter->pins.size(), 1u);
    EXPECT_EQ(filter->pins[0]->PinId(), 4u);
}

TEST(KsPcmFilter, ViablePinSearch) {
    FakeKsAccess fake;
    ASSERT_TRUE(LoadKernelStreamingLibraries());
    FakeKsFilterSpec spec{u"Card"};
    FakeKsPinSpec stereo;
    stereo.ranges = KsMulti({KsRangeItem({2, 16, 16, 44100, 48000})});
    FakeKsPinSpec wide;  // two ranges: the second one takes 8 channels at high rates
    // Range fields are channels, lowest and highest bits, then lowest and highest rate. One range
    // has to accept the whole format: 12 bits at 48000 Hz falls between the two ranges and finds
    // no pin.
    wide.ranges = KsMulti({KsRangeItem({2, 8, 8, 8000, 8000}), KsRangeItem({8, 16, 32, 8000, 192000})});
    spec.pins = {stereo, wide};
    auto filter = ksOpenFilter(fake, spec);
    ASSERT_EQ(filter->renderSinkPins.size(), 2u);

    struct Case {
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint16_t bits;
        int pin;  // -1 none
    } cases[] = {
        {2, 44100, 16, 0}, {2, 48000, 16, 0}, {2, 48000, 24, 1}, {2, 96000, 16, 1},
        {6, 48000, 16, 1}, {8, 192000, 32, 1}, {10, 48000, 16, -1}, {2, 7999, 16, -1},
        {2, 48000, 12, -1}, {2, 8000, 8, 1},    {2, 48000, 40, -1},
    };
    for (const Case& c : cases) {
        CPCMAudioPin* pin =
            CPCMAudioFilter::FindViablePin(filter->renderSinkPins, ksPcm(c.channels, c.rate, c.bits));
        const int got = pin == nullptr ? -1 : static_cast<int>(pin->PinId());
        EXPECT_EQ(got, c.pin) << c.channels << " ch " << c.rate << " Hz " << c.bits << " bits";
    }
}

TEST(KsPcmPin, BufferSizeFollowsTheDriverFrame) {
    // A buffer is the engine's bytes rounded up to whole driver frames. Without framing the driver
    // frame is 10 ms, 480 × 12 = 5760 bytes, so the 6144 bytes of 512 engine frames need two of
    // them, 11520. A framing of exactly 6144 needs just one.
    struct Case {
        std::uint32_t framingBytes;
        std::uint32_t engineFrames;
        std::uint32_t deviceFrames;
        std::uint32_t expected;
    } cases[] = {
        {1000, 512, 512, 7000},   // ceil(12 × 512 / 1000) × 1000
        {1000, 512, 2048, 7000},  // the device's size only sets the allocation
        {0, 512, 512, 11520},     // no framing: 10 ms of 6 × 16 bits at 48 kHz
        {6144, 512, 512, 6144},
    };
    for (const Case& c : cases) {
        FakeKsAccess fake;
        ASSERT_TRUE(LoadKernelStreamingLibraries());
        FakeKsFilterSpec spec{u"Six"};
        spec.framingBytes = c.framingBytes;
        spec.pins[0].ranges = KsMulti({KsRangeItem({6, 16, 24, 8000, 96000})});
        auto filter = ksOpenFilter(fake, spec);
        ASSERT_TRUE(filter->CreateRenderPin(ksPcm(6, 48000, 16), 2, c.engineFrames,
                                            c.deviceFrames, false, 0));
        CKsPin* pin = filter->openRenderPin;
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(pin->BufferBytes(), c.expected) << c.framingBytes;
        ASSERT_NE(pin->BufferData(1), nullptr);
        // Writing the last byte of the second buffer touches the far end of the allocation, which
        // a check of the reported size alone would not do.
        pin->BufferData(1)[c.expected - 1] = 1;  // the whole buffer is there
        pin->Close();
    }
}

TEST(KsPcmPin, ConnectRequestCarriesTheFormat) {
    FakeKsAccess fake;
    ASSERT_TRUE(LoadKernelStreamingLibraries());
    FakeKsFilterSpec spec{u"Card"};
    spec.pins = {FakeKsPinSpec{}, FakeKsPinSpec{}};
    // Pin 0 accepts only 8 bits at 8000 Hz, so the request for 24 bits at 48000 Hz has to connect
    // to pin 1.
    spec.pins[0].ranges = KsMulti({KsRangeItem({2, 8, 8, 8000, 8000})});
    auto filter = ksOpenFilter(fake, spec);

    WAVEFORMATEXTENSIBLE ext{};
    ext.Format = ksPcm(2, 48000, 24);
    ext.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    ext.Format.cbSize = 22;
    ext.wValidBitsPerSample = 24;
    ext.dwChannelMask = 3;
    ext.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    ASSERT_TRUE(filter->CreateRenderPin(ext.Format, 2, 256, 256, false, 0));
    auto pins = fake.OpenPins();
    ASSERT_EQ(pins.size(), 1u);
    KSPIN_CONNECT connect;
    KSDATAFORMAT data;
    // The request is a flat run of bytes: the connect structure, the data format header, then the
    // wave format. Copying the parts out avoids reading structures from a byte buffer that may not
    // be aligned for them.
    std::memcpy(&connect, pins[0].connect.data(), sizeof connect);
    std::memcpy(&data, pins[0].connect.data() + sizeof connect, sizeof data);
    EXPECT_EQ(connect.PinId, 1u);
    EXPECT_TRUE(connect.Interface.Set == KSINTERFACESETID_Standard);
    EXPECT_EQ(connect.Interface.Id, 0u);
    EXPECT_TRUE(connect.Medium.Set == KSMEDIUMSETID_Standard);
    EXPECT_EQ(connect.Priority.PriorityClass, 0x40000000u);
    EXPECT_EQ(connect.Priority.PrioritySubClass, 1u);
    // The size covers the 64-byte format header, the 18-byte wave format and the 22 extra bytes
    // announced in cbSize, 104 in all.
    EXPECT_EQ(data.FormatSize, 82u + 22u);
    EXPECT_TRUE(data.MajorFormat == KSDATAFORMAT_TYPE_AUDIO);
    EXPECT_TRUE(data.Specifier == KSDATAFORMAT_SPECIFIER_WAVEFORMATEX);
    WAVEFORMATEXTENSIBLE sent;
    // The wave format starts at byte 128, after the connect structure and the format header.
    std::memcpy(&sent, pins[0].connect.data() + 128, sizeof sent);
    EXPECT_EQ(sent.Format.nChannels, 2);
    EXPECT_EQ(sent.Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(sent.dwChannelMask, 3u);

    std::uint32_t error = 0;
    // Both pins are render pins, so no capture pin can take the format, and the reason comes back
    // through the error pointer.
    EXPECT_FALSE(filter->CreateCapturePin(ksPcm(2, 48000, 16), 2, 256, 256, 0, &error));
    EXPECT_EQ(error, ERROR_BAD_FORMAT);
}

TEST(KsPcmPin, StatesAndSubmissions) {
    FakeKsAccess fake;
    ASSERT_TRUE(LoadKernelStreamingLibraries());
    FakeKsFilterSpec spec{u"Card"};
    // 100 frames of 2 channels at 16 bits are 400 bytes, exactly one driver frame, so each buffer
    // is 400 bytes long.
    spec.framingBytes = 400;
    auto filter = ksOpenFilter(fake, spec);
    ASSERT_TRUE(filter->CreateRenderPin(ksPcm(2, 48000, 16), 2, 100, 100, false, 0));
    CKsPin* pin = filter->openRenderPin;

    // State 4 lies beyond the run state, the highest one. It is refused before the driver is
    // asked, hence the request count of 0.
    EXPECT_FALSE(pin->SetState(4));
    EXPECT_EQ(fake.OpenPins()[0].stateRequests, 0u);
    EXPECT_TRUE(pin->SetState(KSSTATE_PAUSE));
    EXPECT_EQ(fake.OpenPins()[0].state, KSSTATE_PAUSE);

    // A buffer that was never queued counts as done, so a first fill needs no special case.
    // Queuing it clears that until the driver completes the request.
    EXPECT_TRUE(pin->IsBufferDone(0));
    ASSERT_TRUE(pin->WriteBuffer(0));
    EXPECT_FALSE(pin->IsBufferDone(0));
    ASSERT_EQ(fake.submissions.size(), 1u);
    // This reference points into the fake's submission list, so it may be used only until
    // CompleteOldest below takes the entry out.
    const KSSTREAM_HEADER& header = fake.submissions[0].header;
    EXPECT_EQ(header.Size, sizeof(KSSTREAM_HEADER));
    EXPECT_EQ(header.DataUsed, 400u);
    EXPECT_EQ(header.FrameExtent, 400u);
    EXPECT_EQ(header.Data, pin->BufferData(0));
    EXPECT_EQ(header.OptionsFlags, 2u);  // preroll while paused

    fake.CompleteOldest();
    EXPECT_TRUE(pin->IsBufferDone(0));
    // The pin has two buffers, 0 and 1. Index 2 is refused for writing and also reports not done,
    // so a false answer does not prove that a request is pending.
    EXPECT_FALSE(pin->WriteBuffer(2));
    EXPECT_FALSE(pin->IsBufferDone(2));
    pin->Close();
}

TEST(KsPcmPin, ClosingWaitsAtMostTwoSecondsPerQueuedBuffer) {
    // The clock is declared first and so destroyed last, after the filter and the fake. Waiting in
    // Close then runs on manual time, and the test takes no real seconds.
    platform::ManualClock clock;
    FakeKsAccess fake;
    ASSERT_TRUE(LoadKernelStreamingLibraries());
    FakeKsFilterSpec spec{u"Card"};
    spec.framingBytes = 400;
    auto filter = ksOpenFilter(fake, spec);
    ASSERT_TRUE(filter->CreateRenderPin(ksPcm(2, 48000, 16), 2, 100, 100, false, 0));
    CKsPin* pin = filter->openRenderPin;
    ASSERT_TRUE(pin->WriteBuffer(0));
    ASSERT_TRUE(pin->WriteBuffer(1));

    const std::uint64_t start = clock.nowMs();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        pin->Close();
        closed.store(true);
    });
    // Time moves a millisecond at a time until the closer gives up on the buffers; it may not
    // finish before both waits ran out, and must finish although the driver never answers.
    std::uint64_t closedAt = 0;
    while (!closed.load() && clock.nowMs() - start < 60000) {
        clock.advance(1);
        std::this_thread::yield();
    }
    closedAt = clock.nowMs() - start;
    // If Close is still waiting after 60 manual seconds, both requests are completed so that the
    // join below returns and the test fails without hanging.
    if (!closed.load()) {
        fake.CompleteOldest();
        fake.CompleteOldest();
    }
    closer.join();
    // Two queued buffers at 2000 ms each make 4000 ms. The upper bound is loose because the clock
    // keeps moving while the closing thread waits to be scheduled.
    EXPECT_GE(closedAt, 4000u);
    EXPECT_LT(closedAt, 60000u);
    EXPECT_EQ(fake.PinsClosed(), 1);
    // The pin object outlives its closing, but its buffers do not, so pointers obtained from
    // BufferData earlier must not be used after Close.
    EXPECT_EQ(pin->BufferData(0), nullptr);
}

}  // namespace
