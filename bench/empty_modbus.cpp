// An empty libmodbus program: what a start costs a tool built on libmodbus, the reference for
// kalvo-poll's own start.
#include <modbus.h>

int main() {
    modbus_free(modbus_new_tcp("127.0.0.1", 502));
    return 0;
}
