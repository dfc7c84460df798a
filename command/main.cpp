// Tolvar-MS: start on Linux.
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command/options.h"
#include "command/program.h"
#include "pc/drives.h"
#include "pc/linux/line_list.h"
#include "pc/linux/exit_report.h"
#include "pc/linux/linux_platform.h"

namespace {

// Whether a first command is a line given without --com1: a device, or a
// path that is there (a command word holds no "/"), "@SPEED" after it.
bool names_a_line(const std::string& arg) {
  std::string path = arg;
  if (size_t at = path.rfind('@'); at != std::string::npos && at + 1 < path.size() &&
                                   path.find_first_not_of("0123456789", at + 1) == std::string::npos)
    path.resize(at);
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return false;
  return path.find('/') != std::string::npos ||
         st.type() == std::filesystem::file_type::character;
}

int bad_options(const std::string& error) {
  std::fprintf(stderr, "tolvar-ms: %s\nTry 'tolvar-ms --help' for more information.\n",
               error.c_str());
  return 2;
}

// A drive that names no directory would fail every command that uses it.
std::string unusable_drive(const tolvar::ProgramOptions& options) {
  tolvar::Drives drives(tolvar::linux_pc::current_directory());
  for (const auto& [letter, dir] : options.drives) {
    drives.map(letter, dir);
    std::string why = drives.problem(letter - 'A' + 1);
    if (!why.empty())
      return std::string("--drive ") + letter + "=" + dir + ": " + why;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  tolvar::linux_pc::open_standard_descriptors();
  std::vector<std::string> args(argv + 1, argv + argc);
  tolvar::OptionsResult parsed = tolvar::parse_options(args, names_a_line);
  if (!parsed.error.empty()) return bad_options(parsed.error);
  if (parsed.options.help) {
    std::fputs(tolvar::usage_text().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::puts("Tolvar-MS V2.26");
    return 0;
  }
  if (parsed.options.list) {
    const auto lines = tolvar::linux_pc::find_serial_lines();
    std::fputs(tolvar::linux_pc::serial_lines_text(lines).c_str(), stdout);
    if (lines.empty()) std::fputs("tolvar-ms: no serial lines found\n", stderr);
    return lines.empty() ? 1 : 0;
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
  if (std::string why = unusable_drive(parsed.options); !why.empty()) {
    std::fprintf(stderr, "tolvar-ms: %s\n", why.c_str());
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
