#include "subtitles.h"
