// ALSA PCMs as wave devices: "default" when it opens, the PCMs of each sound card (through the
// plug layer, which converts what the hardware lacks), and "null". A stream writes or reads
// interleaved frames one period at a time; the period is the device's transfer size. Real
// devices block until the hardware took the period; "null" takes any amount at once, so it is
// paced by the installed clock like the in-process devices.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/audio/backend.h"
#include "platform/system/text.h"

namespace platform::audio::detail {
namespace {

// Lists ALSA PCMs as wave devices, opens them and moves interleaved frames through them.
// AlsaBackend enumerates and opens streams that use blocking reads and writes, while the free
// functions at the end do the same for mmap access, filtering the backend's list through a probe.
// Both paths share configurePcm, so format, rate and period are negotiated alike. Each stream owns
// its PCM handle and closes it when destroyed; until a stream exists, the opening function has to
// close it. A transfer leaves its loop early only when the device is gone or cannot be recovered.
constexpr const char* kNullPcm = "null";

// ALSA's default handler prints library errors to stderr; this empty one keeps failed opens
// silent, which enumeration causes as a matter of course.
void quiet(const char*, int, const char*, int, const char*, ...) {}

// The container size decides the format, not the valid bits: a stereo frame of 6 bytes gives 3
// bytes a sample and the packed 24-bit format, one of 8 bytes gives 4 and the 32-bit format. The
// format needs at least one channel, since the count is a divisor.
snd_pcm_format_t alsaFormat(const WAVEFORMATEX& f) {
    std::uint32_t bytes = f.nBlockAlign / f.nChannels;
    if (formatIsFloat(f)) {
        return bytes == 4 ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_FLOAT64_LE;
    }
    switch (bytes) {
    case 1:
        return SND_PCM_FORMAT_U8;
    case 2:
        return SND_PCM_FORMAT_S16_LE;
    case 3:
        return SND_PCM_FORMAT_S24_3LE;
    default:
        return SND_PCM_FORMAT_S32_LE;  // 24 bits in 4 bytes sit in the high bytes too
    }
}

// Takes the wanted period in frames and hands back the one the device granted, so callers must use
// the value after the call. Format, channels and rate must match exactly or the result is false;
// only the period size and the number of periods may be rounded. The handle stays open on failure
// and remains the caller's to close.
bool configurePcm(snd_pcm_t* pcm, const WAVEFORMATEX& format, snd_pcm_uframes_t& period,
                  snd_pcm_access_t access) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned periods = 4;
    // The order matters: each call narrows the set of configurations that the earlier ones left,
    // so the exact demands come first and the flexible sizes adapt to them. The chain stops at the
    // first refusal, and nothing reaches the device before snd_pcm_hw_params.
    return snd_pcm_hw_params_any(pcm, hw) >= 0 &&
           snd_pcm_hw_params_set_access(pcm, hw, access) == 0 &&
           snd_pcm_hw_params_set_format(pcm, hw, alsaFormat(format)) == 0 &&
           snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels) == 0 &&
           snd_pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0) == 0 &&
           snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr) == 0 &&
           snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr) == 0 &&
           snd_pcm_hw_params(pcm, hw) == 0 && snd_pcm_prepare(pcm) == 0 && period > 0;
}

class AlsaStream final : public Stream {
public:
    AlsaStream(snd_pcm_t* pcm, bool input, bool paced, std::uint32_t period)
        : pcm_(pcm), input_(input), paced_(paced), period_(period) {}
    ~AlsaStream() override { snd_pcm_close(pcm_); }
    bool paced() const override { return paced_; }
    std::uint32_t transferFrames() const override { return period_; }

