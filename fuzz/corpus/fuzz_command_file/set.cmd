set baud 1200
set parity odd
set prompt Here>
status
