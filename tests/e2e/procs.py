"""The live processes as /proc/<pid>/stat shows them, for finding what a test or a benchmark
started."""
import os
from typing import NamedTuple


class Process(NamedTuple):
    pid: int
    comm: str
    state: str
    ppid: int
    pgrp: int
    cpu_ms: float  # user + system time so far


def processes():
    ticks = os.sysconf("SC_CLK_TCK")
    out = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # ended while we looked
        # pid (comm) state ppid pgrp ...: comm may hold spaces, so split after its parenthesis.
        fields = stat[stat.rindex(")") + 2:].split()
        out.append(Process(int(pid), stat[stat.index("(") + 1:stat.rindex(")")], fields[0], int(fields[1]),
                           int(fields[2]), (int(fields[11]) + int(fields[12])) * 1000 / ticks))
    return out
