// Running another program with the terminal handed to it: the child gets
// a process group of its own as the terminal's foreground job (so a
// Ctrl-C typed in it reaches it alone), and the terminal comes back to the
// program when it ends.
#pragma once

#include <string>
#include <vector>

namespace tolvar::linux_pc {

// Runs argv[0] (a path, not searched for) with the arguments, in the
// directory `dir`, and waits for it. The console must have handed the
// terminal over already. A signal that ends the program (SIGTERM, SIGHUP)
// hangs the child up, and the wait goes on until it has ended. Its exit
// status (128 + the signal that ended it), or -1 when it could not be
// started.
int run_child(const std::vector<std::string>& argv, const std::string& dir);

}  // namespace tolvar::linux_pc
