/*
 * Holds back the repaint of track rows until their pictures are built: Add records a key and
 * starts the host's timer, each unblocked OnTimer pass invalidates and drops the rows that are
 * ready, and the pass that finds the queue empty stops the timer.
 */
#include "ui/views/track/clips_repaint_queue.h"

void CClipsRepaintQueue::Add(std::int32_t trackId, std::uintptr_t item) {
    m_items[trackId].insert(item);
    if (!m_running && m_host) {
        m_host->StartRepaintTimer(kTimerId, kPeriod);
        m_running = TRUE;
    }
}

void CClipsRepaintQueue::Remove(std::int32_t trackId) { m_items.erase(trackId); }

void CClipsRepaintQueue::OnTimer() {
    if (!m_running || !m_host)
        return;
    // The timer keeps running here, so the queued rows are looked at again on the next tick.
    if (!m_host->DrawsPlayingAudio() && m_host->IsTransportRunning())
        return;
    for (auto it = m_items.begin(); it != m_items.end();) {
        // The stricter rule: a row is repainted only once every picture it waits for is ready.
        bool ready = true;
        for (const std::uintptr_t item : it->second)
            if (item != 0 && !m_host->IsPictureReady(item)) {
                ready = false;
                break;
            }
        if (!ready) {
            ++it;
            continue;
        }
        m_host->InvalidateTrackRow(it->first);
        it = m_items.erase(it);
    }
    if (m_items.empty()) {
        m_host->StopRepaintTimer(kTimerId);
        m_running = FALSE;
    }
}
