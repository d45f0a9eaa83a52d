/*
 * Fills, sends, converts and stores the bytes of one numbered bank. AppendData, AppendFromFile,
 * ParseHexText, Receive and Persist each put new bytes into m_data, and Send, FormatHex and the
 * saving side of Persist read them back. Receive registers a COurSysxObserver, through which input
 * reaches AppendData on another thread, so while it is registered the size is read through the
 * observer's lock. Growth by appending is first put to a replaceable hook. Send paces itself by a
 * tick count shared by all banks, since several may go out one after another.
 */
#include "midi/sysx/sysx_bank.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include "foundation/persist/legacy_file.h"
#include "midi/core/seq_options.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "midi/sysx/sysx_bank_option.h"
#include "model/seq/seq.h"
#include "platform/system/clock.h"
#include "platform/system/memory_status.h"
#include "platform/system/thread.h"

namespace {

// Read afresh at the start of each Send, so a changed setting takes effect with the next bank, not
// in the middle of one.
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
// Counts only once g_hasSent is true: before the first send its 0 is no real time, and measuring
// from it could cause a needless wait.
std::uint32_t g_lastSendTick = 0;

constexpr std::uint8_t kEndOfExclusive = 0xF7;
constexpr std::uint8_t kStartOfExclusive = 0xF0;

// Atomic because appends ask it on the input thread while another thread may be setting it.
std::atomic<SysxBankGrowHook> g_growHook{nullptr};

// The pointer is loaded once, so the null test and the call use the same hook even if it is
// replaced in between.
bool MayGrowTo(std::size_t size) {
    const SysxBankGrowHook hook = g_growHook.load();
    return !hook || hook(size);
}

// No single byte can be both 0xF0 and 0xF7, so a framed run has at least two bytes. Only the ends
// are looked at: several messages in a row pass as one run.
bool IsFramed(const std::uint8_t* bytes, std::size_t n) {
    return n > 0 && bytes[0] == kStartOfExclusive && bytes[n - 1] == kEndOfExclusive;
}

}  // namespace

void SetSysxBankGrowHook(SysxBankGrowHook hook) {
    g_growHook.store(hook);
}

// The class id goes into the upper 16 bits and leaves the lower 16 at zero, the only value of the
// low word that Persist accepts in a tag. Making a bank also fixes the AlwaysUseSysxBanks option.
CSysxBank::CSysxBank(CSeq* seq, std::int32_t number)
    : CZrbPersistObject(std::uint32_t{kClassId} << 16), m_seq(seq), m_number(number) {
    NoteSysxBankConstructed();
}

CSysxBank::~CSysxBank() = default;

CSysxBank* CSysxBank::CreateInSeq(CSeq* seq, std::int32_t number) {
    if (!seq)
        return nullptr;
    std::unique_ptr<CSysxBank> bank(new (std::nothrow) CSysxBank(seq, number));
    if (!bank)
        return nullptr;
    // Kept because the move below hands the ownership to the project; it is returned only if the
    // project took the bank.
    CSysxBank* raw = bank.get();
    return seq->AddSysxBank(std::move(bank)) ? raw : nullptr;
}

void CSysxBank::DeleteFromSeq(CSysxBank* bank) {
    // Every bank lives in its project from its creation on: taking it out
    // of the project deletes it.
    if (bank && bank->m_seq->FindSysxBank(bank->m_number) == bank)
        bank->m_seq->RemoveSysxBank(bank->m_number);
}

// The copy is registered in the target first and filled afterwards. Copying the data or the name
// can run out of memory, so a failure there takes the half-filled copy out again; the port and the
// flag cannot fail and come last.
CSysxBank* CSysxBank::CloneInto(CSeq* target) const {
    CSysxBank* copy = CreateInSeq(target, m_number);
    if (!copy)
        return nullptr;
    try {
        copy->m_data = m_data;
        copy->m_name = m_name;
    } catch (const std::bad_alloc&) {
        DeleteFromSeq(copy);
        return nullptr;
    }
    copy->m_port = m_port;
    copy->m_autoSend = m_autoSend;
    return copy;
}

