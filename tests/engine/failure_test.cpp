#include <gtest/gtest.h>
#include "engine_harness.h"
