/*
 * Passes the arguments through unchanged; the result of FlashMain is the exit status.
 */
#include "entry.h"

int main(int argc, char** argv) {
    return FlashMain(argc, argv);
}
