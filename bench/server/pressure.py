#!/usr/bin/env python3
"""Clients for bench/server/pressure.sh. Loopback only; every part stops by itself.

    pressure.py unread   PORT TOKEN COUNT SECONDS       COUNT connections ask for a bundle (a
                                                        different day each) and never read it
    pressure.py probe    PORT TOKEN SECONDS [TASK_ID]   one client asks for its bundle (and updates
                                                        a task) in turn; prints latencies
    pressure.py idle     PORT COUNT ADDRESSES SECONDS   COUNT kept-alive connections over ADDRESSES
                                                        source addresses, a request every 45 s
    pressure.py check    PORT TOKEN ROUNDS              a new client's /healthz and bundle, each with
                                                        a 5 s limit, ROUNDS times, 5 s apart
    pressure.py logins   PORT PARALLEL SECONDS          PARALLEL clients send wrong passwords for
                                                        unknown names, two tries per source address
    pressure.py owner    PORT NAME PASSWORD ROUNDS      the owner's login, timed (limit 60 s)
    pressure.py fill     PORT TOKEN COUNT BYTES IDS     COUNT open tasks of about BYTES of JSON each;
                                                        their ids go to the file IDS
"""
import asyncio
import json
import socket
import sys
import time

HOST = "127.0.0.1"


def source(i):
    # 127.0.0.0/8 is all loopback; each address stands for another client.
    return f"127.{10 + i // 65000}.{(i // 250) % 256}.{1 + i % 250}"


async def request(reader, writer, method, path, body=b"", headers=()):
    head = f"{method} {path} HTTP/1.1\r\nHost: x\r\nContent-Length: {len(body)}\r\n"
    for h in headers:
        head += h + "\r\n"
    writer.write(head.encode() + b"\r\n" + body)
    await writer.drain()
    status_line = await reader.readline()
    length = 0
    while True:
        line = await reader.readline()
        if not line:
            raise ConnectionResetError
        if line in (b"\r\n", b"\n"):
            break
        k, _, v = line.decode("latin1").partition(":")
        if k.strip().lower() == "content-length":
            length = int(v.strip())
    if length:
        await reader.readexactly(length)
    return int(status_line.split()[1])


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


async def unread(port, token, count, seconds):
    held = []
    opened = 0
    for i in range(count):
        try:
            r, w = await asyncio.open_connection(HOST, port, local_addr=(f"127.0.0.{2 + i // 250}", 0))
            # A tiny receive buffer, as a client that never reads would leave it.
            w.get_extra_info("socket").setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        except OSError:
            continue
        day = 20200101 + (i % 28) + 100 * ((i // 28) % 12) + 10000 * (i // 336)
        w.write(f"GET /FocusItem/getmydataV2?TodayStr={day} HTTP/1.1\r\nHost: x\r\n"
                f"Authorization: Bearer {token}\r\n\r\n".encode())
        held.append((r, w))
        opened += 1
        if i % 50 == 49:
            await asyncio.sleep(0.01)
    await asyncio.sleep(seconds)
    print(f"unread: {opened} connections asked and never read", flush=True)
    for _, w in held:
        w.close()


async def probe(port, token, seconds, task_id):
    bundle_ms, update_ms, failures = [], [], 0
    auth = f"Authorization: Bearer {token}"
    deadline = time.monotonic() + seconds
    r = w = None
    n = 0
    while time.monotonic() < deadline:
        n += 1
        try:
            if w is None:
                r, w = await asyncio.open_connection(HOST, port)
            t = time.monotonic()
            status = await asyncio.wait_for(
                request(r, w, "GET", "/FocusItem/getmydataV2?TodayStr=20261214", headers=(auth,)), 30)
            (bundle_ms if status == 200 else []).append((time.monotonic() - t) * 1000)
            failures += status != 200
            if task_id:
                body = json.dumps({"name": f"probe {n}", "status": 0, "index": n}).encode()
                t = time.monotonic()
                status = await asyncio.wait_for(request(r, w, "PUT", f"/FocusItem/{task_id}", body, (auth,)), 30)
                (update_ms if status == 204 else []).append((time.monotonic() - t) * 1000)
                failures += status != 204
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionResetError, IndexError):
            failures += 1
            if w:
                w.close()
            r = w = None
        await asyncio.sleep(0.05)
    line = (f"probe: bundle {len(bundle_ms)} answered, p50 {percentile(bundle_ms, 50):.1f} ms, "
            f"p99 {percentile(bundle_ms, 99):.1f} ms")
    if task_id:
        line += (f"; update {len(update_ms)} answered, p50 {percentile(update_ms, 50):.1f} ms, "
                 f"p99 {percentile(update_ms, 99):.1f} ms")
    print(line + f"; {failures} failed", flush=True)


async def idle(port, count, addresses, seconds):
    per = max(1, count // addresses)
    opened = 0
    reopened = 0
    deadline = asyncio.get_running_loop().time() + seconds

    async def one(i):
        nonlocal opened, reopened
        first = True
        while asyncio.get_running_loop().time() < deadline:
            try:
                r, w = await asyncio.wait_for(asyncio.open_connection(
                    HOST, port, local_addr=(f"127.0.{100 + i // per // 250}.{1 + (i // per) % 250}", 0)), 10)
            except (OSError, asyncio.TimeoutError):
                await asyncio.sleep(1)
                continue
            opened += first
            reopened += not first
            first = False
            try:
                while asyncio.get_running_loop().time() < deadline:
                    await asyncio.wait_for(request(r, w, "GET", "/healthz"), 30)
                    await asyncio.sleep(min(45, max(0.1, deadline - asyncio.get_running_loop().time())))
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionResetError, IndexError):
                pass
            w.close()

    tasks = []
    for i in range(count):
        tasks.append(asyncio.create_task(one(i)))
        if i % 200 == 199:
            await asyncio.sleep(0.02)
    await asyncio.gather(*tasks, return_exceptions=True)
    print(f"idle: {opened} opened, {reopened} reopened after the server closed them", flush=True)


async def check(port, token, rounds):
    results = {"healthz": [], "bundle": []}
    for _ in range(rounds):
        for name, path, headers in (("healthz", "/healthz", ()),
                                    ("bundle", "/FocusItem/getmydataV2?TodayStr=20261214",
                                     (f"Authorization: Bearer {token}",))):
            t = time.monotonic()
            try:
                r, w = await asyncio.wait_for(asyncio.open_connection(HOST, port), 5)
                status = await asyncio.wait_for(request(r, w, "GET", path, headers=headers), 5 - (time.monotonic() - t))
                w.close()
                results[name].append((time.monotonic() - t) * 1000 if status == 200 else None)
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionResetError, IndexError, ValueError):
                results[name].append(None)
        await asyncio.sleep(5)
    for name, values in results.items():
        ok = [v for v in values if v is not None]
        worst = f", slowest {max(ok):.0f} ms" if ok else ""
        print(f"new client {name}: {len(ok)}/{len(values)} answered within 5 s{worst}", flush=True)


