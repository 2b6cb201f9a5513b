#pragma once

#include <QString>

// One line on standard error, whatever the file name or message holds.
void playerWarning(const QString &text);
