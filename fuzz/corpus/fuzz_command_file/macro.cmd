define m set timer on, show macro
do m
; a comment
