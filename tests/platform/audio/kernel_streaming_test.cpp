// Kernel-streaming access: a simulated six-channel filter answers its property requests, a
// simulated stereo filter plays four periods of submitted buffers on the manual clock, and
// PCMs without a sound card behind them (ALSA's "null") are no filters.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/audio/kernel_streaming.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "wave_test_support.h"

namespace {

// Gives the device path of the first interface in the category whose friendly name matches
// exactly, or an empty string when none does. The tests read an empty path as "not listed in this
// category", so every simulated filter in a test needs a name of its own.
std::u16string pathOf(const GUID& category, const std::u16string& friendly) {
    for (auto& d : KsEnumerateDeviceInterfaces(category)) {
        if (d.friendlyName == friendly) {
            return d.devicePath;
        }
    }
    return {};
}

// A property of one pin is asked of the filter's handle, with the pin number carried in the
// request behind the property header. The null last argument makes the call synchronous. On false
// the reason is in KsGetLastError(), and for a size query `returned` holds the bytes needed.
bool pinGet(KSHANDLE filter, std::uint32_t pin, std::uint32_t id, void* out, std::uint32_t size,
            std::uint32_t* returned) {
    KSP_PIN request{{KSPROPSETID_Pin, id, KSPROPERTY_TYPE_GET}, pin, 0};
    return KsDeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, out, size,
                             returned, nullptr);
}

// For properties that need no pin number: the handle itself, filter or pin, says what is
// addressed. `data` takes the answer of a GET and supplies the value of a SET, both through the
// output buffer. The returned size is dropped, so callers can check only success and content.
bool handleProperty(KSHANDLE pin, const GUID& set, std::uint32_t id, std::uint32_t flags,
                    void* data, std::uint32_t size) {
    KSPROPERTY p{set, id, flags};
    std::uint32_t returned = 0;
    return KsDeviceIoControl(pin, IOCTL_KS_PROPERTY, &p, sizeof p, data, size, &returned,
                             nullptr);
}

// A connect request for `format`: KSPIN_CONNECT, KSDATAFORMAT, then the format.
struct ConnectRequest {
    // KsCreatePin is given just the address of this first member and no total size, so the data
    // format must follow directly, and the wave format directly after that. Reordering members or
    // putting one in between would break the request.
    KSPIN_CONNECT connect;
    KSDATAFORMAT dataFormat;
    WAVEFORMATEX format;
    // Room behind the basic format; connectFor leaves it zero, and the FormatSize it sets doesn't
    // count it.
    std::uint8_t extension[22];
};
ConnectRequest connectFor(std::uint32_t pinId, const WAVEFORMATEX& f) {
    ConnectRequest r{};
    r.connect.Interface = {KSINTERFACESETID_Standard, 0, 0};
    r.connect.Medium = {KSMEDIUMSETID_Standard, 0, 0};
    r.connect.PinId = pinId;
    r.connect.Priority = {0x40000000, 1};
    // FormatSize covers the KSDATAFORMAT header and the 18 bytes of a WAVEFORMATEX behind it,
    // without the extension.
    r.dataFormat = {sizeof(KSDATAFORMAT) + 18, 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                    KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    r.format = f;
    return r;
}

class KernelStreaming : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early, so its filters can't show up in the next
    // test's enumeration.
    void TearDown() override { platform::audio::RemoveSimulatedKsFilters(); }
};

