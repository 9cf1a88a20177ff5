#include "Shots.h"

void dnsScreenShots(Shots &) { }
