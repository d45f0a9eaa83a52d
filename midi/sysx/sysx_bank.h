// CSysxBank: one numbered block of system-exclusive data of a project (one
// or more messages from 0xF0 to 0xF7) with a name, an output port and an
// auto-send flag. The project owns its banks by number; this class makes them
// and sends them to their port in packets.
// Threads: user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "interfaces/sysx_bank.h"
#include "model/input/midi_input_monitor.h"

class CFile;
class CSeq;

// Asked before a bank's data grows to newSize bytes; false makes the growth
// fail as if memory had run out. Lets a caller cap what a bank may take and
// lets tests reach the out-of-memory paths. Null (the default) allows all.
using SysxBankGrowHook = bool (*)(std::size_t newSize);
void SetSysxBankGrowHook(SysxBankGrowHook hook);

class CSysxBank final : public ISysxBank, public CZrbPersistObject {
public:
    static constexpr std::uint16_t kClassId = 0x1011;

    // A bank with that number added to the project; null (nothing added)
    // when the number is taken or out of range.
    static CSysxBank* CreateInSeq(CSeq* seq, std::int32_t number);
    // Takes the bank out of its project and deletes it; null is ignored.
    static void DeleteFromSeq(CSysxBank* bank);

    ~CSysxBank() override;
    CSysxBank(const CSysxBank&) = delete;
    CSysxBank& operator=(const CSysxBank&) = delete;

    std::int32_t GetNumber() const override { return m_number; }
    bool IsAutoSend() const override { return m_autoSend; }
    void SetAutoSend(bool on) { m_autoSend = on; }
    std::int32_t GetPort() const { return m_port; }
    void SetPort(std::int32_t port) { m_port = port; }
    const std::u16string& GetName() const { return m_name; }
    void SetName(std::u16string name) { m_name = std::move(name); }
    std::uint32_t GetSize() const override { return static_cast<std::uint32_t>(m_data.size()); }
    const std::uint8_t* GetData() const override { return m_data.empty() ? nullptr : m_data.data(); }

    // A bank with the same number, data, port, name and auto-send flag in
    // another project; null (nothing left behind) when that fails.
    CSysxBank* CloneInto(CSeq* target) const;

    // Appends n bytes: 1 (also for n = 0), 0 when memory fails (data unchanged).
    int AppendData(const std::uint8_t* bytes, std::uint32_t n);
    void FreeData();

    // Results of AppendFromFile.
    static constexpr int kFileAppended = 0;
    static constexpr int kFileOutOfMemory = 1;
    static constexpr int kFileShortRead = 2;
    static constexpr int kFileNotFramed = 3;
    // Appends n bytes read from the file; they must form F0 … F7, else the
    // data is cut back to what it was. The bytes are read in blocks, so a
    // count beyond the file's end fails on the short read without first
    // reserving the whole count.
    int AppendFromFile(CFile* file, std::uint32_t n);

    // Results of ParseHexText.
    static constexpr int kHexParsed = 0;
    static constexpr int kHexNoF0 = 1;
    static constexpr int kHexNoF7 = 2;
    static constexpr int kHexOutOfMemory = 3;
    static constexpr int kHexBadCharacter = 4;
    // Replaces the data with the bytes written as hex text (one or two
    // digits per byte; blank, tab, CR and LF between bytes). The data is
    // kept unless the text parses into F0 … F7; errorPosition (may be null)
    // receives the zero-based position of a character that is not allowed.
    int ParseHexText(std::u16string_view text, std::int32_t* errorPosition);
    // The data as "%02X " per byte with CR LF after every max(n, 4) bytes.
    std::u16string FormatHex(std::int32_t bytesPerLine) const;
    // Characters (with the terminating zero) that FormatHex needs for n of at
    // least 1.
    std::uint32_t GetTextLength(std::int32_t bytesPerLine) const;

    // Sends the data to the bank's port (a hardware or soft-synth port of the
    // project) in packets of at most "SysxSendPacketSize" bytes; with
    // "SysxDelayAfterF7" each message goes in packets of its own, at least
    // "SysxSendDelayMsecs" after the previous send of any bank. Results as
    // ISysxBank's kSend… values.
    std::int32_t Send(ISysxSend* progress) override;

    // Results of Receive (1 is whatever the progress wrote).
    static constexpr std::int32_t kReceiveFramed = 0;
    static constexpr std::int32_t kReceiveEmpty = 2;
    static constexpr std::int32_t kReceiveNotFramed = 3;
    static constexpr std::int32_t kReceiveOutOfMemory = 4;
    // Records system-exclusive input into the bank until the progress answers
    // false. The request (may be null) is first sent to every output port so
    // that instruments can be asked to dump their data. On any result other
    // than 0 the data is cut back to what the bank held before.
    std::int32_t Receive(ISysxReceive* progress, const std::uint8_t* request,
                         std::uint32_t requestLength);

    // Version 0: name, number, auto-send byte, port, size and data. A loaded
    // bank keeps the number its project files it under; the data is read in
    // blocks, so a size beyond what the chunk holds fails on the short read
    // before anything large is allocated, and leaves the data as it was.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    CSysxBank(CSeq* seq, std::int32_t number);
    // Cuts the data back to its first `size` bytes (frees it for 0).
    void TruncateData(std::uint32_t size);

    CSeq* m_seq;  // borrowed: the project owns the bank
    std::u16string m_name;
    std::int32_t m_number;
    bool m_autoSend = false;
    std::int32_t m_port = 0;
    std::vector<std::uint8_t> m_data;
};

// Records the system-exclusive input of every MIDI input into one bank while
// it is registered with the input monitor. The input thread appends under the
// observer's lock; the user-interface thread reads the size under the same
// lock. Short messages are ignored.
class COurSysxObserver final : public CMidiInputMonitor::CObserver {
public:
    COurSysxObserver(CSysxBank* bank, std::uint64_t memoryLimit, std::uint32_t startSize);

    void OnShortMsg(std::uint32_t message, const MidiInputRecord* input) override;
    void OnSysx(const std::uint8_t* bytes, std::uint16_t length,
                const MidiInPortEntry* port) override;

    // The bank's size now, read under the lock.
    std::uint32_t GetBankSize();
    // 1 until an append fails, then 0 (until one succeeds again).
    int GetAppendResult();
    std::uint64_t GetMemoryLimit() const { return m_memoryLimit; }
    std::uint32_t GetStartSize() const { return m_startSize; }

private:
    std::recursive_mutex m_lock;
    CSysxBank* m_bank;
    int m_appendResult = 1;
    std::uint64_t m_memoryLimit;
    std::uint32_t m_startSize;
};
