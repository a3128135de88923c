#!/usr/bin/env python3
"""Sends COUNT failed logins, each with a different name of LENGTH characters, over 4 kept-alive
connections, and counts the answers by status.

    huge_names.py HOST PORT COUNT LENGTH
"""
import http.client
import json
import sys
import threading
from collections import Counter

HOST, PORT, COUNT, LENGTH = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
assert HOST.startswith("127.") or HOST == "::1", "loopback only"
statuses = Counter()
lock = threading.Lock()


def worker(first, step):
    conn = http.client.HTTPConnection(HOST, PORT, timeout=30)
    for i in range(first, COUNT, step):
        name = ("n%d-" % i) + "x" * LENGTH
        body = json.dumps({"Username": name[:LENGTH], "Password": "wrong"})
        try:
            conn.request("POST", "/login", body, {"Content-Type": "application/json"})
            response = conn.getresponse()
            response.read()
            status = response.status
        except (OSError, http.client.HTTPException):
            conn.close()
            conn = http.client.HTTPConnection(HOST, PORT, timeout=30)
            status = "error"
        with lock:
            statuses[status] += 1


threads = [threading.Thread(target=worker, args=(k, 4)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print("answers: " + ", ".join(f"{k}: {v}" for k, v in sorted(statuses.items(), key=str)))
