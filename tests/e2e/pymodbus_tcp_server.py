"""A Modbus/TCP server on loopback, built on pymodbus, serving a register image for tests.

Usage: pymodbus_tcp_server.py PORT IMAGE_FILE
IMAGE_FILE holds whitespace-separated hexadecimal register values from address 0.
"""
import sys

from pymodbus.datastore import ModbusServerContext
from pymodbus.server import StartTcpServer

from pymodbus_store import holding_registers, read_image


def main():
    port = int(sys.argv[1])
    store = holding_registers(read_image(sys.argv[2]))
    context = ModbusServerContext(slaves=store, single=True)
    StartTcpServer(context=context, address=("127.0.0.1", port))


if __name__ == "__main__":
    main()
