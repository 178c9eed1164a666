/*
 * Creates one icon provider on first use and shares it.
 */
#include "Kettlewing/Look/FileIcons.h"

#include <QFileIconProvider>

namespace Look {
QFileIconProvider& fileIcons()
{
    static QFileIconProvider provider;
    return provider;
}
} // namespace Look
