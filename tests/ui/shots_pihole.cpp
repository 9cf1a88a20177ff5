#include "Shots.h"

void piholeScreenShots(Shots &) { }
