#include "ui/graphics/UIPainter.h"
