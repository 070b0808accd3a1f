// The wizard's fixed look: grey everywhere, navy texts on the pages.
#pragma once

#include "controls.h"

inline constexpr controls::Rgb kWizardGrey{205, 205, 205};
inline constexpr controls::Rgb kWizardNavy{0, 0, 128};
