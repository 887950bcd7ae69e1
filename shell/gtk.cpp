#include "gtk.h"
