#include "locate_binary.h"
