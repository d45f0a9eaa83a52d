// A scripted kernel-streaming system: filters with pins whose property answers are raw blocks,
// so that tests can hand the layer malformed or unusual answers. Pins record their connect
// requests, states and submitted buffers; submissions stay pending until the test completes
// them. Thread-safe.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "audio/engine/ks_layer.h"
#include "platform/system/sync.h"

namespace vexil::test {

inline std::vector<std::uint8_t> KsMulti(const std::vector<std::vector<std::uint8_t>>& items) {
    std::vector<std::uint8_t> block(sizeof(KSMULTIPLE_ITEM));
    for (const auto& item : items) {
        block.insert(block.end(), item.begin(), item.end());
    }
    KSMULTIPLE_ITEM head{static_cast<std::uint32_t>(block.size()),
                         static_cast<std::uint32_t>(items.size())};
    std::memcpy(block.data(), &head, sizeof head);
    return block;
}

inline std::vector<std::uint8_t> KsIdentifierItem(const GUID& set, std::uint32_t id) {
    KSIDENTIFIER v{set, id, 0};
    std::vector<std::uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

struct KsRangeSpec {
    std::uint32_t maxChannels = 2;
    std::uint32_t minBits = 16;
    std::uint32_t maxBits = 24;
    std::uint32_t minRate = 8000;
    std::uint32_t maxRate = 96000;
    GUID major = KSDATAFORMAT_TYPE_AUDIO;
    GUID sub = KSDATAFORMAT_SUBTYPE_PCM;
    std::uint32_t size = sizeof(KSDATARANGE_AUDIO);  // as announced in the range
};

inline std::vector<std::uint8_t> KsRangeItem(const KsRangeSpec& s) {
    KSDATARANGE_AUDIO r{};
    r.DataRange = {s.size, 0, 0, 0, s.major, s.sub, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    r.MaximumChannels = s.maxChannels;
    r.MinimumBitsPerSample = s.minBits;
    r.MaximumBitsPerSample = s.maxBits;
    r.MinimumSampleFrequency = s.minRate;
    r.MaximumSampleFrequency = s.maxRate;
    std::vector<std::uint8_t> out(sizeof r);
    std::memcpy(out.data(), &r, sizeof r);
    return out;
}

// For fuzz targets: the next answer of an input, a 2-byte length then that many bytes (as
// many as there are).
inline std::vector<std::uint8_t> KsTakeAnswer(const std::uint8_t*& data, std::size_t& size) {
    if (size < 2) {
        size = 0;
        return {};
    }
    std::size_t length = data[0] | (std::size_t{data[1]} << 8);
    data += 2;
    size -= 2;
    length = std::min(length, size);
    std::vector<std::uint8_t> out(data, data + length);
    data += length;
    size -= length;
    return out;
}

struct FakeKsPinSpec {
    std::uint32_t dataFlow = KSPIN_DATAFLOW_IN;
    std::uint32_t communication = KSPIN_COMMUNICATION_SINK;
    std::vector<std::uint8_t> interfaces = KsMulti({KsIdentifierItem(KSINTERFACESETID_Standard, 0)});
    std::vector<std::uint8_t> mediums = KsMulti({KsIdentifierItem(KSMEDIUMSETID_Standard, 0)});
    std::vector<std::uint8_t> ranges = KsMulti({KsRangeItem({})});
};

// An answer to a filter request outside the pin properties (topology, system audio, node
// properties), matched by property set, id, flags and the word that follows the KSPROPERTY in
// the request (a node id or a device index). A listed set request succeeds.
struct FakeKsAnswer {
    GUID set{};
    std::uint32_t id = 0;
    std::uint32_t flags = KSPROPERTY_TYPE_GET;
    std::uint32_t word = 0;
    std::vector<std::uint8_t> bytes;
};

// A text as a driver answers it: wide characters with the terminating null.
inline std::vector<std::uint8_t> KsTextAnswer(const std::u16string& text) {
    std::vector<std::uint8_t> out((text.size() + 1) * sizeof(char16_t), 0);
    std::memcpy(out.data(), text.data(), text.size() * sizeof(char16_t));
    return out;
}

template <typename T>
std::vector<std::uint8_t> KsValueAnswer(const T& value) {
    std::vector<std::uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

struct FakeKsFilterSpec {
    std::u16string name;
    bool render = true;
    bool capture = false;
    std::uint32_t renderAliasFlags = SPINT_ACTIVE;
    std::vector<FakeKsPinSpec> pins{FakeKsPinSpec{}};
    std::uint32_t framingBytes = 0;  // 0: the framing request fails
    std::vector<FakeKsAnswer> answers{};
};

class FakeKsAccess final : public IKsAccess {
public:
    struct Submission {
        KSHANDLE pin;
        bool write;
        KSSTREAM_HEADER header;
        KSOVERLAPPED* overlapped;
    };
    // A filter request outside the pin properties, as sent.
    struct FilterRequest {
        KSPROPERTY property;
        std::vector<std::uint8_t> request;
        std::uint32_t outSize;
        std::vector<std::uint8_t> data;  // what a set request carried
    };
    struct PinState {
        std::uint32_t filter = 0;
        std::uint32_t pinId = 0;
        std::uint32_t state = KSSTATE_STOP;
        std::uint32_t stateRequests = 0;
        std::vector<std::uint8_t> connect;
        std::uint64_t playOffset = 0;
    };

    bool libraryPresent = true;
    std::vector<FakeKsFilterSpec> filters;
    // Property requests answer "pending" and complete when the test calls CompletePending.
    bool propertiesPending = false;

    FakeKsAccess() { SetKsAccess(this); }
    ~FakeKsAccess() override {
        KsUnload();
        SetKsAccess(nullptr);
    }

    bool LibraryPresent() override { return libraryPresent; }

    std::vector<KsDeviceInterface> EnumerateInterfaces(const GUID& category) override {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<KsDeviceInterface> out;
        for (std::size_t i = 0; i < filters.size(); ++i) {
            if (InCategory(filters[i], category) != 0) {
                out.push_back(Iface(i));
            }
        }
        return out;
    }
    std::uint32_t InterfaceAlias(const std::u16string& path, const GUID& category) override {
        std::lock_guard<std::mutex> hold(mutex_);
        for (std::size_t i = 0; i < filters.size(); ++i) {
            if (Iface(i).devicePath == path) {
                return InCategory(filters[i], category);
            }
        }
        return 0;
    }
    KSHANDLE OpenFilter(const std::u16string& path) override {
        std::lock_guard<std::mutex> hold(mutex_);
        for (std::size_t i = 0; i < filters.size(); ++i) {
            if (Iface(i).devicePath == path) {
                const std::uint32_t token = next_++;
                filterHandles_[token] = static_cast<std::uint32_t>(i);
                return KSHANDLE{token};
            }
        }
        error_ = ERROR_NOT_FOUND;
        return KSHANDLE{};
    }
    std::uint32_t CreatePin(KSHANDLE filter, const void* connect, KSHANDLE* pin) override {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = filterHandles_.find(static_cast<std::uint32_t>(filter));
        if (it == filterHandles_.end()) {
            return ERROR_INVALID_HANDLE;
        }
        KSPIN_CONNECT c;
        std::memcpy(&c, connect, sizeof c);
        KSDATAFORMAT df;
        std::memcpy(&df, static_cast<const std::uint8_t*>(connect) + sizeof c, sizeof df);
        PinState state;
        state.filter = it->second;
        state.pinId = c.PinId;
        const auto* bytes = static_cast<const std::uint8_t*>(connect);
        // The format follows in memory form: the extensible record when it announces one.
        const std::size_t formatBytes = df.FormatSize >= sizeof df + 18 + 22
                                            ? sizeof(WAVEFORMATEXTENSIBLE)
                                            : sizeof(WAVEFORMATEX);
        state.connect.assign(bytes, bytes + sizeof c + sizeof df + formatBytes);
        const std::uint32_t token = next_++;
        pins_[token] = state;
        pinsCreated_ += 1;
        *pin = KSHANDLE{token};
        return 0;
    }
    bool CloseHandle(KSHANDLE handle) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto token = static_cast<std::uint32_t>(handle);
        if (pins_.erase(token) != 0) {
            pinsClosed_ += 1;
            return true;
        }
        return filterHandles_.erase(token) != 0;
    }
    bool DeviceIoControl(KSHANDLE handle, std::uint32_t code, void* in, std::uint32_t inSize,
                         void* out, std::uint32_t outSize, std::uint32_t* returned,
                         KSOVERLAPPED* overlapped) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto token = static_cast<std::uint32_t>(handle);
        if (code == IOCTL_KS_WRITE_STREAM || code == IOCTL_KS_READ_STREAM) {
            KSSTREAM_HEADER header;
            std::memcpy(&header, out, sizeof header);
            submissions.push_back({handle, code == IOCTL_KS_WRITE_STREAM, header, overlapped});
            return Fail(ERROR_IO_PENDING);
        }
        if (code != IOCTL_KS_PROPERTY || inSize < sizeof(KSPROPERTY)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        KSPROPERTY property;
        std::memcpy(&property, in, sizeof property);
        if (propertiesPending) {
            pendingEvents_.push_back(overlapped->hEvent);
            *returned = 0;
            return Fail(ERROR_IO_PENDING);
        }
        if (auto pit = pins_.find(token); pit != pins_.end()) {
            return PinRequest(pit->second, property, out, outSize, returned);
        }
        auto fit = filterHandles_.find(token);
        if (fit != filterHandles_.end() && !(property.Set == KSPROPSETID_Pin)) {
            return OtherRequest(filters[fit->second], property, in, inSize, out, outSize, returned);
        }
        if (fit == filterHandles_.end() || inSize < sizeof(KSP_PIN) ||
            !(property.Set == KSPROPSETID_Pin)) {
            return Fail(ERROR_NOT_FOUND);
        }
        KSP_PIN request;
        std::memcpy(&request, in, sizeof request);
        const FakeKsFilterSpec& f = filters[fit->second];
        if (property.Id == KSPROPERTY_PIN_CTYPES) {
            const auto count = static_cast<std::uint32_t>(f.pins.size());
            return Answer(&count, 4, out, outSize, returned);
        }
        if (request.PinId >= f.pins.size()) {
            return Fail(ERROR_NOT_FOUND);
        }
        const FakeKsPinSpec& p = f.pins[request.PinId];
        switch (property.Id) {
        case KSPROPERTY_PIN_DATAFLOW:
            return Answer(&p.dataFlow, 4, out, outSize, returned);
        case KSPROPERTY_PIN_COMMUNICATION:
            return Answer(&p.communication, 4, out, outSize, returned);
        case KSPROPERTY_PIN_INTERFACES:
            return Answer(p.interfaces.data(), Size(p.interfaces), out, outSize, returned);
        case KSPROPERTY_PIN_MEDIUMS:
            return Answer(p.mediums.data(), Size(p.mediums), out, outSize, returned);
        case KSPROPERTY_PIN_DATARANGES:
            return Answer(p.ranges.data(), Size(p.ranges), out, outSize, returned);
        default:
            return Fail(ERROR_NOT_FOUND);
        }
    }
    std::uint32_t LastError() override { return error_; }

    // Completes every property request left pending.
    void CompletePending() {
        std::lock_guard<std::mutex> hold(mutex_);
        for (platform::Event* e : pendingEvents_) {
            e->Set();
        }
        pendingEvents_.clear();
    }
    std::size_t PendingCount() {
        std::lock_guard<std::mutex> hold(mutex_);
        return pendingEvents_.size();
    }
    // Completes the oldest submitted buffer.
    void CompleteOldest() {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!submissions.empty()) {
            submissions.front().overlapped->hEvent->Set();
            submissions.pop_front();
        }
    }
    std::vector<PinState> OpenPins() {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<PinState> out;
        for (auto& [token, state] : pins_) {
            out.push_back(state);
        }
        return out;
    }
    void SetPlayOffset(std::uint64_t bytes) {
        std::lock_guard<std::mutex> hold(mutex_);
        for (auto& [token, state] : pins_) {
            state.playOffset = bytes;
        }
    }

    int PinsCreated() {
        std::lock_guard<std::mutex> hold(mutex_);
        return pinsCreated_;
    }
    int PinsClosed() {
        std::lock_guard<std::mutex> hold(mutex_);
        return pinsClosed_;
    }

    // Submitted buffers, oldest first; read them while no other thread submits.
    std::deque<Submission> submissions;
    // Filter requests outside the pin properties, in order; read them while no other thread
    // sends any.
    std::vector<FilterRequest> filterRequests;

private:
    static std::uint32_t Size(const std::vector<std::uint8_t>& v) {
        return static_cast<std::uint32_t>(v.size());
    }
    std::uint32_t InCategory(const FakeKsFilterSpec& f, const GUID& category) const {
        if (category == KSCATEGORY_AUDIO) {
            return SPINT_ACTIVE;
        }
        if (category == KSCATEGORY_RENDER) {
            return f.render ? f.renderAliasFlags : 0;
        }
        if (category == KSCATEGORY_CAPTURE) {
            return f.capture ? SPINT_ACTIVE : 0;
        }
        return 0;
    }
    KsDeviceInterface Iface(std::size_t i) const {
        KsDeviceInterface d;
        d.devicePath = u"fake:" + std::u16string(1, static_cast<char16_t>(u'a' + i));
        d.friendlyName = filters[i].name;
        d.description = u"Fake " + filters[i].name;
        d.hardwareId = u"FAKE\\" + filters[i].name;
        d.instance = static_cast<std::uint32_t>(i);
        return d;
    }
    bool Fail(std::uint32_t e) {
        error_ = e;
        return false;
    }
    bool Answer(const void* value, std::uint32_t size, void* out, std::uint32_t outSize,
                std::uint32_t* returned) {
        *returned = size;
        if (outSize == 0) {
            return Fail(ERROR_MORE_DATA);
        }
        if (outSize < size) {
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        if (size != 0) {  // an empty answer may come without a block
            std::memcpy(out, value, size);
        }
        return true;
    }
    bool OtherRequest(const FakeKsFilterSpec& f, const KSPROPERTY& p, const void* in,
                      std::uint32_t inSize, void* out, std::uint32_t outSize,
                      std::uint32_t* returned) {
        const auto* bytes = static_cast<const std::uint8_t*>(in);
        FilterRequest sent{p, {bytes, bytes + inSize}, outSize, {}};
        const bool set = (p.Flags & KSPROPERTY_TYPE_SET) != 0;
        if (set && out != nullptr) {
            const auto* data = static_cast<const std::uint8_t*>(out);
            sent.data.assign(data, data + outSize);
        }
        filterRequests.push_back(std::move(sent));
        std::uint32_t word = 0;
        if (inSize >= sizeof p + 4) {
            std::memcpy(&word, bytes + sizeof p, 4);
        }
        for (const FakeKsAnswer& a : f.answers) {
            if (a.set == p.Set && a.id == p.Id && a.flags == p.Flags && a.word == word) {
                if (set) {
                    *returned = 0;
                    return true;
                }
                return Answer(a.bytes.data(), Size(a.bytes), out, outSize, returned);
            }
        }
        *returned = 0;
        return Fail(ERROR_NOT_FOUND);
    }
    bool PinRequest(PinState& pin, const KSPROPERTY& p, void* out, std::uint32_t outSize,
                    std::uint32_t* returned) {
        const bool set = (p.Flags & KSPROPERTY_TYPE_SET) != 0;
        if (p.Set == KSPROPSETID_Connection && p.Id == KSPROPERTY_CONNECTION_STATE) {
            if (set) {
                std::memcpy(&pin.state, out, 4);
                pin.stateRequests += 1;
                *returned = 0;
                return true;
            }
            return Answer(&pin.state, 4, out, outSize, returned);
        }
        if (p.Set == KSPROPSETID_Connection && p.Id == KSPROPERTY_CONNECTION_ALLOCATORFRAMING) {
            const std::uint32_t bytes = filters[pin.filter].framingBytes;
            if (bytes == 0) {
                return Fail(ERROR_NOT_FOUND);
            }
            KSALLOCATOR_FRAMING framing{0, 0, 1, bytes, 0, 0};
            return Answer(&framing, sizeof framing, out, outSize, returned);
        }
        if (p.Set == KSPROPSETID_Audio && p.Id == KSPROPERTY_AUDIO_POSITION) {
            KSAUDIO_POSITION position{pin.playOffset, 0};
            return Answer(&position, sizeof position, out, outSize, returned);
        }
        return Fail(ERROR_NOT_FOUND);
    }

    std::mutex mutex_;
    std::uint32_t next_ = 1;
    int pinsCreated_ = 0;
    int pinsClosed_ = 0;
    static inline thread_local std::uint32_t error_ = 0;
    std::map<std::uint32_t, std::uint32_t> filterHandles_;
    std::map<std::uint32_t, PinState> pins_;
    std::vector<platform::Event*> pendingEvents_;
};

}  // namespace vexil::test
