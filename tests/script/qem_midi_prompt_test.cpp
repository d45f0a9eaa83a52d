// The built-ins that talk to the outside: the value prompts (their argument order, Cancel
// keeping the variable, the entered value stored in the variable's type), sendMIDI through the
// MIDI engine's output ports (here two loopback pairs) and DLL calls into a test library.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "platform/midi/devices.h"
#include "platform/system/text.h"
#include "script/qem.h"
#include "tests/script/fake_qem_host.h"
#include "tests/support/config_folder_fixture.h"

namespace {

// Runs short scripts through the interpreter and compares the reply text, the last message the
// fake host got and what left the program. QemOutside installs host_ before a test and removes it
// afterwards; its Run hands back the reply as UTF-8, where a number is followed by a blank and a
// failed run reads #ERROR#. QemSendMidi builds on it with two opened loopback outputs, whose logs
// Sent reads and empties, so its checks have to follow the order of the runs. Error cases sit in
// tables of script, error code and the text that goes into the message.
std::string QemOutText(const std::u16string& s) { return platform::text::toUtf8(s); }

class QemOutside : public ::testing::Test {
protected:
    void SetUp() override { qem::InitScriptInterpreter(&host_); }
    void TearDown() override { qem::SetQemHost(nullptr); }
    // var and value tie a 16-bit variable of the test to a name in the script, so a test can see
    // what the run stored in it. With the defaults the script has no variable from the test.
    std::string Run(const std::u16string& text, const char16_t* var = nullptr, std::int16_t* value = nullptr) {
        char16_t out[128] = {};
        qem::RunScriptText(nullptr, text.c_str(), out, 128, var, value);
        return QemOutText(out);
    }
    // An empty text stands for no message, so a test that expected one fails in its comparison
    // instead of calling back() on an empty vector.
    std::string LastMessage() const { return host_.messages.empty() ? "" : QemOutText(host_.messages.back()); }
    qem_test::FakeQemHost host_;
};

TEST_F(QemOutside, PromptsTakeTheirArgumentsInOrderAndStoreOnlyAfterOk) {
    // max, min, var, prompt: in that order.
    host_.answerOk = false;
    std::int16_t unused = 3;
    // Each argument is a do block that sends its own name to the status line before it yields its
    // value, so statusTexts records the order of evaluation, which differs from the written order
    // var, prompt, min, max.
    EXPECT_EQ(Run(u"(getInt (do (message \"var\") x) (do (message \"prompt\") \"How many?\") "
                  u"(do (message \"min\") 0) (do (message \"max\") 10))",
                  u"x", &unused),
              "#ERROR#");
    ASSERT_GE(host_.statusTexts.size(), 4u);
    EXPECT_EQ(std::vector<std::u16string>(host_.statusTexts.begin(), host_.statusTexts.begin() + 4),
              (std::vector<std::u16string>{u"max", u"min", u"var", u"prompt"}));

    // The present value is shown; Cancel stops the script with x as it was.
    std::int16_t x = 20;
    // Emptied so that the list holds just what the next run shows: the 20 as it stands, although
    // the range ends at 10.
    host_.shown.clear();
    EXPECT_EQ(Run(u"(getInt x \"How many?\" 0 10)", u"x", &x), "#ERROR#");
    EXPECT_EQ(LastMessage(), QemOutText(qem::BuildErrorMessage(22, u"")));
    EXPECT_EQ(host_.shown, std::vector<std::int64_t>{20});
    EXPECT_EQ(host_.shownRanges.back(), (std::pair<std::int32_t, std::int32_t>{0, 10}));
    EXPECT_EQ(host_.asked.back(), u"How many?");
    EXPECT_EQ(x, 20);

    // OK: the entered number is the result and goes into the variable.
    host_.answerOk = true;
    host_.answer = 7;
    EXPECT_EQ(Run(u"(getInt x \"How many?\" 0 10)", u"x", &x), "7 ");
    EXPECT_EQ(x, 7);
    host_.answer = 65535;
    // The 16 bits of 65535 read as -1 in an int, and -1 - 1 gives -2; kept as a word it would have
    // given 65534.
    EXPECT_EQ(Run(u"(do (int w) (getWord w \"Word\" 0 0) (- w 1))"), "-2 ") << "stored as the int it was declared";
    host_.answer = 1920;
    EXPECT_EQ(Run(u"(do (dword t 960) (getTime t \"When?\") (+ t 1))"), "1921 ");
    EXPECT_EQ(host_.shown.back(), 960);
}

class QemSendMidi : public QemOutside {
protected:
    void SetUp() override {
        QemOutside::SetUp();
        SetMidiDeviceCore(core_.get());
        for (const char16_t* name : {u"Qem Out A", u"Qem Out B"}) {
            platform::midi::LoopbackOptions options;
            options.name = name;
            pairs_.push_back(platform::midi::AddLoopbackPair(options));
        }
        CreateMidiOutDevices(0);
        ASSERT_TRUE(InitMidiOutputs());
        // Opening A before B makes A port 0 and B port 1, so the port numbers in the scripts match
        // the indexes into pairs_.
        ASSERT_EQ(OpenMidiOutputByName(u"Qem Out A"), 1);
        ASSERT_EQ(OpenMidiOutputByName(u"Qem Out B"), 1);
        ASSERT_EQ(GetMidiOutPortCount(), 2);
    }
    // Undone from the outside in: the outputs end before the loopback pairs they were opened on
    // go, and the core is unhooked while core_ still owns it.
    void TearDown() override {
        FinishMidiOutputs();
        DeleteMidiOutDevices();
        platform::midi::RemoveAddedLoopbackPairs();
        SetMidiDeviceCore(nullptr);
        QemOutside::TearDown();
    }
    std::vector<std::vector<std::uint8_t>> Sent(std::size_t index) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& r : platform::midi::LoopbackLog(pairs_[index])) out.push_back(r.bytes);
        platform::midi::ClearLoopbackLog(pairs_[index]);
        return out;
    }

    vexil_test::ScopedConfigFolder home_;
    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    std::vector<std::size_t> pairs_;
};

