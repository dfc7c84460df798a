/*
 * Sends display characters to the console, unchanged unless the console is plain; a plain one gets
 * only text, line ends, backspace, tab and bell.
 */
#include "terminal/terminal_output.h"

namespace tolvar {

void TerminalOutput::dos_display(uint8_t c) {
  if (!console_.plain()) {
    console_.out(c);
    return;
  }
  // The parser keeps its state between calls, so a sequence arriving one byte at a time is still
  // recognised and dropped.
  const H19Action a = plain_parser_.feed(c);
  switch (a.op) {
    case H19Op::kPrint:
    case H19Op::kReshow:
      console_.out(a.ch);
      return;
    case H19Op::kCtrlCR:
      console_.out('\r');
      return;
    case H19Op::kCtrlLF:
      console_.out('\n');
      return;
    case H19Op::kCtrlBS:
      console_.out('\b');
      return;
    case H19Op::kCtrlTAB:
      console_.out('\t');
      return;
    case H19Op::kCtrlBEL:
      console_.bell();
      return;
    default:
      return;  // cursor motion, erasing, attributes: nothing in plain text
  }
}

}  // namespace tolvar
