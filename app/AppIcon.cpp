/*
 * Loads the built-in SVG resource into a new QIcon at each call.
 */
#include "app/AppIcon.h"

QIcon vontelIcon()
{
    return QIcon(QLatin1String(VontelIconResource));
}
