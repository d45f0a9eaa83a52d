// A script host for the interpreter's tests: it records what the interpreter shows and keeps the
// project's times, range and current track itself, with a meter map of 4/4 from measure 1 and 3/4
// from measure 3 at 960 ticks a beat.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "script/qem_host.h"

namespace qem_test {

class FakeQemHost final : public IQemHost {
public:
    void ShowMessage(const std::u16string& text) override { messages.push_back(text); }
    void SetStatusText(const std::u16string& text) override { statusTexts.push_back(text); }
    // A reset shows as an empty entry.
    void ResetStatusText() override { statusTexts.emplace_back(); }
    bool IsEscapeDown() override { return escapeAfter >= 0 && ++escapeChecks > escapeAfter; }
    void ShowStopBox() override { ++stopBoxes; }
    bool AskOkCancel(const std::u16string& text) override {
        asked.push_back(text);
        return answerOk;
    }
    void SetWaitCursor(bool) override {}
    // Each prompt records its text and the value it was shown, then answers with `answer` (or
    // cancels when answerOk is false).
    bool AskInt(const std::u16string& prompt, std::int32_t* value, std::int32_t min, std::int32_t max) override {
        asked.push_back(prompt);
        shown.push_back(*value);
        shownRanges.push_back({min, max});
        if (answerOk) *value = static_cast<std::int32_t>(answer);
        return answerOk;
    }
    bool AskWord(const std::u16string& prompt, std::uint16_t* value) override {
        asked.push_back(prompt);
        shown.push_back(*value);
        if (answerOk) *value = static_cast<std::uint16_t>(answer);
        return answerOk;
    }
    bool AskTime(IProjectDocument*, const std::u16string& prompt, std::uint32_t* ticks) override {
        asked.push_back(prompt);
        shown.push_back(static_cast<std::int64_t>(*ticks));
        if (answerOk) *ticks = static_cast<std::uint32_t>(answer);
        return answerOk;
    }
    void Beep() override { ++beeps; }
    bool RunMenuCommand(std::uint32_t id) override {
        if (!commandsEnabled) return false;
        commands.push_back(id);
        return true;
    }
    bool IsTransportRunning() override { return transportRunning; }
    int GetIniInt(const char16_t*, const char16_t* key, int defaultValue) override {
        if (std::u16string(key) == u"MaxEvalStack" && maxEvalStack) return maxEvalStack;
        return defaultValue;
    }
    std::uint32_t GetNowTicks(IProjectDocument*) override { return now; }
    void SetNowTicks(IProjectDocument*, std::uint32_t ticks) override { now = ticks; }
    std::int32_t GetFromTicks(IProjectDocument*) override { return from; }
    std::int32_t GetThruTicks(IProjectDocument*) override { return thru; }
    void SetTimeRange(IProjectDocument*, std::int32_t f, std::int32_t t) override {
        from = f;
        thru = t;
    }
    std::uint32_t GetEndTicks(IProjectDocument*) override { return end; }
    std::int32_t GetCurrentTrack(IProjectDocument*) override { return track; }
    void SetCurrentTrack(IProjectDocument*, std::int32_t id) override {
        if (id < 8) track = id;
    }
    std::int32_t GetTimebase(IProjectDocument*) override { return timebase; }
    // 4/4 in measures 1 and 2, 3/4 from measure 3.
    void TicksToMbt(IProjectDocument*, std::int32_t ticks, std::int32_t* m, std::int32_t* b,
                    std::int32_t* t) override {
        constexpr std::int32_t kChange = 2 * 4 * 960;
        if (ticks < kChange) {
            *m = ticks / 3840 + 1;
            *b = ticks % 3840 / 960 + 1;
        } else {
            *m = (ticks - kChange) / 2880 + 3;
            *b = (ticks - kChange) % 2880 / 960 + 1;
        }
        *t = ticks % 960;
    }
    std::int32_t MbtToTicks(IProjectDocument*, std::int32_t m, std::int32_t b, std::int32_t t) override {
        if (m <= 2) return (m - 1) * 3840 + (b - 1) * 960 + t;
        return 2 * 3840 + (m - 3) * 2880 + (b - 1) * 960 + t;
    }
    void NotifySelectionChanged(IProjectDocument*) override { ++selectionNotices; }
    std::u16string GetScriptFolder() override { return scriptFolder; }
    std::u16string GetCurrentScriptFolder() override { return currentFolder; }
    void SetCurrentScriptFolder(const std::u16string& folder) override { currentFolder = folder; }
    bool PickScriptFile(std::u16string* path) override {
        if (picked.empty()) return false;
        *path = picked;
        return true;
    }
    void HideSplashScreen() override { ++splashHides; }
    // Project files: each request is recorded; opening and making answer the documents set here.
    IProjectDocument* OpenProject(const std::u16string& path) override {
        opened.push_back(path);
        return openAnswer;
    }
    IProjectDocument* NewProjectFromTemplate(const std::u16string& name) override {
        templates.push_back(name);
        return newAnswer;
    }
    bool SaveProjectAs(IProjectDocument* doc, const std::u16string& path) override {
        saved.push_back({doc, path});
        return saveAnswer;
    }

    std::vector<std::u16string> messages;
    std::vector<std::u16string> statusTexts;
    std::vector<std::u16string> asked;
    std::vector<std::uint32_t> commands;
    std::vector<std::int64_t> shown;
    std::vector<std::pair<std::int32_t, std::int32_t>> shownRanges;
    std::int64_t answer = 0;
    bool answerOk = true;
    bool commandsEnabled = true;
    bool transportRunning = false;
    // Escape reads as down from the check after this many (-1: never).
    int escapeAfter = -1;
    int escapeChecks = 0;
    int stopBoxes = 0;
    int beeps = 0;
    int selectionNotices = 0;
    int splashHides = 0;
    int maxEvalStack = 0;
    std::uint32_t now = 0;
    std::int32_t from = 0;
    std::int32_t thru = 0;
    std::uint32_t end = 0;
    std::int32_t track = 0;
    std::int32_t timebase = 960;
    std::u16string scriptFolder;
    std::u16string currentFolder;
    std::u16string picked;
    std::vector<std::u16string> opened;
    std::vector<std::u16string> templates;
    std::vector<std::pair<IProjectDocument*, std::u16string>> saved;
    IProjectDocument* openAnswer = nullptr;
    IProjectDocument* newAnswer = nullptr;
    bool saveAnswer = true;
};

}  // namespace qem_test