    // Loops because one ALSA call may move fewer frames than asked. The result is the full count
    // or kTransferVanished, never a partial count.
    long transfer(std::uint8_t* data, std::uint32_t frames) override {
        if (input_) {
            // "null" reports frames read without writing them: it records silence.
            std::memset(data, 0, bytes(frames));
        }
        std::uint32_t done = 0;
        while (done < frames) {
            snd_pcm_sframes_t n =
                input_ ? snd_pcm_readi(pcm_, data + bytes(done), frames - done)
                       : snd_pcm_writei(pcm_, data + bytes(done), frames - done);
            if (n == -ENODEV) {
                return kTransferVanished;
            }
            // If 300 of 480 frames were read and recovery then fails, the result is still 480 and
            // the last 180 frames keep the zeros written above. Only -EBADFD, a PCM in a state
            // that allows no transfer, counts as a vanished device here.
            if (n < 0) {
                // An xrun or a suspend: recover and go on; what cannot be recovered is lost.
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) {
                    return n == -EBADFD ? kTransferVanished : static_cast<long>(frames);
                }
                continue;
            }
            done += static_cast<std::uint32_t>(n);
        }
        return frames;
    }

    // Starting needs no call, because the first read or write starts a prepared PCM. Stopping
    // drops what is queued and prepares the PCM again, since a dropped PCM accepts no transfer
    // until it is prepared.
    void setRunning(bool running) override {
        if (!running) {
            snd_pcm_drop(pcm_);
            snd_pcm_prepare(pcm_);
        }
    }

    // Has to be called before the first transfer: with the initial value of 1, offsets and the
    // clearing of the buffer would count bytes instead of frames.
    void setFrameBytes(std::uint32_t b) { frameBytes_ = b; }

private:
    std::size_t bytes(std::uint32_t frames) const { return std::size_t{frames} * frameBytes_; }

    snd_pcm_t* pcm_;
    bool input_;
    bool paced_;
    std::uint32_t period_;
    std::uint32_t frameBytes_ = 1;
};

class AlsaBackend final : public Backend {
public:
    AlsaBackend() { snd_lib_error_set_handler(quiet); }

    // Each direction is listed separately, in the order default, cards, "null", so the list is
    // never empty even on a machine without a sound card.
    void enumerate(std::vector<DeviceInfo>& outs, std::vector<DeviceInfo>& ins) override {
        for (int dir = 0; dir < 2; ++dir) {
            auto stream = dir == 0 ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
            auto& list = dir == 0 ? outs : ins;
            snd_pcm_t* pcm = nullptr;
            // A trial open is the test for "default". It is non-blocking so that a PCM in use
            // elsewhere cannot hold up the listing.
            if (snd_pcm_open(&pcm, "default", stream, SND_PCM_NONBLOCK) == 0) {
                snd_pcm_close(pcm);
                list.push_back({BackendKind::Alsa, "default", u"default", 32, 0});
            }
            listCards(stream, list);
            list.push_back({BackendKind::Alsa, kNullPcm, u"null", 32, 0});
        }
    }

    // On success the stream owns the handle; on any failure the handle is closed and the stream
    // argument is left as it was.
    MMRESULT open(const DeviceInfo& device, bool input, const WAVEFORMATEX& format,
                  std::unique_ptr<Stream>& stream) override {
        snd_pcm_t* pcm = nullptr;
        auto dir = input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
        // Mode 0 opens the PCM blocking, which is what lets real hardware pace the transfers.
        int e = snd_pcm_open(&pcm, device.key.c_str(), dir, 0);
        // -EBUSY is negative as well, so it has to be tested before the general failure to be told
        // apart.
        if (e == -EBUSY) {
            return MMSYSERR_ALLOCATED;
        }
        if (e < 0) {
            return MMSYSERR_NODRIVER;
        }
        snd_pcm_uframes_t period = tenMsFrames(format);
        if (!configure(pcm, format, period)) {
            snd_pcm_close(pcm);
            return WAVERR_BADFORMAT;
        }
        // "null" never blocks, so its stream must report itself as paced or its transfers would
        // run as fast as the caller loops.
        bool paced = device.key == kNullPcm;
        auto s = std::make_unique<AlsaStream>(pcm, input, paced, static_cast<std::uint32_t>(period));
        s->setFrameBytes(format.nBlockAlign);
        stream = std::move(s);
        return MMSYSERR_NOERROR;
    }

private:
    static bool configure(snd_pcm_t* pcm, const WAVEFORMATEX& format, snd_pcm_uframes_t& period) {
        return configurePcm(pcm, format, period, SND_PCM_ACCESS_RW_INTERLEAVED);
    }


