/*
 * Runs one DDE conversation over a local stream socket in strict lockstep: a call builds a Frame,
 * transact encodes it, sendRaw writes its bytes and readReply collects a single reply frame. The
 * descriptor fd_ is the shared connection state, -1 meaning none, so transactions give nullopt
 * until connect succeeds. A failed send or reply closes the socket, because a late reply would
 * otherwise be taken as the answer to the next transaction.
 */
#include "platform/ui/dde_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/ui/dde.h"
#include "platform/ui/local_socket.h"

namespace platform::dde {

DdeClient::DdeClient(int timeoutMs) : timeoutMs_(timeoutMs) {}

DdeClient::~DdeClient() { disconnect(); }

void DdeClient::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    // Resetting to -1 makes a repeated call do nothing; closing the old number twice could hit a
    // descriptor opened since. hungUp_ is left alone so that it can still be asked after the
    // close.
    fd_ = -1;
}

bool DdeClient::connect(const std::u16string& service, const std::u16string& topic) {
    disconnect();
    sockaddr_un addr{};
    if (!platform::ui::fillSocketAddress(serviceSocketPath(service), addr)) return false;
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        disconnect();
        return false;
    }
    Frame f;
    f.kind = FrameKind::Connect;
    f.service = service;
    f.topic = topic;
    const auto reply = transact(f);
    // An open socket is not yet a conversation: the topic must be accepted with result 1. After a
    // missing reply sendRaw has already closed the socket, so disconnect matters here for a
    // refusal.
    if (!reply || reply->result != 1) {
        disconnect();
        return false;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> DdeClient::request(const std::u16string& item, std::uint32_t format) {
    Frame f;
    f.kind = FrameKind::Request;
    f.item = item;
    f.format = format;
    const auto reply = transact(f);
    // A reply without data also gives nullopt but leaves the connection open; connected() tells
    // the two cases apart.
    if (!reply || !reply->hasData) return std::nullopt;
    return reply->data;
}

std::optional<std::uint32_t> DdeClient::execute(const std::vector<std::uint8_t>& data) {
    Frame f;
    f.kind = FrameKind::Execute;
    f.data = data;
    const auto reply = transact(f);
    if (!reply) return std::nullopt;
    return reply->result;
}

std::optional<std::uint32_t> DdeClient::poke(const std::u16string& item, std::uint32_t format,
                                             const std::vector<std::uint8_t>& data) {
    Frame f;
    f.kind = FrameKind::Poke;
    f.item = item;
    f.format = format;
    f.data = data;
    const auto reply = transact(f);
    if (!reply) return std::nullopt;
    return reply->result;
}

std::optional<std::uint32_t> DdeClient::adviseStart(const std::u16string& item, std::uint32_t format) {
    Frame f;
    f.kind = FrameKind::Advise;
    f.item = item;
    f.format = format;
    const auto reply = transact(f);
    if (!reply) return std::nullopt;
    return reply->result;
}

std::vector<std::uint8_t> DdeClient::textData(std::string_view text) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

std::optional<Frame> DdeClient::transact(const Frame& frame) { return sendRaw(encodeFrame(frame)); }

std::optional<Frame> DdeClient::sendRaw(const std::vector<std::uint8_t>& bytes) {
    hungUp_ = false;
    if (fd_ < 0) return std::nullopt;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The socket may take only part: if 60 of 100 bytes go, the next pass sends 40 from offset
        // 60. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            disconnect();
            return std::nullopt;
        }
        done += static_cast<std::size_t>(n);
    }
    auto reply = readReply();
    if (!reply) disconnect();
    return reply;
}

std::optional<Frame> DdeClient::readReply() {
    // One deadline covers the whole reply, so a server trickling bytes cannot extend it: with
    // 10000 ms allowed and 4000 spent, the next poll gets at most 6000.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    std::vector<std::uint8_t> pending;
    for (;;) {
        Frame f;
        std::size_t used = 0;
        const ReadStatus status = readFrame(pending.data(), pending.size(), f, used);
        if (status == ReadStatus::Complete) {
            // Bytes after the reply break the lockstep, and they would be lost with the local
            // buffer, so they fail the transaction.
            if (f.kind != FrameKind::Reply || used != pending.size()) return std::nullopt;
            return f;
        }
        if (status == ReadStatus::Invalid) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // This also keeps a negative timeout from poll, which would wait without limit.
        if (left <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
        std::uint8_t chunk[16384];
        const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n <= 0) {
            // Zero bytes from recv is an orderly close by the server; a negative count is an error
            // and does not count as hanging up.
            hungUp_ = n == 0;
            return std::nullopt;
        }
        pending.insert(pending.end(), chunk, chunk + n);
    }
}

}  // namespace platform::dde
