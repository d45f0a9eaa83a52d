// The hyphenation library loaded by path and bound by name, as the lyrics
// view uses it: its version, open and close, the words it hyphenates,
// copies or leaves alone, and the buffer sizes it refuses.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "hyphenator/hyphenator.h"

namespace {

// Loads the library once for the suite, looks up its four entry points and lets each test call
// them through static pointers. SetUp checks that the pointers were found. The open flag belongs
// to the loaded library, not to a fixture object, so a test that wants words hyphenated opens it
// first, and TearDown closes it again so that the next test starts closed.
class HyphenatorLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        handle_ = dlopen(VEXIL_HYPHENATOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        version_ = reinterpret_cast<HyphenGetVersionFn>(dlsym(handle_, "_HyphenGetVersion"));
        open_ = reinterpret_cast<HyphenOpenFn>(dlsym(handle_, "_HyphenOpen"));
        close_ = reinterpret_cast<HyphenCloseFn>(dlsym(handle_, "_HyphenClose"));
        hyphenate_ = reinterpret_cast<HyphenateWordFn>(dlsym(handle_, "_HyphenateWord"));
    }
    static void TearDownTestSuite() {
        if (handle_ != nullptr)
            dlclose(handle_);
        handle_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(version_, nullptr);
        ASSERT_NE(open_, nullptr);
        ASSERT_NE(close_, nullptr);
        ASSERT_NE(hyphenate_, nullptr);
    }
    // The result is ignored: a test may never have opened the library or may have closed it
    // itself, and kHyphenNotOpen is then expected.
    void TearDown() override { close_(); }

    // Static because gtest makes a new fixture object for each test, while the library stays
    // loaded for the suite.
    static void* handle_;
    static HyphenGetVersionFn version_;
    static HyphenOpenFn open_;
    static HyphenCloseFn close_;
    static HyphenateWordFn hyphenate_;
};

void* HyphenatorLibrary::handle_ = nullptr;
HyphenGetVersionFn HyphenatorLibrary::version_ = nullptr;
HyphenOpenFn HyphenatorLibrary::open_ = nullptr;
HyphenCloseFn HyphenatorLibrary::close_ = nullptr;
HyphenateWordFn HyphenatorLibrary::hyphenate_ = nullptr;

TEST_F(HyphenatorLibrary, ReportsVersionOneOneZero) {
    // Starting at -1 shows that the expected build number 0 was really written.
    std::int32_t major = -1, minor = -1, build = -1;
    EXPECT_EQ(version_(&major, &minor, &build), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 0);
}

TEST_F(HyphenatorLibrary, OpenAndCloseKeepOneProcessWideFlag) {
    char out[32] = "untouched";
    EXPECT_EQ(hyphenate_("dancing", out, sizeof out), kHyphenNotOpen);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(open_(), kHyphenOk);
    EXPECT_EQ(open_(), kHyphenAlreadyOpen);
    EXPECT_EQ(hyphenate_("dancing", out, sizeof out), kHyphenHyphenated);
    // Opens are not counted: after two calls to open, one close is enough, and the second finds
    // nothing open.
    EXPECT_EQ(close_(), kHyphenOk);
    EXPECT_EQ(close_(), kHyphenNotOpen);
    std::strcpy(out, "untouched");
    EXPECT_EQ(hyphenate_("dancing", out, sizeof out), kHyphenNotOpen);
    EXPECT_STREQ(out, "untouched");
}

struct WordCase {
    const char* word;
    std::int32_t size;
    std::int32_t code;
    const char* output;  // null: the output is left as it was
};

TEST_F(HyphenatorLibrary, HyphenatesCopiesOrLeavesWords) {
    // kHyphenUnchanged does not tell whether the output was written: "3rd" is copied, while "a"
    // and "re-do" leave the buffer as it was. For "danc-ing" the limit is 9 bytes, 8 characters
    // and the zero.
    const WordCase cases[] = {
        {"dancing", 256, kHyphenHyphenated, "danc-ing"},
        {"Dancing", 256, kHyphenHyphenated, "Danc-ing"},
        {"DANCING", 256, kHyphenHyphenated, "Danc-ing"},
        {"amazing", 256, kHyphenHyphenated, "a-maz-ing"},
        {"a", 256, kHyphenUnchanged, nullptr},
        {"re-do", 256, kHyphenUnchanged, nullptr},
        {"3rd", 256, kHyphenUnchanged, "3rd"},
        {"zqxvbnw", 256, kHyphenUnchanged, "zqxvbnw"},
        {"", 256, kHyphenUnchanged, ""},
        // The buffer must hold the result with its terminating zero.
        {"dancing", 6, kHyphenBufferTooSmall, nullptr},
        {"dancing", 8, kHyphenBufferTooSmall, nullptr},
        {"dancing", 9, kHyphenHyphenated, "danc-ing"},
        {"3rd", 3, kHyphenBufferTooSmall, nullptr},
        {"3rd", 4, kHyphenUnchanged, "3rd"},
        {"zqxvbnw", 7, kHyphenBufferTooSmall, nullptr},
        {"dancing", -1, kHyphenBufferTooSmall, nullptr},
    };
    ASSERT_EQ(open_(), kHyphenOk);
    for (const WordCase& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " in " + std::to_string(c.size));
        // Separate buffers: the sentinel past the size shows any overrun.
        char out[300];
        std::memset(out, '#', sizeof out);
        // The zero in the last byte lets the filled buffer be compared as a string.
        out[sizeof out - 1] = '\0';
        const std::string before(out);
        EXPECT_EQ(hyphenate_(c.word, out, c.size), c.code);
        if (c.output == nullptr) {
            EXPECT_EQ(std::string(out), before);
        } else {
            EXPECT_STREQ(out, c.output);
            // For "danc-ing" the zero lands at index 8, so index 9 must still hold the fill.
            EXPECT_EQ(out[std::strlen(c.output) + 1], '#');
        }
        // One buffer for word and result, as the lyrics view calls it.
        char one[300];
        std::strcpy(one, c.word);
        EXPECT_EQ(hyphenate_(one, one, c.size), c.code);
        // Where nothing is written, the shared buffer still holds the word itself.
        EXPECT_STREQ(one, c.output != nullptr ? c.output : c.word);
    }
}

TEST_F(HyphenatorLibrary, WordsLongerThanAnyLineAreCopied) {
    ASSERT_EQ(open_(), kHyphenOk);
    // These 201 letters fit in 256 bytes, so the buffer size cannot be what stops the hyphenation.
    const std::string word = "d" + std::string(200, 'a');
    std::string out(256, '\0');
    EXPECT_EQ(hyphenate_(word.c_str(), out.data(), 256), kHyphenUnchanged);
    EXPECT_STREQ(out.c_str(), word.c_str());
}

}  // namespace
