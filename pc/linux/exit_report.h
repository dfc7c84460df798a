// Lines for standard error at exit, after the console has given the
// terminal back: what a display drawn beside the line (and wiped at exit)
// showed, for the terminal program that ran this one.
#pragma once

#include <string>
#include <vector>

namespace tolvar::linux_pc {

// Writes each line with "tolvar-ms: " before it and a newline after, to
// standard error, unless standard error is the line (standard input or
// output) too or is closed: text there would reach the partner as data.
void report_beside_line(const std::vector<std::string>& lines);

}  // namespace tolvar::linux_pc
