#pragma once
// The pictures of the explorer's rows, drawn rather than shipped:
// "itemGroup" (a node, a small folder) and "itemLeaf" (a value, a sheet).
// Each call draws anew: windows keep their own copies, so nothing of the
// module outlives it.
#include <QIcon>

QIcon statExGroupIcon();
QIcon statExLeafIcon();
