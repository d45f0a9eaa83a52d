#include "midi/sysx/sysx_bank.h"

#include <algorithm>
#include <memory>
#include <new>

#include "midi/core/seq_options.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "platform/system/clock.h"
#include "platform/system/thread.h"

namespace {

struct SendOptions {
    std::uint32_t packetSize;
    std::uint32_t delayMs;
    bool delayAfterF7;
};

// A packet size of 0 (or less) would never get anywhere: it counts as 1.
SendOptions ReadSendOptions() {
    const std::int32_t packet = GetSeqOptionInt(u"SysxSendPacketSize", 1024);
    const std::int32_t delay = GetSeqOptionInt(u"SysxSendDelayMsecs", 60);
    return SendOptions{static_cast<std::uint32_t>(std::max(packet, 1)),
                       static_cast<std::uint32_t>(std::max(delay, 0)),
                       GetSeqOptionInt(u"SysxDelayAfterF7", 1) != 0};
}

// The tick count of the last packet any bank sent; the delay runs from it.
bool g_hasSent = false;
std::uint32_t g_lastSendTick = 0;

constexpr std::uint8_t kEndOfExclusive = 0xF7;

}  // namespace

CSysxBank::CSysxBank(CSeq* seq, std::int32_t number)
    : CZrbPersistObject(std::uint32_t{kClassId} << 16), m_seq(seq), m_number(number) {}

CSysxBank::~CSysxBank() = default;

CSysxBank* CSysxBank::CreateInSeq(CSeq* seq, std::int32_t number) {
    if (!seq)
        return nullptr;
    std::unique_ptr<CSysxBank> bank(new (std::nothrow) CSysxBank(seq, number));
    if (!bank)
        return nullptr;
    CSysxBank* raw = bank.get();
    return seq->AddSysxBank(std::move(bank)) ? raw : nullptr;
}

void CSysxBank::DeleteFromSeq(CSysxBank* bank) {
    // Every bank lives in its project from its creation on: taking it out
    // of the project deletes it.
    if (bank && bank->m_seq->FindSysxBank(bank->m_number) == bank)
        bank->m_seq->RemoveSysxBank(bank->m_number);
}

