// Script calls as the commands' script forms receive them, for tests that call those forms
// directly: the words of the call (word 0 naming the built-in), each argument a decimal number,
// TRUE or FALSE, or a text in double quotes; anything else evaluates to nothing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "interfaces/script_context.h"
#include "interfaces/undo_action.h"

namespace vexil_test {

// A script context that evaluates the words above.
class ScriptNumbersContext final : public CScriptContext {
public:
    CScriptArg EvalArg(const WCHAR* word) override {
        CScriptArg arg;
        const std::u16string text = word ? word : u"";
        if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') {
            arg.kind = CScriptArg::kText;
            arg.text = CString(text.substr(1, text.size() - 2));
            return arg;
        }
        if (text == u"TRUE" || text == u"FALSE") {
            arg.kind = CScriptArg::kNumber;
            arg.number = text == u"TRUE" ? 1 : 0;
            return arg;
        }
        std::size_t i = text.size() > 1 && text[0] == u'-' ? 1 : 0;
        if (i == text.size())
            return arg;
        std::int64_t n = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < u'0' || text[i] > u'9')
                return arg;
            n = n * 10 + (text[i] - u'0');
        }
        arg.kind = CScriptArg::kNumber;
        arg.number = text[0] == u'-' ? -n : n;
        return arg;
    }
    BOOL IsScriptRunning() override { return TRUE; }
};

// The words of a call and the pointers a script entry takes.
class ScriptWords {
public:
    ScriptWords() = default;
    ScriptWords(std::initializer_list<std::u16string> words) {
        for (const std::u16string& w : words)
            push_back(w);
    }
    ScriptWords(const ScriptWords& other) { *this = other; }
    ScriptWords& operator=(const ScriptWords& other) {
        m_words.clear();
        for (const std::u16string& w : other.m_words)
            push_back(w);
        return *this;
    }
    void push_back(const std::u16string& word) {
        m_words.push_back(word);
        Relink();
    }
    void insert_front(const std::u16string& word) {
        m_words.insert(m_words.begin(), word);
        Relink();
    }
    std::size_t size() const { return m_words.size(); }
    const WCHAR* const* data() const { return m_pointers.data(); }
    const std::u16string& operator[](std::size_t i) const { return m_words[i]; }

private:
    void Relink() {
        m_pointers.clear();
        for (const std::u16string& w : m_words)
            m_pointers.push_back(w.c_str());
    }
    std::vector<std::u16string> m_words;
    std::vector<const WCHAR*> m_pointers;
};

// A number as the script writes it.
inline std::u16string ScriptLong(std::int32_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// A call: the built-in's name and then `values`.
inline ScriptWords ScriptCall(std::initializer_list<std::int32_t> values) {
    ScriptWords call{u"Script"};
    for (std::int32_t v : values)
        call.push_back(ScriptLong(v));
    return call;
}

}  // namespace vexil_test
