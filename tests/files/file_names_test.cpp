/*
 * Checks the conversions between file names as text and the fixed-width Name83 form, and the
 * search for a name not yet taken. Most tests walk a table or a few literal names and compare
 * results as text, with n83 building the Name83 inputs. No disk is touched: the free-name search
 * learns which names exist from a callback over a set held in memory.
 */
#include "files/file_names.h"

#include <gtest/gtest.h>

#include <set>

namespace tolvar {
namespace {

// Splits at the first dot: the base goes to positions 0 to 7, the extension to 8 to 10, and unused
// positions stay as blank_name left them. Excess characters are dropped without notice and case is
// kept, so table entries must already be in upper case.
Name83 n83(std::string_view text) {
  Name83 n = FileControlBlock::blank_name();
  size_t dot = text.find('.');
  std::string_view base = text.substr(0, dot);
  for (size_t i = 0; i < base.size() && i < 8; ++i) n[i] = base[i];
  if (dot != std::string_view::npos)
    for (size_t i = 0; dot + 1 + i < text.size() && i < 3; ++i) n[8 + i] = text[dot + 1 + i];
  return n;
}

TEST(ReceivedName, ConversionTable) {
  struct Case {
    std::string_view received;
    std::string_view local;  // as text_of_name83 gives it
    // Length of the converted base, without the extension: 8 for VERYLONGNAME, 1 for the X that
    // stands in for an empty base.
    int name_length;
    // Upper-casing and cutting to length do not count as a replacement; an X put in does.
    bool replaced;
  };
  const Case cases[] = {
      {"foo.txt", "FOO.TXT", 3, false},
      {"a.b.c", "A.BXC", 1, true},  // the second "." is replaced
      {"VERYLONGNAME.TEXT", "VERYLONG.TEX", 8, false},
      {"README", "README", 6, false},
      {"README.", "README", 6, false},
      {"$&#@!%'()-{}_^~`.$$$", "$&#@!%'(.$$$", 8, false},
      {"my file.c", "MYXFILE.C", 7, true},
      {"a\xe9.txt", "AX.TXT", 2, true},
      // Control characters (an escape sequence, DEL, a TAB, a C1 byte)
      // never reach the disk or the screen.
      {std::string_view("a\x01\x1b\x7f.t\x09\x80", 8), "AXXX.TXX", 4, true},
      // Nothing of a path survives; no hidden or unnamed file.
      {"../X", "X.XXX", 1, true},
      {"/ETC/PASSWD", "XETCXPAS", 8, true},
      {"C:\\AUTOEXEC.BAT", "CXXAUTOE.BAT", 8, true},
      {".profile", "X.PRO", 1, true},
      {"", "X", 1, true},
      {"...", "X.XX", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.received));
    ReceivedName r = convert_received_name(c.received, 2);
    EXPECT_EQ(text_of_name83(r.name), c.local);
    EXPECT_EQ(r.name_length, c.name_length);
    EXPECT_EQ(r.replaced, c.replaced);
    EXPECT_EQ(text_of_name83(r.name).find('/'), std::string::npos);
    EXPECT_NE(text_of_name83(r.name)[0], '.');
  }
}

TEST(ReceivedName, VersionOneKeepsMoreCharacters) {
  EXPECT_EQ(text_of_name83(convert_received_name("a<b>c|d\\", 0).name), "A<B>C|D\\");
  ReceivedName r = convert_received_name("a<b", 2);
  EXPECT_EQ(text_of_name83(r.name), "AXB");
  EXPECT_TRUE(r.replaced);
}

TEST(HeaderName, DotAlwaysWritten) {
  EXPECT_EQ(header_name(n83("FOO.TXT")), "FOO.TXT");
  EXPECT_EQ(header_name(n83("README")), "README.");
  EXPECT_EQ(header_name(n83("ABCDEFGH.C")), "ABCDEFGH.C");
  // The field form has no dot: FOO& is padded to eight columns, then TXT follows.
  EXPECT_EQ(name83_field_text(n83("FOO&.TXT")), "FOO&    TXT");
}

// Drive 0 gives no prefix, 1 gives A: and 2 gives B:. When the names differ, the received one is
// shown in its own case, with an escape character as a question mark.
TEST(ReceivedDisplayName, Forms) {
  auto shown = [](std::string_view received, std::string_view local, bool differ, int drive) {
    DisplayedName d = received_display_name(received, n83(local), differ, drive);
    return d.as_name.empty() ? d.name : d.name + " AS " + d.as_name;
  };
  EXPECT_EQ(shown("foo.txt", "FOO.TXT", false, 0), "FOO.TXT");
  EXPECT_EQ(shown("a.b.c", "A.BXC", true, 0), "a.b.c AS A.BXC");
  EXPECT_EQ(shown("x.y", "NEW.TXT", true, 2), "B:x.y AS NEW.TXT");
  EXPECT_EQ(shown("x.y", "X.Y", false, 1), "A:X.Y");
  EXPECT_EQ(shown("a\x1b[2J", "AXX2J", true, 0), "a?[2J AS AXX2J");
}

// A short base grows by ampersands up to eight characters, so FOO allows five and then the search
// gives up. A full base is overwritten from its end backwards, down to eight ampersands.
TEST(FreeName, AmpersandSearchBothWays) {
  struct Case {
    std::string_view name;
    int name_length;
    std::vector<std::string_view> existing;
    std::string_view expected;  // empty: no free name
  };
  const Case cases[] = {
      {"README", 6, {"README"}, "README&"},
      {"README", 6, {"README", "README&"}, "README&&"},
      {"FOO.TXT",
       3,
       {"FOO.TXT", "FOO&.TXT", "FOO&&.TXT", "FOO&&&.TXT", "FOO&&&&.TXT"},
       "FOO&&&&&.TXT"},
      {"FOO.TXT",
       3,
       {"FOO.TXT", "FOO&.TXT", "FOO&&.TXT", "FOO&&&.TXT", "FOO&&&&.TXT", "FOO&&&&&.TXT"},
       ""},
      {"ABCDEFGH.TXT", 8, {"ABCDEFGH.TXT"}, "ABCDEFG&.TXT"},
      {"ABCDEFGH.TXT", 8, {"ABCDEFGH.TXT", "ABCDEFG&.TXT"}, "ABCDEF&&.TXT"},
      {"ABCDEFGH.TXT",
       8,
       {"ABCDEFGH.TXT", "ABCDEFG&.TXT", "ABCDEF&&.TXT", "ABCDE&&&.TXT", "ABCD&&&&.TXT",
        "ABC&&&&&.TXT", "AB&&&&&&.TXT", "A&&&&&&&.TXT"},
       "&&&&&&&&.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    std::set<std::string> taken;
    for (auto e : c.existing) taken.insert(text_of_name83(n83(e)));
    auto exists = [&](const Name83& n) { return taken.count(text_of_name83(n)) > 0; };
    std::optional<Name83> got = free_name(n83(c.name), c.name_length, exists);
    if (c.expected.empty()) {
      EXPECT_FALSE(got.has_value());
    } else {
      // Must stop here on an empty result, since the next line dereferences it.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(text_of_name83(*got), c.expected);
    }
  }
}

}  // namespace
}  // namespace tolvar