TEST_F(KernelStreaming, ASimulatedSixChannelFilterAnswersItsProperties) {
    platform::audio::SimulatedKsOptions o;
    o.name = u"Sim Six";
    o.maxChannels = 6;
    o.minBits = 16;
    o.maxBits = 24;
    o.minRate = 44100;
    o.maxRate = 96000;
    platform::audio::AddSimulatedKsFilter(o);
    // The options are reused, so the second filter has the same ranges as the first and differs
    // only in its name and its removed render alias.
    o.name = u"Sim Removed";
    o.renderAliasRemoved = true;
    platform::audio::AddSimulatedKsFilter(o);

    std::u16string path = pathOf(KSCATEGORY_AUDIO, u"Sim Six");
    ASSERT_FALSE(path.empty());
    // A render filter is listed under both the audio and the render category with one and the same
    // path, and not under capture.
    EXPECT_EQ(pathOf(KSCATEGORY_RENDER, u"Sim Six"), path);
    EXPECT_TRUE(pathOf(KSCATEGORY_CAPTURE, u"Sim Six").empty());
    EXPECT_EQ(KsGetInterfaceAlias(path, KSCATEGORY_RENDER), SPINT_ACTIVE);
    EXPECT_EQ(KsGetInterfaceAlias(path, KSCATEGORY_CAPTURE), 0u);
    // A removed alias still reports the active bit, so SPINT_ACTIVE alone doesn't show that an
    // alias is usable.
    EXPECT_EQ(KsGetInterfaceAlias(pathOf(KSCATEGORY_AUDIO, u"Sim Removed"), KSCATEGORY_RENDER),
              SPINT_ACTIVE | SPINT_REMOVED);

    EXPECT_EQ(KsOpenFilter(u"sim:nothing"), KSHANDLE{});
    EXPECT_EQ(KsGetLastError(), ERROR_NOT_FOUND);
    KSHANDLE filter = KsOpenFilter(path);
    ASSERT_NE(filter, KSHANDLE{});

    std::uint32_t value = 0;
    std::uint32_t returned = 0;
    ASSERT_TRUE(pinGet(filter, 0, KSPROPERTY_PIN_CTYPES, &value, 4, &returned));
    // The filter has a single pin type, number 0, which is why the request for pin 1 further down
    // finds nothing.
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(pinGet(filter, 0, KSPROPERTY_PIN_DATAFLOW, &value, 4, &returned));
    // The flow is seen from the filter: a render pin takes data in.
    EXPECT_EQ(value, KSPIN_DATAFLOW_IN);
    ASSERT_TRUE(pinGet(filter, 0, KSPROPERTY_PIN_COMMUNICATION, &value, 4, &returned));
    EXPECT_EQ(value, KSPIN_COMMUNICATION_SINK);
    struct Identifiers {
        KSMULTIPLE_ITEM head;
        KSIDENTIFIER item;
    } ids{};
    ASSERT_TRUE(pinGet(filter, 0, KSPROPERTY_PIN_INTERFACES, &ids, sizeof ids, &returned));
    EXPECT_EQ(ids.head.Count, 1u);
    EXPECT_EQ(ids.item.Set, KSINTERFACESETID_Standard);
    EXPECT_EQ(ids.item.Id, 0u);
    ASSERT_TRUE(pinGet(filter, 0, KSPROPERTY_PIN_MEDIUMS, &ids, sizeof ids, &returned));
    EXPECT_EQ(ids.item.Set, KSMEDIUMSETID_Standard);

    // The ranges: asked for their size first, as the multi-item requests do.
    EXPECT_FALSE(pinGet(filter, 0, KSPROPERTY_PIN_DATARANGES, nullptr, 0, &returned));
    EXPECT_EQ(KsGetLastError(), ERROR_MORE_DATA);
    // The failed size query still reports the size: an 8-byte KSMULTIPLE_ITEM and one 88-byte
    // range, 96 bytes in all.
    ASSERT_EQ(returned, sizeof(KSMULTIPLE_ITEM) + 88);
    std::vector<std::uint8_t> block(returned);
    ASSERT_TRUE(pinGet(filter, 0, KSPROPERTY_PIN_DATARANGES, block.data(), returned, &returned));
    KSMULTIPLE_ITEM head{};
    KSDATARANGE_AUDIO range{};
    std::memcpy(&head, block.data(), sizeof head);
    std::memcpy(&range, block.data() + sizeof head, sizeof range);
    EXPECT_EQ(head.Count, 1u);
    // Size counts the whole block, its own header included.
    EXPECT_EQ(head.Size, returned);
    EXPECT_EQ(range.DataRange.FormatSize, 88u);
    EXPECT_EQ(range.DataRange.MajorFormat, KSDATAFORMAT_TYPE_AUDIO);
    EXPECT_EQ(range.DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_EQ(range.MaximumChannels, 6u);
    EXPECT_EQ(range.MinimumBitsPerSample, 16u);
    EXPECT_EQ(range.MaximumBitsPerSample, 24u);
    EXPECT_EQ(range.MinimumSampleFrequency, 44100u);
    EXPECT_EQ(range.MaximumSampleFrequency, 96000u);

    EXPECT_FALSE(pinGet(filter, 1, KSPROPERTY_PIN_DATAFLOW, &value, 4, &returned));
    EXPECT_EQ(KsGetLastError(), ERROR_NOT_FOUND);
    EXPECT_FALSE(pinGet(filter, 0, 99, &value, 4, &returned));
    EXPECT_EQ(KsGetLastError(), ERROR_NOT_FOUND);
    // A buffer that is too short, 2 bytes for a 4-byte value, gets a different error from the
    // empty buffer of a size query above.
    EXPECT_FALSE(pinGet(filter, 0, KSPROPERTY_PIN_DATAFLOW, &value, 2, &returned));
    EXPECT_EQ(KsGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The position belongs to a pin. Asked of the filter, the whole set is unknown, which is a
    // different error from an unknown id in a known set.
    EXPECT_FALSE(handleProperty(filter, KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION,
                                KSPROPERTY_TYPE_GET, &value, 4));
    EXPECT_EQ(KsGetLastError(), ERROR_SET_NOT_FOUND);

    // Pins: the format must fall within the range; one instance at a time.
    KSHANDLE pin{};
    // Eight channels exceed the maximum of six, and the 22050 Hz below lies under the minimum of
    // 44100. KsCreatePin returns its error directly, and neither refusal uses up the pin's one
    // instance.
    auto eight = connectFor(0, wave_test::pcm(8, 48000, 16));
    EXPECT_EQ(KsCreatePin(filter, &eight, 0, &pin), ERROR_BAD_FORMAT);
    auto slow = connectFor(0, wave_test::pcm(6, 22050, 16));
    EXPECT_EQ(KsCreatePin(filter, &slow, 0, &pin), ERROR_BAD_FORMAT);
    auto six = connectFor(0, wave_test::pcm(6, 48000, 16));
    ASSERT_EQ(KsCreatePin(filter, &six, 0, &pin), 0u);
    KSHANDLE second{};
    EXPECT_EQ(KsCreatePin(filter, &six, 0, &second), ERROR_DEVICE_BUSY);

    KSALLOCATOR_FRAMING framing{};
    ASSERT_TRUE(handleProperty(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING,
                               KSPROPERTY_TYPE_GET, &framing, sizeof framing));
    // 48000 Hz for 10 ms is 480 frames, and six channels of 2 bytes make 12 bytes a frame: 5760
    // bytes.
    EXPECT_EQ(framing.FrameSize, 480u * 12u) << "10 ms of six 16-bit channels";
    // Starts at a value that is no state, so that reading KSSTATE_STOP, which is 0, proves the
    // call wrote it. The position below starts at ones for the same reason.
    std::uint32_t state = 99;
    ASSERT_TRUE(handleProperty(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE,
                               KSPROPERTY_TYPE_GET, &state, 4));
    EXPECT_EQ(state, KSSTATE_STOP);
    // One past KSSTATE_RUN, the highest state.
    std::uint32_t bad = 4;
    EXPECT_FALSE(handleProperty(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE,
                                KSPROPERTY_TYPE_SET, &bad, 4));
    KSAUDIO_POSITION position{1, 1};
    ASSERT_TRUE(handleProperty(pin, KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION,
                               KSPROPERTY_TYPE_GET, &position, sizeof position));
    EXPECT_EQ(position.PlayOffset, 0u);
    EXPECT_EQ(position.WriteOffset, 0u);

    EXPECT_TRUE(KsCloseHandle(filter));
    EXPECT_FALSE(KsCloseHandle(pin)) << "the filter's pins went with it";
    EXPECT_EQ(KsGetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(KernelStreaming, PcmsWithoutASoundCardAreNoFilters) {
    EXPECT_TRUE(pathOf(KSCATEGORY_RENDER, u"null").empty());
    EXPECT_TRUE(pathOf(KSCATEGORY_CAPTURE, u"null").empty());
}

TEST_F(KernelStreaming, AFilterPlaysFourPeriodsOfSubmittedBuffers) {
    platform::ManualClock clock;
    platform::audio::SimulatedKsOptions o;
    o.name = u"Stereo Card";
    platform::audio::AddSimulatedKsFilter(o);
    std::u16string path = pathOf(KSCATEGORY_RENDER, u"Stereo Card");
    ASSERT_FALSE(path.empty());
    KSHANDLE filter = KsOpenFilter(path);
    ASSERT_NE(filter, KSHANDLE{});
    KSHANDLE pin{};
    auto stereo = connectFor(0, wave_test::pcm(2, 48000, 16));
    ASSERT_EQ(KsCreatePin(filter, &stereo, 0, &pin), 0u);
    KSALLOCATOR_FRAMING framing{};
    ASSERT_TRUE(handleProperty(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING,
                               KSPROPERTY_TYPE_GET, &framing, sizeof framing));
    ASSERT_EQ(framing.FrameSize, 480u * 4u) << "the period of 10 ms";

    // The headers point into `data` and the overlapped entries at `events`, so all four vectors
    // get their full size here and must neither grow nor go away while writes are pending.
    std::vector<std::vector<std::uint8_t>> data(4, std::vector<std::uint8_t>(framing.FrameSize, 1));
    std::vector<KSSTREAM_HEADER> headers(4);
    std::vector<platform::Event> events(4);
    std::vector<KSOVERLAPPED> overlapped(4);
    for (std::size_t k = 0; k < 4; ++k) {
        headers[k] = KSSTREAM_HEADER{};
        headers[k].Size = sizeof(KSSTREAM_HEADER);
        headers[k].FrameExtent = headers[k].DataUsed = framing.FrameSize;
        headers[k].Data = data[k].data();
        overlapped[k] = {&events[k], 0};
        // Set beforehand, so that the timeout below can only come from the submission resetting
        // the event.
        events[k].Set();
        std::uint32_t returned = 0;
        // False with ERROR_IO_PENDING is how a queued write reports success; the event tells later
        // when the buffer has been played.
        EXPECT_FALSE(KsDeviceIoControl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &headers[k],
                                       sizeof(KSSTREAM_HEADER), &returned, &overlapped[k]));
        EXPECT_EQ(KsGetLastError(), ERROR_IO_PENDING);
        EXPECT_EQ(events[k].Wait(0), WAIT_TIMEOUT) << "reset when submitted";
    }
    clock.advance(10);
    EXPECT_EQ(events[0].Wait(0), WAIT_TIMEOUT) << "a stopped pin plays nothing";
    std::uint32_t run = KSSTATE_RUN;
    ASSERT_TRUE(handleProperty(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE,
                               KSPROPERTY_TYPE_SET, &run, 4));
    for (std::size_t k = 0; k < 4; ++k) {
        // Each step of 10 ms plays exactly one buffer of 480 * 4 = 1920 bytes, in the order of
        // submission: event k is set while event k + 1 still waits.
        clock.advance(10);
        ASSERT_EQ(events[k].Wait(INFINITE), WAIT_OBJECT_0);
        EXPECT_EQ(overlapped[k].BytesTransferred, framing.FrameSize);
        if (k + 1 < 4) {
            EXPECT_EQ(events[k + 1].Wait(0), WAIT_TIMEOUT) << "period " << k;
        }
    }
    KSAUDIO_POSITION position{};
    ASSERT_TRUE(handleProperty(pin, KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION,
                               KSPROPERTY_TYPE_GET, &position, sizeof position));
    // The offsets count bytes over the whole stream and don't restart with each buffer: 4 * 1920 =
    // 7680.
    EXPECT_EQ(position.PlayOffset, 4u * framing.FrameSize);
    EXPECT_EQ(position.WriteOffset, 4u * framing.FrameSize);
    std::uint32_t stop = KSSTATE_STOP;
    ASSERT_TRUE(handleProperty(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE,
                               KSPROPERTY_TYPE_SET, &stop, 4));
    // The pin goes first: closing the filter would take the pin along, and closing the pin
    // afterwards would then fail.
    EXPECT_TRUE(KsCloseHandle(pin));
    EXPECT_TRUE(KsCloseHandle(filter));
}

}  // namespace
