"""A Modbus RTU server built on pymodbus, on a serial device, serving a register image.

Usage: pymodbus_rtu_server.py DEVICE IMAGE_FILE
IMAGE_FILE holds whitespace-separated hexadecimal register values from address 0.
"""
import sys

from pymodbus.datastore import ModbusServerContext
from pymodbus.server import StartSerialServer

from pymodbus_store import RTU_FRAMER, holding_registers, read_image


def main():
    store = holding_registers(read_image(sys.argv[2]))
    context = ModbusServerContext(slaves=store, single=True)
    StartSerialServer(context=context, framer=RTU_FRAMER, port=sys.argv[1], baudrate=9600,
                      bytesize=8, parity="N", stopbits=1, timeout=0.05)


if __name__ == "__main__":
    main()
