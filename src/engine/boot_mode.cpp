// The boot-mode sequence: reset into the boot program and load the micro-kernel.
#include "run_state.h"

// Not built yet; a run that asks for it ends with a clear error before the port is touched.
bool ProgramViaBootMode() {
    return ReportError("Programming through the boot program is not supported by this version");
}