// The zero length is tested before the pointer, so null with n = 0 succeeds while null with a real
// length fails.
int CSysxBank::AppendData(const std::uint8_t* bytes, std::uint32_t n) {
    if (n == 0)
        return 1;
    if (!bytes || !MayGrowTo(m_data.size() + n))
        return 0;
    try {
        m_data.insert(m_data.end(), bytes, bytes + n);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

void CSysxBank::FreeData() {
    // Swapping with an empty vector gives the memory back, which clear() would not do: it keeps
    // the capacity.
    std::vector<std::uint8_t>().swap(m_data);
}

// Only ever shrinks: a size at or above the present one changes nothing, so callers may pass an
// old size without checking whether anything was added.
void CSysxBank::TruncateData(std::uint32_t size) {
    if (size == 0)
        FreeData();
    else if (size < m_data.size())
        m_data.resize(size);
}

int CSysxBank::AppendFromFile(CFile* file, std::uint32_t n) {
    if (n == 0 || !file)
        return kFileNotFramed;
    // The mark to return to: every failure after the first resize cuts back to this size, whatever
    // part of the file has arrived by then.
    const std::size_t oldSize = m_data.size();
    if (!MayGrowTo(oldSize + n))
        return kFileOutOfMemory;
    // Grow block by block as the bytes arrive: a damaged count then ends in
    // a short read instead of one huge reservation.
    constexpr std::uint32_t kBlock = 64 * 1024;
    std::uint32_t got = 0;
    try {
        while (got < n) {
            const std::uint32_t want = std::min(kBlock, n - got);
            m_data.resize(oldSize + got + want);
            const std::uint32_t read = file->Read(m_data.data() + oldSize + got, want);
            got += read;
            // A short read ends the loop with got < n, which the return below tells apart from a
            // full read with wrong framing.
            if (read < want)
                break;
        }
    } catch (const std::bad_alloc&) {
        TruncateData(static_cast<std::uint32_t>(oldSize));
        return kFileOutOfMemory;
    }
    // Only the new bytes are tested, from oldSize on; what the bank held before plays no part.
    if (got == n && IsFramed(m_data.data() + oldSize, n)) {
        m_data.resize(oldSize + n);
        return kFileAppended;
    }
    TruncateData(static_cast<std::uint32_t>(oldSize));
    return got == n ? kFileNotFramed : kFileShortRead;
}

std::int32_t CSysxBank::Receive(ISysxReceive* progress, const std::uint8_t* request,
                                std::uint32_t requestLength) {
    const std::uint64_t limit = platform::AvailablePageFileBytes();
    const std::uint32_t startSize = GetSize();
    // Lives on this stack frame while the monitor holds its address, so it must be removed before
    // the method returns. It is registered before the request goes out, so that a quick answer is
    // not missed.
    COurSysxObserver observer(this, limit, startSize);
    CMidiInputMonitor::AddObserver(&observer);
    if (request && requestLength > 0) {
        const std::int32_t ports = GetMidiOutPortCount();
        for (std::int32_t i = 0; i < ports; ++i)
            if (CMidiOutDev* device = GetMidiOutPort(i))
                device->SendLongMsg(request, static_cast<std::int32_t>(requestLength));
    }
    // The progress may overwrite this value. Anything other than kReceiveFramed skips the checks
    // at the end, cuts the data back and is returned as it stands.
    std::int32_t result = kReceiveFramed;
    // Without a progress nobody can end the reception: it ends at once.
    while (progress && progress->OnSysxReceived(&result, observer.GetBankSize() - startSize, limit)) {
        if (observer.GetAppendResult() == 0) {
            result = kReceiveOutOfMemory;
            break;
        }
    }
    // Removing waits for a dispatch in progress, so nothing appends after it.
    CMidiInputMonitor::RemoveObserver(&observer);
    // The whole bank is tested here, bytes held before the reception included. With the observer
    // gone, m_data can be read without its lock.
    if (result == kReceiveFramed) {
        if (m_data.empty())
            result = kReceiveEmpty;
        else if (!IsFramed(m_data.data(), m_data.size()))
            result = kReceiveNotFramed;
    }
    if (result != kReceiveFramed)
        TruncateData(startSize);
    return result;
}

std::int32_t CSysxBank::Send(ISysxSend* progress) {
    COutPortEnum ports(m_seq);
    if (!COutPortEnum::IsHardwarePort(m_port) && !ports.IsSynthPort(m_port))
        return kSendNoPort;
    CMidiOutDev* device = ports.GetPort(m_port);
    if (!device)
        return kSendNoPort;

    // The size and the options stay fixed for the whole send; `sent` counts the bytes the device
    // has accepted.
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
            // Leaving out the last byte loses nothing, since the packet ends there anyway. For F0
            // 01 F7 F0 02 F7 and a limit of 1024 the packet starts as 6 bytes, the first F7 is
            // found at offset 2, and 3 bytes go out; the next round sends the other 3.
            const std::uint8_t* end = begin + (packet - 1);
            const std::uint8_t* f7 = std::find(begin, end, kEndOfExclusive);
            if (f7 != end)
                packet = static_cast<std::uint32_t>(f7 - begin) + 1;
            // Runs before each packet, including the later pieces of a message longer than the
            // packet size. The unsigned difference stays right when the tick count wraps: from
            // 0xFFFFFFF0 to 0x10 it gives 32.
            for (;;) {
                std::uint32_t elapsed = GetTickCount() - g_lastSendTick;
                if (!g_hasSent || elapsed >= options.delayMs)
                    break;
                if (progress) {
                    if (!progress->OnSysxSent(sent))
                        return kSendCancelled;
                    // The progress call may itself have taken time. Without a fresh reading the
                    // time left could be overstated, and testing it again keeps the subtraction
                    // below from going under zero.
                    elapsed = GetTickCount() - g_lastSendTick;
                    if (elapsed >= options.delayMs)
                        break;
                }
                // With a delay of 60 and 45 already gone this sleeps 15, then the loop measures
                // again.
                Sleep(options.delayMs - elapsed);
            }
        }
        if (!device->SendLongMsg(m_data.data() + sent, static_cast<std::int32_t>(packet)))
            return kSendRefused;
        // Taken after the device has accepted the packet, so a refused one does not move the start
        // of the next delay.
        g_lastSendTick = GetTickCount();
        g_hasSent = true;
        sent += packet;
    }
    // The last report carries the full size. A false answer still gives kSendCancelled, although
    // every byte has gone out by then.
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

// Bytes gather in a local vector and replace m_data only after both frame checks, which is what
// keeps the old data on any error. Digits pair up from the left until a separator: "F0 7E 1 F7"
// gives F0 7E 01 F7, and "F07" gives F0 07.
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
        // A second digit is taken only if it follows directly; at a separator or the end of the
        // text the single digit is the whole byte.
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
    // Lines hold at least 4 bytes here, while GetTextLength counts from 1, so for a width of 1 to
    // 3 the reserved length is more than the text needs.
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
    // Three characters per byte, two per completed line and one for the terminating zero: 10 bytes
    // at 4 per line need 30 + 4 + 1 = 35. A last line that is not full gets no CR LF.
    return 3 * size + (size / perLine) * 2 + 1;
}

