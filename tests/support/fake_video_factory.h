// A video factory for documents in tests: its lists and engines write what
// happens to them (made, copied, destroyed) into one shared log, and it can
// refuse a list or fail an engine (the first, or every one after some).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interfaces/video_players.h"

namespace vexil_test {

// Stands in for the video side of a document and records how its objects are used. The factory
// hands out lists and engines that hold a raw pointer to its log, and they write copying, emptying
// and destruction there. Because their destructors write too, the factory must outlive every
// object it made. The counters supply the ids, and the refusal settings are checked against them
// before anything is made.
class FakeVideoFactory final : public IVideoFactory {
public:
    class List final : public IVideoPlayerList {
    public:
        List(std::vector<std::string>* log, int id) : m_log(log), id(id) {}
        ~List() override { m_log->push_back("list " + std::to_string(id) + " destroyed"); }
        std::int64_t GetTotalLength() override { return 0; }
        std::int32_t GetCount(BOOL) override { return 0; }
        std::int32_t GetCurrentIndex() override { return -1; }
        // Nothing is transferred: the call is logged and the result set by the test is returned. A
        // null destination, or one that is not a List, makes the cast yield null and is logged as
        // "?", as in "list 1 copied to ?".
        HRESULT CopyTo(IVideoPlayerList* destination) override {
            auto* other = dynamic_cast<List*>(destination);
            m_log->push_back("list " + std::to_string(id) + " copied to " +
                             (other ? std::to_string(other->id) : std::string("?")));
            return copyResult;
        }
        HRESULT RemoveAll() override {
            m_log->push_back("list " + std::to_string(id) + " emptied");
            return S_OK;
        }
        HRESULT copyResult = S_OK;

    private:
        std::vector<std::string>* m_log;

    public:
        const int id;
    };

    class Engine final : public IVideoEngine {
    public:
        // The owner and list are kept as plain pointers so a test can compare them with what it
        // passed; the engine never frees them.
        Engine(std::vector<std::string>* log, int id, IAudioDocument* owner, IVideoPlayerList* list)
            : owner(owner), list(list), id(id), m_log(log) {}
        ~Engine() override { m_log->push_back("engine " + std::to_string(id) + " destroyed"); }
        BOOL NeedsRebuild() override { return 0; }
        HRESULT Build(std::int32_t) override { return S_OK; }
        BOOL IsVideoEnabled() override { return enabled; }
        void SetVideoEnabled(BOOL on) override { enabled = on; }
        IAudioDocument* const owner;
        IVideoPlayerList* const list;
        const int id;
        BOOL enabled = 1;

    private:
        std::vector<std::string>* m_log;
    };

    std::unique_ptr<IVideoPlayerList> CreatePlayerList() override {
        // A refused call leaves the count alone, so refusal lasts until the setting changes. With
        // refuseListsAfter at 1, the first call makes list 1, and the second finds 1 >= 1 and gets
        // null.
        if (refuseListsAfter >= 0 && lists >= refuseListsAfter)
            return nullptr;
        auto list = std::make_unique<List>(&log, ++lists);
        // The raw pointer is taken before ownership moves to the caller, and it dangles once the
        // caller destroys the list.
        lastList = list.get();
        return list;
    }
    std::unique_ptr<IVideoEngine> CreateEngine(IAudioDocument* owner, IVideoPlayerList* list,
                                               HRESULT* status) override {
        // On this path the status is always written, with or without an engine; on success it is
        // left untouched, so the caller has to initialise it.
        if (failEnginesAfter >= 0 && engines >= failEnginesAfter) {
            *status = engineFailure;
            // A failing engine may still have been made: the caller drops it.
            if (returnFailedEngine)
                return std::make_unique<Engine>(&log, ++engines, owner, list);
            return nullptr;
        }
        // A failed engine also uses up an id but is not stored in lastEngine, which keeps pointing
        // at the last successful one.
        auto engine = std::make_unique<Engine>(&log, ++engines, owner, list);
        lastEngine = engine.get();
        return engine;
    }

    std::vector<std::string> log;
    int lists = 0;
    int engines = 0;
    // -1: never; n: every one after the first n.
    int refuseListsAfter = -1;
    int failEnginesAfter = -1;
    HRESULT engineFailure = E_OUTOFMEMORY;
    bool returnFailedEngine = false;
    List* lastList = nullptr;
    Engine* lastEngine = nullptr;
};

// Registers the factory for one scope.
class ScopedVideoFactory {
public:
    // The previous factory is read in the initialiser, before the body replaces it. Nested scopes
    // therefore unwind correctly as long as they end in reverse order. The factory passed in is
    // not owned and must outlive the scope.
    explicit ScopedVideoFactory(IVideoFactory* factory) : m_previous(GetVideoFactory()) {
        SetVideoFactory(factory);
    }
    ~ScopedVideoFactory() { SetVideoFactory(m_previous); }
    ScopedVideoFactory(const ScopedVideoFactory&) = delete;
    ScopedVideoFactory& operator=(const ScopedVideoFactory&) = delete;

private:
    IVideoFactory* m_previous;
};

}  // namespace vexil_test
