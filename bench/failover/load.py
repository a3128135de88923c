#!/usr/bin/env python3
"""Write load through the proxy while parts of the cluster are killed.

Each worker has an account of its own and creates one task per request, named after the worker
and a counter, with that name as its Idempotency-Key. A request that fails (no answer, 5xx) is
counted and sent again with the same key after a short pause, as the application's outbox does,
so every write ends acknowledged exactly once. At the given moments the run calls the kill
commands and notes the time; it writes one line per attempt to EVENTS and the acknowledged names
to ACKED.

    load.py PORT EVENTS ACKED --warmup S --after S --kill CMD [--kill CMD ...]
"""
import argparse
import http.client
import json
import subprocess
import threading
import time


def request(conn, method, path, body=None, headers=None):
    conn.request(method, path, body=body, headers=headers or {})
    response = conn.getresponse()
    return response.status, response.read(), response.getheader("Retry-After")


class Worker(threading.Thread):
    def __init__(self, index, port, stop, log, lock):
        super().__init__(daemon=True)
        self.index, self.port, self.stop, self.log, self.lock = index, port, stop, log, lock
        self.acked = []

    def connect(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)

    def setup(self, tag):
        self.name = "failover-%s-%d" % (tag, self.index)
        creds = json.dumps({"Username": self.name, "Password": "password-1"})
        conn = self.connect()
        status, _, _ = request(conn, "POST", "/Login/register", creds, {"Content-Type": "application/json"})
        if status != 200:
            raise SystemExit("registration failed: %d" % status)
        status, body, _ = request(conn, "POST", "/login", creds, {"Content-Type": "application/json"})
        self.token = json.loads(body)["token"]
        conn.close()

    def run(self):
        conn = self.connect()
        n = 0
        while not self.stop.is_set():
            n += 1
            name = "w%d-%d" % (self.index, n)
            body = json.dumps([{"name": name, "id": None, "content": "", "level": 1, "subtasks": None,
                                "createTime": None, "completeTime": None, "owner": None, "status": 0,
                                "index": n, "color": "4294198070", "startTime": None}])
            headers = {"Authorization": "Bearer " + self.token, "Idempotency-Key": name,
                       "Content-Type": "application/json"}
            while True:
                sent = time.monotonic()
                try:
                    status, _, retry_after = request(conn, "POST", "/FocusItem/list", body, headers)
                except (OSError, http.client.HTTPException):
                    status, retry_after = -1, None
                    conn.close()
                    conn = self.connect()
                done = time.monotonic()
                with self.lock:
                    self.log.append((sent, done, self.index, name, status))
                if 200 <= status < 300:
                    self.acked.append(name)
                    break
                if self.stop.is_set() and status == -1:
                    break
                # Retry-After is a hint for people; a client in a hurry tries again sooner.
                time.sleep(0.2 if retry_after is None else min(0.5, float(retry_after)))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("port", type=int)
    p.add_argument("events")
    p.add_argument("acked")
    p.add_argument("--workers", type=int, default=8)
    p.add_argument("--warmup", type=float, default=10)
    p.add_argument("--after", type=float, default=15)
    p.add_argument("--kill", action="append", default=[])
    p.add_argument("--tag", default=str(int(time.time())))
    a = p.parse_args()

    stop, lock, log = threading.Event(), threading.Lock(), []
    workers = [Worker(i, a.port, stop, log, lock) for i in range(a.workers)]
    for w in workers:
        w.setup(a.tag)
    start = time.monotonic()
    for w in workers:
        w.start()
    kills = []
    time.sleep(a.warmup)
    for command in a.kill:
        began = time.monotonic()
        subprocess.run(command, shell=True, check=True, executable="/bin/bash")
        # From here on the killed part is gone: what is sent after this never reached it.
        at = time.monotonic()
        kills.append((began, at))
        # Until writes succeed again (every worker has had a 2xx sent after the kill), then on.
        deadline = at + 300
        while time.monotonic() < deadline:
            with lock:
                back = {i for (sent, _, i, _, s) in log if sent > at and 200 <= s < 300}
            if len(back) == len(workers):
                break
            time.sleep(0.1)
        time.sleep(a.after)
    stop.set()
    for w in workers:
        w.join(120)

    with open(a.events, "w") as f:
        json.dump({"start": start, "kills": kills, "log": log,
                   "accounts": [w.name for w in workers]}, f)
    with open(a.acked, "w") as f:
        for w in workers:
            for name in w.acked:
                f.write("%s\t%s\n" % (w.name, name))


if __name__ == "__main__":
    main()
