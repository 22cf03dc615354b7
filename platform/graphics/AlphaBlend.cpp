// Placeholder until the blend lands.
#include "platform/graphics/AlphaBlend.h"