    static void listCards(snd_pcm_stream_t stream, std::vector<DeviceInfo>& list) {
        // Both ALSA iterators start from -1 and return to -1 after the last entry, which ends the
        // loops.
        int card = -1;
        while (snd_card_next(&card) == 0 && card >= 0) {
            std::string ctlName = "hw:" + std::to_string(card);
            snd_ctl_t* ctl = nullptr;
            if (snd_ctl_open(&ctl, ctlName.c_str(), 0) < 0) {
                continue;
            }
            int dev = -1;
            while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
                snd_pcm_info_t* info = nullptr;
                snd_pcm_info_alloca(&info);
                snd_pcm_info_set_device(info, static_cast<unsigned>(dev));
                snd_pcm_info_set_subdevice(info, 0);
                snd_pcm_info_set_stream(info, stream);
                // Fails for a device that has no PCM in this direction, so a playback-only device
                // is left out of the capture list.
                if (snd_ctl_pcm_info(ctl, info) < 0) {
                    continue;
                }
                // Card 1, device 0 becomes "plughw:1,0". The control interface above is opened as
                // "hw:1", since the plug layer exists only for PCMs.
                std::string key = "plughw:" + std::to_string(card) + "," + std::to_string(dev);
                list.push_back({BackendKind::Alsa, key,
                                platform::text::fromUtf8(snd_pcm_info_get_name(info)), 32, 0});
            }
            snd_ctl_close(ctl);
        }
    }
};

// Interleaved frames through the mmap area: copied in and committed a piece at a time.
class AlsaMmapStream final : public Stream {
public:
    AlsaMmapStream(snd_pcm_t* pcm, bool input, bool paced, std::uint32_t period,
                   std::uint32_t frameBytes)
        : pcm_(pcm), input_(input), paced_(paced), period_(period), frameBytes_(frameBytes) {}
    ~AlsaMmapStream() override { snd_pcm_close(pcm_); }
    bool paced() const override { return paced_; }
    std::uint32_t transferFrames() const override { return period_; }

