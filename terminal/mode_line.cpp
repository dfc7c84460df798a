#include "terminal/mode_line.h"

#include <algorithm>
#include <array>

#include "pc/serial_port.h"

namespace tolvar {

namespace {

// By baud index: the PC's speeds in four columns, the faster ones whole
// (up to seven columns, which the line has room for); the unknown index is
// "Unk ".
constexpr std::array<std::string_view, 14> kSpeedNames = {"45.5", "  50", "  75", " 110", " 135",
                                                          " 150", " 300", " 600", "1200", "1800",
                                                          "2000", "2400", "4800", "9600"};

// The local table answers for indexes 0 to 13, so 13 gives "9600"; higher ones take their text
// from kBaudRates as long as it reaches that far.
std::string_view speed_name(uint8_t index) {
  if (index < kSpeedNames.size()) return kSpeedNames[index];
  if (index < kBaudRates.size()) return kBaudRates[index].text;
  return "Unk ";
}

std::string_view parity_name(uint8_t parity) {
  constexpr std::array<std::string_view, 5> kNames = {"Even", "Mark", "None", "Odd ", "Spc "};
  return parity < kNames.size() ? kNames[parity] : std::string_view("None");
}

}  // namespace

std::string escape_char_text(uint8_t escape) {
  // Adding 40h turns a control code into its printable partner: 29 (1Dh) becomes 5Dh, shown as
  // "^]". Both forms are two characters, so the line keeps its length.
  if (escape < 0x20) return {'^', static_cast<char>(escape + 0x40)};
  return {' ', static_cast<char>(escape)};
}

std::string mode_line_text(const TerminalParams& p) {
  std::string s;
  s.reserve(80);
  s += "Esc chr: ";
  s += escape_char_text(p.escape);
  s += ", Port: ";
  s += p.port == 1 ? '1' : '2';
  s += ", Speed: ";
  s += speed_name(p.speed);
  s += ", Parity: ";
  s += parity_name(p.parity);
  s += ", Echo: ";
  s += p.has(term_flag::kLocalEcho) ? "Lcl" : "Rem";
  s += ", Type ";
  s += escape_char_text(p.escape);
  s += "? for Help";
  return s;
}

std::string disconnected_text(const TerminalParams& p) {
  std::string s = "Disconnected, Port: ";
  s += p.port == 1 ? '1' : '2';
  s += ", waiting for the line to come back, Type ";
  s += escape_char_text(p.escape);
  s += "C to return";
  return s;
}

void draw_line25(Screen& screen, std::string_view text, int columns) {
  const int row = Screen::kMessageRow;
  columns = std::clamp(columns, 1, Screen::kCols);
  // Blanking must come before the text, since the loop below reads each cell back and changes only
  // its character, keeping the reverse attribute set here.
  screen.blank(row, 0, row, columns - 1, kAttrReverse);
  // The text takes the attribute already there, as teletype output does.
  for (size_t i = 0; i < text.size() && i < static_cast<size_t>(Screen::kCols); ++i) {
    Cell c = screen.cell(row, static_cast<int>(i));
    c.ch = static_cast<uint8_t>(text[i]);
    screen.put(row, static_cast<int>(i), c);
  }
}

void clear_line25(Screen& screen) {
  screen.blank(Screen::kMessageRow, 0, Screen::kMessageRow, Screen::kCols - 1, kAttrNormal);
}

}  // namespace tolvar
