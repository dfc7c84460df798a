// The mode line: a one-line summary of the connection in reverse video on
// the 25th line, and the messages shown the same way ("Printer: on").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/screen.h"
#include "terminal/terminal_params.h"

namespace tolvar {

// The 77 characters of the mode line, from its fixed template.
std::string mode_line_text(const TerminalParams& params);

// Line 25 while the line is away (an adapter unplugged): "Disconnected",
// the port, and how to return to the PC.
std::string disconnected_text(const TerminalParams& params);

// How the escape character is shown: "^]" for a control character, else a
// blank and the character.
std::string escape_char_text(uint8_t escape);

// Row 24 blanked in reverse video across the terminal's columns and the
// text written from column 0 in that attribute. The screen's cursor is
// left alone, so the emulator's stays where it was.
void draw_line25(Screen& screen, std::string_view text, int columns = Screen::kCols);
// Row 24 blanked with the normal attribute.
void clear_line25(Screen& screen);

}  // namespace tolvar
