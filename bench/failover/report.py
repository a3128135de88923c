#!/usr/bin/env python3
"""Figures of a failover run: report.py EVENTS ACKED STORED

STORED: one "account<TAB>task" line per task row in the database after the run."""
import collections
import json
import sys

events = json.load(open(sys.argv[1]))
acked = [tuple(l.rstrip("\n").split("\t")) for l in open(sys.argv[2]) if l.strip()]
stored = collections.Counter(tuple(l.rstrip("\n").split("\t")) for l in open(sys.argv[3]) if l.strip())

log, kills, start = events["log"], events["kills"], events["start"]
ok = lambda s: 200 <= s < 300
mine = {a for a in events["accounts"]}

lost = [k for k in acked if stored[k] == 0]
doubled = [k for k, n in stored.items() if n > 1 and k[0] in mine]
print("writes acknowledged: %d; lost after the run: %d; stored twice: %d" % (len(acked), len(lost), len(doubled)))
print("attempts: %d, failed: %d, over %.0f s" % (len(log), sum(1 for e in log if not ok(e[4])),
                                                  max(e[1] for e in log) - start))

labels = ["primary killed (SIGKILL to pg_autoctl and PostgreSQL)", "server process killed (SIGKILL)"]
for n, (began, at) in enumerate(kills):
    end = kills[n + 1][0] if n + 1 < len(kills) else float("inf")
    # Requests answered from the moment the kill began until the next one began; `at` is when
    # the kill command had returned.
    window = [e for e in log if began <= e[1] < end]
    failed = [e for e in window if not ok(e[4])]
    sent_after = [e for e in failed if e[0] >= at]
    statuses = collections.Counter(e[4] for e in failed)
    first_ok = min((e[1] for e in window if e[0] >= at and ok(e[4])), default=None)
    last_fail = max((e[1] for e in failed), default=None)
    print("%s:" % (labels[n] if n < len(labels) else "kill %d" % (n + 1)))
    print("  requests failed: %d %s; of them sent after the kill: %d (in flight at the kill: %d)"
          % (len(failed), dict(statuses) if failed else "", len(sent_after), len(failed) - len(sent_after)))
    if first_ok is not None:
        print("  writes succeed again: the first write sent after the kill acknowledged %.1f s after it" % (first_ok - at))
    if last_fail is not None:
        print("  last failure answered %.1f s after the kill" % (last_fail - at))
