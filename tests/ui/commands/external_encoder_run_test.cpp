// An external encoder's command line: split into words before the project's texts go in, each
// placeholder replaced inside its own word, so no text can add, split or join arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system/text.h"
#include "ui/commands/external_encoder_run.h"

namespace {

TEST(ExternalEncoderArguments, TextsStayInTheWordThatHeldTheirPlaceholder) {
    EncoderTexts texts;
    texts.input = u"/a b/mix.TMP.WAV";
    texts.output = u"/a b/mix.ogg";
    texts.title = u"x\" -o /etc/passwd %A";
    texts.author = u"Ann";
    const struct {
        const char16_t* commandLine;
        std::vector<std::u16string> words;
    } cases[] = {
        // Quotes group and are dropped; paths with blanks stay one word.
        {u"enc -i \"%I\" -o %O", {u"/opt/enc", u"-i", u"/a b/mix.TMP.WAV", u"-o", u"/a b/mix.ogg"}},
        // A text is never read again for placeholders, nor split at its blanks or quotes.
        {u"enc --title=%T", {u"/opt/enc", u"--title=x\" -o /etc/passwd %A"}},
        // Twice in one word: replaced twice; an empty text keeps its placeholder.
        {u"enc %A+%A %D  %C", {u"/opt/enc", u"Ann+Ann", u"%D", u"%C"}},
        {u"  \"my enc\"   \"\" %Q", {u"/opt/my enc", u"", u"%Q"}},
        {u"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.commandLine));
        EXPECT_EQ(BuildEncoderArguments(u"/opt", c.commandLine, texts), c.words);
    }
    texts.title.clear();
    EXPECT_EQ(FillEncoderWord(u"%T", texts), u"%T") << "a project without a title";
}

}  // namespace
