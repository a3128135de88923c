#!/usr/bin/env python3
"""Holds many slow or idle HTTP connections open against a server on loopback.

    hold.py HOST PORT COUNT MODE SECONDS

MODE is one of:
  idle      connect and send nothing
  keepalive send one complete request, read the answer, then stay connected and silent
  slowhead  send a request head one header line every 5 s, never finishing it
  slowbody  send a head announcing a 100 KB body, then one byte of it every 5 s

Connections the server closes are opened again, so COUNT stay open as far as the server lets
them. Prints how many were open at the end and how many the server closed. Loopback only;
stops by itself after SECONDS.
"""
import asyncio
import sys

HOST, PORT, COUNT, MODE, SECONDS = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], float(sys.argv[5])
assert HOST.startswith("127.") or HOST == "::1", "loopback only"

open_now = 0
closed_by_server = 0
# Spread the connections over several loopback addresses, as many clients would be.
SOURCES = [f"127.0.0.{i}" for i in range(2, 10)]


async def one(index, deadline):
    global open_now, closed_by_server
    loop = asyncio.get_running_loop()
    while loop.time() < deadline:
        try:
            reader, writer = await asyncio.open_connection(HOST, PORT, local_addr=(SOURCES[index % len(SOURCES)], 0))
        except OSError:
            await asyncio.sleep(0.5)
            continue
        open_now += 1
        try:
            if MODE == "keepalive":
                writer.write(f"GET /healthz HTTP/1.1\r\nHost: {HOST}\r\n\r\n".encode())
                await writer.drain()
                await reader.readuntil(b"}")
            elif MODE == "slowhead":
                writer.write(b"GET /healthz HTTP/1.1\r\n")
            elif MODE == "slowbody":
                writer.write(b"POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             b"Content-Length: 100000\r\n\r\n")
            n = 0
            while loop.time() < deadline:
                if MODE == "slowhead":
                    writer.write(f"X-Slow-{n}: {n}\r\n".encode())
                elif MODE == "slowbody":
                    writer.write(b" ")
                await writer.drain()
                n += 1
                try:
                    data = await asyncio.wait_for(reader.read(4096), timeout=min(5.0, max(0.1, deadline - loop.time())))
                    if not data:
                        raise ConnectionResetError
                except asyncio.TimeoutError:
                    pass
        except (OSError, asyncio.IncompleteReadError, ConnectionResetError):
            if loop.time() < deadline:
                closed_by_server += 1
        finally:
            open_now -= 1
            writer.close()
    return


async def main():
    loop = asyncio.get_running_loop()
    deadline = loop.time() + SECONDS
    tasks = []
    for i in range(COUNT):
        tasks.append(asyncio.create_task(one(i, deadline)))
        if i % 100 == 99:
            await asyncio.sleep(0.05)
    await asyncio.sleep(max(0.0, deadline - loop.time() - 0.5))
    print(f"{MODE}: {open_now} open near the end, {closed_by_server} closed by the server", flush=True)
    await asyncio.gather(*tasks, return_exceptions=True)


asyncio.run(main())
