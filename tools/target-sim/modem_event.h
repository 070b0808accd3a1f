/* One change of the modem-control lines, as the test shim reports it to the
 * simulated target: the levels after the change and how many bytes the host had
 * written to the line before it. The receiver answers with one byte once it has
 * taken the change into account, so the host's next step sees the new state. */
#ifndef VELDRANE_MODEM_EVENT_H
#define VELDRANE_MODEM_EVENT_H

#include <stdint.h>

#define VELDRANE_MODEM_EVENTS_ENV "VELDRANE_MODEM_EVENTS"

struct ModemEvent {
    uint64_t bytesWritten;
    uint8_t dtr; /* 1 = asserted */
    uint8_t rts;
};

#endif
