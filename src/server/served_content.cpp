#include "served_content.h"
