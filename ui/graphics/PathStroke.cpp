#include "ui/graphics/PathStroke.h"
