#pragma once

#include <QFont>

// "MS Sans Serif" at the given size, as the design names it; where the
// system lacks it, the system's own sans-serif face stands in.
QFont designFont(qreal pointSize);
