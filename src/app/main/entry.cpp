#include "app/main/mainloop.h"

int main() { return programMain(); }
