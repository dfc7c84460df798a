// The menu's dialogue and what reaches the printer, over scripted keys.
#include "printer_setup/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/printer_setup/screen_texts.h"

namespace quentaro {
namespace {

using namespace texts;
using Bytes = std::vector<std::uint8_t>;

// The cast keeps a char above 7Fh from turning negative where char is signed.
Key ch(char c) {
  return Key{static_cast<std::uint8_t>(c), false};
}
Key fkey(std::uint8_t scan) {
  return Key{scan, true};
}

// Keeps returning nullopt once the script is used up, and unread() tells how far the menu read,
// which shows whether it took keys beyond the one that ended it.
class ScriptedKeys : public KeyInput {
 public:
  explicit ScriptedKeys(std::vector<Key> keys) : keys_(std::move(keys)) {}
  std::optional<Key> read_key() override {
    if (next_ == keys_.size()) return std::nullopt;
    return keys_[next_++];
  }
  std::size_t unread() const { return keys_.size() - next_; }

 private:
  std::vector<Key> keys_;
  std::size_t next_ = 0;
};

std::vector<Key> typed(std::string_view text) {
  std::vector<Key> keys;
  for (char c : text) keys.push_back(ch(c));
  return keys;
}

class RecordingScreen : public Screen {
 public:
  void write(std::string_view text) override { text_ += text; }
  std::string text_;
};

// Each step can be made to fail on its own. Writing or closing without a successful open fails the
// test at once, so the menu's order of calls is checked in every run.
class FakePrinter : public Printer {
 public:
  bool open() override {
    ++opens;
    is_open = open_works;
    return open_works;
  }
  bool write(std::span<const std::uint8_t> bytes) override {
    EXPECT_TRUE(is_open);
    // Bytes of a failed write are not recorded, so sent holds just what was accepted.
    if (!write_works) return false;
    sent.insert(sent.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool close() override {
    EXPECT_TRUE(is_open);
    // Counts as closed even when close_works is false: the failure is in the result, and a second
    // close would trip the check above.
    is_open = false;
    ++closes;
    return close_works;
  }

  bool open_works = true;
  bool write_works = true;
  bool close_works = true;
  int opens = 0;
  int closes = 0;
  bool is_open = false;
  Bytes sent;
};

struct MenuRun {
  Outcome outcome;
  std::string screen;
  std::size_t unread;
};

// Every test goes through here, so the check that the printer is closed again applies to each
// outcome, failures and early ends included.
MenuRun run(std::vector<Key> keys, FakePrinter& printer) {
  ScriptedKeys script(std::move(keys));
  RecordingScreen screen;
  Outcome outcome = run_menu(script, screen, printer);
  EXPECT_FALSE(printer.is_open) << "the printer is left open";
  return {outcome, screen.text_, script.unread()};
}

MenuRun run(std::string_view keys, FakePrinter& printer) {
  return run(typed(keys), printer);
}

TEST(MenuTest, WholeRunShowsEveryTextAndSendsTheChoice) {
  FakePrinter printer;
  // The space ends the opening text, 3 and b are the choices and Y confirms. The space is not
  // echoed, while the other three keys appear in the expected screen as typed.
  MenuRun r = run(" 3bY", printer);
  EXPECT_EQ(r.outcome, Outcome::kSent);
  EXPECT_EQ(r.screen, kOpening + kMenu + "3" + kSelectSpacing + "b" +
                          confirmation("8.25 characters per inch.", "8 lines per inch") + "Y" +
                          kDone);
  EXPECT_EQ(printer.sent, (Bytes{0x1D, 0x1F, 0x1B, 0x38}));
  EXPECT_EQ(printer.opens, 1);
  EXPECT_EQ(printer.closes, 1);
}

TEST(MenuTest, EveryPitchAndSpacingSendsItsBytesPitchFirst) {
  struct Case {
    std::string_view keys;
    std::string_view size;
    std::string_view spacing;
    Bytes bytes;
  };
  // The cases cover each pitch with each spacing, in mixed letter case. The pitch bytes come
  // first, then 1Bh with 36h for six lines or 38h for eight. Choices 3 and 4 are the bytes of 1
  // and 2 with 1Fh added, and their pitch is half: 16.5 becomes 8.25 and 10 becomes 5.
  const Case cases[] = {
      {"1ay", "16.5 characters per inch.", "6 lines per inch", {0x1D, 0x1B, 0x36}},
      {"1BY", "16.5 characters per inch.", "8 lines per inch", {0x1D, 0x1B, 0x38}},
      {"2AY", "10 characters per inch.", "6 lines per inch", {0x1E, 0x1B, 0x36}},
      {"2by", "10 characters per inch.", "8 lines per inch", {0x1E, 0x1B, 0x38}},
      {"3aY", "8.25 characters per inch.", "6 lines per inch", {0x1D, 0x1F, 0x1B, 0x36}},
      {"3By", "8.25 characters per inch.", "8 lines per inch", {0x1D, 0x1F, 0x1B, 0x38}},
      {"4Ay", "5 characters per inch.", "6 lines per inch", {0x1E, 0x1F, 0x1B, 0x36}},
      {"4bY", "5 characters per inch.", "8 lines per inch", {0x1E, 0x1F, 0x1B, 0x38}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    FakePrinter printer;
    // The x stands for the key that ends the opening text; any key does, and it is not taken as a
    // menu choice.
    MenuRun r = run(std::string("x") + std::string(c.keys), printer);
    EXPECT_EQ(r.outcome, Outcome::kSent);
    EXPECT_NE(r.screen.find(confirmation(c.size, c.spacing)), std::string::npos);
    EXPECT_EQ(printer.sent, c.bytes);
    EXPECT_EQ(control_bytes(c.keys[0], c.keys[1]), c.bytes);
  }
  // A pitch or spacing outside the menu gives no bytes at all, not just the valid half. '5' is the
  // menu's exit and so has no bytes either.
  EXPECT_TRUE(control_bytes('5', 'A').empty());
  EXPECT_TRUE(control_bytes('1', 'C').empty());
}

TEST(MenuTest, FiveAtTheFirstPromptEndsWithoutOpeningThePrinter) {
  FakePrinter printer;
  // The three letters after the 5 must stay unread, since the menu ends at the 5 without another
  // prompt.
  MenuRun r = run(" 5xyz", printer);
  EXPECT_EQ(r.outcome, Outcome::kExited);
  EXPECT_EQ(r.screen, kOpening + kMenu + "5\n");
  EXPECT_EQ(printer.opens, 0);
  EXPECT_EQ(r.unread, 3u);
}

TEST(MenuTest, NoAtTheConfirmationStartsTheMenuAfresh) {
  FakePrinter printer;
  // N drops the first choice completely: the menu is shown again without the opening text, and the
  // bytes sent are those of 4 and b alone. The printer is opened once, after the Y.
  MenuRun r = run(" 1aN4bY", printer);
  EXPECT_EQ(r.outcome, Outcome::kSent);
  EXPECT_EQ(r.screen, kOpening + kMenu + "1" + kSelectSpacing + "a" +
                          confirmation("16.5 characters per inch.", "6 lines per inch") + "N" +
                          kMenu + "4" + kSelectSpacing + "b" +
                          confirmation("5 characters per inch.", "8 lines per inch") + "Y" + kDone);
  EXPECT_EQ(printer.sent, (Bytes{0x1E, 0x1F, 0x1B, 0x38}));
  EXPECT_EQ(printer.opens, 1);

  FakePrinter second;
  // After a lower-case n the menu still offers its exit, and the printer is never touched.
  MenuRun again = run(" 2bn5", second);
  EXPECT_EQ(again.outcome, Outcome::kExited);
  EXPECT_EQ(second.opens, 0);
}

TEST(MenuTest, InvalidKeysRepeatOnlyThePromptOfTheirStep) {
  FakePrinter printer;
  // Menu: letters of either case, digits outside 1-5 and Enter; Enter is not echoed.
  MenuRun r = run(" aA06\r2c1\rBxE\rY", printer);
  EXPECT_EQ(r.screen, kOpening + kMenu + "a" + kChooseAgain + "A" + kChooseAgain + "0" +
                          kChooseAgain + "6" + kChooseAgain + kChooseAgain + "2" + kSelectSpacing +
                          "c" + kSelectSpacingAgain + "1" + kSelectSpacingAgain +
                          kSelectSpacingAgain + "B" +
                          confirmation("10 characters per inch.", "8 lines per inch") + "x" +
                          kConfirmAgain + "E" + kConfirmAgain + kConfirmAgain + "Y" + kDone);
  EXPECT_EQ(printer.sent, (Bytes{0x1E, 0x1B, 0x38}));
}

TEST(MenuTest, TypedYesIsTakenAtItsY) {
  FakePrinter printer;
  // The answer is acted on at its first letter, without waiting for Enter, which leaves E and S
  // unread.
  MenuRun r = run(" 4aYES", printer);
  EXPECT_EQ(r.outcome, Outcome::kSent);
  EXPECT_EQ(r.unread, 2u);
  EXPECT_TRUE(r.screen.ends_with("(Y/N)  Y" + kDone));
}

TEST(MenuTest, KeyWithoutCharacterIsAnsweredOncePerCharacter) {
  // Scan codes that look like answers (Alt-N is 31h "1", F7 is 41h "A", Shift-F6 is 59h "Y")
  // must not be taken as them. The key that ends the opening text may be one, too.
  FakePrinter printer;
  // Each such key brings its prompt twice and is not echoed, so every step shows two repeats
  // before the valid answer. The first key ends the opening text and brings none.
  MenuRun r =
      run({fkey(0x3B), fkey(0x31), ch('1'), fkey(0x41), ch('a'), fkey(0x59), ch('y')}, printer);
  EXPECT_EQ(r.screen, kOpening + kMenu + kChooseAgain + kChooseAgain + "1" + kSelectSpacing +
                          kSelectSpacingAgain + kSelectSpacingAgain + "a" +
                          confirmation("16.5 characters per inch.", "6 lines per inch") +
                          kConfirmAgain + kConfirmAgain + "y" + kDone);
  EXPECT_EQ(printer.sent, (Bytes{0x1D, 0x1B, 0x36}));
}

// End of input prints a newline, as choice 5 does, but has its own outcome so that a caller can
// tell the two apart. The menu must not take it as a yes, even at the confirmation, so the printer
// stays unopened.
TEST(MenuTest, EndOfInputEndsLikeChoiceFiveAtEveryStep) {
  const std::string after_confirm = kOpening + kMenu + "3" + kSelectSpacing + "a" +
                                    confirmation("8.25 characters per inch.", "6 lines per inch");
  struct Case {
    std::string_view keys;
    std::string screen;
  };
  // Each script stops one step later than the one before or right after a refused key, when the
  // repeated prompt is already on the screen.
  const Case cases[] = {
      {"", kOpening + "\n"},
      {" ", kOpening + kMenu + "\n"},
      {" x", kOpening + kMenu + "x" + kChooseAgain + "\n"},
      {" 3", kOpening + kMenu + "3" + kSelectSpacing + "\n"},
      {" 3a", after_confirm + "\n"},
      {" 3aq", after_confirm + "q" + kConfirmAgain + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    FakePrinter printer;
    MenuRun r = run(c.keys, printer);
    EXPECT_EQ(r.outcome, Outcome::kEndOfInput);
    EXPECT_EQ(r.screen, c.screen);
    EXPECT_EQ(printer.opens, 0);
  }
}

TEST(MenuTest, PrinterThatFailsGetsTheApologyNotOk) {
  struct Case {
    const char* name;
    bool open, write, close;
    int closes;
  };
  // The printer is closed exactly when it was opened: not after a failed open, but still after a
  // failed write. A failed close counts as a failure although the bytes were accepted, so the user
  // gets the apology there, too.
  const Case cases[] = {
      {"open fails", false, true, true, 0},
      {"write fails", true, false, true, 1},
      {"close fails", true, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePrinter printer;
    printer.open_works = c.open;
    printer.write_works = c.write;
    printer.close_works = c.close;
    MenuRun r = run(" 2aY", printer);
    EXPECT_EQ(r.outcome, Outcome::kPrinterFailed);
    EXPECT_EQ(r.screen, kOpening + kMenu + "2" + kSelectSpacing + "a" +
                            confirmation("10 characters per inch.", "6 lines per inch") + "Y" +
                            kSorry);
    EXPECT_EQ(printer.closes, c.closes);
  }
}

}  // namespace
}  // namespace quentaro
