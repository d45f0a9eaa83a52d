// A project's system-exclusive bank as the data model sees it: the project
// keeps its banks by number and owns them; the MIDI engine makes them, fills
// them and sends them to their port. User-interface thread.
#pragma once

#include <cstdint>

// The progress of a send, implemented by whoever shows it: asked before each
// packet (and while a send waits) with the bytes sent so far; false cancels.
class ISysxSend {
public:
    virtual bool OnSysxSent(std::uint32_t bytesSent) = 0;

protected:
    ~ISysxSend() = default;
};

// The progress of a reception, implemented by whoever shows it: asked over and
// over while the bank records, with the bytes received so far and the memory
// the system has left; false ends the reception. The first argument is the
// reception's result word, which the progress may set (for instance to 1 when
// the user cancels).
class ISysxReceive {
public:
    virtual bool OnSysxReceived(std::int32_t* result, std::uint32_t bytesReceived,
                                std::uint64_t memoryLimit) = 0;

protected:
    ~ISysxReceive() = default;
};

class ISysxBank {
public:
    // Banks are numbered 0 up to kSysxBankLimit - 1.
    static constexpr std::int32_t kSysxBankLimit = 8192;

    // Results of Send.
    static constexpr std::int32_t kSendDone = 0;
    static constexpr std::int32_t kSendCancelled = 1;
    static constexpr std::int32_t kSendRefused = 2;
    static constexpr std::int32_t kSendNoPort = 3;

    virtual ~ISysxBank() = default;
    virtual std::int32_t GetNumber() const = 0;
    virtual bool IsAutoSend() const = 0;
    // The bank's bytes (null when it has none).
    virtual std::uint32_t GetSize() const = 0;
    virtual const std::uint8_t* GetData() const = 0;
    // Sends the data to the bank's output port; progress may be null.
    virtual std::int32_t Send(ISysxSend* progress) = 0;
};
