// QUENTARO's screen texts, written out here on their own so that a changed character in the
// program shows as a failure. '\n' is a line end.
#pragma once

#include <string>
#include <string_view>

namespace quentaro::texts {

inline const std::string kOpening =
    "\n\n\n"
    "QUENTARO.EXE  Ver. 3.0 (for MS DOS 2.xx only)\n"
    "This program sends print control characters to an Okidata Microline\n"
    "82A or 83A printer.\n"
    "\n"
    "Please plug in your printer and connect it to the computer.\n"
    "\n\n\n\n"
    "Press any key to continue.\n"
    "\n\n\n\n\n\n\n\n\n";

// Ends without a line end, as the other prompts do, so the echoed key appears on the same line as
// the question.
inline const std::string kMenu = std::string(12, '\n') +
                                 "\t  ** Printer Control Menu **\n"
                                 "\n"
                                 "1 - 16.5 chars per inch\n"
                                 "2 - 10   chars per inch     A - 6 lines per inch\n"
                                 "3 - 8.25 chars per inch     B - 8 lines per inch\n"
                                 "4 - 5    chars per inch\n"
                                 "5 - Exit\n"
                                 "\n"
                                 "Please select a number:  ";

inline const std::string kSelectSpacing = "  Please select A or B.  ";
// Padded to 25 characters, the width of the menu's "Please select a number:  ", so the next key
// lands in the same column.
inline const std::string kChooseAgain = "\nPlease choose 1-5.       ";
// Lines up with the first prompt. There the menu's 25 characters, the echoed digit and two spaces
// come before "Please", 28 in all; here it is three tabs of 8 columns plus four spaces, also 28.
inline const std::string kSelectSpacingAgain = "\n\t\t\t    Please select A or B.  ";
inline const std::string kConfirmAgain = "\n\nPlease press \"Y\" or \"YES\" or \"N\" for \"NO.\"  ";

// Both values go in exactly as given. The full stop after the size is the caller's to supply, as
// in "8.25 characters per inch.", while the spacing is passed without one.
inline std::string confirmation(std::string_view size, std::string_view spacing) {
  return "\n\n\nPrint size = " + std::string(size) + "\nLine spacing = " + std::string(spacing) +
         "\n\nIs this what you want? (Y/N)  ";
}

inline const std::string kSorry =
    "\n\n\n\n\n"
    "Sorry, I can't send anything to your printer.\n"
    "Please check it, then run QUENTARO again.\n";

// Starts with line ends because the cursor still stands behind the echoed Y.
inline const std::string kDone =
    "\n\n"
    "OK.  The printer's all setup.\n"
    "To change settings, run this program again.\n"
    "\n";

}  // namespace quentaro::texts
