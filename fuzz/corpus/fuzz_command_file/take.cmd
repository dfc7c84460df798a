take x.cmd
take /dev/null
set take-echo on
status