// CVideoEngine: the video side of one audio document: the graph that plays
// the document's clips in step with the audio, whether that graph must be
// rebuilt, and the options of section "Video" of "AUD.INI" read when the
// engine is made. This program does not build video playback graphs yet: an
// engine over clips reports that it cannot build one. No lock: the video
// player drives it from the user-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/video_players.h"

class CVideoPlayerList;

class CVideoEngine final : public IVideoEngine {
public:
    // Flag bits: a build was started and did not complete (or the graph was
    // marked dirty), and the graph is built.
    static constexpr std::uint32_t kBuildIncomplete = 0x1;
    static constexpr std::uint32_t kBuilt = 0x2;

    // An engine of the owner over the clips (null: the owner's list). A
    // failed *status on entry leaves it unconfigured; without any list
    // *status becomes E_POINTER.
    CVideoEngine(IAudioDocument* owner, CVideoPlayerList* clips, HRESULT* status);
    ~CVideoEngine() override;
    CVideoEngine(const CVideoEngine&) = delete;
    CVideoEngine& operator=(const CVideoEngine&) = delete;

    // Brings the graph up to date: 1 when there is no graph and no clip, 0
    // when built or nothing needs building, else a failure.
    HRESULT Build(std::int32_t keepAllStreams) override;
    // Whether the next build must first take the graph down.
    BOOL NeedsRebuild() override { return (m_flags & kBuildIncomplete) != 0 ? 1 : 0; }
    void MarkDirty() { m_flags |= kBuildIncomplete; }
    // Takes a built graph down; E_UNEXPECTED without clips or while the
    // graph plays.
    HRESULT TearDown();

    BOOL IsVideoEnabled() override { return m_videoEnabled; }
    void SetVideoEnabled(BOOL enabled) override { m_videoEnabled = enabled; }

    IAudioDocument* GetOwner() const { return m_owner; }
    CVideoPlayerList* GetClips() const { return m_clips; }
    std::uint32_t GetFlags() const { return m_flags; }
    // 0 stopped, 1 paused, 2 running.
    std::int32_t GetState() const { return m_state; }
    bool IsFreewheel() const { return m_freewheel != 0; }
    std::uint32_t GetStateWaitMs() const { return m_stateWaitMs; }
    bool UsesDynamicSources() const { return m_dynamicSources != 0; }

private:
    void ReadOptions();

    IAudioDocument* m_owner;
    std::uint32_t m_flags = 0;
    BOOL m_videoEnabled = 1;
    CVideoPlayerList* m_clips;
    bool m_hasGraph = false;
    std::int32_t m_freewheel = 0;
    std::uint32_t m_stateWaitMs = 1000;
    std::int32_t m_dynamicSources = 1;
    std::int64_t m_cuePosition = 0;
    std::int32_t m_state = 0;
};
