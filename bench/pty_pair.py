#!/usr/bin/env python3
"""Joins two programs by a bare pseudo-terminal pair, with no relay between.

    bench/pty_pair.py COMMAND-A COMMAND-B

Each COMMAND is run by /bin/sh -c with the line as its standard input and
output: A gets the master, B the slave (raw, no echo, no flow control, set
before either starts, so nothing that A sends early is echoed back). Both
run in sessions of their own with no controlling terminal; their standard
error is this script's. B is started first. Exit status: the worse of the
two, or 1 when the pair could not be made.
"""
import os
import subprocess
import sys
import termios
import tty


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    master, slave = os.openpty()
    tty.setraw(slave, termios.TCSANOW)
    attrs = termios.tcgetattr(slave)
    attrs[0] &= ~(termios.IXON | termios.IXOFF)  # iflag
    attrs[3] &= ~termios.ECHO  # lflag
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    b = subprocess.Popen(["/bin/sh", "-c", sys.argv[2]], stdin=slave, stdout=slave,
                         start_new_session=True)
    a = subprocess.Popen(["/bin/sh", "-c", sys.argv[1]], stdin=master, stdout=master,
                         start_new_session=True)
    # Both ends stay open here until both programs have ended, so neither
    # sees the line go away while the other is still finishing.
    status = max(abs(a.wait()), abs(b.wait()))
    os.close(master)
    os.close(slave)
    return min(status, 125)


if __name__ == "__main__":
    sys.exit(main())
