// The client half of DDE conversations (dde.h): another program, or a test, connects to a
// service's socket, names a topic and then requests items, executes commands, pokes and starts
// advise loops, one transaction at a time, each waiting for its reply. Usable from any thread,
// but never from the UI thread of the process that serves the service: the server answers on
// that thread, which would be waiting here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dde_frame.h"

namespace platform::dde {

class DdeClient {
public:
    // Every reply is awaited for at most timeoutMs.
    explicit DdeClient(int timeoutMs = 10000);
    ~DdeClient();
    DdeClient(const DdeClient&) = delete;
    DdeClient& operator=(const DdeClient&) = delete;

    // True when the service's server listens and accepts the topic; a refused topic ends the
    // connection.
    bool connect(const std::u16string& service, const std::u16string& topic);
    bool connected() const { return fd_ >= 0; }
    // True when the last transaction ended because the server hung up (not by the timeout).
    bool serverHungUp() const { return hungUp_; }
    void disconnect();

    // The item's data, or nothing when the server gave none (or the conversation broke).
    std::optional<std::vector<std::uint8_t>> request(const std::u16string& item, std::uint32_t format);
    // The server's result flags, or nothing when the conversation broke.
    std::optional<std::uint32_t> execute(const std::vector<std::uint8_t>& data);
    std::optional<std::uint32_t> poke(const std::u16string& item, std::uint32_t format,
                                      const std::vector<std::uint8_t>& data);
    std::optional<std::uint32_t> adviseStart(const std::u16string& item, std::uint32_t format);

    // Sends raw bytes and waits for one reply frame: for tests of a server's reading.
    std::optional<Frame> sendRaw(const std::vector<std::uint8_t>& bytes);

    // Text as 8-bit characters followed by a zero byte, the form of CF_TEXT data.
    static std::vector<std::uint8_t> textData(std::string_view text);

private:
    std::optional<Frame> transact(const Frame& frame);
    std::optional<Frame> readReply();

    int timeoutMs_;
    int fd_ = -1;
    bool hungUp_ = false;
};

}  // namespace platform::dde
