#include "Shots.h"

void setupScreenShots(Shots &) { }
