# Turns the usage lines that open a program's --help ("usage: NAME ...", further forms indented
# under it, long forms wrapped onto lines that start with "[") into the layout help2man reads as
# the synopsis ("Usage: NAME ...", "  or: NAME ..."), one form a line. The rest passes unchanged.
NR == 1 && /^usage: / { pending = "Usage: " substr($0, 8); inUsage = 1; next }
inUsage && /^ +\[/ { sub(/^ +/, ""); pending = pending " " $0; next }
inUsage && /^ +[a-z]/ { print pending; sub(/^ +/, ""); pending = "  or: " $0; next }
inUsage { print pending; inUsage = 0 }
{ print }
END { if (inUsage) print pending }
