// QUENTARO: sets the pitch and line spacing of a dot-matrix printer from a menu.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "printer_setup/keys.h"
#include "printer_setup/menu.h"
#include "printer_setup/options.h"
#include "printer_setup/printer_port.h"
#include "printer_setup/terminal_io.h"

namespace {

// How long the rest of a function key's escape sequence may take to arrive.
constexpr int kFollowMs = 100;

int run(const quentaro::Options& options) {
  // A screen that is a closed pipe must not end the program before the printer is served.
  signal(SIGPIPE, SIG_IGN);
  quentaro::PrinterPort printer(options.printer);
  {
    quentaro::RawTerminal terminal(STDIN_FILENO);
    const bool screen_is_terminal = terminal.active() && isatty(STDOUT_FILENO);
    quentaro::FdBytes bytes(STDIN_FILENO, kFollowMs);
    quentaro::FdScreen screen(STDOUT_FILENO, screen_is_terminal);
    quentaro::TerminalKeys terminal_keys(bytes);
    quentaro::ScriptKeys script_keys(bytes);
    quentaro::KeyInput& keys =
        terminal.active() ? static_cast<quentaro::KeyInput&>(terminal_keys) : script_keys;
    quentaro::run_menu(keys, screen, printer);
  }
  // The reason behind the apology on the screen, once the terminal is itself again.
  if (!printer.error().empty()) std::fprintf(stderr, "quentaro: %s\n", printer.error().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto parsed = quentaro::parse_options(args);
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "quentaro: %s\nTry 'quentaro --help' for more information.\n",
                 error->c_str());
    return 2;
  }
  const auto& options = std::get<quentaro::Options>(parsed);
  if (options.help) {
    std::fputs(quentaro::usage_text().data(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(quentaro::version_text().data(), stdout);
    return 0;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quentaro: %s\n", e.what());
    return 1;
  }
}
