/*
 * Fans each run of shown text out to the log, the printer echo, and the emulator or a sink. With a
 * sink the log and printer are written first; with the emulator they wait until it has filled
 * copy_ with what it feeds back. start() must choose the route before a loop shows anything.
 */
#include "terminal/display_path.h"

namespace tolvar {

void ConsoleTextSink::show(std::string_view text) {
  if (!console_.plain()) {
    console_.out(text);
    return;
  }
  // The parser's state outlives the call, so a sequence split between two runs is still dropped
  // whole.
  for (char c : text) show_plain(static_cast<uint8_t>(c));
}

void ConsoleTextSink::show_plain(uint8_t c) {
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

void DisplayPath::start(Heath19* emulator, TextSink* sink, bool local_echo) {
  emulator_ = emulator;
  sink_ = sink != nullptr ? sink : &console_text_;
  local_echo_ = local_echo;
}

void DisplayPath::show(std::string_view text) {
  if (emulator_ == nullptr) {
    if (log_.active()) log_.write(text);
    if (printer_.on()) printer_.write(text);
    sink_->show(text);
    return;
  }
  // Within a run being shown (an echoed reply), the emulator adds to the
  // copy of that run, in its place.
  if (depth_ > 0) {
    emulator_->display(text, &copy_);
    return;
  }
  if (!log_.active() && !printer_.on()) {
    emulator_->display(text);
    return;
  }
  // Cleared at the outermost level only: a nested clear would lose what the outer run had already
  // copied.
  copy_.clear();
  ++depth_;
  emulator_->display(text, &copy_);
  --depth_;
  if (log_.active()) log_.write(copy_);
  if (printer_.on()) printer_.write(copy_);
}

void DisplayPath::send_typed(uint8_t c) {
  if (local_echo_) show(c);
  port_.port_output(c);
}

}  // namespace tolvar
