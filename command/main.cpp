// Tolvar-MS: start on Linux.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "command/options.h"
#include "command/program.h"
#include "pc/linux/exit_report.h"
#include "pc/linux/linux_platform.h"

int main(int argc, char** argv) {
  tolvar::linux_pc::open_standard_descriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  tolvar::OptionsResult parsed = tolvar::parse_options(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "tolvar-ms: %s\nTry 'tolvar-ms --help' for more information.\n",
                 parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(tolvar::usage_text().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::puts("Tolvar-MS V2.26");
    return 0;
  }
  const std::string& tail = parsed.options.command_tail;
  if (size_t start = tail.find_first_not_of(' ');
      start != std::string::npos && tail.size() - start > tolvar::Program::kCommandTailMax) {
    std::fprintf(stderr,
                 "tolvar-ms: the commands after the options are %zu characters long; at most %zu "
                 "fit (put longer command sequences in a file for TAKE)\n",
                 tail.size() - start, tolvar::Program::kCommandTailMax);
    return 2;
  }
  std::setlocale(LC_ALL, "");
  // "-" makes standard input and output a line: the console goes elsewhere.
  const bool stdio_is_line = parsed.options.com1 == "-" || parsed.options.com2 == "-";
  tolvar::linux_pc::LinuxPlatform platform(tolvar::linux_pc::make_console(stdio_is_line),
                                           tolvar::linux_pc::current_directory(),
                                           parsed.options.printer);
  tolvar::Program program(platform, std::move(parsed.options));
  int status = program.run();
  platform.shutdown();
  // A display drawn on the terminal beside the line is gone now: what it
  // said of each transfer goes to standard error.
  if (stdio_is_line && !platform.console().plain())
    tolvar::linux_pc::report_beside_line(program.transfer_outcomes().lines());
  return status;
}
