#include "Shots.h"

void windowShots(Shots &) { }
