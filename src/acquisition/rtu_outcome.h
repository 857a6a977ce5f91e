#pragma once

#include "modbus_serial/modbus_types.h"
#include "registers/comm_statistics.h"

namespace kalvo {

// What a serial transaction's reply counts as: no reply is a time-out, a frame that fails its
// checks or comes unasked is invalid.
CommOutcome RtuOutcome(TServerReply reply);

} // namespace kalvo
