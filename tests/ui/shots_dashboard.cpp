#include "Shots.h"

void dashboardShots(Shots &) { }
