?
set ?
set def
help