// One sequence of exchanges serves both directions, so its order is the stored layout. Each field
// passes through a local, and a load that fails on the way returns before the bank is touched.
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
    // The vector grows only as far as the next block to be read: a size of 200,000 takes three
    // blocks of 65,536 and one of 3,392.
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
    // Reached only when loading, once every byte has been read.
    m_name = name.str();
    m_autoSend = autoSend != 0;
    m_port = port;
    m_data = std::move(data);
    return S_OK;
}

COurSysxObserver::COurSysxObserver(CSysxBank* bank, std::uint64_t memoryLimit,
                                   std::uint32_t startSize)
    : m_bank(bank), m_memoryLimit(memoryLimit), m_startSize(startSize) {}

void COurSysxObserver::OnShortMsg(std::uint32_t, const MidiInputRecord*) {}

void COurSysxObserver::OnSysx(const std::uint8_t* bytes, std::uint16_t length,
                              const MidiInPortEntry*) {
    // AppendData answers 1 for no bytes, so letting an empty message through would wipe out the
    // record of an earlier failure.
    if (length == 0)
        return;
    std::lock_guard lock(m_lock);
    m_appendResult = m_bank->AppendData(bytes, length);
}

std::uint32_t COurSysxObserver::GetBankSize() {
    std::lock_guard lock(m_lock);
    return m_bank->GetSize();
}

int COurSysxObserver::GetAppendResult() {
    std::lock_guard lock(m_lock);
    return m_appendResult;
}
