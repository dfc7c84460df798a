#include "terminal/heath19.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tolvar {

namespace {

// The first control character (below 20h) in [p, end), or end; eight
// characters at a time.
const uint8_t* end_of_text(const uint8_t* p, const uint8_t* end) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  constexpr uint64_t kHigh = 0x8080808080808080;
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    // Bit 7 of each byte that is below 20h: bit 7 clear, and the low seven
    // bits plus 60h do not reach 80h. No byte carries into the next, so the
    // lowest bit set is the first such byte in memory order.
    const uint64_t control = ~w & ~((w & kLow7) + 0x6060606060606060) & kHigh;
    if (control != 0) {
      if constexpr (std::endian::native == std::endian::little)
        return p + std::countr_zero(control) / 8;
      break;
    }
    p += 8;
  }
  while (p < end && *p >= 0x20) ++p;
  return p;
}

}  // namespace

void Heath19::start(int screen_width, bool screen_saved) {
  rows_ = std::clamp(params_.rows, 1, Screen::kMessageRow);
  columns_ = std::clamp(std::min(params_.columns, screen_width), 1, Screen::kCols);
  insert_ = false;
  if (!screen_saved) {
    attr_ = kAttrNormal;
    parser_.reset();
    row_ = screen_.cursor_row();
    col_ = screen_.cursor_col();
  }
  // The area may have shrunk since the last loop.
  row_ = std::clamp(row_, 0, rows_ - 1);
  col_ = std::clamp(col_, 0, columns_ - 1);
  place_cursor();
}

namespace {

// Sets the emulator's copy for one display call and puts the one before
// back (a reply echoed while a run is shown comes in a call of its own).
class CopyFor {
 public:
  CopyFor(std::string*& slot, std::string* copy) : slot_(slot), old_(slot) { slot_ = copy; }
  ~CopyFor() { slot_ = old_; }
  CopyFor(const CopyFor&) = delete;
  CopyFor& operator=(const CopyFor&) = delete;

 private:
  std::string*& slot_;
  std::string* old_;
};

}  // namespace

void Heath19::display(uint8_t c, std::string* copy) {
  CopyFor scope(copy_, copy);
  feed(c);
}

inline void Heath19::feed(uint8_t c) {
  if (copy_ != nullptr) copy_->push_back(static_cast<char>(c));
  emulate(c);
}

inline void Heath19::emulate(uint8_t c) {
  const H19Action a = parser_.feed(c);
  if (a.op == H19Op::kPrint) {
    print(a.ch);
  } else {
    apply(a);
  }
}

void Heath19::display(std::string_view text, std::string* copy) {
  CopyFor scope(copy_, copy);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = p + text.size();
  auto copied = [this](const uint8_t* from, size_t n) {
    if (copy_ != nullptr) copy_->append(reinterpret_cast<const char*>(from), n);
  };
  while (p < end) {
    // The rest of a sequence begun earlier goes one character at a time.
    if (parser_.state() != Heath19Parser::State::kNormal) {
      feed(*p++);
      continue;
    }
    const uint8_t c = *p;
    if (c >= 0x20) {
      if (insert_) {
        feed(*p++);
      } else {
        // Text with insert mode off is written as a run: the same cells
        // and the same cursor as one character at a time.
        const uint8_t* q = end_of_text(p + 1, end);
        copied(p, static_cast<size_t>(q - p));
        print_run(p, static_cast<size_t>(q - p));
        p = q;
      }
    } else if (c != 0x1B) {
      copied(p, 1);
      ++p;
      apply(Heath19Parser::control(c));
    } else {
      // A sequence all in this buffer is taken whole; one cut off by the
      // end of the buffer is begun here and finished by the next call. For
      // a copy it goes a character at a time: an ESC that begins no
      // sequence shows its next character again, which the copy holds too.
      H19Action a;
      const size_t n = copy_ != nullptr ? 0 : parser_.take_sequence(p, end, a);
      if (n == 0) {
        feed(*p++);
      } else {
        p += n;
        apply(a);
      }
    }
  }
}

void Heath19::roll(RollKey key) {
  if (!rollback_.page(key, screen_, area())) hooks_.bell(params_.bell_tone);
}

void Heath19::apply(const H19Action& a) {
  switch (a.op) {
    case H19Op::kNone:
      return;
    case H19Op::kPrint:
      print(a.ch);
      return;
    case H19Op::kCtrlCR:
      move_cursor(row_, 0);
      return;
    case H19Op::kCtrlLF:
      move_cursor(row_ + 1, col_);
      return;
    case H19Op::kCtrlBS:
      if (col_ > 0) move_cursor(row_, col_ - 1);
      return;
    case H19Op::kCtrlTAB:
      tab();
      return;
    case H19Op::kCtrlBEL:
      hooks_.bell(params_.bell_tone);
      return;
    case H19Op::kCtrlOther:
      if (params_.debug) {
        feed('^');
        feed(static_cast<uint8_t>(a.ch + 0x40));
      }
      return;
    case H19Op::kReshow:
      feed(a.ch);
      return;
    case H19Op::kEscY:
      move_cursor(a.row, a.col);
      return;
    case H19Op::kEscA:
      if (row_ > 0) move_cursor(row_ - 1, col_);
      return;
    case H19Op::kEscB:
      move_cursor(row_ + 1, col_);
      return;
    case H19Op::kEscC:
      if (col_ + 1 < columns_) {
        move_cursor(row_, col_ + 1);
      } else if (wrap_) {
        move_cursor(row_ + 1, 0);
      }
      return;
    case H19Op::kEscD:
      if (col_ > 0) move_cursor(row_, col_ - 1);
      return;
    case H19Op::kEscE:
      move_cursor(0, 0);
      blank_rows(0, rows_ - 1);
      return;
    case H19Op::kEscH:
      move_cursor(0, 0);
      return;
    case H19Op::kEscI:
      if (row_ > 0) {
        move_cursor(row_ - 1, col_);
      } else {
        // The bottom line is lost; nothing goes to roll-back.
        screen_.scroll_down(0, 0, rows_ - 1, columns_ - 1, 1, attr_);
      }
      return;
    case H19Op::kEscJ:
      erase_to_end_of_screen();
      return;
    case H19Op::kEscK:
      screen_.blank(row_, col_, row_, columns_ - 1, attr_);
      return;
    case H19Op::kEscL:
      insert_lines(1);
      return;
    case H19Op::kEscM:
      delete_lines(1);
      return;
    case H19Op::kEscN:
      delete_character();
      return;
    case H19Op::kEscO:
      insert_ = false;
      return;
    case H19Op::kEscZ:
      identify();
      return;
    case H19Op::kEscAt:
      insert_ = true;
      return;
    case H19Op::kEscLowerP:
      attr_ = kAttrReverse;
      return;
    case H19Op::kEscLowerQ:
      attr_ = kAttrNormal;
      return;
    case H19Op::kEscLowerV:
      wrap_ = true;
      return;
    case H19Op::kEscLowerW:
      wrap_ = false;
      return;
    case H19Op::kCsiL:
      insert_lines(a.count);
      return;
    case H19Op::kCsiM:
      delete_lines(a.count);
      return;
  }
}

