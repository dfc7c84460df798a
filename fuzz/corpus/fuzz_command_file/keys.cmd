set key \315
\27[A
show key \315
exit foo
