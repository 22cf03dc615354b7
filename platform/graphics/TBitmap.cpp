// Placeholder until the BMP reader lands.
#include "platform/graphics/Graphics.h"
