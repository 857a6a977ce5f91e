"""What the pymodbus servers of the tests share, for pymodbus 3.0 (Debian 12) and 3.7 or later
(Debian 13): a register image served from address 0, and the RTU framer."""
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusSlaveContext

try:  # 3.0
    from pymodbus.transaction import ModbusRtuFramer as RTU_FRAMER
except ImportError:  # 3.7 and later
    from pymodbus import FramerType
    RTU_FRAMER = FramerType.RTU


def holding_registers(image):
    """A device context whose holding registers are `image` from address 0."""
    try:
        return ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, image), zero_mode=True)
    except TypeError:
        # Without zero_mode the context asks its blocks for the address plus one.
        return ModbusSlaveContext(hr=ModbusSequentialDataBlock(1, image))


def read_image(path):
    """The whitespace-separated hexadecimal register values of an image file."""
    with open(path, encoding="ascii") as image_file:
        return [int(word, 16) for word in image_file.read().split()]