    // Copies between the caller's buffer and the ring that ALSA maps, in as many pieces as free
    // space and the end of the ring demand. Playback and capture start at different points,
    // because this access does not start a PCM by itself.
    long transfer(std::uint8_t* data, std::uint32_t frames) override {
        // Capture has to start before the loop: a prepared PCM records nothing, so no frames would
        // ever become available.
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED && input_) {
            snd_pcm_start(pcm_);
        }
        std::uint32_t done = 0;
        while (done < frames) {
            snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
            if (avail == -ENODEV) {
                return kTransferVanished;
            }
            if (avail < 0) {
                if (snd_pcm_recover(pcm_, static_cast<int>(avail), 1) < 0) {
                    return kTransferVanished;
                }
                continue;
            }
            if (avail == 0) {
                // The wait ends after 100 ms at the latest. Its result is not needed, because the
                // next round asks for the available frames again and meets any error there.
                snd_pcm_wait(pcm_, 100);
                continue;
            }
            const snd_pcm_channel_area_t* areas = nullptr;
            snd_pcm_uframes_t offset = 0;
            snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(frames - done,
                                                              static_cast<snd_pcm_uframes_t>(avail));
            // ALSA may reduce n to the part that lies in one piece. With a ring of 1920 frames, a
            // position of 1800 and 480 frames wanted, the first round gets 120 and the second the
            // other 360 from the start of the ring.
            if (snd_pcm_mmap_begin(pcm_, &areas, &offset, &n) < 0 || n == 0) {
                return kTransferVanished;
            }
            // ALSA gives first and step in bits. For 16-bit stereo the step is 32 bits, so offset
            // 100 lies 400 bytes into the area. Frames are interleaved, so the area of channel 0
            // marks the start of the whole frame.
            auto* area = static_cast<std::uint8_t*>(areas[0].addr) + areas[0].first / 8 +
                         offset * (areas[0].step / 8);
            std::size_t bytes = n * frameBytes_;
            if (input_) {
                std::memcpy(data + std::size_t{done} * frameBytes_, area, bytes);
            } else {
                std::memcpy(area, data + std::size_t{done} * frameBytes_, bytes);
            }
            if (snd_pcm_mmap_commit(pcm_, offset, n) < 0) {
                return kTransferVanished;
            }
            done += static_cast<std::uint32_t>(n);
        }
        // Playback starts only once the frames are in the ring, so the hardware has something to
        // play. A PCM that was recovered during the loop is prepared again and is restarted here
        // too.
        if (!input_ && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) {
            snd_pcm_start(pcm_);
        }
        return frames;
    }

    void setRunning(bool running) override {
        if (!running) {
            // The PCM has to return to the prepared state, because that is the state in which
            // transfer starts it.
            snd_pcm_drop(pcm_);
            snd_pcm_prepare(pcm_);
        }
    }

private:
    snd_pcm_t* pcm_;
    bool input_;
    bool paced_;
    std::uint32_t period_;
    std::uint32_t frameBytes_;
};

// What a PCM offers in mmap access in one direction; false when it does not open, has no
// mmap access, or (unless `anyPcm`) has no sound card behind it.
bool probeMmap(const std::string& key, snd_pcm_stream_t dir, bool anyPcm, AlsaMmapPcm& pcm) {
    snd_pcm_t* handle = nullptr;
    if (snd_pcm_open(&handle, key.c_str(), dir, SND_PCM_NONBLOCK) < 0) {
        return false;
    }
    // Only a PCM of a sound card is a device unless configured: plug-ins such as "null" have
    // no card behind them.
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_alloca(&info);
    if (!anyPcm && (snd_pcm_info(handle, info) < 0 || snd_pcm_info_get_card(info) < 0)) {
        snd_pcm_close(handle);
        return false;
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    // The parameters are only tested, never installed, so probing does not configure the device.
    bool ok = snd_pcm_hw_params_any(handle, hw) >= 0 &&
              snd_pcm_hw_params_test_access(handle, hw, SND_PCM_ACCESS_MMAP_INTERLEAVED) == 0;
    if (ok) {
        unsigned channels = 0;
        unsigned rateMin = 0;
        unsigned rateMax = 0;
        snd_pcm_hw_params_get_channels_max(hw, &channels);
        snd_pcm_hw_params_get_rate_min(hw, &rateMin, nullptr);
        snd_pcm_hw_params_get_rate_max(hw, &rateMax, nullptr);
        // Plug-ins that take anything answer with huge limits: keep to what a format can say.
        pcm.maxChannels = std::min(channels, 32u);
        // A plug-in that reports 4000 to 4294967295 Hz is kept as 4000 to 384000.
        pcm.minRate = std::max(rateMin, 1000u);
        pcm.maxRate = std::min(rateMax, 384000u);
        const std::pair<snd_pcm_format_t, std::uint32_t> formats[] = {
            {SND_PCM_FORMAT_U8, 8}, {SND_PCM_FORMAT_S16_LE, 16},
            {SND_PCM_FORMAT_S24_3LE, 24}, {SND_PCM_FORMAT_S32_LE, 32}};
        // The table runs from narrow to wide, so the first hit is the minimum and the last one the
        // maximum. A PCM with 16 and 32 bits gives 16 to 32, although 24 may be missing in
        // between.
        pcm.minBits = pcm.maxBits = 0;
        for (auto [f, bits] : formats) {
            if (snd_pcm_hw_params_test_format(handle, hw, f) == 0) {
                pcm.minBits = pcm.minBits == 0 ? bits : pcm.minBits;
                pcm.maxBits = bits;
            }
        }
        // The clamping can leave an empty range, for example a device whose highest rate is below
        // 1000; such a PCM is not offered.
        ok = pcm.maxChannels > 0 && pcm.maxBits > 0 && pcm.minRate <= pcm.maxRate;
    }
    snd_pcm_close(handle);
    return ok;
}

}  // namespace