TEST_F(QemSendMidi, ShortMessagesGoToEveryAddressedPortAndChannelAndSysexIsFramed) {
    // Drops whatever setting up the ports may have logged, so that the lists below hold the
    // script's messages alone.
    Sent(0);
    Sent(1);
    EXPECT_EQ(Run(u"(sendMIDI -1 -1 NOTE 60 0)"), "1 ");
    for (std::size_t pair = 0; pair < 2; ++pair) {
        std::vector<std::vector<std::uint8_t>> expected;
        // With -1 for port and channel each of the two ports gets 16 messages, status 0x90 to 0x9F
        // in channel order. Velocity 0 goes out as a note-on and is not turned into a 0x80
        // message.
        for (std::uint8_t ch = 0; ch < 16; ++ch) expected.push_back({static_cast<std::uint8_t>(0x90 | ch), 60, 0});
        EXPECT_EQ(Sent(pair), expected) << "pair " << pair;
    }

    // The script writes its own 0xF0 and 0xF7, and they arrive once each, in one message with the
    // data.
    EXPECT_EQ(Run(u"(sendMIDI 0 0 SYSX 0xF0 1 2 0xF7)"), "1 ");
    EXPECT_EQ(Sent(0), (std::vector<std::vector<std::uint8_t>>{{0xF0, 1, 2, 0xF7}}));
    EXPECT_TRUE(Sent(1).empty());

    EXPECT_EQ(Run(u"(sendMIDI 1 3 WHEEL 8191)"), "1 ");
    // The wheel value counts from the centre: 8191 + 8192 = 16383, which splits into two 7-bit
    // halves of 0x7F. Channel 3 makes the status 0xE3.
    EXPECT_EQ(Sent(1), (std::vector<std::vector<std::uint8_t>>{{0xE3, 0x7F, 0x7F}}));
    EXPECT_EQ(Run(u"(sendMIDI 1 0 PATCH 5)"), "1 ");
    EXPECT_EQ(Sent(1), (std::vector<std::vector<std::uint8_t>>{{0xC0, 5}}));

    // A missing argument is code 3 with the command's name. A bad value is code 14 with the value
    // as the script spells it, or Event.Kind for the kind 99.
    struct Row {
        const char16_t* text;
        int code;
        const char16_t* handed;
    } errors[] = {
        {u"(sendMIDI 0 0 NOTE 60)", 3, u"sendMIDI"},
        {u"(sendMIDI 0 0 SYSX 1 0x80 2)", 14, u"0x80"},
        {u"(sendMIDI 0 0 99 1)", 14, u"Event.Kind"},
        {u"(sendMIDI 16 0 NOTE 60 1)", 14, u"16"},
        {u"(sendMIDI 0 0 CONTROL 7 128)", 14, u"128"},
    };
    for (const Row& row : errors) {
        EXPECT_EQ(Run(row.text), "#ERROR#") << QemOutText(row.text);
        EXPECT_EQ(LastMessage(), QemOutText(qem::BuildErrorMessage(row.code, row.handed))) << QemOutText(row.text);
    }
    EXPECT_TRUE(Sent(0).empty()) << "nothing of a refused message goes out";
}

TEST_F(QemOutside, DllCallsAnExportedFunctionWithItsArgumentsWidthsAndAnswersADword) {
    const std::u16string library = platform::text::fromUtf8(VEXIL_QEM_TEST_LIBRARY);
    const std::u16string quoted = u"\"" + library + u"\"";
    // int -2 and word 5 as 16 bits (high half 3), dword 70000 as 32 bits, "abc" three characters.
    EXPECT_EQ(Run(u"(DLL " + quoted + u" \"QemMix\" (int a -2) 70000 \"abc\" 5)"), "269608 ");
    EXPECT_EQ(Run(u"(DLL " + quoted + u" \"QemFirstChar\" (format \"Z\" 1))"), "90 ");
    EXPECT_EQ(Run(u"(DLL " + quoted + u" \"QemMix\" 0 -1 \"\" 0)"), "4294967295 ") << "a long goes as 32 bits";

    // The texts are owned strings, not pointers as in the sendMIDI table, because they are joined
    // with the library path at run time. Code 18 names the function or library that could not be
    // had, quotes included.
    struct Row {
        std::u16string text;
        int code;
        std::u16string handed;
    } errors[] = {
        {u"(DLL " + quoted + u" \"NoSuchFunction\")", 18, u"\"NoSuchFunction\""},
        {u"(DLL \"no_such_library.so\" \"QemMix\")", 18, u"\"no_such_library.so\""},
        {u"(DLL " + quoted + u" \"QemFirstChar\" NIL)", 10, u"DLL"},
        {u"(DLL " + quoted + u")", 3, u"DLL"},
    };
    for (const Row& row : errors) {
        EXPECT_EQ(Run(row.text), "#ERROR#") << QemOutText(row.text);
        EXPECT_EQ(LastMessage(), QemOutText(qem::BuildErrorMessage(row.code, row.handed))) << QemOutText(row.text);
    }
}

}  // namespace
