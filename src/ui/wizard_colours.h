// The wizard's fixed look.
#pragma once

#include <QColor>

inline const QColor kWizardGrey(205, 205, 205);
inline const QColor kWizardNavy(0, 0, 128);
