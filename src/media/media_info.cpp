#include "media_info.h"
