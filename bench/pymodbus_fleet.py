"""A peer for fleet_bench.py: N modules polled with pymodbus's asyncio client, both blocks of
each module once per interval, a task and a connection per module, as one would write it
with that library. SIGUSR1 prints each module's count of good replies so far on one line;
SIGTERM ends it.

Usage: pymodbus_fleet.py PORT INTERVAL_MS HOST...
"""
import asyncio
import signal
import sys

from pymodbus.client import AsyncModbusTcpClient

BLOCKS = ((0, 121), (121, 124))


async def poll(host, port, interval, replies, index):
    client = AsyncModbusTcpClient(host, port=port, timeout=3)
    await client.connect()
    loop = asyncio.get_running_loop()
    due = loop.time()
    while True:
        for first, count in BLOCKS:
            try:
                reply = await client.read_holding_registers(first, count, slave=1)
                if not reply.isError():
                    replies[index] += 1
            except Exception:  # pylint: disable=broad-except
                pass
        due += interval
        await asyncio.sleep(max(0.0, due - loop.time()))


async def main():
    port, interval, hosts = int(sys.argv[1]), int(sys.argv[2]) / 1000, sys.argv[3:]
    replies = [0] * len(hosts)
    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGUSR1,
                            lambda: print(" ".join(map(str, replies)), flush=True))
    tasks = [asyncio.create_task(poll(host, port, interval, replies, i))
             for i, host in enumerate(hosts)]
    await stop.wait()
    for task in tasks:
        task.cancel()


if __name__ == "__main__":
    asyncio.run(main())