async def logins(port, parallel, seconds):
    deadline = time.monotonic() + seconds
    counts = {}
    next_source = [0]

    async def one(k):
        tries = 0
        addr = None
        while time.monotonic() < deadline:
            if tries % 2 == 0:
                addr = source(next_source[0])
                next_source[0] += 1
            tries += 1
            body = json.dumps({"Username": f"nobody-{k}-{tries}", "Password": "guess-guess"}).encode()
            try:
                r, w = await asyncio.wait_for(asyncio.open_connection(HOST, port, local_addr=(addr, 0)), 10)
                status = await asyncio.wait_for(request(r, w, "POST", "/login", body), max(0.1, deadline - time.monotonic()))
                w.close()
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionResetError, IndexError):
                status = "none"
            counts[status] = counts.get(status, 0) + 1

    await asyncio.gather(*(one(k) for k in range(parallel)), return_exceptions=True)
    print(f"flood: answers {dict(sorted(counts.items(), key=str))} from {next_source[0]} addresses", flush=True)


async def owner(port, name, password, rounds):
    body = json.dumps({"Username": name, "Password": password}).encode()
    for _ in range(rounds):
        t = time.monotonic()
        try:
            r, w = await asyncio.wait_for(asyncio.open_connection(HOST, port), 60)
            status = await asyncio.wait_for(request(r, w, "POST", "/login", body), 60 - (time.monotonic() - t))
            w.close()
            print(f"owner login: {status} in {time.monotonic() - t:.2f} s", flush=True)
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionResetError, IndexError, ValueError):
            print(f"owner login: no answer within {time.monotonic() - t:.0f} s", flush=True)
        await asyncio.sleep(2)


def fill(port, token, count, size, ids_file):
    import http.client
    text = "x" * max(1, (size - 200) // 2)
    per_batch = max(1, min(1000, 800_000 // size))
    ids = []
    conn = http.client.HTTPConnection(HOST, port, timeout=120)
    while len(ids) < count:
        n = min(per_batch, count - len(ids))
        body = json.dumps([{"name": text, "content": text, "level": 1, "status": 0, "index": len(ids) + i,
                            "color": "4294198070"} for i in range(n)])
        conn.request("POST", "/FocusItem/list", body, {"Authorization": f"Bearer {token}"})
        resp = conn.getresponse()
        data = resp.read()
        if resp.status != 200:
            sys.exit(f"fill: {resp.status} {data[:200]!r}")
        ids += [t["id"] for t in json.loads(data)]
    with open(ids_file, "w") as f:
        f.write(",".join(map(str, ids)))


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    a = sys.argv[3:]
    if mode == "unread":
        asyncio.run(unread(port, a[0], int(a[1]), float(a[2])))
    elif mode == "probe":
        asyncio.run(probe(port, a[0], float(a[1]), a[2] if len(a) > 2 else None))
    elif mode == "idle":
        asyncio.run(idle(port, int(a[0]), int(a[1]), float(a[2])))
    elif mode == "check":
        asyncio.run(check(port, a[0], int(a[1])))
    elif mode == "logins":
        asyncio.run(logins(port, int(a[0]), float(a[1])))
    elif mode == "fill":
        fill(port, a[0], int(a[1]), int(a[2]), a[3])
    elif mode == "owner":
        asyncio.run(owner(port, a[0], a[1], int(a[2])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