int CSysxBank::AppendData(const std::uint8_t* bytes, std::uint32_t n) {
    if (n == 0)
        return 1;
    try {
        m_data.insert(m_data.end(), bytes, bytes + n);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

void CSysxBank::FreeData() {
    std::vector<std::uint8_t>().swap(m_data);
}

std::int32_t CSysxBank::Send(ISysxSend* progress) {
    COutPortEnum ports(m_seq);
    if (!COutPortEnum::IsHardwarePort(m_port) && !ports.IsSynthPort(m_port))
        return kSendNoPort;
    CMidiOutDev* device = ports.GetPort(m_port);
    if (!device)
        return kSendNoPort;

    const SendOptions options = ReadSendOptions();
    const std::uint32_t size = GetSize();
    std::uint32_t sent = 0;
    while (sent < size) {
        if (progress && !progress->OnSysxSent(sent))
            return kSendCancelled;
        std::uint32_t packet = std::min(size - sent, options.packetSize);
        if (options.delayAfterF7) {
            // Each message on its own: end the packet after the first 0xF7
            // among all but its last byte.
            const std::uint8_t* begin = m_data.data() + sent;
            const std::uint8_t* end = begin + (packet - 1);
            const std::uint8_t* f7 = std::find(begin, end, kEndOfExclusive);
            if (f7 != end)
                packet = static_cast<std::uint32_t>(f7 - begin) + 1;
            for (;;) {
                std::uint32_t elapsed = GetTickCount() - g_lastSendTick;
                if (!g_hasSent || elapsed >= options.delayMs)
                    break;
                if (progress) {
                    if (!progress->OnSysxSent(sent))
                        return kSendCancelled;
                    elapsed = GetTickCount() - g_lastSendTick;
                    if (elapsed >= options.delayMs)
                        break;
                }
                Sleep(options.delayMs - elapsed);
            }
        }
        if (!device->SendLongMsg(m_data.data() + sent, static_cast<std::int32_t>(packet)))
            return kSendRefused;
        g_lastSendTick = GetTickCount();
        g_hasSent = true;
        sent += packet;
    }
    if (progress && !progress->OnSysxSent(size))
        return kSendCancelled;
    return kSendDone;
}

namespace {

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

bool IsHexSeparator(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

}  // namespace

int CSysxBank::ParseHexText(std::u16string_view text, std::int32_t* errorPosition) {
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (IsHexSeparator(c)) {
            ++i;
            continue;
        }
        const int high = HexDigit(c);
        if (high < 0) {
            if (errorPosition)
                *errorPosition = static_cast<std::int32_t>(i);
            return kHexBadCharacter;
        }
        int value = high;
        ++i;
        if (i < text.size() && !IsHexSeparator(text[i])) {
            const int low = HexDigit(text[i]);
            if (low < 0) {
                if (errorPosition)
                    *errorPosition = static_cast<std::int32_t>(i);
                return kHexBadCharacter;
            }
            value = high * 16 + low;
            ++i;
        }
        try {
            bytes.push_back(static_cast<std::uint8_t>(value));
        } catch (const std::bad_alloc&) {
            return kHexOutOfMemory;
        }
    }
    if (bytes.empty() || bytes.front() != 0xF0)
        return kHexNoF0;
    if (bytes.back() != 0xF7)
        return kHexNoF7;
    m_data = std::move(bytes);
    return kHexParsed;
}

std::u16string CSysxBank::FormatHex(std::int32_t bytesPerLine) const {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    const std::size_t perLine = static_cast<std::size_t>(std::max(bytesPerLine, 4));
    std::u16string text;
    text.reserve(GetTextLength(std::max(bytesPerLine, 1)));
    for (std::size_t i = 0; i < m_data.size(); ++i) {
        text += kDigits[m_data[i] >> 4];
        text += kDigits[m_data[i] & 0x0F];
        text += u' ';
        if ((i + 1) % perLine == 0)
            text += u"\r\n";
    }
    return text;
}

std::uint32_t CSysxBank::GetTextLength(std::int32_t bytesPerLine) const {
    const std::uint32_t size = GetSize();
    const std::uint32_t perLine = static_cast<std::uint32_t>(std::max(bytesPerLine, 1));
    return 3 * size + (size / perLine) * 2 + 1;
}

HRESULT CSysxBank::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if ((tag & 0xFFFF) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    HRESULT hr;
    CString name(m_name);
    if (FAILED(hr = ddx->ExchangeString(&name)))
        return hr;
    std::int32_t number = m_number;
    if (FAILED(hr = ddx->ExchangeBytes(4, &number)))
        return hr;
    BOOL autoSend = m_autoSend ? 1 : 0;
    if (FAILED(hr = ddx->ExchangeBool(&autoSend)))
        return hr;
    std::int32_t port = m_port;
    if (FAILED(hr = ddx->ExchangeBytes(4, &port)))
        return hr;
    std::uint32_t size = GetSize();
    if (FAILED(hr = ddx->ExchangeBytes(4, &size)))
        return hr;
    if (ddx->IsWriting()) {
        if (size > 0 && FAILED(hr = ddx->ExchangeBytes(size, m_data.data())))
            return hr;
        return S_OK;
    }
    constexpr std::uint32_t kBlock = 64 * 1024;
    std::vector<std::uint8_t> data;
    try {
        while (data.size() < size) {
            const std::uint32_t n = std::min<std::uint32_t>(kBlock, size - static_cast<std::uint32_t>(data.size()));
            const std::size_t at = data.size();
            data.resize(at + n);
            if (FAILED(hr = ddx->ExchangeBytes(n, data.data() + at)))
                return hr;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_name = name.str();
    m_autoSend = autoSend != 0;
    m_port = port;
    m_data = std::move(data);
    return S_OK;
}