void Heath19::print(uint8_t c) {
  // Insert mode: the rest of the row moves one to the right, its last cell
  // falling off the area.
  if (insert_) screen_.move_cells(row_, col_, col_ + 1, columns_ - 1 - col_);
  screen_.put(row_, col_, Cell{c, attr_});
  if (col_ + 1 < columns_) {
    move_cursor(row_, col_ + 1);
  } else if (wrap_) {
    move_cursor(row_ + 1, 0);
  }
  // Wrap off: the cursor stays on the last column and the next character
  // overwrites that cell.
}

void Heath19::print_run(const uint8_t* chars, size_t count) {
  while (count > 0) {
    const size_t room = static_cast<size_t>(columns_ - col_);
    if (count < room) {
      screen_.put_text(row_, col_, chars, static_cast<int>(count), attr_);
      col_ += static_cast<int>(count);
      break;
    }
    if (wrap_) {
      // Up to the last column, then on at the start of the next row.
      screen_.put_text(row_, col_, chars, static_cast<int>(room), attr_);
      chars += room;
      count -= room;
      move_cursor(row_ + 1, 0);
      continue;
    }
    // Wrap off: what reaches the last column overwrites it, so the run's
    // last character stays there.
    screen_.put_text(row_, col_, chars, static_cast<int>(room) - 1, attr_);
    screen_.put(row_, columns_ - 1, Cell{chars[count - 1], attr_});
    col_ = columns_ - 1;
    break;
  }
  screen_.set_cursor(row_, col_);
}

void Heath19::tab() {
  // Spaces up to the next tab stop, at least one; at the end of the row the
  // last space is the one in the last column, after which the cursor stays
  // there (wrap off) or goes on to the next row (wrap on).
  const int stop = std::min((col_ / kNormalTabStop + 1) * kNormalTabStop, columns_);
  const int count = std::max(stop - col_, 1);
  if (copy_ != nullptr) {
    // The log and the printer see each space.
    for (int i = 0; i < count; ++i) feed(' ');
  } else if (insert_) {
    for (int i = 0; i < count; ++i) print(' ');
  } else {
    static constexpr std::array<uint8_t, Screen::kCols> kSpaces = [] {
      std::array<uint8_t, Screen::kCols> s{};
      s.fill(' ');
      return s;
    }();
    print_run(kSpaces.data(), static_cast<size_t>(count));
  }
}

// The common last step of most actions: a row below the area scrolls it up
// one line and lands on the last row. Columns beyond the last one are held
// on the last column so nothing is ever written outside the area.
void Heath19::move_cursor(int row, int col) {
  if (row >= rows_) {
    scroll_area_up();
    row = rows_ - 1;
  }
  row_ = std::max(row, 0);
  col_ = std::clamp(col, 0, columns_ - 1);
  screen_.set_cursor(row_, col_);
}

void Heath19::scroll_area_up() {
  rollback_.keep_top_line(screen_);
  screen_.scroll_up(0, 0, rows_ - 1, columns_ - 1, 1, attr_);
}

void Heath19::blank_rows(int top, int bottom) {
  if (top <= bottom) screen_.blank(top, 0, bottom, columns_ - 1, attr_);
}

void Heath19::erase_to_end_of_screen() {
  int top = row_;
  if (col_ != 0) {
    screen_.blank(row_, col_, row_, columns_ - 1, attr_);
    ++top;
  }
  blank_rows(top, rows_ - 1);
}

void Heath19::delete_character() {
  screen_.move_cells(row_, col_ + 1, col_, columns_ - 1 - col_);
  // The last cell gets a space and keeps its own attribute.
  Cell last = screen_.cell(row_, columns_ - 1);
  last.ch = ' ';
  screen_.put(row_, columns_ - 1, last);
}

// Rows from the cursor row down move; a count of 0, or one larger than the
// rows left, blanks them all (as the video services' window scroll does).
void Heath19::insert_lines(int count) {
  screen_.scroll_down(row_, 0, rows_ - 1, columns_ - 1, count, attr_);
}

void Heath19::delete_lines(int count) {
  screen_.scroll_up(row_, 0, rows_ - 1, columns_ - 1, count, attr_);
}

void Heath19::identify() {
  hooks_.reply(0x1B);
  hooks_.reply('/');
  hooks_.reply('K');
}

}  // namespace tolvar