std::unique_ptr<Backend> makeAlsaBackend() { return std::make_unique<AlsaBackend>(); }

// Gathers candidates from the backend and the configured keys, then probes each one in its
// direction. A PCM that works both ways becomes one entry with both flags set.
std::vector<AlsaMmapPcm> listAlsaMmapPcms(const std::vector<std::string>& configured) {
    std::vector<DeviceInfo> outs;
    std::vector<DeviceInfo> ins;
    AlsaBackend().enumerate(outs, ins);
    for (const std::string& key : configured) {
        for (auto* side : {&outs, &ins}) {
            // A configured key that enumeration already found is not added twice. Others are tried
            // in both directions, since nothing is known about them yet, and the probe drops the
            // direction that fails.
            if (std::none_of(side->begin(), side->end(), [&](auto& d) { return d.key == key; })) {
                side->push_back({BackendKind::Alsa, key, platform::text::fromUtf8(key), 32, 0});
            }
        }
    }
    std::vector<AlsaMmapPcm> list;
    auto add = [&](const DeviceInfo& d, snd_pcm_stream_t dir) {
        auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.key == d.key; });
        AlsaMmapPcm probe;
        // A configured key passes even without a sound card behind it, so "null" appears in this
        // list only when it was configured.
        const bool anyPcm = std::find(configured.begin(), configured.end(), d.key) != configured.end();
        if (!probeMmap(d.key, dir, anyPcm, probe)) {
            return;
        }
        // The first direction that succeeds supplies the key, name and limits; the other one only
        // sets its flag. The iterator is taken anew because push_back may move the elements.
        if (it == list.end()) {
            probe.key = d.key;
            probe.name = d.name;
            list.push_back(probe);
            it = list.end() - 1;
        }
        (dir == SND_PCM_STREAM_PLAYBACK ? it->playback : it->capture) = true;
    };
    for (auto& d : outs) {
        add(d, SND_PCM_STREAM_PLAYBACK);
    }
    for (auto& d : ins) {
        add(d, SND_PCM_STREAM_CAPTURE);
    }
    return list;
}

// Follows the same steps and error codes as AlsaBackend::open, but the caller picks the period.
// The device may round it, so the stream's transferFrames tells the size that holds.
MMRESULT openAlsaMmapStream(const std::string& key, bool input, const WAVEFORMATEX& format,
                            std::uint32_t periodFrames, std::unique_ptr<Stream>& stream) {
    snd_pcm_t* pcm = nullptr;
    int e = snd_pcm_open(&pcm, key.c_str(), input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                         0);
    if (e == -EBUSY) {
        return MMSYSERR_ALLOCATED;
    }
    if (e < 0) {
        return MMSYSERR_NODRIVER;
    }
    snd_pcm_uframes_t period = periodFrames;
    if (!configurePcm(pcm, format, period, SND_PCM_ACCESS_MMAP_INTERLEAVED)) {
        snd_pcm_close(pcm);
        return WAVERR_BADFORMAT;
    }
    stream = std::make_unique<AlsaMmapStream>(pcm, input, key == kNullPcm,
                                              static_cast<std::uint32_t>(period),
                                              format.nBlockAlign);
    return MMSYSERR_NOERROR;
}

}  // namespace platform::audio::detail
