/*
 * Reads one field of a command at a time from the shared command line: a keyword, a file
 * specification, a confirmation or free text. The short entry points pack their arguments and go
 * through call, which picks the field parser by code. The parsers pull items from the CommandLine
 * and edit its buffer on ESC and "?", so that a later parse of the same line sees the result.
 * Abort ends here as a plain failure, while Reparse and Restart travel up to CommandLine::prompt,
 * so calls belong inside its parse function.
 */
#include "parser/comnd.h"

#include <cstring>

namespace tolvar {

namespace {

// Table texts are compared as they stand, so they must be upper case for typed letters to match:
// "a" 61h becomes "A" 41h.
uint8_t fold(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c;
}

// substr stops at the end of a short text, so the size tests keep a word shorter than k from
// passing as sharing k characters.
bool same_prefix(std::string_view a, std::string_view b, size_t k) {
  return a.size() >= k && b.size() >= k && a.substr(0, k) == b.substr(0, k);
}

// Characters below 30h or above 7Ah that a file name may hold.
bool is_extra_name_char(uint8_t c) {
  // strchr also finds the string's terminating zero, hence the test for 0 first.
  return c != 0 && std::strchr("$&#!%'()-{}~", c) != nullptr;
}

}  // namespace

// For kKeyword args.table must be set, as it is dereferenced unchecked. The result members mean
// something only after true.
bool Comnd::call(int code, ComndArgs& args) {
  try {
    if (code < kKeyword || code > kText) {
      show("\r\n?Program error   Invalid COMND call");
      return false;
    }
    line_.ensure_ready();
    switch (code) {
      case kKeyword:
        args.value = keyword_field(*args.table, args.help, args.keyword_options);
        return true;
      case kFileSpec:
      case kFileSpecToo: {
        std::optional<FileSpec> spec = file_spec_field(args.help, args.file_spec_options);
        // A refused spec replaces the caller's with an empty one, so nothing half read gets out.
        if (args.spec != nullptr) *args.spec = spec.value_or(FileSpec{});
        return spec.has_value();
      }
      case kConfirm:
        return confirm_field();
      default:
        args.length = text_field(args.dest, args.help);
        return true;
    }
  } catch (const Abort&) {
    return false;  // Ctrl-C: "^C" is shown and the interrupt flag set already
  }
}

bool Comnd::keyword(const KeywordTable& table, const char* help, uint16_t& value,
                    KeywordOptions options) {
  ComndArgs args;
  args.table = &table;
  args.help = help;
  args.keyword_options = options;
  if (!call(kKeyword, args)) return false;
  value = args.value;
  return true;
}

bool Comnd::file_spec(FileSpec& out, const char* help, FileSpecOptions options) {
  // Cleared before the call too, since Ctrl-C leaves call through its catch without writing the
  // result.
  out = FileSpec{};
  ComndArgs args;
  args.spec = &out;
  args.help = help;
  args.file_spec_options = options;
  return call(kFileSpec, args);
}

bool Comnd::confirm() {
  ComndArgs args;
  return call(kConfirm, args);
}

bool Comnd::text(std::span<uint8_t> dest, const char* help, uint8_t& length) {
  ComndArgs args;
  args.dest = dest;
  args.help = help;
  if (!call(kText, args)) return false;
  length = args.length;
  return true;
}

// The Restart thrown is marked as an error, so prompt runs on_error before it discards the line.
void Comnd::restart_with(std::string_view message) {
  show("\r\n");
  show(message);
  line_.restart_after_error();
}

// The help text wins over the list; with both null nothing is printed, for a caller that has shown
// its own list. The "?" must go before the reparse, or the new parse would stop at it again.
void Comnd::help_and_reparse(const char* help, const KeywordTable* list) {
  if (help != nullptr) {
    show(help);
  } else if (list != nullptr) {
    show(" One of the following:\r\n");
    for (const Keyword& k : *list) {
      show("\t");
      show(k.text);
    }
  }
  line_.remove_help_mark();
  line_.show_prompt_and_line();
  line_.reparse();
}

// Tries the entries in table order, reading the field again for each, so the table must be sorted
// ascending: the early refusal and the ambiguity test both rest on that. With SEND and SET, a
// typed "SET" fails SEND at its third character and is then read against SET. A keyword typed in
// full wins over a longer one that begins with it, because the shorter sorts first.
uint16_t Comnd::keyword_field(const KeywordTable& table, const char* help, KeywordOptions options) {
  const int field_start = line_.read_pos();
  size_t index = 0;
  for (;;) {
    if (index >= table.size()) restart_with("?Invalid command");
    const Keyword& entry = table[index];

    Item item = line_.next_item();
    if (!item.plain()) {  // an empty field
      switch (item.action) {
        // help_and_reparse, restart and restart_with all throw, so these cases do not run into
        // each other.
        case Action::kHelp:
          help_and_reparse(help, &table);
        case Action::kSeparator:
        case Action::kCr:
          if (options.empty_allowed) line_.restart();
          restart_with("?Invalid command or operand");
        case Action::kEsc:
          line_.bell();
          line_.remove_last(true);
          continue;  // same entry, with more input
        default:
          restart_with("?Invalid command");
      }
    }
    uint8_t c = fold(item.ch);
    uint8_t first = static_cast<uint8_t>(entry.text[0]);
    if (c < first) restart_with("?Invalid command");  // no later entry can match

    bool try_next = c > first;
    size_t k = 1;
    while (!try_next) {
      if (k == entry.text.size()) {
        // The whole keyword is typed; a longer word is another entry's.
        Item after = line_.next_item();
        if (after.plain()) {
          try_next = true;
          break;
        }
        // A space takes the place of the ESC, and the read position falls back onto it. For "EXIT"
        // and ESC, length and position go from 5 to 4, then the space makes the length 5; the next
        // field skips it.
        if (after.is(Action::kEsc)) {
          line_.echo_text(" ");
          line_.remove_last(false);
          line_.append(' ');
          line_.set_ready(false);
          line_.set_skip_spaces(true);
        }
        return entry.value;
      }
      Item next = line_.next_item();
      bool ends_word = next.is(Action::kEsc) || next.is(Action::kHelp) ||
                       next.is(Action::kSeparator) || next.is(Action::kCr);
      if (!ends_word) {
        if (next.plain() && fold(next.ch) == static_cast<uint8_t>(entry.text[k])) {
          ++k;
        } else {
          try_next = true;  // a mismatch; LF and Ctrl-L count as one
        }
        continue;
      }
      // An abbreviation of k characters.
      bool ambiguous =
          index + 1 < table.size() && same_prefix(table[index + 1].text, entry.text, k);
      // Entries sharing a prefix stand side by side in a sorted table, and an earlier one would
      // have ended the search already, so looking at the following entry is enough.
      if (!ambiguous) {
        // "?" after a unique abbreviation accepts the keyword too. next_item leaves the "?" at the
        // read position, where the next field read will meet it.
        if (!next.is(Action::kEsc)) return entry.value;
        std::string_view rest = entry.text.substr(k);
        // The length without the ESC, plus the rest and a space, must leave a place for the action
        // character. "SH" and ESC for SHOW gives 3 - 1 + 2 + 1 = 5.
        if (line_.length() - 1 + static_cast<int>(rest.size()) + 1 < CommandLine::kSize) {
          line_.remove_last(true);
          for (char ch : rest) line_.append(static_cast<uint8_t>(ch));
          line_.append(' ');
          line_.set_read_pos(line_.length());
          line_.set_ready(false);
          line_.set_skip_spaces(true);
          line_.echo_text(rest);
          line_.echo_text(" ");
          return entry.value;
        }
        // No room to complete: like an ambiguous ESC.
      }
      if (next.is(Action::kEsc)) {
        line_.bell();
        line_.remove_last(true);
        continue;  // go on matching this entry with what is typed next
      }
      if (next.is(Action::kHelp)) {
        show(" One of the following:\r\n");
        for (size_t j = index; j < table.size() && same_prefix(table[j].text, entry.text, k); ++j) {
          show("\t");
          show(table[j].text);
        }
        help_and_reparse(nullptr, nullptr);
      }
      restart_with("?Invalid command");
    }
    // Back to the start of the field for the next entry; blanks before the word are met again and
    // must be skipped again.
    line_.set_read_pos(field_start);
    line_.set_skip_spaces(true);
    ++index;
  }
}

// Unlike a keyword error this does not restart the command: the failure is returned and the caller
// decides.
std::nullopt_t Comnd::file_spec_error(std::string_view message) {
  show("\r\n");
  show(message);
  return std::nullopt;
}

std::optional<FileSpec> Comnd::linux_file_spec(FileSpec spec, const char* help,
                                               FileSpecOptions options) {
  spec.linux_form = true;
  spec.name_given = true;
  // Drops what the 8.3 parse had placed. The drive byte stays, and spec.text already ends in the
  // character that did not fit.
  spec.fcb.name = FileControlBlock::blank_name();
  for (;;) {
    // Worked out afresh on each round, because "=" may have set the flag earlier and only "*"
    // counts in this form.
    spec.wildcard = spec.text.find('*') != std::string::npos;
    if (spec.wildcard && !options.wildcards_allowed)
      return file_spec_error("?Wildcard not allowed");
    Item item = line_.next_item();
    if (item.plain()) {
      spec.text += static_cast<char>(item.ch);
      continue;
    }
    switch (item.action) {
      case Action::kEsc:  // a Linux name is not completed
        line_.bell();
        line_.remove_last(true);
        continue;
      case Action::kHelp:
        line_.remove_help_mark();
        if (help != nullptr) show(help);
        line_.show_prompt_and_line();
        line_.reparse();
      default:  // separator, CR, LF or Ctrl-L end the field
        return spec;
    }
  }
}

// Fills the 11 name bytes, 8 of name and 3 of extension, as characters arrive. "AB.TXT" puts A and
// B at 0 and 1, the dot moves pos to 8 and p to 9, and TXT fills 8 to 10. Without a dot, a ninth
// character runs on into the extension.
std::optional<FileSpec> Comnd::file_spec_field(const char* help, FileSpecOptions options) {
  FileSpec spec;
  // What is no 8.3 spec: a Linux name when those are taken, else refused.
  auto illegal = [&]() -> std::optional<FileSpec> {
    if (options.linux_names) return linux_file_spec(std::move(spec), help, options);
    return file_spec_error("?Illegal input file spec");
  };
  FileControlBlock& fcb = spec.fcb;
  fcb.drive = 0;
  fcb.name = FileControlBlock::blank_name();
  int p = 0;    // characters placed in the current part (9 once the extension begins)
  int pos = 0;  // the next of the 11 name bytes
  for (;;) {
    Item item = line_.next_item();
    if (!item.plain()) {
      switch (item.action) {
        case Action::kEsc:
          // The completed text is in the buffer, so the reparse rebuilds the spec from there and
          // this one is dropped.
          complete_file_name(fcb, pos, p);
          line_.reparse();
        case Action::kHelp:
          line_.remove_help_mark();
          if (help != nullptr) show(help);
          line_.show_prompt_and_line();
          line_.reparse();
        default:  // separator, CR, LF or Ctrl-L end the field
          // p is 0 for an empty field and also after a drive alone, since the colon resets it.
          if (p != 0) return spec;
          if (!options.empty_allowed) return file_spec_error("?Illegal input file spec");
          fcb.name.fill('?');
          spec.wildcard = true;
          return spec;
      }
    }
    uint8_t c = item.ch;
    spec.text += static_cast<char>(c);
    if (c == '.') {
      ++p;
      // After the increment, 1 means nothing stands before the dot, and 10 or more means a second
      // dot or over eight places filled. "ABCDEFGH." gives 9 and passes.
      if (p == 1 || p >= 10) return illegal();
      pos = 8;
      p = 9;
      continue;
    }
    if (c == ':') {
      ++p;
      // Exactly one character may stand before the colon.
      if (p != 2) return illegal();
      char letter = fcb.name[0];
      if (letter < 'A' || letter > 'Z' || !platform_.drives().names_drive(letter))
        return file_spec_error("?Invalid drive specificaton");
      // "A" 41h gives 1; 0 remains when no drive is typed.
      fcb.drive = static_cast<uint8_t>(letter - 0x40);
      fcb.name[0] = fcb.name[1] = ' ';
      p = 0;
      pos = 0;
      spec.drive_given = true;
      spec.name_given = false;
      spec.text.clear();
      continue;
    }
    if (c == '*' || c == '=') {
      if (!options.wildcards_allowed) return file_spec_error("?Wildcard not allowed");
      spec.wildcard = true;
      if (c == '*') {
        int end = pos < 8 ? 8 : 11;
        while (pos < end) {
          fcb.name[pos++] = '?';
          ++p;
        }
        continue;
      }
      if (pos >= 11) return illegal();
      fcb.name[pos++] = '?';
      ++p;
      continue;
    }
    if (c >= 0x30 && c <= 0x7A) {
      // Digits carry bit 20h as well, so it is cleared from 41h up only; "1" 31h would turn into
      // 11h.
      if (c >= 0x41) c &= static_cast<uint8_t>(~0x20);
    } else if (!is_extra_name_char(c)) {
      return illegal();
    }
    if (pos >= 11) return illegal();
    fcb.name[pos++] = static_cast<char>(c);
    ++p;
    spec.name_given = true;
  }
}

// Compares the first two directory matches from pos on and appends what they share; a single match
// is compared with itself and so added whole. "RE" with README.TXT alone gains "ADME.TXT".
void Comnd::complete_file_name(FileControlBlock& fcb, int pos, int placed) {
  line_.remove_last(true);
  FileControlBlock pattern = fcb;
  for (int i = pos; i < 11; ++i) pattern.name[i] = '?';
  DirectorySearch search(platform_.drives(), pattern);
  std::optional<DirEntry> first = search.next();
  if (!first) {
    line_.bell();
    return;
  }
  std::optional<DirEntry> second = search.next();
  const Name83& a = first->name;
  const Name83& b = second ? second->name : a;

  std::string added;
  bool stopped = false;
  bool dot_needed = placed < 9;  // neither a dot typed nor the extension reached
  for (int i = pos; i < 11; ++i) {
    // The dot goes in before the extensions are compared, so REPORT.DOC and REPORT.TXT turn "RE"
    // into "REPORT." and ring the bell.
    if (i == 8 && dot_needed) {
      if (line_.full()) {
        stopped = true;
        break;
      }
      line_.append('.');
      added += '.';
    }
    if (a[i] != b[i]) {
      stopped = true;
      break;
    }
    // Padding blanks of the 8.3 name are not typed into the line.
    if (a[i] == ' ') continue;
    if (!line_.append(static_cast<uint8_t>(a[i]))) {
      stopped = true;
      break;
    }
    added += a[i];
  }
  line_.echo_text(added);
  if (stopped) line_.bell();
}

// A plain character means more text follows, and the field fails without a message.
bool Comnd::confirm_field() {
  for (;;) {
    Item item = line_.next_item();
    switch (item.action) {
      case Action::kNone:
        return false;
      case Action::kEsc:
        line_.bell();
        line_.remove_last(true);
        continue;
      case Action::kHelp:
        show(" Confirm with carriage return");
        line_.remove_help_mark();
        line_.show_prompt_and_line();
        line_.reparse();
      case Action::kFormFeed:
        platform_.console().clear_screen();
        return true;
      default:
        return true;
    }
  }
}

uint8_t Comnd::text_field(std::span<uint8_t> dest, const char* help) {
  size_t n = 0;
  // The count is returned in one byte, so at most 255 are stored. Characters beyond the room are
  // still read, but dropped.
  const size_t room = dest.size() < 255 ? dest.size() : 255;
  for (;;) {
    // Set before each item because next_item turns skipping on after a blank; otherwise the second
    // space of "a  b" would be lost.
    line_.set_skip_spaces(false);
    Item item = line_.next_item();
    switch (item.action) {
      case Action::kNone:
      case Action::kSeparator:
        if (n < room) dest[n++] = item.plain() ? item.ch : ' ';
        continue;
      case Action::kEsc:
        line_.bell();
        line_.remove_last(true);
        continue;
      case Action::kHelp:
        // A "?" that text follows in the buffer was typed as text.
        if (n == 0 && line_.read_pos() == line_.length() - 1) {
          line_.remove_help_mark();
          if (help != nullptr) show(help);
          line_.show_prompt_and_line();
        } else if (line_.read_pos() >= CommandLine::kSize - 1) {
          // As text it would take the place kept for the end of the line:
          // refused like any character typed beyond the line's room.
          line_.bell();
          line_.remove_last(false);
        } else {
          // Inside a text "?" is a character like any other.
          if (n < room) dest[n++] = '?';
          // next_item stepped back onto the "?", so without this move the loop would read it
          // forever.
          line_.set_read_pos(line_.read_pos() + 1);
        }
        continue;
      case Action::kFormFeed:
        platform_.console().clear_screen();
        return static_cast<uint8_t>(n);
      default:  // CR or LF
        return static_cast<uint8_t>(n);
    }
  }
}

}  // namespace tolvar
