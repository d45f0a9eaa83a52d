// CMidiFilePreview: plays a Standard MIDI File to the engine's first MIDI output port, for the
// Import MIDI dialog's preview. The file is read once, when it is opened, into one list of
// channel messages in play order with their times (the tempo changes of every track applied;
// system-exclusive and meta events are not sent). Playing runs on the multimedia timers, so it
// follows the platform's clock; the window handed to Play gets MM_MCINOTIFY with
// MCI_NOTIFY_SUCCESSFUL when the last message went out, the one handed to Stop gets
// MCI_NOTIFY_ABORTED once the play has stopped. Stopping (and closing) sends a note-off for
// every note still sounding. The path is only ever data: it names the file to read and is never
// part of a command. Format 2 files (independent patterns) are not played.
// Threads: the public calls on the user-interface thread; the sends on the timer thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/win_types.h"

struct MidiPreviewEvent {
    std::uint64_t timeUs = 0;   // from the start of the file
    std::uint32_t message = 0;  // status | first data byte << 8 | second data byte << 16
    bool operator==(const MidiPreviewEvent&) const = default;
};

// The file's channel messages in play order; false when the bytes are not a playable Standard
// MIDI File (no header, format 2, a division that times nothing). Damaged or cut track chunks
// give what they hold up to the damage.
bool ReadMidiPreviewEvents(const std::uint8_t* data, std::size_t size,
                           std::vector<MidiPreviewEvent>* out);

class CMidiFilePreview {
public:
    // Files larger than this are not previewed.
    static constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

    CMidiFilePreview() = default;
    ~CMidiFilePreview();
    CMidiFilePreview(const CMidiFilePreview&) = delete;
    CMidiFilePreview& operator=(const CMidiFilePreview&) = delete;

    // Reads the file (closing what was open); false when it cannot be read or played.
    bool Open(const std::u16string& path);
    // Starts playing the open file from its beginning; false when nothing is open, it plays
    // already, or the engine has no output port open.
    bool Play(HWND notify);
    // Stops playing and silences the notes still sounding; `notify` (may be null) then gets
    // its notice even when the play had ended already.
    void Stop(HWND notify);
    // Stops without a notice and forgets the file.
    void Close();

    bool IsOpen() const;
    bool IsPlaying() const;

private:
    static void TimerProc(std::uint32_t timerId, std::uint32_t msg, std::uintptr_t user,
                          std::uintptr_t, std::uintptr_t);
    void OnTimer(std::uint32_t timerId);
    // With the lock held.
    bool ArmLocked(std::uint64_t nowUs);
    void SendLocked(std::uint32_t message);
    void SilenceLocked();
    // Ends the play; the timer is stopped and its callback has returned when this returns.
    void Halt();

    mutable std::mutex m_lock;
    std::vector<MidiPreviewEvent> m_events;
    std::size_t m_next = 0;
    bool m_open = false;
    bool m_playing = false;
    std::int64_t m_startNs = 0;
    std::uint32_t m_timer = 0;
    HWND m_notify = nullptr;
    // Note-ons without their note-off yet, by channel and key.
    std::array<std::uint8_t, 16 * 128> m_sounding{};
};
